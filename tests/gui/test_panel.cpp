// The panel against the simulated unit: each kind of control changes the
// record, its text and what the unit receives; the limits, the effect
// combos and ratio, pitch, balance, locks, the EQ graph, the program list,
// the language switch and the swallowed mouse wheel.
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

#include "melkaron/core/eqcurve.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/panel/skin.h"
#include "melkaron/panel/tovarview.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/panelwidgets.h"
#include "melkaron/ui/settings.h"
#include "panel_support.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"

using namespace melkaron;
using guitest::takeFrameBytes;

namespace {

// Turns a GBK byte string into a QString through fromGbk and qtText, so the Chinese texts the
// panel shows can be compared with strings built the same way.
QString Gbk(const char* bytes) { return qtText(fromGbk(bytes)); }

// Crops a rectangle and converts it to RGB32, so a piece of a panel grab and a skin picture are
// compared pixel by pixel in one format.
QImage Region(const QImage& image, const QRect& r) {
    return image.copy(r).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// All slots share one panel, opened and connected in initTestCase and closed in cleanupTestCase.
// QTEST_MAIN runs the slots in the order they are declared, so state one test leaves behind
// reaches the next. Any test that changes the record therefore starts with resetPanel.
class PanelTest : public QObject, public PanelOnUnit {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void connectShowsTheUnit();
    void layoutPlacesEveryControl_data();
    void layoutPlacesEveryControl();
    void slidersStandOnTheDarkGround();
    void faderKnobsRunBetweenTheScaleEnds();
    void initialisationReadsTheSettings();
    void slidersStoreShowAndSend_data();
    void slidersStoreShowAndSend();
    void verticalSliderKeysFollowThePicture();
    void spinsStepStoreAndSend_data();
    void spinsStepStoreAndSend();
    void typedValuesOnEnter_data();
    void typedValuesOnEnter();
    void maximaHoldSlidersAndTypedValues();
    void echoReverbCombosAndRatio();
    void comboRefillsOnFocus();
    void ratioAndBalanceTexts();
    void pitchButtons();
    void feedbackToggles();
    void effectParameterList();
    void defaultEffectButton();
    void spinRepeatDuringARecallWaitsForIt();
    void lockBitsDisableAndShowZero();
    void eqGraphFlatAndBell();
    void programListModes();
    void languageSwitchedTwiceReturns();
    void mouseWheelChangesNothing();
    void disconnectKeepsPanelUsable();
    void screenshots();

private:
    // The record that the panel's controls read and write.
    CQVDATA& data() { return m_doc->data(); }
    // Controls are found by object name, which is their numeric id. qFatal ends the whole run at
    // once, because a missing control would make every later check meaningless.
    template <typename T>
    T* control(int id) {
        T* w = m_view->findChild<T*>(QString::number(id));
        if (!w) qFatal("no control %d", id);
        return w;
    }
    // The text of the edit box with that id, which is where each control shows its value as a
    // string.
    QString text(int id) { return control<QLineEdit>(id)->text(); }
    void moveSlider(int id, int position);
    void typeInto(int id, const QString& typed);
    void focusCombo(QComboBox* box);
    void choose(QComboBox* box, int position);
    QStringList items(QComboBox* box);
    void resetPanel();
    void savePicture(const QString& name);
};

void PanelTest::initTestCase() {
    openPanel();
    // openPanel reports failure through QTest rather than a return value, so the test stops here
    // instead of using a view that does not exist.
    if (QTest::currentTestFailed()) return;
    // The spy is created before onConnect, so the state signal emitted while connecting is
    // recorded.
    QSignalSpy state(m_view.get(), &CTovarView::deviceStateChanged);
    m_view->onConnect();
    QCOMPARE(data().connected, 1);
    QVERIFY(!state.isEmpty());
}

void PanelTest::cleanupTestCase() { closePanel(); }

// Each test then sees only its own message boxes and only the frames it caused at the simulated
// unit.
void PanelTest::init() {
    m_messages.clear();
    m_sim.ClearLog();
}

// Any message box raised during a test fails that test, with the first message's text as the
// reason. value(0) is used rather than [0] because the message expression is built even when the
// list is empty.
void PanelTest::cleanup() { QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text)); }

// setValue emits a change only when the value differs. If the slider already stands at the target,
// it is first moved silently to an end, so the final setValue is a real change that the panel
// stores and sends.
void PanelTest::moveSlider(int id, int position) {
    auto* slider = control<QSlider>(id);
    if (slider->value() == position) {
        // Start elsewhere so the move is a change.
        const QSignalBlocker block(slider);
        // The silent start is the maximum when the target is the minimum, and the minimum
        // otherwise, so it differs from the target whenever the range is wider than one value.
        slider->setValue(position == slider->minimum() ? slider->maximum() : slider->minimum());
    }
    slider->setValue(position);
}

// Selecting all makes the typed text replace the old contents. The comparison checks that the edit
// accepted every key before Return commits the value.
void PanelTest::typeInto(int id, const QString& typed) {
    auto* edit = control<QLineEdit>(id);
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), typed);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The focus-in event is delivered straight to the combo. That event is what makes the panel
// rebuild the list, as the combo tests below rely on.
void PanelTest::focusCombo(QComboBox* box) {
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(box, &focus);
}

// setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice. Emitting
// it by hand makes the panel react as if the user had picked the entry.
void PanelTest::choose(QComboBox* box, int position) {
    box->setCurrentIndex(position);
    emit box->activated(position);
}

// The item texts of a combo, so tests can check whether an entry such as "Off" is present.
QStringList PanelTest::items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// A known starting point: echo only, everything unlocked, limits open.
void PanelTest::resetPanel() {
    CQVDATA& d = data();
    // Clearing both lock masks enables every control that a lock can disable.
    d.lock_mask[0] = d.lock_mask[1] = 0;
    // A mic maximum of 32 leaves the mic slider its full range: typing 6 dB below stores 32.
    d.mic_max_vol = 32;
    d.eff_max_vol = 30;
    d.music_max_vol = 30;
    d.subw_max_vol = 0;
    d.eff_type = 0x20;
    d.eff_ratio = 0;
    // reinitialise reloads every control, list and picture from the record as it now stands.
    m_view->reinitialise();
    // Clearing the log after the reload means the frames a test takes begin with its own actions.
    m_sim.ClearLog();
}

void PanelTest::savePicture(const QString& name) {
    // Item views lay out on a zero timer; let them finish as on screen.
    QTest::qWait(20);
    // The directory is created first, since saving a grab into a missing directory fails.
    QDir().mkpath(QStringLiteral(MELKARON_SCREENSHOT_DIR));
    const QString path = QDir(QStringLiteral(MELKARON_SCREENSHOT_DIR)).filePath(name);
    QVERIFY2(m_view->grab().save(path), qPrintable(path));
}

