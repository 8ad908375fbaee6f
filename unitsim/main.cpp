// melkaron-unitsim: a simulated karaoke processor on a pseudo-terminal.
// The first line of standard output is the device path for the PC side.

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "unitsim/simulator.h"

#ifndef MELKARON_VERSION
// Used by --version when the build defines no version.
#define MELKARON_VERSION "unknown"
#endif

namespace {

// Bad usage exits as melkaron and melkaronctl do.
constexpr int kExitUsage = 1;

const char kUsage[] =
    "Usage: melkaron-unitsim [options]\n"
    "Simulates the karaoke processor on a pseudo-terminal (or a TCP port) and\n"
    "prints its device path as the first line of standard output. Runs until\n"
    "SIGINT or SIGTERM.\n"
    "\n"
    "  --model N       unit model 0-6, selects the frame header (default 6)\n"
    "  --tcp PORT      answer on 127.0.0.1:PORT instead (0: a free port), one\n"
    "                  client at a time; the first line is then tcp://HOST:PORT\n"
    "  --state FILE    load the unit's memory from FILE (created when missing)\n"
    "                  and save it there after every change and at exit\n"
    "  --silent        read everything, answer nothing\n"
    "  --noise N       send N noise bytes before every reply\n"
    "  --delay MS      wait MS milliseconds before every reply\n"
    "  --delay-from N  --delay only for the exchanges after N command frames\n"
    "  --late N,R,MS   reply R (from 0) of the exchange after N command frames\n"
    "                  comes MS milliseconds late\n"
    "  --stop-after N  stop answering after N command frames\n"
    "  --pace          send replies at the 38400-baud byte rate\n"
    "  --drop P        drop P percent of the replies\n"
    "  --corrupt P     damage P percent of the replies\n"
    "  --record-noise P  put 1-5 noise bytes before, inside or after P percent\n"
    "                  of the data records\n"
    "  --seed S        seed for --drop, --corrupt, --noise and --record-noise\n"
    "                  (default 1)\n"
    "  --skip-block K  lose block K (from 0) of every block transfer\n"
    "  --flip-byte N   flip the lowest bit of reply byte N (from 0, counting every\n"
    "                  byte the unit sends); may be given more than once\n"
    "  --version       show the version\n"
    "  --help          show this text\n"
    "\n"
    "The state file must be a regular file; it is written with mode 0600 (an\n"
    "existing one is made 0600 at start), and through a symbolic link the file\n"
    "it names is replaced.\n"
    "\n"
    "Exit status: 0 when stopped by SIGINT or SIGTERM; 1 for a usage error, a\n"
    "state file that cannot be used or saved, or no pseudo-terminal.\n";

// Accepts only a whole base-10 number from low to high. Empty text, trailing characters ("5x"),
// overflow (errno set) and out-of-range values all fail, leaving *value untouched. strtoll skips
// leading whitespace and takes a sign, so " -1" parses.
bool ParseInt(const char* text, long long low, long long high, long long* value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

// Exit code for failures at run time; it has the same value as kExitUsage, as the usage text's
// exit status states.
constexpr int kFailure = 1;

// Returns the usage exit code so that callers can simply return Usage(...). number() ignores that
// return and hands back false instead.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "melkaron-unitsim: %s\nTry 'melkaron-unitsim --help'.\n", problem.c_str());
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    int model = 6;
    int tcp_port = -1;  // -1: a pseudo-terminal
    std::string state_path;
    unitsim::Faults faults;

    // Options are handled in order, so a repeated option keeps its last value. --flip-byte is the
    // exception: each use is appended.
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        const char* value = nullptr;
        const size_t eq = opt.find('=');
        std::string inline_value;
        // Only arguments starting with "--" are split at the first "=": "--tcp=5555" gives the
        // option --tcp and the value 5555. "-h=x" keeps its whole text and falls to unknown
        // option.
        if (opt.rfind("--", 0) == 0 && eq != std::string::npos) {
            inline_value = opt.substr(eq + 1);
            opt = opt.substr(0, eq);
            value = inline_value.c_str();
        }
        // True when no inline value was given, so "--silent=1" is refused. A flag never consumes
        // the following argument.
        auto flag = [&]() { return value == nullptr; };
        // Takes the inline value first. Otherwise it consumes the next argument, advancing i, or
        // returns null when the option is last. The next argument is taken even if it looks like
        // an option: "--state --silent" names a file called --silent.
        auto take = [&]() -> const char* {
            if (value) return value;
            if (i + 1 < argc) return argv[++i];
            return nullptr;
        };
        // On a missing or bad value it prints the reason and returns false, and the caller then
        // returns kExitUsage.
        auto number = [&](long long low, long long high, long long* out) {
            const char* text = take();
            if (!text) {
                Usage("option " + opt + " needs a value");
                return false;
            }
            if (!ParseInt(text, low, high, out)) {
                Usage("option " + opt + ": '" + text + "' is not a number from " +
                      std::to_string(low) + " to " + std::to_string(high));
                return false;
            }
            return true;
        };
        long long v = 0;
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (opt == "--version" || opt == "-V") {
            std::printf("melkaron-unitsim %s\n", MELKARON_VERSION);
            return 0;
        } else if (opt == "--model") {
            if (!number(0, 6, &v)) return kExitUsage;
            model = static_cast<int>(v);
        } else if (opt == "--tcp") {
            if (!number(0, 65535, &v)) return kExitUsage;
            tcp_port = static_cast<int>(v);
        } else if (opt == "--state") {
            const char* text = take();
            // An empty inline value ("--state=") is refused here rather than read as no state
            // file.
            if (!text || !*text) return Usage("option --state needs a file name");
            state_path = text;
        } else if (opt == "--silent") {
            if (!flag()) return Usage("option --silent takes no value");
            faults.silent = true;
        } else if (opt == "--pace") {
            if (!flag()) return Usage("option --pace takes no value");
            faults.pace_bytes = true;
        } else if (opt == "--noise") {
            if (!number(0, 4096, &v)) return kExitUsage;
            faults.noise_bytes = static_cast<int>(v);
        } else if (opt == "--delay") {
            if (!number(0, 60000, &v)) return kExitUsage;
            faults.reply_delay_ms = static_cast<int>(v);
        } else if (opt == "--delay-from") {
            if (!number(0, 1000000000, &v)) return kExitUsage;
            faults.delay_from_frame = static_cast<int>(v);
        } else if (opt == "--late") {
            const char* text = take();
            long long n = 0, r = 0, ms = 0;
            // A missing value becomes empty text, which fails the comma check and gives the usage
            // message.
            std::string spec = text ? text : "";
            // b is searched after a, and when a is missing b is missing too. "5,0,300" gives N 5,
            // R 0 and MS 300. A third comma ("5,0,300,1") leaves "300,1" as the last part, which
            // fails ParseInt.
            const size_t a = spec.find(','), b = spec.find(',', a == std::string::npos ? a : a + 1);
            if (a == std::string::npos || b == std::string::npos ||
                !ParseInt(spec.substr(0, a).c_str(), 0, 1000000000, &n) ||
                !ParseInt(spec.substr(a + 1, b - a - 1).c_str(), 0, 1000, &r) ||
                !ParseInt(spec.substr(b + 1).c_str(), 0, 60000, &ms)) {
                return Usage("option --late needs N,R,MS (frames, reply, milliseconds)");
            }
            faults.late_exchange = static_cast<int>(n);
            faults.late_reply = static_cast<int>(r);
            faults.late_reply_ms = static_cast<int>(ms);
        } else if (opt == "--stop-after") {
            if (!number(0, 1000000000, &v)) return kExitUsage;
            faults.stop_after_frames = static_cast<int>(v);
        } else if (opt == "--drop") {
            if (!number(0, 100, &v)) return kExitUsage;
            faults.drop_percent = static_cast<int>(v);
        } else if (opt == "--corrupt") {
            if (!number(0, 100, &v)) return kExitUsage;
            faults.corrupt_percent = static_cast<int>(v);
        } else if (opt == "--record-noise") {
            if (!number(0, 100, &v)) return kExitUsage;
            faults.record_noise_percent = static_cast<int>(v);
        } else if (opt == "--seed") {
            // The upper bound is the largest long long, so any non-negative seed passes and
            // converts to uint64_t unchanged.
            if (!number(0, 0x7FFFFFFFFFFFFFFFll, &v)) return kExitUsage;
            faults.seed = static_cast<uint64_t>(v);
        } else if (opt == "--skip-block") {
            if (!number(-1, 1000, &v)) return kExitUsage;
            faults.skip_block = static_cast<int>(v);
        } else if (opt == "--flip-byte") {
            if (!number(0, 0x7FFFFFFFFFFFFFFFll, &v)) return kExitUsage;
            faults.flip_bytes.push_back(static_cast<uint64_t>(v));
        } else {
            return Usage("unknown option '" + std::string(argv[i]) + "'");
        }
    }

