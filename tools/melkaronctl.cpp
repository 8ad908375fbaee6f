// melkaronctl: the karaoke processor from the command line, through Senlink
// exactly as the Melkaron program uses it.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/ctl_common.h"
#include "tools/ctl_console.h"
#include "tools/ctl_options.h"
#include "tools/ctl_passwords.h"
#include "tools/ctl_run.h"
#include "tools/ctl_signals.h"

namespace {

// Writes the help or version text. With SIGPIPE ignored, a vanished reader shows up as EPIPE and
// exits 141 without a message, as if the pipe signal had ended the process. Any other failure is
// reported with errno and exits kExitFile.
int printText(const std::string& text) {
    if (!melkaronctl::writeText(stdout, text)) {
        if (errno == EPIPE) return melkaronctl::interruptExitCode(melkaronctl::kSignalPipe);
        std::fprintf(stderr, "melkaronctl: cannot write the output: %s\n", std::strerror(errno));
        return melkaronctl::kExitFile;
    }
    return melkaronctl::kExitOk;
}

}  // namespace

// Parsing comes first, so bad usage exits before any handler is installed. Passwords are read only
// after the handlers are in place, so an interrupt at a password prompt is caught and reported
// with the step name.
int main(int argc, char** argv) {
    const melkaronctl::ParseResult parsed =
        melkaronctl::parseCommandLine(melkaronctl::commandLineArguments(argc, argv));
    const melkaronctl::Invocation& inv = parsed.invocation;
    if (!parsed.ok()) {
        std::fprintf(stderr, "melkaronctl: %s\n", parsed.error.c_str());
        return melkaronctl::kExitUsage;
    }
    // A reader that goes away (melkaronctl --help | head) ends the output
    // quietly, not the process in the middle of something.
    melkaronctl::ignoreBrokenPipe();
    if (inv.help) return printText(melkaronctl::helpText());
    if (inv.version) return printText(melkaronctl::versionText());
    if (!parsed.note.empty()) std::fprintf(stderr, "melkaronctl: %s\n", parsed.note.c_str());
    if (!melkaronctl::installInterruptHandlers()) {
        std::fprintf(stderr, "melkaronctl: cannot catch interrupts: %s\n", std::strerror(errno));
        return melkaronctl::kExitUsage;
    }
    // A mutable copy, because readPasswords fills the passwords into the invocation it is given.
    melkaronctl::Invocation invocation = inv;
    const std::string passwordError =
        melkaronctl::readPasswords(invocation, melkaronctl::systemPasswordInput());
    // The interrupt is checked before the password error, so Ctrl-C at a prompt exits 130 rather
    // than as a usage error.
    if (const int signal = melkaronctl::interruptSignal()) {
        std::fprintf(stderr, "melkaronctl: %s: %s; nothing was sent\n", invocation.step.c_str(),
                     melkaronctl::interruptWord(signal));
        return melkaronctl::interruptExitCode(signal);
    }
    if (!passwordError.empty()) {
        std::fprintf(stderr, "melkaronctl: %s\n", passwordError.c_str());
        return melkaronctl::kExitUsage;
    }
    return melkaronctl::run(invocation, stdout, stderr);
}
