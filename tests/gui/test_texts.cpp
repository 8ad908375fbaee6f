/*
 * Checks the program's text table through two entry points: OrvelLoadRCStr, which returns the raw
 * bytes for an id, and loadText, which returns the text for the current language. Chinese texts
 * sit at ids from 1100 and are stored as GBK bytes; each English twin sits 1000 ids higher.
 * initTestCase registers the table once, before any slot runs. cleanup switches the language back
 * to Chinese after each slot, so a slot that calls setEnglish(true) cannot change what the next
 * slot loads. The last slot checks how the stored language setting maps to a numeric code.
 */
#include <QtTest>

#include "melkaron/core/gbk.h"
#include "melkaron/core/texts.h"
#include "melkaron/ui/qtcore.h"
#include "senlink/senlink.h"
#include "test_app_support.h"

using melkaron::loadText;

class TextsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { melkaron::registerTexts(); }
    void cleanup() { melkaron::setEnglish(false); }

    // Each row pins the exact stored bytes, flaws included: a trailing blank, a misspelling or a
    // doubled percent sign would fail the row if changed. The comparison is byte for byte, so a
    // printf-style "%d%%" must stay as written.
    void loadsTheTableBytes_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("1100") << 1100
                              << QByteArray("\xb2\xd9\xd7\xf7\xb3\xc9\xb9\xa6!");  // 操作成功!
        QTest::newRow("2100 mended") << 2100 << QByteArray("The operation succeeded.");
        QTest::newRow("2204 mended") << 2204 << QByteArray("Input method");
        QTest::newRow("2252 mended")
            << 2252 << QByteArray("This overwrites the programs stored in the unit. Continue?");
        QTest::newRow("1829 demo caption")
            << 1829 << QByteArray("[\xd1\xdd\xca\xbe\xc9\xe8\xb1\xb8]");  // [演示设备]
        QTest::newRow("2829 demo caption") << 2829 << QByteArray("[demo unit]");
        QTest::newRow("1150") << 1150 << QByteArray("\xb4\xed\xce\xf3");             // 错误
        QTest::newRow("1151") << 1151 << QByteArray("\xc1\xac\xbb\xfa(&L)");         // 连机(&L)
        QTest::newRow("1175") << 1175 << QByteArray("\xb3\xcc\xca\xbd\xba\xc5:%d");  // 程式号:%d
        QTest::newRow("1522") << 1522
                              << QByteArray(
                                     "\xb8\xfc\xd0\xc2\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb\xb2\xce\xca"
                                     "\xfd\xb3\xc9\xb9\xa6\xa3\xa1\xc7\xeb\xd6\xd8\xc6\xf4\xc9\xe8"
                                     "\xb1\xb8\xa3\xa1");  // 更新预置效果参数成功！请重启设备！
        QTest::newRow("2110 spelling") << 2110 << QByteArray("Failed to delete pragrom.");
        QTest::newRow("2114 blank") << 2114 << QByteArray("Failed to delete all program. ");
        QTest::newRow("2266 blank") << 2266 << QByteArray("Immediately ");
        QTest::newRow("2505 blank") << 2505 << QByteArray("Default Effect 1 ");
        QTest::newRow("2511 blank") << 2511 << QByteArray("Unknown preset file format ! ");
        QTest::newRow("2183 percent") << 2183 << QByteArray("ECHO %d%%");
        QTest::newRow("2300 mended") << 2300 << QByteArray("Password is wrong!");
        QTest::newRow("1116") << 1116
                              << QByteArray("\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3.");  // 密码错误.
        QTest::newRow("2116") << 2116 << QByteArray("Wrong password.");
    }
    void loadsTheTableBytes() {
        QFETCH(int, id);
        QFETCH(QByteArray, bytes);
        // The raw pointer is wrapped up to its first NUL, so only the text before the terminator
        // is compared.
        QCOMPARE(QByteArray(OrvelLoadRCStr(id)), bytes);
    }

    void missingIdsAreEmpty_data() {
        QTest::addColumn<int>("id");
        // The ids include 0, a negative id, 1099 just below the first Chinese id, and 1117 and
        // 2117, which sit directly after ids the table does have (1116, 2116).
        for (int id : {0, -1, 1099, 1117, 1185, 1560, 2117, 2560, 3100}) {
            QTest::addRow("%d", id) << id;
        }
    }
    void missingIdsAreEmpty() {
        QFETCH(int, id);
        // An empty result compares equal to a default QByteArray, so this holds whether the loader
        // returns an empty string or a null array's contents.
        QCOMPARE(QByteArray(OrvelLoadRCStr(id)), QByteArray());
    }

    // A text added in one language only would show up empty in the other.
    void everyTextHasItsTwin() {
        // Each Chinese id n is paired with English id n + 1000, for example 1150 with 2150. Both
        // pointers are dereferenced, so the loader must return a readable empty string, not null,
        // for an id it lacks.
        for (int n = 1100; n < 2000; ++n) {
            const bool chinese = *OrvelLoadRCStr(n) != '\0';
            const bool english = *OrvelLoadRCStr(n + 1000) != '\0';
            // The message names the Chinese id of the pair that has only one side filled.
            QVERIFY2(chinese == english, qPrintable(QString::number(n)));
        }
    }

    // Every text survives the trip through GBK whole: a character GBK lacks
    // would reach the user as "?".
    void everyTextIsIntactInGbk() {
        for (int n = 1100; n < 2000; ++n) {
            for (bool english : {false, true}) {
                // textIn fetches the text for the given language directly, independent of the
                // global setting. The language is then switched, because loadText reads the global
                // setting, and the two results must agree.
                const std::string text = melkaron::textIn(n, english);
                melkaron::setEnglish(english);
                QVERIFY2(loadText(n) == text,
                         qPrintable(QStringLiteral("%1: %2").arg(n).arg(melkaron::qtText(text))));
            }
        }
    }

    // loadText returns decoded text, not raw GBK, so the expected Chinese bytes pass through
    // fromGbk before the comparison.
    void textFollowsTheLanguage() {
        melkaron::setEnglish(false);
        QCOMPARE(loadText(1150), melkaron::fromGbk("\xb4\xed\xce\xf3"));      // 错误
        QCOMPARE(loadText(1164), melkaron::fromGbk("\xc8\xb7\xb6\xa8(&Y)"));  // 确定(&Y)
        QVERIFY(!melkaron::isEnglish());
        melkaron::setEnglish(true);
        QCOMPARE(loadText(1150), std::string("Error"));
        QCOMPARE(loadText(1164), std::string("OK"));
        QVERIFY(melkaron::isEnglish());
    }

    // The loader's buffer is reused by the next load.
    void textIsCopiedAtOnce() {
        melkaron::setEnglish(true);
        // Both texts are held before either one is checked. If loadText handed back the shared
        // buffer instead of a copy, first would read "RS232 port".
        const std::string first = loadText(1171);
        const std::string second = loadText(1172);
        QCOMPARE(first, std::string("RS232 Setting"));
        QCOMPARE(second, std::string("RS232 port"));
    }

    // Only the exact lowercase word "english" selects code 1. Any other case, a trailing blank,
    // another word or a missing entry gives 0.
    void languageSettingIsExact_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("language");
        QTest::newRow("absent") << QString() << 0;
        QTest::newRow("english") << "english" << 1;
        QTest::newRow("English") << "English" << 0;
        QTest::newRow("ENGLISH") << "ENGLISH" << 0;
        QTest::newRow("english+blank") << "english " << 0;
        QTest::newRow("chinese") << "chinese" << 0;
    }
    void languageSettingIsExact() {
        QFETCH(QString, stored);
        QFETCH(int, language);
        // The settings are cleared before each row, so a value stored by an earlier row cannot
        // pass for the "absent" case.
        apptest::clearSettings();
        // A null QString stands for "no stored value", so the key is left unset.
        if (!stored.isNull()) melkaron::Settings::setLanguage(stored);
        QCOMPARE(melkaron::Settings::languageCode(), language);
    }
};

QTEST_MAIN(TextsTest)
#include "test_texts.moc"
