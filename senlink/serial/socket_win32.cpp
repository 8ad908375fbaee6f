// A connection to a serial device server over Winsock: connected within a
// bounded time, its readiness an event like a COM port's read.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "senlink/serial/common_win32.h"

namespace senlink {

namespace {

// A send that finds no room for this long gives the rest up.
constexpr int kWriteStallMs = 100;

// Winsock is started once and stays up for the life of the process.
bool StartWinsock(int* error) {
    // The flag and the result are shared by every call: a WSAStartup that failed is not tried
    // again, and each later call reports the same error.
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] {
        WSADATA data;
        result = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (result != 0) *error = ErrnoFromWin32(static_cast<DWORD>(result));
    return result == 0;
}

// A Winsock socket whose event object is selected for FD_READ and FD_CLOSE. Wait() peeks for data
// and otherwise sleeps on that event together with stops_; Read() and Write() never block.
class SocketStream : public Stream {
public:
    explicit SocketStream(SOCKET s) : socket_(s), event_(WSACreateEvent()) {
        // Also makes the socket non-blocking for good.
        if (event_ == WSA_INVALID_EVENT ||
            WSAEventSelect(socket_, event_, FD_READ | FD_CLOSE) != 0) {
            // The constructor cannot fail by itself; ok() reports this error afterwards, and the
            // destructor still closes the socket.
            init_error_ = WSAGetLastError();
        }
    }

    ~SocketStream() override {
        closesocket(socket_);
        if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
    }

    // An init error sets *os_error and short-circuits, so stops_ is only consulted when the event
    // setup worked.
    bool ok(int* os_error) const {
        if (init_error_ != 0) *os_error = ErrnoFromWin32(static_cast<DWORD>(init_error_));
        return init_error_ == 0 && stops_.ok(os_error);
    }

    WaitResult Wait(int timeout_ms, bool interruptible, int* os_error) override {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Peeking also re-arms FD_READ, so no byte that comes after it
            // goes unsignalled.
            char byte;
            // A peek of 0 means the peer closed and a positive count means bytes wait; either way
            // Read() sees the same state.
            const int n = recv(socket_, &byte, 1, MSG_PEEK);
            if (n >= 0) return WaitResult::kReadable;  // bytes, or the peer closed
            const int error = WSAGetLastError();
            // A hard error such as a reset is left for Read(): its recv gets the same error and
            // returns -1.
            if (error != WSAEWOULDBLOCK) return WaitResult::kReadable;  // Read reports it
            const int left = timeout_ms < 0 ? -1 : MillisecondsLeft(deadline);
            const WaitResult r = stops_.WaitFor(event_, left, interruptible, os_error);
            if (r != WaitResult::kReadable) return r;
            WSANETWORKEVENTS events;
            // The enumeration resets event_ and clears the recorded events, so the next WaitFor
            // does not wake on a stale signal; the loop then peeks again.
            WSAEnumNetworkEvents(socket_, event_, &events);
        }
    }

    int Read(uint8_t* buffer, int max, int* os_error) override {
        const int n = recv(socket_, reinterpret_cast<char*>(buffer), max, 0);
        if (n > 0) return n;
        // A graceful close reads as 0 bytes: reported as the line gone, with os_error 0 for a
        // hang-up.
        if (n == 0) {
            *os_error = 0;
            return -1;
        }
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return 0;
        *os_error = ErrnoFromWin32(static_cast<DWORD>(error));
        return -1;
    }

    // Partial sends are resumed from `done`. When the socket stays full, the unsent rest is
    // dropped and true is returned, as Stream::Write promises.
    bool Write(const uint8_t* bytes, int n, int* os_error) override {
        int done = 0;
        while (done < n) {
            const int w = send(socket_, reinterpret_cast<const char*>(bytes) + done, n - done, 0);
            if (w > 0) {
                done += w;
                continue;
            }
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                fd_set writable;
                FD_ZERO(&writable);
                FD_SET(socket_, &writable);
                // kWriteStallMs in microseconds: 100 ms gives {0, 100000}.
                timeval tv{0, kWriteStallMs * 1000};
                // Only a socket reported writable gets another send. Otherwise the rest is given
                // up.
                if (select(0, nullptr, &writable, nullptr, &tv) > 0) continue;
                return true;
            }
            *os_error = ErrnoFromWin32(static_cast<DWORD>(error));
            return false;
        }
        return true;
    }

