// The parameter table and the device session against the simulated unit:
// every entry goes into the record, reads as text and reaches the unit as
// its frame; jobs asked for inside another job's wait run after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/params.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/unitloads.h"
#include "on_unit.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"

using namespace melkaron;

namespace {

// One row of kTableCases: the table name of the parameter, the value stored, the text expected for
// it, and the exact frame payload the simulator must receive.
struct TableCase {
    const char* name;
    int value;
    const char* text;  // UTF-8
    Bytes payload;
};

// Lets googletest print a case as name=value in its output instead of dumping the struct's bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name << "=" << c.value; }

// Each entry with a value, the text the panel or dialog shows for it and the
// frame payload the unit must get.
const TableCase kTableCases[] = {
    {"mic_vol", 20, "-6 dB", {0x53, 0xD9, 20}},
    {"eff_vol", 25, "-5 dB", {0x57, 0x20, 0x17, 25}},
    {"eff_ratio", 14, "REV 70%", {0x57, 0x20, 0x0A, 14}},
    {"mic_eq_gain[1]", 12, "3 dB", {0x53, 0x15, 1, 12}},
    {"mic_eq_gain[2]", 0, "-9 dB", {0x53, 0x15, 2, 0}},
    {"mic_eq_gain[3]", 18, "9 dB", {0x53, 0x15, 3, 18}},
    {"mic_eq_gain[4]", 9, "0 dB", {0x53, 0x15, 4, 9}},
    {"mic_eq_freq[1]", 30, "400Hz", {0x53, 0x17, 1, 30}},
    {"mic_eq_freq[2]", 32, "2000Hz", {0x53, 0x17, 2, 32}},
    {"mic_eq_freq[3]", 55, "15000Hz", {0x53, 0x17, 3, 55}},
    {"mic_eq_freq[4]", 40, "4000Hz", {0x53, 0x17, 4, 40}},
    {"mic_switch", 1, "1", {0x53, 0x19, 0x00}},
    {"music_vol", 25, "-5 dB", {0x55, 0xD9, 25}},
    {"subw_vol", -10, "-10dB", {0x55, 0xE7, 20}},
    {"subw_freq", 45, "165Hz", {0x55, 0xF3, 45}},
    {"music_eq_gain2", 20, "8dB", {0x55, 0x15, 2, 20}},
    {"music_eq_gain3", 6, "-6dB", {0x55, 0x15, 3, 6}},
    {"music_eq_gain1", 24, "12dB", {0x55, 0x15, 1, 24}},
    {"music_eq_freq2", 50, "600Hz", {0x55, 0x17, 2, 50}},
    {"music_eq_freq3", 9, "1050Hz", {0x55, 0x17, 3, 9}},
    {"music_eq_freq1", 65, "15.0kHz", {0x55, 0x17, 1, 65}},
    {"center_delay", 5, "2.5ms", {0x55, 0x42, 5}},
    {"music_balance", 30, "R50%", {0x55, 0x20, 30}},
    {"pitch", 12, "12", {0x55, 0x19, 12}},
    {"mic_max_vol", 30, "4 dB", {0x53, 0xDE, 30}},
    {"mic_init_vol", 26, "0 dB", {0x53, 0xDB, 26}},
    {"eff_max_vol", 28, "-2 dB", {0x53, 0xEE, 28}},
    {"eff_init_vol", 20, "-10 dB", {0x53, 0xEB, 20}},
    {"mic_gate", 0, "-90 dB", {0x53, 0x08, 0}},
    {"mic_hpf", 9, "180Hz", {0x53, 0x12, 9}},
    {"music_max_vol", 29, "-1 dB", {0x55, 0xDE, 29}},
    {"music_init_vol", 10, "-20 dB", {0x55, 0xDB, 10}},
    {"subw_max_vol", -15, "-15 dB", {0x55, 0xEE, 15}},
    {"subw_init_vol", -30, "-30 dB", {0x55, 0xEB, 0}},
    {"music_gate", 7, "-30 dB", {0x55, 0x08, 7}},
    {"music_hpf", 0, "OFF", {0x55, 0x12, 0}},
    {"sing_subw_vol", -3, "-3 dB", {0x55, 0xF5, 27}},
    {"disc_subw_vol", -7, "-7 dB", {0x55, 0xF6, 23}},
    {"center_vol", 21, "-9 dB", {0x53, 0x32, 21}},
    {"center_trim_b", 12, "-18 dB", {0x53, 0x34, 12}},
    {"center_trim_a", 30, "0 dB", {0x53, 0x35, 30}},
    {"center_eff_vol", 15, "-15dB", {0x53, 0x33, 15}},
    {"exc_level", 14, "-10dB", {0x55, 0x59, 14}},
    {"exc_sens", 55, "55%", {0x55, 0x5B, 55}},
    {"exc_gain", 24, "0dB", {0x55, 0x5D, 24}},
    {"exc_attack", 127, "127", {0x55, 0x5E, 127}},
    {"exc_release", 3, "3", {0x55, 0x5F, 3}},
    {"exc_on", 1, "1", {0x55, 0x53, 0x00}},
    {"line_input", 2, "BGM", {0x55, 0x31, 2}},
    {"oper_mode", 0, "Manual", {0x55, 0xF7, 0xFF}},
    {"sys_flags1.bit3", 1, "Line", {0x53, 0x3B, 0xFF}},
    {"sys_flags1.bit7", 0, "Preset", {0x53, 0x3C, 0x00}},
    {"sys_flags0.bit5", 1, "Immediately ", {0x53, 0x3D, 0xFF}},
    {"sys_flags0.bit6", 1, "Preset Value", {0x53, 0x3E, 0xFF}},
    {"lock_mask_unit[0]", 0x1F, "31", {0x54, 0x65, 0x1F, 0x00}},
    {"lock_mask_unit[1]", 0x0F, "15", {0x54, 0x65, 0x00, 0x0F}},
    {"lock_mask_unit[1].bit7", 1, "1", {0x54, 0x65, 0x00, 0x80}},
    {"effsub_val[0]", 71, "71%", {0x57, 0x20, 0x1F, 71}},
    {"effsub_val[1]", 12, "120ms", {0x57, 0x20, 0x10, 12}},
    {"effsub_val[5]", 19, "1000Hz", {0x57, 0x20, 0x14, 19}},
    {"effsub_val[6]", 8, "16kHz", {0x57, 0x20, 0x15, 8}},
    {"effsub_val[22]", 100, "100%", {0x57, 0x20, 0x21, 100}},
    {"effsub_val[33]", 36, "3.6s", {0x57, 0x20, 0x18, 36}},
    {"effsub_val[39]", 1, "-", {0x57, 0x20, 0x21, 0x80}},
    {"effsub_val[45]", 30, "0dB", {0x53, 0x45, 0x02, 30}},
    {"effsub_val[50]", 1, "-", {0x53, 0x45, 0x01, 0x80}},
};

// Each case gets its own fixture, with a fresh simulator, open port and handshake and the
// simulator's log cleared, so the only frames seen are the case's own.
class ParamTableOnUnit : public OnUnit, public ::testing::WithParamInterface<TableCase> {};

TEST_P(ParamTableOnUnit, ValueReachesRecordTextAndUnit) {
    const TableCase& c = GetParam();
    const ParamDef* p = findParam(c.name);
    ASSERT_NE(p, nullptr);
    // The value goes into the record first, and paramValue and paramText must read it back from
    // there before anything is sent.
    setParamValue(*d, *p, c.value);
    EXPECT_EQ(paramValue(*d, *p), c.value);
    EXPECT_EQ(paramText(*d, *p, c.value), c.text);
    int status = -1;
    // sendParam runs inside a session job that receives the Device; its status is copied out
    // through the capture because run takes the work as a callback.
    session.run({}, [&](Device& device) { status = device.sendParam(p->id); });
    EXPECT_EQ(status, LINK_OK);
    const auto frames = sim.ReceivedFrames();
    ASSERT_EQ(frames.size(), 1u);
    // Where the stored value is a dB level below zero, the payload carries it shifted by 30:
    // subw_vol -10 is sent as 20, sing_subw_vol -3 as 27, and subw_init_vol -30 as 0.
    EXPECT_EQ(frames.back(), c.payload);
}

INSTANTIATE_TEST_SUITE_P(Entries, ParamTableOnUnit, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                             std::string n = info.param.name;
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes '_': mic_eq_gain[1] becomes mic_eq_gain_1_,
                             // and lock_mask_unit[1].bit7 becomes lock_mask_unit_1__bit7.
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

TEST(ParamTable, EveryEntryIsCoveredAndIndexedById) {
    const auto& all = allParams();
    // The table must hold exactly kParamCount entries, each with its id equal to its position.
    ASSERT_EQ(static_cast<int>(all.size()), kParamCount);
    for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(static_cast<int>(all[i].id), i);
    // Every named entry has a case above (the sub-parameters are sampled).
    for (const ParamDef& p : all) {
        // rfind at position 0 is a prefix test; sub-parameter entries are skipped because only
        // some of them have rows.
        if (std::string(p.name).rfind("effsub_val[", 0) == 0) continue;
        const bool covered =
            std::any_of(std::begin(kTableCases), std::end(kTableCases),
                        [&](const TableCase& c) { return p.name == std::string(c.name); });
        // A named entry with no row in kTableCases fails here, and the failure names it.
        EXPECT_TRUE(covered) << p.name;
    }
}

TEST(ParamTable, TypedValuesFollowTheirRules) {
    auto d = std::make_unique<CQVDATA>();
    setEnglish(true);
    const struct {
        const char* name;
        const char* typed;
        int value;
    } cases[] = {
        {"subw_max_vol", "-40", -15}, {"center_vol", "25", 10},       {"mic_hpf", "15", 0},
        {"mic_hpf", "199", 9},        {"mic_hpf", "1000", 10},        {"mic_gate", "-70", 0},
        {"mic_gate", "-30", 7},       {"music_gate", "abc", 8},       {"mic_eq_freq[4]", "3k", 20},
        {"mic_eq_freq[4]", "k3", 0},  {"center_delay", "2.5", 5},     {"center_delay", "30", 42},
        {"exc_level", "0", 0},        {"music_eq_freq1", "5000", 15},
    };
    // These are set before the loop, so the center_vol and exc_level results are taken with these
    // members in the record; the next test shows that exc_level's limit depends on exc_gain.
    d->center_trim_a = 10;
    d->exc_gain = 0;
    for (const auto& c : cases) {
        const ParamDef* p = findParam(c.name);
        ASSERT_NE(p, nullptr) << c.name;
        // typedParamValue turns typed text into a stored value. Several rows agree with
        // kTableCases: '-30' for mic_gate gives 7, like music_gate's -30 dB, and '2.5' for
        // center_delay gives 5, which is shown as 2.5ms.
        EXPECT_EQ(typedParamValue(*d, *p, c.typed), c.value) << c.name << " " << c.typed;
    }
}

TEST(ParamTable, LimitsFollowTheirMembers) {
    auto d = std::make_unique<CQVDATA>();
    d->mic_max_vol = 20;
    d->subw_max_vol = -12;
    d->exc_gain = 9;
    // The ranges of mic_vol and mic_init_vol end at mic_max_vol, and sing_subw_vol runs from -30
    // to subw_max_vol.
    EXPECT_EQ(valueRange(*d, param(ParamId::MicVol)), (Range{0, 20}));
    EXPECT_EQ(valueRange(*d, param(ParamId::MicInitVol)), (Range{0, 20}));
    EXPECT_EQ(valueRange(*d, param(ParamId::SingSubwVol)), (Range{-30, -12}));
    EXPECT_EQ(valueRange(*d, param(ParamId::ExcLevel)), (Range{0, 9}));
    // The upper end of exc_level follows exc_gain only up to 14: exc_gain 9 gives 9, but exc_gain
    // 20 gives 14.
    d->exc_gain = 20;
    EXPECT_EQ(valueRange(*d, param(ParamId::ExcLevel)), (Range{0, 14}));
    // mic_max_vol's own range does not depend on the record.
    EXPECT_EQ(valueRange(*d, param(ParamId::MicMaxVol)), (Range{0, 32}));
}

// Another job asked for inside a job's wait (as a held control's timer would
// from the wait hook) runs after it: the unit sees two whole transactions.
TEST_F(OnUnit, JobAskedForDuringAWaitRunsAfterIt) {
    // Shared with the hook through a void pointer; asked makes the hook act only on its first
    // call.
    struct Context {
        DeviceSession* session;
        bool asked = false;
        bool ranAtOnce = true;
    } context{&session};
    SetWaitHook(
        [](void* p) {
            auto* c = static_cast<Context*>(p);
            if (c->asked) return;
            c->asked = true;
            // Calling run while a job is already running returns false here: the new job is queued
            // instead of starting inside the wait.
            c->ranAtOnce = c->session->run({}, [](Device& device) {
                device.record().mic_vol = 11;
                device.sendParam(ParamId::MicVol);
            });
        },
        &context);
    // A 60 ms reply delay keeps the first job waiting long enough for the hook to be called.
    sim.SetFaults([] {
        unitsim::Faults f;
        f.reply_delay_ms = 60;
        return f;
    }());
    session.run({}, [](Device& device) { device.recallDefaultEffect(2); });
    // The hook is cleared before the checks, so later waits cannot call into this context on the
    // stack.
    SetWaitHook(nullptr, nullptr);
    EXPECT_TRUE(context.asked);
    EXPECT_FALSE(context.ranAtOnce);
    // The queued job has already run when the outer run returns, so nothing is left pending.
    EXPECT_EQ(session.pendingJobs(), 0);

    const auto frames = sim.ReceivedFrames();
    ASSERT_EQ(frames.size(), 3u);
    // The effect recall's two frames come first, and the queued mic_vol send comes last, carrying
    // the 11 set in its job.
    EXPECT_EQ(frames[0], (Bytes{0x57, 0x2E, 0x0A, 10}));
    EXPECT_EQ(frames[1][0], 0x58);
    EXPECT_EQ(frames[1][1], 0x12);
    EXPECT_EQ(frames[2], (Bytes{0x53, 0xD9, 11}));
    // Whole transactions: every attention byte follows the previous one's
    // execute byte.
    const auto bytes = sim.ReceivedBytes();
    int attentions = 0;
    bool open = false;
    // Every raw byte is scanned: an attention byte opens a transaction and an execute byte closes
    // it, so an attention seen while one is open means two transactions interleaved.
    for (uint8_t b : bytes) {
        if (b == LINK_ATTENTION) {
            EXPECT_FALSE(open) << "a transaction started inside another";
            open = true;
            ++attentions;
        } else if (b == LINK_EXECUTE) {
            open = false;
        }
    }
    // Three attention bytes, one per frame.
    EXPECT_EQ(attentions, 3);
}

TEST_F(OnUnit, QueuedSendsOfOneParameterGoOutOnceWithTheNewestValue) {
    // Counts the jobs, so the hook asks for sends only in the first one's waits.
    struct Context : SessionObserver {
        DeviceSession* session;
        CQVDATA* d;
        int calls = 0;
        int jobs = 0;
        // Counting jobs as they start lets the hook act only while job 1, the mic_vol send, is
        // waiting; otherwise it would keep asking during the queued music_vol job too.
        void jobStarted(const std::string&) override { ++jobs; }
        void jobFinished() override {}
    } context;
    context.session = &session;
    context.d = d.get();
    session.setObserver(&context);
    SetWaitHook(
        [](void* p) {
            auto* c = static_cast<Context*>(p);
            if (c->jobs != 1) return;
            ++c->calls;
            // Each call raises the wanted value by one, so the newest request asks for 20 + calls.
            c->d->music_vol = 20 + c->calls;
            c->session->sendParam(ParamId::MusicVol);
        },
        &context);
    sim.SetFaults([] {
        unitsim::Faults f;
        f.reply_delay_ms = 30;
        return f;
    }());
    d->mic_vol = 5;
    session.sendParam(ParamId::MicVol);
    SetWaitHook(nullptr, nullptr);
    session.setObserver(nullptr);
    // More than one call means several music_vol sends were requested while the first job waited.
    EXPECT_GT(context.calls, 1);
    const auto frames = sim.ReceivedFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], (Bytes{0x53, 0xD9, 5}));
    // Yet only one music_vol frame goes out, carrying the value from the last request: queued
    // sends of one parameter merge, and the merged send takes the record's value when it runs.
    EXPECT_EQ(frames[1], (Bytes{0x55, 0xD9, static_cast<uint8_t>(20 + context.calls)}));
}

