// The traffic trace: what went out and came in, in order, with the state it
// belonged to; bounded, and honest about what it had to drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "senlink/protocol/trace.h"
#include "senlink/senlink.h"
#include "support/raw_pty.h"
#include "unitsim/simulator.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Consecutive events of one direction and state, joined.
struct TraceRun {
    int direction;
    int state;
    Bytes bytes;
    // Equality and the printer below let EXPECT_EQ compare whole run lists and show a failing run
    // as direction, state and hex bytes.
    bool operator==(const TraceRun& o) const {
        return direction == o.direction && state == o.state && bytes == o.bytes;
    }
};

std::ostream& operator<<(std::ostream& os, const TraceRun& r) {
    os << (r.direction == senlink::kTraceTx ? "TX" : "RX") << " state " << r.state << ":";
    for (uint8_t b : r.bytes) os << ' ' << std::hex << static_cast<int>(b) << std::dec;
    return os;
}

// Everything one drain collected: the events, the drop counts summed over every read, and the
// total bytes the events carry, which the flood test balances against the simulator.
struct Drained {
    std::vector<SenlinkTraceEvent> events;
    uint64_t dropped = 0;
    uint64_t bytes = 0;
};

// Reads in chunks of 500 until a read returns neither events nor a drop; a read can report a drop
// with no events, so stopping on n == 0 alone could leave a gap unreported.
Drained DrainTrace() {
    Drained d;
    std::vector<SenlinkTraceEvent> chunk(500);
    for (;;) {
        uint64_t dropped = 0;
        int n = SenlinkTraceRead(chunk.data(), static_cast<int>(chunk.size()), &dropped);
        d.dropped += dropped;
        if (n == 0 && dropped == 0) break;
        for (int i = 0; i < n; ++i) {
            d.events.push_back(chunk[i]);
            d.bytes += static_cast<uint64_t>(chunk[i].length);
        }
    }
    return d;
}

// Joins consecutive events of the same direction and state, so a block split across several events
// compares as one run.
std::vector<TraceRun> Runs(const std::vector<SenlinkTraceEvent>& events) {
    std::vector<TraceRun> runs;
    for (const SenlinkTraceEvent& e : events) {
        if (runs.empty() || runs.back().direction != e.direction || runs.back().state != e.state) {
            runs.push_back({e.direction, e.state, {}});
        }
        runs.back().bytes.insert(runs.back().bytes.end(), e.bytes, e.bytes + e.length);
    }
    return runs;
}

class TraceTest : public testing::Test {
protected:
    // Tracing is turned off and the queue drained so each test starts empty; the record is marked
    // connected with model 6 so that SendData does not refuse with LINK_NOT_CONNECTED.
    void SetUp() override {
        ASSERT_TRUE(sim_.Start()) << sim_.LastError();
        ASSERT_TRUE(testsupport::OpenLinkOn(sim_.DevicePath()));
        d_.model = 6;
        d_.connected = 1;
        SenlinkTraceEnable(0);
        DrainTrace();
    }
    // Disables and drains the trace so nothing queued here reaches the next test, then closes the
    // link.
    void TearDown() override {
        SenlinkTraceEnable(0);
        DrainTrace();
        CloseConnection();
        SetPortDevice(1, nullptr);
    }
    // Sends one fixed three-byte payload; kFrame is the frame the unit is expected to receive for
    // it.
    int SendVolume() {
        uint8_t payload[3] = {0x53, 0xD9, 0x1A};
        return d_.SendData(payload, 3);
    }

    unitsim::Simulator sim_{6};
    CQVDATA d_;
};

// The three payload bytes sit inside the frame at indices 5 to 7.
const Bytes kFrame = {0x53, 0x77, 0xC0, 0x14, 3, 0x53, 0xD9, 0x1A, 0x46, 0x53, 0x77, 0xC0, 0xA5};

}  // namespace

// One SendData shows as three exchanges in states 1, 2 and 3, each a transmit run followed by a
// receive run.
TEST_F(TraceTest, SeesExactlyTheBytesOfOneTransactionInOrder) {
    SenlinkTraceEnable(1);
    ASSERT_EQ(SendVolume(), LINK_OK);
    Drained d = DrainTrace();
    EXPECT_EQ(d.dropped, 0u);
    const std::vector<TraceRun> expected = {
        {senlink::kTraceTx, 1, {0x3F}}, {senlink::kTraceRx, 1, {0x9E, 0x51}},
        {senlink::kTraceTx, 2, kFrame}, {senlink::kTraceRx, 2, {0x51}},
        {senlink::kTraceTx, 3, {0x86}}, {senlink::kTraceRx, 3, {0x51}},
    };
    EXPECT_EQ(Runs(d.events), expected);
    // Timestamps may repeat but must never go backwards.
    for (size_t i = 1; i < d.events.size(); ++i) {
        EXPECT_LE(d.events[i - 1].time_ns, d.events[i].time_ns) << i;
    }
}

