#include "melkaron/ui/deviceop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "melkaron/core/texts.h"
#include "melkaron/ui/qtcore.h"
#include "melkaron/ui/settings.h"
#include "senlink/senlink.h"

namespace melkaron {

namespace {

constexpr int kShowAfterMs = 500;

class ProgressWindow : public QDialog {
public:
    explicit ProgressWindow(QWidget* owner)
        : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
        setObjectName(QLatin1String(kProgressWindowName));
        setWindowTitle(QString::fromLatin1(kProductName));
        // Input goes on meanwhile (menus, the panel): the window only tells.
        setWindowModality(Qt::NonModal);
        setAttribute(Qt::WA_ShowWithoutActivating);
        m_name = new QLabel(this);
        m_name->setMinimumWidth(260);
        m_blocks = new QProgressBar(this);
        m_blocks->setFormat(QStringLiteral("%v / %m"));
        m_blocks->hide();
        m_cancel = new QPushButton(uiText(kTextCancelConnect), this);
        m_cancel->setObjectName(QStringLiteral("cancelOperation"));
        m_cancel->setAutoDefault(false);
        m_cancel->hide();
        connect(m_cancel, &QPushButton::clicked, this, [this] { stop(); });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_name);
        layout->addWidget(m_blocks);
        layout->addWidget(m_cancel, 0, Qt::AlignRight);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    void showOperation(const QString& name, BlockProgress progress,
                       const std::function<void()>* stopper) {
        m_name->setText(name);
        if (progress.total > 0) {
            m_blocks->setRange(0, progress.total);
            m_blocks->setValue(progress.done);
            m_blocks->show();
        }
        m_stopper = stopper;
        m_cancel->setVisible(stopper != nullptr);
        if (!isVisible()) {
            QDialog::show();
            // Escape reaches Cancel only from a window with the focus.
            if (stopper) {
                activateWindow();
                m_cancel->setFocus();
            }
        }
    }

protected:
    // A transfer cannot be stopped halfway: Escape and the close button stop
    // a flow that offers it after the transaction under way, and do nothing
    // otherwise. The window goes when the operation ends.
    void reject() override { stop(); }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        stop();
    }

private:
    void stop() {
        if (!m_stopper || !m_cancel->isEnabled()) return;
        m_cancel->setEnabled(false);
        (*m_stopper)();
    }

    QLabel* m_name;
    QProgressBar* m_blocks;
    QPushButton* m_cancel;
    const std::function<void()>* m_stopper = nullptr;
};

void closeLater(QWidget* window);

bool isInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

// Where input goes on while the unit is waited on: the main window's panel
// and menus (a drag goes on, a menu opens, a key steps a fader, a value
// changed meanwhile is sent after the one under way) and the busy window's
// Cancel. Commands that would start something of their own wait for the
// end (runWhenIdle). Dialogs get nothing until the wait is over: they act
// on the unit themselves.
bool takesInputDuringWait(QWidget* widget) {
    QWidget* window = widget->window();
    if (window->objectName() == QLatin1String(kProgressWindowName)) return true;
    if (qobject_cast<QMenu*>(window) || window->inherits("QComboBoxPrivateContainer")) {
        return true;
    }
    // A modal dialog of ours shuts out the main window by itself.
    return window->inherits("QMainWindow") && !QApplication::activeModalWidget();
}

class InputGate : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched->isWidgetType()) {
            // Closing the window in the middle of a transfer would pull the
            // panel away from under the running operation: it is closed
            // when the operation has ended.
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && widget->objectName() != QLatin1String(kProgressWindowName)) {
                closeLater(widget);
                event->ignore();
                return true;
            }
            return false;
        }
        if (!isInputEvent(event->type())) return false;
        // The platform window hands the event on to its widget, where it is
        // decided.
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (takesInputDuringWait(widget)) return false;
        // Releases go through, so that nothing stays pressed.
        return event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::KeyRelease;
    }
};

struct Operation {
    QPointer<QWidget> window;
    QString name;
};

struct Deferred {
    QPointer<QObject> context;
    std::function<void()> run;
};

struct OperationState {
    std::vector<Operation> stack;
    std::vector<QPointer<QWidget>> closeRequests;
    QElapsedTimer started;
    QPointer<ProgressWindow> progress;
    bool hookRan = false;
    bool inHook = false;
    bool windingUp = false;
    std::vector<Deferred> deferred;
    bool flushPosted = false;
    bool running = false;  // one of the deferred is running
    std::function<void()> waitEnded;
    std::vector<std::function<void()>*> stoppers;
};

OperationState& state() {
    static OperationState s;
    return s;
}

void closeLater(QWidget* window) {
    for (const QPointer<QWidget>& w : state().closeRequests) {
        if (w == window) return;
    }
    state().closeRequests.emplace_back(window);
}

