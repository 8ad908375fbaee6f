// The byte stream to the unit behind a link. Each platform provides its
// streams in files of their own (tty_posix.cpp); the link, its receive
// thread and the protocol above are platform-free.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct tagTTYINFO;

namespace senlink {

// Why a port could not be opened: the OS error number, and for a network
// port the text that names the host and what it did.
struct OpenFailure {
    int os_error = 0;
    std::string detail;
};

enum class WaitResult {
    kReadable,  // Read() has bytes, or will report the loss
    kTimedOut,
    kInterrupted,  // Interrupt() cut the wait short
    kClosed,       // Shutdown() was called
    kLost,         // the line went away (*os_error says why, 0 for a hang-up)
};

class Stream {
public:
    virtual ~Stream() = default;

    // Waits up to timeout_ms (negative: without limit) until bytes can be
    // read. Only a wait with `interruptible` set ends early on Interrupt().
    virtual WaitResult Wait(int timeout_ms, bool interruptible, int* os_error) = 0;
    // Reads what is waiting, at most `max` bytes, without blocking. Returns
    // the count (0 when nothing is there), or -1 when the line went away
    // (*os_error: the OS error, 0 for a hang-up or end of file).
    virtual int Read(uint8_t* buffer, int max, int* os_error) = 0;
    // Writes every byte; a line that takes nothing for a while drops the
    // rest (a lost write shows up as a missing reply). False when the line
    // went away (*os_error).
    virtual bool Write(const uint8_t* bytes, int n, int* os_error) = 0;
    // Cuts the current (or the next) interruptible wait short, once.
    virtual void Interrupt() = 0;
    // Every wait from now on ends at once with kClosed.
    virtual void Shutdown() = 0;

    // Applies the record's line settings: 38400 8N1 and its flow control.
    // A raw network connection has no line to set and accepts them.
    virtual bool Configure(const tagTTYINFO& info, int* os_error) = 0;
    // Drops what both directions still hold.
    virtual void Purge() = 0;
    // Raises (open) or drops (close) DTR and RTS where there are such lines.
    virtual void SetModemLines(bool on) = 0;
    // The OS handle, for the port record: never negative.
    virtual intptr_t Handle() const = 0;
};

// Opens the named port; null with *failure filled when it cannot be used.
std::unique_ptr<Stream> OpenStream(const std::string& name, OpenFailure* failure);

// The platform's serial port.
std::unique_ptr<Stream> OpenTtyStream(const std::string& path, OpenFailure* failure);

// The platform's name for COM `number` when no path was set for it.
std::string DefaultPortDevice(int number);

}  // namespace senlink