void PanelTest::connectShowsTheUnit() {
    // The simulated unit's live state, read at connect.
    QCOMPARE(data().mic_vol, 26);
    QCOMPARE(data().eff_vol, 24);
    QCOMPARE(text(1042), QStringLiteral("0 dB"));
    QCOMPARE(control<QSlider>(1001)->value(), -26);
    QCOMPARE(text(1044), QStringLiteral("-6 dB"));
    QCOMPARE(control<QSlider>(1002)->value(), -24);
    QCOMPARE(text(1111), QStringLiteral("LR100%"));
    // The program table is filled at connect with 30 rows, numbered from 1 in column 0.
    auto* programs = control<QTableWidget>(1137);
    QCOMPARE(programs->rowCount(), 30);
    QVERIFY(programs->item(0, 1)->text().startsWith(QStringLiteral("Pop Vocal")));
    QCOMPARE(programs->item(0, 0)->text(), QStringLiteral("1"));
    QCOMPARE(programs->item(29, 0)->text(), QStringLiteral("30"));
}

// One row per control id, with its expected geometry in panel coordinates. A height of 0 marks a
// combo, whose height is left to the style.
void PanelTest::layoutPlacesEveryControl_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QRect>("rect");
    const struct {
        int id;
        QRect rect;
    } layout[] = {
        {1004, {70, 3, 26, 26}},      {1001, {33, 34, 26, 177}},   {1002, {90, 34, 26, 177}},
        {1042, {6, 240, 52, 16}},     {1044, {67, 240, 50, 16}},   {1058, {151, 63, 120, 0}},
        {1059, {298, 63, 98, 0}},     {1146, {175, 35, 145, 25}},  {1126, {325, 38, 70, 18}},
        {1057, {125, 85, 270, 120}},  {1016, {125, 210, 270, 29}}, {1190, {173, 243, 27, 21}},
        {1191, {204, 243, 27, 21}},   {1192, {235, 243, 27, 21}},  {1193, {266, 243, 27, 21}},
        {1194, {297, 243, 27, 21}},   {1197, {328, 243, 27, 21}},  {1198, {359, 243, 27, 21}},
        {1006, {72, 453, 28, 68}},    {1007, {169, 453, 28, 68}},  {1009, {267, 453, 28, 68}},
        {1008, {364, 453, 28, 68}},   {1047, {5, 476, 64, 18}},    {1048, {102, 476, 64, 18}},
        {1050, {200, 476, 64, 18}},   {1049, {297, 476, 64, 18}},  {1147, {5, 500, 60, 18}},
        {1149, {102, 500, 60, 18}},   {1153, {200, 500, 64, 18}},  {1151, {297, 500, 60, 18}},
        {1023, {435, 32, 24, 150}},   {1021, {495, 32, 24, 150}},  {1022, {550, 32, 24, 150}},
        {1018, {614, 32, 24, 130}},   {1445, {680, 32, 24, 130}},  {1019, {750, 32, 24, 130}},
        {1043, {405, 200, 50, 18}},   {1069, {470, 200, 44, 18}},  {1070, {520, 200, 44, 18}},
        {1066, {580, 178, 65, 18}},   {1446, {650, 178, 65, 18}},  {1067, {720, 178, 65, 18}},
        {1166, {580, 200, 65, 18}},   {1443, {650, 200, 65, 18}},  {1164, {720, 200, 65, 18}},
        {1423, {470, 231, 80, 18}},   {1116, {620, 231, 18, 18}},  {1115, {650, 231, 18, 18}},
        {1114, {680, 231, 18, 18}},   {1081, {460, 263, 270, 30}}, {1111, {730, 267, 50, 18}},
        {1137, {404, 328, 300, 195}},
    };
    for (const auto& entry : layout) {
        // The row is named after the id, so a failure names the control.
        QTest::newRow(QByteArray::number(entry.id).constData()) << entry.id << entry.rect;
    }
}

void PanelTest::layoutPlacesEveryControl() {
    QFETCH(int, id);
    QFETCH(QRect, rect);
    QWidget* widget = control<QWidget>(id);
    QVERIFY(widget->isVisible());
    // rowForId gives null for ids outside the control table, such as the buttons, and those take
    // the plain geometry check.
    const ControlRow* row = rowForId(id);
    // For a Spin control the listed rectangle covers the edit box and its spin buttons (sliderId)
    // together. Take 1147 at {5, 500, 60, 18}: the union of the two geometries must equal it, and
    // the spin's right edge must be the rectangle's right edge.
    if (row && row->mapping == Mapping::Spin) {
        // The text box with its spin buttons fills the rectangle.
        const QRect spin = control<QWidget>(row->sliderId)->geometry();
        QCOMPARE(widget->geometry().united(spin), rect);
        QCOMPARE(spin.right(), rect.right());
        QVERIFY(control<QWidget>(row->sliderId)->isVisible());
    } else if (rect.height() == 0) {
        // A combo: its drop-down takes what height it needs.
        QCOMPARE(widget->geometry().topLeft(), rect.topLeft());
        QCOMPARE(widget->width(), rect.width());
    } else {
        QCOMPARE(widget->geometry(), rect);
    }
}

void PanelTest::slidersStandOnTheDarkGround() {
    resetPanel();
    // The grab is taken once after the reset, and every slider is checked against it.
    const QImage panel = m_view->grab().toImage();
    for (int id : {1001, 1002, 1006, 1007, 1008, 1009, 1016, 1018, 1019, 1021, 1022, 1023, 1081,
                   1146, 1445}) {
        const QRect r = control<QSlider>(id)->geometry();
        // Pixels one inside the top-left and bottom-right corners must be the dark ground colour
        // (46, 46, 46), so no slider paints a style background over the panel.
        QCOMPARE(QColor(panel.pixel(r.left() + 1, r.top() + 1)), QColor(46, 46, 46));
        QCOMPARE(QColor(panel.pixel(r.right() - 1, r.bottom() - 1)), QColor(46, 46, 46));
    }
}

