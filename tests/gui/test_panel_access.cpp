// The panel for keyboard and screen-reader users: what each control says of
// itself (name, value as the panel shows it, range in the panel's units,
// checked states), the fader keys, and Tab leaving the program list.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QtTest>

#include "melkaron/core/panelrules.h"
#include "melkaron/panel/skin.h"
#include "melkaron/ui/panelwidgets.h"
#include "panel_support.h"

using namespace melkaron;

// Checks what the panel tells Qt's accessibility layer and how it answers the keyboard. It
// compares each control's role, name, value text and numeric range with the edit box beside it,
// and checks fader and spin keys, focus frames, checked states of toggles and tabs, combo box
// names, and Tab leaving the program table. The fixture's m_doc and m_view are shared by all
// slots. Before each slot, init writes fixed values into the record and rebuilds the widgets from
// it. Every slot that changes a field directly calls showRecord before reading the widgets,
// because the controls only reread the record then.
Q_DECLARE_METATYPE(melkaron::PanelControl)

class PanelAccessTest : public QObject, public PanelOnUnit {
    Q_OBJECT

private:
    // The record the widgets are built from; tests write raw field values here and then call
    // showRecord.
    CQVDATA& data() { return m_doc->data(); }
    template <class W>
    W* control(const QString& name) {
        // findChild searches all descendants by object name, which is the control's numeric id as
        // a string, so several widget types can be fetched with one id scheme.
        auto* w = m_view->findChild<W*>(name);
        // The warning names the missing id; the null pointer is still returned to the caller.
        if (!w) qWarning("no control %s", qPrintable(name));
        return w;
    }
    static QAccessibleInterface* access(QObject* o) {
        return QAccessible::queryAccessibleInterface(o);
    }
    // Rebuilds every control from the record; without it a direct write to data() would not show
    // on the panel.
    void showRecord() { m_view->reinitialise(); }

private slots:
    void initTestCase() {
        openPanel();
        // openPanel reports its own failure through QtTest, so the connect below is skipped when
        // the panel did not open.
        if (QTest::currentTestFailed()) return;
        m_view->onConnect();
        // connected must be 1 before any slot runs.
        QCOMPARE(data().connected, 1);
        m_view->activateWindow();
        // Focus changes and key clicks in later slots only take effect in the active window, so
        // the test waits here until the window is active.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
    }
    void cleanupTestCase() { closePanel(); }
    void init() {
        CQVDATA& d = data();
        // Both lock_mask words are cleared so that every slot starts from the same record,
        // whatever an earlier slot left.
        d.lock_mask[0] = d.lock_mask[1] = 0;
        // Fixed maxima keep the data rows' ranges true; for example, mic_max_vol 32 is why End on
        // the MIC fader gives 32.
        d.mic_max_vol = 32;
        d.eff_max_vol = 30;
        d.music_max_vol = 30;
        d.subw_max_vol = 0;
        d.eff_type = 0x21;
        d.eff_ratio = 10;
        // The controls are rebuilt once the record is reset, so they match it before the slot
        // runs.
        showRecord();
    }

    // Every fader and spin: named by its label, its value the text beside
    // it, its number and range in the text's units.
    void everyScaleSaysWhatThePanelShows() {
        // Rows mapped as Spin must report the SpinBox role; every other row must report Slider.
        for (const ControlRow& r : allRows()) {
            const bool spin = r.mapping == Mapping::Spin;
            QWidget* w = control<QWidget>(QString::number(r.sliderId));
            QAccessibleInterface* a = access(w);
            QVERIFY(a);
            QCOMPARE(a->role(), spin ? QAccessible::SpinBox : QAccessible::Slider);
            QCOMPARE(a->text(QAccessible::Name), qtText(paramLabel(paramOf(r.control))));
            // The edit box next to the control, found by the row's editId, holds the text the user
            // sees; the accessible value must equal it exactly.
            const QString shown = control<QLineEdit>(QString::number(r.editId))->text();
            QCOMPARE(a->text(QAccessible::Value), shown);
            QVERIFY(a->textInterface());
            // The text interface must return the same string over its whole length, from 0 to
            // characterCount.
            QCOMPARE(a->textInterface()->text(0, a->textInterface()->characterCount()), shown);
            QAccessibleValueInterface* v = a->valueInterface();
            QVERIFY(v);
            const int value = shownValue(data(), r.control);
            // The accessible number is in the text's units, from paramNumber, not the raw field
            // value.
            QCOMPARE(v->currentValue().toDouble(), paramNumber(paramOf(r.control), value));
            // The range must be non-empty and must contain the current value.
            QVERIFY(v->minimumValue().toDouble() < v->maximumValue().toDouble());
            QVERIFY(v->minimumValue().toDouble() <= v->currentValue().toDouble());
            QVERIFY(v->currentValue().toDouble() <= v->maximumValue().toDouble());
        }
    }

