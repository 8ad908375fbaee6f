// A fader dragged against a slow unit (0.4 s a reply): no busy window takes
// the mouse while the button is held, and the unit ends at the value where
// the button was let go.
#include <QtTest>

#include "melkaron/panel/geometry.h"
#include "window_support.h"

using namespace wintest;

class WindowDragTest : public QObject {
    Q_OBJECT

private slots:
    void dragEndsAtTheReleasePoint() {
        Display display;
        QVERIFY2(display.ok(), "Xvfb did not start");
        QTemporaryDir dir;
        // The microphone volume at its top, so the handle sits at the top.
        unitsim::UnitState start = unitsim::DefaultUnitState();
        start.current[unitsim::cs::kMicVol] = 32;
        std::string error;
        QVERIFY(unitsim::SaveStateFile(QDir(dir.path()).filePath("unit.state").toStdString(), start,
                                       &error));
        Unit unit(dir.path(), {"--delay", "400"});
        QVERIFY(unit.ok());
        Program program(display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        program.key(QStringLiteral("alt+d"));
        display.key(QStringLiteral("c"));
        QVERIFY(!program.waitForLine(QStringLiteral("wait-ended"), 60000).isEmpty());

        const QRect fader = melkaron::geometry::rectOf(1001);
        const QPoint from = program.onScreen(QPoint(fader.center().x(), fader.top() + 6));
        const QPoint to = program.onScreen(QPoint(fader.center().x(), fader.bottom() + 60));
        display.moveTo(from);
        const int linesAtPress = program.journal().size();
        display.xdotool({"mousedown", "1"});
        // About two and a half seconds down the fader and past its end.
        const int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            display.moveTo(from + (to - from) * i / steps);
            QThread::msleep(250);
        }
        const int linesBeforeRelease = program.journal().size();
        display.xdotool({"mouseup", "1"});
        QVERIFY2(waitUntil([&] { return unit.state().current[unitsim::cs::kMicVol] == 0; }),
                 qPrintable(QString::number(unit.state().current[unitsim::cs::kMicVol]) +
                            QLatin1Char('\n') + program.journal().join('\n')));
        const QStringList held =
            program.journal().mid(linesAtPress, linesBeforeRelease - linesAtPress);
        QVERIFY2(!held.contains(QStringLiteral("busy-shown")), qPrintable(held.join('\n')));
        display.screenshot(QStringLiteral("window-drag-end"));
    }
};

QTEST_GUILESS_MAIN(WindowDragTest)
#include "window_drag.moc"
