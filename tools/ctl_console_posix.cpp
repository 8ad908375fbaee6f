#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "melkaron/core/product.h"
#include "senlink/senlink.h"
#include "tools/ctl_console.h"
#include "tools/ctl_signals.h"

namespace melkaronctl {

namespace {

static_assert(SIGHUP == kSignalHangUp && SIGINT == kSignalInterrupt && SIGQUIT == kSignalQuit &&
              SIGPIPE == kSignalPipe && SIGTERM == kSignalTerminate);

// Readable once a signal has arrived: a read that waits wakes up.
int g_wake[2] = {-1, -1};

void onInterrupt(int signal) {
    const int saved = errno;
    noteInterrupt(signal);
    if (g_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    }
    errno = saved;
}

// Echo off on a terminal for as long as it lives; back on however the read
// ends, an interrupt included.
class NoEcho {
public:
    explicit NoEcho(int fd) : m_fd(fd) {
        if (!::isatty(fd) || ::tcgetattr(fd, &m_saved) != 0) return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        m_active = ::tcsetattr(fd, TCSANOW, &quiet) == 0;
    }
    ~NoEcho() {
        if (m_active) ::tcsetattr(m_fd, TCSANOW, &m_saved);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

void ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

bool installInterruptHandlers() {
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wake[0] = g_wake[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep the rest of the program unaware; poll still wakes.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

bool redrawsInPlace(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

// Byte by byte, so nothing after the line is taken from the input: the next
// password may follow on the next line.
std::optional<melkaron::Bytes> readHiddenLine(const std::string& prompt, std::size_t kept) {
    const int fd = STDIN_FILENO;
    // Quiet before the prompt: whoever answers it is not echoed.
    NoEcho quiet(fd);
    if (::isatty(fd) && !prompt.empty()) {
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
    }
    melkaron::Bytes line;
    bool any = false;
    for (;;) {
        if (interruptSignal()) {
            // The Enter that would have ended the prompt's line never came.
            if (::isatty(fd)) std::fputc('\n', stderr);
            return std::nullopt;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 2 && fds[1].revents) continue;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        any = true;
        if (c == '\n') break;
        if (line.size() < kept) line.push_back(static_cast<uint8_t>(c));
    }
    if (!any) return std::nullopt;
    return line;
}

std::string defaultComDevice(int number) {
    if (number >= 1 && number <= melkaron::kPortCount) {
        return melkaron::kDefaultPortDevices[number - 1];
    }
    return GetPortDevice(number);
}

melkaron::Bytes environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? melkaron::toBytes(value) : melkaron::Bytes();
}

}  // namespace melkaronctl
