#include "melkaron/ui/edithistory.h"

#include <QAbstractSlider>
#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUndoCommand>
#include <QWidget>

#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/panelwidgets.h"

namespace melkaron {

namespace {

class EditCommand : public QUndoCommand {
public:
    EditCommand(Editor& editor, EditStep step) : m_editor(editor), m_step(std::move(step)) {}

    const EditStep& step() const { return m_step; }

    // Steps of one group (a drag, a held spin) become one.
    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* o = dynamic_cast<const EditCommand*>(other);
        if (!o || o->m_step.group != m_step.group) return false;
        for (const ParamChange& c : o->m_step.changes) {
            bool found = false;
            for (ParamChange& mine : m_step.changes) {
                if (mine.target == c.target) {
                    mine.after = c.after;
                    found = true;
                }
            }
            if (!found) m_step.changes.push_back(c);
        }
        // A drag that came back to where it started is no step.
        setObsolete(!m_step.changed());
        return true;
    }

    std::vector<TargetValue> values(bool before) const {
        std::vector<TargetValue> out;
        for (const ParamChange& c : m_step.changes) {
            out.push_back({c.target, before ? c.before : c.after});
        }
        return out;
    }

    void undo() override { m_editor.apply(values(true), Origin::Undo, m_step.primary); }
    void redo() override {
        // Pushed after the edit happened.
        if (m_pushed) {
            m_pushed = false;
            return;
        }
        m_editor.apply(values(false), Origin::Redo, m_step.primary);
    }

private:
    Editor& m_editor;
    EditStep m_step;
    bool m_pushed = true;
};

const EditCommand* commandAt(const QUndoStack& stack, int index) {
    if (index < 0 || index >= stack.count()) return nullptr;
    return dynamic_cast<const EditCommand*>(stack.command(index));
}

class Grouper : public QObject {
public:
    Grouper(QObject* parent, Editor& editor) : QObject(parent), m_editor(editor) {}
    ~Grouper() override { close(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // A release that never came ends the old group here.
            close();
            m_editor.beginGroup();
            m_open = true;
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Hide ||
                   event->type() == QEvent::EnabledChange) {
            close();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void close() {
        if (!m_open) return;
        m_open = false;
        m_editor.endGroup();
    }
    Editor& m_editor;
    bool m_open = false;
};

bool isUndoKey(const QKeyEvent* key) {
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
           key->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Y) ||
           key->keyCombination() == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z);
}

class UndoKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Not taken by the box: the window's Undo and Redo get the keys.
        if (event->type() == QEvent::ShortcutOverride &&
            isUndoKey(static_cast<QKeyEvent*>(event))) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

EditHistory::EditHistory(CTovarDoc& doc, QWidget* window)
    : QObject(window), m_doc(doc), m_window(window) {
    m_stack.setUndoLimit(kLimit);
    m_undo = new QAction(this);
    m_undo->setObjectName(QStringLiteral("editUndo"));
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_redo = new QAction(this);
    m_redo->setObjectName(QStringLiteral("editRedo"));
    m_redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    m_remember = new QAction(this);
    m_remember->setObjectName(QStringLiteral("editRemember"));
    m_compare = new QAction(this);
    m_compare->setObjectName(QStringLiteral("editCompare"));
    m_compare->setCheckable(true);
    for (QAction* a : {m_undo, m_redo}) a->setShortcutContext(Qt::WindowShortcut);
    if (window) window->addActions({m_undo, m_redo});

    // A key pressed while the unit is waited on puts values back once the
    // wait is over, in the order pressed.
    connect(m_undo, &QAction::triggered, this, [this] { runWhenIdle(this, [this] { undo(); }); });
    connect(m_redo, &QAction::triggered, this, [this] { runWhenIdle(this, [this] { redo(); }); });
    connect(m_remember, &QAction::triggered, this, [this] { m_doc.comparison().remember(); });
    connect(m_compare, &QAction::triggered, this, [this] {
        const std::vector<EditTarget> locked = m_doc.comparison().lockedForSwitch();
        if (locked.empty()) {
            m_doc.comparison().toggle();
        } else {
            showLocked(m_window, targetName(locked.front()), targetLock(locked.front()));
        }
        update();
    });

    Editor& editor = doc.editor();
    connect(&editor, &Editor::changed, this, &EditHistory::stepMade);
    connect(&editor, &Editor::replaced, this, [this] { m_stack.clear(); });
    connect(&m_stack, &QUndoStack::indexChanged, this, &EditHistory::update);
    connect(&m_stack, &QUndoStack::cleanChanged, this, &EditHistory::update);
    connect(&doc.comparison(), &Comparison::stateChanged, this, &EditHistory::update);
    update();
}

EditHistory::~EditHistory() = default;

void EditHistory::stepMade(const EditStep& step) {
    if (step.origin != Origin::Edit || !step.changed()) return;
    m_stack.push(new EditCommand(m_doc.editor(), step));
}

bool EditHistory::putBackAllowed(bool undo) {
    const EditCommand* command = commandAt(m_stack, undo ? m_stack.index() - 1 : m_stack.index());
    if (!command) return false;
    const std::vector<EditTarget> locked = m_doc.editor().lockedAmong(command->values(undo));
    if (locked.empty()) return true;
    showLocked(m_window, targetName(locked.front()), targetLock(locked.front()));
    return false;
}

void EditHistory::undo() {
    // Compare ends first; its switch is then the step undone.
    m_doc.comparison().leave();
    if (!m_stack.canUndo() || !putBackAllowed(true)) return;
    m_stack.undo();
}

void EditHistory::redo() {
    m_doc.comparison().leave();
    if (!m_stack.canRedo() || !putBackAllowed(false)) return;
    m_stack.redo();
}

void EditHistory::update() {
    const EditCommand* toUndo = commandAt(m_stack, m_stack.index() - 1);
    const EditCommand* toRedo = commandAt(m_stack, m_stack.index());
    m_undo->setText(toUndo ? loadText(kTextUndoStep).arg(toUndo->step().name())
                           : loadText(kTextUndo));
    m_redo->setText(toRedo ? loadText(kTextRedoStep).arg(toRedo->step().name())
                           : loadText(kTextRedo));
    // While compare is on, Undo first leaves it: the switch is a step then.
    const bool comparing = m_doc.comparison().comparing();
    m_undo->setEnabled(toUndo != nullptr || comparing);
    m_redo->setEnabled(toRedo != nullptr);
    m_remember->setText(loadText(kTextRemember));
    m_compare->setText(loadText(kTextCompare));
    m_compare->setEnabled(m_doc.comparison().hasSnapshot());
    m_compare->setChecked(comparing);
}

void EditHistory::addKeysTo(QWidget* dialog) { dialog->addActions({m_undo, m_redo}); }

void groupEditsOfControls(QWidget* root, CTovarDoc& doc) {
    auto* grouper = new Grouper(root, doc.editor());
    for (QAbstractSlider* slider : root->findChildren<QAbstractSlider*>()) {
        slider->installEventFilter(grouper);
    }
    for (SpinButtons* spin : root->findChildren<SpinButtons*>()) spin->installEventFilter(grouper);
}

void leaveUndoKeysToWindow(QWidget* edit) { edit->installEventFilter(new UndoKeyFilter(edit)); }

}  // namespace melkaron
