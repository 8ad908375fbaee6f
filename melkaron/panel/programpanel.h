// The program list with its buttons and the panel's two file buttons: recall,
// store, delete and delete all of the unit's 30 programs (USER mode) or its
// seven effect presets (Preset mode), and the memory and presets files.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>

#include "melkaron/core/notifier.h"
#include "melkaron/core/unitflows.h"

class CTovarDoc;
class QPushButton;
class QWidget;

namespace melkaron {

class ProgramList;
class Skin;

class ProgramPanel : public QObject {
    Q_OBJECT

public:
    // `refresh` shows the record on the panel after a recall or file load;
    // `recallPreset` runs the default effect button k's steps.
    ProgramPanel(CTovarDoc& doc, Skin& skin, QWidget* panel, std::function<void()> refresh,
                 std::function<void(int)> recallPreset);

    ProgramList* list() const { return m_list; }
    bool presetMode() const { return m_presetMode; }
    void setPresetMode(bool preset);

    // The list from the record, with the buttons' enable and show rules.
    void fill();
    // Captions and column headers in the current language, then fill().
    void applyLanguage();
    void fitColumns();

    // The button commands.
    void recall();
    void store();
    void erase();
    void eraseAll();
    void openFile();
    void saveFile();
    // path: a file already chosen (a backup); empty asks for one.
    void loadMemoryFile(const QString& path = QString());
    void loadPresetsFile(const QString& path = QString());

private:
    // A save that failed, said; false when it went through.
    bool showSaveFault(const FileFlowOutcome& outcome);
    void rowChosen(int row);
    void updateButtons();
    void saveMemoryFile();
    void savePresetsFile();

    CTovarDoc& m_doc;
    QWidget* m_panel;
    std::function<void()> m_refresh;
    std::function<void(int)> m_recallPreset;
    ProgramList* m_list;
    QPushButton* m_recall;
    QPushButton* m_store;
    QPushButton* m_delete;
    QPushButton* m_deleteAll;
    QPushButton* m_open;
    QPushButton* m_save;
    bool m_presetMode = false;
    // The list is filled again when the unit's programs change.
    Subscription m_programsChanged;
};

// The effect file (".ef") of the live effect: saved from the record, and
// loaded into it and onto the unit through the editor (one step of the
// history; refused while a lock holds a value it would change).
void saveEffectFile(CTovarDoc& doc, QWidget* parent);
void loadEffectFile(CTovarDoc& doc, QWidget* parent);

}  // namespace melkaron
