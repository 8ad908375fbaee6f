// The serial link on a real pseudo-terminal: opening, line settings,
// exclusivity, closing, a vanishing line and the 200-byte buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "senlink/protocol/exchange.h"
#include "senlink/senlink.h"
#include "support/raw_pty.h"

using namespace std::chrono_literals;
using testsupport::OpenLinkOn;
using testsupport::RawPty;
using Bytes = std::vector<uint8_t>;

namespace {

class LinkTest : public testing::Test {
protected:
    // A pseudo-terminal that could not be made stops the test here, before any test body uses its
    // path.
    void SetUp() override { ASSERT_TRUE(pty_.ok()); }
    // TearDown closes the default link and clears the device setting of port 1, which several
    // tests change, so no test inherits another's port. CloseConnection is called even when the
    // test never opened anything; a later test shows that closing an already closed link still
    // returns 1.
    void TearDown() override {
        CloseConnection();
        SetPortDevice(1, nullptr);
    }
    // A fresh pseudo-terminal for each test; the link opens its path and the test plays the unit
    // on the other side.
    RawPty pty_;
};

}  // namespace

// One frame case: the model the record is set to, the payload handed to SendToMCU, and the exact
// bytes expected on the wire.
struct FrameCase {
    uint8_t model;
    Bytes payload;
    Bytes frame;
};

class FrameBytes : public LinkTest, public testing::WithParamInterface<FrameCase> {};

// One byte more than the frame is asked for, within 300 ms, so a frame that went out in pieces, or
// with a trailing extra byte, no longer compares equal. SendToMCU is expected to return 1. The
// payload size is cast to uint8_t, which holds for these payloads of at most five bytes.
TEST_P(FrameBytes, GoOutInOneWriteExactly) {
    ASSERT_TRUE(OpenLinkOn(pty_.path()));
    const FrameCase& c = GetParam();
    CQVDATA d;
    d.model = c.model;
    Bytes payload = c.payload;
    EXPECT_EQ(d.SendToMCU(payload.data(), static_cast<uint8_t>(payload.size())), 1);
    EXPECT_EQ(pty_.Read(c.frame.size() + 1, 300ms), c.frame);
}

// The same payload framing differs per model, as the cases for models 0, 4 and 6 show; each
// expected frame is compared byte for byte and is not computed here.
INSTANTIATE_TEST_SUITE_P(
    Models, FrameBytes,
    testing::Values(
        FrameCase{0, {1, 2, 3}, {0x53, 0x6C, 0xC8, 0x14, 3, 1, 2, 3, 6, 0x53, 0x6C, 0xC8, 0xA5}},
        FrameCase{
            0, {0xFF, 0x02}, {0x53, 0x6C, 0xC8, 0x14, 2, 0xFF, 0x02, 0x01, 0x53, 0x6C, 0xC8, 0xA5}},
        FrameCase{6,
                  {0x53, 0xD9, 0x1A},
                  {0x53, 0x77, 0xC0, 0x14, 3, 0x53, 0xD9, 0x1A, 0x46, 0x53, 0x77, 0xC0, 0xA5}},
        FrameCase{
            4, {0x30, 0x51}, {0x55, 0x77, 0xD0, 0x14, 2, 0x30, 0x51, 0x81, 0x55, 0x77, 0xD0, 0xA5}},
        // Control characters a cooked line would rewrite or swallow pass
        // through untouched.
        FrameCase{6,
                  {0x0A, 0x0D, 0x11, 0x13, 0x03},
                  {0x53, 0x77, 0xC0, 0x14, 5, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x3E, 0x53, 0x77, 0xC0,
                   0xA5}}));

// The link's line settings are read back through a second descriptor on the same terminal, because
// the attributes belong to the device and not to the descriptor. O_NOCTTY keeps the test process
// from taking the terminal as its controlling terminal. The descriptor is closed before the
// checks, so a failing expectation cannot leak it.
TEST_F(LinkTest, OpenedLineIsRaw38400EightNoParity) {
    ASSERT_TRUE(OpenLinkOn(pty_.path()));
    int fd = open(pty_.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), B38400);
    // 38400 baud, eight data bits, no parity, one stop bit and no hardware flow control; the
    // input, output and local flags must have flow control, CR/NL translation, output processing,
    // line editing, echo and signal keys all cleared.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // The link's own record must also report the speed it set.
    EXPECT_EQ(npTTYInfo->baud_rate, 38400u);
}

