// Runs one parsed melkaronctl command against the unit: files first, then
// the port, the panel's connect sequence, the command's operations and the
// disconnect.
#pragma once

#include <cstdio>

#include "tools/ctl_options.h"

namespace melkaronctl {

// The English text of a device operation's status 0-4.
const char* statusText(int status);

// Returns the exit code; data goes to out, error lines to err.
int run(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace melkaronctl
