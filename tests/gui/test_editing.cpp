// Editing as the main window offers it, against the simulated unit: undo and
// redo (a drag is one step, a maximum and what it moved are one step, undo
// while not connected sends nothing), compare, the panel sent to the unit
// (and cancelled), an effect file that reaches the unit, the locks on every
// way to a value, the echo and reverb boxes, the lock dialog's items.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>
#include <memory>

#include "gui_support.h"
#include "melkaron/app/mainframe.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/effectfile.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/core/transfer.h"
#include "melkaron/dialogs/dlgconfig.h"
#include "melkaron/dialogs/dlglock.h"
#include "melkaron/dialogs/dlgsendpanel.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/edithistory.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/panelwidgets.h"
#include "melkaron/ui/settings.h"
#include "unitsim/simulator.h"

using namespace melkaron;
using guitest::onModal;
using testsupport::takeFrames;

namespace {

using Frame = std::vector<uint8_t>;

// The handle's middle for slider position `value`.
QPoint handleAt(QSlider* slider, int value) {
    // Fills the option from the slider's state but with the position forced to `value`. The handle
    // rectangle is then where the handle would sit at that value, not where it sits now.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = value;
    opt.sliderValue = value;
    // Vertical sliders flip the flag, so their minimum is drawn at the bottom.
    opt.upsideDown = slider->orientation() == Qt::Horizontal ? slider->invertedAppearance()
                                                             : !slider->invertedAppearance();
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider)
        .center();
}

}  // namespace

class EditingTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once, then init and cleanup around each test slot in declaration
    // order. The one document, frame and simulated unit carry state from test to test.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dragUndoesInOneStep();
    void undoWhileNotConnectedSendsNothing();
    void aNewChangeAfterUndoClearsRedo();
    void maximumAndWhatItMovedUndoTogether();
    void compareSendsOnlyWhatDiffers();
    void sendPanelMakesTheUnitHoldTheDocument();
    void cancelStopsOnATransactionBoundary();
    void effectFileReachesTheUnit();
    void locksCloseEveryWay();
    void locksHoldCompareAndRestoredBackups();
    void kindBoxesShowTheKindSentAndFitEveryName();
    void lockDialogKeepsItemsUntilALockSucceeds();
    void connectMarksAFileThatDiffersChanged();

private:
    CQVDATA& data() { return m_doc->data(); }
    CTovarView* view() { return m_frame->view(); }
    EditHistory* history() { return m_frame->history(); }
    template <typename T>
    T* control(int id) {
        // Ends the whole run through qFatal when the panel has no control with this id, instead of
        // crashing on a null pointer later.
        T* w = view()->findChild<T*>(QString::number(id));
        if (!w) qFatal("no control %d", id);
        return w;
    }
    // Reads the simulator's current state byte at `offset`, which is what the unit holds after the
    // frames it accepted.
    uint8_t unitByte(size_t offset) { return m_unit.sim.State().current[offset]; }
    // The unit's state as a connect reads it.
    std::unique_ptr<CQVDATA> unitRecord() { return guitest::unitRecord(*m_doc); }
    // A start the history does not know.
    void startFrom(std::initializer_list<std::pair<ParamId, int>> values) {
        // Sets each value through the editor, then recordReplaced makes the result the base with
        // no undo steps. Frames those sets produced are drained and boxes forgotten, so each test
        // sees only its own traffic.
        for (const auto& [id, v] : values) m_doc->editor().set(id, v);
        m_doc->editor().recordReplaced();
        takeFrames(m_unit.sim);
        m_messages.clear();
    }

    // Settings are redirected here, so the run neither reads nor writes the user's real settings.
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_files;
    guitest::UnitOnCom1 m_unit;
    // The document outlives the frame built on it. cleanupTestCase resets the frame first for that
    // reason.
    std::unique_ptr<CTovarDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    // Filled by the message interceptor. cleanup fails any test that leaves boxes here unchecked.
    QList<MessageRecord> m_messages;
};