// Forty bytes arrive whose first eight are flow-control, line-end, interrupt, end-of-file, delete
// and 0xFF bytes. All forty must reach the transaction's receive buffer unchanged; a WaitForReply
// result of 0 means the record was recognised within one second.
TEST_F(LinkTest, ReceivedControlCharactersReachTheRecognisersUnchanged) {
    ASSERT_TRUE(OpenLinkOn(pty_.path()));
    Bytes logo(40, 'x');
    const Bytes tricky = {0x11, 0x13, 0x0D, 0x0A, 0x03, 0x1A, 0x7F, 0xFF};
    std::copy(tricky.begin(), tricky.end(), logo.begin());
    senlink::BeginTransaction(290);  // waiting for a 40-byte logo record
    pty_.Write(logo);
    ASSERT_EQ(senlink::WaitForReply(1000), 0);
    EXPECT_EQ(0, std::memcmp(senlink::UnitImage().txbuf, logo.data(), logo.size()));
    senlink::EndTransaction();
}

// A failed open keeps the link record: the second OpenConnection must reuse the same npTTYInfo,
// set connected and reset open_error from ENOENT to 0. rs232_port selects port 1, whose device the
// test has just set.
TEST_F(LinkTest, MissingDeviceFailsAndTheSameRecordOpensAGoodOneLater) {
    ASSERT_EQ(CreateTTYInfo(), 1);
    tagTTYINFO* record = npTTYInfo;
    SetPortDevice(1, "/dev/melkaron-no-such-port");
    rs232_port = 1;
    EXPECT_EQ(OpenConnection(), 0);
    EXPECT_EQ(npTTYInfo->connected.load(), 0);
    EXPECT_EQ(npTTYInfo->open_error, ENOENT);

    SetPortDevice(1, pty_.path().c_str());
    // OpenConnection reports success as non-zero and failure as 0.
    EXPECT_NE(OpenConnection(), 0);
    EXPECT_EQ(npTTYInfo, record);
    EXPECT_EQ(npTTYInfo->connected.load(), 1);
    EXPECT_EQ(npTTYInfo->open_error, 0);
}

// /dev/null opens, but it is not a terminal, so the open must fail with ENOTTY rather than succeed
// on a line that takes no settings.
TEST_F(LinkTest, NotATerminalIsRefused) {
    ASSERT_EQ(CreateTTYInfo(), 1);
    SetPortDevice(1, "/dev/null");
    rs232_port = 1;
    EXPECT_EQ(OpenConnection(), 0);
    EXPECT_EQ(npTTYInfo->open_error, ENOTTY);
}

// Without a set path, COM number n maps to /dev/ttyS(n-1): COM1 gives /dev/ttyS0 and COM10 gives
// /dev/ttyS9. Setting an empty path for COM3 falls back to /dev/ttyS2.
TEST_F(LinkTest, COMNumbersMapToTtySUnlessAPathIsSet) {
    EXPECT_STREQ(GetPortDevice(1), "/dev/ttyS0");
    EXPECT_STREQ(GetPortDevice(10), "/dev/ttyS9");
    SetPortDevice(3, "/dev/ttyUSB0");
    EXPECT_STREQ(GetPortDevice(3), "/dev/ttyUSB0");
    SetPortDevice(3, "");
    EXPECT_STREQ(GetPortDevice(3), "/dev/ttyS2");
}

// Another descriptor takes an exclusive flock first, so the link's own lock attempt fails and the
// open is refused with EBUSY; the link must not share a port that another program holds.
TEST_F(LinkTest, APortHeldByAnotherProgramIsRefused) {
    int other = open(pty_.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenLinkOn(pty_.path()), false);
    EXPECT_EQ(npTTYInfo->open_error, EBUSY);
    // Closing the other descriptor drops its lock.
    close(other);
}

TEST_F(LinkTest, AnOpenPortCannotBeSharedWithAnotherProgram) {
    ASSERT_TRUE(OpenLinkOn(pty_.path()));
    // TIOCEXCL refuses the open itself to anyone but root; the lock stops root.
    int other = open(pty_.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The open may still succeed for root, and then the flock must fail; otherwise the open itself
    // must have failed with EBUSY.
    if (other >= 0) {
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }
}

// thread_id is non-zero while the receive thread runs. Closing must stop and join it within a
// second, leave thread_id at 0, connected at 0 and port_handle at -1, and a second close must
// again return 1.
TEST_F(LinkTest, CloseReturnsPromptlyWhileTheThreadWaits) {
    ASSERT_TRUE(OpenLinkOn(pty_.path()));
    EXPECT_NE(npTTYInfo->thread_id.load(), 0u);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CloseConnection(), 1);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(npTTYInfo->thread_id.load(), 0u);
    EXPECT_EQ(npTTYInfo->connected.load(), 0);
    EXPECT_EQ(npTTYInfo->port_handle, -1);
    EXPECT_LT(elapsed, 1s);  // the thread blocks with no timeout: only the wake-up ends it
    EXPECT_EQ(CloseConnection(), 1);
}

