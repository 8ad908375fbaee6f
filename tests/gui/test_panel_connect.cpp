// Device > Connect from the panel against a unit that does not answer, then
// against one that does.
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/deviceop.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/settings.h"
#include "panel_support.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"
#include "unitsim/unit_state.h"

using namespace melkaron;

// Drives Device > Connect against the unitsim simulator m_sim, shaping each case with Faults: a
// silent unit, a unit that stops after four frames, each answer to the unsaved-changes question,
// slow replies, out-of-range values and flipped bytes. Each slot sets faults or state on m_sim,
// arranges the record and calls reinitialise, then calls onConnect. It clears the faults again and
// checks the recorded messages, the record, the MIC volume text in edit 1042, the session flags
// and what the simulator received or holds. The slots share one panel and one simulator, so each
// starts by connecting or disconnecting as it needs, and puts back state it changed.
class PanelConnectTest : public QObject, public PanelOnUnit {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void silentUnitShowsOnlyThePresetReadMessage();
    void unitSilentAfterTheHandshakeLeavesThePanel();
    void connectQuestionAnswers_data();
    void connectQuestionAnswers();
    void changesDuringAWaitGoOutAfterIt();
    void slowUnitNeverEndsADrag();
    void outOfRangeStateIsBroughtIntoRangeAndSaidOnce();
    void aFlippedBitInTheSettingsReply_data();
    void aFlippedBitInTheSettingsReply();

private:
    QString text(int id) {
        // Returns an empty string when no edit has that id, so a missing box fails the comparison
        // instead of being dereferenced.
        auto* edit = m_view->findChild<QLineEdit*>(QString::number(id));
        return edit ? edit->text() : QString();
    }
};

void PanelConnectTest::initTestCase() {
    openPanel();
    if (QTest::currentTestFailed()) return;
    // The wait hook runs timers while each send waits for its reply;
    // changesDuringAWaitGoOutAfterIt relies on this.
    installWaitHook();
    // The record and the settings must agree on the model before any connect.
    QCOMPARE(m_doc->data().model, uint8_t(6));
    QCOMPARE(Settings::modelCode(0), 6);
}

void PanelConnectTest::cleanupTestCase() { closePanel(); }

void PanelConnectTest::silentUnitShowsOnlyThePresetReadMessage() {
    unitsim::Faults faults;
    // The silent fault makes the unit answer nothing, including the handshake.
    faults.silent = true;
    m_sim.SetFaults(faults);
    CQVDATA& d = m_doc->data();
    // mic_vol 3 shows as -23 dB, because the text is the field minus 26.
    d.mic_vol = 3;
    m_view->reinitialise();
    QCOMPARE(text(1042), QStringLiteral("-23 dB"));
    QVERIFY(m_doc->isModified());

    // The spy must catch at least one deviceStateChanged during the failed connect.
    QSignalSpy state(m_view.get(), &CTovarView::deviceStateChanged);
    m_messages.clear();
    m_view->onConnect();

    // Exactly one message box may appear for the failure.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].title, QStringLiteral("Error"));
    // Not "Please connect first.": the unit was asked and did not answer.
    QVERIFY2(m_messages[0].text.startsWith(QStringLiteral("The unit did not answer on COM1 (%1).")
                                               .arg(m_sim.DevicePath().c_str())),
             qPrintable(m_messages[0].text));
    QVERIFY(m_messages[0].text.contains(QStringLiteral("cable")));
    QCOMPARE(m_messages[0].icon, MessageIcon::Error);
    QCOMPARE(d.connected, 0);
    // Nothing the panel held is lost, and it is still unsaved.
    QCOMPARE(d.mic_vol, 3);
    QCOMPARE(text(1042), QStringLiteral("-23 dB"));
    QVERIFY(m_doc->isModified());
    QVERIFY(!state.isEmpty());
    // The simulator must record no received frame.
    QVERIFY(m_sim.ReceivedFrames().empty());
}