    // Built only after parsing, once the model is known.
    unitsim::Simulator sim(model);
    std::string error;
    // Three cases: an existing file is loaded, then made 0600; a missing one (ENOENT) is created
    // by saving the fresh state; any other stat error stops with that error. errno is read
    // straight after the failed stat, before anything else can change it.
    if (!state_path.empty()) {
        struct stat st {};
        if (::stat(state_path.c_str(), &st) == 0) {
            if (!sim.LoadState(state_path, &error)) {
                std::fprintf(stderr, "melkaron-unitsim: cannot use the state file: %s\n",
                             error.c_str());
                return kFailure;
            }
            // It holds the unit's passwords: the user's alone, as a new one is.
            if ((st.st_mode & 07777) != 0600 && ::chmod(state_path.c_str(), 0600) != 0) {
                std::fprintf(stderr,
                             "melkaron-unitsim: cannot make the state file %s private (0600): "
                             "%s\n",
                             state_path.c_str(), std::strerror(errno));
                return kFailure;
            }
        } else if (errno != ENOENT) {
            std::fprintf(stderr, "melkaron-unitsim: %s: %s\n", state_path.c_str(),
                         std::strerror(errno));
            return kFailure;
        } else if (!sim.SaveState(state_path, &error)) {
            std::fprintf(stderr, "melkaron-unitsim: cannot create the state file: %s\n",
                         error.c_str());
            return kFailure;
        }
        // Saves again after each change the simulator reports. A failed save here is only printed
        // and the simulator keeps running. sim is captured by reference, which holds because sim
        // owns the callback; state_path is copied.
        sim.SetStateChangedCallback([&sim, state_path] {
            std::string why;
            if (!sim.SaveState(state_path, &why))
                std::fprintf(stderr, "melkaron-unitsim: state not saved: %s\n", why.c_str());
        });
    }
    sim.SetFaults(faults);

