// POSIX serial port backend: termios, poll and a wake-up pipe.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "senlink/senlink.h"
#include "senlink/serial/port.h"

namespace senlink {

namespace {

struct PosixBackend {
    int wake_read = -1;
    int wake_write = -1;
    std::thread thread;
};

std::atomic<uint32_t> g_next_thread_id{1};

constexpr int kReadChunk = 200;

int PortFd() {
    return npTTYInfo && npTTYInfo->port_handle >= 0 ? static_cast<int>(npTTYInfo->port_handle) : -1;
}

speed_t SpeedFor(uint32_t baud) {
    switch (baud) {
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B38400;
    }
}

// Reads what is waiting. Sets *lost when the device is gone: an I/O error,
// or end-of-file on a line that poll called readable; *os_error gets the
// error number (0 for end-of-file).
int ReadPort(int fd, uint8_t* buffer, int max, bool* lost, int* os_error) {
    for (;;) {
        ssize_t n = read(fd, buffer, static_cast<size_t>(max));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) {
            *lost = true;
            *os_error = 0;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *lost = true;
            *os_error = errno;
        }
        return 0;
    }
}

// Errors of a write that mean the device itself is gone.
bool DeviceGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

void ReceiveThread(tagTTYINFO* info, int fd, int wake_fd) {
    uint8_t raw[kReadChunk];
    bool lost = false;
    int lost_error = 0;
    while (info->connected.load() && !lost) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            lost = true;
            lost_error = errno;
            break;
        }
        if (fds[1].revents) continue;  // CloseConnection: the loop re-reads `connected`
        short events = fds[0].revents;
        if (events & POLLNVAL) {
            lost = true;
            lost_error = EBADF;
            break;
        }
        if (!(events & (POLLIN | POLLHUP | POLLERR))) continue;
        // Keep reading while data keeps coming, as the unit streams records.
        for (;;) {
            int n = ReadPort(fd, raw, kReadChunk, &lost, &lost_error);
            if (n <= 0) break;
            HandOverReceived(raw, n);
        }
        if (!(events & POLLIN) && (events & (POLLHUP | POLLERR))) {
            lost = true;
            if (lost_error == 0) lost_error = EIO;
        }
        // A hang-up makes the next read fail too; the hang-up is the cause.
        if (lost && (events & POLLHUP)) lost_error = 0;
    }
    info->thread_handle = nullptr;
    info->thread_id.store(0);
    // Last: whoever learns of the loss may rely on the thread having ended.
    if (lost) ReportLineLost(lost_error);
}

void ClosePortFd(tagTTYINFO* info) {
    int fd = static_cast<int>(info->port_handle);
    if (fd < 0) return;
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);  // fails on pseudo-terminals; harmless
    // Flush, never drain: tcdrain can block for ever on a stuck line.
    tcflush(fd, TCIOFLUSH);
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    close(fd);
    info->port_handle = -1;
}

void StopReceiveThread(tagTTYINFO* info) {
    auto* backend = static_cast<PosixBackend*>(info->backend);
    if (!backend) return;
    if (backend->wake_write >= 0) {
        uint8_t byte = 1;
        while (write(backend->wake_write, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    if (backend->thread.joinable()) backend->thread.join();
    if (backend->wake_read >= 0) close(backend->wake_read);
    if (backend->wake_write >= 0) close(backend->wake_write);
    delete backend;
    info->backend = nullptr;
    info->thread_handle = nullptr;
    info->thread_id.store(0);
}

}  // namespace

std::string DefaultPortDevice(int number) { return "/dev/ttyS" + std::to_string(number - 1); }

int LinkWriteBlock(const uint8_t* bytes, int length) {
    int fd = PortFd();
    if (fd < 0 || length <= 0 || LinkLost()) return 1;
    int done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 100) > 0) continue;
        }
        if (n < 0 && DeviceGone(errno)) ReportLineLost(errno);
        break;  // a lost write shows up as a missing reply
    }
    return 1;
}

int LinkReadBlock(uint8_t* buffer, int max) {
    int fd = PortFd();
    if (fd < 0 || max <= 0) return 0;
    bool lost = false;
    int error = 0;
    return ReadPort(fd, buffer, max, &lost, &error);
}

}  // namespace senlink

