/*
 * Opens a pseudo-terminal pair and keeps the master, the unit's end, for the test to read and
 * write. It also holds the slave open in raw mode, so the line stays up while the library opens
 * and closes the device path. Read polls with the time left until a deadline, and ReadUntilQuiet
 * repeats Read until one round brings no bytes. OpenLinkOn opens the library on a path, and
 * ProcessCpuMs measures CPU time.
 */
#include "support/raw_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "senlink/senlink.h"

namespace testsupport {

RawPty::RawPty() {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) return;
    // On any failure master_ stays -1, which ok() reports.
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        close(m);
        return;
    }
    path_ = ptsname(m);
    slave_keep_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_keep_ >= 0) {
        termios t;
        tcgetattr(slave_keep_, &t);
        // Raw mode stops the line discipline from echoing or altering the bytes that pass.
        cfmakeraw(&t);
        tcsetattr(slave_keep_, TCSANOW, &t);
    }
    master_ = m;
}

RawPty::~RawPty() { Hangup(); }

void RawPty::Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        // Stops at an error or a zero-length write, leaving the remaining bytes unsent.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

std::vector<uint8_t> RawPty::Read(size_t count, std::chrono::milliseconds timeout) {
    std::vector<uint8_t> out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (master_ >= 0 && out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        uint8_t buf[512];
        // Never asks for more than is still wanted, so no byte past count is consumed. With count
        // 600, the first read takes at most 512 and the next at most 88.
        size_t want = count - out.size() < sizeof buf ? count - out.size() : sizeof buf;
        ssize_t n = read(master_, buf, want);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

std::vector<uint8_t> RawPty::ReadUntilQuiet(std::chrono::milliseconds quiet) {
    std::vector<uint8_t> out;
    for (;;) {
        // Each round waits up to quiet for up to 4096 bytes; the first empty round ends the loop.
        std::vector<uint8_t> more = Read(4096, quiet);
        if (more.empty()) return out;
        out.insert(out.end(), more.begin(), more.end());
    }
}

void RawPty::Hangup() {
    if (master_ >= 0) close(master_);
    if (slave_keep_ >= 0) close(slave_keep_);
    master_ = slave_keep_ = -1;
}

bool OpenLinkOn(const std::string& path) {
    // Points COM1 at path, selects it as the port and opens it. Returns false if CreateTTYInfo
    // does not return 1 or the open returns 0.
    if (CreateTTYInfo() != 1) return false;
    SetPortDevice(1, path.c_str());
    rs232_port = 1;
    return OpenConnection() != 0;
}

double ProcessCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace testsupport
