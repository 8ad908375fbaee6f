// The keys after a menu has been opened, in either language: Ctrl+O still
// opens a document and F1 the help, each key held by one action only. And the
// keys of a start that shows the window kept from the last one: typed as soon
// as the window is there, they reach the panel built behind it.
#include <QtTest>

#include "window_support.h"

using namespace wintest;

class WindowKeysTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Display> m_display;

private slots:
    void initTestCase() {
        m_display = std::make_unique<Display>();
        QVERIFY2(m_display->ok(), "Xvfb did not start");
    }

    void keysWorkAfterAMenuWasOpened_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("openTitle");
        QTest::addColumn<QString>("helpTitle");
        QTest::newRow("english") << "english"
                                 << "^Open$"
                                 << "^Melkaron Help$";
        QTest::newRow("chinese") << "chinese"
                                 << "^打开$"
                                 << "^Melkaron 帮助$";
    }
    void keysWorkAfterAMenuWasOpened() {
        QFETCH(QString, language);
        QFETCH(QString, openTitle);
        QFETCH(QString, helpTitle);
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, language);
        QVERIFY(program.waitForPanel());

        // The File menu by a click on the menu bar, the others by their keys.
        m_display->click(program.onScreen(QPoint(12, -10)));
        m_display->key(QStringLiteral("Escape"));
        for (const char* menu : {"alt+d", "alt+l", "alt+h"}) {
            program.key(QString::fromLatin1(menu));
            m_display->key(QStringLiteral("Escape"));
            m_display->key(QStringLiteral("Escape"));
        }

        program.key(QStringLiteral("ctrl+o"));
        const QString open = m_display->findWindow(openTitle);
        if (open.isEmpty()) m_display->screenshot(QStringLiteral("window-keys-") + language);
        QVERIFY2(!open.isEmpty(), "Ctrl+O opened no file dialog");
        m_display->focus(open);
        m_display->key(QStringLiteral("Escape"));
        QVERIFY(waitUntil([&] { return m_display->findWindow(openTitle, 200).isEmpty(); }));

        program.key(QStringLiteral("F1"));
        QVERIFY2(!m_display->findWindow(helpTitle).isEmpty(), "F1 opened no help");
    }

    void keysWorkFromTheMomentAKeptWindowIsShown() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {});
        QVERIFY(unit.ok());
        const QString kept = QDir(dir.path()).filePath("cache/MORAVINTHELIC/Melkaron/window-en.raw");
        {
            Program first(*m_display, dir.path(), unit, QStringLiteral("english"));
            QVERIFY(first.waitForPanel());
            QVERIFY2(waitUntil([&] { return QFile::exists(kept); }), "no window kept");
            QVERIFY(!first.journal().contains(QStringLiteral("start-picture")));
        }
        Program second(*m_display, dir.path(), unit, QStringLiteral("english"));
        const QString window = m_display->findWindow(QStringLiteral("^Melkaron - "));
        QVERIFY(!window.isEmpty());
        m_display->focus(window);
        m_display->key(QStringLiteral("ctrl+o"));
        const QString open = m_display->findWindow(QStringLiteral("^Open$"));
        if (open.isEmpty()) m_display->screenshot(QStringLiteral("window-keys-kept"));
        QVERIFY2(!open.isEmpty(), "Ctrl+O opened no file dialog");
        QVERIFY(second.journal().contains(QStringLiteral("start-picture")));
        QVERIFY(second.waitForPanel());
    }
};

QTEST_GUILESS_MAIN(WindowKeysTest)
#include "window_keys.moc"