void EditingTest::initTestCase() {
    QVERIFY(m_settingsDir.isValid());
    // Both native and INI settings are redirected for the user scope.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    Settings::setLanguage(QStringLiteral("english"));
    registerTexts();
    // Boxes without their own buttons are answered Ok. Any box with choices gets Yes, which takes
    // the unit's settings on connect.
    setMessageInterceptor([this](const MessageRecord& box) {
        m_messages << box;
        // The connect's question: the unit's settings.
        return box.buttonTexts.isEmpty() ? QMessageBox::Ok : QMessageBox::Yes;
    });
    QVERIFY(m_unit.open());
    m_doc = std::make_unique<CTovarDoc>();
    m_frame = std::make_unique<CMainFrame>(m_doc.get());
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    // Called only after the window is exposed, once the frame and document are wired.
    m_frame->initialUpdate();
}

void EditingTest::cleanupTestCase() {
    // The frame goes before the document it points to. The interceptor and chooser overrides are
    // removed before the port closes.
    m_frame.reset();
    m_doc.reset();
    setMessageInterceptor(nullptr);
    setFileChooser(nullptr);
    m_unit.close();
}

void EditingTest::init() {
    // Reconnects when an earlier test left the panel disconnected.
    if (!data().connected) m_frame->onCommand(CMainFrame::ID_CONNECT);
    QCOMPARE(data().connected, 1);
    // Both lock masks are cleared and the panel reinitialised, so controls a previous lock
    // disabled are live again. The current state becomes the undo base with no steps, and drained
    // frames and boxes start clean.
    data().lock_mask[0] = data().lock_mask[1] = 0;
    view()->reinitialise();
    m_doc->editor().recordReplaced();
    takeFrames(m_unit.sim);
    m_messages.clear();
}

void EditingTest::cleanup() {
    // On failure the first unexpected box's text is printed. value(0) gives an empty record when
    // the list is empty.
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text));
}

// Press, five positions, release: one step, and undo is one transaction.
void EditingTest::dragUndoesInOneStep() {
    startFrom({{ParamId::MicMaxVol, 32}, {ParamId::MicVol, 10}});
    auto* slider = control<QSlider>(1001);
    // The slider shows negated values, so mic_vol 10 sits at -10.
    QCOMPARE(slider->value(), -10);
    // A press on the handle, several setValue calls and a release stand for one drag. The history
    // must fold it into a single step.
    QTest::mousePress(slider, Qt::LeftButton, {}, handleAt(slider, -10));
    for (int v : {12, 14, 16, 18, 20}) slider->setValue(-v);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handleAt(slider, -20));
    QCOMPARE(data().mic_vol, 20);
    // The unit already holds 20, so each step of the drag reached it.
    QCOMPARE(int(unitByte(unitsim::cs::kMicVol)), 20);
    QCOMPARE(history()->stack().count(), 1);
    QCOMPARE(history()->undoAction()->text(), QStringLiteral("&Undo MIC volume"));
    // Drains the drag's frames so the undo below is checked on its own traffic.
    takeFrames(m_unit.sim);

    history()->undo();
    QCOMPARE(data().mic_vol, 10);
    QCOMPARE(slider->value(), -10);
    QCOMPARE(control<QLineEdit>(1042)->text(), QStringLiteral("-16 dB"));
    // Undo sends exactly one frame carrying the restored 10, not the intermediate positions.
    QCOMPARE(takeFrames(m_unit.sim), (std::vector<Frame>{{0x53, 0xD9, 10}}));
    QCOMPARE(int(unitByte(unitsim::cs::kMicVol)), 10);
    QCOMPARE(history()->redoAction()->text(), QStringLiteral("&Redo MIC volume"));

    history()->redo();
    QCOMPARE(data().mic_vol, 20);
    QCOMPARE(takeFrames(m_unit.sim), (std::vector<Frame>{{0x53, 0xD9, 20}}));
}

