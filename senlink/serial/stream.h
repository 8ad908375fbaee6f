// The byte stream to the unit behind a link: a serial port of this machine
// or a connection to a serial device server. Each platform provides its
// streams in files of their own (tty_posix.cpp, socket_posix.cpp); the link,
// its receive thread, the Telnet COM port option and the protocol above are
// platform-free.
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
    // After a failed Configure: what went wrong, for the user, where the
    // error number alone does not say it.
    virtual std::string Problem() const { return {}; }
};

// The kinds of port a name can give.
enum class PortKind { kTty, kTcp, kRfc2217 };

struct PortName {
    PortKind kind = PortKind::kTty;
    std::string path;  // kTty: the device
    std::string host;  // network ports
    int port = 0;
};

// "tcp://HOST:PORT" and "rfc2217://HOST:PORT" (HOST a name, an IPv4 address
// or an IPv6 address in brackets) name network ports; anything else is a
// device path. False for a network name without a usable host or port, with
// *error saying what is wrong.
bool ParsePortName(const std::string& name, PortName* out, std::string* error);

// How long a network connection, and the serial settings of an RFC 2217
// server, may take to come up.
constexpr int kConnectTimeoutMs = 3000;

// Opens the named port; null with *failure filled when it cannot be used.
std::unique_ptr<Stream> OpenStream(const std::string& name, OpenFailure* failure);

// The platform's serial port.
std::unique_ptr<Stream> OpenTtyStream(const std::string& path, OpenFailure* failure);
// The platform's TCP connection to a device server, as a raw byte stream.
std::unique_ptr<Stream> OpenTcpStream(const std::string& host, int port, int timeout_ms,
                                      OpenFailure* failure);
// The Telnet COM port option (RFC 2217) over a raw connection: the server's
// serial port set as the record says (Configure), purged, its lines raised.
// `where` names the server in messages.
std::unique_ptr<Stream> OpenRfc2217Stream(std::unique_ptr<Stream> tcp, const std::string& where);

// "HOST:PORT" for messages, an IPv6 address in brackets.
std::string NetworkWhere(const std::string& host, int port);
// Why a connection to `where` failed with the (errno) `error`, for the user.
std::string ConnectProblem(const std::string& where, int error, int timeout_ms);

// The platform's name for COM `number` when no path was set for it.
std::string DefaultPortDevice(int number);

}  // namespace senlink
