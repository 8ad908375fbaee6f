#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "gui_support.h"
#include "melkaron/core/backups.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/params.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlgeffect.h"
#include "melkaron/ui/effectparamlist.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/messages.h"
#include "melkaron/ui/panelwidgets.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using namespace melkaron;

Q_DECLARE_METATYPE(melkaron::PresetEq)

namespace {

// The slots as the editor and its file see them.
struct Slots {
    uint8_t type[kPresetSlots];
    uint8_t ratio[kPresetSlots];
    uint8_t eqFreq[kPresetSlots][4];
    uint8_t eqGain[kPresetSlots][4];
    int32_t values[kPresetSlots][kEffSubCount];
    char names[kPresetSlots][30];
    char namesCn[kPresetSlots][30];

    explicit Slots(const CQVDATA& d) {
        std::memcpy(type, d.preset_type, sizeof type);
        std::memcpy(ratio, d.preset_ratio, sizeof ratio);
        std::memcpy(eqFreq, d.preset_eq_freq, sizeof eqFreq);
        std::memcpy(eqGain, d.preset_eq_gain, sizeof eqGain);
        std::memcpy(values, d.preset_val, sizeof values);
        std::memcpy(names, d.eff_list, sizeof names);
        std::memcpy(namesCn, d.eff_list_cn, sizeof namesCn);
    }
    bool operator==(const Slots& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

QStringList items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

}  // namespace

class DlgEffectTest : public QObject {
    Q_OBJECT

private:
    guitest::UnitOnCom1 m_unit;
    unitsim::Simulator& m_sim = m_unit.sim;
    std::unique_ptr<CTovarDoc> m_doc;
    std::unique_ptr<CDlgEffect> m_dlg;
    QList<MessageRecord> m_messages;
    QList<FileRequest> m_requests;
    QString m_chosen;  // the file dialog's answer
    QTemporaryDir m_files;

    CQVDATA& data() { return m_doc->data(); }

    template <class T>
    T* control(int id) {
        T* w = m_dlg->findChild<T*>(QString::number(id));
        if (!w) qFatal("no control %d", id);
        return w;
    }
    EffectParamList* list() { return control<EffectParamList>(CDlgEffect::IDC_PARAM_LIST); }
    QLineEdit* eqEdit(PresetEq which) { return control<QLineEdit>(CDlgEffect::eqEditId(which)); }

    void open() {
        m_dlg = std::make_unique<CDlgEffect>(*m_doc);
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    }

    void connectUnit() {
        int status = -1;
        m_doc->session().run({}, [&](Device& device) { status = device.handshake(6); });
        QCOMPARE(status, int(LINK_OK));
        m_sim.ClearLog();
    }