bool onGuiThread() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

void processEventsDuringWait() {
    InputGate gate;
    qApp->installEventFilter(&gate);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&gate);
}

void flushDeferred();

void postFlush() {
    OperationState& s = state();
    if (s.flushPosted || s.deferred.empty()) return;
    s.flushPosted = true;
    QTimer::singleShot(0, qApp, &flushDeferred);
}

// One at a time, each from the event loop: a box shown by one must not run
// the next inside its own loop.
void flushDeferred() {
    OperationState& s = state();
    s.flushPosted = false;
    // A timer also fires inside a wait (or a box shown by the one before);
    // what is kept waits for its end.
    if (waitActive() || s.running || s.deferred.empty()) return;
    Deferred next = std::move(s.deferred.front());
    s.deferred.erase(s.deferred.begin());
    s.running = true;
    if (next.context) next.run();
    s.running = false;
    postFlush();
}

void updateProgress() {
    OperationState& s = state();
    if (s.stack.empty() || s.started.elapsed() < kShowAfterMs) return;
    // A held button is a drag or a held spin arrow on its way: a window
    // that took the mouse now would end it short of where it is let go.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    if (!s.progress) {
        QWidget* owner = s.stack.front().window ? s.stack.front().window->window() : nullptr;
        s.progress = new ProgressWindow(owner);
    }
    BlockProgress progress;
    GetTransferProgress(&progress.done, &progress.total);
    s.progress->showOperation(s.stack.back().name, progress,
                              s.stoppers.empty() ? nullptr : s.stoppers.back());
}

void waitHook(void*) {
    OperationState& s = state();
    if (s.inHook || !onGuiThread()) return;
    s.inHook = true;
    s.hookRan = true;
    updateProgress();
    processEventsDuringWait();
    s.inHook = false;
}

}  // namespace

DeviceOperation::DeviceOperation(QWidget* window, const QString& name) {
    if (!onGuiThread()) return;
    OperationState& s = state();
    if (s.stack.empty()) {
        s.started.start();
        s.hookRan = false;
    }
    s.stack.push_back({window, name});
}

DeviceOperation::~DeviceOperation() {
    if (!onGuiThread()) return;
    OperationState& s = state();
    if (s.stack.empty()) return;
    s.stack.pop_back();
    if (!s.stack.empty()) return;
    if (s.progress) {
        s.progress->hide();
        s.progress->deleteLater();
        s.progress = nullptr;
    }
    if (s.hookRan && !s.inHook) {
        s.windingUp = true;
        processEventsDuringWait();
        s.windingUp = false;
    }
    // The close the user asked for meanwhile, now that nothing waits.
    const std::vector<QPointer<QWidget>> closing = std::move(s.closeRequests);
    s.closeRequests.clear();
    for (const QPointer<QWidget>& w : closing) {
        if (w) QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
    }
    if (s.waitEnded) s.waitEnded();
    postFlush();
}

StopOffer::StopOffer(std::function<void()> stop) : m_stop(std::move(stop)) {
    state().stoppers.push_back(&m_stop);
}

StopOffer::~StopOffer() {
    auto& stoppers = state().stoppers;
    stoppers.erase(std::remove(stoppers.begin(), stoppers.end(), &m_stop), stoppers.end());
}

SessionWait::SessionWait(QWidget* window) : m_window(window) {}

SessionWait::~SessionWait() = default;

void SessionWait::jobStarted(const std::string& name) {
    m_operations.push_back(std::make_unique<DeviceOperation>(m_window, qtText(name)));
}

void SessionWait::jobFinished() {
    if (!m_operations.empty()) m_operations.pop_back();
}

void SessionWait::pause(int ms) { waitKeepingPaint(ms); }

bool deviceOperationRunning() { return !state().stack.empty(); }

bool waitActive() {
    const OperationState& s = state();
    return !s.stack.empty() || s.inHook || s.windingUp;
}

void setWaitEndedListener(std::function<void()> listener) {
    state().waitEnded = std::move(listener);
}

void runAfterWait(QObject* context, std::function<void()> f) {
    state().deferred.push_back({context, std::move(f)});
    if (!waitActive()) postFlush();
}

void waitKeepingPaint(int ms) {
    InputGate gate;
    qApp->installEventFilter(&gate);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&gate);
}

void runWhenIdle(QObject* context, std::function<void()> f) {
    if (waitActive()) {
        runAfterWait(context, std::move(f));
    } else {
        f();
    }
}

void installWaitHook() { SetWaitHook(&waitHook, nullptr); }

void removeWaitHook() { SetWaitHook(nullptr, nullptr); }

}  // namespace melkaron