void EditingTest::undoWhileNotConnectedSendsNothing() {
    startFrom({{ParamId::MusicVol, 10}});
    // Offline: the slider change only alters the record.
    m_frame->onCommand(CMainFrame::ID_DISCONNECT);
    QCOMPARE(data().connected, 0);
    control<QSlider>(1023)->setValue(-15);
    QCOMPARE(data().music_vol, 15);
    // The log is cleared and the byte count kept, to show that undo while offline reaches the unit
    // with nothing.
    m_unit.sim.ClearLog();
    const uint64_t bytes = m_unit.sim.GetCounters().bytes_received;
    history()->undo();
    QCOMPARE(data().music_vol, 10);
    QCOMPARE(control<QLineEdit>(1043)->text(), QStringLiteral("-20 dB"));
    QCOMPARE(m_unit.sim.GetCounters().bytes_received, bytes);
    QVERIFY(m_messages.isEmpty());
    // The unit keeps what it had, which the panel holds again: the next
    // connect has nothing to ask.
    m_frame->onCommand(CMainFrame::ID_CONNECT);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(data().music_vol, 10);
}

void EditingTest::aNewChangeAfterUndoClearsRedo() {
    startFrom({{ParamId::Pitch, 7}});
    // Each click on 1114 raises pitch by one: 7 to 8 to 9.
    control<QAbstractButton>(1114)->click();
    control<QAbstractButton>(1114)->click();
    QCOMPARE(data().pitch, 9);
    QCOMPARE(history()->stack().count(), 2);
    history()->undo();
    QCOMPARE(data().pitch, 8);
    QVERIFY(history()->redoAction()->isEnabled());
    // After the undo leaves pitch at 8, this click takes it to 6. The new step replaces the undone
    // one: redo goes dark and the count stays at 2.
    control<QAbstractButton>(1116)->click();
    QCOMPARE(data().pitch, 6);
    QVERIFY(!history()->redoAction()->isEnabled());
    QCOMPARE(history()->stack().count(), 2);
    QCOMPARE(int(unitByte(unitsim::cs::kPitch)), 6);
}

// One spin click that lowers a maximum and the values it holds: one step,
// undone in the dialog with Ctrl+Z, the maximum going out first.
void EditingTest::maximumAndWhatItMovedUndoTogether() {
    // All three start at 27, so lowering the maximum to 26 must pull the other two down with it.
    startFrom({{ParamId::MicMaxVol, 27}, {ParamId::MicInitVol, 27}, {ParamId::MicVol, 27}});
    CDlgConfig dlg(*m_doc, m_frame.get());
    // Without addKeysTo, Ctrl+Z pressed inside the dialog would not reach the history.
    history()->addKeysTo(&dlg);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* maxSpin = dlg.findChild<SpinButtons*>(QStringLiteral("1056"));
    QVERIFY(maxSpin);
    // A click near the bottom edge of the spin buttons lowers the maximum by one here.
    QTest::mouseClick(maxSpin, Qt::LeftButton, {},
                      QPoint(maxSpin->width() / 2, maxSpin->height() - 3));
    QCOMPARE(data().mic_max_vol, 26);
    QCOMPARE(data().mic_init_vol, 26);
    QCOMPARE(data().mic_vol, 26);
    // Only the maximum's frame goes out for the click, yet the history holds one step covering all
    // three values.
    QCOMPARE(takeFrames(m_unit.sim), (std::vector<Frame>{{0x53, 0xDE, 26}}));
    QCOMPARE(history()->stack().count(), 1);

    QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(data().mic_max_vol, 27);
    QCOMPARE(data().mic_init_vol, 27);
    QCOMPARE(data().mic_vol, 27);
    QCOMPARE(maxSpin->position(), 27);
    QCOMPARE(dlg.findChild<QLineEdit*>(QStringLiteral("1053"))->text(), QStringLiteral("1 dB"));
    // The initial-volume spin's maximum follows the restored maximum back to 27.
    QCOMPARE(dlg.findChild<SpinButtons*>(QStringLiteral("1054"))->maximum(), 27);
    const auto frames = takeFrames(m_unit.sim);
    QCOMPARE(frames.size(), size_t(3));
    QCOMPARE(frames[0], (Frame{0x53, 0xDE, 27}));
    QCOMPARE(int(unitByte(unitsim::cs::kMicVol)), 27);
    QCOMPARE(int(unitByte(unitsim::cs::kMicInitVol)), 27);
    // The panel follows as well.
    QCOMPARE(control<QSlider>(1001)->value(), -27);
}