// The handshake and the presets (read twice) answered, the live settings
// not: the connect's reset must not cost the panel's values, which the unit
// does not hold.
void PanelConnectTest::unitSilentAfterTheHandshakeLeavesThePanel() {
    unitsim::Faults faults;
    // The unit answers the next four frames (the handshake and the two preset reads) and then
    // stops, so the settings and program reads get no reply.
    faults.stop_after_frames = static_cast<int>(m_sim.GetCounters().frames_received) + 4;
    m_sim.SetFaults(faults);
    CQVDATA& d = m_doc->data();
    d.mic_vol = 5;
    d.pitch = 3;
    m_view->reinitialise();
    QVERIFY(m_doc->isModified());
    m_messages.clear();
    m_view->onConnect();
    // Faults are cleared right after the connect, so later slots talk to a unit that answers.
    m_sim.SetFaults(unitsim::Faults{});

    QCOMPARE(d.connected, 1);
    // One word on all that was not read, and why.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].text,
             QStringLiteral("Connected to the unit, but this could not be read from it:\r\n"
                            "settings: the unit did not reply\r\n"
                            "program list: the unit did not reply\r\n"
                            "The panel does not show the unit's values there. Choose Device → "
                            "Read from Unit to try again."));
    // Only the presets are known after this connect; the state and the program list are not.
    QVERIFY(!m_doc->session().stateKnown());
    QVERIFY(!m_doc->session().programsKnown());
    QVERIFY(m_doc->session().presetsKnown());
    QCOMPARE(d.mic_vol, 5);
    QCOMPARE(d.pitch, 3);
    // The panel keeps mic_vol 5, shown as -21 dB (5 - 26).
    QCOMPARE(text(1042), QStringLiteral("-21 dB"));
    QVERIFY(m_doc->isModified());
    QVERIFY(m_doc->notOnUnit());
    // Disconnects so that the next slot starts unconnected.
    m_view->onDisconnect();
    m_messages.clear();
}

void PanelConnectTest::connectQuestionAnswers_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("panelKept");
    QTest::addColumn<bool>("unitTakesPanel");
    // Yes takes the unit's values, No sends the panel to the unit, and Cancel leaves the panel
    // unconnected with its own values.
    QTest::newRow("take the unit's settings") << int(QMessageBox::Yes) << true << false << false;
    QTest::newRow("send the panel to the unit") << int(QMessageBox::No) << true << true << true;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << true << false;
}

// A connect while the panel has unsaved changes asks which way to go.
void PanelConnectTest::connectQuestionAnswers() {
    QFETCH(int, answer);
    QFETCH(bool, connected);
    QFETCH(bool, panelKept);
    QFETCH(bool, unitTakesPanel);
    m_sim.SetFaults(unitsim::Faults{});
    // The question is asked on connect, so each row starts disconnected.
    if (m_doc->data().connected) m_view->onDisconnect();
    CQVDATA& d = m_doc->data();
    const int unitMic = m_sim.State().current[unitsim::cs::kMicVol];
    // The panel's value is chosen to differ from the unit's (4 if the unit holds 3, else 3), so
    // either outcome can be seen.
    const int offline = unitMic == 3 ? 4 : 3;
    d.mic_vol = offline;
    // Balance 0 is set so the No row can check that the sent panel reached the unit's
    // kMusicBalance.
    d.music_balance = 0;
    m_view->reinitialise();
    QVERIFY(m_doc->isModified());
    QList<MessageRecord> boxes;
    // Boxes with no buttons get Ok, and the question gets the row's answer. The lambda holds the
    // local boxes list by reference, so it is replaced right after onConnect with one that feeds
    // m_messages.
    setMessageInterceptor([&](const MessageRecord& box) {
        boxes << box;
        return box.buttonTexts.isEmpty() ? QMessageBox::Ok
                                         : static_cast<QMessageBox::StandardButton>(answer);
    });
    m_view->onConnect();
    setMessageInterceptor([this](const MessageRecord& box) {
        m_messages << box;
        return QMessageBox::Ok;
    });

    QVERIFY(!boxes.isEmpty());
    // The question must offer three buttons, the first two worded as checked below.
    QCOMPARE(boxes[0].buttonTexts.size(), 3);
    QCOMPARE(boxes[0].buttonTexts[0].second, QStringLiteral("Take the unit's settings"));
    QCOMPARE(boxes[0].buttonTexts[1].second, QStringLiteral("Send the panel to the unit"));
    QCOMPARE(d.connected, connected ? 1 : 0);
    QCOMPARE(d.mic_vol, panelKept ? offline : unitMic);
    // The shown text follows whichever mic_vol won, minus 26 dB.
    QCOMPARE(text(1042), QStringLiteral("%1 dB").arg(d.mic_vol - 26));
    QCOMPARE(int(m_sim.State().current[unitsim::cs::kMicVol]), unitTakesPanel ? offline : unitMic);
    if (unitTakesPanel) {
        // Sending the panel adds a second box that confirms it.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].text, QStringLiteral("The panel was sent to the unit."));
        QCOMPARE(int(m_sim.State().current[unitsim::cs::kMusicBalance]), 0);
    }
    if (!connected) QVERIFY(m_doc->isModified());
    if (connected && !panelKept) {
        auto* programs = m_view->findChild<QTableWidget*>(QStringLiteral("1137"));
        QVERIFY(programs);
        // After taking the unit's values, row 1 of program table 1137 shows a program name from
        // the simulator, which begins with "Ballad".
        QVERIFY(programs->item(1, 1)->text().startsWith(QStringLiteral("Ballad")));
    }
}

