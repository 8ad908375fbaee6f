// Start-up: melkaron (on its demo unit) to its first painted window and to
// its live panel, against a minimal Qt Widgets program to its first painted
// window, measured in the same run. All are started the same way: offscreen,
// with settings, cache and runtime directories of their own, each ending
// after its first paint (MELKARON_EXIT_AFTER_FIRST_PAINT=1, a test-only
// switch, makes each say "first paint: CLASS" and "panel live" on standard
// output and end). melkaron's first paint is the window kept from its last
// start, shown while the panel is built; the panel is live when it has
// painted itself. The times run from the spawn to those lines; the time to
// the exit and the CPU time are shown too. The runs alternate so that drift
// in the machine's load hits all alike; medians.
//
//   melkaron-bench-startup [--benchmark_...]     MELKARON_STARTUP_RUNS=N (default 40),
//                                                MELKARON_STARTUP_PROGRAM=path (default: this
//                                                build's),
//                                                MELKARON_STARTUP_PLATFORM=xcb (default
//                                                offscreen): real windows on $DISPLAY, an
//                                                Xvfb say, each first paint then coming
//                                                after the window is mapped
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

extern char** environ;

namespace {

using benchsupport::Clock;
using benchsupport::Median;

// The environment both programs get: ours, with offscreen Qt and fresh
// per-user directories.
class Environment {
public:
    Environment() {
        char pattern[] = "/tmp/melkaron-bench-startup-XXXXXX";
        if (const char* made = mkdtemp(pattern)) root_ = made;
        for (const char* sub : {"config", "cache"}) mkdir((root_ + "/" + sub).c_str(), 0700);
        // A session's runtime directory is a tmpfs (/run/user/N): so is this one.
        char runtime[] = "/dev/shm/melkaron-bench-startup-XXXXXX";
        if (const char* made = mkdtemp(runtime)) runtime_ = made;
        const char* platform = std::getenv("MELKARON_STARTUP_PLATFORM");
        const std::vector<std::string> set = {
            std::string("QT_QPA_PLATFORM=") + (platform && *platform ? platform : "offscreen"),
            "MELKARON_EXIT_AFTER_FIRST_PAINT=1",
            "LC_ALL=C.UTF-8",
            "XDG_CONFIG_HOME=" + root_ + "/config",
            "XDG_CACHE_HOME=" + root_ + "/cache",
            "XDG_RUNTIME_DIR=" + runtime_,
        };
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& s : set)
                replaced |= s.compare(0, name.size() + 1, name + "=") == 0;
            if (!replaced) strings_.push_back(entry);
        }
        strings_.insert(strings_.end(), set.begin(), set.end());
        for (std::string& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    ~Environment() {
        for (const std::string& dir : {root_, runtime_}) {
            if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
        }
    }
    char** get() { return pointers_.data(); }
    bool ok() const { return !root_.empty() && !runtime_.empty(); }

private:
    std::string root_;
    std::string runtime_;
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

struct Times {
    double paint = -1;  // seconds from the spawn to "first paint"; negative: the program failed
    double live = -1;   // ... to "panel live"
    double exit = -1;   // ... to the exit
    double cpu = 0;     // user and system seconds of the program, all its threads
};

Times TimeRun(std::vector<std::string> argv, Environment& env) {
    Times t;
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return t;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.get());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return t;
    }
    std::string said;
    char buffer[256];
    double paint = -1;
    double live = -1;
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<size_t>(n));
        const double now = std::chrono::duration<double>(Clock::now() - start).count();
        if (paint < 0 && said.find("first paint") != std::string::npos) paint = now;
        // Builds before the kept window said "first paint" alone, at the panel's.
        if (live < 0 && (said.find("panel live\n") != std::string::npos ||
                         said.find("first paint\n") != std::string::npos)) {
            live = now;
        }
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return t;
    const double exited = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || paint < 0 || live < 0) return t;
    t.paint = paint;
    t.live = live;
    t.exit = exited;
    t.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return t;
}

int Runs() {
    const char* n = std::getenv("MELKARON_STARTUP_RUNS");
    const int runs = n ? std::atoi(n) : 40;
    return runs > 0 ? runs : 40;
}

void BM_StartupRatio(benchmark::State& state) {
    Environment env;
    if (!env.ok()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    // Another build of the program (an older one, say) may stand in.
    const char* other = std::getenv("MELKARON_STARTUP_PROGRAM");
    const std::vector<std::string> program = {other ? other : MELKARON_PROGRAM, "--demo"};
    const std::vector<std::string> blank = {MELKARON_STARTUP_MINIMAL};
    const std::vector<std::string> label = {MELKARON_STARTUP_MINIMAL, "--label"};
    // The first start writes the settings (and caches): not counted.
    for (int i = 0; i < 2; ++i) {
        if (TimeRun(program, env).paint < 0 || TimeRun(blank, env).paint < 0 ||
            TimeRun(label, env).paint < 0) {
            state.SkipWithError("a program did not start and end cleanly");
            return;
        }
    }
    std::vector<double> wall[3], live[3], exit[3], cpu[3];
    int round = 0;
    for (auto _ : state) {
        Times t[3];
        if (round++ % 2 == 0) {
            t[0] = TimeRun(program, env);
            t[1] = TimeRun(blank, env);
            t[2] = TimeRun(label, env);
        } else {
            t[2] = TimeRun(label, env);
            t[1] = TimeRun(blank, env);
            t[0] = TimeRun(program, env);
        }
        for (int i = 0; i < 3; ++i) {
            if (t[i].paint < 0) {
                state.SkipWithError("a program did not start and end cleanly");
                return;
            }
            wall[i].push_back(t[i].paint);
            live[i].push_back(t[i].live);
            exit[i].push_back(t[i].exit);
            cpu[i].push_back(t[i].cpu);
        }
        state.SetIterationTime(t[0].paint);
    }
    double w[3], l[3], e[3], c[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = Median(wall[i]) * 1e3;
        l[i] = Median(live[i]) * 1e3;
        e[i] = Median(exit[i]) * 1e3;
        c[i] = Median(cpu[i]) * 1e3;
    }
    state.counters["melkaron_ms"] = w[0];
    state.counters["window_ms"] = w[1];
    state.counters["label_ms"] = w[2];
    state.counters["ratio"] = w[0] / w[1];
    state.counters["ratio_label"] = w[0] / w[2];
    state.counters["live_ms"] = l[0];
    state.counters["live_ratio"] = l[0] / l[1];
    state.counters["cpu_ratio"] = c[0] / c[1];
    std::printf(
        "start-up, medians of %zu runs:\n"
        "  to the first paint: melkaron %.1f ms, minimal window %.1f ms, ratio %.2f (target <= "
        "1.40); window with a label %.1f ms, ratio %.2f\n"
        "  to the live panel: melkaron %.1f ms, ratio %.2f; against the window with a label %.2f\n"
        "  to the exit:        melkaron %.1f ms, minimal window %.1f ms, ratio %.2f;"
        " window with a label %.1f ms, ratio %.2f\n"
        "  CPU to the exit:    melkaron %.1f ms, minimal window %.1f ms, ratio %.2f;"
        " window with a label %.1f ms, ratio %.2f\n",
        wall[0].size(), w[0], w[1], w[0] / w[1], w[2], w[0] / w[2], l[0], l[0] / l[1], l[0] / l[2],
        e[0], e[1], e[0] / e[1], e[2], e[0] / e[2], c[0], c[1], c[0] / c[1], c[2], c[0] / c[2]);
}

}  // namespace

BENCHMARK(BM_StartupRatio)->UseManualTime()->Iterations(Runs())->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
