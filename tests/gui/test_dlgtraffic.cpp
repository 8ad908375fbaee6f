// The traffic log window against the simulated unit: a real exchange shown
// and named, written and received lines told apart, pause, clear and save,
// one window at a time with the trace on only while it exists, and a flood
// of noise that leaves it working within its bounds.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>
#include <memory>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/texts.h"
#include "melkaron/dialogs/dlgtraffic.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/qtcore.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using namespace melkaron;

namespace {

// Finds a button by an object name equal to the decimal form of `id`; yields null when no button
// in the window carries that name.
QPushButton* buttonOf(QWidget* window, int id) {
    return window->findChild<QPushButton*>(QString::number(id));
}

// The foreground of the view's first line holding `text`; invalid when none.
QColor colourOfLine(QPlainTextEdit* view, const QString& text) {
    // Walks the blocks in document order and returns at the first match, taking the colour of that
    // block's first fragment. A line whose opening text is coloured differently from the matched
    // text reports the opening colour.
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().contains(text)) return b.begin().fragment().charFormat().foreground().color();
    }
    return QColor();
}

}  // namespace

class DlgTrafficTest : public QObject {
    Q_OBJECT

private:
    // Built with the same value that the handshake in initTestCase passes, so the session and the
    // simulator agree from the start.
    unitsim::Simulator m_sim{6};
    // The record the session sends from. sendMicVolume writes into it before each send, and the
    // handshake's result is read back from it.
    std::unique_ptr<CQVDATA> m_d = std::make_unique<CQVDATA>();
    // Created only once the port is open, because the handshake runs through it at once.
    std::unique_ptr<DeviceSession> m_session;
    // The directory the save test writes into. initTestCase checks that it was created.
    QTemporaryDir m_files;

    // The value goes into the record first because the send for ParamId::MicVol goes out with what
    // the record holds. The value logged afterwards is this one, in hex.
    void sendMicVolume(int value) {
        m_d->mic_vol = value;
        m_session->sendParam(ParamId::MicVol);
    }

    // Reads through instance() on every call, so a call made after the window is deleted gets an
    // empty string instead of touching a dead widget.
    QString viewText() const {
        CDlgTraffic* w = CDlgTraffic::instance();
        return w ? w->view()->toPlainText() : QString();
    }

private slots:
    // The order matters. Texts are registered first so logged lines can be named. Then come the
    // simulator, the TTY table, port 1 pointed at the simulator's device, and the open connection.
    // The session and its handshake come only after all of these, and connected must read 1
    // afterwards.
    void initTestCase() {
        registerTexts();
        QVERIFY2(m_sim.Start(), m_sim.LastError().c_str());
        QCOMPARE(CreateTTYInfo(), 1);
        rs232_port = 1;
        SetPortDevice(1, m_sim.DevicePath().c_str());
        QVERIFY(OpenConnection() != 0);
        m_session = std::make_unique<DeviceSession>(*m_d);
        m_session->run({}, [](Device& device) { device.handshake(6); });
        QCOMPARE(m_d->connected, 1);
        QVERIFY(m_files.isValid());
    }
    // Undoes initTestCase in reverse: drops any file chooser override, closes the connection,
    // clears port 1's device, then stops the simulator.
    void cleanupTestCase() {
        setFileChooser(nullptr);
        CloseConnection();
        SetPortDevice(1, nullptr);
        m_sim.Stop();
    }
    void init() { melkaron::setEnglish(true); }
    // Deleting the single instance after each test stops the trace, so the next test opens a fresh
    // window. Clearing the faults keeps the flood test's noise from reaching later tests.
    void cleanup() {
        delete CDlgTraffic::instance();
        m_sim.SetFaults(unitsim::Faults());
    }