void EditingTest::compareSendsOnlyWhatDiffers() {
    startFrom({{ParamId::MicVol, 12}, {ParamId::Pitch, 7}, {ParamId::MusicBalance, 20}});
    // Remembers the current state as the reference the compare switch goes back to.
    history()->rememberAction()->trigger();
    control<QSlider>(1001)->setValue(-22);
    control<QAbstractButton>(1114)->click();
    // The two edits are drained so that only the switch's frames are counted.
    takeFrames(m_unit.sim);
    auto* button = m_frame->findChild<QToolButton*>(QStringLiteral("statusCompare"));
    QVERIFY(button && button->isEnabled());

    button->click();
    QVERIFY(history()->compareAction()->isChecked());
    auto frames = takeFrames(m_unit.sim);
    // Two frames: only mic volume and pitch differ. Balance is the same in both states and is not
    // sent.
    QCOMPARE(frames.size(), size_t(2));
    QCOMPARE(int(unitByte(unitsim::cs::kMicVol)), 12);
    QCOMPARE(int(unitByte(unitsim::cs::kPitch)), 7);
    QCOMPARE(control<QSlider>(1001)->value(), -12);

    // Switching back sends the edited values, 22 and 8.
    history()->compareAction()->trigger();
    QVERIFY(!history()->compareAction()->isChecked());
    frames = takeFrames(m_unit.sim);
    QCOMPARE(frames.size(), size_t(2));
    QCOMPARE(int(unitByte(unitsim::cs::kMicVol)), 22);
    QCOMPARE(int(unitByte(unitsim::cs::kPitch)), 8);

    // An edit while A is on keeps A: undo goes back through the switch.
    button->click();
    // Editing while compare is on unchecks it and builds on the remembered values. mic_vol stays
    // 12, and the history holds Compare then Balance.
    control<QSlider>(1081)->setValue(-30);
    QVERIFY(!history()->compareAction()->isChecked());
    QCOMPARE(data().mic_vol, 12);
    QCOMPARE(history()->undoAction()->text(), QStringLiteral("&Undo Balance"));
    history()->undo();
    QCOMPARE(history()->undoAction()->text(), QStringLiteral("&Undo Compare"));
    history()->undo();
    QCOMPARE(data().mic_vol, 22);
    QCOMPARE(int(unitByte(unitsim::cs::kMicVol)), 22);
}

