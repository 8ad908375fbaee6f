// The window against a slow unit (0.3-0.5 s a reply; the drag's unit is the
// slower, so that a busy machine still clicks within the wait): a fader
// dragged faster than the unit answers ends at the release point one send
// after the one under way, with no crawl afterwards; a menu clicked while
// the unit is waited on opens during that wait; a connect can be cancelled
// from its busy window with Escape.
#include <QtTest>

#include "melkaron/panel/geometry.h"
#include "window_support.h"

using namespace wintest;

class WindowWaitTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Display> m_display;

    // Journal lines from `from` on that start with `prefix`.
    static QStringList linesFrom(const Program& program, int from, const QString& prefix) {
        QStringList out;
        for (const QString& line : program.journal().mid(from)) {
            if (line.startsWith(prefix)) out << line;
        }
        return out;
    }

private slots:
    void initTestCase() {
        m_display = std::make_unique<Display>();
        QVERIFY2(m_display->ok(), "Xvfb did not start");
    }

    void dragEndsAtTheReleaseAndMenusOpenMeanwhile() {
        QTemporaryDir dir;
        unitsim::UnitState start = unitsim::DefaultUnitState();
        start.current[unitsim::cs::kMicVol] = 32;
        QVERIFY(saveUnitState(dir.path(), start));
        Unit unit(dir.path(), {"--delay", "500"});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        QVERIFY(program.connectToUnit(90000));

        const QRect fader = melkaron::geometry::rectOf(1001);
        const QPoint from = program.onScreen(QPoint(fader.center().x(), fader.top() + 6));
        const QPoint to = program.onScreen(QPoint(fader.center().x(), fader.bottom() + 60));
        m_display->moveTo(from);
        m_display->xdotool({"mousedown", "1"});
        // Well over a dozen positions in 0.6 s: many times what the unit takes.
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            m_display->moveTo(from + (to - from) * i / steps);
            QThread::msleep(50);
        }
        const int atRelease = program.journal().size();
        m_display->xdotool({"mouseup", "1"});
        // The menu bar's Help, right after the release, while sends wait.
        const QPoint help = program.onScreen(QPoint(228, -11));
        m_display->click(help);
        const QString menu = program.waitForLine(QStringLiteral("menu-shown "));
        QCOMPARE(menu, QStringLiteral("menu-shown Help"));
        const QStringList beforeMenu = program.journal().mid(atRelease);
        m_display->screenshot(QStringLiteral("window-wait-menu"));
        m_display->key(QStringLiteral("Escape"));

        QVERIFY2(waitUntil([&] { return unit.state().current[unitsim::cs::kMicVol] == 0; }),
                 qPrintable(program.journal().mid(atRelease).join('\n')));
        // The menu came while the unit was still being waited on.
        int menuAt = -1;
        int endedAt = -1;
        for (int i = 0; i < beforeMenu.size(); ++i) {
            if (menuAt < 0 && beforeMenu[i].startsWith(QLatin1String("menu-shown"))) menuAt = i;
            if (endedAt < 0 && beforeMenu[i] == QLatin1String("wait-ended")) endedAt = i;
        }
        QVERIFY2(menuAt >= 0 && (endedAt < 0 || menuAt < endedAt),
                 qPrintable(beforeMenu.join('\n')));
        // No crawl: the fader is where it was let go and moves no more.
        QVERIFY(program.waitForLine(QStringLiteral("wait-ended")).size() > 0);
        const QStringList moved = linesFrom(program, atRelease, QStringLiteral("handle 1001 "));
        QVERIFY2(moved.size() <= 1, qPrintable(moved.join('\n')));
    }

    void connectStopsOnEscape() {
        QTemporaryDir dir;
        Unit unit(dir.path(), {"--delay", "300"});
        QVERIFY(unit.ok());
        Program program(*m_display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        program.command(QStringLiteral("d"), QStringLiteral("c"));
        QVERIFY(!program.waitForLine(QStringLiteral("busy-shown")).isEmpty());
        const QString busy = m_display->findWindow(QStringLiteral("^Melkaron$"));
        QVERIFY(!busy.isEmpty());
        m_display->screenshot(QStringLiteral("window-wait-connecting"));
        m_display->focus(busy);
        m_display->key(QStringLiteral("Escape"));
        const QString box = program.waitForLine(QStringLiteral("box-shown "));
        QVERIFY2(box.contains(QLatin1String("cancelled")), qPrintable(box));
        QVERIFY(
            answerBox(*m_display, program, QStringLiteral("Melkaron"), QStringLiteral("Return")));
        // Nothing else was said: the connect ended there.
        QVERIFY(linesFrom(program, 0, QStringLiteral("box-shown ")).size() == 1);
    }
};

QTEST_GUILESS_MAIN(WindowWaitTest)
#include "window_wait.moc"
