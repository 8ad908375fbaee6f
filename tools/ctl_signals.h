// Interrupts while melkaronctl works (ctl_console.h catches them): the
// handler only notes the interrupt; the tool itself ends the running
// operation, cancels, disconnects and exits with interruptExitCode().
// A write to a reader that has gone fails with EPIPE, and the tool ends
// quietly once its operation is cleaned up.
#pragma once

#include <chrono>

namespace melkaron {
class Device;
}

namespace melkaronctl {

// The signal numbers the exit codes and words go by, on every system
// (Windows' console events end as kSignalInterrupt).
enum : int {
    kSignalHangUp = 1,
    kSignalInterrupt = 2,
    kSignalQuit = 3,
    kSignalPipe = 13,
    kSignalTerminate = 15,
};

// Notes an interrupt; safe inside a signal handler.
void noteInterrupt(int signal);

// The first of the signals that arrived, or 0.
int interruptSignal();
// How many arrived; a second one cuts the clean-up short.
int interruptCount();

// 128 plus the signal, as a shell reports it: 130 for SIGINT, 143 for
// SIGTERM, 129 for SIGHUP, 131 for SIGQUIT, 141 for SIGPIPE.
int interruptExitCode(int signal);
// What the signal did, for the error line: "interrupted", "terminated",
// "hung up", "quit".
const char* interruptWord(int signal);

// One link's way through an interrupt, on the thread that runs its
// operations: onWait() from the link's wait hook ends the operation (it
// sends the cancel byte), cleanUp() then disconnects the unit.
class InterruptWatch {
public:
    void onWait();
    // A unit still inside the block it was receiving ignores the first
    // attention until it drops that block, so a second try follows; a
    // silent unit holds the exit no longer than about 2 s, a second signal
    // not at all.
    void cleanUp(melkaron::Device& device);

private:
    bool m_cleaningUp = false;
    std::chrono::steady_clock::time_point m_deadline;
};

}  // namespace melkaronctl