void EditingTest::sendPanelMakesTheUnitHoldTheDocument() {
    // A copy of the current record reset by InitData, then given values that differ from the unit.
    auto doc = std::make_unique<CQVDATA>(data());
    doc->InitData();
    doc->mic_max_vol = 24;
    doc->mic_init_vol = 20;
    doc->mic_vol = 21;
    doc->music_vol = 7;
    doc->pitch = 11;
    doc->eff_type = 0x8E;
    doc->eff_ratio = 14;
    doc->effsub_val[33] = 41;
    const QString path = m_files.filePath(QStringLiteral("setup.dm"));
    QVERIFY(saveDocument(corePath(path), *doc).ok());
    // Opened while connected: the unit is asked nothing until the user says
    // so; here it is kept as it is.
    setMessageInterceptor([this](const MessageRecord& box) {
        m_messages << box;
        return QMessageBox::No;
    });
    takeFrames(m_unit.sim);
    QVERIFY(m_frame->openDocument(path));
    setMessageInterceptor([this](const MessageRecord& box) {
        m_messages << box;
        return box.buttonTexts.isEmpty() ? QMessageBox::Ok : QMessageBox::Yes;
    });
    // One question with exactly two choices.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].buttonTexts.size(), 2);
    QCOMPARE(m_messages[0].buttonTexts[0].second, QStringLiteral("Send the document to the unit"));
    QCOMPARE(m_messages[0].buttonTexts[1].second, QStringLiteral("Keep the unit as it is"));
    m_messages.clear();
    // With the unit kept, nothing was sent. The document is marked as not on the unit, and the
    // unit still holds its own mic volume.
    QVERIFY(takeFrames(m_unit.sim).empty());
    QVERIFY(m_doc->notOnUnit());
    QCOMPARE(data().mic_vol, 21);
    QVERIFY(int(unitByte(unitsim::cs::kMicVol)) != 21);

    CDlgSendPanel dlg(*m_doc, m_frame.get());
    // readUnit fills the list of what would change.
    QVERIFY(dlg.readUnit());
    QVERIFY(dlg.list()->topLevelItemCount() > 5);
    // Column 2 holds the document's value; the first row is the effect selection.
    QCOMPARE(dlg.list()->topLevelItem(0)->text(2), QStringLiteral("M.Tap Echo / Cathedral"));
    bool micListed = false;
    for (int i = 0; i < dlg.list()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = dlg.list()->topLevelItem(i);
        if (row->text(0) == QStringLiteral("MIC volume")) {
            micListed = row->text(2) == QStringLiteral("-5 dB");
        }
    }
    QVERIFY(micListed);
    // The click is queued so that it runs inside exec's event loop; exec blocks until the dialog
    // closes.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.sendButton()->click(); });
    dlg.exec();
    QCOMPARE(dlg.result(), CDlgSendPanel::Result::Sent);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].text, QStringLiteral("The panel was sent to the unit."));
    m_messages.clear();
    // Nothing differs any more, and the panel kept its values.
    QCOMPARE(data().mic_vol, 21);
    QCOMPARE(data().effsub_val[33], 41);
    const auto unit = unitRecord();
    const std::vector<Difference> left = differences(*unit, data());
    // A fresh connect read compared with the record must show no difference. On failure the first
    // differing target is named.
    QVERIFY2(left.empty(), targetKey(left.empty() ? EditTarget() : left[0].target).c_str());
    QCOMPARE(int(unitByte(unitsim::cs::kMicVol)), 21);
    QCOMPARE(int(unitByte(unitsim::cs::kPitch)), 11);
}

// Cancel lets the transaction under way end and sends nothing after it.
void EditingTest::cancelStopsOnATransactionBoundary() {
    startFrom({{ParamId::MicVol, 5}});
    unitsim::Faults slow;
    // Slower replies stretch each step, so the cancel arrives mid-run.
    slow.reply_delay_ms = 10;
    m_unit.sim.SetFaults(slow);
    // Counters are read before the run, so that any frame cut short during it would show as a
    // rise.
    const uint64_t bad = m_unit.sim.GetCounters().bad_frames;
    const int micBefore = data().mic_vol;
    CDlgSendPanel dlg(*m_doc, m_frame.get());
    QVERIFY(dlg.readUnit());
    // Cancel is clicked when progress reports the sixth step done.
    connect(dlg.progress(), &QProgressBar::valueChanged, &dlg, [&dlg](int value) {
        if (value == 6) dlg.cancelButton()->click();
    });
    // The send starts from inside exec's loop. Frames queued before it are drained first.
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.send(); });
    takeFrames(m_unit.sim);
    dlg.exec();
    m_unit.sim.SetFaults(unitsim::Faults{});
    QCOMPARE(dlg.result(), CDlgSendPanel::Result::Cancelled);
    QCOMPARE(dlg.sentCount(), 6);
    QVERIFY(dlg.sentCount() < dlg.total());
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].text.startsWith(QStringLiteral("Cancelled: 6 of")));
    m_messages.clear();
    // Six steps: the effect selection (two frames) and five more; nothing
    // after the step under way, nothing cut in half.
    const auto frames = takeFrames(m_unit.sim);
    QCOMPARE(frames.size(), size_t(7));
    // A pause before checking that nothing more arrived after the cancel.
    QTest::qWait(100);
    QVERIFY(m_unit.sim.ReceivedFrames().empty());
    QCOMPARE(m_unit.sim.GetCounters().bad_frames, bad);
    // Sending to the unit leaves the panel's own value untouched.
    QCOMPARE(data().mic_vol, micBefore);
}

