// The keys after a menu has been opened, in either language: Ctrl+O still
// opens a document and F1 the help, each key held by one action only.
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

};

QTEST_GUILESS_MAIN(WindowKeysTest)
#include "window_keys.moc"