    void namesAFrameAndItsRepliesFromTheUnit() {
        // show() creates the window when none exists and returns it, and the trace is polled from
        // the moment it appears.
        CDlgTraffic* w = CDlgTraffic::show(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->polling());
        sendMicVolume(26);
        // 26 is 0x1A. The frame line carries the parameter's name and value. QTRY waits because
        // lines arrive only through polling.
        QTRY_VERIFY(viewText().contains(QStringLiteral("SendParam 53 D9 mic_vol = 0x1A")));
        const QStringList lines = viewText().split(QLatin1Char('\n'));
        int frame = -1;
        // The loop keeps overwriting frame, so it ends on the newest SendParam line.
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(QStringLiteral("SendParam 53 D9"))) frame = i;
        }
        // More than 1 guarantees that the two lines checked before the frame exist.
        QVERIFY(frame > 1);
        QVERIFY(
            lines[frame].contains(QStringLiteral(" TX  53 77 C0 14 03 53 D9 1A 46 53 77 C0 A5")));
        // The two lines before each parameter frame are the written 3F, named attention, and the
        // received 9E 51, named ready.
        QVERIFY(lines[frame - 2].contains(QStringLiteral(" TX  3F")));
        QVERIFY(lines[frame - 2].endsWith(QStringLiteral("attention")));
        QVERIFY(lines[frame - 1].contains(QStringLiteral(" RX  9E 51")));
        QVERIFY(lines[frame - 1].endsWith(QStringLiteral("ready")));
        // The replies arrive after the frame. The wait lasts until the list holds enough lines
        // that the two indexes after the frame are in range.
        QTRY_VERIFY(viewText().split(QLatin1Char('\n')).size() >= frame + 4);
        const QStringList after = viewText().split(QLatin1Char('\n'));
        QVERIFY(after[frame + 1].contains(QStringLiteral(" RX  51")));
        QVERIFY(after[frame + 1].endsWith(QStringLiteral("acknowledge")));
        QVERIFY(after[frame + 2].endsWith(QStringLiteral("execute")));

        // A written line and a received line must carry distinct foreground colours. An invalid
        // colour would mean the line was not found.
        const QColor tx = colourOfLine(w->view(), QStringLiteral("SendParam 53 D9"));
        const QColor rx = colourOfLine(w->view(), QStringLiteral("ready"));
        QVERIFY(tx.isValid() && rx.isValid());
        QVERIFY(tx != rx);
        apptest::saveScreenshot(w, QStringLiteral("dlgtraffic_en"));
    }

    void showsItselfInChinese() {
        // Chinese is chosen before show(), so the window is built with Chinese texts.
        melkaron::setEnglish(false);
        CDlgTraffic* w = CDlgTraffic::show(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("通讯记录"));
        QCOMPARE(buttonOf(w, CDlgTraffic::IDC_SAVE)->text(), QStringLiteral("保存(&S)…"));
        sendMicVolume(20);
        // 20 is 0x14. The parameter's name is appended in parentheses in the current language.
        QTRY_VERIFY(
            viewText().contains(QStringLiteral("SendParam 53 D9 mic_vol = 0x14 (麦克风音量)")));
        apptest::saveScreenshot(w, QStringLiteral("dlgtraffic_zh"));

        // Switched to English while open: texts and the lines logged before
        // follow.
        melkaron::setEnglish(true);
        // applyLanguage re-renders lines already logged as well as the window's own texts. The
        // English name replaces the Chinese one in the earlier line.
        w->applyLanguage();
        QCOMPARE(w->windowTitle(), QStringLiteral("Traffic Log"));
        QCOMPARE(buttonOf(w, CDlgTraffic::IDC_SAVE)->text(), QStringLiteral("&Save…"));
        QCOMPARE(buttonOf(w, CDlgTraffic::IDC_CLOSE)->text(), QStringLiteral("Close"));
        QVERIFY(viewText().contains(QStringLiteral("SendParam 53 D9 mic_vol = 0x14 (MIC volume)")));
        QVERIFY(!viewText().contains(QStringLiteral("麦克风音量")));
    }

    void oneWindowWhileTheTraceRuns() {
        CDlgTraffic* w = CDlgTraffic::show(nullptr);
        // A second show() while a window is open returns that same window rather than a new one.
        QCOMPARE(CDlgTraffic::show(nullptr), w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        buttonOf(w, CDlgTraffic::IDC_CLOSE)->click();
        // QTRY because the closed window may be deleted later from the event loop.
        QTRY_VERIFY(!CDlgTraffic::instance());
        // Closed: nothing is traced any more.
        sendMicVolume(10);
        SenlinkTraceEvent e;
        uint64_t dropped = 0;
        // With no window, a send leaves nothing in the trace and counts nothing as dropped, so the
        // trace was switched off rather than merely left unread.
        QCOMPARE(SenlinkTraceRead(&e, 1, &dropped), 0);
        QCOMPARE(dropped, uint64_t(0));
    }

    void pauseHoldsTheViewAndClearEmptiesIt() {
        CDlgTraffic* w = CDlgTraffic::show(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        sendMicVolume(1);
        QTRY_VERIFY(viewText().contains(QStringLiteral("mic_vol = 0x01")));
        buttonOf(w, CDlgTraffic::IDC_PAUSE)->click();
        QVERIFY(w->paused());
        QCOMPARE(buttonOf(w, CDlgTraffic::IDC_PAUSE)->text(), QStringLiteral("&Resume"));
        sendMicVolume(2);
        // While paused, the log behind the view keeps collecting lines, but the view does not
        // receive them.
        QTRY_VERIFY(qtText(w->log().text()).contains(QStringLiteral("mic_vol = 0x02")));
        QVERIFY(!viewText().contains(QStringLiteral("mic_vol = 0x02")));
        buttonOf(w, CDlgTraffic::IDC_PAUSE)->click();
        // Resuming puts the held lines into the view at once; no wait is needed.
        QVERIFY(viewText().contains(QStringLiteral("mic_vol = 0x02")));

        // Clear empties both the view and the log's stored lines.
        buttonOf(w, CDlgTraffic::IDC_CLEAR)->click();
        QVERIFY(viewText().isEmpty());
        QVERIFY(w->log().lines().empty());
        sendMicVolume(3);
        QTRY_VERIFY(viewText().contains(QStringLiteral("mic_vol = 0x03")));
        // The first line after a clear starts the clock again.
        QVERIFY(viewText().startsWith(QStringLiteral("     0.000 ms  TX  3F")));
    }

    void savesTheLinesAsText() {
        CDlgTraffic* w = CDlgTraffic::show(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        sendMicVolume(4);
        QTRY_VERIFY(viewText().contains(QStringLiteral("mic_vol = 0x04")));
        FileRequest asked;
        // The answer has no extension; the file turns up as traffic.txt.
        QString answer = m_files.filePath(QStringLiteral("traffic"));
        // The lambda captures locals by reference, so it is unset at the end of this test before
        // those locals go out of scope.
        setFileChooser([&](const FileRequest& r) {
            asked = r;
            return answer;
        });
        buttonOf(w, CDlgTraffic::IDC_SAVE)->click();
        QVERIFY(asked.save);
        QCOMPARE(asked.filter, QStringLiteral("Text files (*.txt)"));
        QFile saved(m_files.filePath(QStringLiteral("traffic.txt")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The file's content equals the log's own text read as UTF-8.
        QCOMPARE(QString::fromUtf8(saved.readAll()), qtText(w->log().text()));

        // A file that cannot be written says so.
        apptest::MessageCatcher boxes;
        // A path under directories that do not exist cannot be opened. The error box names the
        // path.
        answer = m_files.filePath(QStringLiteral("no/such/dir/traffic.txt"));
        buttonOf(w, CDlgTraffic::IDC_SAVE)->click();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, MessageIcon::Error);
        QVERIFY(boxes.boxes[0].text.contains(answer));
        setFileChooser(nullptr);
    }

    // The view keeps to the newest line through a resize and through the
    // oldest lines going, stays where the user scrolled back to, and follows
    // again from the end.
    void followsTheNewestLinesUntilTheUserScrollsBack() {
        constexpr int kLines = 60;
        // Built directly with a 60-line bound instead of through show(). WA_DeleteOnClose makes
        // the close at the end free it.
        auto* w = new CDlgTraffic(nullptr, kLines);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QScrollBar* bar = w->view()->verticalScrollBar();
        // Counts as following only when there is something to scroll (maximum above 0) and the bar
        // sits at its maximum. A view too short to scroll would otherwise pass trivially.
        const auto lastLineShown = [&] {
            return bar->maximum() > 0 && bar->value() == bar->maximum();
        };
        for (int i = 0; i < 12; ++i) sendMicVolume(i);
        // 0x0B is 11, the last of the twelve values sent.
        QTRY_VERIFY(w->view()->toPlainText().contains(QStringLiteral("mic_vol = 0x0B")));
        QTRY_VERIFY(lastLineShown());

        w->resize(w->width(), w->height() / 2);
        QTRY_VERIFY(lastLineShown());
        // The added sends push the total past the 60-line bound, so the oldest lines are removed
        // while the view must stay at the end. 0x17 is 23.
        for (int i = 12; i < 24; ++i) sendMicVolume(i);  // past the bound: the oldest go
        QTRY_VERIFY(w->view()->toPlainText().contains(QStringLiteral("mic_vol = 0x17")));
        QTRY_VERIFY(lastLineShown());

        // Scrolling to the top is the user scrolling back. New lines must not pull the view down
        // again.
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        sendMicVolume(25);
        QTRY_VERIFY(w->view()->toPlainText().contains(QStringLiteral("mic_vol = 0x19")));
        // Gives any pending follow-scroll time to happen before checking that the view stayed at
        // the top. 0x19 is 25.
        QTest::qWait(50);
        QCOMPARE(bar->value(), 0);

        // Returning to the end turns following back on for the next line, 0x1A.
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        sendMicVolume(26);
        QTRY_VERIFY(w->view()->toPlainText().contains(QStringLiteral("mic_vol = 0x1A")));
        QTRY_VERIFY(lastLineShown());
        w->close();
    }

    void survivesAFloodWithinItsBounds() {
        constexpr int kLines = 100;
        auto* w = new CDlgTraffic(nullptr, kLines);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        unitsim::Faults noisy;
        // With these faults the simulator sends noise along with its replies.
        noisy.noise_bytes = 150;
        m_sim.SetFaults(noisy);
        // Nothing reads the trace while these run: its queue overflows.
        for (int i = 0; i < 300; ++i) sendMicVolume(i % 32);
        // Dropped input shows up in the view as a "bytes not shown" note.
        QTRY_VERIFY(w->view()->toPlainText().contains(QStringLiteral("bytes not shown")));
        // The view's blocks and the log's lines both stay within the 100-line bound, and
        // discarded() counts what was dropped to keep it.
        QVERIFY(w->view()->blockCount() <= kLines);
        QVERIFY(static_cast<int>(w->log().lines().size()) <= kLines);
        QVERIFY(w->log().discarded() > 0);
        // Every stored line holds at most kTrafficLineBytes bytes, however long the noise ran.
        for (const TrafficLine& line : w->log().lines())
            QVERIFY(line.bytes.size() <= kTrafficLineBytes);

        m_sim.SetFaults(unitsim::Faults());
        // After the faults are gone and the log is cleared, a normal exchange logs without the
        // note.
        buttonOf(w, CDlgTraffic::IDC_CLEAR)->click();
        sendMicVolume(5);
        QTRY_VERIFY(w->view()->toPlainText().contains(QStringLiteral("mic_vol = 0x05")));
        QVERIFY(!w->view()->toPlainText().contains(QStringLiteral("bytes not shown")));
        w->close();
    }
};

// QTEST_MAIN builds the application and runs the private slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(DlgTrafficTest)
#include "test_dlgtraffic.moc"