TEST_F(OnUnit, EffectChangeKeepsTheUnitsEffectVolume) {
    // This is set outside the job; the record's eff_vol must end as the 0 the job sent, not this
    // 30.
    d->eff_vol = 30;
    session.run({}, [](Device& device) {
        device.record().eff_vol = 0;
        device.sendParam(ParamId::EffVol);
        // The effect change comes after the volume send, within the same job.
        device.changeEffect({makeEffectType(1, 5), 10}, false);
    });
    EXPECT_EQ(d->eff_vol, 0);
    EXPECT_EQ(d->eff_type, makeEffectType(1, 5));
}

TEST_F(OnUnit, LockCarriesTheChosenBitsAndAFailedLockKeepsTheOldOnes) {
    int status = -1;
    session.run({}, [&](Device& device) { status = device.lockPanel(toBytes("12"), 0x1F, 0x03); });
    EXPECT_EQ(status, LINK_OK);
    // The two password characters follow the two mask bytes and are padded with spaces to four.
    EXPECT_EQ(sim.ReceivedFrames().back(), (Bytes{0x54, 0x7A, 0x1F, 0x03, '1', '2', ' ', ' '}));
    // A successful lock stores the first mask in the record.
    EXPECT_EQ(d->lock_mask[0], 0x1F);

    sim.SetFaults([] {
        unitsim::Faults f;
        f.silent = true;
        return f;
    }());
    // With the unit silent this lock fails, and the record's masks must stay 0x1F and 0x03 instead
    // of taking 0x01 and 0x00.
    session.run({}, [&](Device& device) { status = device.lockPanel(toBytes("12"), 0x01, 0x00); });
    EXPECT_NE(status, LINK_OK);
    EXPECT_EQ(d->lock_mask[0], 0x1F);
    EXPECT_EQ(d->lock_mask[1], 0x03);
}

