// What the melkaronctl tests share: the built program run as a child process,
// temporary folders, whole files, text checks and the JSON it prints read
// back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tools/ctl_json.h"

using melkaronctl::Json;

// The test process's own environment, which SystemEnvironment copies into a map that tests edit
// before passing it to a child.
extern char** environ;

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// ---- Text ----

inline bool StartsWith(std::string_view s, std::string_view prefix) {
    // substr clamps to the length of s, so a prefix longer than s gives a shorter piece that can
    // never compare equal, and no size check is needed.
    return s.substr(0, prefix.size()) == prefix;
}
inline bool EndsWith(std::string_view s, std::string_view suffix) {
    // The size check comes first because s.size() - suffix.size() would wrap around when the
    // suffix is longer than s.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
inline bool StartsWith(std::string_view s, char c) { return !s.empty() && s.front() == c; }
inline bool EndsWith(std::string_view s, char c) { return !s.empty() && s.back() == c; }
inline bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }
inline bool Contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}
inline bool Contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}
// ExpectErrorLine uses this to count line ends in a program's standard error.
inline int CountOf(std::string_view s, char c) {
    return static_cast<int>(std::count(s.begin(), s.end(), c));
}
// The parts between the separators, empty ones included.
inline std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    // The loop emits one more part than there are separators: "a,,b" gives "a", "", "b", and an
    // empty s gives a single empty part.
    for (std::size_t start = 0;;) {
        const std::size_t end = s.find(sep, start);
        // When no separator is left, end is npos and substr takes the rest of the string.
        parts.emplace_back(s.substr(start, end == std::string_view::npos ? end : end - start));
        // The last part, possibly empty (for example after a trailing separator), is already in
        // parts when the loop returns.
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}
// The lines of a text that ends with a line end.
inline std::vector<std::string> Lines(std::string_view s) {
    // Only one final line end is dropped, so "x\n\n" gives "x" and "". Text that is just "\n"
    // becomes empty and gives no lines, where Split would give one empty part.
    if (EndsWith(s, "\n")) s.remove_suffix(1);
    if (s.empty()) return {};
    return Split(s, '\n');
}
inline std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes only between parts, so an empty list joins to "" and a single part
        // comes back unchanged.
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}
// TextOf turns each argument of Fill into text; string-like arguments take these overloads as they
// are.
inline std::string TextOf(std::string_view s) { return std::string(s); }
inline std::string TextOf(const char* s) { return s; }
inline std::string TextOf(const std::string& s) { return s; }
// enable_if limits this template to arithmetic types, so strings and string_views take the
// overloads above, not std::to_string.
template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N>>>
std::string TextOf(N n) {
    return std::to_string(n);
}
// pattern with "%1".."%9" replaced by the arguments, in one pass.
template <typename... T>
std::string Fill(std::string_view pattern, const T&... args) {
    // Each argument is converted once up front; texts[k] is what replaces "%" followed by k + 1.
    const std::string texts[] = {TextOf(args)...};
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Only a digit that names an existing argument is replaced. "%0", a digit past the
        // argument count and a "%" at the very end are copied as written: Fill("a%1b%2", "x")
        // gives "axb%2".
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9' &&
            static_cast<std::size_t>(pattern[i + 1] - '1') < sizeof...(T)) {
            // The replacement is appended and never scanned again, so an argument that itself
            // holds "%1", such as the odd%1name path in the device tests, comes out verbatim.
            out += texts[pattern[i + 1] - '1'];
            // Skips the digit that was just consumed.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}
// The parts between the separators, empty ones left out.
inline std::vector<std::string> Parts(std::string_view s, char sep) {
    std::vector<std::string> parts = Split(s, sep);
    // Removes every empty part: Parts("a\n\nb\n", '\n') gives "a" and "b". Tests use it on output
    // so that a final line end does not count as a line.
    parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
    return parts;
}
inline std::vector<std::uint8_t> AsBytes(std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}
inline std::string AsText(const std::vector<std::uint8_t>& b) {
    return std::string(b.begin(), b.end());
}
// a is taken by value, so the left operand is not changed; tests use it to put "--port PATH" in
// front of a command's arguments.
inline Args operator+(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Files ----

inline std::string ReadAll(const fs::path& path) {
    // A file that cannot be opened yields an empty string rather than an error, because the stream
    // just produces no characters; tests compare contents and see "" for a missing file.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline bool WriteAll(const fs::path& path, std::string_view data) {
    // trunc drops any earlier contents. The result is the stream's state after the flush, so a
    // path that cannot be opened (a missing folder, a directory) returns false.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f.flush());
}
inline bool WriteAll(const fs::path& path, const std::vector<std::uint8_t>& data) {
    // The same bytes seen as chars, written with the text overload.
    return WriteAll(path,
                    std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
inline std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    const std::string s = ReadAll(path);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}
// The names in a folder, sorted.
inline std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code form a missing or unreadable folder gives an empty list instead of
    // throwing.
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    // Sorting makes the list independent of the order the directory iterator happens to use, so
    // tests can compare it with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// A folder of the test's own, gone with it.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer, which pattern.data() provides.
        std::string pattern = (fs::temp_directory_path() / "melkaronctl-XXXXXX").string();
        // When mkdtemp fails, m_path stays empty: isValid reports that and the destructor removes
        // nothing.
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // remove_all with an error_code, so cleanup never throws out of a destructor.
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    // Copying is deleted because two owners would each remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    bool isValid() const { return !m_path.empty(); }
    std::string path() const { return m_path.string(); }
    // Text: the tests pass it on as an argument.
    std::string filePath(std::string_view name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// ---- JSON ----

// The printed document; a discarded value when it is none, so that a check
// on it fails instead of the test stopping.
inline Json ParseJson(std::string_view text) { return Json::parse(text, nullptr, false); }

// ---- The program as a child process ----

inline Env SystemEnvironment() {
    Env env;
    // environ ends with a null pointer. Each entry is split at its first '=', so values may
    // contain '='; entries without one are skipped.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

struct CtlRun {
    // -1 unless the child was waited for and ended through exit; out and err hold everything read
    // from its standard output and error.
    int exit = -1;
    std::string out;
    std::string err;
};

// Where a child's standard streams go other than to the test.
struct Streams {
    bool keepInput = false;            // the test writes to it (write, closeInput)
    const char* inputFile = nullptr;   // standard input from this file (a terminal)
    const char* outputFile = nullptr;  // standard output into this file
};

// melkaronctl started with pipes for its standard streams.
class Running {
public:
    // Makes three close-on-exec pipes, puts their child ends (or the given files) on descriptors
    // 0, 1 and 2, resets the signal state, and spawns MELKARONCTL_PATH with exactly the given
    // arguments and environment. A failed pipe or spawn leaves m_started false, which finish
    // reports.
    Running(const Args& args, const Env& env, const Streams& streams = {}) {
        const bool keepInput = streams.keepInput;
        const char* outputFile = streams.outputFile;
        int in[2], out[2], err[2];
        // O_CLOEXEC keeps every pipe end out of the child except the copies dup2 puts on 0, 1 and
        // 2, so the child's streams close as soon as the test closes its own ends.
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (streams.inputFile) {
            // With an input file, descriptor 0 is opened on that path in the child and the input
            // pipe is left unused, so write() reaches nothing the child reads.
            posix_spawn_file_actions_addopen(&actions, 0, streams.inputFile, O_RDWR, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        }
        if (outputFile) {
            // There is no O_CREAT, so the output file must already exist, as /dev/full does.
            posix_spawn_file_actions_addopen(&actions, 1, outputFile, O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        }
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // The test's own handlers and blocked signals stay out of the child.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        // These five signals get their default action in the child, and together with the empty
        // mask below, a signal the test sends acts on the program as it would from a shell.
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // MELKARONCTL_PATH serves both as the executable and as argv[0]. The argv pointers point
        // into strings, which have to stay alive until posix_spawn returns.
        std::vector<std::string> strings{MELKARONCTL_PATH};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<std::string> entries;
        // The map gives entries in key order. Only these variables reach the child, so a variable
        // a test erased is unset there.
        for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : entries) envp.push_back(s.data());
        envp.push_back(nullptr);
        m_started =
            posix_spawn(&m_pid, MELKARONCTL_PATH, &actions, &attr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The test keeps the write end of standard input and the read ends of output and error.
        // The child's ends were closed just above, so the output pipes reach end-of-file when the
        // child exits.
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
        // Without keepInput, standard input is closed at once, so a program that reads it gets
        // end-of-file instead of waiting.
        if (!keepInput) closeInput();
    }
    ~Running() {
        // A child that finish never reaped (it timed out or was not called) is killed and waited
        // for, so no process outlives the test.
        if (m_started && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        closeInput();
        for (int fd : {m_out, m_err}) {
            if (fd >= 0) ::close(fd);
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool started() const { return m_started; }
    pid_t pid() const { return m_pid; }
    // The interrupt and terminal tests send SIGINT and similar signals through this while a
    // transfer or a prompt is under way.
    void signal(int number) { ::kill(m_pid, number); }
    void write(std::string_view input) {
        // Loops because write may accept fewer bytes than asked. The first error or zero-length
        // write stops it, and the rest of the input stays unsent.
        while (m_in >= 0 && !input.empty()) {
            const ssize_t n = ::write(m_in, input.data(), input.size());
            if (n <= 0) break;
            input.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void closeInput() {
        // Setting -1 marks the end as closed, so the destructor and RunCtl may call this again
        // without closing a descriptor twice.
        if (m_in >= 0) ::close(m_in);
        m_in = -1;
    }

    // Reads standard error until it holds `text`; false when it never does.
    bool awaitError(std::string_view text,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        // One deadline covers the whole wait; each poll gets only the time left, so output that
        // keeps trickling in cannot stretch the wait past limit.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!Contains(m_errors, text) && m_err >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{m_err, POLLIN, 0};
            // An interrupted poll tries again with the time that is left; any other poll error
            // gives up.
            if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
            // Takes at most one 4096-byte chunk per wake. At end-of-file drain closes m_err, which
            // ends the loop even if the text never came.
            drain(p, m_err, m_errors);
        }
        // m_errors keeps everything read so far, so text that arrived before this call also
        // counts.
        return Contains(m_errors, text);
    }
    // Standard error so far.
    const std::string& errors() const { return m_errors; }

    // Everything it wrote and its exit code, once it has ended.
    CtlRun finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        CtlRun r;
        if (!m_started) {
            r.err = "melkaronctl did not start";
            return r;
        }
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Both pipes are read together until each reaches end-of-file, so the child never blocks
        // on a full pipe while the test waits on the other one.
        while (m_out >= 0 || m_err >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // On timeout this returns with exit -1 and without waiting; the destructor then kills
            // and reaps the child.
            if (left.count() <= 0) {
                r.err = "melkaronctl did not finish";
                return r;
            }
            pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
            // A poll error other than EINTR stops the reading, and the child is then waited for
            // with what was collected.
            if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
            drain(fds[0], m_out, m_output);
            drain(fds[1], m_err, m_errors);
        }
        int status = 0;
        // This waits without a limit; it is reached once both pipes have closed.
        if (::waitpid(m_pid, &status, 0) == m_pid) {
            m_reaped = true;
            // A death by signal gives -1, so tests that expect 130, 141 and the like require the
            // program to end through exit with those codes.
            r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        r.out = m_output;
        r.err = m_errors;
        return r;
    }

private:
    static void drain(const pollfd& p, int& fd, std::string& into) {
        // Closed descriptors and descriptors poll did not flag are left alone. POLLHUP and POLLERR
        // count as readable so the read can see end-of-file and close.
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    }

    // m_pid means something only when m_started is true. finish sets m_reaped so the destructor
    // does not kill a pid that was already waited for.
    pid_t m_pid = -1;
    bool m_started = false;
    bool m_reaped = false;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_output;
    std::string m_errors;
};

inline CtlRun RunCtl(const Args& args, const Env& env = SystemEnvironment(),
                     std::string_view input = {}) {
    // keepInput so the input can be written before standard input is closed. With empty input,
    // standard input is simply closed at once, and the program sees end-of-file.
    Running p(args, env, Streams{true});
    p.write(input);
    p.closeInput();
    return p.finish();
}
