// The PC's end of the line for the simulator tests: raw bytes through the
// pseudo-terminal's slave, no Senlink.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "unitsim/simulator.h"

namespace unitsim_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Frame(const Bytes& payload, int model = 6, uint8_t address = 0x14) {
    static const uint8_t headers[7][3] = {
        {0x53, 0x6C, 0xC8}, {0x53, 0x6C, 0xC6}, {0x55, 0x6C, 0xD5}, {0x55, 0x6C, 0xD1},
        {0x55, 0x77, 0xD0}, {0x55, 0x6C, 0xB8}, {0x53, 0x77, 0xC0},
    };
    const uint8_t* h = headers[model];
    const size_t n = payload.size();
    Bytes f(n + 10);
    f[0] = f[n + 6] = h[0];
    f[1] = f[n + 7] = h[1];
    f[2] = f[n + 8] = h[2];
    f[3] = address;
    f[4] = static_cast<uint8_t>(n);
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        f[5 + i] = payload[i];
        sum = static_cast<uint8_t>(sum + payload[i]);
    }
    f[n + 5] = sum;
    f[n + 9] = 0xA5;
    return f;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PcPort {
public:
    explicit PcPort(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B38400);
        ::cfsetospeed(&t, B38400);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    ~PcPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    PcPort(const PcPort&) = delete;
    PcPort& operator=(const PcPort&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Bytes written through this port so far.
    uint64_t written() const { return written_; }

    void Write(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                written_ += static_cast<uint64_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // Reads until `count` bytes arrived or the timeout passed.
    Bytes Read(size_t count, int timeout_ms = 2000) {
        Bytes out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            uint8_t buf[512];
            const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - out.size()));
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

    // Whatever arrives within `ms`; for asserting that nothing does.
    Bytes Drain(int ms) {
        Bytes out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            uint8_t buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

private:
    int fd_ = -1;
    uint64_t written_ = 0;
};

const Bytes kReady{0x9E, 0x51};
const Bytes kAck{0x51};
const Bytes kBlockReady{0x55, 0xAA, 0x51};

// A started simulator with the PC's port open on it.
class UnitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Start()) << sim_.LastError();
        port_ = std::make_unique<PcPort>(sim_.DevicePath());
        ASSERT_TRUE(port_->ok());
    }

    PcPort& port() { return *port_; }

    // Sends bytes and waits until the unit has handled everything written so
    // far, replies included. Counting from a snapshot of the counters would
    // race with bytes whose reply was read but whose handling has not ended.
    void SendAndSettle(const Bytes& bytes) {
        port().Write(bytes);
        ASSERT_TRUE(sim_.WaitForBytes(port().written(), std::chrono::seconds(2)));
    }

    // Attention, frame and execute; returns what the unit sent after execute.
    Bytes Command(const Bytes& payload, size_t reply_size) {
        port().Write({0x3F});
        EXPECT_EQ(port().Read(2), kReady);
        port().Write(Frame(payload));
        EXPECT_EQ(port().Read(1), kAck);
        port().Write({0x86});
        return port().Read(reply_size);
    }

    // For commands the unit carries out silently or refuses: the execute byte
    // must get no answer.
    void CommandWithoutReply(const Bytes& payload) {
        port().Write({0x3F});
        EXPECT_EQ(port().Read(2), kReady);
        port().Write(Frame(payload));
        EXPECT_EQ(port().Read(1), kAck);
        SendAndSettle({0x86});
        ExpectNothingPending();
    }

    // Proves that nothing was sent after the last read: an attention always
    // gets a ready, so anything in front of it is a stray reply.
    // The probe's exchange is cancelled again, so the unit is left idle.
    void ExpectNothingPending() {
        port().Write({0x3F});
        EXPECT_EQ(port().Read(2), kReady) << "a stray reply came before the probe's ready";
        SendAndSettle({0xF9});
    }

    unitsim::Simulator sim_;
    std::unique_ptr<PcPort> port_;
};

}  // namespace unitsim_test
