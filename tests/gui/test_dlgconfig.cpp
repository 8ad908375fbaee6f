// The configuration dialog against the simulated unit: what each control
// stores and sends, how the maxima carry the values they cap (through the
// spin and typed, which differ), the lock flags, the line input and model
// settings, the keys, the texts of both languages and the layout.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "gui_support.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/params.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlgconfig.h"
#include "melkaron/ui/panelwidgets.h"
#include "melkaron/ui/settings.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using namespace melkaron;
using guitest::takeFrameBytes;

namespace {

// Reads a record field through its parameter description; an unknown name stops the whole test
// program with qFatal, so a misspelt name in a data row cannot pass as a value of 0.
int field(const CQVDATA& d, const char* name) {
    const ParamDef* p = findParam(name);
    if (!p) qFatal("no parameter %s", name);
    return paramValue(d, *p);
}

// Writes a record field by name, with the same qFatal on an unknown name.
void setField(CQVDATA& d, const char* name, int value) {
    const ParamDef* p = findParam(name);
    if (!p) qFatal("no parameter %s", name);
    setParamValue(d, *p, value);
}

// Every control a user can work, by id.
const QList<int> kControls = {
    1055, 1056, 1053, 1054, 1068, 1069, 1070, 1071, 1077, 1078, 1448, 1449, 1454, 1455, 1228,
    1229, 1237, 1238, 1248, 1249, 1060, 1061, 1062, 1063, 1079, 1080, 1451, 1452, 1123, 1073,
    1074, 1075, 1076, 1181, 1182, 1183, 1184, 1188, 1427, 1433, 1434, 1435, 1436, 1437, 1438,
    1439, 1440, 1441, 1442, 1240, 1242, 1244, 1246, 1417, 1253, 1254, 1178, 1};

// The controls that bit 0x02 of lock_mask[0] disables; the spins of the sing and disc levels
// (1182, 1184) are here while their text boxes (1181, 1183) belong to the music list.
const QList<int> kMicParaControls = {1055, 1056, 1053, 1054, 1068, 1069, 1070, 1071, 1077,
                                     1078, 1448, 1449, 1454, 1455, 1228, 1229, 1237, 1238,
                                     1248, 1249, 1427, 1433, 1434, 1435, 1436, 1437, 1438,
                                     1439, 1440, 1441, 1442, 1240, 1242, 1246, 1182, 1184};
// The controls that bit 0x02 of lock_mask[1] disables, including the audio speed combo 1244.
const QList<int> kMusParaControls = {1060, 1061, 1062, 1063, 1079, 1080, 1451, 1452, 1123,
                                     1073, 1074, 1075, 1076, 1181, 1183, 1188, 1244};

}  // namespace

// Each test opens a new dialog on one shared document whose unit is simulated on COM1, works its
// controls with mouse and keys, then reads the record and the frames the simulator received
// through takeFrameBytes.
class DlgConfigTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void openingShowsTheRecord_data();
    void openingShowsTheRecord();
    void spinsStepStoreAndSend_data();
    void spinsStepStoreAndSend();
    void arrowKeysInATextBoxStepItsSpin();
    void typedValuesOnEnter_data();
    void typedValuesOnEnter();
    void subMaximumTypedStopsAtMinus15SpinReachesMinus30();
    void subwooferLevelsStepFromWhatTheyShow();
    void spunMaximumHoldsPowerOnAndLiveValues_data();
    void spunMaximumHoldsPowerOnAndLiveValues();
    void typedMaximumHoldsOnlyTheDialogsValues_data();
    void typedMaximumHoldsOnlyTheDialogsValues();
    void centreFineGainTypedKeepsToTheCentreMaximum();
    void limitHoldsThreshold();
    void locksDisableExactlyTheirControls_data();
    void locksDisableExactlyTheirControls();
    void lineInputOpensAtItsCode_data();
    void lineInputOpensAtItsCode();
    void lineInputChangeIsStoredAndSent_data();
    void lineInputChangeIsStoredAndSent();
    void choiceCombosSetTheirBits_data();
    void choiceCombosSetTheirBits();
    void exciterAndAutoLockBoxes();
    void enterNeverCloses();
    void escapeAndOkClose();
    void powerOnEffectButtons();
    void modelAtOpening_data();
    void modelAtOpening();
    void withoutConnectionTheRecordStillChanges();
    void inputMethodList();
    void textsInBothLanguages_data();
    void textsInBothLanguages();
    void tabOrderFollowsTheLayout();

private:
    // The record the dialog edits: tests write fields before opening and read them after acting.
    CQVDATA& data() { return m_doc->data(); }
    std::unique_ptr<CDlgConfig> open();
    template <typename T>
    T* control(int id) {
        T* w = m_dlg->findChild<T*>(QString::number(id));
        if (!w) qFatal("no control %d", id);
        return w;
    }
    void click(int spin, int delta, int times = 1);
    void typeInto(int edit, const QString& typed);
    void clickBox(int id);
    int spinPosition(int spin) { return control<SpinButtons>(spin)->position(); }
    QString text(int edit) { return control<QLineEdit>(edit)->text(); }
    void connectUnit();

    // The simulated unit; m_sim below refers into it, so it must be declared first.
    guitest::UnitOnCom1 m_unit;
    unitsim::Simulator& m_sim = m_unit.sim;
    std::unique_ptr<CTovarDoc> m_doc;
    std::unique_ptr<CDlgConfig> m_dlg;
    // Takes every message box; cleanup fails any test that raised one.
    std::unique_ptr<apptest::MessageCatcher> m_boxes;
};

// Texts are registered before any dialog is built; the document and the message catcher then live
// through all the tests.
void DlgConfigTest::initTestCase() {
    registerTexts();
    QVERIFY(m_unit.open());
    m_doc = std::make_unique<CTovarDoc>();
    m_boxes = std::make_unique<apptest::MessageCatcher>();
}

// The dialog goes before the document it was built on, and the catcher before the unit closes.
void DlgConfigTest::cleanupTestCase() {
    m_dlg.reset();
    m_doc.reset();
    m_boxes.reset();
    m_unit.close();
}

void DlgConfigTest::connectUnit() {
    // Runs the handshake through the document's session, so the record sees the unit as connected;
    // init checks connected afterwards.
    m_doc->session().run({}, [](Device& device) { device.handshake(6); });
}

// A connected unit and a known record: limits open, nothing locked.
void DlgConfigTest::init() {
    // Stored settings are cleared so the model, line input and other stored choices of one test
    // cannot carry into the next.
    apptest::clearSettings();
    melkaron::setEnglish(true);
    connectUnit();
    QCOMPARE(data().connected, 1);
    CQVDATA& d = data();
    // No lock bits, so every control starts enabled.
    d.lock_mask[0] = d.lock_mask[1] = 0;
    d.lock_mask_unit[0] = d.lock_mask_unit[1] = 0;
    // The mic scale shows value minus 26 in dB: maximum 32 shows "6 dB" and 26 shows "0 dB";
    // effect, music and centre show value minus 30, so 24 shows "-6 dB".
    d.mic_max_vol = 32;
    d.mic_init_vol = 26;
    d.mic_vol = 26;
    d.eff_max_vol = 30;
    d.eff_init_vol = 24;
    d.eff_vol = 24;
    d.music_max_vol = 30;
    d.music_init_vol = 20;
    d.music_vol = 20;
    // The subwoofer fields hold dB directly, with a maximum of 0.
    d.subw_max_vol = 0;
    d.subw_init_vol = -10;
    d.subw_vol = -10;
    d.sing_subw_vol = -5;
    d.disc_subw_vol = -5;
    d.mic_gate = 0;
    d.music_gate = 0;
    d.mic_hpf = 0;
    d.music_hpf = 0;
    d.center_trim_a = 30;
    d.center_trim_b = 30;
    d.center_vol = 30;
    d.center_eff_vol = 30;
    d.exc_on = 0;
    // The limit exc_gain 24 shows "0dB" and the threshold exc_level 14 shows "-10dB"; both show
    // value minus 24.
    d.exc_gain = 24;
    d.exc_level = 14;
    d.exc_sens = 50;
    d.exc_attack = 10;
    d.exc_release = 10;
    d.line_input = 0;
    d.oper_mode = 1;
    d.sys_flags0 = 0;
    d.sys_flags1 = 0;
    // Drops the handshake's frames, so each test sees only what it caused.
    m_sim.ClearLog();
}

