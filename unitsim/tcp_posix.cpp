/*
 * Opens a non-blocking loopback TCP listener and accepts clients from it. ListenLoopback reports
 * the bound port; AcceptClient gives each accepted socket no-delay and names the peer as
 * address:port.
 */
#include "unitsim/tcp_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace unitsim {

int ListenLoopback(int port, int* bound, std::string* error) {
    auto fail = [&](const char* what, int fd) {
        *error = std::string(what) + ": " + std::generic_category().message(errno);
        if (fd >= 0) close(fd);
        return -1;
    };
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("socket", -1);
    const int one = 1;
    // Lets the port be bound again while old connections on it linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind", fd);
    // A backlog of 4 pending connections.
    if (listen(fd, 4) != 0) return fail("listen", fd);
    socklen_t len = sizeof a;
    // With port 0 the kernel picked the port, and getsockname reads it back.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return fail("getsockname", fd);
    *bound = ntohs(a.sin_port);
    return fd;
}

int AcceptClient(int listener, std::string* peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int fd =
        accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;
    const int one = 1;
    // Disables Nagle so short replies go out at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Stays "?" if inet_ntop fails.
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    *peer = std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
    return fd;
}

}  // namespace unitsim
