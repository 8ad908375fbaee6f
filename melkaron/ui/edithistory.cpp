#include "melkaron/ui/edithistory.h"

#include <QAbstractSlider>
#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUndoCommand>
#include <QWidget>
#include <utility>

#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/panelwidgets.h"
#include "melkaron/ui/qtcore.h"

namespace melkaron {

namespace {

// A step of the history: named after what it changed, and checked before it
// is put back or done again.
class HistoryCommand : public QUndoCommand {
public:
    virtual QString name() const = 0;
    // Says why not (a lock holds it, the user kept what is there now).
    virtual bool mayPutBack(bool undo, CQVDATA& d, QWidget* window) const = 0;
};

class EditCommand : public HistoryCommand {
public:
    EditCommand(Editor& editor, EditStep step) : m_editor(editor), m_step(std::move(step)) {}

    QString name() const override { return qtText(m_step.name()); }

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

    bool mayPutBack(bool undo, CQVDATA&, QWidget* window) const override {
        const std::vector<EditTarget> locked = m_editor.lockedAmong(values(undo));
        if (locked.empty()) return true;
        showLocked(window, qtText(targetName(locked.front())), targetLock(locked.front()));
        return false;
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

// An erased program: undo stores it back into its slot, redo erases the slot
// again (keeping what it then holds). How that ended comes back to the
// history by the step's serial, once the unit answered.
class EraseCommand : public HistoryCommand {
public:
    using Ended = std::function<void(int serial, bool undo, ProgramResult result,
                                     std::shared_ptr<const StoredProgram> program)>;
    EraseCommand(Editor& editor, std::shared_ptr<const StoredProgram> program, int serial,
                 Ended ended)
        : m_editor(editor),
          m_program(std::move(program)),
          m_serial(serial),
          m_ended(std::move(ended)) {}

    int serial() const { return m_serial; }
    void setProgram(std::shared_ptr<const StoredProgram> program) {
        m_program = std::move(program);
    }
    // The stack moves back over a step that did not happen on the unit.
    void skipNext() { m_skip = true; }

    QString name() const override {
        return uiText(kTextDeleteProgramStep) + QStringLiteral(" %1").arg(m_program->slot + 1);
    }

    bool mayPutBack(bool undo, CQVDATA& d, QWidget* window) const override {
        if (isLocked(d, kLockMicProg)) {
            showLocked(window, name(), kLockMicProg);
            return false;
        }
        // What was stored there since is the user's too.
        if (undo && d.prog_used[m_program->slot] &&
            showBox(window, uiText(1107), uiText(1106), MessageIcon::Question,
                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return false;
        }
        return true;
    }

    void undo() override {
        if (std::exchange(m_skip, false)) return;
        m_editor.restoreProgram(m_program, done(true));
    }
    void redo() override {
        if (std::exchange(m_skip, false)) return;
        m_editor.eraseProgram(m_program->slot, Origin::Redo, done(false));
    }

private:
    // Holds no pointer to the step, which may be gone when the unit answers.
    Editor::ProgramDone done(bool undo) const {
        return [ended = m_ended, serial = m_serial, undo](
                   ProgramResult r, std::shared_ptr<const StoredProgram> program) {
            ended(serial, undo, r, std::move(program));
        };
    }

    Editor& m_editor;
    std::shared_ptr<const StoredProgram> m_program;
    int m_serial;
    Ended m_ended;
    bool m_skip = true;  // pushed after the erase happened
};

const HistoryCommand* commandAt(const QUndoStack& stack, int index) {
    if (index < 0 || index >= stack.count()) return nullptr;
    return dynamic_cast<const HistoryCommand*>(stack.command(index));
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
            showLocked(m_window, qtText(targetName(locked.front())), targetLock(locked.front()));
        }
        update();
    });