// The dialog is destroyed first, so a box raised while it closes is caught too; the first caught
// text is printed on failure.
void DlgConfigTest::cleanup() {
    m_dlg.reset();
    QVERIFY2(m_boxes->boxes.isEmpty(), qPrintable(m_boxes->boxes.value(0).text));
    m_boxes->boxes.clear();
}

// Waits until the window is exposed so the geometry is laid out and mouse clicks land; it only
// warns if that never happens.
std::unique_ptr<CDlgConfig> DlgConfigTest::open() {
    auto dlg = std::make_unique<CDlgConfig>(*m_doc);
    dlg->show();
    if (!QTest::qWaitForWindowExposed(dlg.get())) qWarning("dialog not exposed");
    return dlg;
}

// Clicks 2 px below the top edge to step up and 3 px above the bottom edge to step down, in the
// horizontal middle, so an up step needs the upper half of SpinButtons to step up.
void DlgConfigTest::click(int spin, int delta, int times) {
    auto* buttons = control<SpinButtons>(spin);
    const QPoint at(buttons->width() / 2, delta > 0 ? 2 : buttons->height() - 3);
    for (int i = 0; i < times; ++i) QTest::mouseClick(buttons, Qt::LeftButton, {}, at);
}

// On the box itself: the widget may be wider than box and caption.
void DlgConfigTest::clickBox(int id) {
    // Six pixels in from the left lands on the indicator itself.
    auto* box = control<QCheckBox>(id);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// selectAll makes the keys replace the old text; the compare checks that no key was refused before
// Return commits the value.
void DlgConfigTest::typeInto(int id, const QString& typed) {
    auto* edit = control<QLineEdit>(id);
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), typed);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Each row gives a control's text box and spin, the field it shows, the value written before
// opening, the expected text and the spin's range.
void DlgConfigTest::openingShowsTheRecord_data() {
    QTest::addColumn<int>("edit");
    QTest::addColumn<int>("spin");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");

    QTest::newRow("mic max") << 1055 << 1056 << "mic_max_vol" << 32 << "6 dB" << 0 << 32;
    QTest::newRow("mic init") << 1053 << 1054 << "mic_init_vol" << 26 << "0 dB" << 0 << 32;
    QTest::newRow("effect max") << 1068 << 1069 << "eff_max_vol" << 30 << "0 dB" << 0 << 30;
    QTest::newRow("effect init") << 1070 << 1071 << "eff_init_vol" << 24 << "-6 dB" << 0 << 30;
    QTest::newRow("mic gate off") << 1077 << 1078 << "mic_gate" << 0 << "-90 dB" << 0 << 8;
    QTest::newRow("music gate 7") << 1079 << 1080 << "music_gate" << 7 << "-30 dB" << 0 << 8;
    QTest::newRow("mic hpf off") << 1448 << 1449 << "mic_hpf" << 0 << "OFF" << 0 << 10;
    QTest::newRow("music hpf 9") << 1451 << 1452 << "music_hpf" << 9 << "180Hz" << 0 << 10;
    QTest::newRow("music max") << 1060 << 1061 << "music_max_vol" << 30 << "0 dB" << 0 << 30;
    QTest::newRow("music init") << 1062 << 1063 << "music_init_vol" << 20 << "-10 dB" << 0 << 30;
    // The subwoofer rows read their ranges from the caps set in the test: a maximum of -12 caps
    // init, sing and disc at -12, while the maximum itself ranges over -30 to 0.
    QTest::newRow("sub max") << 1073 << 1074 << "subw_max_vol" << -12 << "-12 dB" << -30 << 0;
    QTest::newRow("sub init") << 1075 << 1076 << "subw_init_vol" << -12 << "-12 dB" << -30 << -12;
    QTest::newRow("sing") << 1181 << 1182 << "sing_subw_vol" << -20 << "-20 dB" << -30 << -12;
    QTest::newRow("disc") << 1183 << 1184 << "disc_subw_vol" << -30 << "-30 dB" << -30 << -12;
    // The centre level's range ends at 10 because the test sets the centre maximum center_trim_a
    // to 10.
    QTest::newRow("centre level") << 1228 << 1229 << "center_vol" << 8 << "-22 dB" << 0 << 10;
    QTest::newRow("centre init") << 1237 << 1238 << "center_trim_b" << 10 << "-20 dB" << 0 << 10;
    QTest::newRow("centre max") << 1248 << 1249 << "center_trim_a" << 10 << "-20 dB" << 0 << 30;
    QTest::newRow("centre effect") << 1454 << 1455 << "center_eff_vol" << 30 << "0dB" << 0 << 30;
    // The threshold's range ends at 10 because the test sets the limit exc_gain to 10: 4 shows 4 -
    // 24 = "-20dB".
    QTest::newRow("threshold") << 1433 << 1434 << "exc_level" << 4 << "-20dB" << 0 << 10;
    QTest::newRow("intensity") << 1435 << 1436 << "exc_sens" << 100 << "100%" << 0 << 100;
    // The limit's first text has its own spelling.
    QTest::newRow("limit") << 1437 << 1438 << "exc_gain" << 10 << "-14db" << 0 << 24;
    QTest::newRow("attack") << 1439 << 1440 << "exc_attack" << 127 << "127" << 0 << 127;
    QTest::newRow("release") << 1441 << 1442 << "exc_release" << 0 << "0" << 0 << 127;
}

// The caps are lowered first, then the row's own field is written, so a row that names a capped
// field overrides it.
void DlgConfigTest::openingShowsTheRecord() {
    QFETCH(int, edit);
    QFETCH(int, spin);
    QFETCH(QString, name);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(int, lo);
    QFETCH(int, hi);
    CQVDATA& d = data();
    d.subw_max_vol = -12;
    d.subw_init_vol = -12;
    d.center_trim_a = 10;
    d.center_trim_b = 10;
    d.center_vol = 8;
    d.exc_gain = 10;
    d.exc_level = 4;
    // findParam takes a C string, so the name is converted to Latin-1 here.
    setField(d, name.toLatin1().constData(), value);
    m_dlg = open();
    QCOMPARE(text(edit), shown);
    auto* buttons = control<SpinButtons>(spin);
    QCOMPARE(buttons->position(), value);
    QCOMPARE(buttons->minimum(), lo);
    QCOMPARE(buttons->maximum(), hi);
    QVERIFY(buttons->isEnabled());
    QVERIFY(control<QLineEdit>(edit)->isEnabled());
    // Opening sends nothing.
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>());
}