using senlink::PosixBackend;

extern "C" {

SENLINK_API int SetupConnection(void) {
    tagTTYINFO* info = npTTYInfo;
    int fd = senlink::PortFd();
    if (fd < 0) return 0;
    termios t;
    if (tcgetattr(fd, &t) != 0) return 0;
    // Raw line: any input flag could rewrite or swallow protocol bytes
    // (IXON eats 0x11/0x13, ICRNL turns 0x0D into 0x0A).
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (info->byte_size) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    if (info->parity == 1) t.c_cflag |= PARENB | PARODD;
    if (info->parity == 2) t.c_cflag |= PARENB;
    if (info->stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_cflag |= CREAD | CLOCAL;
    if (info->flow_control & 0x02) t.c_cflag |= CRTSCTS;
    if (info->flow_control & 0x04) t.c_iflag |= IXON | IXOFF;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    // With O_NONBLOCK an empty line then reads as EAGAIN, so a read of 0
    // bytes always means the line is gone.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t speed = senlink::SpeedFor(info->baud_rate);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return 0;

    // tcsetattr succeeds when any one change took; check they all did.
    termios r;
    if (tcgetattr(fd, &r) != 0) return 0;
    bool ok = cfgetospeed(&r) == speed && (r.c_cflag & CSIZE) == (t.c_cflag & CSIZE) &&
              (r.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && (r.c_oflag & OPOST) == 0 &&
              (r.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXANY)) == 0 &&
              (r.c_iflag & (IXON | IXOFF)) == (t.c_iflag & (IXON | IXOFF));
    if (!ok) errno = EINVAL;
    return ok ? 1 : 0;
}

SENLINK_API int OpenConnection(void) {
    if (!npTTYInfo && CreateTTYInfo() != 1) return 0;
    tagTTYINFO* info = npTTYInfo;
    if (info->port_handle >= 0) CloseConnection();
    info->port_number = static_cast<uint8_t>(rs232_port & 0xFF);
    info->baud_rate = 38400;
    info->port_lost.store(0);
    info->lost_error.store(0);

    std::string path = senlink::PortDevice(info->port_number);
    // O_NOCTTY: the unit's line must never become our controlling terminal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        info->open_error = errno;
        return 0;
    }
    if (!isatty(fd)) {
        info->open_error = ENOTTY;
        close(fd);
        return 0;
    }
    // TIOCEXCL keeps other programs out, except root; the lock stops root too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        info->open_error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return 0;
    }
    ioctl(fd, TIOCEXCL);
    tcflush(fd, TCIOFLUSH);
    info->port_handle = fd;

    if (!SetupConnection()) {
        info->open_error = errno ? errno : EINVAL;
        info->connected.store(0);
        senlink::ClosePortFd(info);
        return 0;
    }

    auto* backend = new PosixBackend;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        info->open_error = errno;
        delete backend;
        senlink::ClosePortFd(info);
        return 0;
    }
    backend->wake_read = pipe_fds[0];
    backend->wake_write = pipe_fds[1];
    info->backend = backend;
    info->connected.store(1);
    // Set before the start: a thread that finds the line gone at once clears them.
    info->thread_handle = &backend->thread;
    info->thread_id.store(senlink::g_next_thread_id.fetch_add(1));
    try {
        backend->thread = std::thread(senlink::ReceiveThread, info, fd, backend->wake_read);
    } catch (const std::system_error& e) {
        info->open_error = e.code().value();
        info->connected.store(0);
        senlink::StopReceiveThread(info);
        senlink::ClosePortFd(info);
        return 0;
    }

    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);  // EINVAL/ENOTTY on pseudo-terminals: not an error
    info->open_error = 0;
    return 1;
}

SENLINK_API int CloseConnection(void) {
    tagTTYINFO* info = npTTYInfo;
    if (!info) return 1;
    info->connected.store(0);
    senlink::StopReceiveThread(info);
    senlink::ClosePortFd(info);
    return 1;
}

}  // extern "C"