    Editor& editor = doc.editor();
    m_subscriptions.push_back(
        editor.changed.subscribe([this](const EditStep& step) { stepMade(step); }));
    m_subscriptions.push_back(editor.replaced.subscribe([this] { m_stack.clear(); }));
    m_subscriptions.push_back(
        editor.programErased.subscribe([this](std::shared_ptr<const StoredProgram> program) {
            programErased(std::move(program));
        }));
    connect(&m_stack, &QUndoStack::indexChanged, this, &EditHistory::update);
    connect(&m_stack, &QUndoStack::cleanChanged, this, &EditHistory::update);
    m_subscriptions.push_back(doc.comparison().stateChanged.subscribe([this] { update(); }));
    update();
}

EditHistory::~EditHistory() = default;

void EditHistory::stepMade(const EditStep& step) {
    if (step.origin != Origin::Edit || !step.changed()) return;
    m_stack.push(new EditCommand(m_doc.editor(), step));
}

void EditHistory::programErased(std::shared_ptr<const StoredProgram> program) {
    QPointer<EditHistory> self(this);
    auto ended = [self](int serial, bool undo, ProgramResult result,
                        std::shared_ptr<const StoredProgram> kept) {
        // Once the job is over: the stack may still be inside undo() or redo().
        QMetaObject::invokeMethod(
            self,
            [self, serial, undo, result, kept] {
                if (self) self->programStepEnded(serial, undo, result, kept);
            },
            Qt::QueuedConnection);
    };
    m_stack.push(new EraseCommand(m_doc.editor(), std::move(program), ++m_lastSerial, ended));
}

void EditHistory::programStepEnded(int serial, bool undo, ProgramResult result,
                                   std::shared_ptr<const StoredProgram> kept) {
    // The wait for the unit lets events in: the stack may not have moved yet.
    if (m_moving > 0) {
        m_ended.push_back([=] { programStepEnded(serial, undo, result, kept); });
        return;
    }
    EraseCommand* command = nullptr;
    int at = -1;
    for (int i = 0; i < m_stack.count() && !command; ++i) {
        auto* c = dynamic_cast<const EraseCommand*>(m_stack.command(i));
        if (c && c->serial() == serial) {
            command = const_cast<EraseCommand*>(c);
            at = i;
        }
    }
    if (result == ProgramResult::Done) {
        // Redo keeps what the slot held this time.
        if (!undo && command && kept && kept->used) command->setProgram(kept);
        return;
    }
    const int text = undo ? 1108 : result == ProgramResult::NotRead ? kTextProgramNotRead : 1110;
    showBox(m_window, uiText(1109), uiText(text), MessageIcon::Warning);
    // The step stays where it can be tried again, holding the program.
    if (!command) return;
    if (undo && at == m_stack.index()) {
        command->skipNext();
        m_stack.redo();
    } else if (!undo && at == m_stack.index() - 1) {
        command->skipNext();
        m_stack.undo();
    }
}

bool EditHistory::putBackAllowed(bool undo) {
    const HistoryCommand* command =
        commandAt(m_stack, undo ? m_stack.index() - 1 : m_stack.index());
    return command && command->mayPutBack(undo, m_doc.data(), m_window);
}

void EditHistory::undo() {
    // Compare ends first; its switch is then the step undone.
    m_doc.comparison().leave();
    if (!m_stack.canUndo() || !putBackAllowed(true)) return;
    move([this] { m_stack.undo(); });
}

void EditHistory::redo() {
    m_doc.comparison().leave();
    if (!m_stack.canRedo() || !putBackAllowed(false)) return;
    move([this] { m_stack.redo(); });
}

void EditHistory::move(const std::function<void()>& step) {
    ++m_moving;
    step();
    if (--m_moving > 0) return;
    std::vector<std::function<void()>> ended;
    ended.swap(m_ended);
    for (const auto& e : ended) e();
}

void EditHistory::update() {
    const HistoryCommand* toUndo = commandAt(m_stack, m_stack.index() - 1);
    const HistoryCommand* toRedo = commandAt(m_stack, m_stack.index());
    m_undo->setText(toUndo ? uiText(kTextUndoStep).arg(toUndo->name()) : uiText(kTextUndo));
    m_redo->setText(toRedo ? uiText(kTextRedoStep).arg(toRedo->name()) : uiText(kTextRedo));
    // While compare is on, Undo first leaves it: the switch is a step then.
    const bool comparing = m_doc.comparison().comparing();
    m_undo->setEnabled(toUndo != nullptr || comparing);
    m_redo->setEnabled(toRedo != nullptr);
    m_remember->setText(uiText(kTextRemember));
    m_compare->setText(uiText(kTextCompare));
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
