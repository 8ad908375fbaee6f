#include "tools/ctl_passwords.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tools/ctl_signals.h"

namespace melkaronctl {

namespace {

// Longer lines are read to their end but kept only this far: no password
// rule takes more, and the rule then refuses them.
constexpr int kLineKept = 64;

// A password that is being set: on a terminal a typing error would lock the
// panel or lose the administrator password, so it is typed twice there.
enum class Kind { Existing, New };

QString fill(const Invocation& inv, PasswordSource from, const char* variable,
             const QString& prompt, Kind kind, const PasswordInput& input, QByteArray* out) {
    const QString where = from == PasswordSource::StandardInput
                              ? QStringLiteral("the password read from standard input")
                              : QStringLiteral("the password in %1").arg(QLatin1String(variable));
    if (from == PasswordSource::StandardInput) {
        const std::optional<QByteArray> line = input.readLine(prompt);
        if (!line) return inv.step + QStringLiteral(": no password on standard input");
        *out = *line;
        // A line ended the DOS way.
        if (out->endsWith('\r')) out->chop(1);
    } else {
        *out = input.variable(variable);
        if (out->isEmpty()) {
            return inv.step + QStringLiteral(": no password: %1 is not set or empty")
                                  .arg(QLatin1String(variable));
        }
    }
    const QString why = passwordRuleError(inv.command, *out);
    if (!why.isEmpty()) {
        out->fill('\0');
        out->clear();
        return inv.step + QStringLiteral(": ") + where + QLatin1Char(' ') + why;
    }
    if (kind == Kind::New && from == PasswordSource::StandardInput && input.terminal &&
        input.terminal()) {
        std::optional<QByteArray> again =
            input.readLine(prompt.chopped(2) + QStringLiteral(" again: "));
        if (again && again->endsWith('\r')) again->chop(1);
        const bool same = again && *again == *out;
        if (again) again->fill('\0');
        if (!same) {
            out->fill('\0');
            out->clear();
            return inv.step + (again ? QStringLiteral(": the two passwords typed differ; "
                                                      "nothing was sent")
                                     : QStringLiteral(": no password on standard input"));
        }
    }
    return {};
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

// Byte by byte, so nothing after the line is taken from the input: the next
// password may follow on the next line.
std::optional<QByteArray> readStandardInputLine(const QString& prompt) {
    const int fd = STDIN_FILENO;
    // Quiet before the prompt: whoever answers it is not echoed.
    NoEcho quiet(fd);
    if (::isatty(fd) && !prompt.isEmpty()) {
        std::fputs(prompt.toUtf8().constData(), stderr);
        std::fflush(stderr);
    }
    QByteArray line;
    bool any = false;
    for (;;) {
        if (interruptSignal()) {
            // The Enter that would have ended the prompt's line never came.
            if (::isatty(fd)) std::fputc('\n', stderr);
            return std::nullopt;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {interruptWakeFd(), POLLIN, 0}};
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
        if (line.size() < kLineKept) line.append(c);
    }
    if (!any) return std::nullopt;
    return line;
}

}  // namespace

QString readPasswords(Invocation& inv, const PasswordInput& input) {
    const bool change = inv.command == Command::AdminPassword;
    if (inv.command != Command::Lock && inv.command != Command::Unlock &&
        inv.command != Command::Admin && !change) {
        return {};
    }
    if (inv.passwordFrom != PasswordSource::Argument) {
        const QString prompt =
            change ? QStringLiteral("Old administrator password: ")
                   : (inv.command == Command::Admin ? QStringLiteral("Administrator password: ")
                                                    : QStringLiteral("Panel password: "));
        const Kind kind = inv.command == Command::Lock ? Kind::New : Kind::Existing;
        if (QString e =
                fill(inv, inv.passwordFrom, kPasswordVariable, prompt, kind, input, &inv.password);
            !e.isEmpty()) {
            return e;
        }
    }
    if (change && inv.newPasswordFrom != PasswordSource::Argument) {
        if (QString e = fill(inv, inv.newPasswordFrom, kNewPasswordVariable,
                             QStringLiteral("New administrator password: "), Kind::New, input,
                             &inv.newPassword);
            !e.isEmpty()) {
            return e;
        }
    }
    return {};
}

PasswordInput systemPasswordInput() {
    PasswordInput input;
    input.readLine = &readStandardInputLine;
    input.variable = [](const char* name) { return qgetenv(name); };
    input.terminal = [] { return ::isatty(STDIN_FILENO) != 0; };
    return input;
}

}  // namespace melkaronctl