// The file's effect goes to the unit through the editor: the unit plays what
// the panel shows, and it is one step.
void EditingTest::effectFileReachesTheUnit() {
    startFrom({});
    auto file = std::make_unique<CQVDATA>(data());
    file->eff_type = 0x6B;  // triplet echo with vocal plate
    file->eff_ratio = 7;
    file->effsub_val[7] = 88;
    file->effsub_val[33] = 29;
    file->effsub_val[0] = 64;
    file->mic_eq_freq[2] = 9;
    const QString path = m_files.filePath(QStringLiteral("warm.ef"));
    QVERIFY(saveEffectFile(corePath(path), *file).ok());
    // The chooser answers every file request with this path.
    setFileChooser([path](const FileRequest&) { return path; });
    const uint8_t before = data().eff_type;
    m_frame->onCommand(CMainFrame::ID_LOAD_EFFECT);
    setFileChooser(nullptr);
    // The combo box names the kind the file carried.
    QCOMPARE(data().eff_type, uint8_t(0x6B));
    QCOMPARE(control<QComboBox>(1058)->currentText(), QStringLiteral("Stereo Triplet Echo"));
    // A connect-style read of the unit matches each field the file set.
    const auto unit = unitRecord();
    QCOMPARE(unit->eff_type, uint8_t(0x6B));
    QCOMPARE(unit->eff_ratio, 7);
    QCOMPARE(unit->effsub_val[7], 88);
    QCOMPARE(unit->effsub_val[33], 29);
    QCOMPARE(unit->effsub_val[0], 64);
    QCOMPARE(unit->mic_eq_freq[2], 9);
    // The whole load is one step, and undoing it restores the effect on the panel and the unit
    // alike.
    QCOMPARE(history()->undoAction()->text(), QStringLiteral("&Undo Load Effect"));
    history()->undo();
    QCOMPARE(data().eff_type, before);
    QCOMPARE(unitRecord()->eff_type, before);
}

void EditingTest::locksCloseEveryWay() {
    startFrom({{ParamId::MicEqGain1, 9}});
    // An unlocked change made before the lock, so there is a step to undo under it.
    control<QSlider>(1006)->setValue(-2);  // an EQ change to undo later
    QCOMPARE(data().mic_eq_gain[1], 11);
    data().lock_mask[0] = kLockMicEffect.mask;
    // reinitialise and updateCommandUI make the panel and menus take up the new lock.
    view()->reinitialise();
    m_frame->updateCommandUI();
    takeFrames(m_unit.sim);
    // The menu item, the default effect buttons, the file itself.
    QVERIFY(!m_frame->commandAction(CMainFrame::ID_LOAD_EFFECT)->isEnabled());
    QVERIFY(!control<QPushButton>(1190)->isEnabled());
    auto file = std::make_unique<CQVDATA>(data());
    file->eff_type = 0x4E;
    const QString path = m_files.filePath(QStringLiteral("locked.ef"));
    QVERIFY(saveEffectFile(corePath(path), *file).ok());
    setFileChooser([path](const FileRequest&) { return path; });
    // Loading through the view directly passes the disabled menu item. The refusal comes from the
    // lock itself, in a box naming MICEFFECT.
    view()->loadEffectFile();
    setFileChooser(nullptr);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].text.contains(QStringLiteral("MICEFFECT")));
    QVERIFY(data().eff_type != 0x4E);
    // Undo of a value the lock holds.
    history()->undo();
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(data().mic_eq_gain[1], 11);
    QVERIFY(history()->undoAction()->isEnabled());
    QVERIFY(takeFrames(m_unit.sim).empty());
    m_messages.clear();
}

