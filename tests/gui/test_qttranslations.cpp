/*
 * Checks that melkaron::applyQtTranslations switches Qt's own strings, such as standard button
 * labels and file dialog texts, between English and Simplified Chinese, with true giving English.
 * init skips each test when the Chinese qtbase catalogue is absent and otherwise resets to
 * English, so every test starts from untranslated text.
 */
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "melkaron/ui/qttranslations.h"

namespace {

// Looks the label up in the QPlatformTheme context, which a loaded qtbase translator answers
// without any widget being built.
QString standardOk() { return QCoreApplication::translate("QPlatformTheme", "OK"); }

// Reads the label off a real message box, so the check also covers text a widget fetches for
// itself when built.
QString messageBoxOk() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    return box.button(QMessageBox::Ok)->text();
}

}  // namespace

class QtTranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        const QString qm =
            QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
        if (!QFileInfo::exists(qm))
            QSKIP(qPrintable(qm + QStringLiteral(" is missing (Debian: qt6-translations-l10n)")));
        melkaron::applyQtTranslations(true);
    }

    void standardButtonsFollowTheLanguage() {
        QCOMPARE(messageBoxOk(), QStringLiteral("OK"));
        melkaron::applyQtTranslations(false);
        QCOMPARE(standardOk(), QStringLiteral("确定"));
        QCOMPARE(messageBoxOk(), QStringLiteral("确定"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        // Any change from the English source counts, showing the catalogue reaches dialogs beyond
        // the button theme.
        QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") !=
                QStringLiteral("Look in:"));
        melkaron::applyQtTranslations(true);
        QCOMPARE(messageBoxOk(), QStringLiteral("OK"));
    }

    // A language switch replaces the translator; it never stacks a second one
    // that would outlive the switch back to English.
    void repeatedSwitchesKeepOneTranslator() {
        // Applying the same language twice in a row must still leave English fully restored
        // afterwards.
        melkaron::applyQtTranslations(false);
        melkaron::applyQtTranslations(false);
        QCOMPARE(standardOk(), QStringLiteral("确定"));
        melkaron::applyQtTranslations(true);
        QCOMPARE(standardOk(), QStringLiteral("OK"));
        melkaron::applyQtTranslations(true);
        QCOMPARE(standardOk(), QStringLiteral("OK"));
    }
};

QTEST_MAIN(QtTranslationsTest)
#include "test_qttranslations.moc"
