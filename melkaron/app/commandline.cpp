#include "melkaron/app/commandline.h"

#include <QCommandLineParser>

namespace melkaron {

QString CommandLineUsage() {
    return QStringLiteral(
        "Usage: melkaron [--demo] [--port PATH] [FILE.dm]\n"
        "  --demo       run against a simulated unit instead of the serial port\n"
        "  --port PATH  use the device PATH for the configured COM number, this run only\n"
        "  FILE.dm      open this document file at start\n");
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine result;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption demo(QStringLiteral("demo"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(demo);
    parser.addOption(port);
    parser.addOption(help);
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    result.help = parser.isSet(help);
    result.demo = parser.isSet(demo);
    result.port = parser.value(port);
    if (parser.isSet(port) && result.port.isEmpty())
        result.error = QStringLiteral("--port needs a path");
    if (result.demo && parser.isSet(port)) {
        result.error = QStringLiteral("--demo and --port cannot be used together");
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) result.error = QStringLiteral("only one document file can be opened");
    if (!files.isEmpty()) result.file = files.first();
    return result;
}

}  // namespace melkaron
