// Link benchmarks, each against a baseline measured in the same run:
//  (a) one SendData transaction with the simulated unit on a pseudo-terminal,
//      and through ser2net serving it on a raw TCP port, each against the
//      same byte exchange done with plain write/poll/read;
//  (b) the CPU time a 1000 ms reply wait costs when nothing comes;
//  (c) one slider step against a unit paced at 38400 baud, 20 ms late.
// Argument: the number of rounds (default 30).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "senlink/protocol/exchange.h"
#include "senlink/senlink.h"
#include "support/device_server.h"
#include "unitsim/simulator.h"

namespace {

using benchsupport::Clock;
using benchsupport::Median;

const uint8_t kPayload[3] = {0x53, 0xD9, 0x1A};
const uint8_t kFrame[13] = {0x53, 0x77, 0xC0, 0x14, 3,    0x53, 0xD9,
                            0x1A, 0x46, 0x53, 0x77, 0xC0, 0xA5};

double ProcessCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int OpenRaw(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// Reads until `want` (a suffix of what arrived) shows up; false on timeout.
bool AwaitReply(int fd, const std::vector<uint8_t>& want) {
    std::vector<uint8_t> got;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        uint8_t buf[64];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.insert(got.end(), buf, buf + n);
        if (got.size() >= want.size() &&
            std::equal(want.begin(), want.end(), got.end() - want.size()))
            return true;
    }
}

bool RawTransaction(int fd) {
    const uint8_t attention = 0x3F, execute = 0x86;
    if (write(fd, &attention, 1) != 1 || !AwaitReply(fd, {0x9E, 0x51})) return false;
    if (write(fd, kFrame, sizeof kFrame) != sizeof kFrame || !AwaitReply(fd, {0x51})) return false;
    return write(fd, &execute, 1) == 1 && AwaitReply(fd, {0x51});
}

// A plain blocking TCP connection to a device server's raw port.
int OpenSocket(const std::string& url) {
    const size_t colon = url.rfind(':');
    const int port = std::atoi(url.c_str() + colon + 1);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Median microseconds per transaction over `count` runs, plain I/O.
double MeasureRaw(const std::string& path, int count) {
    int fd = path.rfind("tcp://", 0) == 0 ? OpenSocket(path) : OpenRaw(path);
    if (fd < 0) return -1;
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        auto t0 = Clock::now();
        if (!RawTransaction(fd)) {
            close(fd);
            return -1;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    close(fd);
    return Median(us);
}

// Median microseconds per SendData through Senlink.
double MeasureLibrary(int count) {
    if (!OpenConnection()) return -1;
    CQVDATA d;
    d.model = 6;
    d.connected = 1;
    uint8_t payload[3] = {kPayload[0], kPayload[1], kPayload[2]};
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        auto t0 = Clock::now();
        if (d.SendData(payload, 3) != LINK_OK) {
            CloseConnection();
            return -1;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    CloseConnection();
    return Median(us);
}

// Quartiles of `v`: 25th, 50th and 75th percentile.
struct Quartiles {
    double low, median, high;
};

Quartiles QuartilesOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto at = [&v](double q) { return v[static_cast<size_t>(q * (v.size() - 1) + 0.5)]; };
    return {at(0.25), at(0.5), at(0.75)};
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (rounds < 1) rounds = 1;
    const int per_round = 100;

    unitsim::Simulator sim(6);
    if (!sim.Start()) {
        std::fprintf(stderr, "cannot start the simulated unit\n");
        return 1;
    }
    CreateTTYInfo();
    SetPortDevice(1, sim.DevicePath().c_str());
    rs232_port = 1;

    // Alternate the two in short rounds so drift in machine load hits both
    // alike; the ratio is taken per round. Once on the pseudo-terminal, once
    // through ser2net serving it on a raw TCP port.
    testsupport::DeviceServer server;
    if (!server.Start(sim.DevicePath(), testsupport::DeviceServer::Mode::kRaw)) {
        std::fprintf(stderr, "%s\n", server.LastError().c_str());
        return 1;
    }
    for (const std::string& port : {sim.DevicePath(), server.Url()}) {
        SetPortDevice(1, port.c_str());
        std::vector<double> raw, lib, ratio;
        for (int r = 0; r < rounds; ++r) {
            double a = MeasureRaw(port, per_round);
            double b = MeasureLibrary(per_round);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "a transaction failed in round %d\n", r);
                return 1;
            }
            raw.push_back(a);
            lib.push_back(b);
            ratio.push_back(b / a);
        }
        const Quartiles q = QuartilesOf(ratio);
        std::printf(
            "(a) SendData transaction on %s: senlink %.1f us, plain I/O %.1f us (medians); ratio "
            "per round: median %.2f, quartiles %.2f-%.2f (target <= 1.10)\n",
            port.rfind("tcp://", 0) == 0 ? "ser2net (tcp://)" : "the pseudo-terminal", Median(lib),
            Median(raw), q.median, q.low, q.high);
    }
    server.Stop();
    SetPortDevice(1, sim.DevicePath().c_str());

    // (b) a wait that times out, with the receive thread running.
    if (!OpenConnection()) return 1;
    senlink::BeginTransaction(senlink::kStateSendData);
    double cpu0 = ProcessCpuMs();
    auto t0 = Clock::now();
    int left = senlink::WaitForReply(1000);
    double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    double cpu = ProcessCpuMs() - cpu0;
    senlink::EndTransaction();
    std::printf(
        "(b) 1000 ms reply wait (timed out: %s, %.0f ms wall): %.2f ms CPU (target <= 20 ms)\n",
        left ? "yes" : "no", wall, cpu);

    // (c) a slider drag against a unit that answers at the real byte rate
    // after 20 ms: what one step costs the panel.
    unitsim::Faults paced;
    paced.pace_bytes = true;
    paced.reply_delay_ms = 20;
    sim.SetFaults(paced);
    CQVDATA d;
    d.model = 6;
    d.connected = 1;
    std::vector<double> step_ms;
    for (int i = 0; i < 5; ++i) {
        uint8_t payload[3] = {kPayload[0], kPayload[1], static_cast<uint8_t>(i)};
        auto s0 = Clock::now();
        if (d.SendData(payload, 3) != LINK_OK) {
            std::fprintf(stderr, "a paced transaction failed\n");
            return 1;
        }
        step_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
    }
    CloseConnection();
    std::printf("(c) SendData, unit paced at 38400 baud with 20 ms reply delay: %.1f ms (median)\n",
                Median(step_ms));
    sim.Stop();
    return 0;
}