void PanelConnectTest::changesDuringAWaitGoOutAfterIt() {
    if (!m_doc->data().connected) {
        m_sim.SetFaults(unitsim::Faults{});
        m_view->onConnect();
    }
    QCOMPARE(m_doc->data().connected, 1);
    m_messages.clear();
    // A slow unit: the wait hook runs timers while each send waits, and a
    // timer moves a second control in the middle of the first send.
    unitsim::Faults slow;
    // With a 60 ms reply delay, the 20 ms timer fires while the music fader's send is still
    // waiting.
    slow.reply_delay_ms = 60;
    m_sim.SetFaults(slow);
    auto* music = m_view->findChild<QSlider*>(QStringLiteral("1023"));
    auto* mic = m_view->findChild<QSlider*>(QStringLiteral("1001"));
    QVERIFY(music && mic);
    // Each target differs from the fader's current value, so setValue really changes the fader and
    // a send follows.
    const int musicTo = music->value() == -5 ? -6 : -5;
    const int micTo = mic->value() == -20 ? -21 : -20;
    // Clearing the log leaves only the two sends of this slot in ReceivedFrames.
    m_sim.ClearLog();
    const uint64_t badBefore = m_sim.GetCounters().bad_frames;
    QTimer::singleShot(20, mic, [mic, micTo] { mic->setValue(micTo); });
    // setValue returns only after its send is answered; meanwhile the wait hook runs the timer,
    // which moves the mic fader.
    music->setValue(musicTo);
    m_sim.SetFaults(unitsim::Faults{});

    const auto frames = m_sim.ReceivedFrames();
    // The mic change must go out after the music send, as its own frame, with no bad frame in
    // between. Each frame's third byte is the negated slider value, and each record field equals
    // minus its slider's value.
    QCOMPARE(frames.size(), size_t(2));
    QCOMPARE(frames[0], (std::vector<uint8_t>{0x55, 0xD9, uint8_t(-musicTo)}));
    QCOMPARE(frames[1], (std::vector<uint8_t>{0x53, 0xD9, uint8_t(-micTo)}));
    QCOMPARE(m_sim.GetCounters().bad_frames, badBefore);
    QCOMPARE(m_doc->data().mic_vol, -micTo);
    QCOMPARE(m_doc->data().music_vol, -musicTo);
    QVERIFY(m_messages.isEmpty());
}

namespace {

// The busy window, caught when it opens while a mouse button is down.
class BusyWhileHeld : public QObject {
public:
    // Set once the progress window is shown while any mouse button is held.
    bool seen = false;

protected:
    // Watches every object in the application for a Show event from the window named
    // kProgressWindowName while a button is down.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show &&
            watched->objectName() == QLatin1String(kProgressWindowName) &&
            QGuiApplication::mouseButtons() != Qt::NoButton) {
            seen = true;
        }
        // Returns false so that every event is still delivered.
        return false;
    }
};

