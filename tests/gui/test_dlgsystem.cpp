/*
 * Tests the system settings sheet, with its infrared code, RS232 code and configuration tabs,
 * against a simulated unit on COM1. Before each test, init clears settings, resets the simulator,
 * builds a new document and connects it by handshake, and catches message boxes and file-chooser
 * requests so that nothing blocks. The tests check texts and tab orders, which reads happen when a
 * page first opens, duplicate codes that block both send and save, the frames and unit state a
 * send produces, code-file round trips, the administrator password gate on the configuration tab,
 * logo changes and password changes. PasswordAnswers and onModal answer the modal dialogs that
 * would otherwise wait for a user.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "gui_support.h"
#include "melkaron/core/codefile.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/dialogs/dlgcodes.h"
#include "melkaron/dialogs/dlgsysconfig.h"
#include "melkaron/dialogs/dlgsystem.h"
#include "melkaron/ui/filechooser.h"
#include "melkaron/ui/settings.h"
#include "senlink/senlink.h"
#include "test_app_support.h"
#include "unitsim/simulator.h"

using guitest::onModal;
using guitest::tabSequence;

using melkaron::MessageIcon;
using melkaron::MessageRecord;

namespace {

// Tab indices in the order the sheet's tab widget holds them.
constexpr int kIrdaTab = 0;
constexpr int kCrsTab = 1;
constexpr int kConfigTab = 2;
// Shared by the rows and by the title check, which expects "Melkaron" only when this text is
// shown.
const QString kPasswordChanged = QStringLiteral("The administrator password was changed.");

// Answers every administrator password dialog that opens meanwhile with
// the next queued password; an empty one, or none left, cancels it.
class PasswordAnswers : public QObject {
public:
    // An application-wide filter sees the Show event of any widget; the destructor removes it so
    // it lasts only as long as the object.
    PasswordAnswers() { qApp->installEventFilter(this); }
    ~PasswordAnswers() override { qApp->removeEventFilter(this); }
    void queue(const QString& password) { m_answers.append(password); }
    int asked = 0;

protected:
    // Always returns false so the dialog still appears; only Show events of CDlgAdminPassword are
    // counted and answered.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dlg = qobject_cast<CDlgAdminPassword*>(watched);
        if (!dlg || event->type() != QEvent::Show) return false;
        ++asked;
        // An empty queue gives an empty answer, which rejects the dialog.
        const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        // Once its event loop runs.
        QTimer::singleShot(0, dlg, [dlg, answer] {
            QCOMPARE(dlg->passwordEdit()->echoMode(), QLineEdit::Password);
            if (answer.isEmpty()) {
                dlg->reject();
                return;
            }
            QTest::keyClicks(dlg->passwordEdit(), answer);
            dlg->okButton()->click();
        });
        return false;
    }

private:
    QStringList m_answers;
};

// Two uppercase hex digits, zero-padded: 5 gives "05" and 0xDF gives "DF"; values over 0xFF give
// more digits.
QString hex(int value) { return QStringLiteral("%1").arg(value, 2, 16, QChar(u'0')).toUpper(); }

}  // namespace

class DlgSystemTest : public QObject {
    Q_OBJECT

private:
    // Opened once in initTestCase and closed in cleanupTestCase; m_sim refers to its simulator.
    guitest::UnitOnCom1 m_unit;
    unitsim::Simulator& m_sim = m_unit.sim;
    std::unique_ptr<CTovarDoc> m_doc;
    std::unique_ptr<apptest::MessageCatcher> m_boxes;
    // Returned by the fake file chooser set in initTestCase; the tests clear it to make the
    // chooser return nothing.
    QString m_chosenPath;
    // Every chooser request is recorded, so tests can check the filter, the suffix and the save
    // flag.
    QList<melkaron::FileRequest> m_requests;

    CQVDATA& data() { return m_doc->data(); }

    // Runs a handshake through the document's session; status stays -1 unless the callback runs,
    // and success needs both LINK_OK and the document marked connected. The simulator log is then
    // cleared so that later ReceivedBytes checks see only the test's own traffic.
    bool connectUnit() {
        int status = -1;
        m_doc->session().run({}, [&](melkaron::Device& d) { status = d.handshake(6); });
        m_sim.ClearLog();
        return status == LINK_OK && data().connected == 1;
    }

    QList<MessageRecord>& boxes() { return m_boxes->boxes; }
    QStringList boxTexts() const {
        QStringList texts;
        for (const MessageRecord& b : m_boxes->boxes) texts << b.text;
        return texts;
    }

    // A sheet shown the way the frame shows it, its first page started.
    std::unique_ptr<CDlgSystem> openSheet() {
        // Shown without exec so the test keeps control.
        auto sheet = std::make_unique<CDlgSystem>(*m_doc);
        sheet->show();
        // The first page starts once the sheet is on the screen.
        if (!QTest::qWaitFor([&] { return sheet->activePage() >= 0; }))
            qWarning("the first page did not start");
        return sheet;
    }

    // A table of distinct codes on the page: code i gets 0x80 + i.
    static void typeDistinctCodes(CCodePage* page, int first) {
        // For example, code 5 gets "85"; serial pages start at 1 because they have no edit for
        // code 0.
        for (int i = first; i < melkaron::kCodeCount; ++i)
            page->codeEdit(i)->setText(hex(0x80 + i));
    }

    QString path(const QString& name) const { return apptest::userDirs().work.filePath(name); }

private slots:
    void initTestCase() {
        melkaron::registerTexts();
        QVERIFY(m_unit.open());
        // The chooser records each request and returns m_chosenPath.
        melkaron::setFileChooser([this](const melkaron::FileRequest& request) {
            m_requests << request;
            return m_chosenPath;
        });
    }
    void cleanupTestCase() {
        melkaron::setFileChooser(nullptr);
        m_unit.close();
    }
    // Settings and the simulator are reset before the document is created and connected, so every
    // test starts from the default unit state with a live link.
    void init() {
        melkaron::setEnglish(true);
        apptest::clearSettings();
        m_sim.SetFaults({});
        m_sim.SetState(unitsim::DefaultUnitState());
        m_doc = std::make_unique<CTovarDoc>();
        QVERIFY(connectUnit());
        m_boxes = std::make_unique<apptest::MessageCatcher>();
        m_requests.clear();
        m_chosenPath.clear();
    }
    void cleanup() {
        m_boxes.reset();
        // Disconnects only when still connected, because some tests disconnect on purpose.
        if (data().connected) data().DisConnectDevice();
        m_doc.reset();
    }

    void textsTabsAndScreenshots_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("chinese") << 0
                                 << QStringList{QString::fromUtf8("红外线遥控编码"),
                                                QString::fromUtf8("扩展串口通讯协议"),
                                                QString::fromUtf8("系统配置")}
                                 << QString::fromUtf8("系统设置")
                                 << QStringList{QString::fromUtf8("装载配置文件"),
                                                QString::fromUtf8("存储配置文件"),
                                                QString::fromUtf8("更新编码")};
        QTest::newRow("english") << 1 << QStringList{"IRDA", "RS232", "Config"} << "System Config"
                                 << QStringList{"LoadFile", "SaveFile", "Change"};
    }
    void textsTabsAndScreenshots() {
        QFETCH(int, language);
        QFETCH(QStringList, tabs);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        const bool english = language == 1;
        const QString suffix = english ? "_en" : "_zh";
        // Setting sysman_ok lets the configuration tab open without the password dialog.
        data().sysman_ok = 1;  // the gate has its own tests

        auto sheet = openSheet();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        QCOMPARE(sheet->windowTitle(), title);
        for (int i = 0; i < 3; ++i) QCOMPARE(sheet->tabs()->tabText(i), tabs[i]);
        for (CCodePage* page : {static_cast<CCodePage*>(sheet->irdaPage()),
                                static_cast<CCodePage*>(sheet->crsPage())}) {
            QCOMPARE(page->loadButton()->text(), buttons[0]);
            QCOMPARE(page->saveButton()->text(), buttons[1]);
            QCOMPARE(page->sendButton()->text(), buttons[2]);
            // The read button is not shown on the page, although readButtonRefreshes still clicks
            // it from code.
            QVERIFY(!page->readButton()->isVisibleTo(page));
            // Names of the key functions in the sheet's language.
            QCOMPARE(page->codeLabel(1)->text(),
                     melkaron::qtText(melkaron::keyName(data(), 1, english)));
            QCOMPARE(page->codeLabel(32)->text(),
                     melkaron::qtText(melkaron::keyName(data(), 32, english)));
        }
        QCOMPARE(sheet->irdaPage()->findChild<QLabel*>("1405")->text(),
                 english ? QString("IRDA:base on standard IRDA protocol.")
                         : QString::fromUtf8("编码协议：根据标准红外线协议编码"));
        // Only the infrared page has a label and edit for code 0; the serial page has no edit for
        // it.
        QCOMPARE(sheet->irdaPage()->codeLabel(0)->text(),
                 melkaron::qtText(melkaron::keyName(data(), 0, english)));
        QVERIFY(!sheet->crsPage()->codeEdit(0));
        // Field 1383 shows "31" from the default unit state.
        QCOMPARE(sheet->crsPage()->findChild<QLineEdit*>("1383")->text(), QStringLiteral("31"));

        apptest::saveScreenshot(sheet.get(), "system_irda" + suffix);
        sheet->tabs()->setCurrentIndex(kCrsTab);
        apptest::saveScreenshot(sheet.get(), "system_rs232" + suffix);
        sheet->tabs()->setCurrentIndex(kConfigTab);
        QCOMPARE(sheet->tabs()->currentIndex(), kConfigTab);
        auto* config = sheet->configPage();
        QCOMPARE(config->findChild<QGroupBox*>("1391")->title(),
                 english ? QString("Change Logo") : QString::fromUtf8("设备显示商标"));
        QCOMPARE(config->findChild<QLabel*>("1392")->text(),
                 english ? QString("First Line(20 Char)") : QString::fromUtf8("第一行(20字符)"));
        QCOMPARE(config->findChild<QGroupBox*>("1408")->title(),
                 english ? QString("System manage password") : QString::fromUtf8("系统管理员密码"));
        QCOMPARE(config->modifyButton()->text(),
                 english ? QString("Modify") : QString::fromUtf8("设置密码"));
        config->readButton()->click();
        config->lineEdit(1)->setText("20 characters fit...");
        QCOMPARE(config->lineEdit(0)->text(), QStringLiteral("MELKARON KARAOKE"));
        apptest::saveScreenshot(sheet.get(), "system_config" + suffix);

        // The two password dialogs are shown on their own for screenshots and must share the same
        // title.
        CDlgAdminPassword ask;
        ask.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ask));
        QCOMPARE(ask.windowTitle(),
                 english ? QString("System manage password") : QString::fromUtf8("系统管理员密码"));
        apptest::saveScreenshot(&ask, "admin_password" + suffix);
        CDlgAdminChange change(*m_doc);
        change.show();
        QVERIFY(QTest::qWaitForWindowExposed(&change));
        QCOMPARE(change.windowTitle(), ask.windowTitle());
        for (QLineEdit* e : {change.oldEdit(), change.newEdit(), change.confirmEdit()})
            QCOMPARE(e->echoMode(), QLineEdit::Password);
        apptest::saveScreenshot(&change, "admin_change" + suffix);
        // The whole walk-through, including the logo read, must raise no box.
        QVERIFY2(boxes().isEmpty(), qPrintable(boxTexts().join('|')));
    }

    void tabOrderFollowsTheLayout() {
        data().sysman_ok = 1;
        auto sheet = openSheet();
        QStringList irda;
        // The infrared page lists its code edits first, from code 0, then the three buttons.
        for (int i = 0; i < melkaron::kCodeCount; ++i)
            irda << QString::number(CCodePage::codeEditId(i));
        irda << "1175"
             << "1176"
             << "1257";
        QCOMPARE(tabSequence(sheet->irdaPage()), irda);

        // The serial page lists its own settings first, then code edits from 1, then the same
        // three buttons.
        QStringList crs{"1367", "1374", "1375", "1376", "1363", "1368", "1377", "1378",
                        "1379", "1359", "1360", "1361", "1362", "1358", "1366"};
        for (int i = 1; i < melkaron::kCodeCount; ++i)
            crs << QString::number(CCodePage::codeEditId(i));
        crs << "1175"
            << "1176"
            << "1257";
        QCOMPARE(tabSequence(sheet->crsPage()), crs);

        // The configuration tab opens directly because sysman_ok is set.
        sheet->tabs()->setCurrentIndex(kConfigTab);
        QCOMPARE(tabSequence(sheet->configPage()),
                 (QStringList{"1389", "1390", "1404", "1395", "1415"}));
        CDlgAdminChange change(*m_doc);
        QCOMPARE(tabSequence(&change), (QStringList{"1412", "1413", "1414", "1", "2"}));
    }

    void pageStartReadsTheUnit() {
        unitsim::UnitState unit = unitsim::DefaultUnitState();
        // Distinct fill values show where each byte ends up: infrared code i is 0x20+i, and RS232
        // byte i is 0x40+i.
        for (int i = 0; i < 48; ++i) unit.ir_codes[i] = uint8_t(0x20 + i);
        for (int i = 0; i < 64; ++i) unit.rs232_codes[i] = uint8_t(0x40 + i);
        m_sim.SetState(unit);

        auto sheet = openSheet();
        // Only the first page starts with the sheet.
        QCOMPARE(data().ir_code[5], uint8_t(0x25));
        // The serial table keeps the document's 5 rather than 0x45, because its page has not
        // started yet.
        QCOMPARE(data().crs_code[5], uint8_t(5));
        // Code 47 shows 0x20+47 = 0x4F, and the complement of user code 0x20 is 255-0x20 = 0xDF.
        QCOMPARE(sheet->irdaPage()->codeEdit(47)->text(), QStringLiteral("4F"));
        QCOMPARE(sheet->irdaPage()->complementLabel()->text(), hex(255 - 0x20));

        sheet->tabs()->setCurrentIndex(kCrsTab);
        CDlgCRS* crs = sheet->crsPage();
        // Serial code i comes from unit byte 16+i, so code 1 shows 0x51. Bytes 1 and 2 are request
        // and response, and the header and trailer follow from byte 3, with trailer 3 at byte 10
        // (0x4A).
        QCOMPARE(crs->codeEdit(1)->text(), hex(0x40 + 17));
        QCOMPARE(crs->requestEdit()->text(), hex(0x41));
        QCOMPARE(crs->responseEdit()->text(), hex(0x42));
        QCOMPARE(crs->responseShown()->text(), hex(0x42));
        QCOMPARE(crs->headerEdit(0)->text(), hex(0x43));
        QCOMPARE(crs->trailerEdit(3)->text(), hex(0x4A));
        // The baud choice comes from the low two bits of byte 0 (0x40 & 3 = 0); the checksum is
        // off, and its position field is disabled with it.
        QVERIFY(crs->baudButton(0x40 & 3)->isChecked());
        QVERIFY(!crs->checksumBox()->isChecked());
        QVERIFY(!crs->checksumPosition()->isEnabled());
        QVERIFY(boxes().isEmpty());
        QVERIFY(sheet->changed());

        // A second visit reads nothing.
        m_sim.ClearLog();
        sheet->tabs()->setCurrentIndex(kIrdaTab);
        sheet->tabs()->setCurrentIndex(kCrsTab);
        QVERIFY(m_sim.ReceivedBytes().empty());
    }

    void pageStartWithoutTheUnit_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("not connected") << false << QStringList{};
        // Disconnected, no read is tried and nothing is said; connected but silent, each of the
        // two pages that start reports one Receive Error.
        QTest::newRow("no answer") << true << QStringList{"Receive Error", "Receive Error"};
    }
    void pageStartWithoutTheUnit() {
        QFETCH(bool, connected);
        QFETCH(QStringList, messages);
        if (connected) {
            unitsim::Faults silent;
            silent.silent = true;
            m_sim.SetFaults(silent);
        } else {
            data().DisConnectDevice();
        }
        // These document values must stay on display when the reads fail, and changed() stays
        // false.
        data().ir_code[3] = 0x33;
        data().crs_ext[2] = 0x77;
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(kCrsTab);
        // The document's tables stay on display.
        QCOMPARE(boxTexts(), messages);
        for (const MessageRecord& box : boxes()) QCOMPARE(box.icon, MessageIcon::Error);
        QCOMPARE(sheet->irdaPage()->codeEdit(3)->text(), QStringLiteral("33"));
        QCOMPARE(sheet->crsPage()->responseEdit()->text(), QStringLiteral("77"));
        QVERIFY(!sheet->changed());
    }

    void duplicatesBlockSendAndSave_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QString>("text");
        // In the language of the program, like every other message.
        const QString heading =
            QStringLiteral("\r\nThese codes are used more than once; please set them again:\r\n");
        QTest::newRow("infrared") << kIrdaTab << 1 << 2
                                  << heading +
                                         QStringLiteral("0:(Mic volume +)  (Mic volume -)\r\n");
        // Code 32 may repeat another code on the infrared page (see sendReachesTheUnit) but counts
        // as a duplicate here.
        QTest::newRow("serial, code 32 counts")
            << kCrsTab << 32 << 47
            << heading + QStringLiteral("0:(Power-on effect)  (Effect preset 5)\r\n");
    }
    void duplicatesBlockSendAndSave() {
        QFETCH(int, tab);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QString, text);
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(tab);
        auto* page = qobject_cast<CCodePage*>(sheet->tabs()->currentWidget());
        typeDistinctCodes(page, tab == kIrdaTab ? 0 : 1);
        // Copies one code onto another, creating exactly one duplicate pair.
        page->codeEdit(second)->setText(page->codeEdit(first)->text());
        m_sim.ClearLog();
        const unitsim::UnitState unitBefore = m_sim.State();
        m_chosenPath = path("dup.code");

        // Both send and save raise the same error, and neither sends bytes, asks for a file or
        // writes one.
        page->sendButton()->click();
        page->saveButton()->click();
        QCOMPARE(boxes().size(), 2);
        for (const MessageRecord& box : boxes()) {
            QCOMPARE(box.title, QStringLiteral("Error"));
            QCOMPARE(box.text, text);
            QCOMPARE(box.icon, MessageIcon::Error);
        }
        QVERIFY(m_sim.ReceivedBytes().empty());
        QVERIFY(m_sim.State() == unitBefore);
        QVERIFY(m_requests.isEmpty());
        QVERIFY(!QFile::exists(m_chosenPath));
        // The entries stay as typed.
        QCOMPARE(page->codeEdit(second)->text(), hex(0x80 + first));
    }

    void sendReachesTheUnit_data() {
        QTest::addColumn<int>("tab");
        QTest::newRow("infrared") << kIrdaTab;
        QTest::newRow("serial") << kCrsTab;
    }
    void sendReachesTheUnit() {
        QFETCH(int, tab);
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(tab);
        auto* page = qobject_cast<CCodePage*>(sheet->tabs()->currentWidget());
        const bool infrared = tab == kIrdaTab;
        typeDistinctCodes(page, infrared ? 0 : 1);
        // 1FF keeps its low 8 bits; the user code and code 32 may repeat
        // others on the infrared page.
        page->codeEdit(5)->setText("1FF");
        // Expected table: 0x80+i for each code, with code 5 at 0xFF because "1FF" keeps only its
        // low 8 bits.
        std::array<uint8_t, 48> codes{};
        for (int i = 0; i < 48; ++i) codes[i] = uint8_t(0x80 + i);
        codes[5] = 0xFF;
        if (infrared) {
            // On the infrared page, the user code and code 32 may both repeat code 1 (0x81)
            // without blocking the send.
            page->codeEdit(0)->setText(hex(0x81));
            page->codeEdit(32)->setText(hex(0x81));
            codes[0] = codes[32] = 0x81;
        } else {
            // The serial page has no edit for code 0, so the document's existing value is what
            // gets sent.
            codes[0] = data().crs_code[0];
        }
        std::array<uint8_t, 16> ext{};
        if (!infrared) {
            auto* crs = static_cast<CDlgCRS*>(page);
            crs->baudButton(2)->click();
            crs->checksumBox()->click();
            QVERIFY(crs->checksumPosition()->isEnabled());
            crs->requestEdit()->setText("A1");
            crs->responseEdit()->setText("b2");
            QCOMPARE(crs->responseShown()->text(), QStringLiteral("B2"));
            for (int i = 0; i < 4; ++i) {
                crs->headerEdit(i)->setText(hex(0xC0 + i));
                crs->trailerEdit(i)->setText(hex(0xD0 + i));
            }
            // Byte 0 (0x82) comes from baud choice 2 with the checksum box ticked, followed by the
            // request, the response, 4 header bytes, 4 trailer bytes and five zeros, 16 bytes in
            // all.
            ext = {0x82, 0xA1, 0xB2, 0xC0, 0xC1, 0xC2, 0xC3, 0xD0, 0xD1, 0xD2, 0xD3, 0, 0, 0, 0, 0};
        }
        m_sim.ClearLog();
        page->sendButton()->click();

        QCOMPARE(boxTexts(),
                 QStringList{infrared ? QStringLiteral("The infrared remote control codes were "
                                                       "sent to the unit.")
                                      : QStringLiteral("The RS232 codes were sent to the unit.")});
        QCOMPARE(boxes().first().title, QStringLiteral("Melkaron"));
        QCOMPARE(boxes().first().icon, MessageIcon::Information);
        // A send is a single frame of two bytes, 0x58 followed by 0x59 for infrared or 0x68 for
        // serial.
        const auto frames = m_sim.ReceivedFrames();
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(frames[0], (std::vector<uint8_t>{0x58, uint8_t(infrared ? 0x59 : 0x68)}));
        const unitsim::UnitState unit = m_sim.State();
        if (infrared) {
            QVERIFY(std::equal(codes.begin(), codes.end(), unit.ir_codes.begin()));
            QVERIFY(std::equal(codes.begin(), codes.end(), data().ir_code));
        } else {
            // The unit's 64 RS232 bytes hold the 16 extension bytes and then the 48 codes from
            // byte 16.
            QVERIFY(std::equal(ext.begin(), ext.end(), unit.rs232_codes.begin()));
            QVERIFY(std::equal(codes.begin(), codes.end(), unit.rs232_codes.begin() + 16));
            QVERIFY(std::equal(ext.begin(), ext.end(), data().crs_ext));
        }
        // The page shows what the unit took.
        QCOMPARE(page->codeEdit(5)->text(), QStringLiteral("FF"));
        QVERIFY(sheet->changed());
    }

    void sendFailureIsReported() {
        auto sheet = openSheet();
        unitsim::Faults silent;
        silent.silent = true;
        // The simulator goes silent only after the sheet has started, so the page load succeeds
        // and only the send fails, leaving the document's code 7 unchanged.
        m_sim.SetFaults(silent);
        const uint8_t kept = data().ir_code[7];
        sheet->irdaPage()->codeEdit(7)->setText("EE");
        sheet->irdaPage()->sendButton()->click();
        QCOMPARE(boxTexts(), QStringList{"Operation fail!"});
        QCOMPARE(boxes().first().title, QStringLiteral("Error"));
        QCOMPARE(data().ir_code[7], kept);
    }

    void complementFollowsTheUserCode_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The complement is 255 minus the low byte of the user code: 3C gives C3, and 1FF gives
        // 00. Empty or non-hex input counts as 0, giving FF.
        QTest::newRow("3C") << "3C"
                            << "C3";
        QTest::newRow("00") << "00"
                            << "FF";
        QTest::newRow("1FF") << "1FF"
                             << "00";
        QTest::newRow("empty") << ""
                               << "FF";
        QTest::newRow("not hex") << "zz"
                                 << "FF";
    }
    void complementFollowsTheUserCode() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        auto sheet = openSheet();
        QLineEdit* userCode = sheet->irdaPage()->codeEdit(0);
        QCOMPARE(userCode->objectName(), QStringLiteral("1256"));
        userCode->selectAll();
        QTest::keyClicks(userCode, typed);
        // keyClicks with an empty string types nothing, so the edit is cleared explicitly.
        if (typed.isEmpty()) userCode->clear();
        QCOMPARE(sheet->irdaPage()->complementLabel()->text(), shown);
        QCOMPARE(sheet->irdaPage()->complementLabel()->objectName(), QStringLiteral("1382"));
    }

    void readButtonRefreshes() {
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(kCrsTab);
        unitsim::UnitState unit = m_sim.State();
        unit.ir_codes[9] = 0x99;
        // Unit byte 16+9 is serial code 9.
        unit.rs232_codes[16 + 9] = 0x98;
        m_sim.SetState(unit);
        sheet->irdaPage()->readButton()->click();
        sheet->crsPage()->readButton()->click();
        QCOMPARE(sheet->irdaPage()->codeEdit(9)->text(), QStringLiteral("99"));
        QCOMPARE(sheet->crsPage()->codeEdit(9)->text(), QStringLiteral("98"));
        QVERIFY(boxes().isEmpty());

        unitsim::Faults silent;
        silent.silent = true;
        m_sim.SetFaults(silent);
        sheet->irdaPage()->codeEdit(9)->setText("11");
        sheet->irdaPage()->readButton()->click();
        // A failed read raises an "Error" box and keeps the value typed in the edit.
        QCOMPARE(boxTexts(), QStringList{"Error"});
        QCOMPARE(sheet->irdaPage()->codeEdit(9)->text(), QStringLiteral("11"));
    }

    void serialFileRoundTrip() {
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(kCrsTab);
        CDlgCRS* crs = sheet->crsPage();
        typeDistinctCodes(crs, 1);
        crs->baudButton(1)->click();
        crs->checksumBox()->setChecked(true);
        crs->requestEdit()->setText("5A");
        crs->responseEdit()->setText("A5");
        for (int i = 0; i < 4; ++i) {
            crs->headerEdit(i)->setText(hex(0x10 + i));
            crs->trailerEdit(i)->setText(hex(0x20 + i));
        }
        // Snapshot of every edit, read-only ones included, keyed by object name, to compare after
        // loading.
        QMap<QString, QString> shown;
        for (QLineEdit* e : crs->findChildren<QLineEdit*>())
            shown.insert(e->objectName(), e->text());

        // No extension: the chooser's rule adds it.
        m_chosenPath = path("serial");
        m_sim.ClearLog();
        crs->saveButton()->click();
        QCOMPARE(boxTexts(),
                 QStringList{"The RS232 codes were saved to:\r\n" + path("serial.scd")});
        QCOMPARE(boxes().first().title, QStringLiteral("Melkaron"));
        QCOMPARE(boxes().first().icon, MessageIcon::Information);
        QCOMPARE(m_requests.size(), 1);
        QVERIFY(m_requests[0].save);
        QCOMPARE(m_requests[0].filter, QStringLiteral("Serial code File(*.scd)"));
        QFile file(path("serial.scd"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file is 80 bytes: a 16-byte text header followed by 64 bytes, whose first byte is
        // 0x81.
        QCOMPARE(bytes.size(), 80);
        QCOMPARE(bytes.left(16), QByteArray("ORVELSER  CODE  "));
        QCOMPARE(uint8_t(bytes[16]), uint8_t(0x81));

        // Everything else on the page changes, then the file comes back.
        for (QLineEdit* e : crs->findChildren<QLineEdit*>()) {
            // Read-only edits are skipped; they are expected to follow the others again after the
            // load.
            if (!e->isReadOnly()) e->setText("00");
        }
        crs->baudButton(3)->click();
        crs->checksumBox()->setChecked(false);
        boxes().clear();
        m_chosenPath = path("serial.scd");
        crs->loadButton()->click();
        // A successful load raises no box, asks for a file to open, restores every edit, the baud
        // choice and the checksum, and sends nothing to the unit.
        QVERIFY(boxes().isEmpty());
        QVERIFY(!m_requests[1].save);
        for (QLineEdit* e : crs->findChildren<QLineEdit*>())
            QCOMPARE(e->text(), shown.value(e->objectName()));
        QVERIFY(crs->baudButton(1)->isChecked());
        QVERIFY(crs->checksumBox()->isChecked());
        QVERIFY(crs->checksumPosition()->isEnabled());
        QCOMPARE(crs->responseShown()->text(), QStringLiteral("A5"));
        QVERIFY(m_sim.ReceivedBytes().empty());
    }

    void infraredLoadDoesNotSend() {
        CQVDATA source;
        // Written straight to disk with 0xC0-i, so the page's values can only come from the file.
        for (int i = 0; i < 48; ++i) source.ir_code[i] = uint8_t(0xC0 - i);
        QVERIFY(
            melkaron::saveInfraredCodeFile(melkaron::corePath(path("remote.icd")), source).ok());

        auto sheet = openSheet();
        const unitsim::UnitState before = m_sim.State();
        m_sim.ClearLog();
        m_chosenPath = path("remote.icd");
        sheet->irdaPage()->loadButton()->click();
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests[0].filter, QStringLiteral("IRDA code File(*.icd)"));
        QCOMPARE(m_requests[0].suffix, QStringLiteral("icd"));
        QVERIFY(boxes().isEmpty());
        QCOMPARE(sheet->irdaPage()->codeEdit(0)->text(), QStringLiteral("C0"));
        // The complement of 0xC0 is 0x3F, so loading updates the derived label too; the document
        // changes as well, while the unit receives nothing.
        QCOMPARE(sheet->irdaPage()->complementLabel()->text(), QStringLiteral("3F"));
        QCOMPARE(sheet->irdaPage()->codeEdit(47)->text(), hex(0xC0 - 47));
        QCOMPARE(data().ir_code[10], uint8_t(0xC0 - 10));
        QVERIFY(m_sim.ReceivedBytes().empty());
        QVERIFY(m_sim.State() == before);
        QVERIFY(sheet->changed());
    }

    void fileFailuresAreReported() {
        auto sheet = openSheet();
        CDlgIRDA* irda = sheet->irdaPage();
        const QByteArray table(reinterpret_cast<const char*>(data().ir_code), 48);

        // The directory does not exist, so saving fails with "Can't open file!" followed by the
        // path, and loading the same path fails with "Can't open file." and leaves the table
        // untouched.
        m_chosenPath = path("no/such/dir/codes.icd");
        irda->saveButton()->click();
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes()[0].icon, MessageIcon::Error);
        QVERIFY2(boxes()[0].text.startsWith("Can't open file!\r\n"), qPrintable(boxes()[0].text));
        QVERIFY(boxes()[0].text.contains(m_chosenPath));

        irda->loadButton()->click();
        QCOMPARE(boxes().size(), 2);
        QCOMPARE(boxes()[1].icon, MessageIcon::Error);
        QVERIFY2(boxes()[1].text.startsWith("Can't open file.\r\n"), qPrintable(boxes()[1].text));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(data().ir_code), 48), table);

        // Cancelled choosers do nothing.
        m_chosenPath.clear();
        irda->saveButton()->click();
        irda->loadButton()->click();
        QCOMPARE(boxes().size(), 2);
    }

    void adminGateAsksOncePerConnection() {
        unitsim::UnitState unit = m_sim.State();
        // The unit's administrator password is set to "7391".
        std::copy_n("7391", 4, unit.admin_password.begin());
        m_sim.SetState(unit);
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(kCrsTab);
        // Created after the sheet is already on the serial tab, so it only answers prompts raised
        // by switching to the configuration tab.
        PasswordAnswers answer;

        // Cancel: the page stays closed, nothing is said.
        answer.queue({});
        sheet->tabs()->setCurrentIndex(kConfigTab);
        QCOMPARE(answer.asked, 1);
        QCOMPARE(sheet->tabs()->currentIndex(), kCrsTab);
        QVERIFY(boxes().isEmpty());

        // Refused by the unit.
        m_sim.ClearLog();
        answer.queue("1234");
        sheet->tabs()->setCurrentIndex(kConfigTab);
        QCOMPARE(answer.asked, 2);
        QCOMPARE(sheet->tabs()->currentIndex(), kCrsTab);
        QCOMPARE(boxTexts(), QStringList{"Wrong password."});
        QCOMPARE(boxes()[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes()[0].icon, MessageIcon::Error);
        // The check sends 0x56 0x3A 0 0 followed by the four ASCII password characters; a refusal
        // keeps sysman_ok at 0 and returns to the previous tab.
        QCOMPARE(m_sim.ReceivedFrames().back(),
                 (std::vector<uint8_t>{0x56, 0x3A, 0, 0, '1', '2', '3', '4'}));
        QCOMPARE(data().sysman_ok, 0);

        // Accepted: the page opens, and opens again without asking.
        answer.queue("7391");
        sheet->tabs()->setCurrentIndex(kConfigTab);
        QCOMPARE(answer.asked, 3);
        QCOMPARE(sheet->tabs()->currentIndex(), kConfigTab);
        QVERIFY(sheet->configPage()->modifyButton()->isVisibleTo(sheet.get()));
        QCOMPARE(data().sysman_ok, 1);
        // Once accepted, leaving and returning opens the tab without asking again, so the ask
        // count stays 3.
        sheet->tabs()->setCurrentIndex(kIrdaTab);
        sheet->tabs()->setCurrentIndex(kConfigTab);
        QCOMPARE(answer.asked, 3);
        QCOMPARE(sheet->tabs()->currentIndex(), kConfigTab);
        QCOMPARE(boxes().size(), 1);

        // Kept nowhere.
        QCOMPARE(QByteArray(data().sysman_pwd, sizeof data().sysman_pwd),
                 QByteArray(sizeof data().sysman_pwd, '\0'));
        melkaron::Settings::store().sync();
        QFile settings(melkaron::Settings::store().fileName());
        if (settings.open(QIODevice::ReadOnly)) QVERIFY(!settings.readAll().contains("7391"));
        sheet.reset();

        // A new connection asks again.
        QVERIFY(connectUnit());
        sheet = openSheet();
        answer.queue("7391");
        sheet->tabs()->setCurrentIndex(kConfigTab);
        QCOMPARE(answer.asked, 4);
        QCOMPARE(sheet->tabs()->currentIndex(), kConfigTab);
    }

    void adminGateWithoutConnection() {
        data().DisConnectDevice();
        auto sheet = openSheet();
        PasswordAnswers answers;
        sheet->tabs()->setCurrentIndex(kConfigTab);
        // Without a connection, the gate refuses before asking and stays on the first tab.
        QCOMPARE(sheet->tabs()->currentIndex(), kIrdaTab);
        QCOMPARE(boxTexts(), QStringList{"Please connect first."});
        QCOMPARE(answers.asked, 0);
    }

    void logoChangeSendsSevenBitLines_data() {
        QTest::addColumn<QString>("line1");
        QTest::addColumn<QString>("line2");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("25 and 3 characters")
            << "ABCDEFGHIJKLMNOPQRSTUVWXY"
            << "abc" << QByteArray("ABCDEFGHIJKLMNOPQRST") + "abc" + QByteArray(17, ' ');
        // A 19-character line gets one padding space, and an empty line becomes 20 spaces.
        QTest::newRow("signs and an empty line")
            << "~ Sing! #1 @ 9:30 ~" << QString()
            << QByteArray("~ Sing! #1 @ 9:30 ~ ") + QByteArray(20, ' ');
    }
    void logoChangeSendsSevenBitLines() {
        QFETCH(QString, line1);
        QFETCH(QString, line2);
        QFETCH(QByteArray, sent);
        data().sysman_ok = 1;
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(kConfigTab);
        CDlgSysConfig* config = sheet->configPage();
        config->lineEdit(0)->setText(line1);
        config->lineEdit(1)->setText(line2);
        QCOMPARE(config->lineEdit(0)->text(), line1.left(20));
        config->changeButton()->click();

        // The expected success text is the Chinese one, although init selects English.
        QCOMPARE(boxTexts(), QStringList{QString::fromUtf8("商标更改成功")});
        QCOMPARE(boxes()[0].icon, MessageIcon::Information);
        const unitsim::UnitState unit = m_sim.State();
        // The unit holds both lines as 40 bytes, and the document and the LOGO/str1 and LOGO/str2
        // settings hold each padded line of 20 bytes.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(unit.logo.data()), 40), sent);
        QCOMPARE(QByteArray(data().logo_line1), sent.left(20));
        QCOMPARE(QByteArray(data().logo_line2), sent.mid(20));
        QCOMPARE(melkaron::Settings::store().value("LOGO/str1").toString(),
                 QString::fromLatin1(sent.left(20)));
        QCOMPARE(melkaron::Settings::store().value("LOGO/str2").toString(),
                 QString::fromLatin1(sent.mid(20)));
        QVERIFY(sheet->changed());
    }

    // What the display cannot show would arrive as other characters: refused,
    // naming them, and nothing sent or kept.
    void logoTheUnitCannotShowIsRefused_data() {
        QTest::addColumn<QString>("line1");
        QTest::addColumn<QString>("line2");
        QTest::addColumn<QString>("named");
        // Every character the display cannot show is named, across both lines and separated by
        // spaces.
        QTest::newRow("Chinese") << QString::fromUtf8("中文标志") << QString::fromUtf8("第二行")
                                 << QString::fromUtf8("中 文 标 志 第 二 行");
        QTest::newRow("emoji") << QString::fromUtf8("A😀B") << QStringLiteral("x")
                               << QString::fromUtf8("😀");
        QTest::newRow("accent on line 2")
            << QStringLiteral("Cafe") << QString::fromUtf8("Café Café") << QString::fromUtf8("é");
    }
    void logoTheUnitCannotShowIsRefused() {
        QFETCH(QString, line1);
        QFETCH(QString, line2);
        QFETCH(QString, named);
        data().sysman_ok = 1;
        const unitsim::UnitState before = m_sim.State();
        const QVariant stored = melkaron::Settings::store().value("LOGO/str1");
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(kConfigTab);
        CDlgSysConfig* config = sheet->configPage();
        config->lineEdit(0)->setText(line1);
        config->lineEdit(1)->setText(line2);
        m_sim.ClearLog();
        config->changeButton()->click();
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].icon, MessageIcon::Error);
        QVERIFY2(boxes()[0].text.startsWith(
                     QStringLiteral("The unit's display cannot show these characters: ") + named +
                     QStringLiteral("\r\n")),
                 qPrintable(boxes()[0].text));
        // A refused logo sends nothing, leaves the unit unchanged and keeps the stored setting.
        QVERIFY(m_sim.ReceivedBytes().empty());
        QVERIFY(m_sim.State() == before);
        QCOMPARE(melkaron::Settings::store().value("LOGO/str1"), stored);
    }

    void logoReadAndFailures() {
        data().sysman_ok = 1;
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(kConfigTab);
        CDlgSysConfig* config = sheet->configPage();
        config->readButton()->click();
        QVERIFY(boxes().isEmpty());
        // The default simulated unit holds these two logo lines.
        QCOMPARE(config->lineEdit(0)->text(), QStringLiteral("MELKARON KARAOKE"));
        QCOMPARE(config->lineEdit(1)->text(), QStringLiteral("DEMO UNIT"));

        unitsim::Faults silent;
        silent.silent = true;
        m_sim.SetFaults(silent);
        config->readButton()->click();
        config->changeButton()->click();
        // With the unit silent, the read and the change each raise their own error, and the edits
        // keep the values read earlier.
        QCOMPARE(boxTexts(), (QStringList{"Read logo fail!", QString::fromUtf8("商标更改失败")}));
        for (const MessageRecord& box : boxes()) {
            QCOMPARE(box.title, QStringLiteral("Error"));
            QCOMPARE(box.icon, MessageIcon::Error);
        }
        QCOMPARE(config->lineEdit(0)->text(), QStringLiteral("MELKARON KARAOKE"));
    }

    void passwordChange_data() {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QByteArray>("unitPassword");
        QTest::newRow("changed") << "0000"
                                 << "4711"
                                 << "4711" << kPasswordChanged << true << QByteArray("4711");
        QTest::newRow("short new password is padded")
            << "0000"
            << "ab"
            << "ab" << kPasswordChanged << true << QByteArray("ab  ");
        // A confirmation mismatch is caught in the dialog, which stays open and sends nothing; a
        // wrong old password is refused by the unit after the dialog closes.
        QTest::newRow("confirmation differs")
            << "0000"
            << "4711"
            << "4712"
            << "Password is wrong!" << false << QByteArray("0000");
        QTest::newRow("old password refused") << "9999"
                                              << "4711"
                                              << "4711"
                                              << "Operation fail!" << true << QByteArray("0000");
    }
    void passwordChange() {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QFETCH(bool, closed);
        QFETCH(QByteArray, unitPassword);
        data().sysman_ok = 1;
        auto sheet = openSheet();
        sheet->tabs()->setCurrentIndex(kConfigTab);
        m_sim.ClearLog();
        bool stayedOpen = false;
        // The handler must be registered before the click, because the change dialog is shown
        // modally and would block the click. If the dialog is still open after Return, the handler
        // rejects it so the click can return.
        onModal<CDlgAdminChange>([&](CDlgAdminChange* dlg) {
            QTest::keyClicks(dlg->oldEdit(), oldPassword);
            QTest::keyClicks(dlg->newEdit(), newPassword);
            QTest::keyClicks(dlg->confirmEdit(), confirm);
            QTest::keyClick(dlg->confirmEdit(), Qt::Key_Return);
            stayedOpen = dlg->isVisible();
            if (stayedOpen) dlg->reject();
        });
        sheet->configPage()->modifyButton()->click();

        QCOMPARE(stayedOpen, !closed);
        QCOMPARE(boxTexts(), QStringList{message});
        // Only the success message carries the title "Melkaron"; every failure is titled "Error".
        QCOMPARE(boxes()[0].title,
                 message == kPasswordChanged ? QString("Melkaron") : QString("Error"));
        const unitsim::UnitState unit = m_sim.State();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(unit.admin_password.data()), 4),
                 unitPassword);
        if (!closed) QVERIFY(m_sim.ReceivedBytes().empty());
    }
};

QTEST_MAIN(DlgSystemTest)
#include "test_dlgsystem.moc"
