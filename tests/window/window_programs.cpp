// File › New while connected: the program list still shows what the unit
// holds, so a store into a slot the unit uses asks "Overwritten?" first.
#include <QtTest>

#include "melkaron/panel/geometry.h"
#include "window_support.h"

using namespace wintest;

class WindowProgramsTest : public QObject {
    Q_OBJECT

private slots:
    void newWhileConnectedThenStoreIntoAUsedSlot() {
        Display display;
        QVERIFY2(display.ok(), "Xvfb did not start");
        QTemporaryDir dir;
        Unit unit(dir.path(), {"--delay", "5"});
        QVERIFY(unit.ok());
        const unitsim::UnitState before = unit.state();
        QVERIFY(before.programs[0].used);

        Program program(display, dir.path(), unit, QStringLiteral("english"));
        QVERIFY(program.waitForPanel());
        program.key(QStringLiteral("alt+d"));
        display.key(QStringLiteral("c"));
        QVERIFY(!program.waitForLine(QStringLiteral("wait-ended")).isEmpty());

        // The connect left nothing unsaved: New asks nothing.
        program.key(QStringLiteral("ctrl+n"));
        // Program 1 is selected; store the panel into it.
        display.click(program.onScreen(melkaron::geometry::rectOf(1139)));
        const QString nameDialog = display.findWindow(QStringLiteral("^Store program$"));
        QVERIFY(!nameDialog.isEmpty());
        display.focus(nameDialog);
        display.key(QStringLiteral("Return"));
        const QString question = program.waitForLine(QStringLiteral("box-shown "));
        QCOMPARE(question, QStringLiteral("box-shown Warning\tOverwritten?"));
        display.screenshot(QStringLiteral("window-overwrite-question"));
        QVERIFY(answerBox(display, program, QStringLiteral("Warning"), QStringLiteral("Escape")));
        QVERIFY(unit.state().programs[0] == before.programs[0]);
    }
};

QTEST_GUILESS_MAIN(WindowProgramsTest)
#include "window_programs.moc"
