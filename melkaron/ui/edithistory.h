// The history of edits (Qt's undo framework) and the Edit commands: undo and
// redo one step per group, at most 200, each named after what it changed;
// Remember for Compare and Compare. Steps come from the editor's notifications;
// undo and redo put values back through the editor, so the panel, the
// dialogs and the unit follow. An erased program is a step too: undo stores
// it back. The history starts again when the record is replaced as a whole.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUndoStack>
#include <functional>
#include <memory>
#include <vector>

#include "melkaron/core/editor.h"
#include "melkaron/core/notifier.h"

class CTovarDoc;
class QAction;
class QWidget;

namespace melkaron {

class EditHistory : public QObject {
    Q_OBJECT

public:
    static constexpr int kLimit = 200;

    // `window` owns the shortcuts (Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z) and the
    // messages.
    EditHistory(CTovarDoc& doc, QWidget* window);
    ~EditHistory() override;

    QUndoStack& stack() { return m_stack; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    QAction* rememberAction() const { return m_remember; }
    QAction* compareAction() const { return m_compare; }

    // Undo and redo with a check of the locks first: a step whose values a
    // lock holds now is not put back (a message says which).
    void undo();
    void redo();

    // Texts in the current language and enable states.
    void update();
    // The same keys in a dialog that keeps the main window from them.
    void addKeysTo(QWidget* dialog);

private:
    void stepMade(const EditStep& step);
    void programErased(std::shared_ptr<const StoredProgram> program);
    void programStepEnded(int serial, bool undo, ProgramResult result,
                          std::shared_ptr<const StoredProgram> kept);
    bool putBackAllowed(bool undo);
    // Runs an undo or redo of the stack; what ended meanwhile is taken after.
    void move(const std::function<void()>& step);

    CTovarDoc& m_doc;
    QPointer<QWidget> m_window;
    QUndoStack m_stack;
    QAction* m_undo;
    QAction* m_redo;
    QAction* m_remember;
    QAction* m_compare;
    int m_lastSerial = 0;
    int m_moving = 0;  // undo and redo under way (a wait lets another in)
    std::vector<std::function<void()>> m_ended;
    // Declared last: they go first, before the stack their callbacks push on.
    std::vector<Subscription> m_subscriptions;
};

// Makes a press-and-release of a slider or a spin (a drag, a held spin) one
// step of the history: watches the sliders and spins under `root`.
void groupEditsOfControls(QWidget* root, CTovarDoc& doc);

// Keeps the Undo and Redo keys from text boxes of values, whose own undo of
// the text is of no use: they undo the value instead.
void leaveUndoKeysToWindow(QWidget* edit);

}  // namespace melkaron
