/*
 * Qt Test suite that runs a program-list refresh against a simulated unit with slowed replies and
 * checks how a DeviceOperation scope behaves while the link waits. It checks for a named progress
 * window with a bar and a cancel button, main-window input delivered at once, input to other
 * windows dropped, message boxes and idle commands held until the wait ends, and timers still
 * firing. Before each test, init starts a model-6 simulator, routes port 1 to it, connects and
 * installs the wait hook, and cleanup undoes these in reverse order. SendMemoryRefresh blocks the
 * test body, so the tests watch the running wait from short-interval QTimers.
 */
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/messages.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using melkaron::DeviceOperation;

namespace {

// Posts a left press and release at local point (5, 5) instead of sending them, so they sit in the
// queue and arrive only when an event loop runs, such as the one inside the wait hook.
void postClick(QWidget* target) {
    const QPointF at(5, 5);
    QCoreApplication::postEvent(
        target, new QMouseEvent(QEvent::MouseButtonPress, at, target->mapToGlobal(at),
                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        target, new QMouseEvent(QEvent::MouseButtonRelease, at, target->mapToGlobal(at),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// Returns the first visible top-level widget whose object name is kProgressWindowName; nullptr
// means no progress window is showing.
QWidget* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == QLatin1String(melkaron::kProgressWindowName)) {
            return w;
        }
    }
    return nullptr;
}

}  // namespace

class DeviceOperationTest : public QObject {
    Q_OBJECT

private:
    // Recreated in init for every test and destroyed in cleanup after the connection is closed.
    std::unique_ptr<unitsim::Simulator> m_unit;
    CQVDATA m_data;

    // A program-list refresh as a device operation of `window`, with `tick`
    // called from the event loop all the while; its result.
    int refreshCalling(QWidget* window, const std::function<void()>& tick) {
        // Interval 0 makes tick run on every pass of the event loop. The operation is declared
        // after the timer, so it closes first when the function returns.
        QTimer timer;
        timer.setInterval(0);
        connect(&timer, &QTimer::timeout, tick);
        timer.start();
        DeviceOperation op(window, QStringLiteral("Refresh"));
        return m_data.SendMemoryRefresh();
    }

private slots:
    void init() {
        m_unit = std::make_unique<unitsim::Simulator>(6);
        // On failure the message is the simulator's own last error text.
        QVERIFY2(m_unit->Start(), m_unit->LastError().c_str());
        rs232_port = 1;
        // Points port 1, the port selected just above, at the simulator's device path.
        SetPortDevice(1, m_unit->DevicePath().c_str());
        QVERIFY(OpenConnection());
        // Model 6 matches the simulator built above; the connect handshake must then report
        // LINK_OK.
        m_data.InitData();
        m_data.model = 6;
        QCOMPARE(m_data.ConnectDevice(), int(LINK_OK));
        melkaron::installWaitHook();
    }
    void cleanup() {
        melkaron::removeWaitHook();
        CloseConnection();
        SetPortDevice(1, nullptr);
        m_unit.reset();
    }

    void slowTransferShowsItsProgress() {
        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        unitsim::Faults slow;
        slow.reply_delay_ms = 40;  // 30 name records: well over half a second
        m_unit->SetFaults(slow);

        QStringList names;
        int total = 0;
        int maxDone = -1;
        QTimer watch;
        watch.setInterval(5);
        // Every 5 ms while the progress window is up, records its label text, and the bar's
        // maximum and highest value only while the bar is visible.
        connect(&watch, &QTimer::timeout, [&] {
            QWidget* progress = progressWindow();
            if (!progress) return;
            names.append(progress->findChild<QLabel*>()->text());
            auto* bar = progress->findChild<QProgressBar*>();
            if (bar->isVisible()) {
                total = bar->maximum();
                maxDone = std::max(maxDone, bar->value());
            }
        });
        watch.start();
        int result = 0;
        {
            DeviceOperation op(&window, QStringLiteral("Refresh"));
            result = m_data.SendMemoryRefresh();
        }
        watch.stop();

        // A return of 1 is the successful refresh result these tests expect.
        QCOMPARE(result, 1);
        QVERIFY(!names.isEmpty());
        QVERIFY(names.contains(QStringLiteral("Refresh")));
        // The bar's maximum equals the 30 name records the unit sends.
        QCOMPARE(total, 30);
        QVERIFY(maxDone > 0);
        // Once the operation scope has closed, neither the progress window nor any modal widget
        // may remain.
        QVERIFY(!progressWindow());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The main window goes on taking input while the unit is waited on: a
    // click lands at once, and a command that asks or opens a dialog of its
    // own runs once the wait is over, once.
    void mainWindowInputLandsAndCommandsWaitForTheEnd() {
        QMainWindow window;
        auto* button = new QPushButton(QStringLiteral("Value"), &window);
        auto* command = new QPushButton(QStringLiteral("Command"), &window);
        button->setGeometry(0, 0, 100, 30);
        command->setGeometry(0, 40, 100, 30);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int clicks = 0;
        QList<bool> commandDuringWait;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });
        connect(command, &QPushButton::clicked, [&] {
            // The command is deferred with runWhenIdle and records whether an operation is still
            // running when it finally runs. The test expects exactly one entry, false.
            melkaron::runWhenIdle(&window,
                                  [&] { commandDuringWait << melkaron::deviceOperationRunning(); });
        });