TEST(LogoLine, SeventhBitCleared) {
    // Bit 7 of each byte is cleared (0xC4 becomes 0x44, 0xE3 becomes 0x63) and the line is padded
    // with spaces to 20 bytes; an empty text gives 20 spaces.
    EXPECT_EQ(logoLine(toBytes("\xc4\xe3Z")), toBytes("\x44\x63Z                 "));
    EXPECT_EQ(logoLine(Bytes()), Bytes(20, ' '));
}

TEST(LogoLine, CharactersTheDisplayCannotShow) {
    using Texts = std::vector<std::string>;
    // Printable ASCII, including spaces and punctuation, can all be shown.
    EXPECT_TRUE(logoCharactersNotShown(" ~Sing! #1 @ 9:30~").empty());
    // Each character that cannot be shown is returned once, in order of first appearance, so the
    // repeat at the end of the five is not listed again.
    EXPECT_EQ(logoCharactersNotShown("中文标志中"), (Texts{"中", "文", "标", "志"}));
    // Whole characters, each once, also beyond the 16-bit range.
    EXPECT_EQ(logoCharactersNotShown("a😀b😀é"), (Texts{"😀", "é"}));
    // Control characters also count as characters the display cannot show.
    EXPECT_EQ(logoCharactersNotShown("\x7F\x1F"), (Texts{"\x7F", "\x1F"}));
}

