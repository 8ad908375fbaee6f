// SIGINT and SIGTERM while melkaronctl works: the handler only notes the
// signal and wakes whoever polls interruptWakeFd(); the tool itself ends the
// running operation, cancels, disconnects and exits with interruptExitCode().
#pragma once

namespace melkaronctl {

// From here on SIGINT and SIGTERM no longer end the process at once.
// False when they could not be caught.
bool installInterruptHandlers();

// The first of SIGINT or SIGTERM that arrived, or 0.
int interruptSignal();
// How many arrived; a second one cuts the clean-up short.
int interruptCount();
// Readable once a signal has arrived (-1 before installInterruptHandlers).
int interruptWakeFd();

// 130 for SIGINT, 143 for SIGTERM: 128 plus the signal, as a shell reports it.
int interruptExitCode(int signal);

}  // namespace melkaronctl