    // As the user picks an entry: the drop-down opened, the entry taken with
    // the keyboard.
    void choose(QComboBox* box, int index) {
        QVERIFY(index >= 0 && index < box->count());
        box->showPopup();
        QAbstractItemView* view = box->view();
        QTRY_VERIFY(view->isVisible());
        view->setCurrentIndex(view->model()->index(index, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(!view->isVisible());
    }

    void chooseSlot(int s) {
        choose(control<QComboBox>(CDlgEffect::IDC_NAME), s);
        QCOMPARE(m_dlg->slot(), s);
    }

    void typeInto(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QCOMPARE(edit->text(), text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    void click(int id) { QTest::mouseClick(control<QPushButton>(id), Qt::LeftButton); }

    void clickRow(int row) {
        EffectParamList* l = list();
        const QRect rect = l->visualItemRect(l->topLevelItem(row));
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, rect.center());
    }

    void stepSpin(PresetEq which, bool up) {
        auto* spin = control<SpinButtons>(CDlgEffect::eqSpinId(which));
        const QPoint at(spin->width() / 2, up ? 2 : spin->height() - 3);
        QTest::mouseClick(spin, Qt::LeftButton, {}, at);
    }

    QString slotName(int s) {
        return qtText(fromGbk(data().eff_list[s], sizeof data().eff_list[s]));
    }

    void verifyOneMessage(const QString& title, const QString& text, MessageIcon icon) {
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages.front().title, title);
        QCOMPARE(m_messages.front().text, text);
        QCOMPARE(m_messages.front().icon, icon);
        QVERIFY(m_messages.front().hasOwner);
    }

private slots:
    void initTestCase() {
        registerTexts();
        QVERIFY(m_files.isValid());
        setMessageInterceptor([this](const MessageRecord& box) {
            m_messages << box;
            return QMessageBox::Ok;
        });
        setFileChooser([this](const FileRequest& request) {
            m_requests << request;
            return m_chosen;
        });
        QVERIFY(m_unit.open());
    }

    void cleanupTestCase() {
        setMessageInterceptor(nullptr);
        setFileChooser(nullptr);
        m_unit.close();
    }

    void init() {
        melkaron::setEnglish(true);
        m_messages.clear();
        m_requests.clear();
        m_chosen.clear();
        m_sim.SetFaults({});
        m_sim.SetState(unitsim::DefaultUnitState());
        m_sim.ClearLog();
        m_doc = std::make_unique<CTovarDoc>();
    }

    void cleanup() {
        m_dlg.reset();
        m_doc.reset();
        melkaron::setEnglish(false);
    }

    void slotShowsItsType_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("echoItems");
        QTest::addColumn<QString>("echo");
        QTest::addColumn<QString>("firstReverb");
        QTest::addColumn<QString>("reverb");
        QTest::addColumn<bool>("ratioEnabled");
        const QStringList echoes{"Echo", "Stereo Echo", "Stereo Triplet Echo", "M.Tap Echo"};
        QTest::newRow("echo") << 0x20 << 11 << echoes << "Echo"
                              << "Off"
                              << "Off" << false;
        QTest::newRow("multi-tap echo") << 0x80 << 38 << echoes << "M.Tap Echo"
                                        << "Off"
                                        << "Off" << false;
        QTest::newRow("reverb") << 0x06 << 10 << (QStringList("Off") + echoes) << "Off"
                                << "Short Room A"
                                << "Small Hall A" << false;
        QTest::newRow("echo and reverb") << 0x2A << 18 << (QStringList("Off") + echoes) << "Echo"
                                         << "Off"
                                         << "Short Plate" << true;
        QTest::newRow("no effect") << 0x00 << 0 << echoes << "Echo"
                                   << "Short Room A"
                                   << "Short Room A" << false;
        QTest::newRow("multi-tap with cathedral")
            << 0x8E << 45 << (QStringList("Off") + echoes) << "M.Tap Echo"
            << "Off"
            << "Cathedral" << true;
    }
    void slotShowsItsType() {
        QFETCH(int, type);
        QFETCH(int, rows);
        QFETCH(QStringList, echoItems);
        QFETCH(QString, echo);
        QFETCH(QString, firstReverb);
        QFETCH(QString, reverb);
        QFETCH(bool, ratioEnabled);
        data().preset_type[2] = static_cast<uint8_t>(type);
        data().preset_ratio[2] = 10;
        open();
        chooseSlot(2);
        QCOMPARE(data().cur_preset, 2);
        QCOMPARE(control<QLabel>(CDlgEffect::IDC_SLOT_LABEL)->text(),
                 QStringLiteral("Default Eff3"));
        QCOMPARE(list()->topLevelItemCount(), rows);
        auto* echoBox = control<QComboBox>(CDlgEffect::IDC_ECHO);
        auto* reverbBox = control<QComboBox>(CDlgEffect::IDC_REVERB);
        QCOMPARE(items(echoBox), echoItems);
        QCOMPARE(echoBox->currentText(), echo);
        QCOMPARE(reverbBox->itemText(0), firstReverb);
        QCOMPARE(reverbBox->currentText(), reverb);
        // "Off" is offered exactly when the other kind is on.
        QCOMPARE(echoBox->itemText(0) == "Off", (type & 0x1F) != 0);
        QCOMPARE(reverbBox->itemText(0) == "Off", (type >> 5) != 0);
        QCOMPARE(control<QSlider>(CDlgEffect::IDC_RATIO)->isEnabled(), ratioEnabled);
        QCOMPARE(control<QSlider>(CDlgEffect::IDC_VALUE_SLIDER)->isEnabled(), rows > 0);
        QCOMPARE(control<QLineEdit>(CDlgEffect::IDC_RATIO_TEXT)->text(),
                 QStringLiteral("ECHO&REV"));
        QVERIFY(!m_dlg->changed());
    }

    void multiTapRowsNameTheirParameters() {
        data().preset_type[0] = 0x8E;
        data().preset_val[0][38] = 1;
        open();
        QCOMPARE(list()->topLevelItem(16)->text(0), QStringLiteral("Main Tap Volume"));
        QCOMPARE(list()->topLevelItem(16)->text(1), QStringLiteral("-"));
        QCOMPARE(list()->topLevelItem(0)->text(0), QStringLiteral("Direct Volume"));
    }

    void kindChangesFollowTheRatioRules_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<bool>("echoList");
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("newType");
        QTest::addColumn<int>("newRatio");
        QTest::addColumn<QString>("ratioText");
        QTest::addColumn<int>("rows");
        QTest::newRow("reverb off") << 0x2A << 10 << false << 0 << 0x20 << 0 << "ECHO" << 11;
        QTest::newRow("echo off") << 0x2A << 10 << true << 0 << 0x0A << 20 << "REV" << 10;
        QTest::newRow("reverb added") << 0x20 << 0 << false << 1 << 0x21 << 10 << "ECHO&REV" << 18;
        QTest::newRow("echo added") << 0x06 << 20 << true << 1 << 0x26 << 10 << "ECHO&REV" << 18;
        QTest::newRow("other echo") << 0x2A << 15 << true << 4 << 0x8A << 15 << "REV 75%" << 45;
        QTest::newRow("other reverb") << 0x2A << 3 << false << 14 << 0x2E << 3 << "ECHO 85%" << 18;
        // Without a reverb the list starts at "Echo": any later entry sets 0.
        QTest::newRow("second echo alone") << 0x20 << 7 << true << 1 << 0x40 << 0 << "ECHO" << 11;
    }
    void kindChangesFollowTheRatioRules() {
        QFETCH(int, type);
        QFETCH(int, ratio);
        QFETCH(bool, echoList);
        QFETCH(int, entry);
        QFETCH(int, newType);
        QFETCH(int, newRatio);
        QFETCH(QString, ratioText);
        QFETCH(int, rows);
        data().preset_type[1] = static_cast<uint8_t>(type);
        data().preset_ratio[1] = static_cast<uint8_t>(ratio);
        open();
        chooseSlot(1);
        choose(control<QComboBox>(echoList ? CDlgEffect::IDC_ECHO : CDlgEffect::IDC_REVERB), entry);
        QCOMPARE(int(data().preset_type[1]), newType);
        QCOMPARE(int(data().preset_ratio[1]), newRatio);
        auto* slider = control<QSlider>(CDlgEffect::IDC_RATIO);
        QCOMPARE(slider->value(), newRatio);
        QCOMPARE(slider->isEnabled(), (newType >> 5) != 0 && (newType & 0x1F) != 0);
        QCOMPARE(control<QLineEdit>(CDlgEffect::IDC_RATIO_TEXT)->text(), ratioText);
        QCOMPARE(list()->topLevelItemCount(), rows);
        QVERIFY(m_dlg->changed());
        // The other slots keep their type.
        QCOMPARE(int(data().preset_type[0]), int(CTovarDoc().data().preset_type[0]));
    }