// Each row clicks once from start: the record, spin and text take value and exactly one frame is
// sent; a step at the top or bottom of its range still sends a frame with the unchanged value.
void DlgConfigTest::spinsStepStoreAndSend_data() {
    QTest::addColumn<int>("edit");
    QTest::addColumn<int>("spin");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("mic max down") << 1055 << 1056 << "mic_max_vol" << 32 << -1 << 31 << "5 dB"
                                  << guitest::Bytes({0x53, 0xDE, 31});
    QTest::newRow("mic init up") << 1053 << 1054 << "mic_init_vol" << 26 << 1 << 27 << "1 dB"
                                 << guitest::Bytes({0x53, 0xDB, 27});
    QTest::newRow("effect init at its maximum") << 1070 << 1071 << "eff_init_vol" << 30 << 1 << 30
                                                << "0 dB" << guitest::Bytes({0x53, 0xEB, 30});
    QTest::newRow("mic gate up") << 1077 << 1078 << "mic_gate" << 6 << 1 << 7 << "-30 dB"
                                 << guitest::Bytes({0x53, 0x08, 7});
    QTest::newRow("mic gate to off") << 1077 << 1078 << "mic_gate" << 1 << -1 << 0 << "-90 dB"
                                     << guitest::Bytes({0x53, 0x08, 0});
    QTest::newRow("mic hpf on") << 1448 << 1449 << "mic_hpf" << 0 << 1 << 1 << "20Hz"
                                << guitest::Bytes({0x53, 0x12, 1});
    QTest::newRow("music hpf off")
        << 1451 << 1452 << "music_hpf" << 1 << -1 << 0 << "OFF" << guitest::Bytes({0x55, 0x12, 0});
    QTest::newRow("music max down") << 1060 << 1061 << "music_max_vol" << 30 << -1 << 29 << "-1 dB"
                                    << guitest::Bytes({0x55, 0xDE, 29});
    // Subwoofer frames carry the dB plus 30: a maximum of -1 sends 29, an init of -9 sends 21, and
    // a sing level of -30 sends 0.
    QTest::newRow("sub max down") << 1073 << 1074 << "subw_max_vol" << 0 << -1 << -1 << "-1 dB"
                                  << guitest::Bytes({0x55, 0xEE, 29});
    QTest::newRow("sub init up") << 1075 << 1076 << "subw_init_vol" << -10 << 1 << -9 << "-9 dB"
                                 << guitest::Bytes({0x55, 0xEB, 21});
    QTest::newRow("sing at bottom") << 1181 << 1182 << "sing_subw_vol" << -30 << -1 << -30
                                    << "-30 dB" << guitest::Bytes({0x55, 0xF5, 0});
    QTest::newRow("disc up") << 1183 << 1184 << "disc_subw_vol" << -5 << 1 << -4 << "-4 dB"
                             << guitest::Bytes({0x55, 0xF6, 26});
    QTest::newRow("centre level down") << 1228 << 1229 << "center_vol" << 30 << -1 << 29 << "-1 dB"
                                       << guitest::Bytes({0x53, 0x32, 29});
    QTest::newRow("centre init down") << 1237 << 1238 << "center_trim_b" << 30 << -1 << 29
                                      << "-1 dB" << guitest::Bytes({0x53, 0x34, 29});
    QTest::newRow("centre effect down") << 1454 << 1455 << "center_eff_vol" << 30 << -1 << 29
                                        << "-1dB" << guitest::Bytes({0x53, 0x33, 29});
    QTest::newRow("threshold down") << 1433 << 1434 << "exc_level" << 14 << -1 << 13 << "-11dB"
                                    << guitest::Bytes({0x55, 0x59, 13});
    QTest::newRow("intensity up") << 1435 << 1436 << "exc_sens" << 50 << 1 << 51 << "51%"
                                  << guitest::Bytes({0x55, 0x5B, 51});
    QTest::newRow("limit down") << 1437 << 1438 << "exc_gain" << 24 << -1 << 23 << "-1dB"
                                << guitest::Bytes({0x55, 0x5D, 23});
    QTest::newRow("attack at top") << 1439 << 1440 << "exc_attack" << 127 << 1 << 127 << "127"
                                   << guitest::Bytes({0x55, 0x5E, 127});
    QTest::newRow("release up") << 1441 << 1442 << "exc_release" << 10 << 1 << 11 << "11"
                                << guitest::Bytes({0x55, 0x5F, 11});
}

// Sets only the row's field and otherwise starts from the values init wrote.
void DlgConfigTest::spinsStepStoreAndSend() {
    QFETCH(int, edit);
    QFETCH(int, spin);
    QFETCH(QString, name);
    QFETCH(int, start);
    QFETCH(int, delta);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(QByteArray, frame);
    // The QByteArray is kept in a variable so the pointer from constData() stays valid for both
    // calls that use it.
    const QByteArray member = name.toLatin1();
    setField(data(), member.constData(), start);
    m_dlg = open();
    click(spin, delta);
    QCOMPARE(field(data(), member.constData()), value);
    QCOMPARE(spinPosition(spin), value);
    QCOMPARE(text(edit), shown);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{frame});
}

// Down in the mic maximum's text box steps its spin from 32 to 31 ("5 dB"); Up with the keypad
// modifier steps the release from 10 to 11; each step sends its frame.
void DlgConfigTest::arrowKeysInATextBoxStepItsSpin() {
    m_dlg = open();
    QTest::keyClick(control<QLineEdit>(1055), Qt::Key_Down);
    QCOMPARE(data().mic_max_vol, 31);
    QCOMPARE(text(1055), QStringLiteral("5 dB"));
    QTest::keyClick(control<QLineEdit>(1441), Qt::Key_Up, Qt::KeypadModifier);
    QCOMPARE(data().exc_release, 11);
    QCOMPARE(takeFrameBytes(m_sim), (QList<QByteArray>{guitest::Bytes({0x53, 0xDE, 31}),
                                                       guitest::Bytes({0x55, 0x5F, 11})}));

    // The sing level's text box stays open to the music lock while its spin
    // follows the microphone lock: the keys step nothing then.
    m_dlg.reset();
    // Bit 0x02 of lock_mask[0] disables spin 1182 but not text box 1181.
    data().lock_mask[0] = 0x02;
    m_dlg = open();
    QVERIFY(control<QLineEdit>(1181)->isEnabled());
    QTest::keyClick(control<QLineEdit>(1181), Qt::Key_Up);
    QCOMPARE(data().sing_subw_vol, -5);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>());
}