TEST(AdminChangePayload, PadsBothPasswords) {
    // The explicit length 12 is needed because the expected bytes contain zeros, which would end a
    // C string. After the four leading bytes come the old and the new password, each padded with
    // spaces to four bytes.
    EXPECT_EQ(adminChangePayload(toBytes("0000"), toBytes("12")), toBytes("\x56\x3E\x00\x00"
                                                                          "0000"
                                                                          "12  ",
                                                                          12));
    EXPECT_EQ(adminChangePayload(toBytes("a"), toBytes("bcde")), toBytes("\x56\x3E\x00\x00"
                                                                         "a   "
                                                                         "bcde",
                                                                         12));
}

// The current type and ratio, the echo and reverb choices asked for, and the type and ratio the
// plan must give.
struct EffectCase {
    uint8_t type;
    int ratio;
    int echo;
    int reverb;
    uint8_t newType;
    int newRatio;
};

TEST(PlanEffectChange, PanelRatioRules) {
    const EffectCase cases[] = {
        {0x20, 0, 1, 8, 0x28, 10},    // reverb added to an echo: both equal
        {0x20, 0, 0, 8, 0x08, 20},    // echo replaced by a reverb: never both off between
        {0x08, 20, 2, 8, 0x48, 10},   // echo added to a reverb
        {0x2B, 15, 3, 0, 0x60, 0},    // reverb removed: echo only
        {0x2B, 15, 2, 11, 0x4B, 15},  // both kinds swapped: ratio kept
        {0x28, 10, 0, 3, 0x03, 20},   // echo removed while the reverb changes
        {0x28, 12, 1, 8, 0x28, 12},   // nothing changes
    };
    for (const EffectCase& c : cases) {
        const EffectPlan e = planEffectChange(c.type, c.ratio, c.echo, c.reverb);
        // int() makes the uint8_t type print as a number rather than a character.
        EXPECT_EQ(e.type, c.newType) << int(c.type) << " -> " << c.echo << "/" << c.reverb;
        EXPECT_EQ(e.ratio, c.newRatio) << int(c.type) << " -> " << c.echo << "/" << c.reverb;
    }
}

}  // namespace

