// The document: owns the program's one device-state record for the whole run
// and the session through which everything reaches the unit, reads and
// writes the record as a ".dm" document file, and tells every view when the
// record changed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "melkaron/core/bytes.h"
#include "melkaron/core/compare.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/editor.h"
#include "melkaron/core/notifier.h"
#include "melkaron/core/unitflows.h"
#include "senlink/senlink.h"

class CTovarDoc {
public:
    // post: how the unit's flows hand their ends back to the owner's thread
    // (melkaron::UnitFlows).
    explicit CTovarDoc(melkaron::Poster post = melkaron::inlinePoster());
    ~CTovarDoc();
    CTovarDoc(const CTovarDoc&) = delete;
    CTovarDoc& operator=(const CTovarDoc&) = delete;

    CQVDATA& data() { return *m_data; }
    const CQVDATA& data() const { return *m_data; }
    melkaron::DeviceSession& session() { return *m_session; }
    // The one path of every edit of a value.
    melkaron::Editor& editor() { return *m_editor; }
    melkaron::Comparison& comparison() { return *m_comparison; }
    // Every device sequence a front end starts.
    melkaron::UnitFlows& flows() { return *m_flows; }

    // A new document holds the factory state. While connected the program
    // list, the presets and the link and lock state stay the unit's.
    void newDocument();
    // Loads a ".dm" file by the load rules; nothing goes to the unit. The
    // program list stays the unit's, and so do the presets and the link and
    // lock state while connected (the panel then counts as not on the
    // unit). False with a message for the user on failure.
    bool open(const std::filesystem::path& path, std::string* error);
    // Writes the whole file or nothing.
    bool save(const std::filesystem::path& path, std::string* error);

    std::filesystem::path path() const { return m_path; }
    std::string title() const { return m_title; }
    void setTitle(const std::string& title) { m_title = title; }

    // Something changed the record outside the view that shows it (a dialog,
    // a file, the unit): every view shows the record again.
    void notifyRecordChanged();
    // Puts a whole record back (a connect that failed or was not taken):
    // the record and the unsaved mark are as they were.
    void restoreRecord(const CQVDATA& kept);
    // The record was replaced as a whole (the unit read, a recall, a file):
    // views show it again, and undo and compare start afresh.
    void notifyRecordReplaced();

    // Whether what a ".dm" file keeps differs from the file last opened or
    // saved (or from the state the record was last said to be clean in).
    bool isModified() const;
    // The record as it is now counts as saved (after a new document, or a
    // connect that replaced it with the unit's state).
    void markClean();

    // Whether the panel's values may differ from what the unit holds: a
    // document opened or created while connected, until the panel has gone
    // to the unit or the unit's state has been read again.
    bool notOnUnit() const { return m_notOnUnit && m_data->connected != 0; }
    void setNotOnUnit(bool notOnUnit);

    // Every view shows the record again.
    melkaron::Notifier<> recordChanged;

private:
    std::unique_ptr<CQVDATA> m_data;
    std::unique_ptr<melkaron::DeviceSession> m_session;
    std::unique_ptr<melkaron::Editor> m_editor;
    std::unique_ptr<melkaron::Comparison> m_comparison;
    std::unique_ptr<melkaron::UnitFlows> m_flows;
    std::filesystem::path m_path;
    std::string m_title;
    melkaron::Bytes m_savedImage;
    bool m_notOnUnit = false;
};