// The background's scale marks assume a knob kFaderKnobLength long whose
// centre runs from half a knob inside one end of the slider to half a knob
// inside the other; the knob is drawn where the style puts it.
void PanelTest::faderKnobsRunBetweenTheScaleEnds() {
    resetPanel();
    const int k = Skin::kFaderKnobLength;
    for (int id : {1001, 1002, 1006, 1007, 1008, 1009, 1016, 1018, 1019, 1021, 1022, 1023, 1081,
                   1146, 1445}) {
        auto* slider = control<QSlider>(id);
        const bool vertical = slider->orientation() == Qt::Vertical;
        const QRect r = slider->rect();
        const int length = vertical ? r.height() : r.width();
        // Both ends of the range are checked, where the knob must meet the scale marks.
        for (int value : {slider->minimum(), slider->maximum()}) {
            // The option is built as QSlider builds it for drawing, so subControlRect gives the
            // knob exactly where it is painted.
            QStyleOptionSlider opt;
            opt.initFrom(slider);
            opt.orientation = slider->orientation();
            if (!vertical) opt.state |= QStyle::State_Horizontal;
            opt.minimum = slider->minimum();
            opt.maximum = slider->maximum();
            opt.sliderPosition = opt.sliderValue = value;
            // QSlider draws a vertical slider upside down unless invertedAppearance is set, and a
            // horizontal one upside down only when it is set. The option copies that rule.
            opt.upsideDown =
                vertical ? !slider->invertedAppearance() : slider->invertedAppearance();
            const QRect knob = slider->style()->subControlRect(QStyle::CC_Slider, &opt,
                                                               QStyle::SC_SliderHandle, slider);
            // Across the groove the knob is inset 2 pixels on each side, and along it the knob is
            // exactly k long.
            QCOMPARE(vertical ? knob.height() : knob.width(), k);
            QCOMPARE(vertical ? knob.left() : knob.top(), 2);
            QCOMPARE(vertical ? knob.right() : knob.bottom(),
                     (vertical ? r.right() : r.bottom()) - 2);
            // The lowest value at the top (vertical) or the left end.
            const bool atStart = value == slider->minimum();
            // The centre pixel of a knob k long starting at p is p + (k - 1) / 2. For an 11-pixel
            // knob at the start end, the centre is 0 + 5 = 5, which equals 11 / 2.
            const int centre = vertical ? knob.top() + (k - 1) / 2 : knob.left() + (k - 1) / 2;
            QCOMPARE(centre, atStart ? k / 2 : length - 1 - k / 2);

            // Only the picture: nothing of it reaches the record or the unit.
            const QSignalBlocker quiet(slider);
            const int was = slider->value();
            slider->setValue(value);
            const QImage face = slider->grab().toImage();
            // The old value is put back, so the slider is left as it was found.
            slider->setValue(was);
            // The bright line across an enabled knob, a flat grey cap on a
            // disabled one.
            const QColor middle(face.pixel(knob.center()));
            // An enabled knob has a light line through its centre (lightness above 200). A
            // disabled one has a flat cap of exactly (74, 76, 80).
            QVERIFY2(slider->isEnabled() ? middle.lightness() > 200 : middle == QColor(74, 76, 80),
                     qPrintable(QStringLiteral("no knob drawn on %1 at %2").arg(id).arg(value)));
        }
    }
}

void PanelTest::initialisationReadsTheSettings() {
    resetPanel();
    // Only "english" exactly selects English.
    Settings::setLanguage(QStringLiteral("English"));
    // The model code set here becomes data().model at the next reinitialise.
    Settings::setModelCode(3);
    m_view->reinitialise();
    QCOMPARE(int(ver_lang), int(APPLANG_CHINESE));
    QCOMPARE(control<QTreeWidget>(1057)->headerItem()->text(0),
             Gbk("\xd0\xa7\xb9\xfb\xb2\xce\xca\xfd"));  // 效果参数
    QCOMPARE(int(data().model), 3);
    QCOMPARE(Settings::modelCode(0), 3);

    // With this stored key removed, reinitialise sets model 6, and Settings::modelCode then
    // reports 6 as well.
    Settings::store().remove(QStringLiteral("Settings/FirmTypeV104R"));
    // The lower-case value switches to English, which every later test expects.
    Settings::setLanguage(QStringLiteral("english"));
    m_view->reinitialise();
    QCOMPARE(int(ver_lang), int(APPLANG_ENGLISH));
    QCOMPARE(int(data().model), 6);
    QCOMPARE(Settings::modelCode(0), 6);
    QCOMPARE(control<QTreeWidget>(1057)->headerItem()->text(0), QStringLiteral("Effect Parameter"));
}

// position is the slider value, value the record field it stores, shown the edit box text, and
// frame the single frame the unit must receive. Mic volume position -20 stores 20, which reads -6
// dB. EQ band 3 position 9 stores 0 (9 - 9), which reads -9 dB. Balance position -30 stores 30,
// which reads R50%.
void PanelTest::slidersStoreShowAndSend_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("mic volume") << 1001 << -20 << 20 << "-6 dB" << guitest::Bytes({0x53, 0xD9, 20});
    QTest::newRow("effect volume")
        << 1002 << -10 << 10 << "-20 dB" << guitest::Bytes({0x57, 0x20, 0x17, 10});
    QTest::newRow("mic eq band 4")
        << 1009 << -3 << 12 << "3 dB" << guitest::Bytes({0x53, 0x15, 4, 12});
    QTest::newRow("mic eq band 3")
        << 1008 << 9 << 0 << "-9 dB" << guitest::Bytes({0x53, 0x15, 3, 0});
    QTest::newRow("music volume") << 1023 << -25 << 25 << "-5 dB"
                                  << guitest::Bytes({0x55, 0xD9, 25});
    // The subwoofer is the one row where the stored value is not the negated position: position 10
    // stores -10.
    QTest::newRow("subwoofer") << 1021 << 10 << -10 << "-10dB" << guitest::Bytes({0x55, 0xE7, 20});
    QTest::newRow("crossover") << 1022 << -45 << 45 << "165Hz" << guitest::Bytes({0x55, 0xF3, 45});
    QTest::newRow("bass") << 1018 << -20 << 20 << "8dB" << guitest::Bytes({0x55, 0x15, 2, 20});
    QTest::newRow("mid") << 1445 << -6 << 6 << "-6dB" << guitest::Bytes({0x55, 0x15, 3, 6});
    QTest::newRow("treble") << 1019 << -24 << 24 << "12dB" << guitest::Bytes({0x55, 0x15, 1, 24});
    QTest::newRow("balance") << 1081 << -30 << 30 << "R50%" << guitest::Bytes({0x55, 0x20, 30});
}

void PanelTest::slidersStoreShowAndSend() {
    QFETCH(int, id);
    QFETCH(int, position);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(QByteArray, frame);
    resetPanel();
    const ControlRow* row = rowForId(id);
    QVERIFY(row);
    moveSlider(id, position);
    // Each move must store, show and send, and exactly one frame goes out for it.
    QCOMPARE(fieldValue(data(), row->control), value);
    QCOMPARE(text(row->editId), shown);
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{frame});
    // The mid slider also writes music_eq_gain3_copy, which must follow the main field.
    if (id == 1445) QCOMPARE(data().music_eq_gain3_copy, value);
}

void PanelTest::verticalSliderKeysFollowThePicture() {
    resetPanel();
    auto* slider = control<QSlider>(1023);
    // Position -10 stores 10. One Up gives 11 and two Downs give 9, so the keys move the value the
    // way the knob moves on screen, even though the position is the negated value.
    moveSlider(1023, -10);
    // Up moves the knob up, which is a larger value.
    QTest::keyClick(slider, Qt::Key_Up);
    QCOMPARE(data().music_vol, 11);
    QTest::keyClick(slider, Qt::Key_Down);
    QTest::keyClick(slider, Qt::Key_Down);
    QCOMPARE(data().music_vol, 9);
    QVERIFY(slider->invertedAppearance());
}

