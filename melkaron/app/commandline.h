// The program's command line: melkaron [--demo] [--port PATH] [FILE.dm],
// melkaron --help | --version. Parsed before the QApplication exists, so
// that these answers need no display.
#pragma once

#include <QString>
#include <QStringList>

namespace melkaron {

// The exit status of arguments that make no sense, as melkaronctl and
// melkaron-unitsim use it.
constexpr int kUsageExitCode = 1;

struct CommandLine {
    bool demo = false;
    QString port;
    QString file;
    bool help = false;
    bool version = false;
    QString error;  // not empty: the arguments make no sense
};
// Qt's own options (-style, -platform ...) are accepted and left to the
// QApplication.
CommandLine parseCommandLine(const QStringList& arguments);
QString commandLineUsage();
QString commandLineVersion();  // "melkaron <version>\n"

// argv as QApplication::arguments() would give it.
QStringList argumentsOf(int argc, char** argv);
// Answers --help, --version or a usage error on the standard streams. True
// with the exit status in *exitCode when the program ends here.
bool answerCommandLine(const CommandLine& command, int* exitCode);

}  // namespace melkaron
