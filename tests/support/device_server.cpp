/*
 * Runs ser2net as a child process on a free loopback port, relaying a serial device, and provides
 * loopback helpers for network tests. Start picks a port with FreeTcpPort, spawns ser2net with its
 * configuration on the command line, and polls until a connect succeeds. If ser2net exits first,
 * as when another process took the port, Start tries again with a new port, up to five times. Stop
 * kills and reaps the child, and the destructor calls Stop. SilentListener fills its own accept
 * queue so that later connects are left unanswered.
 */
#include "support/device_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Each probe opens and closes a real connection, so the server sees one short-lived client per
// call.
bool Connectable(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a = Loopback(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

// Binds port 0, reads back the port the system chose and closes the socket, so the port is free
// but anyone may take it again. Returns 0 if any step fails.
int FreeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

DeviceServer::~DeviceServer() { Stop(); }

bool DeviceServer::Start(const std::string& device, Mode mode, const std::string& line) {
    mode_ = mode;
    // A port found free may be taken before ser2net binds it: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreeTcpPort();
        const std::string accepter = std::string(mode == Mode::kRaw ? "" : "telnet(rfc2217),") +
                                     "tcp,127.0.0.1," + std::to_string(port_);
        // One argument for ser2net's -Y option, with '#' where the configuration's lines break.
        const std::string config = "connection: &unit#  accepter: " + accepter +
                                   "#  connector: serialdev," + device + "," + line +
                                   ",local#  options:#    kickolduser: false#    mdns: false";
        std::vector<std::string> args = {"ser2net", "-n", "-u", "-Y", config};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // ser2net's standard output and error go to /dev/null, away from the test output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, "ser2net", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Spawning fails when ser2net cannot be found on PATH, which no other port would change,
        // so no retry follows.
        if (spawned != 0) {
            error_ = "cannot start ser2net (scripts/setup installs it)";
            return false;
        }
        pid_ = pid;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Connectable(port_)) return true;
            int status = 0;
            // A child that has already exited cannot be serving. It is reaped here, and pid_ is
            // cleared so that Stop leaves it alone.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;  // it could not bind: another port
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Kills a server that stayed alive but took no connection within 5 s, before the next port
        // is tried.
        Stop();
    }
    error_ = "ser2net did not take connections";
    return false;
}

void DeviceServer::Stop() {
    if (pid_ <= 0) return;
    // SIGKILL ends the server at once, dropping its connections without any orderly close; the
    // lost-port test relies on this.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string DeviceServer::Url() const {
    return std::string(mode_ == Mode::kRaw ? "tcp" : "rfc2217") +
           "://127.0.0.1:" + std::to_string(port_);
}

// Listens with a backlog of 0, then makes eight nonblocking connects that are never accepted, so
// the queue is full before any test connects.
SilentListener::SilentListener() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return;
    }
    port_ = ntohs(a.sin_port);
    // Connections nobody accepts fill the queue; later ones get no answer.
    for (int& fd : fillers_) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0) connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
}

SilentListener::~SilentListener() {
    for (int fd : fillers_) {
        if (fd >= 0) close(fd);
    }
    if (listener_ >= 0) close(listener_);
}

}  // namespace testsupport
