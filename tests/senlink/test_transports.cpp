// The unit over the network: port names, the simulator's own TCP port, and
// Debian's ser2net serving the simulator's pseudo-terminal raw and with the
// Telnet COM port option; refused, silent and dropped connections.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "senlink/senlink.h"
#include "senlink/serial/stream.h"
#include "support/device_server.h"
#include "unitsim/simulator.h"

using namespace std::chrono_literals;
using testsupport::DeviceServer;

namespace {

// One row of the parse table: the name given to ParsePortName, whether it must parse, and the
// kind, host and port it must yield. Kind, host and port are ignored on rows whose ok is false.
struct NameCase {
    const char* name;
    bool ok;
    senlink::PortKind kind;
    const char* host;
    int port;
};

class PortNames : public testing::TestWithParam<NameCase> {};

}  // namespace

// A failed parse must put the offending name into its error text. For a tty only the path is
// compared, and for tcp and rfc2217 only host and port.
TEST_P(PortNames, SayWhichKindOfPortAndWhere) {
    const NameCase& c = GetParam();
    senlink::PortName out;
    std::string error;
    ASSERT_EQ(senlink::ParsePortName(c.name, &out, &error), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(out.kind, c.kind);
    if (c.kind == senlink::PortKind::kTty) {
        EXPECT_EQ(out.path, c.name);
    } else {
        EXPECT_EQ(out.host, c.host);
        EXPECT_EQ(out.port, c.port);
    }
}

// The rows cover a device path, a TCP address, an RFC 2217 address and a bracketed IPv6 host
// returned without its brackets (fe80::1). They also cover failures: no port, an empty host, port
// 0, port 70000 beyond 16 bits, a port with trailing letters and an unclosed bracket.
INSTANTIATE_TEST_SUITE_P(
    Names, PortNames,
    testing::Values(
        NameCase{"/dev/ttyUSB0", true, senlink::PortKind::kTty, "", 0},
        NameCase{"tcp://192.168.1.20:4001", true, senlink::PortKind::kTcp, "192.168.1.20", 4001},
        NameCase{"rfc2217://room7.local:2217", true, senlink::PortKind::kRfc2217, "room7.local",
                 2217},
        NameCase{"tcp://[fe80::1]:4001", true, senlink::PortKind::kTcp, "fe80::1", 4001},
        NameCase{"tcp://host", false, senlink::PortKind::kTcp, "", 0},
        NameCase{"tcp://:4001", false, senlink::PortKind::kTcp, "", 0},
        NameCase{"tcp://host:0", false, senlink::PortKind::kTcp, "", 0},
        NameCase{"tcp://host:70000", false, senlink::PortKind::kTcp, "", 0},
        NameCase{"rfc2217://host:12x", false, senlink::PortKind::kTcp, "", 0},
        NameCase{"tcp://[fe80::1:4001", false, senlink::PortKind::kTcp, "", 0}),
    [](const testing::TestParamInfo<NameCase>& info) {
        // Tests are named by row index, since port names hold characters such as '/' and ':' that
        // gtest does not allow in test names.
        return "case" + std::to_string(info.index);
    });

namespace {

// The three ways a test reaches the simulator: its own TCP listener, or ser2net relaying its
// pseudo-terminal either as a bare byte stream or with the RFC 2217 COM port option.
enum class Transport { kSimulatorTcp, kRaw, kRfc2217 };

// A link to the simulated unit over the network, on its own link so that
// the default link's tests are untouched.
class NetworkTest : public testing::TestWithParam<Transport> {
protected:
    // For the simulator's own TCP port, DevicePath is already the URL to open. Otherwise the
    // simulator serves a pseudo-terminal, ser2net is put in front of it, and ser2net's URL is
    // used.
    void SetUp() override {
        if (GetParam() == Transport::kSimulatorTcp) {
            ASSERT_TRUE(sim_.StartTcp(0)) << sim_.LastError();
            url_ = sim_.DevicePath();
        } else {
            ASSERT_TRUE(sim_.Start()) << sim_.LastError();
            // The server starts the line at 9600 7E1: the client must set it.
            ASSERT_TRUE(server_.Start(sim_.DevicePath(),
                                      GetParam() == Transport::kRaw ? DeviceServer::Mode::kRaw
                                                                    : DeviceServer::Mode::kRfc2217,
                                      GetParam() == Transport::kRaw ? "38400n81" : "9600e71"))
                << server_.LastError();
            // A raw TCP client has no way to change line settings, so in raw mode ser2net itself
            // starts the line at 38400n81. Only the RFC 2217 case starts from a setting the client
            // must correct.
            url_ = server_.Url();
        }
        link_ = SenlinkLinkCreate();
        ASSERT_NE(link_, nullptr);
    }
    void TearDown() override { SenlinkLinkDestroy(link_); }

    // SenlinkLinkOpen returns nonzero on success; the reason for a failure is read afterwards with
    // SenlinkLinkOpenError.
    bool Open() { return SenlinkLinkOpen(link_, url_.c_str()) != 0; }

    // Model 6, the same model every CQVDATA in these tests is given.
    unitsim::Simulator sim_{6};
    DeviceServer server_;
    std::string url_;
    SenlinkLink* link_ = nullptr;
};

std::string TransportName(const testing::TestParamInfo<Transport>& info) {
    switch (info.param) {
        case Transport::kSimulatorTcp:
            return "unitsim_tcp";
        case Transport::kRaw:
            return "ser2net_raw";
        default:
            return "ser2net_rfc2217";
    }
}

}  // namespace

// One full session through each transport. It connects, writes one parameter and sees it land in
// the simulator's state, and round-trips a 64-byte code table. It then pulls the whole memory
// image and disconnects, with the port never marked lost.
TEST_P(NetworkTest, OperationsWorkAsOnASerialPort) {
    ASSERT_TRUE(Open()) << SenlinkLinkOpenError(link_, nullptr, 0);
    // Held for the whole session, so the CQVDATA calls below use link_ rather than the default
    // link.
    SenlinkLinkScope scope(link_);
    auto d = std::make_unique<CQVDATA>();
    d->model = 6;
    d->InitData();
    ASSERT_EQ(d->ConnectDevice(), LINK_OK);
    d->mic_vol = 17;
    EXPECT_EQ(d->SendParam(0x53D9, 0), LINK_OK);
    EXPECT_EQ(sim_.State().current[unitsim::cs::kMicVol], 17);

    // Every byte value crosses, 0xFF (the Telnet escape) included.
    uint8_t table[64];
    // Entries 0 to 15 hold 0xF0 to 0xFF, so entry 15 is 0xFF, the value checked after the
    // read-back; entries 16 to 63 hold their own index.
    for (int i = 0; i < 16; ++i) table[i] = static_cast<uint8_t>(0xF0 + i);
    for (int i = 16; i < 64; ++i) table[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(d->SendCRS(table), 1);
    EXPECT_EQ(d->ReceiveCRS(), 1);
    EXPECT_EQ(d->crs_ext[15], 0xFF);
    // The simulator's copy must match byte for byte, so an escape byte doubled or dropped on the
    // way would show here.
    EXPECT_EQ(std::memcmp(sim_.State().rs232_codes.data(), table, 64), 0);

    std::vector<uint8_t> image(kMemoryImageSize);
    ASSERT_EQ(d->MEM_SAVE_FILE_MCU_TO_PC(image.data()), LINK_OK);
    const unitsim::UnitState unit = sim_.State();
    // Byte 1 of each kMemoryBlockSize block in the image must be nonzero exactly for the program
    // slots the simulator marks as used.
    for (int k = 0; k < kProgramSlots; ++k) {
        EXPECT_EQ(image[kMemoryBlockSize * k + 1] != 0, unit.programs[k].used) << k;
    }
    EXPECT_EQ(d->DisConnectDevice(), LINK_OK);
    EXPECT_EQ(SenlinkLinkGetPortLost(link_, nullptr), 0);
}

// Replies are slowed to 30 ms each, and a helper thread waits for the tenth reply, then cuts the
// connection by dropping the simulator's client or killing ser2net. The transfer must end with
// LINK_BLOCK_MISSING within 3 s and leave the port marked lost.
TEST_P(NetworkTest, TheServerGoingAwayMidTransferEndsItAsALostPort) {
    ASSERT_TRUE(Open());
    SenlinkLinkScope scope(link_);
    auto d = std::make_unique<CQVDATA>();
    d->model = 6;
    ASSERT_EQ(d->ConnectDevice(), LINK_OK);
    unitsim::Faults slow;
    slow.reply_delay_ms = 30;
    sim_.SetFaults(slow);
    // The return of WaitForCounters is ignored, so the connection is cut after the 5 s wait even
    // if ten replies never came.
    std::thread pull([this] {
        sim_.WaitForCounters([](const unitsim::Counters& c) { return c.replies_sent >= 10; }, 5s);
        if (GetParam() == Transport::kSimulatorTcp) {
            sim_.Disconnect();
        } else {
            server_.Stop();
        }
    });
    std::vector<uint8_t> image(kMemoryImageSize);
    const auto start = std::chrono::steady_clock::now();
    const int status = d->MEM_SAVE_FILE_MCU_TO_PC(image.data());
    // Joined before any check, so the thread, which uses the fixture through this, never outlives
    // it.
    pull.join();
    EXPECT_EQ(status, LINK_BLOCK_MISSING);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_NE(SenlinkLinkGetPortLost(link_, nullptr), 0);
    // Nothing more goes out: every operation fails at once.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(d->SendParam(0x53D9, 0), LINK_NO_READY);
    // The 200 ms bound shows the failing call did not wait on the network.
    EXPECT_LT(std::chrono::steady_clock::now() - again, 200ms);
}

// Each NetworkTest runs once per transport, named by TransportName.
INSTANTIATE_TEST_SUITE_P(Transports, NetworkTest,
                         testing::Values(Transport::kSimulatorTcp, Transport::kRaw,
                                         Transport::kRfc2217),
                         TransportName);

// ser2net starts the line at 9600 with even parity and 7 data bits. After the client connects, the
// pseudo-terminal must read back 38400 baud, 8 bits, no parity, one stop bit and no RTS/CTS,
// settings that only the client's RFC 2217 requests can have made.
TEST(DeviceServer, Rfc2217SetsTheServersLineTo38400EightNoParity) {
    unitsim::Simulator sim(6);
    ASSERT_TRUE(sim.Start());
    DeviceServer server;
    ASSERT_TRUE(server.Start(sim.DevicePath(), DeviceServer::Mode::kRfc2217, "9600e71"))
        << server.LastError();
    SenlinkLink* link = SenlinkLinkCreate();
    ASSERT_TRUE(SenlinkLinkOpen(link, server.Url().c_str()));
    {
        SenlinkLinkScope scope(link);
        CQVDATA d;
        d.model = 6;
        EXPECT_EQ(d.ConnectDevice(), LINK_OK);
        // The pseudo-terminal's settings are the ones ser2net set on the
        // client's word.
        const int fd = open(sim.DevicePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        // Closed at once: tcgetattr has already copied the settings into t.
        close(fd);
        EXPECT_EQ(cfgetospeed(&t), B38400);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // PARENB, CSTOPB and CRTSCTS must all be clear: no parity, one stop bit, no hardware flow
        // control.
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    }
    SenlinkLinkDestroy(link);
}

// A raw ser2net port never answers the COM port option, so opening it as rfc2217 must fail within
// 5 s with an error naming both RFC 2217 and the full URL.
TEST(DeviceServer, ARawPortIsNoRfc2217Server) {
    unitsim::Simulator sim(6);
    ASSERT_TRUE(sim.Start());
    DeviceServer server;
    ASSERT_TRUE(server.Start(sim.DevicePath(), DeviceServer::Mode::kRaw));
    std::string url = server.Url();
    url.replace(0, 3, "rfc2217");
    SenlinkLink* link = SenlinkLinkCreate();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SenlinkLinkOpen(link, url.c_str()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    char detail[256];
    EXPECT_NE(SenlinkLinkOpenError(link, detail, sizeof detail), 0);
    EXPECT_NE(std::string(detail).find("RFC 2217"), std::string::npos) << detail;
    EXPECT_NE(std::string(detail).find(url), std::string::npos) << detail;
    SenlinkLinkDestroy(link);
}

// FreeTcpPort closes its socket before returning, so nothing listens on the port and the connect
// is refused. The open error must be ECONNREFUSED, and its text must carry host and port.
TEST(Connections, RefusedNamesTheHost) {
    const int port = testsupport::FreeTcpPort();
    const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
    SenlinkLink* link = SenlinkLinkCreate();
    EXPECT_EQ(SenlinkLinkOpen(link, url.c_str()), 0);
    char detail[256];
    EXPECT_EQ(SenlinkLinkOpenError(link, detail, sizeof detail), ECONNREFUSED);
    EXPECT_NE(std::string(detail).find("127.0.0.1:" + std::to_string(port)), std::string::npos)
        << detail;
    SenlinkLinkDestroy(link);
}

// The listener's accept queue is full, so the connect gets no answer and only the library's
// connect timeout ends it. The bounds keep the open between 2.5 s and 4.5 s, with ETIMEDOUT as the
// error.
TEST(Connections, NoAnswerFailsWithinTheConnectTimeout) {
    testsupport::SilentListener nowhere;
    // Port 0 means the listener could not be set up.
    ASSERT_NE(nowhere.port(), 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(nowhere.port());
    SenlinkLink* link = SenlinkLinkCreate();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SenlinkLinkOpen(link, url.c_str()), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 4500ms);
    char detail[256];
    EXPECT_EQ(SenlinkLinkOpenError(link, detail, sizeof detail), ETIMEDOUT);
    EXPECT_NE(std::string(detail).find("127.0.0.1"), std::string::npos) << detail;
    SenlinkLinkDestroy(link);
}

// While the first client is connected, a second plain socket to the same port must be sent a text
// containing "one client at a time" and then be closed. The first link must stay up throughout.
TEST(Connections, TheSimulatorTakesOneClientAndTellsASecondOneWhy) {
    unitsim::Simulator sim(6);
    ASSERT_TRUE(sim.StartTcp(0));
    SenlinkLink* first = SenlinkLinkCreate();
    ASSERT_TRUE(SenlinkLinkOpen(first, sim.DevicePath().c_str()));
    {
        // Connected once the simulator answers the first client.
        SenlinkLinkScope scope(first);
        CQVDATA d;
        d.model = 6;
        ASSERT_EQ(d.ConnectDevice(), LINK_OK);
    }
    const int port = std::stoi(sim.DevicePath().substr(sim.DevicePath().rfind(':') + 1));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string said;
    char buf[256];
    // The loop ends only when the simulator closes its side (read returns 0) or read fails.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_NE(said.find("one client at a time"), std::string::npos) << said;
    // The refused second client must not mark the first link's port as lost.
    EXPECT_EQ(SenlinkLinkGetPortLost(first, nullptr), 0);
    SenlinkLinkDestroy(first);
}

// A fake RFC 2217 server that accepts the COM port option and then hangs up. The open must fail
// saying the server closed the connection, not that it did not confirm, so an early hangup is told
// apart from a missing confirmation.
TEST(Connections, AnRfc2217ServerThatHangsUpIsSaidToHaveClosedTheConnection) {
    // Takes the COM port option, then hangs up instead of confirming the
    // serial settings.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in a lets bind choose the port; getsockname then writes the chosen port back into a.
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
    std::thread server([listener] {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        const uint8_t accept[] = {255, 253, 44};  // IAC DO COM-PORT-OPTION
        if (write(fd, accept, sizeof accept) == static_cast<ssize_t>(sizeof accept)) {
            // Until the client has asked for its settings.
            std::string got;
            char buf[256];
            // Collects the client's bytes until one of value 1 has arrived or the client closes,
            // then hangs up without any reply.
            for (ssize_t n;
                 got.find('\x01') == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0;) {
                got.append(buf, static_cast<size_t>(n));
            }
        }
        close(fd);
    });
    // sin_port is in network byte order; ntohs turns it back into the number for the URL.
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    SenlinkLink* link = SenlinkLinkCreate();
    EXPECT_EQ(SenlinkLinkOpen(link, url.c_str()), 0);
    char detail[256];
    const int error = SenlinkLinkOpenError(link, detail, sizeof detail);
    EXPECT_NE(error, 0) << detail;
    EXPECT_NE(std::string(detail).find("closed the connection"), std::string::npos) << detail;
    EXPECT_EQ(std::string(detail).find("did not confirm"), std::string::npos) << detail;
    SenlinkLinkDestroy(link);
    // Joined before the listener it captured is closed.
    server.join();
    close(listener);
}
