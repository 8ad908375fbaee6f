// The melkaron-unitsim program's command line: version, help, usage errors
// and state files it must refuse.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc_side.h"

// Declared so posix_spawn can hand the test's own environment to the child.
extern char** environ;

namespace unitsim_test {
namespace {

using Clock = std::chrono::steady_clock;

// The program is built beside the test programs.
std::string ProgramPath() {
    // Finds the directory of the running test binary through /proc/self/exe. If readlink fails,
    // the bare name is returned, which posix_spawn, unlike posix_spawnp, resolves against the
    // current directory without searching PATH.
    std::vector<char> self(4096);
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return "melkaron-unitsim";
    std::string dir(self.data(), static_cast<size_t>(n));
    // rfind('/') + 1 keeps the trailing slash, so "/b/tests/t" becomes
    // "/b/tests/melkaron-unitsim". With no slash, npos + 1 wraps to 0 and the bare name results.
    return dir.substr(0, dir.rfind('/') + 1) + "melkaron-unitsim";
}

// exit_code also stays -1 when the pipes or the spawn fail, or when the child ends by a signal.
struct ProgramRun {
    int exit_code = -1;  // -1: killed after the time limit
    std::string out;
    std::string err;
};

// Runs the program with `args`, killing it if it has not ended in `limit`.
// With `stop_when_ready` it gets SIGTERM once it has printed its device path.
ProgramRun RunProgram(const std::vector<std::string>& args,
                      std::chrono::milliseconds limit = std::chrono::seconds(5),
                      bool stop_when_ready = false) {
    ProgramRun run;
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 file actions give it plain
    // descriptors 1 and 2. If either pipe cannot be made, the default run is returned.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    const std::string program = ProgramPath();
    // argv[0] is the full program path; the const_cast only suits posix_spawn's signature, and the
    // strings outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent closes its write ends right after spawning; otherwise read would never return 0
    // and the loop would run until the time limit.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // A failed spawn reports through err and leaves exit_code at -1.
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        run.err = "cannot start " + program;
        return run;
    }
    const auto until = Clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    bool killed = false, stopped = false;
    // Keeps reading until both pipes have reached end of file, with each closed descriptor marked
    // -1.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // Sends SIGTERM only once, as soon as stdout holds a complete first line, that is, the
        // path or address the program prints when ready.
        if (stop_when_ready && !stopped && run.out.find('\n') != std::string::npos) {
            ::kill(pid, SIGTERM);
            stopped = true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // At the deadline the child is killed. `killed` keeps exit_code at -1, even if waitpid
        // later reports an exit.
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // A poll timeout or an interrupted poll goes back to the deadline check instead of
        // reading.
        if (::poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // poll ignores negative descriptors, so finished pipes need no other removal. A hangup
            // also sets revents, and the read then returns 0.
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buf[512];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            // A read of 0 or an error ends that stream: its descriptor is closed and set to -1.
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    // Closes whatever the SIGKILL path left open before reaping the child.
    for (const pollfd& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only a normal exit gives a status. Tests that stop the program with SIGTERM expect 0, so the
    // program must turn SIGTERM into an ordinary exit.
    if (!killed && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

TEST(UnitsimProgram, PrintsItsVersion) {
    const ProgramRun run = RunProgram({"--version"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(run.out.rfind("melkaron-unitsim ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find_first_of("0123456789"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    // The first newline being the last character means the output is exactly one line.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
}

TEST(UnitsimProgram, HelpNamesTheExitStatusAndTheNewOptions) {
    const ProgramRun run = RunProgram({"--help"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const char* text : {"Usage: melkaron-unitsim", "--version", "--record-noise",
                             "Exit status", "1 for a usage error", "0600"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

// Port 0 is accepted. The first stdout line must be the loopback address, and standard error must
// announce it too.
TEST(UnitsimProgram, OnATcpPortPrintsItsAddressFirst) {
    const ProgramRun run = RunProgram({"--tcp", "0"}, std::chrono::seconds(5), true);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("tcp://127.0.0.1:", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("answering on tcp://127.0.0.1:"), std::string::npos) << run.err;
}

// `name` becomes the test name suffix; `says` must appear somewhere in standard error.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

class UsageErrors : public testing::TestWithParam<UsageCase> {};

// Each usage error must exit with 1, print nothing on stdout, name the problem and point to
// --help.
TEST_P(UsageErrors, ExitWithStatusOneAndPointToHelp) {
    const ProgramRun run = RunProgram(GetParam().args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("melkaron-unitsim --help"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, UsageErrors,
    testing::Values(UsageCase{"unknown_option", {"--bogus"}, "unknown option '--bogus'"},
                    UsageCase{"model_out_of_range", {"--model", "9"}, "--model"},
                    UsageCase{"value_missing", {"--noise"}, "needs a value"},
                    UsageCase{"not_a_number", {"--delay=soon"}, "is not a number"},
                    UsageCase{"tcp_port_out_of_range", {"--tcp", "70000"}, "--tcp"},
                    UsageCase{"late_needs_three_numbers", {"--late", "2,1"}, "--late"},
                    UsageCase{"flag_with_value", {"--silent=1"}, "takes no value"},
                    UsageCase{
                        "record_noise_above_100", {"--record-noise", "101"}, "--record-noise"},
                    UsageCase{"state_without_file", {"--state"}, "needs a file name"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// mkdtemp gives each run its own directory. Masking with 07777 also catches setuid, setgid and
// sticky bits, so the mode must be exactly 0600.
TEST(UnitsimProgram, CreatesAMissingStateFileForItsOwnerOnly) {
    char pattern[] = "/tmp/unitsim-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string path = dir + "/unit.state";
    const ProgramRun run = RunProgram({"--state", path}, std::chrono::seconds(10), true);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Stdout starting with /dev/ shows that the unit came up on a device path with the new state
    // file.
    EXPECT_EQ(run.out.rfind("/dev/", 0), 0u) << run.out;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

// The first run creates the file and the chmod widens it to 0644. The second run must narrow it
// back to 0600.
TEST(UnitsimProgram, MakesAnExistingStateFilePrivate) {
    char pattern[] = "/tmp/unitsim-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string path = dir + "/unit.state";
    ASSERT_EQ(RunProgram({"--state", path}, std::chrono::seconds(10), true).exit_code, 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const ProgramRun run = RunProgram({"--state", path}, std::chrono::seconds(10), true);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
}

// `make` creates something at the path. Returning false means the case uses /dev/null instead.
struct StateFileCase {
    const char* name;
    bool (*make)(const std::string& path);
};

class RefusedStateFiles : public testing::TestWithParam<StateFileCase> {};

// The two-second bound catches a program that blocks on the file, as opening a FIFO for reading
// does until a writer appears.
TEST_P(RefusedStateFiles, EndTheProgramAtOnceWithStatusOne) {
    char pattern[] = "/tmp/unitsim-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string path = dir + "/state";
    // For the device case the path becomes /dev/null, a character device.
    if (!GetParam().make(path)) path = "/dev/null";
    const auto start = Clock::now();
    const ProgramRun run = RunProgram({"--state", path}, std::chrono::seconds(5));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "it waited on the file";
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << "no device path for a unit that never ran";
    ::unlink((dir + "/state").c_str());
    ::rmdir((dir + "/state").c_str());
    ::rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedStateFiles,
    testing::Values(
        StateFileCase{"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        StateFileCase{"directory",
                      [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
        StateFileCase{"device", [](const std::string&) { return false; }}),
    [](const testing::TestParamInfo<StateFileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace unitsim_test
