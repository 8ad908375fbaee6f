// The help window: the manual shipped in the program, in the current
// language, one window however often it is asked for.
#include <QPushButton>
#include <QSet>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>
#include <memory>

#include "melkaron/core/texts.h"
#include "melkaron/ui/helpwindow.h"
#include "senlink/senlink.h"
#include "test_app_support.h"

using melkaron::HelpWindow;

namespace {

// Anchors the manual defines and the internal links it has.
struct Anchors {
    // Every anchor name the manual defines.
    QSet<QString> names;
    // Targets of in-document links, stored without the leading '#'.
    QSet<QString> links;
};

// Walks every fragment of every block. It gathers anchor names from each fragment's char format
// and keeps only hrefs starting with '#', so links to other pages are ignored.
Anchors anchorsOf(const QTextDocument* doc) {
    Anchors a;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            for (const QString& name : f.anchorNames()) a.names.insert(name);
            const QString href = f.anchorHref();
            // Stripping the '#' turns "#lock" into "lock", so links compare directly with anchor
            // names.
            if (href.startsWith(QLatin1Char('#'))) a.links.insert(href.mid(1));
        }
    }
    return a;
}

// The eleven sections. The manual's anchors and its internal links must each match this set
// exactly.
const QSet<QString> kSections{"contents", "connect", "panel", "programs", "files",  "lock",
                              "settings", "ctl",     "demo",  "status",   "trouble"};

