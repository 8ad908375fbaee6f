// The unit's framing and control bytes, seen from the PC's end of the line.

#include <poll.h>

#include <cerrno>
#include <functional>

#include "pc_side.h"

namespace unitsim_test {
namespace {

class LinkTest : public UnitFixture {};

TEST_F(LinkTest, BothAttentionBytesGetReady) {
    for (uint8_t attention : {0x3F, 0xF3}) {
        SCOPED_TRACE(static_cast<int>(attention));
        port().Write({attention});
        EXPECT_EQ(port().Read(2), kReady);
    }
}

TEST_F(LinkTest, WellFormedFrameIsAcknowledgedAndLogged) {
    port().Write({0x3F});
    ASSERT_EQ(port().Read(2), kReady);
    port().Write(Frame({0x53, 0xD9, 0x1A}));
    EXPECT_EQ(port().Read(1), kAck);

    ASSERT_EQ(sim_.ReceivedFrames().size(), 1u);
    EXPECT_EQ(sim_.ReceivedFrames()[0], (Bytes{0x53, 0xD9, 0x1A}));
    // The raw byte log keeps the attention byte and the whole frame, while the frame log holds
    // only the payload.
    const Bytes expected_bytes = Concat({0x3F}, Frame({0x53, 0xD9, 0x1A}));
    EXPECT_EQ(sim_.ReceivedBytes(), expected_bytes);
    sim_.ClearLog();
    EXPECT_TRUE(sim_.ReceivedBytes().empty());
    EXPECT_TRUE(sim_.ReceivedFrames().empty());
}

TEST_F(LinkTest, ChecksumWrapsAndPayloadMayHoldControlBytes) {
    // 0x3F and 0xF9 inside a frame are data; FF + 02 sums to 01.
    port().Write({0x3F});
    ASSERT_EQ(port().Read(2), kReady);
    // The payload holds attention, cancel and execute bytes, yet the unit still waits for the
    // frame's end and acknowledges it.
    port().Write(Frame({0xFF, 0x02, 0x3F, 0xF9, 0x86}));
    EXPECT_EQ(port().Read(1), kAck);
    // For a two-byte payload the checksum sits at index 7, so it can be read directly from the
    // built frame.
    EXPECT_EQ(Frame({0xFF, 0x02})[7], 0x01);
}

// One broken-frame case: a name for the trace and a change applied to a valid frame.
struct BadFrame {
    const char* name;
    std::function<void(Bytes&)> spoil;
};

TEST_F(LinkTest, BadFramesGetNoAnswer) {
    const BadFrame cases[] = {
        {"header of model 0",
         [](Bytes& f) {
             // A header built for model 0 is rejected by the fixture's unit.
             f = Frame({0x53, 0xD9, 0x10}, 0);
         }},
        {"second header byte", [](Bytes& f) { f[1] = 0x6C; }},
        {"third header byte", [](Bytes& f) { f[2] = 0xC8; }},
        {"address",
         [](Bytes& f) {
             // A frame with address 0x15, which this unit does not accept.
             f = Frame({0x53, 0xD9, 0x10}, 6, 0x15);
         }},
        {"checksum", [](Bytes& f) { f[8] ^= 0x01; }},
        {"first trailer byte", [](Bytes& f) { f[9] = 0x55; }},
        {"third trailer byte", [](Bytes& f) { f[11] = 0xC8; }},
        {"end mark", [](Bytes& f) { f[12] = 0xA4; }},
    };
    uint64_t bad = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port().Write({0x3F});
        ASSERT_EQ(port().Read(2), kReady);
        // For this three-byte payload the frame is 13 bytes: header at 0-2, address at 3, checksum
        // at 8, trailer at 9-11 and end mark at 12. These are the indices the cases change.
        Bytes frame = Frame({0x53, 0xD9, 0x10});
        c.spoil(frame);
        port().Write(frame);
        // A bad frame gets no acknowledge and no later reply, and bad_frames rises by exactly one
        // per case.
        ExpectNothingPending();
        EXPECT_EQ(sim_.GetCounters().bad_frames, ++bad);
    }
    EXPECT_TRUE(sim_.ReceivedFrames().empty());
    // Payload 0x10 would set the mic volume, but no frame was accepted, so it stays 26.
    EXPECT_EQ(sim_.State().current[unitsim::cs::kMicVol], 26);
}

TEST_F(LinkTest, ConnectAndDisconnectHandshakes) {
    port().Write({0xF3});
    ASSERT_EQ(port().Read(2), kReady);
    port().Write(Frame({0x30, 0x51}));
    ASSERT_EQ(port().Read(1), kAck);
    port().Write({0x86});
    const Bytes status = port().Read(7);
    ASSERT_EQ(status.size(), 7u);
    // The 7-byte status starts with 0x15 and ends with 0x51, and 0x15 appears nowhere else in it.
    EXPECT_EQ(status[0], 0x15);
    EXPECT_EQ(status[6], 0x51);
    for (int i = 1; i < 6; ++i) EXPECT_NE(status[i], 0x15) << "a second 0x15 at " << i;

    port().Write({0xF3});
    ASSERT_EQ(port().Read(2), kReady);
    port().Write(Frame({0x30, 0x00}));
    ASSERT_EQ(port().Read(1), kAck);
    // After the disconnect frame, the execute byte gets only an acknowledge.
    port().Write({0x86});
    EXPECT_EQ(port().Read(1), kAck);
    ExpectNothingPending();
}

TEST_F(LinkTest, CancelAbandonsStreamedTransferAndNextAttentionWorks) {
    // The name transfer is left open after its first 12-byte record.
    EXPECT_EQ(Command({0x50, 0x31}, 12).size(), 12u);  // first name record
    SendAndSettle({0xF9});
    EXPECT_TRUE(port().Drain(100).empty());
    // Execute bytes after a cancel belong to no exchange.
    SendAndSettle({0x86});
    EXPECT_TRUE(port().Drain(100).empty());
    ExpectNothingPending();
}

TEST_F(LinkTest, CancelDropsTheRestOfWhatArrivedWithIt) {
    port().Write({0x3F});
    ASSERT_EQ(port().Read(2), kReady);
    // The attention byte that arrives in the same chunk as the cancel is discarded, so no ready
    // follows.
    SendAndSettle({0xF9, 0x3F});
    EXPECT_TRUE(port().Drain(100).empty());
    ExpectNothingPending();
}

TEST_F(LinkTest, AttentionWhileAwaitingExecuteStartsNewExchange) {
    port().Write({0x3F});
    ASSERT_EQ(port().Read(2), kReady);
    port().Write(Frame({0x53, 0xD9, 0x05}));
    ASSERT_EQ(port().Read(1), kAck);
    // An attention byte after the acknowledge drops the pending command. The later execute gets
    // nothing, and the mic volume stays 26 rather than 5.
    port().Write({0x3F});
    EXPECT_EQ(port().Read(2), kReady);
    SendAndSettle({0x86});  // no command is pending any more
    EXPECT_TRUE(port().Drain(100).empty());
    EXPECT_EQ(sim_.State().current[unitsim::cs::kMicVol], 26);
}

TEST_F(LinkTest, AttentionWhileStreamingStartsNewExchange) {
    const auto logo = sim_.State().logo;
    EXPECT_EQ(Command({0x50, 0x31}, 12).size(), 12u);
    // A new command started mid-stream still gets the full 40-byte logo.
    EXPECT_EQ(Command({0x56, 0x29}, 40), Bytes(logo.begin(), logo.end()));
}

TEST_F(LinkTest, HalfFrameIsDroppedAfterSilence) {
    port().Write({0x3F});
    ASSERT_EQ(port().Read(2), kReady);
    const Bytes frame = Frame({0x53, 0xD9, 0x05});
    // Only the first 7 of the frame's 13 bytes are sent, and up to 3 s are allowed for the silence
    // reset.
    port().Write(Bytes(frame.begin(), frame.begin() + 7));
    ASSERT_TRUE(sim_.WaitForCounters(
        [](const unitsim::Counters& c) { return c.silence_resets == 1; }, std::chrono::seconds(3)));
    ExpectNothingPending();
    EXPECT_TRUE(sim_.ReceivedFrames().empty());
}

TEST_F(LinkTest, UnknownCommandIsAcknowledgedButNotCarriedOut) {
    // The frame is acknowledged, yet the command only raises the unknown-command counter.
    CommandWithoutReply({0x01, 0x02, 0x03});
    EXPECT_EQ(sim_.GetCounters().unknown_commands, 1u);
}

TEST_F(LinkTest, DisconnectHangsUpThePcSide) {
    sim_.Disconnect();
    pollfd p{port().fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    uint8_t b = 0;
    const ssize_t n = ::read(port().fd(), &b, 1);
    // Either end-of-file or EIO from read is accepted as the hang-up.
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n;
    sim_.Disconnect();  // twice is harmless
}

TEST_F(LinkTest, PcSideMayCloseAndReopen) {
    // The old port is closed before the same device path is opened again.
    port_.reset();
    port_ = std::make_unique<PcPort>(sim_.DevicePath());
    ASSERT_TRUE(port().ok());
    port().Write({0x3F});
    EXPECT_EQ(port().Read(2), kReady);
}

TEST(SimulatorLifecycle, RefusesUnknownModelAndStopsTwice) {
    // Start refuses model 9 and records an error message.
    unitsim::Simulator bad(9);
    EXPECT_FALSE(bad.Start());
    EXPECT_FALSE(bad.LastError().empty());

    unitsim::Simulator sim(0);
    ASSERT_TRUE(sim.Start());
    PcPort port(sim.DevicePath());
    port.Write({0x3F});
    ASSERT_EQ(port.Read(2), kReady);
    port.Write(Frame({0x53, 0xD9, 0x10}, 0));  // model 0 header accepted by a model-0 unit
    EXPECT_EQ(port.Read(1), kAck);
    // A second Stop is expected to do nothing harmful.
    sim.Stop();
    sim.Stop();
}

}  // namespace
}  // namespace unitsim_test
