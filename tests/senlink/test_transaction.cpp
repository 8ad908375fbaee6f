// One framed transaction against a unit scripted byte by byte on the far end
// of a pseudo-terminal: success, each missed reply with its cancel byte, the
// connect retries and the wait hook.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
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

// The payload used by every SendData test; kSendDataFrame is the framed form the unit must receive
// for it.
constexpr uint8_t kFrameSend[] = {0x53, 0xD9, 26};
const Bytes kSendDataFrame = {0x53, 0x77, 0xC0, 0x14, 3,    0x53, 0xD9,
                              26,   0x46, 0x53, 0x77, 0xC0, 0xA5};

// Joins byte sequences in order to build an expected transmit log.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class TransactionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.ok());
        ASSERT_TRUE(OpenLinkOn(pty_.path()));
        d_.model = 6;
        d_.connected = 1;
    }
    // The unit thread is joined before the link closes, so a script still reading is not cut off.
    void TearDown() override {
        if (unit_.joinable()) unit_.join();
        CloseConnection();
        SetPortDevice(1, nullptr);
    }
    // The unit's side, run while the operation runs on the test thread.
    void Script(std::function<void(RawPty&)> script) {
        // The thread uses this fixture, so it must be joined by Transmitted or TearDown; assigning
        // unit_ while an earlier script is still joinable would terminate the process, so each
        // test runs one script.
        unit_ = std::thread([this, script] { script(pty_); });
    }
    // Joins first, so received_ is complete and no longer being written when it is returned.
    Bytes Transmitted() {
        if (unit_.joinable()) unit_.join();
        return received_;
    }
    // Reads the next n bytes into the record of what the unit received.
    Bytes Take(RawPty& pty, size_t n) {
        // Waits up to two seconds; an empty result means the host sent nothing in that time, which
        // the connect test uses to stop counting.
        Bytes got = pty.Read(n, 2000ms);
        received_.insert(received_.end(), got.begin(), got.end());
        return got;
    }
    // Reads until the line stays quiet; past a missed reply the cancel byte
    // comes only after the one-second wait.
    void TakeRest(RawPty& pty, std::chrono::milliseconds quiet = 200ms) {
        Bytes got = pty.ReadUntilQuiet(quiet);
        received_.insert(received_.end(), got.begin(), got.end());
    }
    // A unit that answers a whole SendData: ready, acknowledge, done.
    void AnswerSendData(RawPty& pty) {
        // The host sends one attention byte and gets a two-byte ready, sends the frame and gets an
        // acknowledge, then sends the execute byte and gets a final acknowledge.
        Take(pty, 1);
        pty.Write({0x9E, 0x51});
        Take(pty, kSendDataFrame.size());
        pty.Write({0x51});
        Take(pty, 1);
        pty.Write({0x51});
        TakeRest(pty);
    }

    RawPty pty_;
    CQVDATA d_;
    std::thread unit_;
    Bytes received_;
};

}  // namespace

// sendstat must read 0 again once SendData returns.
TEST_F(TransactionTest, SendDataRunsAttentionFrameAndExecute) {
    Script([this](RawPty& pty) { AnswerSendData(pty); });
    Bytes payload(std::begin(kFrameSend), std::end(kFrameSend));
    EXPECT_EQ(d_.SendData(payload.data(), 3), LINK_OK);
    EXPECT_EQ(sendstat.load(), 0);
    EXPECT_EQ(Transmitted(), Cat({{0x3F}, kSendDataFrame, {0x86}}));
}

// With no ready at all, SendData returns LINK_NO_READY; the script listens for 1.5 s so it catches
// the cancel byte sent after the one-second wait.
TEST_F(TransactionTest, SendDataWithoutReadyCancelsWithStatus2) {
    Script([this](RawPty& pty) { TakeRest(pty, 1500ms); });
    Bytes payload(std::begin(kFrameSend), std::end(kFrameSend));
    EXPECT_EQ(d_.SendData(payload.data(), 3), LINK_NO_READY);
    EXPECT_EQ(sendstat.load(), 0);
    EXPECT_EQ(Transmitted(), Bytes({0x3F, 0xF9}));
}

// The ready arrives but the frame gets no acknowledge, so SendData returns LINK_NO_ACK and the
// cancel byte follows the frame.
TEST_F(TransactionTest, SendDataWithoutAcknowledgeCancelsWithStatus3) {
    Script([this](RawPty& pty) {
        Take(pty, 1);
        pty.Write({0x9E, 0x51});
        TakeRest(pty, 1500ms);
    });
    Bytes payload(std::begin(kFrameSend), std::end(kFrameSend));
    EXPECT_EQ(d_.SendData(payload.data(), 3), LINK_NO_ACK);
    EXPECT_EQ(sendstat.load(), 0);
    EXPECT_EQ(Transmitted(), Cat({{0x3F}, kSendDataFrame, {0xF9}}));
}