// With tracing off nothing is queued, and enabling it again while it is already on empties the
// queue.
TEST_F(TraceTest, RecordsNothingWhileOffAndStartsEmpty) {
    ASSERT_EQ(SendVolume(), LINK_OK);
    // Starts at 99 to show that a read writes 0 rather than leaving the value alone.
    uint64_t dropped = 99;
    SenlinkTraceEvent e;
    EXPECT_EQ(SenlinkTraceRead(&e, 1, &dropped), 0);
    EXPECT_EQ(dropped, 0u);

    SenlinkTraceEnable(1);
    ASSERT_EQ(SendVolume(), LINK_OK);
    SenlinkTraceEnable(0);
    ASSERT_EQ(SendVolume(), LINK_OK);  // not recorded
    // Six runs means only the traced call was kept; the untraced call after it added nothing.
    EXPECT_EQ(Runs(DrainTrace().events).size(), 6u);

    SenlinkTraceEnable(1);
    ASSERT_EQ(SendVolume(), LINK_OK);
    SenlinkTraceEnable(1);  // empties again
    EXPECT_TRUE(DrainTrace().events.empty());
}

// With 150 noise bytes before every reply, 300 transactions overflow the queue; it must never hold
// more than kTraceCapacity events, and the bytes shown plus the bytes counted as dropped must
// equal everything that crossed the line.
TEST_F(TraceTest, AFloodStaysBoundedAndCountsWhatWasNotShown) {
    unitsim::Faults f;
    f.noise_bytes = 150;  // before every reply; still leaves room for the reply
    sim_.SetFaults(f);
    sim_.ClearLog();
    SenlinkTraceEnable(1);
    constexpr int kCalls = 300;
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(SendVolume(), LINK_OK) << i;

    // Ready, acknowledge and acknowledge, each after the noise.
    const uint64_t received = kCalls * (3 * 150u + 2 + 1 + 1);
    // What the unit received is what the link sent, so the simulator's log, cleared above, gives
    // the transmit total.
    const uint64_t sent = sim_.ReceivedBytes().size();
    Drained d = DrainTrace();
    EXPECT_LE(d.events.size(), static_cast<size_t>(senlink::kTraceCapacity));
    EXPECT_GT(d.dropped, 0u);
    // Drop counts are in bytes, not events, so they add straight to the byte total; received is
    // 300 × (450 + 2 + 1 + 1) = 136200 bytes.
    EXPECT_EQ(d.bytes + d.dropped, sent + received);

    // Room again: the next transaction is seen whole.
    sim_.SetFaults(unitsim::Faults{});
    ASSERT_EQ(SendVolume(), LINK_OK);
    Drained next = DrainTrace();
    EXPECT_EQ(next.dropped, 0u);
    EXPECT_EQ(Runs(next.events).size(), 6u);
}

// Fills the queue with kTraceCapacity one-byte events, then adds a ten-byte block that is dropped;
// the gap must be reported only after the events queued before it, and an event queued after the
// gap comes after the report.
TEST(TraceQueue, ReportsEachGapBeforeTheEventsAfterIt) {
    SenlinkTraceEnable(1);
    const uint8_t byte = 0x42;
    for (int i = 0; i < senlink::kTraceCapacity; ++i) {
        senlink::TraceBytes(senlink::kTraceTx, 0, &byte, 1);
    }
    const Bytes ten(10, 0x01);
    senlink::TraceBytes(senlink::kTraceRx, 0, ten.data(), 10);  // full: dropped

    std::vector<SenlinkTraceEvent> out(senlink::kTraceCapacity);
    uint64_t dropped = 99;
    // Reading five events frees room, so the later 0x77 byte is accepted and queued behind the
    // gap.
    EXPECT_EQ(SenlinkTraceRead(out.data(), 5, &dropped), 5);
    EXPECT_EQ(dropped, 0u);
    const uint8_t after = 0x77;
    senlink::TraceBytes(senlink::kTraceRx, 0, &after, 1);  // queued behind the gap

    EXPECT_EQ(SenlinkTraceRead(out.data(), senlink::kTraceCapacity, &dropped),
              senlink::kTraceCapacity - 5);
    EXPECT_EQ(dropped, 0u) << "the gap comes after these";
    ASSERT_EQ(SenlinkTraceRead(out.data(), senlink::kTraceCapacity, &dropped), 1);
    EXPECT_EQ(dropped, 10u);
    EXPECT_EQ(out[0].bytes[0], 0x77);

    // Once the gap has been reported, a ten-byte block is accepted again and comes back as a
    // single event.
    senlink::TraceBytes(senlink::kTraceTx, 0, ten.data(), 10);
    EXPECT_EQ(SenlinkTraceRead(out.data(), 5, &dropped), 1);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(out[0].length, 10);
    SenlinkTraceEnable(0);
}