// start is loaded into the record before the click; delta +1 clicks the upper half of the spin and
// -1 the lower half. Ends hold: band 4 stays at 40 (4000Hz), treble at 65 (15.0kHz), and the delay
// stays at 0. The delay shows half a millisecond per step: 5 reads 2.5ms.
void PanelTest::spinsStepStoreAndSend_data() {
    QTest::addColumn<int>("spin");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("mic band 1 up")
        << 1148 << 10 << 1 << 11 << "210Hz" << guitest::Bytes({0x53, 0x17, 1, 11});
    QTest::newRow("mic band 2 down")
        << 1150 << 20 << -1 << 19 << "1350Hz" << guitest::Bytes({0x53, 0x17, 2, 19});
    QTest::newRow("mic band 4 at top")
        << 1154 << 40 << 1 << 40 << "4000Hz" << guitest::Bytes({0x53, 0x17, 4, 40});
    QTest::newRow("treble freq at top")
        << 1165 << 65 << 1 << 65 << "15.0kHz" << guitest::Bytes({0x55, 0x17, 1, 65});
    QTest::newRow("mid freq") << 1444 << 8 << 1 << 9 << "1050Hz"
                              << guitest::Bytes({0x55, 0x17, 3, 9});
    QTest::newRow("delay up") << 1424 << 4 << 1 << 5 << "2.5ms" << guitest::Bytes({0x55, 0x42, 5});
    QTest::newRow("delay at bottom")
        << 1424 << 0 << -1 << 0 << "0.0ms" << guitest::Bytes({0x55, 0x42, 0});
}

void PanelTest::spinsStepStoreAndSend() {
    QFETCH(int, spin);
    QFETCH(int, start);
    QFETCH(int, delta);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(QByteArray, frame);
    const ControlRow* row = rowForId(spin);
    QVERIFY(row);
    // The field is written before resetPanel so that reinitialise loads the start value into the
    // spin. Reversing the two lines would test from the old value.
    setFieldValue(data(), row->control, start);
    resetPanel();
    auto* buttons = control<SpinButtons>(spin);
    QCOMPARE(buttons->position(), start);
    // The spin sits at the right edge of its text box.
    const QRect box = control<QLineEdit>(row->editId)->geometry();
    QCOMPARE(buttons->geometry().left(), box.right() + 1);
    QCOMPARE(buttons->geometry().top(), box.top());
    // The point is 2 pixels below the top for up and 3 above the bottom for down, well inside each
    // half.
    const QPoint at(buttons->width() / 2, delta > 0 ? 2 : buttons->height() - 3);
    QTest::mouseClick(buttons, Qt::LeftButton, {}, at);
    QCOMPARE(fieldValue(data(), row->control), value);
    QCOMPARE(buttons->position(), value);
    QCOMPARE(text(row->editId), shown);
    // A click at an end still sends one frame, with the unchanged value (band 4 at top sends 40).
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{frame});
}

// rewritten is the edit text after Return, and position is where the slider or spin moves. "-100"
// and "abc" both store the lowest gain 0, shown as -9 dB with the slider at 9. "3k" stores 20,
// read as 3000Hz, while "k3" falls to 0 (2000Hz). A delay of "30" is held to 42, which reads
// 21.0ms.
void PanelTest::typedValuesOnEnter_data() {
    QTest::addColumn<int>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("rewritten");
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("mic volume") << 1042 << "6" << 32 << "6 dB" << -32
                                << guitest::Bytes({0x53, 0xD9, 32});
    QTest::newRow("mic eq gain -100")
        << 1047 << "-100" << 0 << "-9 dB" << 9 << guitest::Bytes({0x53, 0x15, 1, 0});
    QTest::newRow("mic eq gain abc")
        << 1047 << "abc" << 0 << "-9 dB" << 9 << guitest::Bytes({0x53, 0x15, 1, 0});
    QTest::newRow("band 4 3k") << 1153 << "3k" << 20 << "3000Hz" << 20
                               << guitest::Bytes({0x53, 0x17, 4, 20});
    QTest::newRow("band 4 k3") << 1153 << "k3" << 0 << "2000Hz" << 0
                               << guitest::Bytes({0x53, 0x17, 4, 0});
    QTest::newRow("delay 2.5") << 1423 << "2.5" << 5 << "2.5ms" << 5
                               << guitest::Bytes({0x55, 0x42, 5});
    QTest::newRow("delay 30") << 1423 << "30" << 42 << "21.0ms" << 42
                              << guitest::Bytes({0x55, 0x42, 42});
    QTest::newRow("subwoofer") << 1069 << "-10" << -10 << "-10 dB" << 10
                               << guitest::Bytes({0x55, 0xE7, 20});
    QTest::newRow("bass gain") << 1066 << "5" << 17 << "5 dB" << -17
                               << guitest::Bytes({0x55, 0x15, 2, 17});
    QTest::newRow("treble freq") << 1164 << "15000" << 65 << "15.0kHz" << 65
                                 << guitest::Bytes({0x55, 0x17, 1, 65});
    QTest::newRow("crossover") << 1070 << "300" << 90 << "300Hz" << -90
                               << guitest::Bytes({0x55, 0xF3, 90});
    QTest::newRow("mic band 3") << 1151 << "5000" << 5 << "5000Hz" << 5
                                << guitest::Bytes({0x53, 0x17, 3, 5});
}

void PanelTest::typedValuesOnEnter() {
    QFETCH(int, edit);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, rewritten);
    QFETCH(int, position);
    QFETCH(QByteArray, frame);
    resetPanel();
    const ControlRow* row = rowForId(edit);
    QVERIFY(row);
    typeInto(edit, typed);
    QCOMPARE(fieldValue(data(), row->control), value);
    QCOMPARE(text(edit), rewritten);
    // Spin controls report a position through SpinButtons, sliders through their value.
    if (row->mapping == Mapping::Spin) {
        QCOMPARE(control<SpinButtons>(row->sliderId)->position(), position);
    } else {
        QCOMPARE(control<QSlider>(row->sliderId)->value(), position);
    }
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{frame});
}

void PanelTest::maximaHoldSlidersAndTypedValues() {
    resetPanel();
    // Lower limits for mic and subwoofer, so moves and typed values past them can be checked.
    data().mic_max_vol = 20;
    data().subw_max_vol = -6;
    m_view->reinitialise();
    m_sim.ClearLog();

    // The slider end (value 32) is held to the maximum 20, the slider is pushed back to -20, and
    // the frame carries 20.
    moveSlider(1001, -32);
    QCOMPARE(data().mic_vol, 20);
    QCOMPARE(control<QSlider>(1001)->value(), -20);
    QCOMPARE(text(1042), QStringLiteral("-6 dB"));
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x53, 0xD9, 20})});

    // Typed 6 dB is 32 too and is held the same way, so the text stays at -6 dB.
    typeInto(1042, QStringLiteral("6"));
    QCOMPARE(data().mic_vol, 20);
    QCOMPARE(text(1042), QStringLiteral("-6 dB"));

    // Subwoofer position 0 would store 0, above the maximum -6, so -6 is stored and the slider
    // goes to 6.
    moveSlider(1021, 0);
    QCOMPARE(data().subw_vol, -6);
    QCOMPARE(control<QSlider>(1021)->value(), 6);
    QCOMPARE(text(1069), QStringLiteral("-6dB"));
    takeFrameBytes(m_sim);
    // The reset restores the open limits for later tests.
    resetPanel();
}