// Closes any help window, then retries until current() reports none.
void closeHelp() {
    if (HelpWindow* w = HelpWindow::current()) w->close();
    QTRY_VERIFY(!HelpWindow::current());
}

}  // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Texts are registered once before any test.
    void initTestCase() { melkaron::registerTexts(); }
    // Closing after each test lets the next one start with no help window, which
    // oneWindowFollowingTheLanguage relies on.
    void cleanup() { closeHelp(); }

    // The language is 0 for Chinese and 1 for English. Each row gives the window title, the Back
    // button text and three headings the manual must contain.
    void opensInTheCurrentLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QStringList>("headings");
        QTest::newRow("chinese") << 0 << QString::fromUtf8("Melkaron 帮助")
                                 << QString::fromUtf8("后退")
                                 << QStringList{QString::fromUtf8("连接设备和选择端口"),
                                                QString::fromUtf8("前面板加锁"),
                                                QString::fromUtf8("出现问题时")};
        QTest::newRow("english") << 1 << "Melkaron Help"
                                 << "Back"
                                 << QStringList{"Connecting the unit and choosing the port",
                                                "Locking the front panel",
                                                "When something goes wrong"};
    }
    void opensInTheCurrentLanguage() {
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, back);
        QFETCH(QStringList, headings);
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        HelpWindow* help = HelpWindow::show(nullptr);
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QVERIFY(help->isWindow());
        QCOMPARE(help->windowTitle(), title);
        QCOMPARE(help->english(), language == 1);
        QCOMPARE(help->findChild<QPushButton*>("helpBack")->text(), back);
        QTextBrowser* browser = help->browser();
        // The browser must have loaded the manual for the chosen language from manualSource.
        QCOMPARE(browser->source(), QUrl(HelpWindow::manualSource(language == 1)));

        const QTextDocument* doc = browser->document();
        // Fewer than 2000 characters means the built-in manual was not loaded.
        QVERIFY2(doc->characterCount() > 2000, "the manual is missing from the program");
        const QString text = doc->toPlainText();
        for (const QString& heading : headings)
            QVERIFY2(text.contains(heading), qPrintable(heading));
        // Names that are the same in both languages.
        for (const char* fact :
             {"dialout", "/dev/ttyUSB0", ".mf", ".epf", ".ef", ".dm", ".icd", ".scd", "Ctrl+S",
              "melkaronctl", "--demo", "MICVOL", "MUSPITCH", "F1"}) {
            // These terms are written the same in both languages, so each row checks them all.
            QVERIFY2(text.contains(QLatin1String(fact)), fact);
        }
        const Anchors anchors = anchorsOf(doc);
        // Equality forbids both extra anchors and missing sections.
        QCOMPARE(anchors.names, kSections);
        // No link leads nowhere, and the contents reach every section.
        QVERIFY(anchors.names.contains(anchors.links));
        QCOMPARE(anchors.links, kSections);

        // Screenshots are taken at the top of the manual and after scrolling to the "lock"
        // section, with file names per language.
        apptest::saveScreenshot(help, language ? "help_en" : "help_zh");
        browser->scrollToAnchor(QStringLiteral("lock"));
        apptest::saveScreenshot(help, language ? "help_lock_en" : "help_lock_zh");
    }

    // Repeated show calls return the same window. Switching language and showing again restores
    // the window from minimized and reloads it in Chinese. After close, show gives a new visible
    // window.
    void oneWindowFollowingTheLanguage() {
        melkaron::setEnglish(true);
        HelpWindow* first = HelpWindow::show(nullptr);
        QCOMPARE(HelpWindow::show(nullptr), first);
        QCOMPARE(HelpWindow::current(), first);
        QVERIFY(first->english());

        melkaron::setEnglish(false);
        first->showMinimized();
        QCOMPARE(HelpWindow::show(nullptr), first);
        QVERIFY(!first->isMinimized());
        QVERIFY(!first->english());
        QCOMPARE(first->windowTitle(), QString::fromUtf8("Melkaron 帮助"));
        QCOMPARE(first->browser()->source(), QUrl(HelpWindow::manualSource(false)));

        first->close();
        // current() is polled because the close may clear it only after events are processed.
        QTRY_VERIFY(!HelpWindow::current());
        HelpWindow* second = HelpWindow::show(nullptr);
        QVERIFY(second);
        QVERIFY(second->isVisible());
    }

    // Back starts disabled. Moving to "#lock" enables it, and pressing it returns to the plain
    // manual URL. Contents goes from "#trouble" to that same URL.
    void backAndContents() {
        melkaron::setEnglish(true);
        HelpWindow* help = HelpWindow::show(nullptr);
        auto* back = help->findChild<QPushButton*>("helpBack");
        auto* contents = help->findChild<QPushButton*>("helpContents");
        QVERIFY(!back->isEnabled());
        help->browser()->setSource(QUrl(HelpWindow::manualSource(true) + "#lock"));
        QVERIFY(back->isEnabled());
        back->click();
        QCOMPARE(help->browser()->source(), QUrl(HelpWindow::manualSource(true)));
        QVERIFY(!back->isEnabled());
        help->browser()->setSource(QUrl(HelpWindow::manualSource(true) + "#trouble"));
        contents->click();
        QCOMPARE(help->browser()->source(), QUrl(HelpWindow::manualSource(true)));

        // Another language starts a history of its own.
        melkaron::setEnglish(false);
        // Showing after a language switch reloads the manual with a fresh history, so Back is
        // disabled again.
        HelpWindow::show(nullptr);
        QVERIFY(!back->isEnabled());
    }

    void closeButtonInEitherLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << int(APPLANG_CHINESE) << QString::fromUtf8("关闭");
        QTest::newRow("en") << int(APPLANG_ENGLISH) << QStringLiteral("Close");
    }
    // The Close button is visible with the text for the language, and clicking it leaves no
    // current help window.
    void closeButtonInEitherLanguage() {
        QFETCH(int, language);
        QFETCH(QString, text);
        melkaron::setEnglish(language == APPLANG_ENGLISH);
        HelpWindow* help = HelpWindow::show(nullptr);
        auto* close = help->findChild<QPushButton*>("helpClose");
        QVERIFY(close && close->isVisible());
        QCOMPARE(close->text(), text);
        close->click();
        QTRY_VERIFY(!HelpWindow::current());
    }

    // Over a program window it stays with that window and goes with it.
    void belongsToTheProgramWindow() {
        // Showing over an inner widget parents the help window to that widget's top-level window,
        // main. It stays a separate window.
        melkaron::setEnglish(true);
        auto main = std::make_unique<QWidget>();
        auto* inner = new QWidget(main.get());
        main->show();
        HelpWindow* help = HelpWindow::show(inner);
        QCOMPARE(help->parentWidget(), main.get());
        QVERIFY(help->isWindow());
        // Deleting main deletes its children, the help window among them. current() is checked at
        // once, with no waiting.
        main.reset();
        QVERIFY(!HelpWindow::current());
    }
};

QTEST_MAIN(HelpWindowTest)
#include "test_helpwindow.moc"
