// Each named failure mode of the simulator does what its name says.

#include <algorithm>
#include <chrono>
#include <set>

#include "pc_side.h"

namespace unitsim_test {
namespace {

using Ms = std::chrono::milliseconds;

// Any byte outside this fixed list of bytes that the simulator's replies use counts as noise. The
// tests below apply it both to injected noise and to corrupted signal bytes.
bool IsNoise(uint8_t b) {
    for (uint8_t reply : {0x51, 0x9E, 0x15, 0x55, 0xAA, 0x7A, 0x57, 0xE0, 0x62})
        if (b == reply) return false;
    return true;
}

class FaultTest : public UnitFixture {
protected:
    void Use(const unitsim::Faults& f) { sim_.SetFaults(f); }
};

TEST_F(FaultTest, SilentUnitActsButNeverAnswers) {
    unitsim::Faults f;
    f.silent = true;
    Use(f);
    // One chunk holds an attention byte, a frame and an execute byte. That makes three replies
    // (ready, acknowledge and the execute's answer), and all three are suppressed. The command
    // still takes effect and sets the mic volume to 9.
    SendAndSettle(Concat(Concat({0x3F}, Frame({0x53, 0xD9, 0x09})), {0x86}));
    EXPECT_TRUE(port().Drain(100).empty());
    EXPECT_EQ(sim_.GetCounters().replies_suppressed, 3u);
    EXPECT_EQ(sim_.GetCounters().replies_sent, 0u);
    EXPECT_EQ(sim_.State().current[unitsim::cs::kMicVol], 9);
    Use({});
    ExpectNothingPending();
}

TEST_F(FaultTest, NoiseComesBeforeEveryReplyAndIsNeverAReplyByte) {
    unitsim::Faults f;
    f.noise_bytes = 5;
    f.seed = 77;
    Use(f);
    port().Write({0x3F});
    // Five noise bytes come first, then the two ready bytes, so seven are read.
    const Bytes ready = port().Read(7);
    ASSERT_EQ(ready.size(), 7u);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(IsNoise(ready[i])) << static_cast<int>(ready[i]);
    EXPECT_EQ(Bytes(ready.begin() + 5, ready.end()), kReady);

    port().Write(Frame({0x56, 0x29}));
    // Again five noise bytes come before the acknowledge, which is the sixth byte.
    EXPECT_EQ(port().Read(6).back(), 0x51);
    port().Write({0x86});
    // The 40-byte logo record also arrives behind five noise bytes, 45 bytes in all.
    const Bytes logo = port().Read(45);
    const auto state = sim_.State();
    EXPECT_EQ(Bytes(logo.begin() + 5, logo.end()), Bytes(state.logo.begin(), state.logo.end()));
}

TEST_F(FaultTest, FlippedBytesArriveWithTheirLowestBitChanged) {
    unitsim::Faults f;
    // Ready is 9E 51 (bytes 0 and 1), the frame's acknowledge 51 (byte 2),
    // then the 40-byte logo record from byte 3.
    f.flip_bytes = {1, 3 + 7};
    Use(f);
    port().Write({0x3F});
    EXPECT_EQ(port().Read(2), (Bytes{0x9E, 0x50}));
    port().Write(Frame({0x56, 0x29}));
    EXPECT_EQ(port().Read(1), (Bytes{0x51}));
    port().Write({0x86});
    const Bytes logo = port().Read(40);
    const auto state = sim_.State();
    Bytes expected(state.logo.begin(), state.logo.end());
    // Reply byte 10 is logo byte 10 - 3 = 7, so only that byte of the record has its lowest bit
    // changed. Reply byte 1 turned the ready's 51 into 50.
    expected[7] ^= 0x01;
    EXPECT_EQ(logo, expected);
    EXPECT_EQ(sim_.GetCounters().bytes_flipped, 2u);
    // 2 ready bytes + 1 acknowledge + 40 logo bytes = 43 reply bytes counted under these faults.
    EXPECT_EQ(sim_.GetCounters().reply_bytes, 43u);
    // Counting starts again with the next faults.
    Use({});
    EXPECT_EQ(sim_.GetCounters().reply_bytes, 0u);
}

TEST_F(FaultTest, DelayHoldsEveryReply) {
    unitsim::Faults f;
    f.reply_delay_ms = 150;
    Use(f);
    const auto start = std::chrono::steady_clock::now();
    port().Write({0x3F});
    // The longer read timeout leaves room for the 150 ms hold.
    EXPECT_EQ(port().Read(2, 3000), kReady);
    EXPECT_GE(std::chrono::steady_clock::now() - start, Ms(150));
}

TEST_F(FaultTest, StopAfterFramesEndsAnswersWithTheNextExchange) {
    unitsim::Faults f;
    // With a limit of one frame, the connect exchange that carries that frame is still answered in
    // full: ready, acknowledge and the 7-byte status.
    f.stop_after_frames = 1;
    Use(f);
    port().Write({0xF3});
    ASSERT_EQ(port().Read(2), kReady);
    port().Write(Frame({0x30, 0x51}));
    ASSERT_EQ(port().Read(1), kAck);
    port().Write({0x86});
    EXPECT_EQ(port().Read(7).size(), 7u);

    // This exchange starts after one frame has been received, so its ready is suppressed, giving
    // exactly one suppressed reply.
    SendAndSettle({0x3F});
    EXPECT_TRUE(port().Drain(100).empty());
    EXPECT_EQ(sim_.GetCounters().replies_suppressed, 1u);

    // With the limit at 0, even the attention byte after reinstalling the faults gets no ready.
    f.stop_after_frames = 0;
    Use(f);
    SendAndSettle({0xF3});
    EXPECT_TRUE(port().Drain(50).empty());
}

TEST_F(FaultTest, PacedRecordTakesItsTimeOnTheWire) {
    unitsim::Faults f;
    f.pace_bytes = true;
    Use(f);
    port().Write({0x3F});
    ASSERT_EQ(port().Read(2), kReady);
    port().Write(Frame({0x50, 0x12}));
    ASSERT_EQ(port().Read(1), kAck);
    // Timing starts just before the execute byte. 149 gaps of 260 µs come to about 38.7 ms, so the
    // 30 ms bound leaves slack for the 150-byte current settings record.
    const auto start = std::chrono::steady_clock::now();
    port().Write({0x86});
    const Bytes record = port().Read(150);
    EXPECT_GE(std::chrono::steady_clock::now() - start, Ms(30));  // 149 gaps of 260 us
    const auto state = sim_.State();
    EXPECT_EQ(record, Bytes(state.current.begin(), state.current.end()));
}

TEST_F(FaultTest, SkippedOutgoingBlockIsNeverSent) {
    unitsim::Faults f;
    f.skip_block = 2;
    Use(f);
    // Blocks are numbered from 0. Block 0 comes back from the command itself and block 1 from the
    // next execute byte, both 81 bytes. The third execute would fetch block 2, which is skipped.
    EXPECT_EQ(Command({0x58, 0x2A}, 81).size(), 81u);
    port().Write({0x86});
    EXPECT_EQ(port().Read(81).size(), 81u);
    SendAndSettle({0x86});
    EXPECT_TRUE(port().Drain(100).empty());
    // The cancel ends the transfer, so no exchange is left open.
    SendAndSettle({0xF9});
    ExpectNothingPending();
}

TEST_F(FaultTest, SkippedIncomingBlockIsNeitherStoredNorAcknowledged) {
    unitsim::Faults f;
    f.skip_block = 3;
    Use(f);
    const auto before = sim_.State();
    EXPECT_EQ(Command({0x58, 0x17}, 3), kBlockReady);
    for (int k = 0; k < 4; ++k) {
        // Each incoming block is its index byte followed by 80 data bytes, all 0x40 + k. A stored
        // preset can therefore be recognised by its first byte.
        port().Write(Concat({static_cast<uint8_t>(k)}, Bytes(80, static_cast<uint8_t>(0x40 + k))));
        // Block 3 is the skipped one and gets no acknowledge, which is why no read follows it.
        if (k < 3) {
            EXPECT_EQ(port().Read(1), kAck) << k;
        }
    }
    ExpectNothingPending();
    const auto after = sim_.State();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(after.presets[k][0], 0x40 + k) << k;
    // Presets 3 to 6 keep their earlier contents: block 3 was dropped and no blocks after it were
    // sent.
    for (int k = 3; k < 7; ++k) EXPECT_EQ(after.presets[k], before.presets[k]) << k;
}

// Sends attention probes; true where a ready was sent, from the counters.
std::vector<bool> ProbePattern(unitsim::Simulator& sim, PcPort& port, int probes) {
    std::vector<bool> pattern;
    for (int i = 0; i < probes; ++i) {
        // Waiting until the simulator has taken every written byte before reading the counters
        // makes each before/after pair cover exactly one probe.
        EXPECT_TRUE(sim.WaitForBytes(port.written(), Ms(2000)));
        const auto before = sim.GetCounters();
        port.Write({0x3F});
        EXPECT_TRUE(sim.WaitForBytes(port.written(), Ms(2000)));
        const auto after = sim.GetCounters();
        pattern.push_back(after.replies_sent > before.replies_sent);
        // Every probe yields exactly one reply, either sent or dropped.
        EXPECT_EQ(after.replies_sent + after.replies_dropped,
                  before.replies_sent + before.replies_dropped + 1);
    }
    return pattern;
}

TEST_F(FaultTest, SeededDropIsReproducible) {
    unitsim::Faults f;
    f.drop_percent = 50;
    f.seed = 1234;
    Use(f);
    const auto first = ProbePattern(sim_, port(), 24);
    // Reinstalling the same faults restarts the seeded sequence, so the second run must match the
    // first.
    Use(f);
    const auto second = ProbePattern(sim_, port(), 24);
    EXPECT_EQ(first, second);
    const auto sent = std::count(first.begin(), first.end(), true);
    EXPECT_GT(sent, 0);
    // A count between 1 and 23 out of 24 shows that the 50 percent drop both sends and drops.
    EXPECT_LT(sent, 24);

    Bytes expected;
    // Nothing was read while probing, so the readies of both runs are still queued: 2 × sent ready
    // pairs, and nothing after them.
    for (int i = 0; i < 2 * sent; ++i)
        expected.insert(expected.end(), kReady.begin(), kReady.end());
    EXPECT_EQ(port().Read(expected.size()), expected);
    EXPECT_TRUE(port().Drain(50).empty());
}

TEST_F(FaultTest, CorruptionChangesSignalsAndTruncatesRecords) {
    unitsim::Faults f;
    f.corrupt_percent = 100;
    Use(f);
    port().Write({0x3F});
    const Bytes ready = port().Read(2);
    ASSERT_EQ(ready.size(), 2u);
    // Corruption keeps the ready's first byte 9E but turns its second into a byte no reply uses.
    EXPECT_EQ(ready[0], 0x9E);
    EXPECT_TRUE(IsNoise(ready[1]));

    SendAndSettle(Frame({0x56, 0x29}));
    const Bytes ack = port().Read(1);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_TRUE(IsNoise(ack[0]));

    SendAndSettle({0x86});
    const Bytes logo = port().Drain(100);
    const auto state = sim_.State();
    ASSERT_GE(logo.size(), 1u);
    ASSERT_LT(logo.size(), 40u);
    // The truncated logo is a strict prefix of the real record, 1 to 39 bytes long.
    EXPECT_TRUE(std::equal(logo.begin(), logo.end(), state.logo.begin()));
    // The ready, the acknowledge and the logo were each corrupted once.
    EXPECT_EQ(sim_.GetCounters().replies_corrupted, 3u);
}

// True when `got` is `record` with one run of 1-5 noise bytes put in
// somewhere.
bool IsRecordWithNoise(const Bytes& got, const Bytes& record) {
    // The inserted run must be at least 1 and at most 5 bytes long.
    if (got.size() <= record.size() || got.size() > record.size() + 5) return false;
    const size_t extra = got.size() - record.size();
    // Every insertion point is tried, including at == record.size() for noise appended at the end.
    // Example: a 40-byte record received as 43 bytes with noise at 10 has got[0..10) equal to
    // record[0..10), got[10..13) noise, and got[13..43) equal to record[10..40).
    for (size_t at = 0; at <= record.size(); ++at) {
        // Once the prefix before `at` differs, it differs for every larger `at` too, so the search
        // can stop with false.
        if (!std::equal(record.begin(), record.begin() + at, got.begin())) return false;
        if (std::equal(record.begin() + at, record.end(), got.begin() + at + extra) &&
            std::all_of(got.begin() + at, got.begin() + at + extra, IsNoise))
            return true;
    }
    return false;
}

TEST_F(FaultTest, RecordNoiseLengthensRecordsAndLeavesSignalsAlone) {
    unitsim::Faults f;
    f.record_noise_percent = 100;
    f.seed = 5;
    const auto logo = sim_.State().logo;
    const Bytes record(logo.begin(), logo.end());
    std::vector<Bytes> seen;
    for (int round = 0; round < 2; ++round) {
        Use(f);  // restarts the seeded sequence
        for (int i = 0; i < 6; ++i) {
            port().Write({0x3F});
            ASSERT_EQ(port().Read(2), kReady);
            port().Write(Frame({0x56, 0x29}));
            ASSERT_EQ(port().Read(1), kAck);
            // Only records may be noised, so the ready and acknowledge above are read exactly.
            SendAndSettle({0x86});
            const Bytes got = port().Drain(50);
            EXPECT_TRUE(IsRecordWithNoise(got, record)) << "size " << got.size();
            if (round == 0) {
                seen.push_back(got);
            } else {
                EXPECT_EQ(got, seen[i]) << "the same seed gives the same noise";
            }
        }
    }
    // Six records in each of two rounds.
    EXPECT_EQ(sim_.GetCounters().records_noised, 12u);
    // Before, inside and after: not always in the same place.
    std::set<size_t> first_difference;
    for (const Bytes& got : seen) {
        // std::mismatch gives where got first departs from the record. When noise is only
        // appended, this is 40, the record's end.
        first_difference.insert(static_cast<size_t>(
            std::mismatch(record.begin(), record.end(), got.begin()).first - record.begin()));
    }
    EXPECT_GT(first_difference.size(), 1u);
}

}  // namespace
}  // namespace unitsim_test