void PanelTest::echoReverbCombosAndRatio() {
    resetPanel();
    auto* echo = control<QComboBox>(1058);
    auto* reverb = control<QComboBox>(1059);
    // Echo on, reverb off: no "Off" in the echo list.
    QCOMPARE(echo->itemText(0), QStringLiteral("Echo"));
    QCOMPARE(echo->count(), 4);
    QCOMPARE(echo->currentIndex(), 0);
    QCOMPARE(reverb->itemText(0), QStringLiteral("Off"));
    QCOMPARE(reverb->count(), 15);
    QVERIFY(!control<QSlider>(1146)->isEnabled());

    // Choosing a reverb while the echo is on gives ECHO&REV.
    choose(reverb, 3);
    QCOMPARE(int(data().eff_type), 0x23);
    QCOMPARE(int(data().eff_prev_type), 0x20);
    QCOMPARE(data().eff_ratio, 10);
    QCOMPARE(text(1126), QStringLiteral("ECHO&REV"));
    QCOMPARE(control<QSlider>(1146)->value(), 10);
    QVERIFY(control<QSlider>(1146)->isEnabled());
    QList<QByteArray> frames = takeFrameBytes(m_sim);
    QVERIFY(frames.size() >= 2);
    QCOMPARE(frames[0], guitest::Bytes({0x57, 0x20, 0x0A, 10}));
    QCOMPARE(frames[1], guitest::Bytes({0x57, 0x20, 0x00, 0x23}));
    QCOMPARE(control<QTreeWidget>(1057)->topLevelItemCount(), 18);

    // Echo off while the reverb stays: REV.
    focusCombo(echo);
    QCOMPARE(echo->itemText(0), QStringLiteral("Off"));
    QCOMPARE(echo->count(), 5);
    // Echo off leaves the reverb alone. The ratio goes to 20, its slider is disabled, and the
    // effect list selection returns to row 0.
    choose(echo, 0);
    QCOMPARE(int(data().eff_type), 0x03);
    QCOMPARE(data().eff_ratio, 20);
    QCOMPARE(text(1126), QStringLiteral("REV"));
    QVERIFY(!control<QSlider>(1146)->isEnabled());
    frames = takeFrameBytes(m_sim);
    QVERIFY(frames.size() >= 2);
    QCOMPARE(frames[0], guitest::Bytes({0x57, 0x23, 0x0A, 20}));
    QCOMPARE(frames[1], guitest::Bytes({0x57, 0x23, 0x00, 0x03}));
    QCOMPARE(data().effsub_sel, 0);

    // With the echo off the reverb list loses "Off".
    focusCombo(reverb);
    QCOMPARE(reverb->itemText(0), QStringLiteral("Short Room A"));
    QCOMPARE(reverb->count(), 14);
    // Index 3 with "Off" first becomes index 2 without it, so the same reverb stays chosen.
    QCOMPARE(reverb->currentIndex(), 2);

    // The echo comes back: ECHO&REV again.
    focusCombo(echo);
    // Index 1 is the first echo, now that "Off" is entry 0.
    choose(echo, 1);
    QCOMPARE(int(data().eff_type), 0x23);
    QCOMPARE(data().eff_ratio, 10);
    takeFrameBytes(m_sim);
    resetPanel();
}

void PanelTest::comboRefillsOnFocus() {
    resetPanel();
    auto* echo = control<QComboBox>(1058);
    // The record changes behind the combo; focus brings the list up to date.
    data().eff_type = 0x43;
    QCOMPARE(echo->count(), 4);
    focusCombo(echo);
    QCOMPARE(echo->count(), 5);
    QCOMPARE(echo->currentText(), QStringLiteral("Stereo Echo"));
    // No echo while the reverb is off cannot be chosen.
    data().eff_type = 0x40;
    focusCombo(echo);
    QVERIFY(!items(echo).contains(QStringLiteral("Off")));
    resetPanel();
}

void PanelTest::ratioAndBalanceTexts() {
    resetPanel();
    data().eff_type = 0x23;
    data().eff_ratio = 10;
    m_view->reinitialise();
    const struct {
        int position;
        const char* text;
    } ratios[] = {{0, "ECHO"}, {10, "ECHO&REV"}, {20, "REV"}, {3, "ECHO 85%"}, {17, "REV 85%"}};
    for (const auto& r : ratios) {
        moveSlider(1146, r.position);
        QCOMPARE(data().eff_ratio, r.position);
        QCOMPARE(text(1126), QString::fromLatin1(r.text));
        QCOMPARE(takeFrameBytes(m_sim).value(0), guitest::Bytes({0x57, 0x23, 0x0A, r.position}));
    }
    const struct {
        int position;
        const char* text;
    } balances[] = {{0, "L0%"}, {-20, "LR100%"}, {-40, "R0%"}, {-19, "L95%"}};
    for (const auto& b : balances) {
        moveSlider(1081, b.position);
        QCOMPARE(data().music_balance, -b.position);
        QCOMPARE(text(1111), QString::fromLatin1(b.text));
    }
    takeFrameBytes(m_sim);
    resetPanel();
}

void PanelTest::pitchButtons() {
    resetPanel();
    Skin skin;
    const struct {
        int id;
        int from;
        int to;
    } presses[] = {
        {1116, 10, 6},   // flat at #3: b1
        {1114, 2, 8},    // sharp at b5: #1
        {1114, 14, 14},  // sharp at #7 stays
        {1115, 3, 7},    // natural
        {1116, 0, 0},
    };
    for (const auto& p : presses) {
        // The pitch is written to the record without a reload. The button works from the record's
        // current value, and the pitch picture is redrawn from the result.
        data().pitch = p.from;
        QTest::mouseClick(control<PictureButton>(p.id), Qt::LeftButton);
        QCOMPARE(data().pitch, p.to);
        // Every press sends one frame, even when the pitch stays the same (14 to 14, 0 to 0).
        QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x55, 0x19, p.to})});
        const QImage panel = m_view->grab().toImage();
        QCOMPARE(Region(panel, QRect(geometry::kPitchPicturePos, geometry::kPitchPictureSize)),
                 skin.pitchPicture(p.to).toImage().convertToFormat(QImage::Format_RGB32));
    }
    resetPanel();
}

void PanelTest::feedbackToggles() {
    resetPanel();
    Skin skin;
    const int before = data().mic_switch;
    auto* button = control<PictureButton>(1004);
    QTest::mouseClick(button, Qt::LeftButton);
    // One click flips mic_switch. The last byte of the frame depends on the state before the
    // click, and the button picture follows the new state.
    QCOMPARE(data().mic_switch != 0, before == 0);
    QCOMPARE(takeFrameBytes(m_sim),
             QList<QByteArray>{guitest::Bytes({0x53, 0x19, before == 0 ? 0x00 : 0xFF})});
    QCOMPARE(button->picture().toImage(), skin.feedbackPicture(before == 0).toImage());
    // The second click restores the switch, so later tests find it as it was.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(data().mic_switch != 0, before != 0);
    takeFrameBytes(m_sim);
}