// The frame's acknowledge comes after a stray byte and the execute byte gets no reply at all, yet
// SendData still returns LINK_OK and sends no cancel byte.
TEST_F(TransactionTest, NoExecuteAcknowledgeStillSucceeds) {
    Script([this](RawPty& pty) {
        Take(pty, 1);
        pty.Write({0x00, 0x9E, 0x51});  // noise before the reply is skipped
        Take(pty, kSendDataFrame.size());
        pty.Write({0x33, 0x51});
        TakeRest(pty);
    });
    Bytes payload(std::begin(kFrameSend), std::end(kFrameSend));
    EXPECT_EQ(d_.SendData(payload.data(), 3), LINK_OK);
    EXPECT_EQ(Transmitted(), Cat({{0x3F}, kSendDataFrame, {0x86}}));
}

// SendData and SendParam both refuse without writing anything to the line while connected is 0.
TEST_F(TransactionTest, NotConnectedSendsNothing) {
    d_.connected = 0;
    Script([this](RawPty& pty) { TakeRest(pty); });
    Bytes payload(std::begin(kFrameSend), std::end(kFrameSend));
    EXPECT_EQ(d_.SendData(payload.data(), 3), LINK_NOT_CONNECTED);
    EXPECT_EQ(d_.SendParam(0x53D9, 0), LINK_NOT_CONNECTED);
    EXPECT_TRUE(Transmitted().empty());
}

// ConnectDevice sends its attention byte 30 times to a silent unit, then one cancel byte, and
// leaves connected at 0; the script reads up to 31 bytes so it catches the cancel too.
TEST_F(TransactionTest, ConnectToASilentUnitTriesThirtyTimesThenCancels) {
    d_.connected = 0;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    Script([this, &arrivals](RawPty& pty) {
        for (int i = 0; i < 31; ++i) {
            if (Take(pty, 1).empty()) break;
            arrivals.push_back(std::chrono::steady_clock::now());
        }
        TakeRest(pty);
    });
    EXPECT_EQ(d_.ConnectDevice(), LINK_NO_READY);
    Bytes sent = Transmitted();
    Bytes expected(30, 0xF3);
    expected.push_back(0xF9);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(d_.connected, 0);
    ASSERT_EQ(arrivals.size(), 31u);
    // The 29 gaps from the first to the thirtieth byte must average 150 to 400 ms; 29 gaps of 200
    // ms would span 5800 ms.
    auto span = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[29] - arrivals[0]);
    double mean_gap = span.count() / 29.0;
    EXPECT_GE(mean_gap, 150.0);
    EXPECT_LE(mean_gap, 400.0);
}

// The unit answers only the third attention; the 12-byte connect frame, the execute byte and the
// unit's reply follow, after which connected is 1 and sysman_ok is cleared.
TEST_F(TransactionTest, ConnectSucceedsOnTheThirdTryAndClearsTheAdministrator) {
    d_.connected = 0;
    d_.sysman_ok = 1;
    Script([this](RawPty& pty) {
        Take(pty, 3);  // two attention bytes go unanswered
        pty.Write({0x9E, 0x51});
        Take(pty, 12);
        pty.Write({0x51});
        Take(pty, 1);
        pty.Write({0x15, 1, 2, 3, 4, 5, 0x51});
        TakeRest(pty);
    });
    EXPECT_EQ(d_.ConnectDevice(), LINK_OK);
    EXPECT_EQ(d_.connected, 1);
    EXPECT_EQ(d_.sysman_ok, 0);
    Bytes connect_frame = {0x53, 0x77, 0xC0, 0x14, 2, 0x30, 0x51, 0x81, 0x53, 0x77, 0xC0, 0xA5};
    EXPECT_EQ(Transmitted(), Cat({{0xF3, 0xF3, 0xF3}, connect_frame, {0x86}}));
}