namespace {
TEST_F(OnUnit, UnitAnsweringAgainAfterSilenceIsHeard) {
    unitsim::Faults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    int status = -1;
    // Three sends to a silent unit each fail with LINK_NO_READY, after which the session reports
    // the unit as not answering.
    for (int i = 0; i < 3; ++i) {
        session.run({}, [&](Device& device) { status = device.sendParam(ParamId::MicVol); });
        EXPECT_EQ(status, LINK_NO_READY);
    }
    EXPECT_EQ(session.health(), LinkHealth::NotAnswering);
    sim.SetFaults(unitsim::Faults{});
    // One answered exchange puts the health back to Connected, so the not-answering state does not
    // stick.
    session.run({}, [&](Device& device) { status = device.sendParam(ParamId::MicVol); });
    EXPECT_EQ(status, LINK_OK);
    EXPECT_EQ(session.health(), LinkHealth::Connected);
}
}  // namespace

namespace {
// A load cut off in the middle of a block leaves the unit holding half a
// block; the next exchange must still be understood.
TEST_F(OnUnit, NextExchangeAfterABlockCutOffIsUnderstood) {
    Bytes image;
    // A full save comes first, to get a genuine image to load.
    session.run({}, [&](Device& device) { ASSERT_EQ(device.saveMemory(&image), LINK_OK); });
    // The load is given up a few blocks in, at once (as an interrupted tool
    // does): the unit waits for the next block and takes what follows as its
    // bytes until its own pause.
    struct Context {
        bool aborted = false;
    } context;
    unitsim::Faults slow;
    slow.reply_delay_ms = 30;  // every wait outlasts the hook's 20 ms
    sim.SetFaults(slow);
    SetWaitHook(
        [](void* p) {
            auto* c = static_cast<Context*>(p);
            int done = 0;
            int total = 0;
            // The hook aborts once, as soon as the transfer progress shows at least three blocks
            // done; aborted stops it from aborting again.
            if (!c->aborted && GetTransferProgress(&done, &total) && done >= 3) {
                AbortWaits(1);
                c->aborted = true;
            }
        },
        &context);
    int status = -1;
    session.run({}, [&](Device& device) { status = device.loadMemory(image); });
    SetWaitHook(nullptr, nullptr);
    // The abort switched on in the hook is switched back off with 0 before the follow-up send.
    AbortWaits(0);
    EXPECT_TRUE(context.aborted);
    EXPECT_NE(status, LINK_OK);
    sim.SetFaults(unitsim::Faults{});
    // With faults cleared, an ordinary send right after the cut-off load must still get LINK_OK.
    session.run({}, [&](Device& device) { status = device.sendParam(ParamId::MicVol); });
    EXPECT_EQ(status, LINK_OK);
}
}  // namespace

