// melkaronctl backup of 8 simulated units against the backup of one unit
// alone, the units answering at the real 38400-baud byte rate: over
// pseudo-terminals, and through ser2net (raw TCP) serving the same
// pseudo-terminals. The links run side by side, so the ratio of the wall
// times stays near 1 (target <= 1.25). Alternating rounds; medians.
// Argument: the number of rounds (default 5).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/device_server.h"
#include "unitsim/simulator.h"

// posix_spawn is handed this process's environment, so each melkaronctl run sees the same
// variables as the benchmark.
extern char** environ;

namespace {

using benchsupport::Clock;
using benchsupport::Median;

// The "all" backup passes each of the 8 units as its own --port, so one command covers all of
// them.
constexpr int kUnits = 8;

// Wall seconds of one melkaronctl backup of `ports` into a fresh folder; -1
// when it failed.
double Backup(const std::vector<std::string>& ports, const std::string& dir) {
    // For two ports the command becomes MELKARONCTL_PATH --port p1 --port p2 backup dir, which is
    // 7 arguments.
    std::vector<std::string> args = {MELKARONCTL_PATH};
    for (const std::string& p : ports) {
        args.push_back("--port");
        args.push_back(p);
    }
    args.push_back("backup");
    args.push_back(dir);
    // argv points into the strings in args, so args must outlive the spawn; the closing nullptr
    // ends the list as exec requires.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null so it cannot mix with the report; standard
    // error is left as it is.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the time includes the child's own start-up.
    const auto t0 = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number rather than -1; nonzero means no child exists and there
    // is nothing to wait for.
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // Only a normal exit with status 0 counts; a signal or a nonzero status gives -1.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

struct Result {
    double one;
    double all;
    double ratio;
};

Result Measure(const std::vector<std::string>& ports, int rounds, const std::string& base) {
    std::vector<double> one, all, ratio;
    for (int r = 0; r < rounds; ++r) {
        const std::string dir = base + "/" + std::to_string(r);
        // Each round runs one unit, then all of them, so drift in load hits both alike; the three
        // medians are taken separately, so the ratio median need not equal all/one.
        const double a = Backup({ports[0]}, dir + "-one");
        const double b = Backup(ports, dir + "-all");
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a backup failed in round %d\n", r);
            std::exit(1);
        }
        one.push_back(a);
        all.push_back(b);
        ratio.push_back(b / a);
    }
    return {Median(one), Median(all), Median(ratio)};
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or nonpositive argument becomes 1 round; no argument gives 5.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // mkdtemp rewrites the XXXXXX in place, so base has to be a writable array.
    char base[] = "/tmp/melkaron-bench-fleet-XXXXXX";
    if (!mkdtemp(base)) return 1;

    std::vector<std::unique_ptr<unitsim::Simulator>> sims;
    std::vector<std::string> ttys;
    unitsim::Faults paced;
    paced.pace_bytes = true;
    for (int i = 0; i < kUnits; ++i) {
        sims.push_back(std::make_unique<unitsim::Simulator>(6));
        if (!sims.back()->Start()) return 1;
        sims.back()->SetFaults(paced);
        ttys.push_back(sims.back()->DevicePath());
    }
    const Result tty = Measure(ttys, rounds, std::string(base) + "/tty");
    std::printf(
        "backup over pseudo-terminals: 1 unit %.2f s, %d units %.2f s; ratio %.2f (target <= "
        "1.25)\n",
        tty.one, kUnits, tty.all, tty.ratio);

    std::vector<std::unique_ptr<testsupport::DeviceServer>> servers;
    std::vector<std::string> urls;
    // Each server serves one of the same pseudo-terminals over raw TCP, so the network run backs
    // up the same simulated units.
    for (const std::string& t : ttys) {
        servers.push_back(std::make_unique<testsupport::DeviceServer>());
        if (!servers.back()->Start(t, testsupport::DeviceServer::Mode::kRaw)) {
            std::fprintf(stderr, "%s\n", servers.back()->LastError().c_str());
            return 1;
        }
        urls.push_back(servers.back()->Url());
    }
    const Result net = Measure(urls, rounds, std::string(base) + "/net");
    std::printf(
        "backup through ser2net (tcp://): 1 unit %.2f s, %d units %.2f s; ratio %.2f (target <= "
        "1.25)\n",
        net.one, kUnits, net.all, net.ratio);
    // The servers are stopped before the folder is removed; the simulators stop when sims is
    // destroyed at the return.
    servers.clear();
    std::string rm = std::string("rm -rf ") + base;
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