// Typed values are clamped to the range and rounded down to a step: HPF 15 gives 0 ("OFF"), 199
// gives 9 ("180Hz"), 1000 is clamped to 10, and a trailing "Hz" is accepted.
void DlgConfigTest::typedValuesOnEnter_data() {
    QTest::addColumn<int>("edit");
    QTest::addColumn<int>("spin");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("rewritten");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("mic hpf 15") << 1448 << 1449 << "15"
                                << "mic_hpf" << 0 << "OFF" << guitest::Bytes({0x53, 0x12, 0});
    QTest::newRow("mic hpf 199") << 1448 << 1449 << "199"
                                 << "mic_hpf" << 9 << "180Hz" << guitest::Bytes({0x53, 0x12, 9});
    QTest::newRow("mic hpf 1000") << 1448 << 1449 << "1000"
                                  << "mic_hpf" << 10 << "200Hz" << guitest::Bytes({0x53, 0x12, 10});
    QTest::newRow("music hpf 40Hz")
        << 1451 << 1452 << "40Hz"
        << "music_hpf" << 2 << "40Hz" << guitest::Bytes({0x55, 0x12, 2});
    // Gate -70 falls to 0 ("-90 dB") and -30 gives 7; 0 and the non-number "loud" both end at the
    // top step 8 ("-24 dB").
    QTest::newRow("mic gate -70") << 1077 << 1078 << "-70"
                                  << "mic_gate" << 0 << "-90 dB" << guitest::Bytes({0x53, 0x08, 0});
    QTest::newRow("mic gate -30") << 1077 << 1078 << "-30"
                                  << "mic_gate" << 7 << "-30 dB" << guitest::Bytes({0x53, 0x08, 7});
    QTest::newRow("music gate 0") << 1079 << 1080 << "0"
                                  << "music_gate" << 8 << "-24 dB"
                                  << guitest::Bytes({0x55, 0x08, 8});
    QTest::newRow("music gate text")
        << 1079 << 1080 << "loud"
        << "music_gate" << 8 << "-24 dB" << guitest::Bytes({0x55, 0x08, 8});
    QTest::newRow("mic max 6") << 1055 << 1056 << "6"
                               << "mic_max_vol" << 32 << "6 dB" << guitest::Bytes({0x53, 0xDE, 32});
    QTest::newRow("mic max -40") << 1055 << 1056 << "-40"
                                 << "mic_max_vol" << 0 << "-26 dB"
                                 << guitest::Bytes({0x53, 0xDE, 0});
    // Typed 9 dB would be 39, so it stops at the effect maximum of 30 ("0 dB").
    QTest::newRow("effect init over max")
        << 1070 << 1071 << "9"
        << "eff_init_vol" << 30 << "0 dB" << guitest::Bytes({0x53, 0xEB, 30});
    QTest::newRow("music init -12")
        << 1062 << 1063 << "-12"
        << "music_init_vol" << 18 << "-12 dB" << guitest::Bytes({0x55, 0xDB, 18});
    // A typed subwoofer maximum stops at -15 while a typed init goes down to -30; sing 5 stops at
    // the maximum of 0, sent as 30.
    QTest::newRow("sub max -40") << 1073 << 1074 << "-40"
                                 << "subw_max_vol" << -15 << "-15 dB"
                                 << guitest::Bytes({0x55, 0xEE, 15});
    QTest::newRow("sub init -40") << 1075 << 1076 << "-40"
                                  << "subw_init_vol" << -30 << "-30 dB"
                                  << guitest::Bytes({0x55, 0xEB, 0});
    QTest::newRow("sing 5") << 1181 << 1182 << "5"
                            << "sing_subw_vol" << 0 << "0 dB" << guitest::Bytes({0x55, 0xF5, 30});
    QTest::newRow("centre effect -3")
        << 1454 << 1455 << "-3"
        << "center_eff_vol" << 27 << "-3dB" << guitest::Bytes({0x53, 0x33, 27});
    // Typed 0 dB would be 24, so the threshold stops at 14 ("-10dB"), the highest it may take even
    // under a limit of 24.
    QTest::newRow("threshold 0") << 1433 << 1434 << "0"
                                 << "exc_level" << 14 << "-10dB"
                                 << guitest::Bytes({0x55, 0x59, 14});
    QTest::newRow("intensity 150")
        << 1435 << 1436 << "150"
        << "exc_sens" << 100 << "100%" << guitest::Bytes({0x55, 0x5B, 100});
    QTest::newRow("limit -3") << 1437 << 1438 << "-3"
                              << "exc_gain" << 21 << "-3dB" << guitest::Bytes({0x55, 0x5D, 21});
    QTest::newRow("attack -5") << 1439 << 1440 << "-5"
                               << "exc_attack" << 0 << "0" << guitest::Bytes({0x55, 0x5E, 0});
}

// After Return the record, rewritten text and spin agree, one frame is sent, and the dialog stays
// open.
void DlgConfigTest::typedValuesOnEnter() {
    QFETCH(int, edit);
    QFETCH(int, spin);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(int, value);
    QFETCH(QString, rewritten);
    QFETCH(QByteArray, frame);
    m_dlg = open();
    typeInto(edit, typed);
    QCOMPARE(field(data(), name.toLatin1().constData()), value);
    QCOMPARE(text(edit), rewritten);
    QCOMPARE(spinPosition(spin), value);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{frame});
    QVERIFY(m_dlg->isVisible());
}

// Typing stops at -15; from there 16 clicks go down to -30, one frame each, the first carrying -16
// + 30 = 14 and the last 0.
void DlgConfigTest::subMaximumTypedStopsAtMinus15SpinReachesMinus30() {
    m_dlg = open();
    typeInto(1073, QStringLiteral("-40"));
    QCOMPARE(data().subw_max_vol, -15);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x55, 0xEE, 15})});
    click(1074, -1, 16);
    QCOMPARE(data().subw_max_vol, -30);
    QCOMPARE(spinPosition(1074), -30);
    QCOMPARE(text(1073), QStringLiteral("-30 dB"));
    const QList<QByteArray> frames = takeFrameBytes(m_sim);
    QCOMPARE(frames.size(), 16);
    QCOMPARE(frames.first(), guitest::Bytes({0x55, 0xEE, 14}));
    QCOMPARE(frames.last(), guitest::Bytes({0x55, 0xEE, 0}));
}

// A typed subwoofer maximum leaves the singing and disc levels alone; a
// level above its maximum (so left, or as a unit may hold it) steps to the
// maximum, never past it, and on from there one dB a click.
void DlgConfigTest::subwooferLevelsStepFromWhatTheyShow() {
    // Both levels start above the maximum that is about to be typed, so their first click tests
    // the step from a value above it.
    data().sing_subw_vol = 0;
    data().disc_subw_vol = 0;
    m_dlg = open();
    typeInto(1073, QStringLiteral("-12"));
    // Drops the frame of the typed maximum.
    takeFrameBytes(m_sim);
    QCOMPARE(text(1181), QStringLiteral("0 dB"));
    QCOMPARE(data().sing_subw_vol, 0);
    click(1182, -1, 1);
    QCOMPARE(data().sing_subw_vol, -12);
    QCOMPARE(text(1181), QStringLiteral("-12 dB"));
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x55, 0xF5, 18})});
    click(1182, -1, 1);
    QCOMPARE(data().sing_subw_vol, -13);
    // Reopening shows that the disc level, still 0, is not clamped at opening either; its first
    // click also lands on -12, sent as 18.
    m_dlg.reset();
    takeFrameBytes(m_sim);

    m_dlg = open();
    QCOMPARE(text(1183), QStringLiteral("0 dB"));
    click(1184, -1, 1);
    QCOMPARE(data().disc_subw_vol, -12);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x55, 0xF6, 18})});
}

// Clicking a maximum down pulls down every value it caps, including live ones not shown here (0 in
// edits and spins): mic 32 - 8 = 24 shows "-2 dB", subwoofer 0 - 20 = -20 is sent as 10, and
// centre 30 - 12 = 18 shows "-12 dB".
void DlgConfigTest::spunMaximumHoldsPowerOnAndLiveValues_data() {
    QTest::addColumn<int>("maxSpin");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("maxName");
    QTest::addColumn<QByteArray>("lastFrame");
    // The values the new maximum holds, and where the dialog shows them
    // (edit and spin; 0: not shown here).
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QList<int>>("edits");
    QTest::addColumn<QList<int>>("spins");
    QTest::addColumn<int>("newMax");
    QTest::addColumn<QString>("heldText");

    QTest::newRow("mic") << 1056 << 8 << "mic_max_vol" << guitest::Bytes({0x53, 0xDE, 24})
                         << QStringList{"mic_init_vol", "mic_vol"} << QList<int>{1053, 0}
                         << QList<int>{1054, 0} << 24 << "-2 dB";
    QTest::newRow("effect") << 1069 << 10 << "eff_max_vol" << guitest::Bytes({0x53, 0xEE, 20})
                            << QStringList{"eff_init_vol", "eff_vol"} << QList<int>{1070, 0}
                            << QList<int>{1071, 0} << 20 << "-10 dB";
    QTest::newRow("music") << 1061 << 15 << "music_max_vol" << guitest::Bytes({0x55, 0xDE, 15})
                           << QStringList{"music_init_vol", "music_vol"} << QList<int>{1062, 0}
                           << QList<int>{1063, 0} << 15 << "-15 dB";
    QTest::newRow("sub") << 1074 << 20 << "subw_max_vol" << guitest::Bytes({0x55, 0xEE, 10})
                         << QStringList{"subw_init_vol", "subw_vol", "sing_subw_vol",
                                        "disc_subw_vol"}
                         << QList<int>{1075, 0, 1181, 1183} << QList<int>{1076, 0, 1182, 1184}
                         << -20 << "-20 dB";
    QTest::newRow("centre") << 1249 << 12 << "center_trim_a" << guitest::Bytes({0x53, 0x35, 18})
                            << QStringList{"center_trim_b", "center_vol"} << QList<int>{1237, 1228}
                            << QList<int>{1238, 1229} << 18 << "-12 dB";
}