    // Blocked before the worker starts, so only sigwait() below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // tcp_port -1 selects the pseudo-terminal. Port 0 asks for a free port, whose number then
    // appears in the printed path.
    if (tcp_port >= 0 ? !sim.StartTcp(tcp_port) : !sim.Start()) {
        std::fprintf(stderr, "melkaron-unitsim: cannot open %s: %s\n",
                     tcp_port >= 0 ? "the TCP port" : "a pseudo-terminal", sim.LastError().c_str());
        return kFailure;
    }
    // The path goes alone to stdout and is flushed at once, because a script reads that first line
    // while the process keeps running; the note for people goes to stderr.
    std::printf("%s\n", sim.DevicePath().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "melkaron-unitsim: unit model %d answering on %s%s%s; stop with Ctrl-C\n",
                 model, sim.DevicePath().c_str(), state_path.empty() ? "" : ", state in ",
                 state_path.c_str());

    int sig = 0;
    // sigwait returns nonzero only on error, and the loop retries until SIGINT or SIGTERM is
    // received. Either signal leads to the same shutdown and exit status 0.
    while (sigwait(&signals, &sig) != 0) {
    }
    // The worker is stopped first and the state is then saved one last time. A failed final save
    // makes the exit status 1.
    sim.Stop();
    if (!state_path.empty() && !sim.SaveState(state_path, &error)) {
        std::fprintf(stderr, "melkaron-unitsim: state not saved: %s\n", error.c_str());
        return kFailure;
    }
    return 0;
}
