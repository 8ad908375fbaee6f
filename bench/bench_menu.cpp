// A menu clicked while the unit is waited on, against the same click with an
// idle unit: the program in a real window on its own Xvfb, the simulator
// answering after 300 ms a reply. Each round clicks the menu bar's Help and
// times from the click to the menu on screen (the test journal's
// "menu-shown" line), once with nothing running and once right after a key
// on the focused microphone fader started a send (about a second of waits
// at that pace). The rounds alternate so that drift in the machine's load
// hits both alike; medians.
//
//   melkaron-bench-menu [--benchmark_...]   MELKARON_MENU_RUNS=N (default 20)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "melkaron/panel/geometry.h"
#include "window_support.h"

namespace {

using benchsupport::EnvInt;
using benchsupport::Median;

using namespace wintest;

int Runs() { return EnvInt("MELKARON_MENU_RUNS", 20); }

// Milliseconds from the click to the menu, or -1 when it never came.
double TimeMenu(const Display& display, Program& program, QPoint help) {
    const int before = program.journal().size();
    QElapsedTimer clock;
    clock.start();
    display.click(help);
    double ms = -1;
    while (clock.elapsed() < kTimeoutMs) {
        const QStringList lines = program.journal();
        if (lines.mid(before).filter(QStringLiteral("menu-shown ")).size() > 0) {
            ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::usleep(500);
    }
    display.key(QStringLiteral("Escape"));
    return ms;
}

void BM_MenuDuringWait(benchmark::State& state) {
    Display display;
    QTemporaryDir dir;
    Unit unit(dir.path(), {"--delay", "300"});
    if (!display.ok() || !unit.ok()) {
        state.SkipWithError("no Xvfb or simulator");
        return;
    }
    Program program(display, dir.path(), unit, QStringLiteral("english"));
    if (!program.waitForPanel()) {
        state.SkipWithError("no panel");
        return;
    }
    program.connectToUnit();
    const QPoint fader = program.onScreen(melkaron::geometry::rectOf(1001));
    const QPoint help = program.onScreen(QPoint(228, -11));

    std::vector<double> idle;
    std::vector<double> waiting;
    int during = 0;
    for (auto _ : state) {
        // Idle: nothing runs.
        program.waitForLine(QStringLiteral("wait-ended"), 3000);
        display.moveTo(fader);
        idle.push_back(TimeMenu(display, program, help));
        // Busy: a key on the fader starts a send first.
        display.click(fader);
        program.waitForLine(QStringLiteral("wait-ended"), 5000);
        const int before = program.journal().size();
        display.key(QStringLiteral("Up"));
        const double ms = TimeMenu(display, program, help);
        waiting.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        // Counted only where the menu came before that send ended.
        program.waitForLine(QStringLiteral("wait-ended"), 5000);
        const QStringList lines = program.journal().mid(before);
        const int menu = lines.indexOf(QRegularExpression(QStringLiteral("menu-shown .*")));
        const int ended = lines.indexOf(QStringLiteral("wait-ended"));
        if (menu >= 0 && (ended < 0 || menu < ended)) ++during;
    }
    const double i = Median(idle);
    const double w = Median(waiting);
    state.counters["idle_ms"] = i;
    state.counters["waiting_ms"] = w;
    state.counters["ratio"] = i > 0 ? w / i : 0;
    state.counters["menus_during_wait"] = during;
    std::printf(
        "  click to menu: idle unit %.1f ms, unit waited on %.1f ms, ratio %.2f (target "
        "<= 1.50); the menu opened during the wait in %d of %zu rounds\n",
        i, w, i > 0 ? w / i : 0.0, during, waiting.size());
}

BENCHMARK(BM_MenuDuringWait)->UseManualTime()->Iterations(Runs())->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
