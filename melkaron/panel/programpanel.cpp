/*
 * Runs the panel's program list and its six buttons (recall, store, delete, delete all, open and
 * save) for either the user programs or the unit's presets, depending on preset mode. A click
 * waits in runWhenIdle until the unit is free. Each command then asks its questions, hands the
 * work to the document's editor or flows, and shows the outcome in a callback. The list is
 * refilled when the editor's programsChanged fires, when the mode or language changes, and when a
 * store, delete-all or load finishes. updateButtons sets each button's state from the list's
 * selection and the lock on MIC programs; two free functions at the end save and load effect
 * files.
 */
#include "melkaron/panel/programpanel.h"

#include <QPushButton>
#include <QWidget>
#include <utility>

#include "melkaron/core/backups.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/effectfile.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/params.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/core/unitloads.h"
#include "melkaron/dialogs/dlgstorename.h"
#include "melkaron/panel/geometry.h"
#include "melkaron/panel/programlist.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/loadreport.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/qtcore.h"

namespace melkaron {

namespace {

// recall accepts a preset index only from 0 to 6.
constexpr int kUnitPresets = 7;
constexpr int kNewPresetNameEntry = 49;

// The object name is the control's number, and the rectangle comes from the layout table; an id
// that is missing from the table gets an empty rectangle.
QPushButton* makeButton(QWidget* panel, int id) {
    auto* button = new QPushButton(panel);
    button->setObjectName(QString::number(id));
    button->setGeometry(geometry::rectOf(id));
    return button;
}

FileRequest request(bool save, int titleId, const char* filter, const char* suffix) {
    FileRequest r;
    r.save = save;
    r.title = uiText(titleId);
    r.filter = QString::fromLatin1(filter);
    r.suffix = QString::fromLatin1(suffix);
    return r;
}

// A file the system refused: the program's text, then the reason.
void showFileFailure(QWidget* parent, int textId, const FileResult& r) {
    // Text 1150 is the title; the program's own message comes first, then a blank line, then the
    // system's reason.
    showBox(parent, uiText(1150), uiText(textId) + QStringLiteral("\r\n\r\n") + qtText(r.message()),
            MessageIcon::Error);
}

}  // namespace

ProgramPanel::ProgramPanel(CTovarDoc& doc, Skin& skin, QWidget* panel,
                           std::function<void()> refresh, std::function<void(int)> recallPreset)
    : QObject(panel),
      m_doc(doc),
      m_panel(panel),
      m_refresh(std::move(refresh)),
      m_recallPreset(std::move(recallPreset)) {
    m_list = new ProgramList(skin, panel);
    m_list->setObjectName(QStringLiteral("1137"));
    m_list->setGeometry(geometry::rectOf(1137));
    // Every choice the user makes in the list goes to rowChosen, which first moves the editor and
    // then updates the buttons.
    connect(m_list, &ProgramList::rowChosen, this, [this](int row) { rowChosen(row); });

    m_recall = makeButton(panel, 1138);
    m_store = makeButton(panel, 1139);
    m_delete = makeButton(panel, 1140);
    m_deleteAll = makeButton(panel, 1105);
    m_open = makeButton(panel, 1224);
    m_save = makeButton(panel, 1225);
    // Each asks or opens a dialog of its own: a click during a wait for the
    // unit counts once that is over.
    const std::pair<QPushButton*, void (ProgramPanel::*)()> commands[] = {
        {m_recall, &ProgramPanel::recall}, {m_store, &ProgramPanel::store},
        {m_delete, &ProgramPanel::erase},  {m_deleteAll, &ProgramPanel::eraseAll},
        {m_open, &ProgramPanel::openFile}, {m_save, &ProgramPanel::saveFile}};
    // The member pointer is copied into each lambda, so every button keeps its own command after
    // the local array is gone; C++17 cannot capture a structured binding directly, hence command =
    // command.
    for (const auto& [button, command] : commands) {
        connect(button, &QPushButton::clicked, this, [this, command = command] {
            runWhenIdle(this, [this, command] { (this->*command)(); });
        });
    }
    // The list refills whenever the editor reports that programs have changed; the handle is kept
    // in m_programsChanged.
    m_programsChanged = doc.editor().programsChanged.subscribe([this] { fill(); });
}

void ProgramPanel::fitColumns() { m_list->fitColumns(); }

void ProgramPanel::setPresetMode(bool preset) {
    // Switching the mode changes the row count, the names and the index that gets selected, so the
    // list is rebuilt.
    m_presetMode = preset;
    fill();
}

void ProgramPanel::applyLanguage() {
    m_list->setHeaders(uiText(1161), uiText(1162));
    m_recall->setText(uiText(1155));
    m_store->setText(uiText(1156));
    m_delete->setText(uiText(1157));
    m_deleteAll->setText(uiText(1158));
    m_open->setText(uiText(1250));
    m_save->setText(uiText(1251));
    // The accessible name and the tool tip follow the label, so they change language along with
    // it.
    for (QPushButton* b : {m_recall, m_store, m_delete, m_deleteAll, m_open, m_save}) {
        b->setAccessibleName(b->text());
        b->setToolTip(b->text());
    }
    // Preset names depend on the language, so the list is filled again.
    fill();
}

void ProgramPanel::fill() {
    m_list->fill(m_doc.data(), m_presetMode, isEnglish());
    // Delete and Delete All belong to the programs only.
    m_delete->setVisible(!m_presetMode);
    m_deleteAll->setVisible(!m_presetMode);
    updateButtons();
}

void ProgramPanel::updateButtons() {
    const CQVDATA& d = m_doc.data();
    // When the MIC-program lock is set, the whole list and every button are turned off.
    const bool listEnabled = !isLocked(d, kLockMicProg);
    m_list->setEnabled(listEnabled);
    const int row = m_list->selectedRow();
    // In preset mode every row counts as used; for programs the row must be in range and its slot
    // used. For example, row 3 with prog_used[3] at zero turns Recall and Delete off and leaves
    // Store on.
    const bool used = m_presetMode || (row >= 0 && row < kProgramSlots && d.prog_used[row] != 0);
    const bool inUse = listEnabled && row >= 0 && used;
    m_recall->setEnabled(inUse);
    // With no row selected, Store and Delete stay usable to say that one
    // must be chosen; Delete is off only for a chosen empty slot.
    m_delete->setEnabled(listEnabled && (row < 0 || used));
    m_store->setEnabled(listEnabled);
    m_deleteAll->setEnabled(listEnabled);
    m_open->setEnabled(listEnabled);
    m_save->setEnabled(listEnabled);
}

void ProgramPanel::rowChosen(int row) {
    // A row of -1, from a click in empty space, leaves the editor's current program as it is; the
    // buttons still follow the cleared selection.
    if (row >= 0) {
        if (m_presetMode) {
            m_doc.editor().selectPreset(row);
        } else {
            m_doc.editor().selectProgram(row);
        }
    }
    updateButtons();
}

void ProgramPanel::recall() {
    if (m_presetMode) {
        // A preset is recalled through the callback given at construction, and nothing is shown
        // here.
        const int k = m_doc.data().cur_preset;
        if (k >= 0 && k < kUnitPresets) m_recallPreset(k);
        return;
    }
    // The program recalled is cur_prog, the index rowChosen last set, not a fresh read of the
    // list's selection.
    m_doc.editor().recallProgram(m_doc.data().cur_prog, [this](int status) {
        // An empty slot gets its own message, any other failure gets the status text, and success
        // refreshes the panel.
        if (status == LINK_PROGRAM_EMPTY) {
            showBox(m_panel, uiText(1150), uiText(kTextProgramEmpty), MessageIcon::Error);
            return;
        }
        if (status != LINK_OK) {
            showStatus(m_panel, status);
            return;
        }
        m_refresh();
    });
}

void ProgramPanel::store() {
    const int row = m_list->selectedRow();
    // Text 1105 asks the user to choose a row, which is why Store and Delete stay enabled when
    // nothing is selected.
    if (row < 0) {
        showPlainText(m_panel, 1105);
        return;
    }
    // Both branches share this ending: it warns on failure and refills either way, so names and
    // icons match whatever was stored.
    const auto done = [this](bool ok) {
        if (!ok) showBox(m_panel, uiText(1109), uiText(1108), MessageIcon::Warning);
        fill();
    };
    if (!m_presetMode) {
        // The checks are taken before any dialog opens; they supply the unknown-state question,
        // the proposed name and whether the overwrite question is needed.
        const StoreChecks checks = m_doc.flows().programStoreChecks(row);
        // The program is stored from the panel's values.
        if (checks.stateUnknown &&
            showBox(m_panel, uiText(1107), uiText(kTextStoreUnknownQuestion), MessageIcon::Question,
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
        m_doc.editor().selectProgram(row);
        CDlgSaveProgram dlg(m_panel);
        dlg.setName(qtText(checks.proposedName));
        // Text 1175 is formatted with the slot number counted from one, so row 4 shows 5.
        dlg.setLabelText(qtText(formatText(loadText(1175), row + 1)));
        if (dlg.exec() != QDialog::Accepted) return;
        // The overwrite question comes only after the name has been typed, so answering No there
        // drops that name.
        if (checks.mayOverwrite &&
            showBox(m_panel, uiText(1107), uiText(1106), MessageIcon::Question,
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
        m_doc.flows().storeProgram(row, coreText(dlg.name()), done);
        return;
    }

    // Presets are stored without any state or overwrite question, under the name the flows propose
    // for that row.
    m_doc.editor().selectPreset(row);
    CDlgPreset dlg(m_panel);
    dlg.setName(qtText(m_doc.flows().presetNameToStore(row)));
    dlg.setLabelText(qtText(formatText(loadText(1175), row + 1)));
    if (dlg.exec() != QDialog::Accepted) return;
    m_doc.flows().storePreset(row, coreText(dlg.name()), done);
}

void ProgramPanel::erase() {
    const int row = m_list->selectedRow();
    if (row < 0) {
        showPlainText(m_panel, 1105);
        return;
    }
    // The erase asks first only when the unit's programs are not known.
    if (!m_doc.session().programsKnown() &&
        showBox(m_panel, uiText(1107), uiText(kTextEraseUnknownQuestion), MessageIcon::Question,
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // No question first: undo brings the program back.
    m_doc.editor().eraseProgram(
        row, Origin::Edit, [this](ProgramResult result, std::shared_ptr<const StoredProgram>) {
            // Only NotRead and Failed produce a message here; any other result shows nothing.
            if (result == ProgramResult::NotRead) {
                showBox(m_panel, uiText(1109), uiText(kTextProgramNotRead), MessageIcon::Warning);
            } else if (result == ProgramResult::Failed) {
                showBox(m_panel, uiText(1109), uiText(1110), MessageIcon::Warning);
            }
        });
}

void ProgramPanel::eraseAll() {
    // Delete All always asks, and only OK goes on.
    if (showBox(m_panel, uiText(1107), uiText(1113), MessageIcon::Warning,
                QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
    }
    m_doc.flows().eraseAllPrograms([this](bool ok) {
        if (!ok) showBox(m_panel, uiText(1109), uiText(1114), MessageIcon::Warning);
        fill();
    });
}

void ProgramPanel::openFile() {
    if (m_presetMode) {
        loadPresetsFile();
    } else {
        loadMemoryFile();
    }
}

void ProgramPanel::saveFile() {
    if (m_presetMode) {
        savePresetsFile();
    } else {
        saveMemoryFile();
    }
}

void ProgramPanel::saveMemoryFile() {
    // An empty path ends the command with nothing done.
    const QString path = chooseFile(m_panel, request(true, 1251, "Memory File(*.mf)", "mf"));
    if (path.isEmpty()) return;
    m_doc.flows().saveMemoryFile(corePath(path), [this, path](const FileFlowOutcome& outcome) {
        if (showSaveFault(outcome)) return;
        showInfo(m_panel, uiText(kTextMemorySaved).arg(path));
    });
}

// Returns true after it has shown a unit or file failure, so the caller stops; any other end lets
// the caller report success.
bool ProgramPanel::showSaveFault(const FileFlowOutcome& outcome) {
    switch (outcome.end) {
        case FileFlowEnd::UnitFault:
            showStatus(m_panel, outcome.status);
            return true;
        case FileFlowEnd::FileFault:
            showFileFailure(m_panel, 1207, outcome.file);
            return true;
        default:
            return false;
    }
}

void ProgramPanel::loadMemoryFile(const QString& given) {
    // Restore Backup comes here too, past the list's disabled buttons.
    if (const LockBit lock = m_doc.flows().loadBlockedBy(); lock != kNoLock) {
        showLocked(m_panel, uiText(kTextBackupMemory), lock);
        return;
    }
    if (showBox(m_panel, uiText(1107), uiText(1252), MessageIcon::Question,
                QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
        return;
    }
    // A path given by the caller skips the chooser, but the lock check and the replace question
    // still come first.
    const QString path = !given.isEmpty()
                             ? given
                             : chooseFile(m_panel, request(false, 1250, "Memory File(*.mf)", "mf"));
    if (path.isEmpty()) return;
    m_doc.flows().loadMemoryFile(corePath(path), [this, path](const FileFlowOutcome& outcome) {
        // The lock is reported by the flow as well as checked above.
        if (outcome.end == FileFlowEnd::Locked) {
            showLocked(m_panel, uiText(kTextBackupMemory), outcome.lock);
            return;
        }
        if (outcome.end == FileFlowEnd::FileFault) {
            const FileResult& r = outcome.file;
            // A format error is shown with the format text and the fault's details; any other file
            // error as "Can't open file." with the system's reason.
            if (r.error == FileResult::Error::Format) {
                showBox(
                    m_panel, QString(),
                    QString::fromLatin1(kMemoryFileFormatError) + qtText(faultText(r, isEnglish())),
                    MessageIcon::None);
            } else {
                showBox(m_panel, QString(),
                        QStringLiteral("Can't open file.") + QStringLiteral("\r\n\r\n") +
                            qtText(r.message()),
                        MessageIcon::None);
            }
            return;
        }
        // The list is refilled only when outcome.load.ran is set, but showUnitLoad reports in
        // every case.
        if (outcome.load.ran) fill();
        showUnitLoad(m_panel, outcome.load, BackupKind::Memory,
                     uiText(kTextMemoryLoaded).arg(path));
    });
}

void ProgramPanel::savePresetsFile() {
    const QString path =
        chooseFile(m_panel, request(true, 1251, "Effect Presets File(*.epf)", "epf"));
    if (path.isEmpty()) return;
    m_doc.flows().savePresetsFile(corePath(path), [this, path](const FileFlowOutcome& outcome) {
        if (showSaveFault(outcome)) return;
        // Unlike the memory save, a presets save refills the list before it reports success.
        fill();
        showInfo(m_panel, uiText(kTextPresetsSaved).arg(path));
    });
}

void ProgramPanel::loadPresetsFile(const QString& given) {
    // Presets load without the replace question that memory files ask.
    if (const LockBit lock = m_doc.flows().loadBlockedBy(); lock != kNoLock) {
        showLocked(m_panel, uiText(kTextBackupPresets), lock);
        return;
    }
    const QString path =
        !given.isEmpty()
            ? given
            : chooseFile(m_panel, request(false, 1250, "Effect Presets File(*.epf)", "epf"));
    if (path.isEmpty()) return;
    m_doc.flows().loadPresetsFile(corePath(path), [this, path](const FileFlowOutcome& outcome) {
        if (outcome.end == FileFlowEnd::Locked) {
            showLocked(m_panel, uiText(kTextBackupPresets), outcome.lock);
            return;
        }
        if (outcome.end == FileFlowEnd::FileFault) {
            const FileResult& r = outcome.file;
            if (r.error == FileResult::Error::Format) {
                showBox(m_panel, QStringLiteral("Error"),
                        uiText(1511) + qtText(faultText(r, isEnglish())), MessageIcon::Error);
            } else {
                showFileFailure(m_panel, 1207, r);
            }
            return;
        }
        if (outcome.load.ran) fill();
        showUnitLoad(m_panel, outcome.load, BackupKind::Presets,
                     uiText(kTextPresetsLoaded).arg(path));
    });
}

void saveEffectFile(CTovarDoc& doc, QWidget* parent) {
    const QString path =
        chooseFile(parent, request(true, kTextSaveEffect, "Effect File(*.ef)", "ef"));
    if (path.isEmpty()) return;
    // Nothing wrong may look saved: the Part's silence on failure is mended.
    if (const FileResult r = melkaron::saveEffectFile(corePath(path), doc.data()); !r) {
        // A failed write is shown with the system's reason.
        showFileFailure(parent, 1207, r);
    }
}

void loadEffectFile(CTovarDoc& doc, QWidget* parent) {
    const QString path =
        chooseFile(parent, request(false, kTextLoadEffect, "Effect File(*.ef)", "ef"));
    if (path.isEmpty()) return;
    // Read aside first: the file's values reach the record and the unit
    // through the editor, as one step, so the unit plays what the panel shows.
    auto file = std::make_unique<CQVDATA>(doc.data());
    if (const FileResult r = melkaron::loadEffectFile(corePath(path), *file); !r) {
        const QString text = r.error == FileResult::Error::Format
                                 ? qtText(r.reason + faultText(r, isEnglish()))
                                 : QStringLiteral("Can't open file.\r\n\r\n") + qtText(r.message());
        showBox(parent, QString(), text, MessageIcon::None);
        return;
    }
    // Only the effect type, the ratio, MIC EQ frequencies 1 to 3 and the kEffSubCount sub-values
    // are taken from the file; everything else read into the copy is dropped.
    std::vector<TargetValue> values = {
        {EditTarget::effectType(), file->eff_type},
        {EditTarget::of(ParamId::EffRatio), file->eff_ratio},
        {EditTarget::of(ParamId::MicEqFreq1), file->mic_eq_freq[1]},
        {EditTarget::of(ParamId::MicEqFreq2), file->mic_eq_freq[2]},
        {EditTarget::of(ParamId::MicEqFreq3), file->mic_eq_freq[3]},
    };
    for (int i = 0; i < kEffSubCount; ++i) {
        values.push_back({EditTarget::of(effectSubParam(i)), file->effsub_val[i]});
    }
    // If any of these targets is locked, nothing is applied and the first locked one is named.
    const std::vector<EditTarget> locked = doc.editor().lockedAmong(values);
    if (!locked.empty()) {
        showLocked(parent, qtText(targetName(locked.front())), targetLock(locked.front()));
        return;
    }
    doc.editor().apply(values, Origin::Edit, EditTarget::effectType(), kTextEffectFileStep);
}

}  // namespace melkaron