    void Interrupt() override { stops_.Interrupt(); }
    void Shutdown() override { stops_.Shutdown(); }

    // A network connection has no line of its own to set; the server's
    // serial port keeps whatever it was given.
    bool Configure(const tagTTYINFO&, int*) override { return true; }
    void Purge() override {}
    void SetModemLines(bool) override {}
    intptr_t Handle() const override { return static_cast<intptr_t>(socket_); }

private:
    SOCKET socket_;
    WSAEVENT event_;
    int init_error_ = 0;
    StopEvents stops_;
};

// Connects within timeout_ms; the socket stays non-blocking. INVALID_SOCKET
// with *error (a Winsock error) on failure.
SOCKET ConnectOne(const addrinfo* a, int timeout_ms, int* error) {
    // Winsock's socket() has no non-blocking flag, so FIONBIO sets it next.
    const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
        *error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
        // A non-blocking connect still in progress reports WSAEWOULDBLOCK rather than EINPROGRESS.
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            *error = WSAGetLastError();
            closesocket(s);
            return INVALID_SOCKET;
        }
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        FD_ZERO(&failed);
        FD_SET(s, &failed);
        // Example: 2500 ms gives {2, 500000}.
        timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        // Winsock ignores select's first argument; a failed connect shows up in the except set.
        const int ready = select(0, nullptr, &writable, &failed, &tv);
        if (ready <= 0 || FD_ISSET(s, &failed)) {
            int so_error = 0;
            int len = sizeof so_error;
            if (ready > 0)
                getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
            *error = ready == 0 ? WSAETIMEDOUT : so_error ? so_error : WSAGetLastError();
            closesocket(s);
            return INVALID_SOCKET;
        }
    }
    const BOOL one = TRUE;
    // Every control byte goes out at once, not when Nagle lets it.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one), sizeof one);
    return s;
}

}  // namespace

std::unique_ptr<Stream> OpenTcpStream(const std::string& host, int port, int timeout_ms,
                                      OpenFailure* failure) {
    // getaddrinfo needs Winsock started first.
    if (!StartWinsock(&failure->os_error)) return nullptr;
    const std::string where = NetworkWhere(host, port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int gai = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (gai != 0) {
        // Every lookup failure becomes ENXIO; the Winsock code only feeds the message text.
        failure->os_error = ENXIO;
        failure->detail =
            "the host " + host + " is not known (" + Win32Message(static_cast<DWORD>(gai)) + ")";
        return nullptr;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // With an empty list, or a deadline already past, the failure is reported as a timeout.
    int error = WSAETIMEDOUT;
    SOCKET s = INVALID_SOCKET;
    // All addresses share one deadline: if the first takes 2000 ms of 3000, the next gets about
    // 1000.
    for (const addrinfo* a = found; a && s == INVALID_SOCKET; a = a->ai_next) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        s = ConnectOne(a, static_cast<int>(left), &error);
    }
    freeaddrinfo(found);
    if (s == INVALID_SOCKET) {
        // Converted first, so ConnectProblem's errno cases (refused, timeout, unreachable) match.
        failure->os_error = ErrnoFromWin32(static_cast<DWORD>(error));
        failure->detail = ConnectProblem(where, failure->os_error, timeout_ms);
        return nullptr;
    }
    auto stream = std::make_unique<SocketStream>(s);
    // On failure the unique_ptr destroys the stream, which closes the socket.
    if (!stream->ok(&failure->os_error)) return nullptr;
    return stream;
}

}  // namespace senlink