    void ratioSliderStoresTheRatio() {
        data().preset_type[0] = 0x2A;
        data().preset_ratio[0] = 10;
        open();
        auto* slider = control<QSlider>(CDlgEffect::IDC_RATIO);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(int(data().preset_ratio[0]), 11);
        QCOMPARE(control<QLineEdit>(CDlgEffect::IDC_RATIO_TEXT)->text(), QStringLiteral("REV 55%"));
        QCOMPARE(slider->tickInterval(), 3);
        QCOMPARE(slider->maximum(), 20);
        QVERIFY(m_dlg->changed());
    }

    void valueSliderFollowsTheSelectedRow() {
        data().preset_type[0] = 0x20;
        data().preset_val[0][0] = 71;
        data().preset_val[0][1] = 25;
        open();
        auto* slider = control<QSlider>(CDlgEffect::IDC_VALUE_SLIDER);
        QCOMPARE(list()->selectedRow(), 0);
        QVERIFY(slider->isEnabled());
        QCOMPARE(slider->maximum(), 100);
        QCOMPARE(slider->value(), 71);
        QCOMPARE(slider->tickInterval(), 10);

        clickRow(1);
        QCOMPARE(list()->selectedRow(), 1);
        QVERIFY(slider->isEnabled());
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 120);
        QCOMPARE(slider->value(), 25);
        QCOMPARE(list()->topLevelItem(1)->text(1), QStringLiteral("250ms"));
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(data().preset_val[0][1], 26);
        QCOMPARE(list()->topLevelItem(1)->text(1), QStringLiteral("260ms"));
        QCOMPARE(data().preset_val[0][7], CTovarDoc().data().preset_val[0][7]);
        QVERIFY(m_dlg->changed());

        // Below the last row: no row, no slider.
        const QRect last = list()->visualItemRect(list()->topLevelItem(10));
        QVERIFY(last.bottom() + 5 < list()->viewport()->height());
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          QPoint(last.center().x(), last.bottom() + 5));
        QCOMPARE(list()->selectedRow(), -1);
        QVERIFY(!slider->isEnabled());
        clickRow(2);
        QVERIFY(slider->isEnabled());
        QCOMPARE(slider->value(), data().preset_val[0][2]);
    }

    void typedEqualiserValues_data() {
        QTest::addColumn<PresetEq>("which");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("EQ_M 1500") << PresetEq::Freq2 << "1500" << 30 << "1500Hz";
        QTest::newRow("EQ_M 700") << PresetEq::Freq2 << "700" << 10 << "700Hz";
        QTest::newRow("EQ_L 250") << PresetEq::Freq1 << "250" << 15 << "250Hz";
        QTest::newRow("EQ_L text") << PresetEq::Freq1 << "abc" << 0 << "100Hz";
        QTest::newRow("EQ_H too high") << PresetEq::Freq3 << "99999" << 40 << "8000Hz";
        QTest::newRow("gain 9") << PresetEq::Gain1 << "9" << 12 << "6 dB";
        QTest::newRow("gain -2") << PresetEq::Gain2 << "-2" << 4 << "-2 dB";
        QTest::newRow("gain -9") << PresetEq::Gain3 << "-9" << 0 << "-6 dB";
    }
    void typedEqualiserValues() {
        QFETCH(PresetEq, which);
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        open();
        chooseSlot(3);
        QLineEdit* edit = eqEdit(which);
        typeInto(edit, typed);
        QCOMPARE(presetEqValue(data(), 3, which), stored);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(control<SpinButtons>(CDlgEffect::eqSpinId(which))->position(), stored);
        // Enter took the value and left the dialog open.
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(m_dlg->result(), 0);
        QVERIFY(m_dlg->changed());
        QCOMPARE(presetEqValue(data(), 2, which), presetEqValue(CTovarDoc().data(), 2, which));
    }

