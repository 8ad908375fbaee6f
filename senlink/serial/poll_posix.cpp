/*
 * Drives a non-blocking descriptor through poll() beside two self-pipes: a byte in interrupt_ ends
 * one interruptible wait and is drained, while a byte in shutdown_ is never drained, so it ends
 * that wait and every later one. Wait reports what ended it; Read and Write turn errno into
 * results that tell "nothing now" apart from "line gone". Subclasses can change which write errors
 * mean the line is gone and how a single write is done. ok() must be checked after construction.
 */
#include "senlink/serial/poll_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace senlink {

namespace {

// A write that finds no room for this long gives the rest up.
constexpr int kWriteStallMs = 100;

void WriteByte(int fd) {
    const uint8_t byte = 1;
    // Retries only on a signal; a full non-blocking pipe gives up, and the unread byte already in
    // it keeps the pipe readable.
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void DrainPipe(int fd) {
    uint8_t buf[16];
    // The pipe is non-blocking, so read fails with EAGAIN once empty and the loop ends; several
    // interrupts thus end only one wait.
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

void ClosePipe(int (&p)[2]) {
    for (int& fd : p) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

}  // namespace

PollStream::PollStream(int fd) : fd_(fd) {
    if (pipe2(interrupt_, O_CLOEXEC | O_NONBLOCK) != 0 ||
        pipe2(shutdown_, O_CLOEXEC | O_NONBLOCK) != 0) {
        init_error_ = errno;
    }
}

PollStream::~PollStream() {
    ClosePipe(interrupt_);
    ClosePipe(shutdown_);
    if (fd_ >= 0) close(fd_);
}

bool PollStream::ok(int* os_error) const {
    if (init_error_ != 0 && os_error) *os_error = init_error_;
    return init_error_ == 0;
}

WaitResult PollStream::Wait(int timeout_ms, bool interruptible, int* os_error) {
    using Clock = std::chrono::steady_clock;
    // With a negative timeout this deadline is never used, since `left` stays -1 and poll waits
    // without limit.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Recomputed on each pass, so an EINTR retry or an empty pass waits only the rest: 100 ms
        // with 40 gone waits 60.
        int left = -1;
        if (timeout_ms >= 0) {
            const auto ms =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            left = ms < 0 ? 0 : static_cast<int>(ms);
        }
        pollfd fds[3] = {{fd_, POLLIN, 0}, {shutdown_[0], POLLIN, 0}, {interrupt_[0], POLLIN, 0}};
        const int ready = poll(fds, interruptible ? 3 : 2, left);
        if (ready < 0) {
            if (errno == EINTR) continue;
            *os_error = errno;
            return WaitResult::kLost;
        }
        if (ready == 0) return WaitResult::kTimedOut;
        // The shutdown pipe is checked before the port, so a closing stream wins even with bytes
        // pending.
        if (fds[1].revents) return WaitResult::kClosed;
        const bool interrupted = interruptible && fds[2].revents;
        if (interrupted) DrainPipe(interrupt_[0]);
        // Data is reported before hang-up, so bytes that came before the other end closed are
        // still read; the hang-up then shows up on a later read or wait.
        const short events = fds[0].revents;
        if (events & POLLNVAL) {
            *os_error = EBADF;
            return WaitResult::kLost;
        }
        if (events & POLLIN) return WaitResult::kReadable;
        if (events & (POLLHUP | POLLERR)) {
            *os_error = (events & POLLHUP) ? 0 : EIO;
            return WaitResult::kLost;
        }
        // An event with none of these flags loops to poll again.
        if (interrupted) return WaitResult::kInterrupted;
    }
}

int PollStream::Read(uint8_t* buffer, int max, int* os_error) {
    for (;;) {
        const ssize_t n = read(fd_, buffer, static_cast<size_t>(max));
        if (n > 0) return static_cast<int>(n);
        // End of file is reported as a loss with error 0.
        if (n == 0) {
            *os_error = 0;
            return -1;
        }
        if (errno == EINTR) continue;
        // 0 means no bytes for now, not a loss.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        *os_error = errno;
        return -1;
    }
}

bool PollStream::LineGone(int error) const {
    return error == EIO || error == ENXIO || error == ENODEV;
}

ssize_t PollStream::WriteSome(const uint8_t* bytes, size_t n) { return write(fd_, bytes, n); }

bool PollStream::Write(const uint8_t* bytes, int n, int* os_error) {
    int done = 0;
    while (done < n) {
        const ssize_t w = WriteSome(bytes + done, static_cast<size_t>(n - done));
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // When the output stays full for kWriteStallMs the rest is dropped and true returned, so
        // only LineGone errors report a loss.
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fd_, POLLOUT, 0};
            if (poll(&p, 1, kWriteStallMs) > 0) continue;
            return true;
        }
        if (w < 0 && LineGone(errno)) {
            // A write can meet a closed other end before the receive thread
            // sees the hang-up: it is the same loss, so it is named alike.
            const int error = errno;
            // poll reports POLLHUP even with no events asked for; a hang-up then gives error 0, as
            // Wait does.
            pollfd p = {fd_, 0, 0};
            *os_error = poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) ? 0 : error;
            return false;
        }
        return true;
    }
    return true;
}

void PollStream::Interrupt() { WriteByte(interrupt_[1]); }

void PollStream::Shutdown() { WriteByte(shutdown_[1]); }

}  // namespace senlink
