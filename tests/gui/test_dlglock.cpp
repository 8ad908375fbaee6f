// The lock dialog: the controls of each mode, the lock bits it returns and
// the password it takes.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "gui_support.h"
#include "melkaron/core/texts.h"
#include "melkaron/dialogs/dlglock.h"
#include "senlink/senlink.h"
#include "test_app_support.h"

using guitest::tabSequence;
using guitest::typeCharacters;

namespace {

// On the box's indicator: a box is wider than its caption.
void clickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

}  // namespace

class DlgLockTest : public QObject {
    Q_OBJECT

private slots:
    // Texts are registered once for the whole run, while init resets the language to English
    // before each test function so that a Chinese row cannot carry its language into the next
    // test.
    void initTestCase() { melkaron::registerTexts(); }
    void init() { melkaron::setEnglish(true); }

    // Modes 0, 1 and 2 each get a Chinese row (0) and an English row (1); bits is true only for
    // mode 0, the only mode expected to show the check boxes.
    void modesShowTheirControls_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("passwordCaption");
        QTest::addColumn<bool>("bits");
        const QString zhPassword = QString::fromUtf8("密码(英文字符或数字)");
        QTest::newRow("lock zh") << 0 << 0 << QString::fromUtf8("加锁") << zhPassword << true;
        QTest::newRow("lock en") << 0 << 1 << "Lock"
                                 << "Password" << true;
        QTest::newRow("confirm zh")
            << 1 << 0 << QString::fromUtf8("密码确认") << zhPassword << false;
        QTest::newRow("confirm en") << 1 << 1 << "Confirm"
                                    << "Password" << false;
        QTest::newRow("unlock zh") << 2 << 0 << QString::fromUtf8("解锁") << zhPassword << false;
        QTest::newRow("unlock en") << 2 << 1 << "Unlock"
                                   << "Password" << false;
    }
    void modesShowTheirControls() {
        QFETCH(int, mode);
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, passwordCaption);
        QFETCH(bool, bits);
        // Rows marked en use 1, so their English titles match only when that value equals
        // APPLANG_ENGLISH.
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        // The masks do not matter here: this test checks how the controls are built and named, not
        // which boxes start checked.
        uint8_t masks[2] = {0x05, 0x08};
        CDlgLock dlg(mode, masks);
        QCOMPARE(dlg.mode(), mode);
        QCOMPARE(dlg.windowTitle(), title);
        QCOMPARE(dlg.passwordEdit()->objectName(), QStringLiteral("1090"));
        QCOMPARE(dlg.passwordEdit()->echoMode(), QLineEdit::Password);
        QStringList captions;
        for (QLabel* l : dlg.findChildren<QLabel*>()) captions << l->text();
        QVERIFY2(captions.contains(passwordCaption), qPrintable(captions.join('|')));
        QCOMPARE(dlg.micGroup()->objectName(), QStringLiteral("1161"));
        QCOMPARE(dlg.musicGroup()->objectName(), QStringLiteral("1162"));
        QCOMPARE(dlg.micGroup()->title(),
                 language ? QStringLiteral("MIC") : QString::fromUtf8("麦克风"));
        QCOMPARE(dlg.musicGroup()->title(),
                 language ? QStringLiteral("MUSIC") : QString::fromUtf8("音乐"));
        // Boxes 0 to 4 must sit in the mic group and the rest in the music group, each named
        // bitName(i) and captioned starting with that name.
        for (int i = 0; i < CDlgLock::kLockBits; ++i) {
            QCheckBox* box = dlg.bitBox(i);
            QCOMPARE(box->objectName(), QLatin1String(CDlgLock::bitName(i)));
            QVERIFY(box->text().startsWith(QLatin1String(CDlgLock::bitName(i))));
            QCOMPARE(box->parentWidget(), i < 5 ? dlg.micGroup() : dlg.musicGroup());
        }

        // Visibility, focus and tab order only mean something once the dialog is shown and
        // exposed, so they are checked after the wait.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.micGroup()->isVisible(), bits);
        QCOMPARE(dlg.musicGroup()->isVisible(), bits);
        QCOMPARE(QApplication::focusWidget(), dlg.passwordEdit());
        // The expected tab chain is the password edit, then every bit box in index order in Lock
        // mode only, then the buttons named 1 and 2; hidden groups leave their boxes out of the
        // chain.
        QStringList order{"1090"};
        if (bits) {
            for (int i = 0; i < CDlgLock::kLockBits; ++i) order << CDlgLock::bitName(i);
        }
        order << "1"
              << "2";
        QCOMPARE(tabSequence(&dlg), order);
        // Each visible label, box and button must be at least as wide as its minimum size hint,
        // which catches captions cut short in either language; the object name in the failure
        // message tells which widget failed.
        for (QWidget* w : dlg.findChildren<QWidget*>()) {
            if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) ||
                                   qobject_cast<QPushButton*>(w))) {
                QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(w->objectName()));
            }
        }
        // The names are indexed by mode, so the mode column must stay within 0 to 2.
        static const char* names[] = {"lock", "confirm", "unlock"};
        apptest::saveScreenshot(
            &dlg, QStringLiteral("lock_%1_%2").arg(names[mode]).arg(language ? "en" : "zh"));
    }

    // Each box stands for its bit of the two lock bytes.
    void eachBoxIsItsBit_data() {
        // Mic boxes 0 to 4 map to 0x01 through 0x10 of the first byte and music boxes 5 to 8 map
        // to 0x01 through 0x08 of the second; each row tag also serves as the expected bitName.
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("mic");
        QTest::addColumn<int>("music");
        QTest::newRow("MICVOL") << 0 << 0x01 << 0;
        QTest::newRow("MICPARA") << 1 << 0x02 << 0;
        QTest::newRow("MICPROG") << 2 << 0x04 << 0;
        QTest::newRow("MICFDBK") << 3 << 0x08 << 0;
        QTest::newRow("MICEFFECT") << 4 << 0x10 << 0;
        QTest::newRow("MUSVOL") << 5 << 0 << 0x01;
        QTest::newRow("MUSPARA") << 6 << 0 << 0x02;
        QTest::newRow("MUSPROG") << 7 << 0 << 0x04;
        QTest::newRow("MUSPITCH") << 8 << 0 << 0x08;
    }
    void eachBoxIsItsBit() {
        QFETCH(int, box);
        QFETCH(int, mic);
        QFETCH(int, music);
        // Tying the row tag to bitName(box) makes the table fail if the dialog's names and indices
        // ever drift apart.
        QCOMPARE(QLatin1String(CDlgLock::bitName(box)), QLatin1String(QTest::currentDataTag()));

        // Starting from two zero bytes, one click sets exactly one bit; for example, box 6 gives
        // mic 0 and music 0x02.
        uint8_t masks[2] = {0, 0};
        CDlgLock dlg(CDlgLock::Lock, masks);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        clickBox(dlg.bitBox(box));
        // A valid password is typed so that OK accepts; with an empty one the dialog would refuse
        // and write nothing back.
        QTest::keyClicks(dlg.passwordEdit(), "1234");
        dlg.okButton()->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(int(masks[0]), mic);
        QCOMPARE(int(masks[1]), music);

        // And the boxes start from the bytes.
        CDlgLock again(CDlgLock::Lock, masks);
        // Reopening on the bytes just written must check only the clicked box, so the dialog reads
        // bits the same way it writes them.
        for (int i = 0; i < CDlgLock::kLockBits; ++i)
            QCOMPARE(again.bitBox(i)->isChecked(), i == box);
    }

    // Each click toggles one box and so flips one bit of the input bytes; for example, "one off"
    // starts at mic 0x1f, and clicking box 2 clears 0x04 to give 0x1b, leaving music at 0x0f.
    void returnsWhatIsChecked_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("micIn");
        QTest::addColumn<int>("musicIn");
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("micOut");
        QTest::addColumn<int>("musicOut");
        // Boxes 0 and 4 give 0x01|0x10 = 0x11 in the mic byte, and box 8 gives 0x08 in the music
        // byte.
        QTest::newRow("several") << 0 << 0 << 0 << QList<int>{0, 4, 8} << true << 0x11 << 0x08;
        QTest::newRow("one off") << 0 << 0x1f << 0x0f << QList<int>{2} << true << 0x1b << 0x0f;
        QTest::newRow("all off") << 0 << 0x1f << 0x0f << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}
                                 << true << 0 << 0;
        // Bits without a box (AUTO LOCK is one) are kept as they were.
        QTest::newRow("unknown bits") << 0 << 0xff << 0xff << QList<int>{} << true << 0xff << 0xff;
        // Music bit 0x80 has no box; clicking boxes 1 and 6 adds 0x02 to each byte, so music
        // becomes 0x82 with 0x80 still set.
        QTest::newRow("auto lock kept")
            << 0 << 0x00 << 0x80 << QList<int>{1, 6} << true << 0x02 << 0x82;
        // Escape must leave both bytes exactly as passed in, even though two boxes were clicked.
        QTest::newRow("cancel") << 0 << 0x01 << 0x02 << QList<int>{0, 5} << false << 0x01 << 0x02;
        // Modes 1 and 2 click nothing and accept; the bytes must come back unchanged, including
        // bits that have no box.
        QTest::newRow("confirm keeps") << 1 << 0x13 << 0x06 << QList<int>{} << true << 0x13 << 0x06;
        QTest::newRow("unlock keeps") << 2 << 0xff << 0x80 << QList<int>{} << true << 0xff << 0x80;
    }
    void returnsWhatIsChecked() {
        QFETCH(int, mode);
        QFETCH(int, micIn);
        QFETCH(int, musicIn);
        QFETCH(QList<int>, clicks);
        QFETCH(bool, ok);
        QFETCH(int, micOut);
        QFETCH(int, musicOut);
        uint8_t masks[2] = {uint8_t(micIn), uint8_t(musicIn)};
        CDlgLock dlg(mode, masks);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        for (int i : clicks) clickBox(dlg.bitBox(i));
        // "ab" is a valid password, and Return or Escape sent to the focused edit must reach the
        // dialog as accept or reject.
        QTest::keyClicks(dlg.passwordEdit(), "ab");
        if (ok) {
            QTest::keyClick(dlg.passwordEdit(), Qt::Key_Return);
        } else {
            QTest::keyClick(dlg.passwordEdit(), Qt::Key_Escape);
        }
        QCOMPARE(dlg.result(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(dlg.mode(), mode);
        QCOMPARE(int(masks[0]), micOut);
        QCOMPARE(int(masks[1]), musicOut);
    }

    // Only ASCII letters and digits are kept, and at most four of them: other characters are
    // dropped before counting, so "ab12cd" gives "ab12" and " a b " gives "ab".
    void passwordTakesLettersAndDigits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("digits") << "1234" << QByteArray("1234");
        QTest::newRow("letters") << "aBcD" << QByteArray("aBcD");
        QTest::newRow("fifth dropped") << "ab12cd" << QByteArray("ab12");
        QTest::newRow("short") << "7" << QByteArray("7");
        QTest::newRow("punctuation") << "a-b!c" << QByteArray("abc");
        QTest::newRow("blanks") << " a b " << QByteArray("ab");
        QTest::newRow("accented") << QString::fromUtf8("éa1") << QByteArray("a1");
        QTest::newRow("chinese") << QString::fromUtf8("密1码2") << QByteArray("12");
        QTest::newRow("empty") << "" << QByteArray();
    }
    void passwordTakesLettersAndDigits() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, password);
        uint8_t masks[2] = {0, 0};
        // The same rule must hold in all three modes; a fresh MessageCatcher per mode keeps the
        // message count from adding up across modes.
        for (int mode : {0, 1, 2}) {
            apptest::MessageCatcher boxes;
            CDlgLock dlg(mode, masks);
            dlg.show();
            typeCharacters(dlg.passwordEdit(), typed);
            QTest::keyClick(dlg.passwordEdit(), Qt::Key_Return);
            QCOMPARE(dlg.password(), password);
            if (password.isEmpty()) {
                // Refused before anything could be sent; the dialog stays.
                QCOMPARE(dlg.result(), int(QDialog::Rejected));
                QVERIFY(dlg.isVisible());
                // Exactly one message box appears, and it carries the rule the user broke.
                QCOMPARE(boxes.boxes.size(), 1);
                QCOMPARE(
                    boxes.boxes[0].text,
                    QStringLiteral("Please enter the password (at most 4 letters or digits)."));
            } else {
                QCOMPARE(dlg.result(), int(QDialog::Accepted));
                // An accepted password shows no message at all.
                QVERIFY(boxes.boxes.isEmpty());
            }
        }
    }

    // Pasted text is held to the same rule as typed text.
    void pastedPasswordIsChecked() {
        uint8_t masks[2] = {0, 0};
        CDlgLock dlg(CDlgLock::Unlock, masks);
        // An insert containing a blank is refused as a whole and leaves the password empty,
        // although typing the same keys would keep "ab".
        dlg.passwordEdit()->insert(QStringLiteral("a b"));
        QCOMPARE(dlg.password(), QByteArray());
        // A wholly valid insert is kept, and because the edit is still empty it becomes the whole
        // password.
        dlg.passwordEdit()->insert(QStringLiteral("Zz9"));
        QCOMPARE(dlg.password(), QByteArray("Zz9"));
    }
};

QTEST_MAIN(DlgLockTest)
#include "test_dlglock.moc"