    void spinStepsStayInTheBand() {
        data().preset_eq_gain[0][0] = 11;
        data().preset_eq_freq[0][2] = 55;  // beyond the editor's EQ_H scale
        open();
        stepSpin(PresetEq::Gain1, true);
        QCOMPARE(int(data().preset_eq_gain[0][0]), 12);
        QCOMPARE(eqEdit(PresetEq::Gain1)->text(), QStringLiteral("6 dB"));
        stepSpin(PresetEq::Gain1, true);
        QCOMPARE(int(data().preset_eq_gain[0][0]), 12);
        stepSpin(PresetEq::Gain1, false);
        QCOMPARE(int(data().preset_eq_gain[0][0]), 11);
        QCOMPARE(eqEdit(PresetEq::Gain1)->text(), QStringLiteral("5 dB"));

        QCOMPARE(eqEdit(PresetEq::Freq3)->text(), QStringLiteral("9500Hz"));
        stepSpin(PresetEq::Freq3, false);
        QCOMPARE(int(data().preset_eq_freq[0][2]), 40);
        QCOMPARE(eqEdit(PresetEq::Freq3)->text(), QStringLiteral("8000Hz"));

        // The arrow keys in the edit step as the spin does.
        QLineEdit* low = eqEdit(PresetEq::Freq1);
        low->setFocus();
        const int before = data().preset_eq_freq[0][0];
        QTest::keyClick(low, Qt::Key_Up);
        QCOMPARE(int(data().preset_eq_freq[0][0]), before + 1);
        QCOMPARE(low->text(), qtText(paramText(presetEqParam(PresetEq::Freq1), before + 1)));
        QTest::keyClick(low, Qt::Key_Down);
        QTest::keyClick(low, Qt::Key_Down);
        QCOMPARE(int(data().preset_eq_freq[0][0]), std::max(0, before - 1));
    }

