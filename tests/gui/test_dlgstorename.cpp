// The store-name dialogs: the program name is ASCII of at most 10
// characters however it is entered; the preset name takes anything.
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "gui_support.h"
#include "melkaron/core/texts.h"
#include "melkaron/dialogs/dlgstorename.h"
#include "senlink/senlink.h"
#include "test_app_support.h"

using melkaron::MessageIcon;

using guitest::tabSequence;
using guitest::typeCharacters;

namespace {

enum Kind { Program, Preset };

// Builds a CDlgSaveProgram for Program and a CDlgPreset for any other value, and returns it
// through the common CDlgStoreName base so that one test body drives both dialogs through the same
// accessors.
std::unique_ptr<CDlgStoreName> makeDialog(int kind) {
    if (kind == Program) return std::make_unique<CDlgSaveProgram>();
    return std::make_unique<CDlgPreset>();
}

// Imitates an input method: a preedit event shows the composing text, then a second event commits
// it; the rows expect the program dialog to ignore the text, since its edit has
// Qt::WA_InputMethodEnabled cleared, and the preset dialog to take it.
void commitThroughInputMethod(QWidget* widget, const QString& text) {
    QInputMethodEvent preedit(text, {});
    QCoreApplication::sendEvent(widget, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(widget, &commit);
}

// Puts the text on the system clipboard and pastes it, so it arrives as one insertion; the program
// name accepts or refuses such a paste as a whole.
void paste(QLineEdit* edit, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    edit->paste();
}

}  // namespace

class DlgStoreNameTest : public QObject {
    Q_OBJECT

private:
    // Created fresh in init and dropped in cleanup, so each test sees only the message boxes its
    // own steps raise.
    std::unique_ptr<apptest::MessageCatcher> m_boxes;

private slots:
    // Registers the texts once, before any test slot runs.
    void initTestCase() { melkaron::registerTexts(); }
    // Resets the language to English before every test, because some rows switch it to Chinese.
    void init() {
        melkaron::setEnglish(true);
        m_boxes = std::make_unique<apptest::MessageCatcher>();
    }
    void cleanup() { m_boxes.reset(); }

    // Language 0 is Chinese and 1 is English; the label text is supplied by the caller, so each
    // row passes one in and expects it back unchanged.
    void textsIdsAndScreenshots_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("labelId");
        QTest::addColumn<QString>("editId");
        QTest::addColumn<QString>("label");
        const QString okZh = QString::fromUtf8("确定(&Y)");
        const QString cancelZh = QString::fromUtf8("取消(&C)");
        QTest::newRow("program zh")
            << int(Program) << 0 << QString::fromUtf8("存储程式") << okZh << cancelZh << "1103"
            << "1104" << QString::fromUtf8("程式号:20");
        QTest::newRow("program en") << int(Program) << 1 << "Store program"
                                    << "OK"
                                    << "Cancel"
                                    << "1103"
                                    << "1104"
                                    << "memory :20";
        QTest::newRow("preset zh")
            << int(Preset) << 0 << QString::fromUtf8("效果预置") << okZh << cancelZh << "1252"
            << "1251" << QString::fromUtf8("程式号:7");
        QTest::newRow("preset en") << int(Preset) << 1 << "Preset"
                                   << "OK"
                                   << "Cancel"
                                   << "1252"
                                   << "1251"
                                   << "memory :7";
    }
    void textsIdsAndScreenshots() {
        QFETCH(int, kind);
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        QFETCH(QString, labelId);
        QFETCH(QString, editId);
        QFETCH(QString, label);
        // Rows use 0 and 1, so only row value 1 is expected to equal APPLANG_ENGLISH.
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        auto dlg = makeDialog(kind);
        dlg->setLabelText(label);
        dlg->setName(kind == Program ? QStringLiteral("Memory") : QStringLiteral("Preset"));
        QCOMPARE(dlg->windowTitle(), title);
        QCOMPARE(dlg->okButton()->text(), ok);
        // The buttons carry the object names "1" and "2", the same ids that the expected tab
        // sequence below lists.
        QCOMPARE(dlg->okButton()->objectName(), QStringLiteral("1"));
        QCOMPARE(dlg->cancelButton()->text(), cancel);
        QCOMPARE(dlg->cancelButton()->objectName(), QStringLiteral("2"));
        QCOMPARE(dlg->label()->objectName(), labelId);
        QCOMPARE(dlg->nameEdit()->objectName(), editId);
        // OK is the default button, so Return in the edit accepts the dialog, which keysStillWork
        // relies on.
        QVERIFY(dlg->okButton()->isDefault());
        // No input method opens over the program name.
        QCOMPARE(dlg->nameEdit()->testAttribute(Qt::WA_InputMethodEnabled), kind == Preset);
        // Label and edit sit in one frame.
        auto* frame = qobject_cast<QGroupBox*>(dlg->nameEdit()->parentWidget());
        QVERIFY(frame);
        QCOMPARE(dlg->label()->parentWidget(), frame);

        // Focus, tab order and widths are checked only after the window is exposed, because layout
        // and focus settle when it is shown.
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        QCOMPARE(tabSequence(dlg.get()), (QStringList{editId, "1", "2"}));
        QCOMPARE(QApplication::focusWidget(), dlg->nameEdit());
        // Each widget must be at least as wide as its size hint, so that neither the Chinese nor
        // the English text is clipped.
        for (QWidget* w :
             {static_cast<QWidget*>(dlg->label()), static_cast<QWidget*>(dlg->okButton()),
              static_cast<QWidget*>(dlg->cancelButton())}) {
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        }
        // For example, the "preset en" row saves storename_preset_en.
        apptest::saveScreenshot(dlg.get(), QStringLiteral("storename_%1_%2")
                                               .arg(kind == Program ? "program" : "preset")
                                               .arg(language ? "en" : "zh"));
    }

