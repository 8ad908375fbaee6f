#include "melkaron/ui/deviceop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "melkaron/core/settings.h"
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
        setWindowModality(Qt::ApplicationModal);
        m_name = new QLabel(this);
        m_name->setMinimumWidth(260);
        m_blocks = new QProgressBar(this);
        m_blocks->setFormat(QStringLiteral("%v / %m"));
        m_blocks->hide();
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_name);
        layout->addWidget(m_blocks);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    void showOperation(const QString& name, BlockProgress progress) {
        m_name->setText(name);
        if (progress.total > 0) {
            m_blocks->setRange(0, progress.total);
            m_blocks->setValue(progress.done);
            m_blocks->show();
        }
        if (!isVisible()) QDialog::show();
    }

protected:
    // A transfer cannot be stopped halfway; the window goes when it ends.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

private:
    QLabel* m_name;
    QProgressBar* m_blocks;
};

void closeLater(QWidget* window);

// Drops what would start something; lets releases through, so a slider or
// spin held when the operation began does not stay pressed after it.
class InputSwallower : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TabletPress:
                return true;
            case QEvent::Close:
                // Closing the window in the middle of a transfer would pull
                // the panel away from under the running operation: it is
                // closed when the operation has ended.
                if (watched->isWidgetType()) {
                    auto* widget = static_cast<QWidget*>(watched);
                    if (widget->isWindow()) closeLater(widget);
                    event->ignore();
                    return true;
                }
                return false;
            default:
                return false;
        }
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

// Input that arrives meanwhile is dropped, not kept for afterwards: a click
// made while the unit was busy must not start a second command later. Only
// releases get through.
void processEventsWithoutInput(QEventLoop::ProcessEventsFlags flags) {
    InputSwallower swallower;
    qApp->installEventFilter(&swallower);
    QCoreApplication::processEvents(flags);
    qApp->removeEventFilter(&swallower);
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
    s.progress->showOperation(s.stack.back().name, progress);
}

void waitHook(void*) {
    OperationState& s = state();
    if (s.inHook || !onGuiThread()) return;
    s.inHook = true;
    s.hookRan = true;
    updateProgress();
    // Painting, timers and the receive side go on; user input waits and is
    // dropped when the operation ends.
    processEventsWithoutInput(QEventLoop::ExcludeUserInputEvents);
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
        processEventsWithoutInput(QEventLoop::AllEvents);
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

SessionWait::SessionWait(QWidget* window) : m_window(window) {}

SessionWait::~SessionWait() = default;

void SessionWait::jobStarted(const QString& name) {
    m_operations.push_back(std::make_unique<DeviceOperation>(m_window, name));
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
    InputSwallower swallower;
    qApp->installEventFilter(&swallower);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&swallower);
}

void installWaitHook() { SetWaitHook(&waitHook, nullptr); }

void removeWaitHook() { SetWaitHook(nullptr, nullptr); }

}  // namespace melkaron