namespace {
// Reads that must be right, over a line that flips single bits: the
// simulator flips the lowest bit of chosen reply bytes.
class VerifiedOnUnit : public OnUnit {
protected:
    void SetUp() override {
        OnUnit::SetUp();
        ASSERT_TRUE(data.isValid());
        // Backups written by loadMemoryIntoUnit go to the temporary folder through XDG_DATA_HOME;
        // TearDown removes the variable before the folder itself is deleted.
        setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        // Every slot used: a flip in the middle of the transfer hits data.
        unitsim::UnitState state = sim.State();
        unitsim::UseEveryProgramSlot(&state);
        sim.SetState(state);
        // The device's own reads once each: what a flip does unchecked.
        session.setVerifiesReads(false);
        // One clean read: the unit's memory and the reply bytes it takes.
        sim.SetFaults(unitsim::Faults{});
        // The clean image that every later read is compared with.
        session.run({}, [&](Device& device) { ASSERT_EQ(device.saveMemory(&clean), 0); });
        // Taken as the reply bytes of one full read; the tests use multiples of it to put each
        // flip into a chosen read.
        perRead = sim.GetCounters().reply_bytes;
        ASSERT_GT(perRead, 30u * 76);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        OnUnit::TearDown();
    }
    void flip(std::vector<uint64_t> bytes) {
        // Replaces all the simulator's faults with just these flips, each given as a reply-byte
        // position.
        unitsim::Faults f;
        f.flip_bytes = std::move(bytes);
        sim.SetFaults(f);
    }

