// A serial port of this machine: termios, an exclusive open, poll.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "senlink/senlink.h"
#include "senlink/serial/poll_posix.h"

namespace senlink {

namespace {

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

class TtyStream : public PollStream {
public:
    explicit TtyStream(int fd) : PollStream(fd) {}

    ~TtyStream() override {
        // The lock and the exclusive mode go before the descriptor does.
        ioctl(fd(), TIOCNXCL);
        flock(fd(), LOCK_UN);
    }

    bool Configure(const tagTTYINFO& info, int* os_error) override {
        termios t;
        if (tcgetattr(fd(), &t) != 0) {
            *os_error = errno;
            return false;
        }
        // Raw line: any input flag could rewrite or swallow protocol bytes
        // (IXON eats 0x11/0x13, ICRNL turns 0x0D into 0x0A).
        t.c_iflag = 0;
        t.c_oflag = 0;
        t.c_lflag = 0;
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        switch (info.byte_size) {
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
        if (info.parity == 1) t.c_cflag |= PARENB | PARODD;
        if (info.parity == 2) t.c_cflag |= PARENB;
        if (info.stop_bits == 2) t.c_cflag |= CSTOPB;
        t.c_cflag |= CREAD | CLOCAL;
        if (info.flow_control & 0x02) t.c_cflag |= CRTSCTS;
        if (info.flow_control & 0x04) t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
        // With O_NONBLOCK an empty line then reads as EAGAIN, so a read of 0
        // bytes always means the line is gone.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        const speed_t speed = SpeedFor(info.baud_rate);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (tcsetattr(fd(), TCSANOW, &t) != 0) {
            *os_error = errno;
            return false;
        }
        // tcsetattr succeeds when any one change took; check they all did.
        termios r;
        if (tcgetattr(fd(), &r) != 0) {
            *os_error = errno;
            return false;
        }
        const bool ok = cfgetospeed(&r) == speed && (r.c_cflag & CSIZE) == (t.c_cflag & CSIZE) &&
                        (r.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 &&
                        (r.c_oflag & OPOST) == 0 &&
                        (r.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXANY)) == 0 &&
                        (r.c_iflag & (IXON | IXOFF)) == (t.c_iflag & (IXON | IXOFF));
        if (!ok) *os_error = EINVAL;
        return ok;
    }

    // Flush, never drain: tcdrain can block for ever on a stuck line.
    void Purge() override { tcflush(fd(), TCIOFLUSH); }

    void SetModemLines(bool on) override {
        int lines = TIOCM_DTR | TIOCM_RTS;
        // EINVAL/ENOTTY on pseudo-terminals: not an error.
        ioctl(fd(), on ? TIOCMBIS : TIOCMBIC, &lines);
    }
};

}  // namespace

std::string DefaultPortDevice(int number) { return "/dev/ttyS" + std::to_string(number - 1); }

std::unique_ptr<Stream> OpenTtyStream(const std::string& path, OpenFailure* failure) {
    // O_NOCTTY: the unit's line must never become our controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure->os_error = errno;
        return nullptr;
    }
    if (!isatty(fd)) {
        failure->os_error = ENOTTY;
        close(fd);
        return nullptr;
    }
    // TIOCEXCL keeps other programs out, except root; the lock stops root too.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        failure->os_error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return nullptr;
    }
    ioctl(fd, TIOCEXCL);
    tcflush(fd, TCIOFLUSH);
    auto stream = std::make_unique<TtyStream>(fd);
    if (!stream->ok(&failure->os_error)) return nullptr;
    return stream;
}

}  // namespace senlink