    void renameKeepsTwentyCharacters_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        const QString han(QChar(0x6548));  // 效, two bytes in GBK
        QTest::newRow("longer") << 1 << "ABCDEFGHIJKLMNOPQRSTUVWXY"
                                << "ABCDEFGHIJKLMNOPQRST";
        QTest::newRow("exactly 20") << 1 << "Twenty characters ok"
                                    << "Twenty characters ok";
        QTest::newRow("short") << 1 << "Hall"
                               << "Hall";
        QTest::newRow("chinese") << 0 << han.repeated(12) << han.repeated(10);
        // A character never split: 19 bytes rather than 20.
        QTest::newRow("chinese after a letter")
            << 0 << "A" + han.repeated(11) << "A" + han.repeated(9);
    }
    void renameKeepsTwentyCharacters() {
        QFETCH(int, language);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        const Slots before(data());
        open();
        chooseSlot(4);
        auto* name = control<QComboBox>(CDlgEffect::IDC_NAME);
        name->lineEdit()->setFocus();
        name->lineEdit()->selectAll();
        // As an input method commits it: QTest types Latin-1 keys only.
        QInputMethodEvent input;
        input.setCommitString(typed);
        QApplication::sendEvent(name->lineEdit(), &input);
        QCOMPARE(name->currentText(), typed);
        click(CDlgEffect::IDC_RENAME);

        const char* entry = language ? data().eff_list[4] : data().eff_list_cn[4];
        QCOMPARE(QByteArray(entry), qtBytes(toGbk(coreText(kept))));
        QCOMPARE(name->itemText(4), kept);
        QCOMPARE(name->currentIndex(), 4);
        // The other language's list and the other slots keep their names.
        const char* other = language ? data().eff_list_cn[4] : data().eff_list[4];
        QCOMPARE(QByteArray(other), QByteArray(language ? before.namesCn[4] : before.names[4]));
        QCOMPARE(QByteArray(data().eff_list[3]), QByteArray(before.names[3]));
        QVERIFY(m_dlg->changed());
    }

    void fileSaveThenLoadRoundTrips() {
        CQVDATA& d = data();
        d.preset_type[0] = 0x80;
        d.preset_ratio[0] = 0;
        d.preset_val[0][7] = 99;
        d.preset_type[30] = 0x2E;
        d.preset_val[30][47] = 17;
        open();
        chooseSlot(1);
        typeInto(eqEdit(PresetEq::Freq2), "2000");
        auto* name = control<QComboBox>(CDlgEffect::IDC_NAME);
        name->setEditText("Bright Hall");
        click(CDlgEffect::IDC_RENAME);
        const Slots saved(d);

        m_chosen = QDir(m_files.path()).filePath("round");
        click(CDlgEffect::IDC_FILE_SAVE);
        QCOMPARE(m_requests.size(), 1);
        QVERIFY(m_requests.front().save);
        QCOMPARE(m_requests.front().filter, QStringLiteral("Effect Presets File(*.epf)"));
        QCOMPARE(m_requests.front().suffix, QStringLiteral("epf"));
        QVERIFY(m_messages.isEmpty());
        const QString path = m_chosen + ".epf";
        QCOMPARE(QFileInfo(path).size(), qint64(kEditorPresetFileSize));

        m_dlg.reset();
        m_doc = std::make_unique<CTovarDoc>();
        QVERIFY(!(Slots(data()) == saved));
        open();
        chooseSlot(2);
        m_chosen = path;
        click(CDlgEffect::IDC_FILE_LOAD);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!m_requests.back().save);
        QCOMPARE(m_requests.back().filter, QStringLiteral("Effect Presets File(*.epf)"));
        QVERIFY(m_dlg->changed());
        const Slots loaded(data());
        for (int s = 0; s < kPresetSlots; ++s) {
            QCOMPARE(loaded.type[s], saved.type[s]);
            QCOMPARE(loaded.ratio[s], saved.ratio[s]);
            for (int b = 0; b < 3; ++b) {
                QCOMPARE(loaded.eqFreq[s][b], saved.eqFreq[s][b]);
                QCOMPARE(loaded.eqGain[s][b], saved.eqGain[s][b]);
            }
            for (int k = 0; k < kEditorPresetValueCount; ++k) {
                QCOMPARE(loaded.values[s][k], saved.values[s][k]);
            }
            QCOMPARE(QByteArray(loaded.names[s]), QByteArray(saved.names[s]));
        }
        // Slot 0 on show, the names from the file.
        QCOMPARE(m_dlg->slot(), 0);
        QCOMPARE(control<QComboBox>(CDlgEffect::IDC_ECHO)->currentText(),
                 QStringLiteral("M.Tap Echo"));
        QCOMPARE(control<QComboBox>(CDlgEffect::IDC_NAME)->itemText(1),
                 QStringLiteral("Bright Hall"));
        QCOMPARE(list()->topLevelItemCount(), 38);
    }

    void fileLoadRefusals_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");  // empty: the file cannot be opened
        QTest::newRow("panel presets file")
            << "panel"
            << "The file has 6416 bytes; an effect editor presets file has 4016.";
        QTest::newRow("short file")
            << "short"
            << "The file has 4010 bytes; an effect editor presets file has 4016.";
        QTest::newRow("ratio out of range") << "ratio"
                                            << "Preset 3: Ratio (eff_ratio) is 21; allowed: 0..20.";
        QTest::newRow("missing file") << "missing" << QString();
    }
    void fileLoadRefusals() {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        const QString path = QDir(m_files.path()).filePath(kind + ".epf");
        QFile::remove(path);
        if (kind == "panel") {
            QVERIFY(savePanelPresetFile(corePath(path), data()));
        } else if (kind == "short") {
            QVERIFY(
                writeWholeFile(corePath(path), midBytes(encodeEditorPresetFile(data()), 0, 4010)));
        } else if (kind == "ratio") {
            melkaron::Bytes file = encodeEditorPresetFile(data());
            file[80 * 2 + 1] = 21;
            QVERIFY(writeWholeFile(corePath(path), file));
        }
        data().preset_type[0] = 0x80;
        const Slots before(data());
        open();
        m_chosen = path;
        click(CDlgEffect::IDC_FILE_LOAD);
        if (!fault.isEmpty()) {
            verifyOneMessage(QStringLiteral("Error"),
                             QStringLiteral("Unknown preset file format ! \r\n\r\n") + fault +
                                 QStringLiteral("\r\nNothing was loaded."),
                             MessageIcon::Error);
        } else {
            QCOMPARE(m_messages.size(), 1);
            QCOMPARE(m_messages.front().title, QStringLiteral("Error"));
            QVERIFY2(m_messages.front().text.startsWith("Can't open file!"),
                     qPrintable(m_messages.front().text));
            QVERIFY(m_messages.front().text.contains(path));
        }
        QVERIFY(Slots(data()) == before);
        QVERIFY(!m_dlg->changed());
    }

    void panelLoaderRefusesTheEditorsFile() {
        open();
        m_chosen = QDir(m_files.path()).filePath("editor.epf");
        click(CDlgEffect::IDC_FILE_SAVE);
        QVERIFY(m_messages.isEmpty());
        auto other = std::make_unique<CQVDATA>();
        other->preset_type[0] = 0x80;
        const Slots before(*other);
        const FileResult result = loadPanelPresetFile(corePath(m_chosen), *other);
        QCOMPARE(result.error, FileResult::Error::Format);
        QCOMPARE(qtText(result.reason), QStringLiteral("Unknown preset file format ! "));
        QVERIFY(Slots(*other) == before);
    }

    // A file that could not be written is reported, never left looking saved.
    void fileSaveFailureIsReported() {
        melkaron::setEnglish(false);
        open();
        m_chosen = QDir(m_files.path()).filePath("no/such/dir/x.epf");
        click(CDlgEffect::IDC_FILE_SAVE);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages.front().title, uiText(1150));
        QCOMPARE(m_messages.front().icon, MessageIcon::Error);
        QVERIFY(m_messages.front().text.startsWith(uiText(kTextFileNotWritten)));
        QVERIFY(m_messages.front().text.contains(m_chosen));
        QVERIFY(!QFile::exists(m_chosen));
        QVERIFY(!m_dlg->changed());
    }

    void cancelledFileDialogsDoNothing() {
        const Slots before(data());
        open();
        click(CDlgEffect::IDC_FILE_SAVE);
        click(CDlgEffect::IDC_FILE_LOAD);
        QCOMPARE(m_requests.size(), 2);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(Slots(data()) == before);
        QVERIFY(!m_dlg->changed());
    }

    void loadReadsTheUnitsPresets() {
        connectUnit();
        open();
        chooseSlot(3);
        QCOMPARE(control<QComboBox>(CDlgEffect::IDC_NAME)->itemText(0), QStringLiteral("Preset1"));
        click(CDlgEffect::IDC_LOAD);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text));
        QCOMPARE(
            items(control<QComboBox>(CDlgEffect::IDC_NAME)),
            QStringList({"Studio Echo", "Warm Hall", "Concert Hall", "Small Hall", "Clean Echo"}));
        QCOMPARE(slotName(6).trimmed(), QStringLiteral("Stereo Echo"));
        QCOMPARE(m_dlg->slot(), 0);
        QCOMPARE(data().cur_preset, 0);
        QCOMPARE(control<QLabel>(CDlgEffect::IDC_SLOT_LABEL)->text(),
                 QStringLiteral("Default Eff1"));
        QCOMPARE(int(data().preset_type[0]), 42);
        QCOMPARE(control<QComboBox>(CDlgEffect::IDC_ECHO)->currentText(), QStringLiteral("Echo"));
        QCOMPARE(control<QComboBox>(CDlgEffect::IDC_REVERB)->currentText(),
                 QStringLiteral("Short Plate"));
        QCOMPARE(list()->topLevelItemCount(), 18);
        QVERIFY(m_dlg->changed());
        const auto frames = m_sim.ReceivedFrames();
        QVERIFY(!frames.empty());
        QCOMPARE(frames.front(), (std::vector<uint8_t>{0x58, 0x2A}));
    }

    void downloadWritesSlotsZeroToSix() {
        connectUnit();
        data().preset_type[4] = 0x20;
        open();
        chooseSlot(1);
        typeInto(eqEdit(PresetEq::Gain1), "5");
        control<QComboBox>(CDlgEffect::IDC_NAME)->setEditText("Bright Hall");
        click(CDlgEffect::IDC_RENAME);
        chooseSlot(4);
        choose(control<QComboBox>(CDlgEffect::IDC_ECHO), 3);  // "M.Tap Echo"
        m_sim.ClearLog();
        const unitsim::UnitState was = m_sim.State();
        const QStringList backupsBefore =
            guitest::qtPaths(backups(backupFolder(), BackupKind::Presets));

        click(CDlgEffect::IDC_DOWNLOAD);
        const QStringList kept = guitest::qtPaths(backups(backupFolder(), BackupKind::Presets));
        QCOMPARE(kept.size(), backupsBefore.size() + 1);
        verifyOneMessage(QStringLiteral("Melkaron"),
                         QStringLiteral("Success to download preset effect value.Please restart "
                                        "device.\r\n\r\nThe presets the unit held before are "
                                        "kept in:\r\n") +
                             kept.back(),
                         MessageIcon::Information);
        // The backup holds the unit's presets as they were; the editor's slots
        // are what went to the unit.
        auto backup = std::make_unique<CQVDATA>();
        QVERIFY(loadPanelPresetFile(corePath(kept.back()), *backup).ok());
        for (int s = 0; s < 7; ++s) {
            uint8_t record[kEffectRecordSize] = {};
            backup->PresetDataToBuf(record, s);
            QVERIFY2(std::memcmp(was.presets[s].data(), record, 58) == 0,
                     qPrintable(QStringLiteral("backup of slot %1").arg(s)));
        }
        const unitsim::UnitState unit = m_sim.State();
        for (int s = 0; s < 7; ++s) {
            uint8_t record[kEffectRecordSize] = {};
            data().PresetDataToBuf(record, s);
            QVERIFY2(std::memcmp(unit.presets[s].data(), record, sizeof record) == 0,
                     qPrintable(QStringLiteral("slot %1").arg(s)));
        }
        QCOMPARE(int(unit.presets[1][2]), 11);  // EQ band 1 gain
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(unit.presets[1].data()) + 64, 11),
                 QByteArray("Bright Hall"));
        QCOMPARE(int(unit.presets[4][0]) >> 5, 4);
        // The backup's two reads, then the write.
        QCOMPARE(m_sim.ReceivedFrames(),
                 (std::vector<std::vector<uint8_t>>{{0x58, 0x2A}, {0x58, 0x2A}, {0x58, 0x17}}));
    }

    void unitFailuresAreReported_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("text");
        QTest::newRow("load, not connected") << int(CDlgEffect::IDC_LOAD) << false << 1101;
        QTest::newRow("load, silent unit") << int(CDlgEffect::IDC_LOAD) << true << 1102;
        QTest::newRow("download, not connected") << int(CDlgEffect::IDC_DOWNLOAD) << false << 1101;
        QTest::newRow("download, silent unit") << int(CDlgEffect::IDC_DOWNLOAD) << true << 1102;
    }
    void unitFailuresAreReported() {
        QFETCH(int, button);
        QFETCH(bool, connected);
        QFETCH(int, text);
        if (connected) connectUnit();
        unitsim::Faults silent;
        silent.silent = true;
        m_sim.SetFaults(silent);
        const unitsim::UnitState unitBefore = m_sim.State();
        open();
        chooseSlot(2);
        const Slots before(data());
        click(button);
        // A download first reads the unit for its backup, and loads nothing
        // without one.
        const QString nothing = button == int(CDlgEffect::IDC_DOWNLOAD)
                                    ? QStringLiteral("\r\n\r\n") + uiText(kTextNothingLoaded)
                                    : QString();
        // A unit that is there but silent is named as the cause.
        const QString status =
            connected ? qtText(causedText(loadText(text), ReadFault::NoReply)) : uiText(text);
        verifyOneMessage(uiText(1150), status + nothing, MessageIcon::Error);
        QVERIFY(Slots(data()) == before);
        QVERIFY(!m_dlg->changed());
        QCOMPARE(m_dlg->slot(), 2);
        QVERIFY(m_sim.State() == unitBefore);
    }

    // Edits stay in the slots until they are downloaded.
    void nothingSendsLiveParameters() {
        connectUnit();
        data().preset_type[0] = 0x2A;
        open();
        choose(control<QComboBox>(CDlgEffect::IDC_REVERB), 3);
        control<QSlider>(CDlgEffect::IDC_RATIO)->setValue(5);
        control<QSlider>(CDlgEffect::IDC_VALUE_SLIDER)->setValue(12);
        typeInto(eqEdit(PresetEq::Freq1), "300");
        stepSpin(PresetEq::Gain2, true);
        chooseSlot(1);
        QVERIFY(m_dlg->changed());
        QVERIFY(m_sim.ReceivedBytes().empty());
    }

    // A name typed in the box goes into this slot by "&Rename" or by Enter in
    // the box; Enter anywhere else presses no button and renames nothing,
    // and leaving the box switches to no other slot.
    void typedNameGoesInOnlyByRenameOrEnterInTheBox() {
        open();
        m_dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
        auto* name = control<QComboBox>(CDlgEffect::IDC_NAME);
        chooseSlot(2);
        name->lineEdit()->setFocus();
        name->lineEdit()->selectAll();
        QTest::keyClicks(name->lineEdit(), "Preset1");
        for (QWidget* w :
             std::initializer_list<QWidget*>{list(), control<QSlider>(CDlgEffect::IDC_RATIO),
                                             control<QPushButton>(CDlgEffect::IDC_DOWNLOAD)}) {
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Return);
            QVERIFY(m_dlg->isVisible());
        }
        QCOMPARE(m_dlg->slot(), 2);
        QCOMPARE(items(name), QStringList({"Preset1", "Preset2", "Preset3", "Preset4", "Preset5"}));
        QVERIFY(!m_dlg->changed());
        QVERIFY(m_sim.ReceivedBytes().empty());

        name->lineEdit()->setFocus();
        QTest::keyClick(name->lineEdit(), Qt::Key_Return);
        QVERIFY(m_dlg->isVisible());
        QCOMPARE(m_dlg->slot(), 2);
        QCOMPARE(items(name), QStringList({"Preset1", "Preset2", "Preset1", "Preset4", "Preset5"}));
        QVERIFY(m_dlg->changed());

        name->lineEdit()->selectAll();
        QTest::keyClicks(name->lineEdit(), "Warm");
        click(CDlgEffect::IDC_RENAME);
        QCOMPARE(QApplication::focusWidget(), control<QPushButton>(CDlgEffect::IDC_RENAME));
        QCOMPARE(m_dlg->slot(), 2);
        QCOMPARE(items(name), QStringList({"Preset1", "Preset2", "Warm", "Preset4", "Preset5"}));
        QCOMPARE(QByteArray(data().eff_list[0]), QByteArray("Preset1"));
    }

    void escapeEndsTheDialogAndEnterDoesNot() {
        data().cur_preset = 5;
        open();
        QCOMPARE(data().cur_preset, 0);
        chooseSlot(3);
        QCOMPARE(data().cur_preset, 3);
        auto* exitButton = control<QPushButton>(CDlgEffect::IDC_EXIT);
        QVERIFY(exitButton->isVisible());
        QCOMPARE(exitButton->text(), QStringLiteral("Close"));
        QVERIFY(!exitButton->autoDefault());
        typeInto(eqEdit(PresetEq::Gain3), "1");
        QVERIFY(m_dlg->isVisible());
        QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
        QVERIFY(!m_dlg->isVisible());
        QCOMPARE(m_dlg->result(), int(QDialog::Rejected));
        QVERIFY(m_dlg->changed());
        // The panel's preset selection is as it was.
        QCOMPARE(data().cur_preset, 5);

        open();
        m_dlg->close();
        QVERIFY(!m_dlg->isVisible());

        // The Close button ends it too.
        open();
        QTest::mouseClick(control<QPushButton>(CDlgEffect::IDC_EXIT), Qt::LeftButton);
        QVERIFY(!m_dlg->isVisible());
    }

    void tabOrderFollowsTheLayout() {
        data().preset_type[0] = 0x2A;
        open();
        m_dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
        auto* name = control<QComboBox>(CDlgEffect::IDC_NAME);
        name->setFocus(Qt::TabFocusReason);
        QStringList visited;
        for (int i = 0; i < 19; ++i) {
            QWidget* w = QApplication::focusWidget();
            QVERIFY(w);
            if (w == name->lineEdit()) w = name;
            visited << w->objectName();
            QTest::keyClick(w, Qt::Key_Tab);
        }
        QCOMPARE(visited, QStringList({"1174", "1198", "1202", "1203", "1200", "1172", "1173",
                                       "1207", "1211", "1215", "1209", "1213", "1217", "1177",
                                       "1236", "1175", "1176", "1", "1174"}));
    }

    void textsInBothLanguages_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("texts");  // title, then the captions below
        QTest::addColumn<QString>("shot");
        QTest::newRow("english")
            << 1 << QStringList{"Effect Presets", "Default Eff1", "&Rename",    "Ratio",
                                "ECHO",           "REVERB",       "EQ_L",       "EQ_M",
                                "EQ_H",           "Freq",         "Gain",       "&Load",
                                "Download",       "&File Load",   "File &Save", "Effect Parameter",
                                "Effect Value",   "Preset1",      "Echo"}
            << "dlgeffect_en";
        QTest::newRow("chinese") << 0 << QStringList{"效果预置",     "预置效果1",    "重命名(&R)",
                                                     "效果比例",     "回声",         "混响",
                                                     "低频",         "中频",         "高频",
                                                     "频率",         "增益",         "上传参数(&L)",
                                                     "下载参数(&D)", "打开文件(&F)", "保存文件(&S)",
                                                     "效果参数",     "效果值",       "预置效果1",
                                                     "回声"}
                                 << "dlgeffect_zh";
    }
    void textsInBothLanguages() {
        QFETCH(int, language);
        QFETCH(QStringList, texts);
        QFETCH(QString, shot);
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        data().preset_type[0] = 0x2A;
        open();
        QCOMPARE(m_dlg->windowTitle(), texts[0]);
        const int labels[] = {CDlgEffect::IDC_SLOT_LABEL,   0,
                              CDlgEffect::IDC_RATIO_LABEL,  CDlgEffect::IDC_ECHO_LABEL,
                              CDlgEffect::IDC_REVERB_LABEL, CDlgEffect::IDC_EQ_L_LABEL,
                              CDlgEffect::IDC_EQ_M_LABEL,   CDlgEffect::IDC_EQ_H_LABEL,
                              CDlgEffect::IDC_FREQ_LABEL,   CDlgEffect::IDC_GAIN_LABEL};
        for (int i = 0; i < int(std::size(labels)); ++i) {
            if (labels[i]) QCOMPARE(control<QLabel>(labels[i])->text(), texts[1 + i]);
        }
        QCOMPARE(control<QPushButton>(CDlgEffect::IDC_RENAME)->text(), texts[2]);
        const int buttons[] = {CDlgEffect::IDC_LOAD, CDlgEffect::IDC_DOWNLOAD,
                               CDlgEffect::IDC_FILE_LOAD, CDlgEffect::IDC_FILE_SAVE};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(control<QPushButton>(buttons[i])->text(), texts[11 + i]);
        }
        QCOMPARE(list()->headerItem()->text(0), texts[15]);
        QCOMPARE(list()->headerItem()->text(1), texts[16]);
        QCOMPARE(control<QComboBox>(CDlgEffect::IDC_NAME)->itemText(0), texts[17]);
        QCOMPARE(control<QComboBox>(CDlgEffect::IDC_ECHO)->currentText(), texts[18]);
        QCOMPARE(list()->topLevelItem(0)->text(0),
                 qtText(fromGbk(language ? data().effsub_name[0] : data().effsub_name_cn[0])));

        // Nothing is cut: each text has the room it asks for.
        for (QLabel* label : m_dlg->findChildren<QLabel*>()) {
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
        for (QPushButton* button : m_dlg->findChildren<QPushButton*>()) {
            if (!button->isVisible()) continue;
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
        for (QComboBox* box : m_dlg->findChildren<QComboBox*>()) {
            QVERIFY2(box->width() >= box->minimumWidth(), qPrintable(box->objectName()));
        }
        for (QLineEdit* edit : m_dlg->findChildren<QLineEdit*>()) {
            if (edit->parent() == control<QComboBox>(CDlgEffect::IDC_NAME)) continue;
            // Where the line edit draws its text: its contents less 2 pixels a side.
            QStyleOptionFrame frame;
            frame.initFrom(edit);
            frame.lineWidth =
                edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, edit);
            const QRect contents =
                edit->style()->subElementRect(QStyle::SE_LineEditContents, &frame, edit);
            const int room =
                contents.width() - 2 * 2 - edit->textMargins().left() - edit->textMargins().right();
            QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) <= room,
                     qPrintable(edit->objectName() + " " + edit->text()));
        }
        const int nameColumn = list()->columnWidth(0);
        QVERIFY(nameColumn >=
                list()->fontMetrics().horizontalAdvance(list()->topLevelItem(0)->text(0)));
        apptest::saveScreenshot(m_dlg.get(), shot);

        // A long list, and the widest texts the controls hold.
        data().preset_type[1] = 0x8E;
        data().preset_ratio[1] = 19;
        chooseSlot(1);
        EffectParamList* l = list();
        for (int r = 0; r < l->topLevelItemCount(); ++r) {
            QVERIFY2(l->columnWidth(0) >=
                         l->fontMetrics().horizontalAdvance(l->topLevelItem(r)->text(0)),
                     qPrintable(l->topLevelItem(r)->text(0)));
        }
        apptest::saveScreenshot(m_dlg.get(), shot + "_multitap");
    }
};

QTEST_MAIN(DlgEffectTest)
#include "test_dlgeffect.moc"