    void labelShowsExactlyTheCallersText_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // Both dialogs get an ampersand row and a markup row, since either one could be turned
        // into a mnemonic or rich text.
        for (int kind : {int(Program), int(Preset)}) {
            const char* k = kind == Program ? "program" : "preset";
            QTest::addRow("%s number", k) << kind << QString::fromUtf8("程式号:3");
            QTest::addRow("%s ampersand", k) << kind << QStringLiteral("A&B memory :30");
            QTest::addRow("%s markup", k) << kind << QStringLiteral("<b>memory</b> :1");
        }
    }
    void labelShowsExactlyTheCallersText() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        auto dlg = makeDialog(kind);
        dlg->setLabelText(text);
        QCOMPARE(dlg->labelText(), text);
        // Plain-text format makes "<b>memory</b>" show its tags literally instead of bold text.
        QCOMPARE(dlg->label()->textFormat(), Qt::PlainText);
        QVERIFY(!dlg->label()->buddy());  // an ampersand stays an ampersand
    }

    // What each way of entering text leaves in the box, for a box holding
    // "Ab" with the cursor at its end.
    void enteredText_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString chinese = QString::fromUtf8("中文");
        const QString accented = QString::fromUtf8("é");
        // ASCII letters, space, digits and signs are all accepted: "Ab" plus "c 1!~" gives seven
        // characters.
        QTest::newRow("program ascii typed") << int(Program) << "type"
                                             << "c 1!~"
                                             << "Abc 1!~";
        // "Ab" plus nine typed letters would be 11 characters; the key presses stop at the tenth,
        // so 'k' is dropped.
        QTest::newRow("program 11th typed") << int(Program) << "type"
                                            << "cdefghijk"
                                            << "Abcdefghij";
        // Non-ASCII characters are dropped one by one while the ASCII ones around them stay, as
        // "x中y" becoming "Abxy" shows.
        QTest::newRow("program accented typed") << int(Program) << "type" << accented << "Ab";
        QTest::newRow("program chinese typed") << int(Program) << "type" << chinese << "Ab";
        QTest::newRow("program mixed typed")
            << int(Program) << "type" << QString::fromUtf8("x中y") << "Abxy";
        QTest::newRow("program input method") << int(Program) << "ime" << chinese << "Ab";
        QTest::newRow("program chinese pasted") << int(Program) << "paste" << chinese << "Ab";
        QTest::newRow("program ascii pasted") << int(Program) << "paste"
                                              << "cd"
                                              << "Abcd";
        // A paste that would reach 11 characters is refused entirely, unlike typing, which keeps
        // the first eight letters.
        QTest::newRow("program too long pasted") << int(Program) << "paste"
                                                 << "cdefghijk"
                                                 << "Ab";
        // A tab character inside the pasted text causes the whole paste, including 'c' and 'd', to
        // be refused.
        QTest::newRow("program tab pasted") << int(Program) << "paste"
                                            << "c\td"
                                            << "Ab";
        // The preset name has no limit: "Ab" plus ten letters keeps all 12.
        QTest::newRow("preset 11th typed") << int(Preset) << "type"
                                           << "cdefghijkl"
                                           << "Abcdefghijkl";
        QTest::newRow("preset accented typed")
            << int(Preset) << "type" << accented << "Ab" + accented;
        QTest::newRow("preset chinese typed") << int(Preset) << "type" << chinese << "Ab" + chinese;
        QTest::newRow("preset input method") << int(Preset) << "ime" << chinese << "Ab" + chinese;
        QTest::newRow("preset chinese pasted")
            << int(Preset) << "paste" << chinese << "Ab" + chinese;
    }
    void enteredText() {
        QFETCH(int, kind);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        auto dlg = makeDialog(kind);
        // Every row starts from "Ab", so the expected text is "Ab" followed by whatever is
        // accepted.
        dlg->setName(QStringLiteral("Ab"));
        dlg->show();
        // Waits for activation so that key events reach the focused edit.
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        QLineEdit* edit = dlg->nameEdit();
        // Passing false moves the cursor to the end without selecting, so new input appends
        // instead of replacing "Ab".
        edit->end(false);
        if (how == QLatin1String("type")) {
            typeCharacters(edit, input);
        } else if (how == QLatin1String("ime")) {
            commitThroughInputMethod(edit, input);
        } else {
            paste(edit, input);
        }
        QCOMPARE(edit->text(), expected);
        // Whatever the box holds is within the limits, so OK accepts without raising any box and
        // name() returns that text.
        dlg->okButton()->click();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(dlg->name(), expected);
        QVERIFY(m_boxes->boxes.isEmpty());
    }

    // Keys the dialog acts on still work with the filter in place.
    void keysStillWork() {
        CDlgSaveProgram dlg;
        dlg.setName(QStringLiteral("Memory"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QLineEdit* edit = dlg.nameEdit();
        QCOMPARE(QApplication::focusWidget(), edit);
        // Starting from "Memory": End then Backspace gives "Memor"; Left places the cursor before
        // 'r', and Backspace removes 'o', giving "Memr".
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("Memr"));
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.okButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.cancelButton());
        // Two Backtabs go from Cancel back past OK to the edit.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), edit);
        // Return in the edit reaches the default OK button and accepts the dialog.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.name(), QStringLiteral("Memr"));

        // A second dialog checks Escape: the typed "XY" is discarded and name() still returns the
        // proposed "Memory".
        CDlgSaveProgram escaped;
        escaped.setName(QStringLiteral("Memory"));
        escaped.show();
        QVERIFY(QTest::qWaitForWindowActive(&escaped));
        QTest::keyClicks(escaped.nameEdit(), "XY");
        QTest::keyClick(escaped.nameEdit(), Qt::Key_Escape);
        QCOMPARE(escaped.result(), int(QDialog::Rejected));
        QVERIFY(!escaped.isVisible());
        QCOMPARE(escaped.name(), QStringLiteral("Memory"));
    }

    void cancelKeepsTheProposedName_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("program") << int(Program);
        QTest::newRow("preset") << int(Preset);
    }
    void cancelKeepsTheProposedName() {
        QFETCH(int, kind);
        auto dlg = makeDialog(kind);
        // Before setName the name is an empty string.
        QCOMPARE(dlg->name(), QString());
        // The trailing spaces show that the proposed name is kept exactly, not trimmed.
        dlg->setName(QStringLiteral("Ballad  "));
        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        // Selecting everything first makes the typed "Rock" replace the proposal instead of
        // appending to it.
        dlg->nameEdit()->selectAll();
        QTest::keyClicks(dlg->nameEdit(), "Rock");
        QCOMPARE(dlg->nameEdit()->text(), QStringLiteral("Rock"));
        dlg->cancelButton()->click();
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
        // After Cancel, name() returns the proposed name, not the "Rock" left in the edit.
        QCOMPARE(dlg->name(), QStringLiteral("Ballad  "));
    }

    // A proposed name beyond 10 characters is shown whole; OK refuses it
    // until the user has shortened it, and typing cannot lengthen it.
    void longNameIsRefusedOnOk_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        // The message text differs by language, while the title is "Melkaron" in both.
        QTest::newRow("chinese") << 0 << QString::fromUtf8("请输入不超过 10 个字符。")
                                 << "Melkaron";
        QTest::newRow("english") << 1 << "Please enter no more than 10 characters."
                                 << "Melkaron";
    }
    void longNameIsRefusedOnOk() {
        QFETCH(int, language);
        QFETCH(QString, message);
        QFETCH(QString, title);
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        CDlgSaveProgram dlg;
        // Thirteen characters, three over the limit, yet the edit shows them all.
        dlg.setName(QStringLiteral("ABCDEFGHIJKLM"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QLineEdit* edit = dlg.nameEdit();
        QCOMPARE(edit->text(), QStringLiteral("ABCDEFGHIJKLM"));

        // The first OK raises exactly one Warning box, keeps the dialog open with the name
        // unchanged, and returns focus to the edit.
        dlg.okButton()->click();
        QCOMPARE(m_boxes->boxes.size(), 1);
        QCOMPARE(m_boxes->boxes[0].text, message);
        QCOMPARE(m_boxes->boxes[0].title, title);
        QCOMPARE(m_boxes->boxes[0].icon, MessageIcon::Warning);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.name(), QStringLiteral("ABCDEFGHIJKLM"));
        QCOMPARE(QApplication::focusWidget(), edit);

        edit->end(false);
        // One Backspace leaves 12 characters; the following 'X' is refused because the text is
        // still over 10, so typing never lengthens it.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("ABCDEFGHIJKL"));
        QTest::keyClick(edit, Qt::Key_X);
        QCOMPARE(edit->text(), QStringLiteral("ABCDEFGHIJKL"));
        // Two more Backspaces leave exactly 10 characters, "ABCDEFGHIJ", so Return accepts without
        // a second box, and the box count stays 1.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.name(), QStringLiteral("ABCDEFGHIJ"));
        QCOMPARE(m_boxes->boxes.size(), 1);
    }

    // A proposed name with characters a key cannot type can still be edited.
    void proposedNonAsciiNameCanBeEdited() {
        CDlgSaveProgram dlg;
        // Three characters, the first of which cannot be typed into the program name.
        const QString proposed = QString::fromUtf8("歌AB");
        dlg.setName(proposed);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QLineEdit* edit = dlg.nameEdit();
        QCOMPARE(edit->text(), proposed);
        edit->end(false);
        // The typed 'C' is kept and the typed "曲" is dropped, so existing non-ASCII text does not
        // block ASCII input.
        QTest::keyClicks(edit, "C");
        typeCharacters(edit, QString::fromUtf8("曲"));
        QCOMPARE(edit->text(), QString::fromUtf8("歌ABC"));
        edit->home(false);
        // Delete at the start removes "歌", leaving "ABC"; typing "歌" again is refused.
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(edit->text(), QStringLiteral("ABC"));
        typeCharacters(edit, QString::fromUtf8("歌"));
        QCOMPARE(edit->text(), QStringLiteral("ABC"));
    }
};

// QTEST_MAIN creates the application and runs the slots; the .moc include after it provides the
// Q_OBJECT code for a class declared in this .cpp file.
QTEST_MAIN(DlgStoreNameTest)
#include "test_dlgstorename.moc"