// A switch to the remembered setting that would leave a locked value is no
// A against B: refused as a whole. A kept backup reaches the programs and
// presets past the list's disabled buttons: refused while MICPROG holds.
void EditingTest::locksHoldCompareAndRestoredBackups() {
    startFrom({{ParamId::MicEqGain1, 9}, {ParamId::MicVol, 10}});
    history()->rememberAction()->trigger();
    // Two changes after remembering: one under the coming lock, one outside it.
    control<QSlider>(1006)->setValue(-2);
    control<QSlider>(1001)->setValue(-12);
    data().lock_mask[0] = kLockMicEffect.mask;
    view()->reinitialise();
    takeFrames(m_unit.sim);
    // Compare would restore the locked EQ gain, so it is refused as a whole. Even the unlocked mic
    // volume stays at 12.
    history()->compareAction()->trigger();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].text.contains(QStringLiteral("MICEFFECT")),
             qPrintable(m_messages[0].text));
    QVERIFY(!history()->compareAction()->isChecked());
    QCOMPARE(data().mic_eq_gain[1], 11);
    QCOMPARE(data().mic_vol, 12);
    QVERIFY(takeFrames(m_unit.sim).empty());
    m_messages.clear();

    melkaron::Bytes image;
    // Takes the unit's memory image through the session to build a real backup.
    m_doc->session().run({}, [&](Device& device) { device.saveMemory(&image); });
    const QString memory = m_files.filePath(QStringLiteral("backup.mf"));
    const QString presets = m_files.filePath(QStringLiteral("backup.epf"));
    QVERIFY(saveMemoryFile(corePath(memory), image).ok());
    QVERIFY(savePanelPresetFile(corePath(presets), data()).ok());
    data().lock_mask[0] = kLockMicProg.mask;
    view()->reinitialise();
    takeFrames(m_unit.sim);
    for (const QString& file : {memory, presets}) {
        // The second argument is true only for the presets file. Each restore is refused with a
        // box naming MICPROG, and nothing is sent.
        view()->restoreBackup(file, file == presets);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].text.contains(QStringLiteral("MICPROG")),
                 qPrintable(m_messages[0].text));
        QVERIFY(takeFrames(m_unit.sim).empty());
        m_messages.clear();
    }
}

void EditingTest::kindBoxesShowTheKindSentAndFitEveryName() {
    startFrom({});
    auto* echo = control<QComboBox>(1058);
    auto* reverb = control<QComboBox>(1059);
    // For each language, every kind name must fit within the combo box's edit field at its current
    // font.
    for (bool english : {true, false}) {
        m_frame->onCommand(english ? CMainFrame::ID_ENGLISH : CMainFrame::ID_CHINESE);
        for (QComboBox* box : {echo, reverb}) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            const int room = box->style()
                                 ->subControlRect(QStyle::CC_ComboBox, &option,
                                                  QStyle::SC_ComboBoxEditField, box)
                                 .width();
            const int count = box == echo ? data().echo_count : data().rev_count;
            for (int kind = 0; kind < count; ++kind) {
                const char* name = box == echo
                                       ? (english ? data().echo_name : data().echo_name_cn)[kind]
                                       : (english ? data().rev_name : data().rev_name_cn)[kind];
                // Names are decoded from GBK, at most 30 bytes.
                const QString text = qtText(fromGbk(name, 30));
                QVERIFY2(box->fontMetrics().horizontalAdvance(text) <= room, qPrintable(text));
            }
        }
    }
    m_frame->onCommand(CMainFrame::ID_ENGLISH);
    // Each choice shows at once what went to the unit, and stays.
    for (int position = 0; position < echo->count(); ++position) {
        echo->setCurrentIndex(position);
        // setCurrentIndex does not emit activated, so it is emitted by hand to stand for the
        // user's choice.
        emit echo->activated(position);
        QTest::qWait(10);
        // The kind is the top three bits of eff_type. The text shown and the unit's live program
        // byte must both match it.
        const int kind = data().eff_type >> 5;
        QCOMPARE(echo->currentText(), qtText(fromGbk(data().echo_name[kind], 30)));
        QCOMPARE(int(m_unit.sim.State().current[unitsim::cs::kLiveProgram] >> 5), kind);
    }
}

