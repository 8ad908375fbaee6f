// A connection to a serial device server: a TCP socket, connected within a
// bounded time, waited on with poll like a serial port.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "senlink/serial/poll_posix.h"

namespace senlink {

namespace {

class SocketStream : public PollStream {
public:
    explicit SocketStream(int fd) : PollStream(fd) {}

    // A network connection has no line of its own to set; the server's
    // serial port keeps whatever it was given.
    bool Configure(const tagTTYINFO&, int*) override { return true; }
    void Purge() override {}
    void SetModemLines(bool) override {}

protected:
    bool LineGone(int error) const override {
        return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ETIMEDOUT ||
               error == EHOSTUNREACH || error == ENETUNREACH || PollStream::LineGone(error);
    }
    // A peer that closed must not end the process with SIGPIPE.
    ssize_t WriteSome(const uint8_t* bytes, size_t n) override {
        return send(fd(), bytes, n, MSG_NOSIGNAL);
    }
};

// Connects within timeout_ms; the descriptor stays non-blocking. -1 with
// *error on failure.
int ConnectOne(const addrinfo* a, int timeout_ms, int* error) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            *error = errno;
            close(fd);
            return -1;
        }
        pollfd p = {fd, POLLOUT, 0};
        int ready;
        while ((ready = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
        }
        if (ready == 0) {
            *error = ETIMEDOUT;
            close(fd);
            return -1;
        }
        int so_error = 0;
        socklen_t len = sizeof so_error;
        if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 ||
            so_error != 0) {
            *error = ready < 0 ? errno : so_error ? so_error : EIO;
            close(fd);
            return -1;
        }
    }
    const int one = 1;
    // Every control byte goes out at once, not when Nagle lets it.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    return fd;
}

}  // namespace

std::unique_ptr<Stream> OpenTcpStream(const std::string& host, int port, int timeout_ms,
                                      OpenFailure* failure) {
    const std::string where = NetworkWhere(host, port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int gai = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (gai != 0) {
        failure->os_error = gai == EAI_SYSTEM ? errno : ENXIO;
        failure->detail = "the host " + host + " is not known (" + gai_strerror(gai) + ")";
        return nullptr;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int error = ETIMEDOUT;
    int fd = -1;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        fd = ConnectOne(a, static_cast<int>(left), &error);
    }
    freeaddrinfo(found);
    if (fd < 0) {
        failure->os_error = error;
        failure->detail = ConnectProblem(where, error, timeout_ms);
        return nullptr;
    }
    auto stream = std::make_unique<SocketStream>(fd);
    if (!stream->ok(&failure->os_error)) return nullptr;
    return stream;
}

}  // namespace senlink