void PanelTest::effectParameterList() {
    resetPanel();
    auto* list = control<QTreeWidget>(1057);
    auto* slider = control<QSlider>(1016);
    // Echo without reverb: eleven rows.
    QCOMPARE(list->topLevelItemCount(), 11);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Effect Parameter"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Effect Value"));
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("Direct Volume"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("Echo Time"));
    QCOMPARE(list->palette().color(QPalette::Text), QColor(0, 0, 200));
    QVERIFY(list->topLevelItem(0)->isSelected());
    // Each column takes half the client width inside the frame, and the second is 10 pixels
    // narrower.
    QCOMPARE(list->columnWidth(0), (list->width() - 2 * list->frameWidth()) / 2);
    QCOMPARE(list->columnWidth(1), (list->width() - 2 * list->frameWidth()) / 2 - 10);

    QTreeWidgetItem* depth = list->topLevelItem(2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(depth).center());
    QVERIFY(depth->isSelected());
    // Clicking a row makes it the one the effect slider edits, and the slider's maximum becomes
    // that row's maximum (100 for row 2).
    QCOMPARE(data().effsub_sel, 2);
    QVERIFY(slider->isEnabled());
    QCOMPARE(slider->maximum(), 100);
    moveSlider(1016, 37);
    QCOMPARE(data().effsub_val[2], 37);
    QCOMPARE(depth->text(1), QStringLiteral("37%"));
    // Moving the slider to 37 stores effsub_val[2], rewrites the row's value column, and sends one
    // frame.
    QCOMPARE(takeFrameBytes(m_sim), QList<QByteArray>{guitest::Bytes({0x57, 0x20, 0x11, 37})});

    QTreeWidgetItem* time = list->topLevelItem(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(time).center());
    QCOMPARE(data().effsub_sel, 1);
    // Row 1 has maximum 120 and shows 10 ms per step: 30 reads 300ms.
    QCOMPARE(slider->maximum(), 120);
    moveSlider(1016, 30);
    QCOMPARE(time->text(1), QStringLiteral("300ms"));

    // A refill selects row 0, and the slider serves that row.
    m_view->reinitialise();
    QVERIFY(list->topLevelItem(0)->isSelected());
    QCOMPARE(data().effsub_sel, 0);
    QCOMPARE(slider->maximum(), data().effsub_max[0]);
    QCOMPARE(slider->value(), data().effsub_val[0]);
    takeFrameBytes(m_sim);
    resetPanel();
}

void PanelTest::defaultEffectButton() {
    resetPanel();
    // Button 1191 recalls preset 1.
    QTest::mouseClick(control<QPushButton>(1191), Qt::LeftButton);
    CQVDATA& d = data();
    QCOMPARE(d.cur_preset, 1);
    QCOMPARE(int(d.eff_type), int(d.preset_type[1]));
    // The preset's four EQ bands 0 to 3 are copied into mic bands 1 to 4 of the record.
    for (int b = 0; b < 4; ++b) {
        QCOMPARE(d.mic_eq_gain[b + 1], int(d.preset_eq_gain[1][b]));
        QCOMPARE(d.mic_eq_freq[b + 1], int(d.preset_eq_freq[1][b]));
    }
    // Every control shows the new state at once, the EQ bands included.
    QCOMPARE(control<QSlider>(1006)->value(), 9 - d.mic_eq_gain[1]);
    QCOMPARE(text(1149), qtText(valueText(PanelControl::MicEqFreq2, d.mic_eq_freq[2])));
    QCOMPARE(text(1126), qtText(ratioText(d.eff_ratio, true)));
    QCOMPARE(control<QTreeWidget>(1057)->topLevelItemCount(),
             int(effectListRows(d.effsub_pos).size()));
    const QList<QByteArray> frames = takeFrameBytes(m_sim);
    QVERIFY(frames.size() >= 2);
    // The ratio frame comes first, then the recall frame, whose third byte is the preset number.
    QCOMPARE(frames[0], guitest::Bytes({0x57, d.eff_type, 0x0A, d.eff_ratio}));
    QCOMPARE(frames[1].left(3), guitest::Bytes({0x58, 0x12, 1}));
    resetPanel();
}

// A held spin's repeat that fires while a default effect is recalled (its
// timer runs in the wait) becomes a transaction of its own after the recall,
// never one inside it.
void PanelTest::spinRepeatDuringARecallWaitsForIt() {
    resetPanel();
    // Replies delayed by 40 ms, so the recall still waits when the 30 ms repeat timer fires.
    unitsim::Faults slow;
    slow.reply_delay_ms = 40;
    m_sim.SetFaults(slow);
    auto* spin = control<SpinButtons>(1424);
    const int before = data().center_delay;
    QTimer repeat;
    repeat.setSingleShot(true);
    // This emits the step request as a held spin's own repeat would.
    connect(&repeat, &QTimer::timeout, spin, [spin] { emit spin->stepRequested(1); });
    repeat.start(30);
    QTest::mouseClick(control<QPushButton>(1192), Qt::LeftButton);
    // The faults are cleared once the click returns, so the exchange that follows is fast.
    m_sim.SetFaults(unitsim::Faults{});
    // QTRY_COMPARE waits for the delayed step to be stored.
    QTRY_COMPARE(data().center_delay, before + 1);

    const QList<QByteArray> frames = takeFrameBytes(m_sim);
    // Exactly three frames: the recall's two, then the delay step on its own, with the preset's
    // values read after the recall.
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames[0],
             guitest::Bytes({0x57, data().preset_type[2], 0x0A, data().preset_ratio[2]}));
    QCOMPARE(frames[1].left(3), guitest::Bytes({0x58, 0x12, 2}));
    QCOMPARE(frames[2], guitest::Bytes({0x55, 0x42, before + 1}));
    resetPanel();
}