// The lock dialog keeps the items it does not show (AUTO LOCK); a cancelled
// confirmation leaves the items as they were.
void EditingTest::lockDialogKeepsItemsUntilALockSucceeds() {
    data().lock_mask_unit[0] = 0x00;
    data().lock_mask_unit[1] = 0x80;
    // onModal handles the next CDlgLock to open. The confirmation's handler is registered before
    // accept, so it is ready when the second dialog appears.
    onModal<CDlgLock>([](CDlgLock* choose) {
        choose->bitBox(0)->setChecked(true);
        choose->passwordEdit()->setText(QStringLiteral("ab12"));
        onModal<CDlgLock>([](CDlgLock* confirm) { confirm->reject(); });
        choose->accept();
    });
    m_frame->onCommand(CMainFrame::ID_LOCK);
    // A rejected confirmation changes neither byte and sends nothing.
    QCOMPARE(int(data().lock_mask_unit[0]), 0x00);
    QCOMPARE(int(data().lock_mask_unit[1]), 0x80);
    QVERIFY(m_unit.sim.ReceivedFrames().empty());

    onModal<CDlgLock>([](CDlgLock* choose) {
        choose->bitBox(0)->setChecked(true);
        choose->passwordEdit()->setText(QStringLiteral("ab12"));
        onModal<CDlgLock>([](CDlgLock* confirm) {
            confirm->passwordEdit()->setText(QStringLiteral("ab12"));
            confirm->accept();
        });
        choose->accept();
    });
    m_frame->onCommand(CMainFrame::ID_LOCK);
    // The chosen bit is set and 0x80 kept, so the dialog merged into the existing mask. A
    // successful lock leaves the panel locked.
    QCOMPARE(int(data().lock_mask_unit[0]), 0x01);
    QCOMPARE(int(data().lock_mask_unit[1]), 0x80);
    QCOMPARE(data().panel_unlocked, 0);
    QCOMPARE(m_messages.size(), 1);
    m_messages.clear();
    // With a lock in place, the same command asks for the password to unlock. Giving it unlocks
    // the panel.
    onModal<CDlgLock>([](CDlgLock* unlock) {
        unlock->passwordEdit()->setText(QStringLiteral("ab12"));
        unlock->accept();
    });
    m_frame->onCommand(CMainFrame::ID_LOCK);
    QCOMPARE(data().panel_unlocked, 1);
    m_messages.clear();
}

// A document opened from a file and then replaced by the unit's values
// counts as changed where those differ from the file, so Exit asks; an
// untitled one mirrors the unit.
void EditingTest::connectMarksAFileThatDiffersChanged() {
    m_frame->onCommand(CMainFrame::ID_DISCONNECT);
    auto doc = std::make_unique<CQVDATA>(data());
    doc->InitData();
    // Picks a mic volume different from the unit's: 5 when the unit holds 4, otherwise 4.
    doc->mic_vol = unitByte(unitsim::cs::kMicVol) == 4 ? 5 : 4;
    const QString path = m_files.filePath(QStringLiteral("other.dm"));
    QVERIFY(saveDocument(corePath(path), *doc).ok());
    // Opened while disconnected, so there is no question and the document starts unmodified.
    QVERIFY(m_frame->openDocument(path));
    QVERIFY(!m_doc->isModified());
    // Connecting replaces the values with the unit's without a box. The difference from the file
    // marks the document modified, shown by the " *" in the title.
    m_frame->onCommand(CMainFrame::ID_CONNECT);
    QCOMPARE(data().connected, 1);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(data().mic_vol, int(unitByte(unitsim::cs::kMicVol)));
    QVERIFY(m_doc->isModified());
    QVERIFY(m_frame->windowTitle().endsWith(QStringLiteral(" *")));

    m_frame->onCommand(CMainFrame::ID_DISCONNECT);
    // Discard answers the save question that File New raises for the modified document.
    setMessageInterceptor([this](const MessageRecord& box) {
        m_messages << box;
        return QMessageBox::Discard;
    });
    m_frame->onCommand(CMainFrame::ID_FILE_NEW);
    setMessageInterceptor([this](const MessageRecord& box) {
        m_messages << box;
        return box.buttonTexts.isEmpty() ? QMessageBox::Ok : QMessageBox::Yes;
    });
    m_messages.clear();
    QVERIFY(!m_doc->isModified());
    // An untitled document simply takes the unit's values and stays unmodified.
    m_frame->onCommand(CMainFrame::ID_CONNECT);
    QVERIFY(m_messages.isEmpty());
    QVERIFY(!m_doc->isModified());
}

// QTEST_MAIN builds the application and runs the slots in declaration order. The moc include is
// needed for the Q_OBJECT class declared here.
QTEST_MAIN(EditingTest)
#include "test_editing.moc"
