#include "melkaron/core/tovardoc.h"

#include <QFileInfo>
#include <cstring>

#include "melkaron/core/docfile.h"

CTovarDoc::CTovarDoc(QObject* parent)
    : QObject(parent),
      m_data(std::make_unique<CQVDATA>()),
      m_session(std::make_unique<melkaron::DeviceSession>(*m_data)),
      m_editor(std::make_unique<melkaron::Editor>(*m_data, *m_session)),
      m_comparison(std::make_unique<melkaron::Comparison>(*m_editor)) {
    newDocument();
}

CTovarDoc::~CTovarDoc() = default;

void CTovarDoc::newDocument() {
    m_data->InitData();
    m_path.clear();
    markClean();
    m_editor->recordReplaced();
}

bool CTovarDoc::isModified() const { return melkaron::encodeDocument(*m_data) != m_savedImage; }

void CTovarDoc::markClean() { m_savedImage = melkaron::encodeDocument(*m_data); }

bool CTovarDoc::open(const QString& path, QString* error) {
    // Loaded aside, so a file that fails half-way leaves the document whole.
    auto loaded = std::make_unique<CQVDATA>(*m_data);
    const melkaron::FileResult result = melkaron::loadDocument(path, *loaded);
    if (!result) {
        if (error) *error = result.reason;
        return false;
    }
    // The file's program names are discarded: the list mirrors the unit.
    std::memcpy(loaded->prog_used, m_data->prog_used, sizeof m_data->prog_used);
    std::memcpy(loaded->prog_name, m_data->prog_name, sizeof m_data->prog_name);
    *m_data = *loaded;
    m_path = path;
    m_title = QFileInfo(path).fileName();
    markClean();
    m_session->run(QString(), [](melkaron::Device& device) { device.recallPreset(); });
    notifyRecordReplaced();
    return true;
}

bool CTovarDoc::save(const QString& path, QString* error) {
    const melkaron::FileResult result = melkaron::saveDocument(path, *m_data);
    if (!result) {
        if (error) *error = result.reason;
        return false;
    }
    m_path = path;
    m_title = QFileInfo(path).fileName();
    markClean();
    return true;
}

void CTovarDoc::notifyRecordChanged() { emit recordChanged(); }

void CTovarDoc::restoreRecord(const CQVDATA& kept) {
    *m_data = kept;
    notifyRecordReplaced();
}

void CTovarDoc::notifyRecordReplaced() {
    m_editor->recordReplaced();
    emit recordChanged();
}