void PanelTest::lockBitsDisableAndShowZero() {
    resetPanel();
    CQVDATA& d = data();
    d.eff_type = 0x23;
    d.eff_ratio = 14;
    d.mic_vol = 30;
    d.mic_eq_gain[1] = 15;
    d.mic_eq_gain[4] = 3;
    d.pitch = 11;
    d.lock_mask[0] = kLockMicVol.mask | kLockMicEffect.mask;
    d.lock_mask[1] = kLockMusPitch.mask;
    m_view->reinitialise();

    // A locked control is disabled and shows position 0, while the record keeps its value. mic_vol
    // 30 stays stored, but slider 1001 reads 0 and the text reads -26 dB (0 - 26).
    QVERIFY(!control<QSlider>(1001)->isEnabled());
    QVERIFY(!control<QLineEdit>(1042)->isEnabled());
    QCOMPARE(control<QSlider>(1001)->value(), 0);
    QCOMPARE(text(1042), QStringLiteral("-26 dB"));
    QCOMPARE(d.mic_vol, 30);
    // Band 1's gain is locked, so it shows gain 0 as -9 dB.
    QVERIFY(!control<QSlider>(1006)->isEnabled());
    QCOMPARE(text(1047), QStringLiteral("-9 dB"));
    // Band 4 answers to MICPARA but still shows 0 under MICEFFECT.
    QVERIFY(control<QSlider>(1009)->isEnabled());
    QCOMPARE(text(1050), QStringLiteral("-9 dB"));
    // Band 1's frequency spin stays enabled under these locks while its edit box is disabled.
    QVERIFY(control<SpinButtons>(1148)->isEnabled());
    QVERIFY(!control<QLineEdit>(1147)->isEnabled());
    QVERIFY(!control<QComboBox>(1058)->isEnabled());
    QVERIFY(!control<QComboBox>(1059)->isEnabled());
    QVERIFY(!control<QSlider>(1146)->isEnabled());
    // The ratio text reads ECHO for position 0, while eff_ratio keeps 14.
    QCOMPARE(text(1126), QStringLiteral("ECHO"));
    QCOMPARE(d.eff_ratio, 14);
    for (int id : {1114, 1115, 1116}) QVERIFY(!control<PictureButton>(id)->isEnabled());
    QVERIFY(control<QSlider>(1023)->isEnabled());
    QVERIFY(control<QTreeWidget>(1057)->isEnabled());

    Skin skin;
    const QImage panel = m_view->grab().toImage();
    // The locked pitch shows the picture for 7, not the record's 11.
    QCOMPARE(Region(panel, QRect(geometry::kPitchPicturePos, geometry::kPitchPictureSize)),
             skin.pitchPicture(7).toImage().convertToFormat(QImage::Format_RGB32));
    // The EQ graph is drawn flat, with every gain at 9 (0 dB), while the record's frequencies stay
    // as they are.
    QCOMPARE(Region(panel, geometry::kEqGraphRect),
             Skin::eqGraphImage(
                 {9, 9, 9, 9},
                 {d.mic_eq_freq[1], d.mic_eq_freq[2], d.mic_eq_freq[3], d.mic_eq_freq[4]}, false)
                 .convertToFormat(QImage::Format_RGB32));
    savePicture(QStringLiteral("panel-locked-en.png"));

    // The other locks disable band 4, the band-1 spin, the effect list, its slider and the program
    // table.
    d.lock_mask[0] = kLockMicPara.mask | kLockMicProg.mask;
    d.lock_mask[1] = 0;
    m_view->reinitialise();
    QVERIFY(!control<QSlider>(1009)->isEnabled());
    QVERIFY(!control<SpinButtons>(1148)->isEnabled());
    QVERIFY(control<QLineEdit>(1147)->isEnabled());
    QVERIFY(!control<QTreeWidget>(1057)->isEnabled());
    QVERIFY(!control<QSlider>(1016)->isEnabled());
    QVERIFY(!control<QTableWidget>(1137)->isEnabled());
    // Band 4's gain 3 shows as -6 dB (3 - 9) now that nothing zeroes it.
    QCOMPARE(text(1050), QStringLiteral("-6 dB"));
    resetPanel();
}

void PanelTest::eqGraphFlatAndBell() {
    resetPanel();
    CQVDATA& d = data();
    // A gain of 9 is 0 dB, so all four bands are flat.
    for (int b = 1; b <= 4; ++b) d.mic_eq_gain[b] = 9;
    d.mic_eq_freq[2] = 12;  // 1000 Hz
    m_view->reinitialise();
    QImage graph = Region(m_view->grab().toImage(), geometry::kEqGraphRect);
    const QRgb curve = qRgb(0, 255, 0);
    // Flat: nothing of the curve colour inside the frame off the 0 dB line.
    for (int x = kEqGraphLeft + 2; x < kEqGraphRight; ++x) {
        QCOMPARE(graph.pixel(x, kEqZeroDbY), curve);
        for (int y = kEqGraphTop + 1; y < kEqGraphBottom; ++y) {
            if (y != kEqZeroDbY && graph.pixel(x, y) == curve)
                QFAIL(qPrintable(QStringLiteral("curve off 0 dB at %1,%2").arg(x).arg(y)));
        }
    }

    // Typing a gain redraws the graph with the band's bell at its column.
    typeInto(1048, QStringLiteral("9"));
    // Typing 9 dB stores 18 (9 + 9).
    QCOMPARE(d.mic_eq_gain[2], 18);
    graph = Region(m_view->grab().toImage(), geometry::kEqGraphRect);
    QCOMPARE(graph,
             Skin::eqGraphImage({9, 18, 9, 9},
                                {d.mic_eq_freq[1], 12, d.mic_eq_freq[3], d.mic_eq_freq[4]}, false)
                 .convertToFormat(QImage::Format_RGB32));
    // The top of the bell, and the middle of its flat crest.
    int peakY = kEqGraphBottom;
    QList<int> crest;
    for (int x = kEqGraphLeft + 2; x < kEqGraphRight; ++x) {
        for (int y = kEqGraphTop + 1; y < kEqZeroDbY; ++y) {
            if (graph.pixel(x, y) != curve) continue;
            if (y < peakY) {
                peakY = y;
                crest.clear();
            }
            if (y == peakY) crest << x;
            // Only the topmost curve pixel of each column counts.
            break;
        }
    }
    QVERIFY(!crest.isEmpty());
    // The midpoint of the crest is the peak. It must lie within 2 pixels of the 1000 Hz column
    // plus the fixed 26 offset.
    const int peakX = (crest.front() + crest.back()) / 2;
    const int expected = kEqGraphLeft + eqColumn(1000) + 26;
    QVERIFY2(std::abs(peakX - expected) <= 2,
             qPrintable(QStringLiteral("peak at %1, expected %2").arg(peakX).arg(expected)));
    // +9 dB at 5 pixels per dB, give or take the bell's own shape.
    QVERIFY2(peakY < kEqZeroDbY - 30, qPrintable(QString::number(peakY)));
    takeFrameBytes(m_sim);
    resetPanel();
}

void PanelTest::programListModes() {
    resetPanel();
    auto* list = control<QTableWidget>(1137);
    QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("Program"));
    QCOMPARE(list->horizontalHeaderItem(1)->text(), QStringLiteral("Name"));
    // The column widths are 3/10 and 7/10 of the width inside the frame, the second less 10
    // pixels.
    const int client = list->width() - 2 * list->frameWidth();
    QCOMPARE(list->columnWidth(0), client * 3 / 10);
    QCOMPARE(list->columnWidth(1), client * 7 / 10 - 10);
    QCOMPARE(list->rowCount(), 30);
    QCOMPARE(list->currentRow(), data().cur_prog);

    data().cur_preset = 3;
    // This click on the tab area switches the table to the 7 presets. Names come from eff_list,
    // read as GBK up to 30 bytes, and cur_preset 3 is the selected row.
    guitest::clickAt(m_view.get(), QPoint(480, 316));
    QCOMPARE(list->rowCount(), 7);
    for (int j = 0; j < 7; ++j) {
        QCOMPARE(list->item(j, 0)->text(), QString::number(j + 1));
        QCOMPARE(list->item(j, 1)->text(), qtText(fromGbk(data().eff_list[j], 30)));
    }
    QCOMPARE(list->selectionModel()->selectedRows().value(0).row(), 3);
    Skin skin;
    QCOMPARE(Region(m_view->grab().toImage(), geometry::kTabRect),
             skin.tabPicture(true, true).toImage().convertToFormat(QImage::Format_RGB32));

    // A click on a row selects that preset.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(5, 1)).center());
    QCOMPARE(data().cur_preset, 5);

    // The right edge of the USER half belongs to Preset.
    guitest::clickAt(m_view.get(), QPoint(459, 310));
    QCOMPARE(list->rowCount(), 7);
    guitest::clickAt(m_view.get(), QPoint(458, 310));
    QCOMPARE(list->rowCount(), 30);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(2, 1)).center());
    QCOMPARE(data().cur_prog, 2);
    QCOMPARE(Region(m_view->grab().toImage(), geometry::kTabRect),
             skin.tabPicture(false, true).toImage().convertToFormat(QImage::Format_RGB32));
    // Changing tabs and selecting presets or programs sends nothing to the unit.
    QVERIFY(takeFrameBytes(m_sim).isEmpty());
}