// Each held value must equal the new maximum, and a shown one must also have its text, spin
// position and spin maximum follow it.
void DlgConfigTest::spunMaximumHoldsPowerOnAndLiveValues() {
    QFETCH(int, maxSpin);
    QFETCH(int, steps);
    QFETCH(QString, maxName);
    QFETCH(QByteArray, lastFrame);
    QFETCH(QStringList, held);
    QFETCH(QList<int>, edits);
    QFETCH(QList<int>, spins);
    QFETCH(int, newMax);
    QFETCH(QString, heldText);
    m_dlg = open();
    click(maxSpin, -1, steps);
    QCOMPARE(field(data(), maxName.toLatin1().constData()), newMax);
    for (int i = 0; i < held.size(); ++i) {
        QCOMPARE(field(data(), held[i].toLatin1().constData()), newMax);
        if (!edits[i]) continue;
        QCOMPARE(text(edits[i]), heldText);
        QCOMPARE(spinPosition(spins[i]), newMax);
        QCOMPARE(control<SpinButtons>(spins[i])->maximum(), newMax);
    }
    // Only the maximum goes to the unit.
    const QList<QByteArray> frames = takeFrameBytes(m_sim);
    // One frame per click, all for the maximum.
    QCOMPARE(frames.size(), steps);
    QCOMPARE(frames.last(), lastFrame);
}

// A typed maximum moves only the values this dialog shows: mic -6 gives 20 and pulls init 26 down
// to 20, while the live mic_vol stays 26 above it; the centre level is shown here, so it goes to
// 10 with the centre maximum.
void DlgConfigTest::typedMaximumHoldsOnlyTheDialogsValues_data() {
    QTest::addColumn<int>("maxEdit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("after");

    QTest::newRow("mic") << 1055 << "-6" << guitest::Bytes({0x53, 0xDE, 20})
                         << QStringList{"mic_max_vol", "mic_init_vol", "mic_vol"}
                         << QList<int>{20, 20, 26};
    QTest::newRow("effect") << 1068 << "-10" << guitest::Bytes({0x53, 0xEE, 20})
                            << QStringList{"eff_max_vol", "eff_init_vol", "eff_vol"}
                            << QList<int>{20, 20, 24};
    QTest::newRow("music") << 1060 << "-15" << guitest::Bytes({0x55, 0xDE, 15})
                           << QStringList{"music_max_vol", "music_init_vol", "music_vol"}
                           << QList<int>{15, 15, 20};
    QTest::newRow("sub") << 1073 << "-12" << guitest::Bytes({0x55, 0xEE, 18})
                         << QStringList{"subw_max_vol", "subw_init_vol", "subw_vol",
                                        "sing_subw_vol", "disc_subw_vol"}
                         << QList<int>{-12, -12, -10, -5, -5};
    QTest::newRow("centre") << 1248 << "-20" << guitest::Bytes({0x53, 0x35, 10})
                            << QStringList{"center_trim_a", "center_trim_b", "center_vol"}
                            << QList<int>{10, 10, 10};
}

// Exactly one frame, for the maximum, while the values it pulled down send none.
void DlgConfigTest::typedMaximumHoldsOnlyTheDialogsValues() {
    QFETCH(int, maxEdit);
    QFETCH(QString, typed);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, after);
    m_dlg = open();
    typeInto(maxEdit, typed);
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(field(data(), names[i].toLatin1().constData()), after[i]);
    }
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{frame});
}

// Typed or stepped, the centre level keeps to the centre maximum.
void DlgConfigTest::centreFineGainTypedKeepsToTheCentreMaximum() {
    // With the centre maximum at 10, typed 25 dB (value 55) stops at 10 and shows "-20 dB".
    data().center_trim_a = 10;
    data().center_vol = 5;
    m_dlg = open();
    QCOMPARE(control<SpinButtons>(1229)->maximum(), 10);
    typeInto(1228, QStringLiteral("25"));
    QCOMPARE(data().center_vol, 10);
    QCOMPARE(text(1228), QStringLiteral("-20 dB"));
    QCOMPARE(spinPosition(1229), 10);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x53, 0x32, 10})});
    // An up click at the maximum keeps 10 but still sends it.
    click(1229, 1);
    QCOMPARE(data().center_vol, 10);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x53, 0x32, 10})});
    // The power-on level keeps to the maximum when typed.
    typeInto(1237, QStringLiteral("0"));
    QCOMPARE(data().center_trim_b, 10);
}

// The limit caps the threshold: a limit of 15 lets the threshold's spin reach 14, so one click
// down to 14 leaves it, and the next click to 13 drags it to 13.
void DlgConfigTest::limitHoldsThreshold() {
    data().exc_gain = 15;
    data().exc_level = 14;
    m_dlg = open();
    QCOMPARE(control<SpinButtons>(1434)->maximum(), 14);
    click(1438, -1);
    QCOMPARE(data().exc_gain, 14);
    QCOMPARE(data().exc_level, 14);
    QCOMPARE(text(1437), QStringLiteral("-10dB"));
    click(1438, -1);
    QCOMPARE(data().exc_level, 13);
    QCOMPARE(text(1433), QStringLiteral("-11dB"));
    QCOMPARE(control<SpinButtons>(1434)->maximum(), 13);
    QCOMPARE(spinPosition(1434), 13);
    // Only the limit's frames are sent; the dragged threshold sends none.
    QCOMPARE(takeFrameBytes(m_sim), (QList<QByteArray>{guitest::Bytes({0x55, 0x5D, 14}),
                                                       guitest::Bytes({0x55, 0x5D, 13})}));

    // A typed threshold keeps below the limit; a typed limit holds it too.
    typeInto(1433, QStringLiteral("0"));
    // Typed 0 dB would be 24, so the threshold stays at the limit's 13, and its frame is still
    // sent.
    QCOMPARE(data().exc_level, 13);
    typeInto(1437, QStringLiteral("-20"));
    // A typed -20 dB limit is 4 and drags the threshold from 13 to 4.
    QCOMPARE(data().exc_gain, 4);
    QCOMPARE(data().exc_level, 4);
    QCOMPARE(text(1433), QStringLiteral("-20dB"));
    QCOMPARE(control<SpinButtons>(1434)->maximum(), 4);
    QCOMPARE(takeFrameBytes(m_sim), (QList<QByteArray>{guitest::Bytes({0x55, 0x59, 13}),
                                                       guitest::Bytes({0x55, 0x5D, 4})}));
    // Back up, the threshold's spin opens only to 14.
    typeInto(1437, QStringLiteral("0"));
    QCOMPARE(control<SpinButtons>(1434)->maximum(), 14);
    // The threshold keeps 4 when the limit rises again; only its spin's maximum goes back to 14.
    QCOMPARE(data().exc_level, 4);
}

// mic and music are the bytes written to lock_mask[0] and lock_mask[1]; bit 0x04 of the mic byte
// disables only the two power-on effect buttons, and the other bits in the last row disable
// nothing.
void DlgConfigTest::locksDisableExactlyTheirControls_data() {
    QTest::addColumn<int>("mic");
    QTest::addColumn<int>("music");
    QTest::addColumn<QList<int>>("disabled");

    QTest::newRow("none") << 0 << 0 << QList<int>{};
    QTest::newRow("MICPARA") << 0x02 << 0 << kMicParaControls;
    QTest::newRow("MUSPARA") << 0 << 0x02 << kMusParaControls;
    QTest::newRow("MICPROG") << 0x04 << 0 << QList<int>{1253, 1254};
    QTest::newRow("MICPARA and MUSPARA") << 0x02 << 0x02 << kMicParaControls + kMusParaControls;
    QTest::newRow("other bits") << 0x19 << 0x0D << QList<int>{};
}