    // The readings a screen reader gave before: the inverted positions.
    void readingsInThePanelsUnits_data() {
        QTest::addColumn<PanelControl>("control");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // MIC raw 26 reads 0 dB over -26..6, so the displayed dB is raw minus 26 and the raw range
        // 0..32 spans 32 dB.
        QTest::newRow("MIC volume 0 dB")
            << PanelControl::MicVolume << 26 << "0 dB" << 0.0 << -26.0 << 6.0;
        QTest::newRow("bass 0 dB") << PanelControl::BassGain << 12 << "0dB" << 0.0 << -12.0 << 12.0;
        QTest::newRow("crossover 30 Hz")
            << PanelControl::Crossover << 0 << "30Hz" << 30.0 << 30.0 << 300.0;
        // Balance is inverted: raw 20 is centred and raw 40 is -100 (all left), so the raw value
        // grows toward the left.
        QTest::newRow("balance centred")
            << PanelControl::Balance << 20 << "LR100%" << 0.0 << -100.0 << 100.0;
        QTest::newRow("balance all left")
            << PanelControl::Balance << 40 << "R0%" << -100.0 << -100.0 << 100.0;
        // The subwoofer field is stored already in dB: raw -6 reads -6 dB over -30..0.
        QTest::newRow("subwoofer -6 dB")
            << PanelControl::Subwoofer << -6 << "-6dB" << -6.0 << -30.0 << 0.0;
        QTest::newRow("treble 2.0 kHz")
            << PanelControl::TrebleFreq << 0 << "2.0kHz" << 2.0 << 2.0 << 15.0;
    }
    void readingsInThePanelsUnits() {
        QFETCH(PanelControl, control);
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(double, number);
        QFETCH(double, low);
        QFETCH(double, high);
        // Writes the raw field; the slider is then found through the row's sliderId.
        setFieldValue(data(), control, value);
        showRecord();
        QAccessibleInterface* a =
            access(this->control<QWidget>(QString::number(row(control).sliderId)));
        // Any U+2212 minus sign in the accessible text is turned into an ASCII hyphen, so the rows
        // can be written with a plain '-'.
        QCOMPARE(a->text(QAccessible::Value).replace(QChar(0x2212), QLatin1Char('-')), text);
        QCOMPARE(a->valueInterface()->currentValue().toDouble(), number);
        QCOMPARE(a->valueInterface()->minimumValue().toDouble(), low);
        QCOMPARE(a->valueInterface()->maximumValue().toDouble(), high);
    }

