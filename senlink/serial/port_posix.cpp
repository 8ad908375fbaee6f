// POSIX serial port backend: termios, poll and a wake-up pipe.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "senlink/senlink.h"
#include "senlink/serial/port.h"

namespace senlink {

namespace {

struct PosixBackend {
    int wake_read = -1;  // readable once the port is being closed
    int wake_write = -1;
    int nudge_read = -1;  // moves the receive thread out of poll for a claim
    int nudge_write = -1;
    std::thread thread;
};

// Who reads the port. The receive thread reads only while no operation has
// claimed it, holding g_reader_mutex for each read and hand-over, so a claim
// never lands in the middle of one.
std::mutex g_reader_mutex;
std::condition_variable g_reader_cv;     // the receive thread's: claim released, closing
std::condition_variable g_readers_done;  // CloseConnection's: the last reader has left
bool g_claimed = false;
uint64_t g_claim_number = 0;       // counts claims, so the receive thread can tell them apart
bool g_rx_polling = false;         // the receive thread sits in poll() on the port
bool g_rx_awaits_release = false;  // it sleeps until the claim's release wakes it
bool g_closing = false;            // CloseConnection is under way: no new reader
int g_readers = 0;                 // operations inside LinkReadWait

// Most operations end within this; the receive thread then finds the claim
// released by itself, and back-to-back operations cost it no wake-ups. A
// claim that lasts longer wakes it at its release.
constexpr auto kStandAside = std::chrono::milliseconds(5);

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

void WriteByte(int fd) {
    uint8_t byte = 1;
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void DrainPipe(int fd) {
    uint8_t buf[16];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

// Why the port was lost: a hang-up (which makes the read fail too), else
// what the read said (0 for end of file), else the error poll reported.
int LossCause(short events, bool read_failed, int read_error) {
    if (events & POLLHUP) return 0;
    return read_failed ? read_error : EIO;
}

void ReceiveThread(tagTTYINFO* info, int fd, int wake_fd, int nudge_fd) {
    uint8_t raw[kReadChunk];
    bool lost = false;
    int lost_error = 0;
    std::unique_lock<std::mutex> lock(g_reader_mutex);
    while (info->connected.load() && !lost) {
        if (g_claimed) {
            // An operation reads its own replies meanwhile.
            const uint64_t claim = g_claim_number;
            auto over = [claim, info] {
                return !g_claimed || g_claim_number != claim || g_closing ||
                       !info->connected.load();
            };
            if (!g_reader_cv.wait_for(lock, kStandAside, over)) {
                g_rx_awaits_release = true;
                g_reader_cv.wait(lock, over);
                g_rx_awaits_release = false;
            }
            continue;
        }
        g_rx_polling = true;
        lock.unlock();
        pollfd fds[3] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}, {nudge_fd, POLLIN, 0}};
        const int ready = poll(fds, 3, -1);
        const int poll_error = errno;
        lock.lock();
        g_rx_polling = false;
        if (ready < 0) {
            if (poll_error == EINTR) continue;
            lost = true;
            lost_error = poll_error;
            break;
        }
        if (fds[2].revents) DrainPipe(nudge_fd);
        if (fds[1].revents || g_claimed) continue;  // closing, or the bytes are the operation's
        const short events = fds[0].revents;
        if (events & POLLNVAL) {
            lost = true;
            lost_error = EBADF;
            break;
        }
        if (!(events & (POLLIN | POLLHUP | POLLERR))) continue;
        // Keep reading while data keeps coming, as the unit streams records.
        bool read_failed = false;
        int read_error = 0;
        for (;;) {
            int n = ReadPort(fd, raw, kReadChunk, &read_failed, &read_error);
            if (n <= 0) break;
            HandOverReceived(raw, n);
        }
        if (read_failed || (!(events & POLLIN) && (events & (POLLHUP | POLLERR)))) {
            lost = true;
            lost_error = LossCause(events, read_failed, read_error);
        }
    }
    lock.unlock();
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
    {
        std::lock_guard<std::mutex> lock(g_reader_mutex);
        g_closing = true;
    }
    g_reader_cv.notify_all();
    // Wakes the receive thread and any operation in LinkReadWait.
    if (backend->wake_write >= 0) WriteByte(backend->wake_write);
    if (backend->thread.joinable()) backend->thread.join();
    {
        // An operation on another thread may still be inside a read.
        std::unique_lock<std::mutex> lock(g_reader_mutex);
        g_readers_done.wait(lock, [] { return g_readers == 0; });
        info->backend = nullptr;
        g_closing = false;
    }
    for (int fd :
         {backend->wake_read, backend->wake_write, backend->nudge_read, backend->nudge_write}) {
        if (fd >= 0) close(fd);
    }
    delete backend;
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

void ClaimReceive() {
    std::lock_guard<std::mutex> lock(g_reader_mutex);
    if (g_claimed) return;
    g_claimed = true;
    ++g_claim_number;
    tagTTYINFO* info = npTTYInfo;
    auto* backend = info ? static_cast<PosixBackend*>(info->backend) : nullptr;
    if (!backend || info->port_handle < 0) return;
    // Out of poll now rather than at the reply, which the operation reads.
    if (g_rx_polling) WriteByte(backend->nudge_write);
    // What came since the last operation and was not read yet is traffic
    // between operations, as if the receive thread had read it.
    uint8_t raw[kReadChunk];
    bool failed = false;
    int error = 0;
    for (;;) {
        int n = ReadPort(static_cast<int>(info->port_handle), raw, kReadChunk, &failed, &error);
        if (n <= 0) break;
        HandOverReceived(raw, n);
    }
}

void ReleaseReceive() {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(g_reader_mutex);
        if (!g_claimed) return;
        g_claimed = false;
        wake = g_rx_awaits_release;
    }
    if (wake) g_reader_cv.notify_all();
}

int LinkReadWait(uint8_t* buffer, int max, int timeout_ms) {
    int fd, wake_fd;
    {
        std::lock_guard<std::mutex> lock(g_reader_mutex);
        tagTTYINFO* info = npTTYInfo;
        auto* backend = info ? static_cast<PosixBackend*>(info->backend) : nullptr;
        // Only the claimer reads; two readers could hand bytes over out of order.
        if (!g_claimed || !backend || g_closing || info->port_handle < 0) return kLinkClosed;
        if (info->port_lost.load()) return kLinkLost;
        fd = static_cast<int>(info->port_handle);
        wake_fd = backend->wake_read;
        ++g_readers;
    }
    int result = 0;
    bool lost = false;
    int lost_error = 0;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms < 0 ? 0 : timeout_ms) > 0) {
        const short events = fds[0].revents;
        if (fds[1].revents) {
            result = kLinkClosed;
        } else if (events & POLLNVAL) {
            lost = true;
            lost_error = EBADF;
        } else if (events & (POLLIN | POLLHUP | POLLERR)) {
            bool read_failed = false;
            int read_error = 0;
            result = ReadPort(fd, buffer, max, &read_failed, &read_error);
            if (read_failed || (result <= 0 && (events & (POLLHUP | POLLERR)))) {
                lost = true;
                lost_error = LossCause(events, read_failed, read_error);
            }
        }
    }
    bool last_out;
    {
        std::lock_guard<std::mutex> lock(g_reader_mutex);
        last_out = --g_readers == 0 && g_closing;
    }
    if (last_out) g_readers_done.notify_all();
    if (lost) {
        ReportLineLost(lost_error);
        return kLinkLost;
    }
    return result;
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
    int wake[2], nudge[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        info->open_error = errno;
        delete backend;
        senlink::ClosePortFd(info);
        return 0;
    }
    if (pipe2(nudge, O_CLOEXEC | O_NONBLOCK) != 0) {
        info->open_error = errno;
        close(wake[0]);
        close(wake[1]);
        delete backend;
        senlink::ClosePortFd(info);
        return 0;
    }
    backend->wake_read = wake[0];
    backend->wake_write = wake[1];
    backend->nudge_read = nudge[0];
    backend->nudge_write = nudge[1];
    {
        std::lock_guard<std::mutex> lock(senlink::g_reader_mutex);
        info->backend = backend;
    }
    info->connected.store(1);
    // Set before the start: a thread that finds the line gone at once clears them.
    info->thread_handle = &backend->thread;
    info->thread_id.store(senlink::g_next_thread_id.fetch_add(1));
    try {
        backend->thread =
            std::thread(senlink::ReceiveThread, info, fd, backend->wake_read, backend->nudge_read);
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