// While nothing arrives, WaitForReply calls the hook on the waiting thread; 300 ms at about 20 ms
// a call gives 15 calls, and the bounds 4 to 16 allow for scheduling.
TEST_F(TransactionTest, WaitHookRunsOnTheWaitingThreadAboutEveryTwentyMs) {
    struct Seen {
        int calls = 0;
        std::thread::id thread;
    } seen;
    SetWaitHook(
        [](void* context) {
            auto* s = static_cast<Seen*>(context);
            ++s->calls;
            s->thread = std::this_thread::get_id();
        },
        &seen);
    // The wait is bracketed by BeginTransaction and EndTransaction, the order these tests keep
    // around WaitForReply.
    senlink::BeginTransaction(senlink::kStateSendData);
    EXPECT_NE(senlink::WaitForReply(300), 0);
    senlink::EndTransaction();
    // The hook is cleared before seen goes out of scope.
    SetWaitHook(nullptr, nullptr);
    EXPECT_GE(seen.calls, 4);
    EXPECT_LE(seen.calls, 16);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
}

// A 500 ms wait that times out must use under 150 ms of process CPU, which a busy loop would
// exceed.
TEST_F(TransactionTest, ATimedOutWaitSleepsInsteadOfSpinning) {
    senlink::BeginTransaction(senlink::kStateSendData);
    double before = testsupport::ProcessCpuMs();
    EXPECT_NE(senlink::WaitForReply(500), 0);
    double used = testsupport::ProcessCpuMs() - before;
    senlink::EndTransaction();
    EXPECT_LT(used, 150.0);
}

// The unit acknowledges the attention and the frame but sends nothing after the execute byte;
// SendMICEffsel returns LINK_BLOCK_MISSING, sends the cancel byte straight after the execute byte,
// and leaves effsub_val and eff_vol as they were.
TEST_F(TransactionTest, EffectSelectionWithoutItsRecordCancelsAndChangesNothing) {
    Script([this](RawPty& pty) {
        Take(pty, 1);
        pty.Write({0x9E, 0x51});
        Take(pty, 14);
        pty.Write({0x51});
        TakeRest(pty, 1500ms);  // the execute byte, then silence
    });
    d_.eff_prev_type = 0x20;
    d_.eff_type = 0x26;
    d_.effsub_val[33] = 77;
    d_.eff_vol = 12;
    EXPECT_EQ(d_.SendMICEffsel(), LINK_BLOCK_MISSING);
    EXPECT_EQ(d_.effsub_val[33], 77);
    EXPECT_EQ(d_.eff_vol, 12);
    Bytes sent = Transmitted();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], 0x86);
    EXPECT_EQ(sent.back(), 0xF9);
}

namespace {

// The trace's events of one kind, their bytes one after the other.
Bytes TracedAs(int direction) {
    Bytes bytes;
    SenlinkTraceEvent events[64];
    uint64_t dropped = 0;
    // Reads until the queue is empty and keeps only events of the given direction; the rest are
    // read and discarded, so a second call finds nothing.
    for (int n; (n = SenlinkTraceRead(events, 64, &dropped)) > 0;) {
        for (int i = 0; i < n; ++i) {
            if (events[i].direction != direction) continue;
            bytes.insert(bytes.end(), events[i].bytes, events[i].bytes + events[i].length);
        }
    }
    return bytes;
}

}  // namespace

// The first SendData times out and cancels, and its ready arrives 150 ms after that cancel; the
// second call must not take those stale bytes as its own ready, so they are traced as late,
// counted as 2 late bytes, and its attention goes out only after they arrived.
TEST_F(TransactionTest, ALateReadyIsKnownAsLateAndTheNextAttentionWaitsForIt) {
    std::chrono::steady_clock::time_point late_sent, second_attention;
    Script([&](RawPty& pty) {
        Take(pty, 1);  // the first attention goes unanswered ...
        Take(pty, 1);  // ... until its cancel byte
        std::this_thread::sleep_for(150ms);
        late_sent = std::chrono::steady_clock::now();
        pty.Write({0x9E, 0x51});  // the answer to the first attention, too late
        Take(pty, 1);
        second_attention = std::chrono::steady_clock::now();
        pty.Write({0x9E, 0x51});
        Take(pty, kSendDataFrame.size());
        pty.Write({0x51});
        Take(pty, 1);
        pty.Write({0x51});
        TakeRest(pty);
    });
    SenlinkTraceEnable(1);
    Bytes payload(std::begin(kFrameSend), std::end(kFrameSend));
    EXPECT_EQ(d_.SendData(payload.data(), 3), LINK_NO_READY);
    EXPECT_EQ(d_.SendData(payload.data(), 3), LINK_OK);
    EXPECT_EQ(Transmitted(), Cat({{0x3F, 0xF9, 0x3F}, kSendDataFrame, {0x86}}));
    EXPECT_GT(second_attention, late_sent);
    EXPECT_EQ(TracedAs(SENLINK_TRACE_LATE), Bytes({0x9E, 0x51}));
    SenlinkTraceEnable(0);
    SenlinkOutcome outcome;
    ASSERT_EQ(SenlinkLastOutcome(&outcome), 1);
    EXPECT_EQ(outcome.end, SENLINK_END_DONE);
    EXPECT_EQ(outcome.late_bytes, 2u);
}