// A 200-byte block comes back as four events with the block's state, the last starting at byte 192
// and holding the remaining 8 bytes.
TEST(TraceQueue, LongBlocksTakeSeveralEventsAndAGapAtTheEndIsStillReported) {
    SenlinkTraceEnable(1);
    Bytes block(200);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    senlink::TraceBytes(senlink::kTraceRx, 642, block.data(), 200);
    std::vector<SenlinkTraceEvent> out(8);
    uint64_t dropped = 0;
    ASSERT_EQ(SenlinkTraceRead(out.data(), 8, &dropped), 4);
    EXPECT_EQ(out[0].length + out[1].length + out[2].length + out[3].length, 200);
    EXPECT_EQ(out[3].length, 200 - 3 * 64);
    EXPECT_EQ(out[3].bytes[0], 192);
    EXPECT_EQ(out[2].state, 642);

    for (int i = 0; i < senlink::kTraceCapacity; ++i) {
        senlink::TraceBytes(senlink::kTraceTx, 0, block.data(), 1);
    }
    // The queue is full again, so these 7 bytes are dropped; the gap is reported by a read that
    // returns no events, and the read after that reports nothing.
    senlink::TraceBytes(senlink::kTraceTx, 0, block.data(), 7);
    std::vector<SenlinkTraceEvent> all(senlink::kTraceCapacity);
    EXPECT_EQ(SenlinkTraceRead(all.data(), senlink::kTraceCapacity, &dropped),
              senlink::kTraceCapacity);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(SenlinkTraceRead(all.data(), senlink::kTraceCapacity, &dropped), 0);
    EXPECT_EQ(dropped, 7u);
    EXPECT_EQ(SenlinkTraceRead(all.data(), senlink::kTraceCapacity, &dropped), 0);
    EXPECT_EQ(dropped, 0u);
    SenlinkTraceEnable(0);
}

namespace {
struct ExpectedCase {
    int state;
    const char* text;
};
}  // namespace

class ExpectedReply : public testing::TestWithParam<ExpectedCase> {};

// SenlinkExpectedReply names the reply awaited in a given state; states 0 and 4 and negative
// states read as idle.
TEST_P(ExpectedReply, NamesWhatTheRecogniserWaitsFor) {
    EXPECT_STREQ(SenlinkExpectedReply(GetParam().state), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    States, ExpectedReply,
    testing::Values(ExpectedCase{0, "idle"}, ExpectedCase{4, "idle"}, ExpectedCase{-5, "idle"},
                    ExpectedCase{1, "ready"}, ExpectedCase{2, "acknowledge"},
                    ExpectedCase{18, "connect status"},
                    ExpectedCase{50, "program record or empty program"},
                    ExpectedCase{66, "infrared code table"}, ExpectedCase{162, "block ready"},
                    ExpectedCase{196, "effect preset record"}, ExpectedCase{290, "logo"},
                    ExpectedCase{306, "administrator reply"}, ExpectedCase{320, "code accepted"},
                    ExpectedCase{514, "program name"}, ExpectedCase{642, "current-state record"},
                    ExpectedCase{770, "memory block"}, ExpectedCase{114, "unlock accepted"}),
    [](const testing::TestParamInfo<ExpectedCase>& info) {
        // gtest parameter names allow only letters, digits and underscores, so a negative state is
        // named state_0_negative instead of using a minus sign.
        return "state_" + std::to_string(info.param.state < 0 ? 0 : info.param.state) +
               (info.param.state < 0 ? "_negative" : "");
    });