void PanelTest::languageSwitchedTwiceReturns() {
    resetPanel();
    // Gathers every text that follows the language: the effect list headers and rows, the program
    // headers, both combos and the ratio text, which comes last.
    auto capture = [this] {
        QStringList all;
        auto* list = control<QTreeWidget>(1057);
        all << list->headerItem()->text(0) << list->headerItem()->text(1);
        for (int i = 0; i < list->topLevelItemCount(); ++i) all << list->topLevelItem(i)->text(0);
        auto* programs = control<QTableWidget>(1137);
        all << programs->horizontalHeaderItem(0)->text()
            << programs->horizontalHeaderItem(1)->text();
        all << items(control<QComboBox>(1058)) << items(control<QComboBox>(1059));
        all << text(1126);
        return all;
    };
    QSignalSpy changed(m_view.get(), &CTovarView::languageChanged);
    const QStringList english = capture();
    const QImage englishPanel = m_view->grab().toImage();

    // One switch changes the global ver_lang, writes the language setting and emits
    // languageChanged once.
    m_view->onChinese();
    QCOMPARE(int(ver_lang), int(APPLANG_CHINESE));
    QCOMPARE(Settings::language(), QStringLiteral("chinese"));
    QCOMPARE(changed.count(), 1);
    const QStringList chinese = capture();
    // The same number of texts in either language, so the comparison is item by item.
    QCOMPARE(chinese.size(), english.size());
    QCOMPARE(chinese[0], Gbk("\xd0\xa7\xb9\xfb\xb2\xce\xca\xfd"));       // 效果参数
    QCOMPARE(chinese[1], Gbk("\xd0\xa7\xb9\xfb\xd6\xb5"));               // 效果值
    QVERIFY(chinese.contains(Gbk("\xb3\xcc\xca\xbd\xd0\xf2\xba\xc5")));  // 程式序号
    QVERIFY(chinese.contains(Gbk("\xbb\xd8\xc9\xf9")));                  // 回声
    QCOMPARE(chinese.last(), Gbk("\xbb\xd8\xc9\xf9"));                   // 回声
    QVERIFY(chinese != english);
    // The other background at the next paint.
    const QRect caption(404, 263, 53, 30);
    QVERIFY(Region(m_view->grab().toImage(), caption) != Region(englishPanel, caption));
    savePicture(QStringLiteral("panel-zh.png"));

    m_view->onEnglish();
    QCOMPARE(Settings::language(), QStringLiteral("english"));
    QCOMPARE(changed.count(), 2);
    // Switching back restores every text and the caption pixels exactly.
    QCOMPARE(capture(), english);
    QCOMPARE(Region(m_view->grab().toImage(), caption), Region(englishPanel, caption));
    QVERIFY(takeFrameBytes(m_sim).isEmpty());
}

void PanelTest::mouseWheelChangesNothing() {
    resetPanel();
    for (int id : {1001, 1081, 1016}) {
        auto* slider = control<QSlider>(id);
        const int before = slider->value();
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        // An angle delta of 120 is one wheel step in Qt. The panel must swallow it, so the slider
        // does not move.
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        QCOMPARE(slider->value(), before);
    }
    auto* echo = control<QComboBox>(1058);
    const int index = echo->currentIndex();
    // The combo gets a step the other way and must keep its index.
    QWheelEvent wheel(QPointF(5, 5), echo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(echo, &wheel);
    QCOMPARE(echo->currentIndex(), index);
    // The record still matches the unmoved mic slider, and no frame was sent.
    QCOMPARE(data().mic_vol, -control<QSlider>(1001)->value());
    QVERIFY(takeFrameBytes(m_sim).isEmpty());
}

void PanelTest::disconnectKeepsPanelUsable() {
    resetPanel();
    QSignalSpy state(m_view.get(), &CTovarView::deviceStateChanged);
    m_view->onDisconnect();
    QCOMPARE(data().connected, 0);
    // After disconnecting, the panel reports itself unlocked, and the first frame sent carries the
    // two bytes checked below.
    QCOMPARE(data().panel_unlocked, 1);
    QVERIFY(!state.isEmpty());
    QCOMPARE(takeFrameBytes(m_sim).value(0), guitest::Bytes({0x30, 0x00}));
    // Offline changes go into the record only.
    const int unitValue = m_sim.State().current[unitsim::cs::kMusicVol];
    // The offline value is 12 unless the unit already holds 12, in which case it is 13, so the
    // offline move is always a real difference.
    const int offline = unitValue == 12 ? 13 : 12;
    QVERIFY(control<QSlider>(1023)->isEnabled());
    moveSlider(1023, -offline);
    QCOMPARE(data().music_vol, offline);
    // While offline, a move changes only the record and sends nothing.
    QVERIFY(takeFrameBytes(m_sim).isEmpty());

    // Connect again: asked about the unsaved change, the record is the
    // unit's once more.
    m_view->onConnect();
    // Reconnecting with an offline change raises one message with three buttons. It is cleared
    // here so cleanup does not fail the test.
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].buttonTexts.size(), 3);
    m_messages.clear();
    QCOMPARE(data().connected, 1);
    // After connecting, the record and the music volume text take the unit's value again.
    QCOMPARE(data().music_vol, unitValue);
    QCOMPARE(text(1043), qtText(valueText(PanelControl::MusicVolume, unitValue)));
    takeFrameBytes(m_sim);
}

void PanelTest::screenshots() {
    resetPanel();
    // An effect type and ratio chosen for the pictures, loaded with reinitialise before the first
    // save.
    data().eff_type = 0x2E;
    data().eff_ratio = 12;
    m_view->reinitialise();
    savePicture(QStringLiteral("panel-en.png"));
    m_view->onChinese();
    savePicture(QStringLiteral("panel-zh.png"));
    // The preset tab for the third picture, then x = 420 goes back to the program list before
    // English is restored.
    guitest::clickAt(m_view.get(), QPoint(480, 316));
    savePicture(QStringLiteral("panel-zh-preset.png"));
    guitest::clickAt(m_view.get(), QPoint(420, 316));
    m_view->onEnglish();
    resetPanel();
}

// QTEST_MAIN builds the application and runs the private slots in declaration order, which is why
// the language and settings left by earlier tests matter to later ones.
QTEST_MAIN(PanelTest)
#include "test_panel.moc"
