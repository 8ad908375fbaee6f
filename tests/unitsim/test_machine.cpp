// The unit's state machine driven byte by byte with a made-up clock.

#include <gtest/gtest.h>

#include "pc_side.h"
#include "unitsim/unit_machine.h"

namespace unitsim_test {
namespace {

using unitsim::Clock;
using unitsim::MachineOutput;
using unitsim::UnitMachine;

class MachineTest : public ::testing::Test {
protected:
    // Feeds bytes as one chunk; returns the concatenated replies.
    Bytes Feed(const Bytes& bytes, Clock::duration at = {}) {
        MachineOutput out;
        // All bytes share one timestamp, t0_ plus `at`, and the boundaries between replies are
        // lost in the concatenation.
        unit_.Receive(bytes.data(), bytes.size(), t0_ + at, &out);
        Bytes all;
        for (const auto& r : out.replies) all.insert(all.end(), r.bytes.begin(), r.bytes.end());
        return all;
    }

    UnitMachine unit_{6};
    // A fixed base time lets the tests place bytes and ticks at exact offsets.
    Clock::time_point t0_ = Clock::now();
};

TEST_F(MachineTest, HalfFrameIsDroppedAfterSilence) {
    using std::chrono::milliseconds;
    EXPECT_EQ(Feed({0x3F}), kReady);
    const Bytes frame = Frame({0x53, 0xD9, 0x10});
    EXPECT_TRUE(Feed(Bytes(frame.begin(), frame.begin() + 6)).empty());
    // Inside the frame an attention byte is data.
    EXPECT_TRUE(Feed({0x3F}, milliseconds(100)).empty());
    ASSERT_TRUE(unit_.Deadline().has_value());
    // The deadline runs from the latest byte: 100 ms plus kSilenceReset, which the ticks below
    // show to be 500 ms.
    EXPECT_EQ(*unit_.Deadline(), t0_ + milliseconds(100) + UnitMachine::kSilenceReset);
    EXPECT_FALSE(unit_.Tick(t0_ + milliseconds(599)));
    // Tick returns true when it performs the reset at the deadline, 600 ms here, and false one
    // millisecond earlier.
    EXPECT_TRUE(unit_.Tick(t0_ + milliseconds(600)));
    EXPECT_TRUE(unit_.Idle());
    EXPECT_FALSE(unit_.Deadline().has_value());
    EXPECT_EQ(Feed({0x3F}, milliseconds(700)), kReady);
    EXPECT_EQ(unit_.frames_received(), 0u);
}

TEST_F(MachineTest, HalfBlockIsDroppedAfterSilenceAndNothingStored) {
    using std::chrono::milliseconds;
    const auto before = unit_.state();
    EXPECT_EQ(Feed({0x3F}), kReady);
    EXPECT_EQ(Feed(Frame({0x58, 0x17})), kAck);
    // After the execute the unit waits for a raw block, and only four bytes of it arrive.
    EXPECT_EQ(Feed({0x86}), kBlockReady);
    // A cancel byte inside a raw block is data too.
    EXPECT_TRUE(Feed({0x00, 0xF9, 0x3F, 0x86}).empty());
    // Those bytes came at t0_, so the reset falls due at 500 ms, and the partial block leaves the
    // state unchanged.
    EXPECT_TRUE(unit_.Tick(t0_ + milliseconds(500)));
    EXPECT_EQ(unit_.state(), before);
    EXPECT_EQ(Feed({0x3F}, milliseconds(600)), kReady);
}

TEST_F(MachineTest, AcknowledgedCommandWaitsForExecuteWithoutTimeout) {
    EXPECT_EQ(Feed({0x3F}), kReady);
    EXPECT_EQ(Feed(Frame({0x53, 0xD9, 0x11})), kAck);
    // No deadline is armed while the unit waits for the execute. An execute 5 s later therefore
    // still runs and sets the mic volume to 0x11.
    EXPECT_FALSE(unit_.Deadline().has_value());
    EXPECT_EQ(Feed({0x86}, std::chrono::seconds(5)), kAck);
    EXPECT_EQ(unit_.state().current[unitsim::cs::kMicVol], 0x11);
}

TEST_F(MachineTest, RepliesCarryTheFrameCountOfTheirExchange) {
    MachineOutput out;
    // The connect exchange and the next attention byte arrive in one chunk.
    const Bytes connect = Concat(Concat({0xF3}, Frame({0x30, 0x51})), {0x86, 0x3F});
    unit_.Receive(connect.data(), connect.size(), t0_, &out);
    ASSERT_EQ(out.replies.size(), 4u);
    EXPECT_EQ(out.replies[0].frames_at_exchange_start, 0u);  // ready
    EXPECT_EQ(out.replies[2].frames_at_exchange_start, 0u);  // connect status
    // The connect frame was counted before the next exchange began, so the second ready records
    // one frame.
    EXPECT_EQ(out.replies[3].frames_at_exchange_start, 1u);  // next ready
    EXPECT_EQ(out.replies[2].kind, unitsim::ReplyKind::kRecord);
    // The acknowledge is a signal reply, while the status is a record.
    EXPECT_EQ(out.replies[1].kind, unitsim::ReplyKind::kSignal);
}

TEST_F(MachineTest, FrameCheckNamesTheFault) {
    const auto header = *unitsim::ModelHeader(6);
    struct Case {
        int index;
        uint8_t value;
        unitsim::FrameCheck expected;
    };
    // Each case changes one byte of a good 13-byte frame, and CheckFrame names the part that
    // fails.
    const Case cases[] = {
        {0, 0x55, unitsim::FrameCheck::kBadHeader},   {3, 0x13, unitsim::FrameCheck::kBadAddress},
        {8, 0x00, unitsim::FrameCheck::kBadChecksum}, {10, 0x00, unitsim::FrameCheck::kBadTrailer},
        {12, 0x5A, unitsim::FrameCheck::kBadEnd},
    };
    Bytes good = Frame({0x53, 0xD9, 0x10});
    EXPECT_EQ(unitsim::CheckFrame(good.data(), good.size(), header), unitsim::FrameCheck::kOk);
    for (const auto& c : cases) {
        Bytes f = good;
        f[c.index] = c.value;
        EXPECT_EQ(unitsim::CheckFrame(f.data(), f.size(), header), c.expected) << c.index;
    }
    // A frame one byte short gives kBadLength.
    EXPECT_EQ(unitsim::CheckFrame(good.data(), good.size() - 1, header),
              unitsim::FrameCheck::kBadLength);
    // Model 7 has no header, while model 6 does.
    EXPECT_FALSE(unitsim::ModelHeader(7).has_value());
}

TEST_F(MachineTest, KeyRequestOnlyWhileNoFrameIsExpected) {
    // The unit's second RS-232 code acts as a key request, answered with 0x7A when no frame is
    // expected.
    const uint8_t request = unit_.state().rs232_codes[1];
    EXPECT_EQ(Feed({request}), (Bytes{0x7A}));
    // The key request leaves a silence deadline armed, and the tick at kSilenceReset clears it.
    EXPECT_TRUE(unit_.Tick(t0_ + UnitMachine::kSilenceReset));
    EXPECT_EQ(Feed({0x3F}, std::chrono::seconds(1)), kReady);
    // After a ready the same byte starts a frame instead.
    EXPECT_TRUE(Feed({request}, std::chrono::seconds(1)).empty());
    EXPECT_TRUE(unit_.Deadline().has_value());
}

TEST_F(MachineTest, EffectSelectionLoadsSettingsForTheNewKinds) {
    EXPECT_EQ(Feed({0x3F}), kReady);
    // Selecting effect type 0x8E with this frame makes the execute return the 48-byte live preset
    // record.
    EXPECT_EQ(Feed(Frame({0x57, 0x20, 0x00, 0x8E})), kAck);
    const Bytes record = Feed({0x86});
    ASSERT_EQ(record.size(), 48u);
    EXPECT_EQ(record[unitsim::pr::kType], 0x8E);
    EXPECT_EQ(record[unitsim::pr::kRatio], 10);  // echo and reverb together
    EXPECT_EQ(record[unitsim::pr::kRevTime], 60);
    EXPECT_EQ(record[unitsim::pr::kSubTapDelay + 5], 100);
    // The returned record equals the live settings, so the loaded values are stored in the unit as
    // well.
    EXPECT_TRUE(std::equal(record.begin(), record.end(), unit_.state().Live()));
}

}  // namespace
}  // namespace unitsim_test
