// Runs one parsed melkaronctl command against the unit: files first, then
// the port, the panel's connect sequence, the command's operations and the
// disconnect.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/outcome.h"
#include "tools/ctl_options.h"

namespace melkaronctl {

// The English text of a device operation's status 0-4.
const char* statusText(int status);

// A failure's text after why the exchange failed, in the tool's English:
// "the unit did not reply (No respond.)".
inline QString englishCause(const QString& text, melkaron::ReadFault fault) {
    return melkaron::causedTextIn(text, fault, true);
}

// What the last memory load did to the unit: which slots were written, or
// that nothing was.
QString memoryLoadProgress();

// The table of a code file: 48 infrared or 64 extended RS232 bytes. Empty
// when the file does not check out (*file says why) or holds duplicate codes
// (*duplicates lists them).
QByteArray codeTableOf(const QString& path, bool infrared, bool english, melkaron::FileResult* file,
                       QStringList* duplicates);

// Returns the exit code; data goes to out, error lines to err.
int run(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace melkaronctl