// A ready where the frame's acknowledge belongs is not taken as one: LINK_NO_ACK, a cancel byte,
// and an outcome of NOT_TAKEN with executed 0 and heard 1.
TEST_F(TransactionTest, AReadyIsNoAcknowledgeOfTheFrame) {
    Script([this](RawPty& pty) {
        Take(pty, 1);
        pty.Write({0x9E, 0x51});
        Take(pty, kSendDataFrame.size());
        pty.Write({0x9E, 0x51});  // a ready where the frame's acknowledge belongs
        TakeRest(pty, 1500ms);
    });
    Bytes payload(std::begin(kFrameSend), std::end(kFrameSend));
    EXPECT_EQ(d_.SendData(payload.data(), 3), LINK_NO_ACK);
    EXPECT_EQ(Transmitted(), Cat({{0x3F}, kSendDataFrame, {0xF9}}));
    SenlinkOutcome outcome;
    ASSERT_EQ(SenlinkLastOutcome(&outcome), 1);
    EXPECT_EQ(outcome.end, SENLINK_END_NOT_TAKEN);
    EXPECT_EQ(outcome.executed, 0);
    EXPECT_EQ(outcome.heard, 1);
}

// Bytes already on the line when a transaction begins are discarded, traced as dropped and counted
// in the outcome, and the transaction still ends confirmed.
TEST_F(TransactionTest, WhatCameBeforeTheAttentionIsThrownAwayAndShownSo) {
    SenlinkTraceEnable(1);
    // Written on the test thread before the script starts, so they wait unread on the line.
    pty_.Write({0x9E, 0x51, 0x51});  // nothing awaits these
    Script([this](RawPty& pty) { AnswerSendData(pty); });
    Bytes payload(std::begin(kFrameSend), std::end(kFrameSend));
    EXPECT_EQ(d_.SendData(payload.data(), 3), LINK_OK);
    Transmitted();
    EXPECT_EQ(TracedAs(SENLINK_TRACE_DROPPED), Bytes({0x9E, 0x51, 0x51}));
    SenlinkTraceEnable(0);
    SenlinkOutcome outcome;
    ASSERT_EQ(SenlinkLastOutcome(&outcome), 1);
    EXPECT_EQ(outcome.dropped_bytes, 3u);
    EXPECT_EQ(outcome.confirmed, 1);
}

// The administrator's answer: a refusal is a refusal only when it could be
// read; otherwise the unit may have taken the password.
struct AdminCase {
    const char* name;
    Bytes answer;
    int status;
    int end;
};

class AdminAnswers : public TransactionTest, public testing::WithParamInterface<AdminCase> {};

// SysManLock returns 1 only when the unit accepts; a clean refusal still ends DONE, while a stray
// byte before the answer or no answer at all ends UNCONFIRMED.
TEST_P(AdminAnswers, SayWhatTheUnitDid) {
    const AdminCase& c = GetParam();
    Script([this, c](RawPty& pty) {
        Take(pty, 1);
        pty.Write({0x9E, 0x51});
        Take(pty, 18);
        pty.Write({0x51});
        Take(pty, 1);
        pty.Write(c.answer);
        // Failing cases listen for 1.5 s so a cancel byte sent after the one-second wait is
        // captured.
        TakeRest(pty, c.status == LINK_OK ? 200ms : 1500ms);
    });
    // Copies five bytes, so the terminator after the four characters is copied too.
    std::memcpy(d_.sysman_pwd, "0000", 5);
    EXPECT_EQ(d_.SysManLock(), c.status == LINK_OK ? 1 : 0);
    Transmitted();
    SenlinkOutcome outcome;
    ASSERT_EQ(SenlinkLastOutcome(&outcome), 1);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.executed, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AdminAnswers,
    testing::Values(
        AdminCase{"accepted", {0x57, 0x4B}, LINK_OK, SENLINK_END_DONE},
        AdminCase{"refused", {0x4E, 0x4F}, LINK_NO_ACK, SENLINK_END_DONE},
        AdminCase{"stray_byte_first", {0x00, 0x57, 0x4B}, LINK_NO_ACK, SENLINK_END_UNCONFIRMED},
        AdminCase{"nothing", {}, LINK_NO_ACK, SENLINK_END_UNCONFIRMED}),
    [](const testing::TestParamInfo<AdminCase>& info) { return std::string(info.param.name); });
