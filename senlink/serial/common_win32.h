// What the Windows streams share: a wait beside the events that cut it
// short or end it for good, error numbers as the POSIX side gives them, and
// UTF-8 names for the wide-character API.
#pragma once

// winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <chrono>
#include <string>

#include "senlink/serial/stream.h"

namespace senlink {

// The stop and interrupt events of one stream.
class StopEvents {
public:
    StopEvents();
    ~StopEvents();
    StopEvents(const StopEvents&) = delete;
    StopEvents& operator=(const StopEvents&) = delete;

    // False when the events could not be made (*os_error).
    bool ok(int* os_error) const;
    // Waits for `ready` up to timeout_ms (negative: without limit): kReadable
    // when it is signalled, else what ended the wait.
    WaitResult WaitFor(HANDLE ready, int timeout_ms, bool interruptible, int* os_error);
    void Interrupt() { SetEvent(interrupt_); }
    void Shutdown() { SetEvent(shutdown_); }

private:
    HANDLE shutdown_;   // manual reset: every wait from then on ends
    HANDLE interrupt_;  // auto reset: one wait ends
    DWORD init_error_ = 0;
};

// From now to `deadline`, rounded up, never negative.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

// The errno value that a Win32 or Winsock error stands for, so callers tell
// "in use", "not there" and "refused" apart on both systems alike.
int ErrnoFromWin32(DWORD error);
// The system's own text for an error, without the closing line break.
std::string Win32Message(DWORD error);
// UTF-8 to UTF-16; an empty result for invalid UTF-8.
std::wstring WidenUtf8(const std::string& utf8);

}  // namespace senlink