// Every control in kControls must be enabled exactly when it is missing from the row's list.
void DlgConfigTest::locksDisableExactlyTheirControls() {
    QFETCH(int, mic);
    QFETCH(int, music);
    QFETCH(QList<int>, disabled);
    data().lock_mask[0] = static_cast<uint8_t>(mic);
    data().lock_mask[1] = static_cast<uint8_t>(music);
    m_dlg = open();
    const QSet<int> off(disabled.begin(), disabled.end());
    for (int id : kControls) {
        QVERIFY2(control<QWidget>(id)->isEnabled() == !off.contains(id),
                 qPrintable(QStringLiteral("control %1").arg(id)));
    }
    // The flags are taken once, when the dialog opens.
    data().lock_mask[0] = 0xFF;
    data().lock_mask[1] = 0xFF;
    click(1436, 1);
    QCOMPARE(control<QWidget>(1055)->isEnabled(), !off.contains(1055));
}

// A code maps to a combo position: 0 to 1, 1 to 2, 2 to 0, 3 to 6 to themselves, and 7, 9 and -1
// to 0.
void DlgConfigTest::lineInputOpensAtItsCode_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("position");
    const int positions[] = {1, 2, 0, 3, 4, 5, 6, 0};
    for (int code = 0; code < 8; ++code) {
        QTest::addRow("code %d", code) << code << positions[code];
    }
    QTest::newRow("code 9") << 9 << 0;
    QTest::newRow("code -1") << -1 << 0;
}

// Opening only shows the code: the record keeps it, nothing is sent and nothing is stored.
void DlgConfigTest::lineInputOpensAtItsCode() {
    QFETCH(int, code);
    QFETCH(int, position);
    data().line_input = code;
    m_dlg = open();
    QCOMPARE(control<QComboBox>(1123)->currentIndex(), position);
    QCOMPARE(data().line_input, code);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>());
    QVERIFY(!Settings::store().contains(QStringLiteral("Settings/MusicLine")));
}

// Position p selects code codes[p], which is also each item's data.
void DlgConfigTest::lineInputChangeIsStoredAndSent_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("code");
    const int codes[] = {2, 0, 1, 3, 4, 5, 6};
    for (int p = 0; p < 7; ++p) QTest::addRow("position %d", p) << p << codes[p];
}

void DlgConfigTest::lineInputChangeIsStoredAndSent() {
    QFETCH(int, position);
    QFETCH(int, code);
    // Start from an entry that is none of the rows'.
    data().line_input = 7;
    m_dlg = open();
    auto* box = control<QComboBox>(1123);
    // For position 0 the box moves to 1 first and that frame is dropped, so the checked change is
    // a real one.
    if (position == 0) {
        box->setCurrentIndex(1);
        takeFrameBytes(m_sim);
    }
    box->setCurrentIndex(position);
    QCOMPARE(data().line_input, code);
    // Both the position and the code are stored, and the frame carries the code.
    QCOMPARE(Settings::store().value(QStringLiteral("Settings/MusicLine")).toInt(), position);
    QCOMPARE(Settings::store().value(QStringLiteral("Settings/MusicLineData")).toInt(), code);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x55, 0x31, code})});
}

// Each combo toggles one bit: remote input bit 0x08 of flags1 (0x77 becomes 0x7F), remote recall
// bit 0x80 of flags1, audio speed bit 0x20 of flags0 (0x41 becomes 0x61) and power-on effect bit
// 0x40 of flags0 (0xFF becomes 0xBF); the frame carries 0xFF for a set bit and 0x00 for a clear
// one, never the whole byte.
void DlgConfigTest::choiceCombosSetTheirBits_data() {
    QTest::addColumn<int>("combo");
    QTest::addColumn<int>("flags0");
    QTest::addColumn<int>("flags1");
    QTest::addColumn<int>("opened");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("flags0After");
    QTest::addColumn<int>("flags1After");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("remote input line")
        << 1240 << 0x00 << 0x77 << 0 << 1 << 0x00 << 0x7F << guitest::Bytes({0x53, 0x3B, 0xFF});
    QTest::newRow("remote input irda")
        << 1240 << 0x00 << 0xFF << 1 << 0 << 0x00 << 0xF7 << guitest::Bytes({0x53, 0x3B, 0x00});
    QTest::newRow("remote recall custom")
        << 1242 << 0x00 << 0x08 << 0 << 1 << 0x00 << 0x88 << guitest::Bytes({0x53, 0x3C, 0xFF});
    QTest::newRow("remote recall preset")
        << 1242 << 0x00 << 0x80 << 1 << 0 << 0x00 << 0x00 << guitest::Bytes({0x53, 0x3C, 0x00});
    QTest::newRow("audio immediately")
        << 1244 << 0x41 << 0x00 << 0 << 1 << 0x61 << 0x00 << guitest::Bytes({0x53, 0x3D, 0xFF});
    QTest::newRow("audio gradually")
        << 1244 << 0x20 << 0x00 << 1 << 0 << 0x00 << 0x00 << guitest::Bytes({0x53, 0x3D, 0x00});
    QTest::newRow("effect preset value")
        << 1246 << 0x20 << 0x00 << 0 << 1 << 0x60 << 0x00 << guitest::Bytes({0x53, 0x3E, 0xFF});
    QTest::newRow("effect auto save")
        << 1246 << 0xFF << 0x00 << 1 << 0 << 0xBF << 0x00 << guitest::Bytes({0x53, 0x3E, 0x00});
}

// opened checks that the opening position follows the bit before it is changed.
void DlgConfigTest::choiceCombosSetTheirBits() {
    QFETCH(int, combo);
    QFETCH(int, flags0);
    QFETCH(int, flags1);
    QFETCH(int, opened);
    QFETCH(int, position);
    QFETCH(int, flags0After);
    QFETCH(int, flags1After);
    QFETCH(QByteArray, frame);
    data().sys_flags0 = static_cast<uint8_t>(flags0);
    data().sys_flags1 = static_cast<uint8_t>(flags1);
    m_dlg = open();
    auto* box = control<QComboBox>(combo);
    QCOMPARE(box->currentIndex(), opened);
    box->setCurrentIndex(position);
    QCOMPARE(int(data().sys_flags0), flags0After);
    QCOMPARE(int(data().sys_flags1), flags1After);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{frame});
}

// Operation mode 1 opens at index 0; index 1 stores 0 and sends 0xFF, index 0 stores 1 and sends
// 0.
void DlgConfigTest::exciterAndAutoLockBoxes() {
    data().oper_mode = 1;
    data().lock_mask_unit[0] = 0x12;
    data().lock_mask_unit[1] = 0x05;
    m_dlg = open();
    QCOMPARE(control<QComboBox>(1188)->currentIndex(), 0);
    control<QComboBox>(1188)->setCurrentIndex(1);
    QCOMPARE(data().oper_mode, 0);
    control<QComboBox>(1188)->setCurrentIndex(0);
    QCOMPARE(data().oper_mode, 1);
    QCOMPARE(takeFrameBytes(m_sim), (QList<QByteArray>{guitest::Bytes({0x55, 0xF7, 0xFF}),
                                                       guitest::Bytes({0x55, 0xF7, 0})}));

    // The exciter box stores exc_on 1 when checked but sends 0, and sends 0xFF when cleared.
    auto* exciter = control<QCheckBox>(1427);
    QVERIFY(!exciter->isChecked());
    clickBox(1427);
    QCOMPARE(data().exc_on, 1);
    clickBox(1427);
    QCOMPARE(data().exc_on, 0);
    QCOMPARE(takeFrameBytes(m_sim), (QList<QByteArray>{guitest::Bytes({0x55, 0x53, 0}),
                                                       guitest::Bytes({0x55, 0x53, 0xFF})}));

    // The auto lock box toggles only bit 0x80 of lock_mask_unit[1]: 0x05 becomes 0x85; each frame
    // carries both mask bytes.
    auto* autoLock = control<QCheckBox>(1417);
    QVERIFY(!autoLock->isChecked());
    clickBox(1417);
    QCOMPARE(int(data().lock_mask_unit[1]), 0x85);
    QCOMPARE(int(data().lock_mask_unit[0]), 0x12);
    clickBox(1417);
    QCOMPARE(int(data().lock_mask_unit[1]), 0x05);
    QCOMPARE(takeFrameBytes(m_sim), (QList<QByteArray>{guitest::Bytes({0x54, 0x65, 0x12, 0x85}),
                                                       guitest::Bytes({0x54, 0x65, 0x12, 0x05})}));

    // Opened checked, and usable whatever is locked.
    m_dlg.reset();
    data().exc_on = 1;
    data().lock_mask_unit[1] = 0x80;
    data().lock_mask[0] = data().lock_mask[1] = 0xFF;
    m_dlg = open();
    QVERIFY(control<QCheckBox>(1427)->isChecked());
    QVERIFY(control<QCheckBox>(1417)->isChecked());
    QVERIFY(control<QCheckBox>(1417)->isEnabled());
}