    // Keys follow the picture: Home at the bottom, End at the top, PageUp by
    // one tick mark.
    void faderKeys_data() {
        QTest::addColumn<PanelControl>("control");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("value");
        // From raw 20, Home goes to 0 and End to 32 (the mic_max_vol set in init), PageUp adds 3
        // (one tick) and Up adds 1.
        QTest::newRow("MIC Home") << PanelControl::MicVolume << 20 << int(Qt::Key_Home) << 0;
        QTest::newRow("MIC End") << PanelControl::MicVolume << 20 << int(Qt::Key_End) << 32;
        QTest::newRow("MIC PageUp") << PanelControl::MicVolume << 20 << int(Qt::Key_PageUp) << 23;
        QTest::newRow("MIC PageDown")
            << PanelControl::MicVolume << 20 << int(Qt::Key_PageDown) << 17;
        QTest::newRow("MIC Up") << PanelControl::MicVolume << 20 << int(Qt::Key_Up) << 21;
        // End at the top stays at 32 and does not go past the maximum.
        QTest::newRow("MIC End at top") << PanelControl::MicVolume << 32 << int(Qt::Key_End) << 32;
        QTest::newRow("EQ gain Home") << PanelControl::MicEqGain1 << 9 << int(Qt::Key_Home) << 0;
        QTest::newRow("EQ gain End") << PanelControl::MicEqGain1 << 9 << int(Qt::Key_End) << 18;
        // The subwoofer End goes to 0, its top; PageDown from -20 goes to -23, again one tick of
        // 3.
        QTest::newRow("subwoofer End") << PanelControl::Subwoofer << -20 << int(Qt::Key_End) << 0;
        QTest::newRow("subwoofer PageDown")
            << PanelControl::Subwoofer << -20 << int(Qt::Key_PageDown) << -23;
        // Because balance is inverted, Home (the bottom of the picture, all left) goes to raw 40
        // and End to raw 0. Right lowers the raw value by 1, from 20 to 19.
        QTest::newRow("balance Home: all left")
            << PanelControl::Balance << 20 << int(Qt::Key_Home) << 40;
        QTest::newRow("balance End: all right")
            << PanelControl::Balance << 20 << int(Qt::Key_End) << 0;
        QTest::newRow("balance Right") << PanelControl::Balance << 20 << int(Qt::Key_Right) << 19;
    }
    void faderKeys() {
        QFETCH(PanelControl, control);
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, value);
        setFieldValue(data(), control, start);
        showRecord();
        auto* fader = this->control<Fader>(QString::number(row(control).sliderId));
        // The key click goes to the focused fader, so focus is set first.
        fader->setFocus();
        QTest::keyClick(fader, Qt::Key(key));
        // The key must change the record, not just the widget, and the accessible number must
        // follow in panel units.
        QCOMPARE(fieldValue(data(), control), value);
        QCOMPARE(access(fader)->valueInterface()->currentValue().toDouble(),
                 paramNumber(paramOf(control), value));
    }

    void focusedFaderAndButtonShowAFrame() {
        // 1001 is a fader and 1004 a button; each must look different once it has focus.
        for (const QString& name : {QStringLiteral("1001"), QStringLiteral("1004")}) {
            QWidget* w = control<QWidget>(name);
            // Focus is cleared first so that the reference grab has no frame.
            w->clearFocus();
            const QImage without = w->grab().toImage();
            w->setFocus();
            // Focus can arrive through the event loop, so the check waits until the widget has
            // focus before grabbing again.
            QTRY_VERIFY(w->hasFocus());
            QVERIFY2(w->grab().toImage() != without, qPrintable(name));
        }
    }

    void togglesSayTheirState() {
        // Button 1004 mirrors mic_switch: a click must flip the field and the accessible checked
        // state together.
        auto* feedback = control<QAbstractButton>(QStringLiteral("1004"));
        QAccessibleInterface* a = access(feedback);
        QCOMPARE(a->role(), QAccessible::CheckBox);
        QCOMPARE(a->text(QAccessible::Name), uiText(1192));
        QVERIFY(a->state().checkable);
        const bool on = data().mic_switch != 0;
        QCOMPARE(bool(a->state().checked), on);
        feedback->click();
        QCOMPARE(data().mic_switch != 0, !on);
        QCOMPARE(bool(a->state().checked), !on);

        // The user and preset tabs are radio buttons. Space on the preset tab enters preset mode,
        // and Left moves the choice back to the user tab, which leaves preset mode.
        auto* user = control<QAbstractButton>(QStringLiteral("userTab"));
        auto* preset = control<QAbstractButton>(QStringLiteral("presetTab"));
        QCOMPARE(access(user)->role(), QAccessible::RadioButton);
        QCOMPARE(access(user)->text(QAccessible::Name), uiText(kTextUserTab));
        QCOMPARE(access(preset)->text(QAccessible::Name), uiText(kTextPresetTab));
        QVERIFY(access(user)->state().checked);
        preset->setFocus();
        QTest::keyClick(preset, Qt::Key_Space);
        QVERIFY(m_view->presetMode());
        QVERIFY(access(preset)->state().checked);
        QVERIFY(!access(user)->state().checked);
        QTest::keyClick(preset, Qt::Key_Left);
        QVERIFY(!m_view->presetMode());
    }

    void effectBoxesAreNamedByTheirLabel() {
        // Combo boxes 1058 and 1059 take their accessible names from their labels' texts; each
        // must also offer the show-menu action so a screen reader can open it.
        for (auto [id, text] : {std::pair{1058, kTextEchoKind}, std::pair{1059, kTextReverbKind}}) {
            auto* box = control<QComboBox>(QString::number(id));
            QAccessibleInterface* a = access(box);
            QCOMPARE(a->role(), QAccessible::ComboBox);
            QCOMPARE(a->text(QAccessible::Name), uiText(text));
            QCOMPARE(a->text(QAccessible::Value), box->currentText());
            QVERIFY(a->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::showMenuAction()));
        }
    }

    // The step arrows are buttons a screen reader can press, and keys in
    // their box.
    void spinsStepByTheirActions() {
        // MicEqFreq2 is a spin row. Starting at 5, increase gives 6 and two decreases give 4. In
        // the box, Up, Up, Down then gives 5.
        const ControlRow& r = row(PanelControl::MicEqFreq2);
        setFieldValue(data(), r.control, 5);
        showRecord();
        QAccessibleInterface* a = access(control<QWidget>(QString::number(r.sliderId)));
        QAccessibleActionInterface* actions = a->actionInterface();
        QVERIFY(actions);
        actions->doAction(QAccessibleActionInterface::increaseAction());
        QCOMPARE(fieldValue(data(), r.control), 6);
        QCOMPARE(a->valueInterface()->currentValue().toDouble(),
                 paramNumber(paramOf(r.control), 6));
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        actions->doAction(QAccessibleActionInterface::decreaseAction());
        QCOMPARE(fieldValue(data(), r.control), 4);
        auto* box = control<QLineEdit>(QString::number(r.editId));
        // After each step the edit text and the accessible value must stay equal.
        QCOMPARE(box->text(), a->text(QAccessible::Value));
        // From the keyboard, Up and Down in the box step it.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Up);
        QTest::keyClick(box, Qt::Key_Up);
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(fieldValue(data(), r.control), 5);
        QCOMPARE(box->text(), a->text(QAccessible::Value));
    }

    // Tab, Shift+Tab and Ctrl+Tab leave the program list; the arrows stay.
    void tabLeavesTheProgramList() {
        auto* list = control<QTableWidget>(QStringLiteral("1137"));
        // Each entry is a key with its modifiers. Qt sends Shift+Tab as Key_Backtab with Shift
        // held, so both Backtab rows carry ShiftModifier.
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        } leaving[] = {{Qt::Key_Tab, {}},
                       {Qt::Key_Backtab, Qt::ShiftModifier},
                       {Qt::Key_Tab, Qt::ControlModifier},
                       {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}};
        for (const auto& k : leaving) {
            list->setFocus();
            QTRY_VERIFY(list->hasFocus());
            // Leaving the table must not move the selected program.
            const int selected = data().cur_prog;
            QTest::keyClick(list, k.key, k.modifiers);
            // On failure, the message names the key sequence that kept focus in the table.
            QVERIFY2(!list->hasFocus(), qPrintable(QKeySequence(k.key | k.modifiers).toString()));
            QCOMPARE(data().cur_prog, selected);
        }
        list->setFocus();
        const int selected = data().cur_prog;
        // Down is handled by the table itself: focus stays, and cur_prog moves to the next
        // program.
        QTest::keyClick(list, Qt::Key_Down);
        QVERIFY(list->hasFocus());
        QCOMPARE(data().cur_prog, selected + 1);
    }
};

// Creates the application object and runs every private slot in order, with init before each one.
QTEST_MAIN(PanelAccessTest)
#include "test_panel_access.moc"