    TempDir data;
    Bytes clean;
    uint64_t perRead = 0;
};

TEST_F(VerifiedOnUnit, OneFlippedBitIsOutvoted) {
    // Unchecked, the flip goes through as the unit's memory.
    flip({perRead / 2});
    Bytes plain;
    session.run({}, [&](Device& device) { ASSERT_EQ(device.saveMemory(&plain), 0); });
    ASSERT_EQ(sim.GetCounters().bytes_flipped, 1u);
    // With verification off, the one flipped bit shows up in the image.
    EXPECT_NE(plain, clean);

    flip({perRead / 2});
    Bytes checked;
    VerifiedRead r;
    session.run({}, [&](Device& device) { r = readMemoryVerified(device, &checked); });
    EXPECT_TRUE(r.ok());
    // The first two reads disagree, so a third is taken, and the two that agree give the clean
    // image.
    EXPECT_EQ(r.reads, 3);
    EXPECT_EQ(checked, clean);
}

TEST_F(VerifiedOnUnit, NoTwoReadsAgreeAndNothingIsLoaded) {
    flip({perRead / 2, perRead + perRead / 2 + 40, 2 * perRead + perRead / 2 + 80});
    const unitsim::UnitState was = sim.State();
    UnitLoad load;
    session.run({}, [&](Device& device) { load = loadMemoryIntoUnit(device, clean); });
    // There is one flip in each of the three reads, at a different offset in each, so no two reads
    // are the same.
    EXPECT_EQ(sim.GetCounters().bytes_flipped, 3u);
    // The reads themselves succeed; they only fail to agree.
    EXPECT_EQ(load.backup.read.status, LINK_OK);
    EXPECT_FALSE(load.backup.read.agreed);
    EXPECT_EQ(load.backup.read.reads, 3);
    // Without an agreed read nothing is backed up and nothing is loaded: there is no backup file,
    // and the unit's state equals the one taken before.
    EXPECT_FALSE(load.ran);
    EXPECT_TRUE(load.backup.file.path.empty());
    EXPECT_TRUE(backups(backupFolder(), BackupKind::Memory).empty());
    EXPECT_EQ(sim.State(), was);
}

TEST_F(VerifiedOnUnit, TheBackupBeforeALoadIsTheUnitsMemory) {
    // The flip falls a third of the way into the first read, so the second and third reads agree.
    flip({perRead / 3});
    UnitLoad load;
    session.run({}, [&](Device& device) { load = loadMemoryIntoUnit(device, clean); });
    ASSERT_TRUE(load.ok()) << load.backup.file.file.message();
    Bytes kept;
    ASSERT_TRUE(loadMemoryFile(load.backup.file.path, kept).ok());
    // The backup file holds the agreed memory, not the flipped first read.
    EXPECT_EQ(kept, clean);
}

TEST_F(VerifiedOnUnit, PresetsAreReadAsideAndTheRecordKeepsItsSlots) {
    auto unit = std::make_unique<CQVDATA>();
    sim.SetFaults(unitsim::Faults{});
    VerifiedRead r;
    session.run({}, [&](Device& device) { r = readPresetsVerified(device, unit.get()); });
    ASSERT_TRUE(r.ok());
    // A clean verified read takes two reads and fills the separate record, not the session's.
    ASSERT_EQ(r.reads, 2);
    const Bytes truth = encodePanelPresetFile(*unit);
    // Half of the count after two reads, taken as the size of one presets read.
    const uint64_t perPresetRead = sim.GetCounters().reply_bytes / 2;
    // An edited slot of the record, and a flip in the first read: in the
    // name of the fourth preset.
    d->preset_ratio[1] = 3;
    // Encoded now, so the final check shows that the session's record kept its edited slot through
    // the verified read.
    const Bytes edited = encodePanelPresetFile(*d);
    flip({perPresetRead / 2});
    session.run({}, [&](Device& device) { r = readPresetsVerified(device, unit.get()); });
    EXPECT_EQ(sim.GetCounters().bytes_flipped, 1u);
    EXPECT_TRUE(r.ok());
    // The flipped first read is outvoted by the next two, and the separate record matches the
    // clean reading.
    EXPECT_EQ(r.reads, 3);
    EXPECT_EQ(encodePanelPresetFile(*unit), truth);
    EXPECT_EQ(encodePanelPresetFile(*d), edited);
}
}  // namespace
