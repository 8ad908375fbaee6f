// A unit that stops answering while the program waits for it: every message
// opens after the wait, on the plain event loop, and closes with Escape,
// Return or a click (each of them on one box); the window answers again
// afterwards.
#include <QtTest>

#include "window_support.h"

using namespace wintest;

class WindowFreezeTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Display> m_display;

    // Closes every box that comes, one way after the other, until none has
    // come for a while; the titles closed.
    QStringList closeAllBoxes(Program& program) {
        static const QStringList ways = {"Escape", "Return", "click"};
        QStringList closed;
        for (;;) {
            const QString shown = program.waitForLine(QStringLiteral("box-shown "),
                                                      closed.isEmpty() ? kTimeoutMs : 3000);
            if (shown.isEmpty()) break;
            const QString title = shown.section(' ', 1).section('\t', 0, 0);
            const QString way = ways[closed.size() % ways.size()];
            if (!answerBox(*m_display, program, title, way)) {
                m_display->screenshot(QStringLiteral("window-box-stuck"));
                qWarning("the box '%s' did not close with %s", qPrintable(shown), qPrintable(way));
                return closed << QStringLiteral("STUCK");
            }
            closed << title;
        }
        return closed;
    }

    // The window still answers the user: F1 brings the help window.
    bool windowAnswers(Program& program) {
        program.key(QStringLiteral("F1"));
        return !m_display->findWindow(QStringLiteral("^Melkaron Help$|^Melkaron 帮助$"), 5000)
                    .isEmpty();
    }

    // No message box while the busy window stood.
    static bool noBoxDuringWait(const QStringList& journal) {
        bool busy = false;
        for (const QString& line : journal) {
            if (line == QLatin1String("busy-shown")) busy = true;
            if (line == QLatin1String("busy-closed")) busy = false;
            if (busy && line.startsWith(QLatin1String("box-shown"))) return false;
        }
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_display = std::make_unique<Display>();
        QVERIFY2(m_display->ok(), "Xvfb did not start");
    }

    void unitStopsMidConnect() {
        QTemporaryDir dir;
        // The handshake and the presets are answered, the live settings not.
        Unit unit(dir.path(), {"--stop-after", "3", "--delay", "50"});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        program.key(QStringLiteral("alt+d"));
        m_display->key(QStringLiteral("c"));
        const QStringList closed = closeAllBoxes(program);
        QVERIFY2(!closed.isEmpty() && !closed.contains("STUCK"),
                 qPrintable(program.journal().join('\n')));
        QVERIFY2(noBoxDuringWait(program.journal()), qPrintable(program.journal().join('\n')));
        QVERIFY(windowAnswers(program));
    }

    void unitStopsAnsweringAfterAWhile() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {"--stop-after", "20"});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, QStringLiteral("chinese"));
        QVERIFY(program.waitForPanel());
        program.key(QStringLiteral("alt+d"));
        m_display->key(QStringLiteral("c"));
        QVERIFY(!program.waitForLine(QStringLiteral("wait-ended")).isEmpty());
        // The microphone volume, a step at a time, until the unit falls silent.
        m_display->click(program.onScreen(QRect(33, 34, 26, 177)));
        for (int i = 0; i < 25; ++i) m_display->key(QStringLiteral("Down"));
        const QStringList closed = closeAllBoxes(program);
        QVERIFY2(!closed.isEmpty() && !closed.contains("STUCK"), qPrintable(closed.join('|')));
        QVERIFY2(program.journal().join('\n').contains(QStringLiteral("设备停止响应")),
                 qPrintable(program.journal().join('\n')));
        QVERIFY2(noBoxDuringWait(program.journal()), qPrintable(program.journal().join('\n')));
        QVERIFY(windowAnswers(program));
    }

    // The same box, whatever the line does, closed each way in turn.
    void boxClosesWithEachWay() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {"--silent"});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        for (const char* way : {"Escape", "Return", "click"}) {
            program.key(QStringLiteral("alt+d"));
            m_display->key(QStringLiteral("c"));
            const QString shown = program.waitForLine(QStringLiteral("box-shown "));
            QVERIFY2(shown.startsWith(QStringLiteral("box-shown Error\tThe unit did not answer")),
                     qPrintable(shown));
            QVERIFY2(answerBox(*m_display, program, QStringLiteral("Error"), QLatin1String(way)),
                     way);
        }
        QVERIFY2(noBoxDuringWait(program.journal()), qPrintable(program.journal().join('\n')));
        QVERIFY(windowAnswers(program));
    }
};

QTEST_GUILESS_MAIN(WindowFreezeTest)
#include "window_freeze.moc"
