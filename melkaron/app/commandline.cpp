/*
 * Parses the program's arguments with QCommandLineParser into a CommandLine, and answers the cases
 * that end the program before any window exists. The program's own options are registered next to
 * the option names Qt consumes, so these reach QApplication instead of counting as errors.
 * parseCommandLine runs first. answerCommandLine then prints an error, usage or version and sets
 * the exit status; the program should continue only when it returns false.
 */
#include "melkaron/app/commandline.h"

#include <QCommandLineParser>
#include <cstdio>

#ifndef MELKARON_VERSION
// Used when the build does not define the version; commandLineVersion splices the literal in by
// string-literal concatenation.
#define MELKARON_VERSION "unknown"
#endif

namespace melkaron {

namespace {

// Handled by QApplication and its platform plugins; without them here a
// "melkaron -style fusion" would count as a usage error.
const char* const kQtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};
// Qt options that take a value, so in "-style fusion" the word "fusion" is consumed as the value
// and not taken as a document file.
const char* const kQtValueOptions[] = {
    "platform",      "platformpluginpath",
    "platformtheme", "plugin",
    "qmljsdebugger", "qwindowgeometry",
    "qwindowicon",   "qwindowtitle",
    "session",       "style",
    "stylesheet",    "display",
    "geometry",      "title",
    "icon",          "name",
    "visual",
};

// True only if every byte was written and the flush succeeded, so for example a closed standard
// output makes --help end with status 1.
bool writeAll(const QByteArray& text, FILE* stream) {
    const size_t written =
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
    return std::fflush(stream) == 0 && written == static_cast<size_t>(text.size());
}

}  // namespace

QString commandLineUsage() {
    return QStringLiteral(
        "Usage: melkaron [--demo] [--port PATH] [FILE.dm]\n"
        "       melkaron --help | --version\n"
        "  --demo         run against a simulated unit instead of the serial port\n"
        "  --port PATH    use the device PATH for the configured COM number, this run only\n"
        "  FILE.dm        open this document file at start\n"
        "  -h, --help     show this text\n"
        "  -V, --version  show the version\n");
}

QString commandLineVersion() { return QStringLiteral("melkaron " MELKARON_VERSION "\n"); }

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine result;
    QCommandLineParser parser;
    // Single-dash words such as "-style" or "-demo" parse like their double-dash forms, matching
    // Qt's own option syntax.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption demo(QStringLiteral("demo"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("V"), QStringLiteral("version")});
    parser.addOption(demo);
    parser.addOption(port);
    parser.addOption(help);
    parser.addOption(version);
    for (const char* name : kQtFlags)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    for (const char* name : kQtValueOptions) {
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    }
    // Unknown options or a missing value, such as a trailing "--port", stop parsing; only the
    // error text is filled in.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    result.help = parser.isSet(help);
    result.version = parser.isSet(version);
    result.demo = parser.isSet(demo);
    result.port = parser.value(port);
    // For example "--port=" sets the option with an empty value.
    if (parser.isSet(port) && result.port.isEmpty())
        result.error = QStringLiteral("--port needs a path");
    // Each later check overwrites an earlier error, so the last failing check is the one reported.
    if (result.demo && parser.isSet(port)) {
        result.error = QStringLiteral("--demo and --port cannot be used together");
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) result.error = QStringLiteral("only one document file can be opened");
    // The first file is kept even when too many were given, since the error already ends the run.
    if (!files.isEmpty()) result.file = files.first();
    return result;
}

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    // Decoded with the locale's 8-bit encoding.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool answerCommandLine(const CommandLine& command, int* exitCode) {
    // A usage error wins over --help and --version; a failed write to stderr does not change the
    // status.
    if (!command.error.isEmpty()) {
        const QString text =
            QStringLiteral("melkaron: %1\nTry 'melkaron --help'.\n").arg(command.error);
        writeAll(text.toLocal8Bit(), stderr);
        *exitCode = kUsageExitCode;
        return true;
    }
    // Neither was asked for, so the caller goes on to start the window.
    if (!command.help && !command.version) return false;
    // With both flags given, the help text is printed.
    const QString text = command.help ? commandLineUsage() : commandLineVersion();
    if (writeAll(text.toLocal8Bit(), stdout)) {
        *exitCode = 0;
    } else {
        std::perror("melkaron: cannot write the output");
        *exitCode = 1;
    }
    return true;
}

}  // namespace melkaron
