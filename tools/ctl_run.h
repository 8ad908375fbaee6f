// Runs one parsed melkaronctl command against the unit: files first, then
// the port, the panel's connect sequence, the command's operations and the
// disconnect.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "tools/ctl_options.h"

namespace melkaronctl {

// The English text of a device operation's status 0-4.
const char* statusText(int status);

// What the last memory load did to the unit: which slots were written, or
// that nothing was.
QString memoryLoadProgress();

// The table of a code file's bytes: 48 infrared or 64 extended RS232 bytes.
// Empty when the file is no such file or holds duplicate codes: *why says
// which, to follow the file's name; *duplicates lists them.
QByteArray codeTableOf(const QByteArray& data, bool infrared, bool english, QString* why,
                       QStringList* duplicates);

// Returns the exit code; data goes to out, error lines to err.
int run(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace melkaronctl
