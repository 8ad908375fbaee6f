// Runs one parsed melkaronctl command against the unit: files first, then
// the port, the panel's connect sequence, the command's operations and the
// disconnect.
#pragma once

#include <cstdio>

#include "tools/ctl_options.h"

namespace melkaronctl {

// Returns the exit code; data goes to out, error lines to err. Backup and
// restore go to runFleet.
int run(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace melkaronctl
