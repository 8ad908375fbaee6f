#include "melkaron/core/tovardoc.h"

#include <cstring>
#include <memory>
#include <utility>

#include "melkaron/core/docfile.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/unitloads.h"

CTovarDoc::CTovarDoc(melkaron::Poster post)
    : m_data(std::make_unique<CQVDATA>()),
      m_session(std::make_unique<melkaron::DeviceSession>(*m_data)),
      m_editor(std::make_unique<melkaron::Editor>(*m_data, *m_session)),
      m_comparison(std::make_unique<melkaron::Comparison>(*m_editor)),
      m_flows(std::make_unique<melkaron::UnitFlows>(*this, std::move(post))) {
    newDocument();
}

CTovarDoc::~CTovarDoc() = default;

namespace {

template <typename T>
void copyField(T& to, const T& from) {
    std::memcpy(&to, &from, sizeof to);
}

// What a document does not hold but the unit does: its program directory, its
// presets as read at the connect, and the line and lock state.
void keepUnitState(const CQVDATA& unit, CQVDATA& to) {
    copyField(to.prog_used, unit.prog_used);
    copyField(to.prog_name, unit.prog_name);
    to.cur_prog = unit.cur_prog;
    melkaron::copyPresetSlots(unit, to);
    to.connected = unit.connected;
    to.model = unit.model;
    to.panel_unlocked = unit.panel_unlocked;
    to.sysman_ok = unit.sysman_ok;
    copyField(to.lock_mask, unit.lock_mask);
    copyField(to.lock_mask_unit, unit.lock_mask_unit);
}

}  // namespace

void CTovarDoc::newDocument() {
    const auto before = std::make_unique<CQVDATA>(*m_data);
    m_data->InitData();
    m_data->connected = before->connected;
    m_data->model = before->model;
    if (before->connected) {
        keepUnitState(*before, *m_data);
        m_notOnUnit = true;
    }
    m_path.clear();
    markClean();
    m_editor->recordReplaced();
}

void CTovarDoc::setNotOnUnit(bool notOnUnit) { m_notOnUnit = notOnUnit; }

bool CTovarDoc::isModified() const { return melkaron::encodeDocument(*m_data) != m_savedImage; }

void CTovarDoc::markClean() { m_savedImage = melkaron::encodeDocument(*m_data); }

bool CTovarDoc::open(const std::filesystem::path& path, std::string* error) {
    // Loaded aside, so a file that fails half-way leaves the document whole.
    auto loaded = std::make_unique<CQVDATA>(*m_data);
    const melkaron::FileResult result = melkaron::loadDocument(path, *loaded);
    if (!result) {
        if (error) *error = result.reason + melkaron::faultText(result, melkaron::isEnglish());
        return false;
    }
    // The file's program names are discarded: the list mirrors the unit.
    std::memcpy(loaded->prog_used, m_data->prog_used, sizeof m_data->prog_used);
    std::memcpy(loaded->prog_name, m_data->prog_name, sizeof m_data->prog_name);
    if (m_data->connected) {
        keepUnitState(*m_data, *loaded);
        m_notOnUnit = true;
    }
    *m_data = *loaded;
    m_path = path;
    m_title = melkaron::pathText(path.filename());
    markClean();
    // The unit is left alone: whether the document goes to it is the
    // user's choice, asked by the front end.
    notifyRecordReplaced();
    return true;
}

bool CTovarDoc::save(const std::filesystem::path& path, std::string* error) {
    const melkaron::FileResult result = melkaron::saveDocument(path, *m_data);
    if (!result) {
        if (error) *error = result.reason;
        return false;
    }
    m_path = path;
    m_title = melkaron::pathText(path.filename());
    markClean();
    return true;
}

void CTovarDoc::notifyRecordChanged() { recordChanged.notify(); }

void CTovarDoc::restoreRecord(const CQVDATA& kept) {
    *m_data = kept;
    notifyRecordReplaced();
}

void CTovarDoc::notifyRecordReplaced() {
    m_editor->recordReplaced();
    recordChanged.notify();
}