// Return and Enter on each combo, button and check box, OK and the two power-on effect buttons
// included, neither closes the dialog nor presses anything.
void DlgConfigTest::enterNeverCloses() {
    m_dlg = open();
    for (int id : {1123, 1188, 1240, 1178, 1253, 1254, 1, 1427, 1417}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QWidget* w = control<QWidget>(id);
            w->setFocus();
            QTest::keyClick(w, key);
            QVERIFY2(m_dlg->isVisible(), qPrintable(QString::number(id)));
        }
    }
    QCOMPARE(m_dlg->result(), int(QDialog::Rejected));
    // Enter did not toggle the exciter box either.
    QVERIFY(!control<QCheckBox>(1427)->isChecked());
    // No button was pressed: nothing reached the unit.
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>());

    // In a text box Enter takes the value, and the dialog stays.
    typeInto(1075, QStringLiteral("-3"));
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x55, 0xEB, 27})});
}

// Escape from a text box rejects the dialog, yet the clicked value stays in the record.
void DlgConfigTest::escapeAndOkClose() {
    m_dlg = open();
    click(1056, -1);
    QTest::keyClick(control<QWidget>(1055), Qt::Key_Escape);
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_dlg->result(), int(QDialog::Rejected));
    // Nothing is undone.
    QCOMPARE(data().mic_max_vol, 31);

    m_dlg = open();
    // OK accepts; the only frame is the earlier click's, left in the log until now, so OK itself
    // sends nothing.
    QTest::mouseClick(control<QPushButton>(1), Qt::LeftButton);
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x53, 0xDE, 31})});

    // The template's Cancel and Apply are there, hidden.
    m_dlg = open();
    QVERIFY(control<QPushButton>(2)->isHidden());
    QVERIFY(control<QPushButton>(1142)->isHidden());
    m_dlg.reset();

    // exec() returns on Escape.
    CDlgConfig dlg(*m_doc);
    // The zero timer fires only once exec() runs its own event loop, so the Escape arrives inside
    // it.
    QTimer::singleShot(0, &dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
}

// The save button (1254) sends its frame and keeps the dialog open; the load button (1253) sends
// its own and closes it, accepted.
void DlgConfigTest::powerOnEffectButtons() {
    m_dlg = open();
    QTest::mouseClick(control<QPushButton>(1254), Qt::LeftButton);
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x58, 0x0E})});
    QTest::mouseClick(control<QPushButton>(1253), Qt::LeftButton);
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x58, 0x06})});
}

// A stored model that is absent, different or not a number all end as 6; connected decides whether
// the hidden combo is enabled.
void DlgConfigTest::modelAtOpening_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("connected");
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("other model") << QVariant(3) << true;
    QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << false;
    QTest::newRow("six, not connected") << QVariant(6) << false;
}

void DlgConfigTest::modelAtOpening() {
    QFETCH(QVariant, stored);
    QFETCH(bool, connected);
    if (stored.isValid())
        Settings::store().setValue(QStringLiteral("Settings/FirmTypeV104R"), stored);
    // The record's model starts at 2 so the check below shows opening set it.
    data().model = 2;
    data().connected = connected ? 1 : 0;
    m_dlg = open();
    data().connected = 1;
    QCOMPARE(Settings::store().value(QStringLiteral("Settings/FirmTypeV104R")).toInt(), 6);
    QCOMPARE(int(data().model), 6);
    auto* model = control<QComboBox>(1088);
    // The combo is hidden and holds one entry with data 6, enabled only without a connection.
    QVERIFY(model->isHidden());
    QCOMPARE(model->count(), 1);
    QCOMPARE(model->itemText(0), QStringLiteral("ZRN5.2B"));
    QCOMPARE(model->itemData(0).toInt(), 6);
    QCOMPARE(model->isEnabled(), !connected);
    // Model 6 has the centre.
    QVERIFY(control<QGroupBox>(1226)->isVisible());
    QVERIFY(control<QWidget>(1228)->isVisible());
    // The centre group and level show for model 6, while the centre treble and bass captions stay
    // hidden.
    for (int id : {1230, 1233}) QVERIFY(control<QLabel>(id)->isHidden());
    // Without the model combo the input method row starts at the left.
    auto* ime = control<QLabel>(1189);
    QVERIFY(ime->isVisible());
    // The input method label lines up with the mic group's left edge, and its combo lies to the
    // right of it.
    QCOMPARE(ime->x(), control<QGroupBox>(1050)->x());
    QVERIFY(control<QComboBox>(1178)->x() > ime->geometry().right());
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>());
}

void DlgConfigTest::withoutConnectionTheRecordStillChanges() {
    // The unit is disconnected through the session, and the log is cleared of what that sent.
    m_doc->session().run({}, [](Device& device) { device.disconnect(); });
    m_sim.ClearLog();
    m_dlg = open();
    click(1056, -1);
    typeInto(1060, QStringLiteral("-5"));
    control<QComboBox>(1123)->setCurrentIndex(2);
    clickBox(1417);
    QTest::mouseClick(control<QPushButton>(1254), Qt::LeftButton);
    // Each control still changes the record: 32 steps to 31, typed -5 gives 25, position 2 gives
    // code 1 and auto lock sets 0x80, yet not one frame is sent.
    QCOMPARE(data().mic_max_vol, 31);
    QCOMPARE(data().music_max_vol, 25);
    QCOMPARE(data().line_input, 1);
    QCOMPARE(int(data().lock_mask_unit[1]), 0x80);
    QVERIFY(m_dlg->isVisible());
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>());
}

void DlgConfigTest::inputMethodList() {
    // The variable is saved and unset so the list shows the input method's language, not a module
    // name.
    const QByteArray kept = qgetenv("QT_IM_MODULE");
    qunsetenv("QT_IM_MODULE");
    // Both languages in turn: the list always has one entry of at most 80 characters.
    for (int language : {0, 1}) {
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        m_dlg = open();
        auto* box = control<QComboBox>(1178);
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->currentIndex(), 0);
        const QString entry = box->itemText(0);
        QVERIFY(!entry.isEmpty());
        QVERIFY(entry.size() <= 80);
        const QLocale::Language spoken = QGuiApplication::inputMethod()->locale().language();
        // The expected name is checked only when the input method's locale is C or English.
        if (spoken == QLocale::C || spoken == QLocale::English) {
            QCOMPARE(entry, language ? QStringLiteral("English") : QStringLiteral("英语"));
        }
        QVERIFY(box->isEnabled());
    }
    // With a module set, the entry starts with its name.
    qputenv("QT_IM_MODULE", "ibus");
    m_dlg = open();
    QVERIFY(control<QComboBox>(1178)->itemText(0).startsWith(QStringLiteral("ibus")));
    // isNull tells an unset variable from an empty one, so the old state is restored exactly.
    if (kept.isNull()) {
        qunsetenv("QT_IM_MODULE");
    } else {
        qputenv("QT_IM_MODULE", kept);
    }
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>());
}