// Makes QSlider's protected initStyleOption callable, so the test can ask the style where the
// handle is drawn.
struct SliderPeek : QSlider {
    using QSlider::initStyleOption;
};

}  // namespace

// A unit slow enough for the busy window (0.4 s a reply): none opens while
// the fader is held, so the drag goes on under the mouse and ends where the
// button is let go.
void PanelConnectTest::slowUnitNeverEndsADrag() {
    if (!m_doc->data().connected) {
        m_sim.SetFaults(unitsim::Faults{});
        m_view->onConnect();
    }
    QCOMPARE(m_doc->data().connected, 1);
    m_messages.clear();
    auto* mic = m_view->findChild<QSlider*>(QStringLiteral("1001"));
    QVERIFY(mic);
    // Starts the fader three quarters up its range, leaving room to drag downward.
    mic->setValue(mic->maximum() - (mic->maximum() - mic->minimum()) / 4);
    unitsim::Faults slow;
    slow.reply_delay_ms = 400;
    m_sim.SetFaults(slow);

    QStyleOptionSlider option;
    static_cast<SliderPeek*>(mic)->initStyleOption(&option);
    // The press must land on the handle so that it starts a drag rather than a page step.
    const QRect handle =
        mic->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, mic);
    BusyWhileHeld busy;
    qApp->installEventFilter(&busy);
    QPoint at = handle.center();
    QTest::mousePress(mic, Qt::LeftButton, {}, at);
    // Down in steps, each taking the unit's time, and past the end.
    for (int step = 0; step < 4; ++step) {
        at.ry() += mic->height() / 3;
        QTest::mouseMove(mic, at);
    }
    QTest::mouseRelease(mic, Qt::LeftButton, {}, at);
    // Waits until the session is no longer busy, so every queued send has been answered before the
    // checks.
    QTRY_VERIFY(!m_doc->session().busy());
    qApp->removeEventFilter(&busy);
    m_sim.SetFaults(unitsim::Faults{});

    // No busy window may open while the button is held, and the field must read 0 both on the
    // panel and on the unit.
    QVERIFY(!busy.seen);
    QCOMPARE(m_doc->data().mic_vol, 0);
    QCOMPARE(int(m_sim.State().current[unitsim::cs::kMicVol]), 0);
    QVERIFY(m_messages.isEmpty());
}

// A unit that reports values outside their ranges: the panel shows them
// brought into range, and one message names them.
void PanelConnectTest::outOfRangeStateIsBroughtIntoRangeAndSaidOnce() {
    m_sim.SetFaults(unitsim::Faults{});
    const unitsim::UnitState good = m_sim.State();
    unitsim::UnitState bad = good;
    // Center delay is set to 255 both in the current state and in the live program's copy, and
    // pitch to 20.
    bad.current[unitsim::cs::kCenterDelay] = 255;
    bad.current[unitsim::cs::kLiveProgram + unitsim::pr::kCenterDelay] = 255;
    bad.current[unitsim::cs::kPitch] = 20;
    m_sim.SetState(bad);
    // Nothing unsaved: the connect asks no question.
    m_doc->markClean();
    m_messages.clear();
    m_view->onConnect();
    m_sim.SetState(good);

    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].icon, MessageIcon::Warning);
    // One warning lists each field with its value and allowed range.
    QCOMPARE(m_messages[0].text,
             uiText(kTextUnitOutOfRange) +
                 QStringLiteral("\r\n\r\nDelay (center_delay) is 255; allowed: 0..42.\r\n"
                                "Pitch (pitch) is 20; allowed: 0..14."));
    CQVDATA& d = m_doc->data();
    QCOMPARE(d.connected, 1);
    // Each value is clamped to the top of its range: 255 becomes 42 and 20 becomes 14.
    QCOMPARE(d.center_delay, 42);
    QCOMPARE(d.pitch, 14);
}