// After the far side hangs up, an exchange must end with LINK_NO_READY within 200 ms instead of
// waiting out its reply timeout, and the link must set port_lost.
TEST_F(LinkTest, AVanishedLineEndsOperationsWithNoReplyAndDoesNotSpin) {
    ASSERT_TRUE(OpenLinkOn(pty_.path()));
    pty_.Hangup();
    CQVDATA d;
    // connected is set by hand, so SendData runs without a connect handshake on the dead line.
    d.connected = 1;
    uint8_t payload[3] = {0x53, 0xD9, 26};
    double cpu_before = testsupport::ProcessCpuMs();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d.SendData(payload, 3), LINK_NO_READY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms) << "no reply can come any more";
    EXPECT_EQ(npTTYInfo->port_lost.load(), 1);
    // The receive thread ends by itself, maybe just after the operation
    // learnt of the loss from its own write; nothing may spin meanwhile.
    auto until = std::chrono::steady_clock::now() + 1s;
    // The thread is polled for up to one second in 1 ms steps; it clears thread_id when it ends.
    while (npTTYInfo->thread_id.load() != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(npTTYInfo->thread_id.load(), 0u);
    std::this_thread::sleep_for(300ms);  // time in which a spinning thread burns a core
    double cpu_used = testsupport::ProcessCpuMs() - cpu_before;
    // Over the whole span, about half a second including the 300 ms sleep, the process may use
    // less than 150 ms of CPU; a thread looping on a hung-up descriptor would burn far more.
    EXPECT_LT(cpu_used, 150.0);
}

// 300 zero bytes overrun the 200-byte receive buffer. The two-byte ready reply written after them
// finds no room, so the wait must fail. The next transaction must start with an empty buffer: the
// same reply alone then completes it, and sendstat moves from kStateSendData to kStateSendData +
// 1.
TEST_F(LinkTest, NoiseBeyondTwoHundredBytesIsDroppedAndTheNextExchangeStartsClean) {
    ASSERT_TRUE(OpenLinkOn(pty_.path()));
    senlink::BeginTransaction(senlink::kStateSendData);
    pty_.Write(Bytes(300, 0x00));
    pty_.Write({0x9E, 0x51});  // no room left: the ready reply is lost
    EXPECT_NE(senlink::WaitForReply(500), 0);
    senlink::EndTransaction();

    senlink::BeginTransaction(senlink::kStateSendData);
    pty_.Write({0x9E, 0x51});
    EXPECT_EQ(senlink::WaitForReply(1000), 0);
    // Recognising the ready reply advances the transaction state by exactly one.
    EXPECT_EQ(sendstat.load(), senlink::kStateSendData + 1);
    senlink::EndTransaction();
}

// Operations read their own replies; between them the receive thread reads
// whatever the unit sends, whether the last operation was short or long.
class BetweenTransactions : public LinkTest, public testing::WithParamInterface<int> {};

// The first phase either gets a reply at once (parameter 0) or waits 50 ms for nothing (parameter
// 50). After EndTransaction, any two bytes must end an armed wait within 500 ms while sendstat
// stays 0, because no transaction is open.
TEST_P(BetweenTransactions, TheReceiveThreadCollectsLateBytes) {
    ASSERT_TRUE(OpenLinkOn(pty_.path()));
    // Tracing is switched on before the first transaction, so the last event read back belongs to
    // the two late bytes.
    SenlinkTraceEnable(1);
    senlink::BeginTransaction(senlink::kStateSendData);
    if (GetParam() > 0) {
        EXPECT_NE(senlink::WaitForReply(GetParam()), 0);  // nothing comes
    } else {
        pty_.Write({0x9E, 0x51});
        EXPECT_EQ(senlink::WaitForReply(1000), 0);
    }
    senlink::EndTransaction();

    // Outside a transaction any byte ends a wait, once someone has read it.
    senlink::ArmWait();
    auto start = std::chrono::steady_clock::now();
    pty_.Write({0x51, 0x33});
    EXPECT_EQ(senlink::WaitForReply(1000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(sendstat.load(), 0);

    SenlinkTraceEvent events[16];
    uint64_t dropped = 0;
    // Up to 16 events are read; dropped receives the count of events the trace lost.
    int n = SenlinkTraceRead(events, 16, &dropped);
    SenlinkTraceEnable(0);
    ASSERT_GE(n, 1);
    // Nothing awaited them: they were thrown away.
    EXPECT_EQ(events[n - 1].direction, SENLINK_TRACE_DROPPED);
    // State 0 means no transaction was open when the bytes were thrown away, and the event's last
    // byte is the second byte written.
    EXPECT_EQ(events[n - 1].state, 0);
    EXPECT_EQ(events[n - 1].bytes[events[n - 1].length - 1], 0x33);
}

INSTANTIATE_TEST_SUITE_P(AfterOperations, BetweenTransactions,
                         testing::Values(0, 50),  // a quick one, one that waited 50 ms
                         [](const testing::TestParamInfo<int>& info) {
                             // Parameter 0 is named after_a_quick_reply and 50 after_a_long_wait,
                             // so each test has a readable, valid gtest name.
                             return info.param ? "after_a_long_wait" : "after_a_quick_reply";
                         });