void DlgConfigTest::textsInBothLanguages_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("chinese") << 0;
    QTest::newRow("english") << 1;
}

// Captions are found by their widget's kind: a group box title, button text or label text,
// otherwise the label whose buddy is the widget, as for text boxes.
void DlgConfigTest::textsInBothLanguages() {
    QFETCH(int, language);
    melkaron::setEnglish(language == APPLANG_ENGLISH);
    struct Caption {
        int id;  // a text box: the caption of its label
        const char* zh;
        const char* en;
    };
    const Caption captions[] = {
        {1050, "麦克风", "Mic"},
        {1064, "音乐", "Music"},
        {1416, "超低音", "Sub"},
        {1226, "中置", "MIC Center"},
        {1250, "常规设置", "Setup"},
        {1055, "麦克风最大音量", "Mic max volume"},
        {1053, "麦克风初始音量", "Mic init volume"},
        {1068, "效果最大音量", "Effect max volume"},
        {1070, "效果初始音量", "Effect init volume"},
        {1077, "噪声门", "Noise gate"},
        {1079, "噪声门", "Noise gate"},
        {1060, "音乐最大音量", "Music max volume"},
        {1062, "音乐初始音量", "Music init volume"},
        {1073, "超低音最大音量", "Sub max volume"},
        {1075, "超低音初始音量", "Sub init volume"},
        {1122, "输入线路", "Input Line"},
        {1447, "话筒高通", "MIC HPF"},
        {1450, "音乐高通", "MUSIC HPF"},
        {1453, "中置效果音量", "CENTER EffVol"},
        {1179, "演唱超低音音量", "Sing Subwoofer"},
        {1180, "热舞超低音音量", "DISC Subwoofer"},
        {1185, "操作模式", "Operation"},
        {1227, "中置音量", "Center FineGain"},
        {1236, "初始音量", "Init volume"},
        {1247, "最大音量", "Max volume"},
        {1230, "中置高音", "MicCenter Treble"},
        {1233, "中置低音", "MicCenter Bass"},
        {1239, "遥控选择", "Remote_input"},
        {1241, "程式调用选择", "Remote_recall"},
        {1243, "音频转换", "Audio_speed"},
        {1245, "开机效果", "Effect_iniMD"},
        {1427, "激励", "Enhance"},
        {1417, "自动上锁", "AUTO LOCK"},
        {1428, "激励门限", "Threshold"},
        {1429, "激励度", "Intensity"},
        {1430, "压限", "Limit"},
        {1431, "上冲时间", "Attack"},
        {1432, "释放时间", "Release"},
        {1253, "调用开机效果", "Load Effect_MD"},
        {1254, "存储开机效果", "Save Effect_MD"},
        {1189, "输入法", "Input method"},
        {1, "确定(&Y)", "OK"},
        {2, "取消(&C)", "Cancel"},
    };
    m_dlg = open();
    QCOMPARE(m_dlg->windowTitle(),
             language ? QStringLiteral("Configuration") : QStringLiteral("配置"));
    for (const Caption& c : captions) {
        const QString expected = QString::fromUtf8(language ? c.en : c.zh);
        QWidget* w = control<QWidget>(c.id);
        QString shown;
        if (auto* box = qobject_cast<QGroupBox*>(w)) {
            shown = box->title();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            shown = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            shown = label->text();
        } else {
            for (QLabel* label : m_dlg->findChildren<QLabel*>()) {
                if (label->buddy() == w) shown = label->text();
            }
        }
        QVERIFY2(shown == expected, qPrintable(QStringLiteral("%1: %2").arg(c.id).arg(shown)));
    }

    // The exciter check box sits directly in its group box, whose title is checked here.
    auto* exciterGroup = qobject_cast<QGroupBox*>(control<QWidget>(1427)->parentWidget());
    QVERIFY(exciterGroup);
    QCOMPARE(exciterGroup->title(),
             language ? QStringLiteral("Exciter") : QStringLiteral("激励器"));

    auto items = [this](int id) {
        auto* box = control<QComboBox>(id);
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    };
    auto pair = [language](const char* zh, const char* en) {
        return QString::fromUtf8(language ? en : zh);
    };
    QCOMPARE(items(1188), (QStringList{pair("自动", "Auto"), pair("手动", "Manual")}));
    QCOMPARE(items(1240), (QStringList{pair("红外线", "IrDA"), pair("外部线控", "Line")}));
    QCOMPARE(items(1242), (QStringList{pair("预设", "Preset"), pair("用户", "Custom")}));
    QCOMPARE(items(1244), (QStringList{pair("渐进", "Gradually"), pair("立即", "Immediately ")}));
    QCOMPARE(items(1246),
             (QStringList{pair("自动保存", "Auto Save"), pair("预设初始", "Preset Value")}));
    // The line input items are the same in both languages, and their data gives the codes the line
    // input tests use.
    QCOMPARE(items(1123), (QStringList{"BGM", "DVD", "AUX", "BGM-6", "BGM-9", "BGM-12", "BGM-15"}));
    QList<int> codes;
    for (int i = 0; i < 7; ++i) codes << control<QComboBox>(1123)->itemData(i).toInt();
    QCOMPARE(codes, (QList<int>{2, 0, 1, 3, 4, 5, 6}));

    // Every caption fits, and so does the dialog on a small screen.
    for (QWidget* w : m_dlg->findChildren<QWidget*>()) {
        // A hidden widget is not laid out, so its width says nothing.
        if (!w->isVisible()) continue;
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
            qobject_cast<QComboBox*>(w)) {
            // A width below the size hint would clip the caption.
            QVERIFY2(w->width() >= w->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 clipped").arg(w->objectName())));
        }
    }
    // Each of these boxes must fit "-90 dB" inside its contents rect.
    for (int edit : {1077, 1448, 1435, 1437}) {
        auto* box = control<QLineEdit>(edit);
        const int needed = box->fontMetrics().horizontalAdvance(QStringLiteral("-90 dB"));
        QVERIFY(box->contentsRect().width() > needed);
    }
    // The dialog must fit a 1024 by 740 screen.
    QVERIFY(m_dlg->width() <= 1024);
    QVERIFY(m_dlg->height() <= 740);
    // Written for inspection only; it cannot fail the test.
    apptest::saveScreenshot(m_dlg.get(),
                            language ? QStringLiteral("config_en") : QStringLiteral("config_zh"));
}

// Tab order must follow the layout, OK last.
void DlgConfigTest::tabOrderFollowsTheLayout() {
    m_dlg = open();
    const QList<int> expected = {1178, 1055, 1053, 1068, 1070, 1077, 1448, 1454, 1228,
                                 1237, 1248, 1060, 1062, 1079, 1451, 1123, 1073, 1075,
                                 1181, 1183, 1188, 1427, 1433, 1435, 1437, 1439, 1441,
                                 1240, 1242, 1244, 1246, 1417, 1253, 1254, 1};
    QList<int> order;
    QWidget* start = control<QWidget>(1178);
    QWidget* w = start;
    // Walks the focus chain from the input method combo, keeping widgets Tab can reach inside the
    // dialog; the 100 limit stops the loop if the chain never returns to its start.
    do {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            m_dlg->isAncestorOf(w)) {
            order << w->objectName().toInt();
        }
        w = w->nextInFocusChain();
    } while (w != start && order.size() < 100);
    QCOMPARE(order, expected);
}

// The dialog needs a full GUI application, unlike the guiless command line test.
QTEST_MAIN(DlgConfigTest)
#include "test_dlgconfig.moc"
