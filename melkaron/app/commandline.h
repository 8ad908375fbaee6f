// The program's command line: melkaron [--demo] [--port PATH] [FILE.dm].
#pragma once

#include <QString>
#include <QStringList>

namespace melkaron {

struct CommandLine {
    bool demo = false;
    QString port;
    QString file;
    bool help = false;
    QString error;  // not empty: the arguments make no sense
};
CommandLine ParseCommandLine(const QStringList& arguments);
QString CommandLineUsage();

}  // namespace melkaron