        unitsim::Faults slow;
        slow.reply_delay_ms = 30;
        m_unit->SetFaults(slow);
        bool posted = false;
        int clicksInWait = -1;
        QCOMPARE(refreshCalling(&window,
                                [&] {
                                    // Passes before the operation starts are ignored. The first
                                    // pass inside it posts both clicks, and a later pass notes the
                                    // click count the first time it is nonzero, which shows the
                                    // click landed during the wait.
                                    if (!melkaron::deviceOperationRunning()) return;
                                    if (!posted) {
                                        postClick(button);
                                        postClick(command);
                                        posted = true;
                                    } else if (clicksInWait < 0 && clicks > 0) {
                                        clicksInWait = clicks;
                                    }
                                }),
                 1);
        QVERIFY(posted);
        QCOMPARE(clicksInWait, 1);
        // QTRY_COMPARE is needed because the deferred command may only run in a later event-loop
        // pass after the refresh returns.
        QTRY_COMPARE(commandDuringWait, QList<bool>({false}));
        QCOMPARE(clicks, 1);
    }

    // Cancel in the busy window, and Escape there, ask the flow to stop once.
    void busyWindowCancelStopsTheFlowOnce() {
        QMainWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        unitsim::Faults slow;
        slow.reply_delay_ms = 40;  // 30 name records: well over half a second
        m_unit->SetFaults(slow);
        int stops = 0;
        bool cancelled = false;
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] {
            QWidget* progress = progressWindow();
            // The cancelled flag limits this to one attempt: Escape and a Cancel click are both
            // sent, yet exactly one stop is expected.
            if (!progress || cancelled) return;
            auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("cancelOperation"));
            QVERIFY(cancel && cancel->isVisible());
            QTest::keyClick(progress, Qt::Key_Escape);
            cancel->click();
            cancelled = true;
        });
        watch.start();
        {
            // The offer is declared before the operation, so it outlives it; its callback counts
            // how many stop requests reach the flow.
            melkaron::StopOffer offer([&] { ++stops; });
            DeviceOperation op(&window, QStringLiteral("Refresh"));
            // The refresh still completes with 1 after cancelling.
            QCOMPARE(m_data.SendMemoryRefresh(), 1);
        }
        watch.stop();
        QVERIFY(cancelled);
        QCOMPARE(stops, 1);
        QVERIFY(!progressWindow());
    }

    // Other windows (a dialog, which acts on the unit itself) get no input
    // while the unit is waited on, and none of it later.
    void inputDuringAnOperationIsDropped() {
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("Refresh"), &window);
        button->resize(100, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });

        // Outside an operation the same events are a click.
        postClick(button);
        QCoreApplication::processEvents();
        QCOMPARE(clicks, 1);

        unitsim::Faults slow;
        slow.reply_delay_ms = 30;
        m_unit->SetFaults(slow);
        bool posted = false;
        // The click is posted once, from the first tick. Ticks only run when an event loop turns,
        // and here that happens inside the wait.
        QCOMPARE(refreshCalling(&window,
                                [&] {
                                    if (posted) return;
                                    postClick(button);
                                    posted = true;
                                }),
                 1);
        QVERIFY(posted);
        // An extra pass confirms the click was dropped rather than held: the count stays at 1.
        QCoreApplication::processEvents();
        QCOMPARE(clicks, 1);
    }

    // A box asked for during an operation, from inside it or from a queued
    // call its winding up runs, opens once the wait is over, on the plain
    // event loop, and takes the keys and clicks that close it there.
    void boxesOpenAfterTheWaitAndClose_data() {
        // One row for each way of closing the box: Escape, Return, or a click on its first button.
        QTest::addColumn<QString>("way");
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("Return") << "Return";
        QTest::newRow("click") << "click";
    }
    void boxesOpenAfterTheWaitAndClose() {
        QFETCH(QString, way);
        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        unitsim::Faults slow;
        slow.reply_delay_ms = 20;
        m_unit->SetFaults(slow);

        QStringList shown;
        QList<bool> duringWait;
        QTimer answer;
        answer.setInterval(10);
        // Every 10 ms, finds the active modal message box and handles each text once. It notes
        // whether the wait was active as the box showed, then closes the box the row's way.
        connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || shown.contains(box->text())) return;
            shown << box->text();
            duringWait << melkaron::waitActive();
            if (way == QLatin1String("click")) {
                QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
            } else {
                QTest::keyClick(box,
                                way == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Return);
            }
        });
        answer.start();
        {
            DeviceOperation op(&window, QStringLiteral("Refresh"));
            // Queued inside the operation, this call runs during the wait's event processing, but
            // the box it requests must not open until afterwards.
            QMetaObject::invokeMethod(
                &window,
                [&] {
                    melkaron::showBox(&window, "Error", "queued", melkaron::MessageIcon::Warning);
                },
                Qt::QueuedConnection);
            QCOMPARE(m_data.SendMemoryRefresh(), 1);
            melkaron::showBox(&window, "Melkaron", "inside", melkaron::MessageIcon::Error);
            // Neither box may have appeared while the operation scope is still open, even after
            // the inside request.
            QVERIFY(shown.isEmpty());
        }
        // The queued box comes first because it was requested during the wait, before the inside
        // call. Neither box opened while the wait was active.
        QTRY_COMPARE(shown, QStringList({"queued", "inside"}));
        QCOMPARE(duringWait, QList<bool>({false, false}));
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    // The hook keeps the user interface thread's own events going.
    void timersRunWhileTheUnitIsWaitedFor() {
        // No DeviceOperation is used here, so the wait hook alone must let the 1 ms timer tick
        // during the blocking refresh.
        unitsim::Faults slow;
        slow.reply_delay_ms = 30;
        m_unit->SetFaults(slow);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        QCOMPARE(m_data.SendMemoryRefresh(), 1);
        timer.stop();
        QVERIFY(ticks > 0);
    }
};

// Creates the application and runs each private slot, with init and cleanup around every test.
QTEST_MAIN(DeviceOperationTest)
#include "test_app_deviceop.moc"
