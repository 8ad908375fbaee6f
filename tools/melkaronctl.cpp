// melkaronctl: the karaoke processor from the command line, through Senlink
// exactly as the Melkaron program uses it.

#include <QCoreApplication>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/ctl_options.h"
#include "tools/ctl_passwords.h"
#include "tools/ctl_run.h"
#include "tools/ctl_signals.h"

namespace {

int printText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const size_t written =
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    if (std::fflush(stdout) != 0 || written != static_cast<size_t>(bytes.size())) {
        if (errno == EPIPE) return melkaronctl::interruptExitCode(SIGPIPE);
        std::fprintf(stderr, "melkaronctl: cannot write the output: %s\n", std::strerror(errno));
        return melkaronctl::kExitFile;
    }
    return melkaronctl::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QCoreApplication app(argc, argv);

    const melkaronctl::ParseResult parsed = melkaronctl::parseCommandLine(args);
    const melkaronctl::Invocation& inv = parsed.invocation;
    if (!parsed.ok()) {
        std::fprintf(stderr, "melkaronctl: %s\n", parsed.error.toUtf8().constData());
        return melkaronctl::kExitUsage;
    }
    // A reader that goes away (melkaronctl --help | head) ends the output
    // quietly, not the process in the middle of something.
    std::signal(SIGPIPE, SIG_IGN);
    if (inv.help) return printText(melkaronctl::helpText());
    if (inv.version) return printText(melkaronctl::versionText());
    if (!parsed.note.isEmpty()) {
        std::fprintf(stderr, "melkaronctl: %s\n", parsed.note.toUtf8().constData());
    }
    if (!melkaronctl::installInterruptHandlers()) {
        std::fprintf(stderr, "melkaronctl: cannot catch interrupts: %s\n", std::strerror(errno));
        return melkaronctl::kExitUsage;
    }
    melkaronctl::Invocation invocation = inv;
    const QString passwordError =
        melkaronctl::readPasswords(invocation, melkaronctl::systemPasswordInput());
    if (const int signal = melkaronctl::interruptSignal()) {
        std::fprintf(stderr, "melkaronctl: %s: %s; nothing was sent\n",
                     invocation.step.toUtf8().constData(), melkaronctl::interruptWord(signal));
        return melkaronctl::interruptExitCode(signal);
    }
    if (!passwordError.isEmpty()) {
        std::fprintf(stderr, "melkaronctl: %s\n", passwordError.toUtf8().constData());
        return melkaronctl::kExitUsage;
    }
    return melkaronctl::run(invocation, stdout, stderr);
}