void PanelConnectTest::aFlippedBitInTheSettingsReply_data() {
    QTest::addColumn<bool>("verify");
    // 1: the MIC volume of the last settings read; 3: another value in each
    // of three reads.
    QTest::addColumn<int>("flips");
    QTest::newRow("checked: the flip is outvoted") << true << 1;
    QTest::newRow("unchecked: the flip gets through") << false << 1;
    QTest::newRow("checked: no two reads agree") << true << 3;
}

// The unit's records carry no checksum: a bit flipped on the line in the
// settings' reply shows on the panel unless the read is checked. Checked,
// the panel shows what the unit holds, or says that it could not read it.
void PanelConnectTest::aFlippedBitInTheSettingsReply() {
    QFETCH(bool, verify);
    QFETCH(int, flips);
    using namespace unitsim;
    // Starts disconnected so that this connect reads the settings afresh.
    if (m_doc->data().connected) m_view->onDisconnect();
    const UnitState good = m_sim.State();
    UnitState state = good;
    // The unit holds 20 and the panel holds 3, and markClean prevents the question, so the shown
    // text tells which reading won.
    state.current[cs::kMicVol] = 20;
    m_sim.SetState(state);
    const int unitMic = state.current[cs::kMicVol];
    CQVDATA& d = m_doc->data();
    d.mic_vol = 3;
    m_view->reinitialise();
    m_doc->markClean();
    const QString panelBefore = text(1042);

    m_doc->session().setVerifiesReads(verify);
    // Gives the byte positions in the simulator's stream where the settings reads of this connect
    // end (end) and how far apart they are (perRead). Subtracting kCurrentStateSize from end gives
    // the start of one settings record.
    const guitest::SettingsInConnect at = guitest::settingsInConnect(m_sim, d.model, verify);
    const uint64_t record = at.end - unitsim::kCurrentStateSize;
    Faults faults;
    // One flip hits the MIC volume in that record. Three flips hit a different field in each of
    // three reads, one perRead apart, so no two reads agree.
    faults.flip_bytes = flips == 1 ? std::vector<uint64_t>{record + cs::kMicVol}
                                   : std::vector<uint64_t>{record - at.perRead + cs::kMicVol,
                                                           record + cs::kMusicVol,
                                                           record + at.perRead + cs::kEffVol};
    m_sim.SetFaults(faults);
    const uint64_t flippedBefore = m_sim.GetCounters().bytes_flipped;
    m_messages.clear();
    m_view->onConnect();
    // The simulator's count of flipped bytes must rise by exactly the number asked for, which
    // proves each fault landed inside the stream.
    const uint64_t flipped = m_sim.GetCounters().bytes_flipped - flippedBefore;
    m_sim.SetFaults(Faults{});
    m_sim.SetState(good);
    // Checked reads are turned back on for the slots that follow.
    m_doc->session().setVerifiesReads(true);

    QCOMPARE(flipped, uint64_t(flips));
    QCOMPARE(d.connected, 1);
    if (flips == 1) {
        // Unchecked, the flip of the lowest bit shows 20 ^ 1 = 21, that is -5 dB. Checked, the
        // other reads outvote it and 20 shows as -6 dB.
        const int shown = verify ? unitMic : unitMic ^ 1;
        QCOMPARE(text(1042), QStringLiteral("%1 dB").arg(shown - 26));
        QVERIFY(m_doc->session().stateKnown());
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text));
    } else {
        // When no two reads agree, the panel keeps its earlier text, the state stays unknown, and
        // one message gives the reason.
        QCOMPARE(text(1042), panelBefore);
        QVERIFY(!m_doc->session().stateKnown());
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].text,
                 QStringLiteral("Connected to the unit, but this could not be read from it:\r\n"
                                "settings: the reads gave different data, so the line is "
                                "unreliable\r\n"
                                "The panel does not show the unit's values there. Choose Device → "
                                "Read from Unit to try again."));
    }
    m_view->onDisconnect();
    m_messages.clear();
}

// Creates the application object and runs the private slots in the order they are declared, which
// these slots rely on.
QTEST_MAIN(PanelConnectTest)
#include "test_panel_connect.moc"
