// The program when the line fails: a unit that stops answering, a port that
// goes away and comes back, and what the panel must never do meanwhile (send
// steps nobody asked for, keep text nobody holds).
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "melkaron/app/mainframe.h"
#include "melkaron/app/tovarapp.h"
#include "melkaron/ui/settings.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/panel/tovarview.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using namespace melkaron;

class LinkFaultsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<unitsim::Simulator> m_unit;
    QString unitPath() const { return QString::fromStdString(m_unit->DevicePath()); }

    // The program on the unit, connected, in English.
    bool start(CTovarApp& app, const QString& device) {
        Settings::setLanguage(QStringLiteral("english"));
        if (!app.initInstance({QStringLiteral("melkaron"), QStringLiteral("--port"), device})) {
            return false;
        }
        app.mainFrame()->commandAction(CMainFrame::ID_CONNECT)->trigger();
        return app.document()->data().connected == 1;
    }

    QSlider* slider(CTovarApp& app, int id) {
        return app.mainFrame()->view()->findChild<QSlider*>(QString::number(id));
    }

private slots:
    void init() {
        apptest::clearSettings();
        m_unit = std::make_unique<unitsim::Simulator>(6);
        QVERIFY2(m_unit->Start(), m_unit->LastError().c_str());
    }
    void cleanup() {
        CloseConnection();
        m_unit.reset();
    }

    void silencedUnitIsSaidOnceAndClearedByTheNextAnswer() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(start(app, unitPath()));
        CMainFrame* frame = app.mainFrame();
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY2(frame->statusText().contains("Connected"), qPrintable(frame->statusText()));

        unitsim::Faults silent;
        silent.silent = true;
        m_unit->SetFaults(silent);
        QSlider* mic = slider(app, 1001);
        for (int position : {-20, -21, -22}) mic->setValue(position);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.contains("stopped answering"));
        QVERIFY(boxes.boxes[0].text.contains("cable"));
        QVERIFY2(frame->statusText().contains("Unit not answering"),
                 qPrintable(frame->statusText()));
        // The panel keeps what the user set, for offline editing.
        QCOMPARE(app.document()->data().mic_vol, 22);

        m_unit->SetFaults(unitsim::Faults{});
        mic->setValue(-23);
        QTRY_VERIFY2(frame->statusText().contains("Connected"), qPrintable(frame->statusText()));
        QCOMPARE(boxes.boxes.size(), 1);
    }

    // The cable pulled while connected: one message naming the device,
    // Connect offered again, and the port opened by itself when a unit is
    // back at the same path.
    void lostPortIsSaidAndReopenedWhenItIsBack() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyUNIT"));
        QVERIFY(QFile::link(unitPath(), link));
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(start(app, link));
        CMainFrame* frame = app.mainFrame();

        m_unit->Disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes.size(), 1, 3000);
        QVERIFY2(boxes.boxes[0].text.contains(link), qPrintable(boxes.boxes[0].text));
        QCOMPARE(app.document()->data().connected, 0);
        QVERIFY(frame->commandAction(CMainFrame::ID_CONNECT)->isEnabled());
        QVERIFY2(frame->statusText().contains("Port lost"), qPrintable(frame->statusText()));
        // No spinning while it waits for the port.
        const std::clock_t cpu = std::clock();
        QTest::qWait(1500);
        QVERIFY((std::clock() - cpu) * 1000 / CLOCKS_PER_SEC < 300);

        unitsim::Simulator second(6);
        QVERIFY(second.Start());
        QFile::remove(link);
        QVERIFY(QFile::link(QString::fromStdString(second.DevicePath()), link));
        QTRY_VERIFY_WITH_TIMEOUT(frame->statusText().contains("is back"), 5000);
        QVERIFY(npTTYInfo->port_handle >= 0);
        QCOMPARE(app.document()->data().connected, 0);
        QCOMPARE(boxes.boxes.size(), 1);
        // Connecting stays the user's choice, and works.
        frame->commandAction(CMainFrame::ID_CONNECT)->trigger();
        QCOMPARE(app.document()->data().connected, 1);
        QVERIFY(second.GetCounters().frames_received > 0);
        app.exitInstance();
    }

    void connectWithoutAnOpenPortSaysSoAtOnce() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(app.initInstance({"melkaron", "--port", "/dev/ttyNOPE7"}));
        boxes.boxes.clear();
        QElapsedTimer timer;
        timer.start();
        app.mainFrame()->commandAction(CMainFrame::ID_CONNECT)->trigger();
        QVERIFY(timer.elapsed() < 500);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes[0].text.contains("/dev/ttyNOPE7"), qPrintable(boxes.boxes[0].text));
        QVERIFY(boxes.boxes[0].text.contains("RS232"));
    }

    // One press on a slider's track moves it by one page, once, however long
    // the unit takes to answer: no repeat fires from inside the wait.
    void trackPressMovesOnePage_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("delay");
        QTest::addColumn<double>("where");  // along the track, 0 top/left .. 1 bottom/right
        for (int delay : {150, 400}) {
            for (int id : {1001, 1006, 1021, 1081}) {
                for (double where : {0.08, 0.5, 0.92}) {
                    const QByteArray name = QByteArray::number(id) + "@" +
                                            QByteArray::number(where) + " " +
                                            QByteArray::number(delay) + "ms";
                    QTest::newRow(name.constData()) << id << delay << where;
                }
            }
        }
    }
    void trackPressMovesOnePage() {
        QFETCH(int, id);
        QFETCH(int, delay);
        QFETCH(double, where);
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(start(app, unitPath()));
        QSlider* s = slider(app, id);
        // From the middle, so a page either way stays inside the range.
        const int middle = (s->minimum() + s->maximum()) / 2;
        s->setValue(middle);
        QTRY_COMPARE(s->value(), middle);
        m_unit->ClearLog();
        unitsim::Faults slow;
        slow.reply_delay_ms = delay;
        m_unit->SetFaults(slow);

        const bool vertical = s->orientation() == Qt::Vertical;
        const QPoint at = vertical ? QPoint(s->width() / 2, int(s->height() * where))
                                   : QPoint(int(s->width() * where), s->height() / 2);
        const int before = s->value();
        QTest::mousePress(s, Qt::LeftButton, {}, at);
        // Held a while after the wait, as a user's click may be slow.
        QTest::qWait(700);
        QTest::mouseRelease(s, Qt::LeftButton, {}, at);
        QTest::qWait(delay * 4);
        m_unit->SetFaults(unitsim::Faults{});

        const int moved = s->value() - before;
        QVERIFY2(qAbs(moved) <= s->pageStep(), qPrintable(QString::number(moved)));
        const auto frames = m_unit->ReceivedFrames();
        QVERIFY2(frames.size() <= 1, qPrintable(QString::number(frames.size())));
        if (moved != 0) QCOMPARE(int(frames.size()), 1);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        app.exitInstance();
    }

    // A value typed but not taken with Enter goes back to the value the
    // record holds when the box loses the focus.
    void untakenTypingIsUndoneOnLeaving() {
        apptest::MessageCatcher boxes;
        CTovarApp app;
        QVERIFY(start(app, unitPath()));
        CTovarView* view = app.mainFrame()->view();
        app.mainFrame()->activateWindow();
        auto* box = view->findChild<QLineEdit*>(QStringLiteral("1042"));
        const QString shown = box->text();
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("-10"));
        QCOMPARE(box->text(), QStringLiteral("-10"));
        view->findChild<QLineEdit*>(QStringLiteral("1044"))->setFocus();
        QTRY_COMPARE(box->text(), shown);
        QVERIFY(m_unit->ReceivedFrames().size() > 0);
        for (const auto& f : m_unit->ReceivedFrames())
            QVERIFY(!(f.size() == 3 && f[0] == 0x53 && f[1] == 0xD9));
    }
};

QTEST_MAIN(LinkFaultsTest)
#include "test_linkfaults.moc"
