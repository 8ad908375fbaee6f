/*
 * Tests the byte codecs of CQVDATA. They cover the 64-byte program record (EncodeProgramRecord and
 * DecodeProgramRecord), the 150-byte current-state block, copying a program from another record
 * with clamping (ApplyProgramRecord), and the 80-byte per-slot effect record (PresetDataToBuf,
 * BufToPresetData and SEND_TO_MCU_Effect). Decoding a name depends on the global ver_lang, so the
 * fixture saves it in SetUp and restores it in TearDown. Rejected input is checked by comparing
 * the whole record byte for byte against a Clone taken beforehand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "senlink/senlink.h"

namespace {

// Copies through the record's own assignment, which also copies padding, so
// two copies compare equal byte for byte.
std::unique_ptr<CQVDATA> Clone(const CQVDATA& r) {
    auto copy = std::make_unique<CQVDATA>();
    *copy = r;
    return copy;
}

// Compares every byte, padding included. This is meaningful only between records copied through
// Clone.
bool SameRecord(const CQVDATA& a, const CQVDATA& b) {
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b),
                       sizeof(CQVDATA)) == 0;
}

class Codecs : public ::testing::Test {
protected:
    // ver_lang is global, and some tests set it, so without the restore the next test would
    // inherit that language.
    void SetUp() override { saved_lang_ = ver_lang; }
    void TearDown() override { ver_lang = saved_lang_; }

    // Distinct in-range values for all 51 sub-parameters (phases 0/1).
    void FillLiveValues(CQVDATA& r) {
        // Each value starts as k + 60, so index 3 holds 63 and index 29 holds 89. Phases 38–44
        // become 0 or 1, output volumes 45, 47 and 49 become 15, 17 and 19, and output phases 46,
        // 48 and 50 become 0.
        for (int k = 0; k < kEffSubCount; ++k) r.effsub_val[k] = k + 60;
        for (int k = 38; k <= 44; ++k) r.effsub_val[k] = k % 2;
        for (int k : {45, 47, 49}) r.effsub_val[k] = k - 30;
        for (int k : {46, 48, 50}) r.effsub_val[k] = k % 2;
    }

    std::unique_ptr<CQVDATA> d = std::make_unique<CQVDATA>();

private:
    // Replaced in SetUp before any test body runs.
    APPLANG saved_lang_ = APPLANG_CHINESE;
};

// The 0xCC prefill proves that all 64 bytes are written. A default record encodes to these values
// with zeros elsewhere. Bytes 48 and 58–60 hold fixed values that the decoder skips.
TEST_F(Codecs, ProgramRecordOfFactoryState) {
    uint8_t out[64];
    std::memset(out, 0xCC, sizeof out);
    d->EncodeProgramRecord(out);
    uint8_t expected[64] = {};
    expected[0] = 32;
    expected[2] = expected[3] = expected[4] = expected[8] = 9;
    expected[5] = 10;
    expected[6] = 20;
    expected[48] = 0xAA;
    expected[50] = 20;                                // balance
    expected[51] = expected[52] = expected[53] = 12;  // music EQ gains
    expected[54] = 40;                                // low band frequency
    expected[56] = 8;                                 // middle band frequency
    expected[58] = 0xFF;
    expected[59] = 0x11;
    expected[60] = 0x22;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], expected[i]) << "byte " << i;
}

// Kinds marked simple encode bytes 21–25 and 34 from the plain echo entries 3–6, 2 and 1. The
// others, including 0xA0, use the tap echo entries 29–32, 28 and the Main Tap delay 7.
TEST_F(Codecs, ProgramRecordEchoKindChoosesValues) {
    FillLiveValues(*d);
    const struct {
        uint8_t type;
        bool simple;
    } cases[] = {{0x2E, true},  {0x20, true},  {0x41, true}, {0x6E, false},
                 {0x80, false}, {0x0E, false}, {0xA0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int(c.type));
        d->eff_type = c.type;
        uint8_t out[64];
        d->EncodeProgramRecord(out);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(out[21 + k], d->effsub_val[(c.simple ? 3 : 29) + k]) << k;
        }
        EXPECT_EQ(out[25], d->effsub_val[c.simple ? 2 : 28]);
        EXPECT_EQ(out[34], d->effsub_val[c.simple ? 1 : 7]);
        EXPECT_EQ(out[0], c.type);
    }
    d->eff_type = 0x2E;
    uint8_t out[64];
    d->EncodeProgramRecord(out);
    EXPECT_EQ(out[21], 63);  // sub value 3
    d->eff_type = 0x6E;
    d->EncodeProgramRecord(out);
    EXPECT_EQ(out[21], 89);  // sub value 29
}

// A volume goes into the low seven bits and its phase into bit 7. For example, 30 with phase 1
// gives 0x9E, 0 with phase 1 gives 0x80, tap volume 100 with phase 1 gives 0xE4, and 9 with phase
// 7 gives 0x89. Bytes 14, 18, 26 and 61–63 stay zero.
TEST_F(Codecs, ProgramRecordPacksVolumeAndPhase) {
    d->effsub_val[45] = 30;
    d->effsub_val[46] = 1;
    d->effsub_val[47] = 0;
    d->effsub_val[48] = 1;
    d->effsub_val[49] = 17;
    d->effsub_val[50] = 0;
    d->effsub_val[21] = 100;
    d->effsub_val[38] = 1;
    d->effsub_val[22] = 5;
    d->effsub_val[39] = 0;
    d->effsub_val[27] = 9;
    d->effsub_val[44] = 7;  // any nonzero phase sets the bit
    uint8_t out[64];
    d->EncodeProgramRecord(out);
    EXPECT_EQ(out[10], 0x9E);
    EXPECT_EQ(out[11], 0x80);
    EXPECT_EQ(out[12], 17);
    EXPECT_EQ(out[27], 0xE4);
    EXPECT_EQ(out[28], 5);
    EXPECT_EQ(out[33], 0x89);
    EXPECT_EQ(out[14], 0);
    EXPECT_EQ(out[18], 0);
    EXPECT_EQ(out[26], 0);
    for (int i = 61; i < 64; ++i) EXPECT_EQ(out[i], 0);
}

// Both echo kinds are tried, because the encoder reads different value sets for each. Re-encoding
// the decoded record must reproduce the first bytes exactly.
TEST_F(Codecs, ProgramRecordRoundTrip) {
    for (uint8_t type : {uint8_t{0x2E}, uint8_t{0x8E}}) {
        SCOPED_TRACE(int(type));
        auto src = std::make_unique<CQVDATA>();
        FillLiveValues(*src);
        src->eff_type = type;
        src->eff_ratio = 13;
        for (int n = 1; n <= 4; ++n) {
            src->mic_eq_gain[n] = n + 1;
            src->mic_eq_freq[n] = 10 * n;
        }
        src->center_delay = 42;
        src->music_balance = 3;
        src->music_eq_gain1 = 4;
        src->music_eq_gain2 = 5;
        src->music_eq_gain3 = 6;
        src->music_eq_freq1 = 65;
        src->music_eq_freq2 = 50;
        src->music_eq_freq3 = 28;
        src->subw_freq = 2;
        uint8_t first[64];
        src->EncodeProgramRecord(first);

        auto dst = std::make_unique<CQVDATA>();
        dst->DecodeProgramRecord(first, 64);
        EXPECT_EQ(dst->eff_type, type);
        EXPECT_EQ(dst->eff_ratio, 13);
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(dst->mic_eq_gain[n], src->mic_eq_gain[n]);
            EXPECT_EQ(dst->mic_eq_freq[n], src->mic_eq_freq[n]);
        }
        EXPECT_EQ(dst->center_delay, 42);
        EXPECT_EQ(dst->music_eq_freq1, 65);
        EXPECT_EQ(dst->subw_freq, 2);
        // The echo kind in use survives in both of its value sets.
        const bool simple = type == 0x2E;
        // The echo bytes are decoded into both echo sets, 2–6 and 28–32, so each set ends up with
        // the values of the set that was encoded.
        for (int k = 0; k < 5; ++k) {
            const int used = (simple ? 2 : 28) + k;
            EXPECT_EQ(dst->effsub_val[2 + k], src->effsub_val[used]);
            EXPECT_EQ(dst->effsub_val[28 + k], src->effsub_val[used]);
        }
        for (int k : {0, 8, 20, 21, 27, 33, 37, 38, 44, 45, 46, 47, 48, 49, 50}) {
            EXPECT_EQ(dst->effsub_val[k], src->effsub_val[k]) << k;
        }
        uint8_t second[64];
        dst->EncodeProgramRecord(second);
        EXPECT_EQ(std::memcmp(first, second, 64), 0);
    }
}

// A length of 48 decodes bytes 0–47 only, so eff_type comes from byte 0 (1) and effsub_val[20]
// from byte 47 (48). center_delay (byte 49) and subw_freq (byte 57) stay as they were until the
// full 64 bytes are decoded.
TEST_F(Codecs, DecodeStopsAtLength) {
    uint8_t rec[64];
    for (int i = 0; i < 64; ++i) rec[i] = static_cast<uint8_t>(i + 1);
    d->center_delay = 77;
    d->subw_freq = 78;
    d->effsub_val[20] = 79;
    d->DecodeProgramRecord(rec, 48);
    EXPECT_EQ(d->eff_type, 1);
    EXPECT_EQ(d->effsub_val[20], 48);  // byte 47
    EXPECT_EQ(d->center_delay, 77);
    EXPECT_EQ(d->subw_freq, 78);
    d->DecodeProgramRecord(rec, 64);
    EXPECT_EQ(d->center_delay, 50);
    EXPECT_EQ(d->subw_freq, 58);

    auto before = Clone(*d);
    // A zero length or a null pointer is a no-op.
    d->DecodeProgramRecord(rec, 0);
    d->DecodeProgramRecord(nullptr, 64);
    EXPECT_TRUE(SameRecord(*before, *d));
}

// Byte 13 is read as unsigned, so 200 stays 200. Byte 34 feeds both Echo Time (1) and Main Tap
// delay (7).
TEST_F(Codecs, DecodeSplitsBitsAndIgnoresSpareBytes) {
    uint8_t rec[64] = {};
    rec[10] = 0x9E;
    rec[11] = 0x05;
    rec[13] = 200;  // stored unsigned
    rec[27] = 0xE4;
    rec[34] = 66;
    d->DecodeProgramRecord(rec, 64);
    EXPECT_EQ(d->effsub_val[45], 30);
    EXPECT_EQ(d->effsub_val[46], 1);
    EXPECT_EQ(d->effsub_val[47], 5);
    EXPECT_EQ(d->effsub_val[48], 0);
    EXPECT_EQ(d->effsub_val[0], 200);
    EXPECT_EQ(d->effsub_val[21], 100);
    EXPECT_EQ(d->effsub_val[38], 1);
    EXPECT_EQ(d->effsub_val[1], 66);
    EXPECT_EQ(d->effsub_val[7], 66);

    auto other = Clone(*d);
    // Bytes 14, 18, 26, 48 and 58–63 are skipped on decode: filling them with 0xEE yields the same
    // record.
    for (int i : {14, 18, 26, 48, 58, 59, 60, 61, 62, 63}) rec[i] = 0xEE;
    other->DecodeProgramRecord(rec, 64);
    EXPECT_TRUE(SameRecord(*d, *other));
}

TEST_F(Codecs, CurrentStateFlagsByte) {
    const struct {
        uint8_t byte53;
        int line_input, oper_mode, panel_unlocked, mic_switch;
    } cases[] = {
        {0x25, 5, 1, 0, 0},
        {0x50, 0, 0, 1, 0x40},
        {0x07, 7, 1, 1, 0},
        {0xFF, 7, 0, 0, 0x40},
    };
    // The cases expect line_input to take the low three bits (0xFF gives 7). mic_switch and exc_on
    // keep their bit in place (0x40 and 0x80) rather than becoming 1.
    for (const auto& c : cases) {
        uint8_t st[150] = {};
        st[53] = c.byte53;
        d->DecodeCurrentState(st);
        SCOPED_TRACE(int(c.byte53));
        EXPECT_EQ(d->sys_flags1, c.byte53);
        EXPECT_EQ(d->line_input, c.line_input);
        EXPECT_EQ(d->oper_mode, c.oper_mode);
        EXPECT_EQ(d->panel_unlocked, c.panel_unlocked);
        EXPECT_EQ(d->mic_switch, c.mic_switch);
    }
    uint8_t st[150] = {};
    st[52] = 0xA5;
    d->DecodeCurrentState(st);
    EXPECT_EQ(d->sys_flags0, 0xA5);
    EXPECT_EQ(d->exc_on, 0x80);
    st[52] = 0x25;
    d->DecodeCurrentState(st);
    EXPECT_EQ(d->exc_on, 0);
}

TEST_F(Codecs, CurrentStateMembers) {
    uint8_t st[150];
    // Each byte i holds i + 20, so a field's value shows which offset it came from. Byte 53 is
    // zeroed so that the flag fields come from a known byte.
    for (int i = 0; i < 150; ++i) st[i] = static_cast<uint8_t>(i + 20);
    st[53] = 0;
    d->DecodeCurrentState(st);
    const struct {
        int offset;
        int32_t CQVDATA::*member;
        int bias;
    } plain[] = {
        {0, &CQVDATA::eff_vol, 0},         {1, &CQVDATA::mic_vol, 0},
        {2, &CQVDATA::center_vol, 0},      {3, &CQVDATA::subw_vol, 30},
        {4, &CQVDATA::music_vol, 0},       {5, &CQVDATA::pitch, 0},
        {47, &CQVDATA::center_eff_vol, 0}, {48, &CQVDATA::mic_hpf, 0},
        {49, &CQVDATA::music_hpf, 0},      {58, &CQVDATA::sing_subw_vol, 30},
        {59, &CQVDATA::disc_subw_vol, 30}, {60, &CQVDATA::music_gate, 0},
        {61, &CQVDATA::music_init_vol, 0}, {62, &CQVDATA::music_max_vol, 0},
        {63, &CQVDATA::subw_init_vol, 30}, {64, &CQVDATA::subw_max_vol, 30},
        {65, &CQVDATA::mic_gate, 0},       {66, &CQVDATA::mic_init_vol, 0},
        {67, &CQVDATA::mic_max_vol, 0},    {68, &CQVDATA::eff_init_vol, 0},
        {69, &CQVDATA::eff_max_vol, 0},    {72, &CQVDATA::center_trim_b, 0},
        {73, &CQVDATA::center_trim_a, 0},  {74, &CQVDATA::exc_level, 0},
        {75, &CQVDATA::exc_sens, 0},       {76, &CQVDATA::exc_gain, 0},
        {77, &CQVDATA::exc_attack, 0},     {78, &CQVDATA::exc_release, 0},
    };
    for (const auto& p : plain) {
        // Members with bias 30 are stored offset by 30. For example, byte 3 holds 23, which gives
        // subw_vol −7.
        EXPECT_EQ((*d).*p.member, p.offset + 20 - p.bias) << "byte " << p.offset;
    }
    // The two lock bytes come from offsets 50 and 51 (70 − 20 and 71 − 20).
    EXPECT_EQ(d->lock_mask[0], 70);
    EXPECT_EQ(d->lock_mask[1], 71);
    // The embedded program record (bytes 86-149) has the last word on the
    // music values it shares with the state bytes.
    EXPECT_EQ(d->eff_type, 106);
    EXPECT_EQ(d->eff_ratio, 107);
    EXPECT_EQ(d->mic_eq_gain[1], 108);
    EXPECT_EQ(d->center_delay, 86 + 49 + 20);
    EXPECT_EQ(d->music_balance, 86 + 50 + 20);
    EXPECT_EQ(d->music_eq_gain1, 86 + 52 + 20);
    EXPECT_EQ(d->music_eq_freq3, 86 + 56 + 20);
    EXPECT_EQ(d->subw_freq, 86 + 57 + 20);
}

TEST_F(Codecs, CurrentStateOffsetLevels) {
    uint8_t st[150] = {};
    // A raw 20 decodes to −10 and a raw 30 decodes to 0, the zero point of these offset levels.
    for (int i : {3, 58, 59, 63, 64}) st[i] = 20;
    d->DecodeCurrentState(st);
    EXPECT_EQ(d->subw_vol, -10);
    EXPECT_EQ(d->sing_subw_vol, -10);
    EXPECT_EQ(d->disc_subw_vol, -10);
    EXPECT_EQ(d->subw_init_vol, -10);
    EXPECT_EQ(d->subw_max_vol, -10);
    for (int i : {3, 58, 59, 63, 64}) st[i] = 30;
    d->DecodeCurrentState(st);
    EXPECT_EQ(d->subw_vol, 0);
    EXPECT_EQ(d->subw_max_vol, 0);
}

// The image carries out-of-range values on purpose. The ratio is capped at 20, and below zero it
// becomes 0. Mic EQ gains are held to 0..18, so 30 becomes 18 and −4 becomes 0. Frequencies of 101
// and −1 become 100 and 0.
TEST_F(Codecs, ApplyProgramRecordClampsAndCopies) {
    auto image = std::make_unique<CQVDATA>();
    FillLiveValues(*image);
    image->eff_type = 0x2E;
    image->eff_ratio = 25;
    const int gains[5] = {0, 30, -4, 18, 7};
    const int freqs[5] = {0, 200, 101, -1, 40};
    for (int n = 1; n <= 4; ++n) {
        image->mic_eq_gain[n] = gains[n];
        image->mic_eq_freq[n] = freqs[n];
    }
    image->center_delay = 41;
    image->music_balance = 39;
    image->music_eq_gain1 = 1;
    image->music_eq_gain2 = 2;
    image->music_eq_gain3 = 3;
    image->music_eq_freq1 = 4;
    image->music_eq_freq2 = 5;
    image->music_eq_freq3 = 6;
    image->subw_freq = 7;
    image->mic_vol = 1;  // not part of a program record

    // The layout is set first, so the check on effsub_sel runs against a record that already has
    // rows.
    d->InitEffectType(0x2E, d->effsub_pos);
    d->ApplyProgramRecord(*image);
    EXPECT_EQ(d->eff_type, 0x2E);
    EXPECT_EQ(d->eff_ratio, 20);
    const int want_gain[5] = {0, 18, 0, 18, 7};
    const int want_freq[5] = {0, 30, 100, 0, 40};
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(d->mic_eq_gain[n], want_gain[n]) << n;
        EXPECT_EQ(d->mic_eq_freq[n], want_freq[n]) << n;
    }
    EXPECT_EQ(d->center_delay, 41);
    EXPECT_EQ(d->music_balance, 39);
    EXPECT_EQ(d->music_eq_gain1, 1);
    EXPECT_EQ(d->music_eq_gain2, 2);
    EXPECT_EQ(d->music_eq_gain3, 3);
    EXPECT_EQ(d->music_eq_freq1, 4);
    EXPECT_EQ(d->music_eq_freq2, 5);
    EXPECT_EQ(d->music_eq_freq3, 6);
    EXPECT_EQ(d->subw_freq, 7);
    for (int k = 0; k < kEffSubCount; ++k) EXPECT_EQ(d->effsub_val[k], image->effsub_val[k]);
    EXPECT_EQ(d->effsub_sel, 0);
    // mic_vol is not copied: d keeps its own 32 rather than taking the image's 1.
    EXPECT_EQ(d->mic_vol, 32);

    image->eff_ratio = -3;
    d->ApplyProgramRecord(*image);
    EXPECT_EQ(d->eff_ratio, 0);
}

// A record with no effect type loads type 32 and slot 4's values and resets cur_preset to 0. The
// record's own music balance is kept.
TEST_F(Codecs, ApplyProgramRecordWithoutEffectLoadsSlotFour) {
    auto image = std::make_unique<CQVDATA>();
    image->eff_type = 0;
    image->eff_ratio = 7;
    image->effsub_val[1] = 99;
    image->music_balance = 21;
    d->preset_val[4][1] = 55;
    d->preset_ext[4][2] = 33;  // the slot's music balance must not win over the record's
    d->eff_type = 0x81;
    d->cur_preset = 2;
    d->ApplyProgramRecord(*image);
    EXPECT_EQ(d->eff_type, 32);
    EXPECT_EQ(d->eff_prev_type, 32);
    EXPECT_EQ(d->eff_ratio, 0);
    EXPECT_EQ(d->effsub_val[1], 55);
    EXPECT_EQ(d->music_balance, 21);
    EXPECT_EQ(d->cur_preset, 0);
    // Row 7 of the rebuilt class2 layout is Echo Output Volume (45).
    EXPECT_EQ(d->effsub_pos[45], 7);  // echo layout rebuilt
    EXPECT_EQ(d->effsub_sel, 0);
}

TEST_F(Codecs, EffectRecordOutputPhaseBit) {
    uint8_t rec[80] = {};
    rec[0] = 0x20;
    rec[10] = 0x9E;
    // The third argument 0 means no name is carried. Byte 10 splits into volume 30 and phase 1,
    // and encoding the slot rebuilds 0x9E.
    d->BufToPresetData(9, rec, 0);
    EXPECT_EQ(d->preset_val[9][45], 30);
    EXPECT_EQ(d->preset_val[9][46], 1);
    uint8_t out[80] = {};
    d->PresetDataToBuf(out, 9);
    EXPECT_EQ(out[10], 0x9E);
}

TEST_F(Codecs, EffectRecordEchoTimeByte) {
    d->preset_val[8][1] = 21;  // Echo Time
    d->preset_val[8][7] = 88;  // Main Tap delay
    uint8_t out[80];
    d->preset_type[8] = 0x20;
    // Byte 34 comes from Echo Time for type 0x20 and from Main Tap delay for 0x80. On decode, both
    // entries receive the byte.
    d->PresetDataToBuf(out, 8);
    EXPECT_EQ(out[34], 21);
    d->preset_type[8] = 0x80;
    d->PresetDataToBuf(out, 8);
    EXPECT_EQ(out[34], 88);

    uint8_t rec[80] = {};
    rec[34] = 47;
    d->BufToPresetData(10, rec, 0);
    EXPECT_EQ(d->preset_val[10][1], 47);
    EXPECT_EQ(d->preset_val[10][7], 47);
}

TEST_F(Codecs, EffectRecordFieldsAndUntouchedBytes) {
    const int s = 12;
    d->preset_type[s] = 0x8E;
    d->preset_ratio[s] = 11;
    for (int b = 0; b < 4; ++b) {
        d->preset_eq_gain[s][b] = static_cast<uint8_t>(b + 1);
        d->preset_eq_freq[s][b] = static_cast<uint8_t>(b + 21);
    }
    for (int k = 0; k < kEffSubCount; ++k) d->preset_val[s][k] = k + 50;
    for (int k = 38; k <= 50; ++k) d->preset_val[s][k] = k % 2;
    for (int k : {45, 47, 49}) d->preset_val[s][k] = 20;
    for (int b = 0; b < 16; ++b) d->preset_ext[s][b] = static_cast<uint8_t>(0xB0 + b);
    // Chinese is selected, so the encoder takes the name from eff_list_cn. This one overruns the
    // 16-byte field at offset 64.
    std::strcpy(d->eff_list_cn[s], "ABCDEFGHIJKLMNOPQRS");  // longer than the 16-byte field
    ver_lang = APPLANG_CHINESE;

    uint8_t buf[128];
    std::memset(buf, 0xFF, sizeof buf);
    d->PresetDataToBuf(buf, s);
    // The gain and frequency bytes are not laid out as all gains followed by all frequencies:
    // gains 1, 3 and 4 sit at 2, 4 and 8, and frequencies 21, 23 and 24 at 5, 7 and 9.
    EXPECT_EQ(buf[0], 0x8E);
    EXPECT_EQ(buf[1], 11);
    EXPECT_EQ(buf[2], 1);
    EXPECT_EQ(buf[4], 3);
    EXPECT_EQ(buf[5], 21);
    EXPECT_EQ(buf[7], 23);
    EXPECT_EQ(buf[8], 4);
    EXPECT_EQ(buf[9], 24);
    // The sub values come from the slot: index 0 is 50, Rev Time (33) is 83 and index 37 is 87.
    EXPECT_EQ(buf[13], 50);
    EXPECT_EQ(buf[15], 83);
    EXPECT_EQ(buf[20], 87);
    EXPECT_EQ(buf[21], 79);  // tap echo: value 29
    EXPECT_EQ(buf[48], 0xAA);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(buf[48 + k], 0xB0 + k);
    // Only the first 16 name bytes are written, with no terminator. Bytes 14, 18, 26, 58–63 and
    // everything from 80 on keep their 0xFF.
    EXPECT_EQ(std::memcmp(buf + 64, "ABCDEFGHIJKLMNOP", 16), 0);
    for (int i : {14, 18, 26, 58, 59, 60, 61, 62, 63}) EXPECT_EQ(buf[i], 0xFF) << i;
    for (int i = 80; i < 128; ++i) ASSERT_EQ(buf[i], 0xFF) << i;

    // A short name is cleared behind its end.
    std::strcpy(d->eff_list_cn[s], "Hi");
    d->PresetDataToBuf(buf, s);
    EXPECT_STREQ(reinterpret_cast<const char*>(buf + 64), "Hi");
    // The bytes after the short name are zeroed through to byte 79.
    EXPECT_EQ(buf[79], 0);

    // Into another slot and back: the same record.
    d->BufToPresetData(40, buf, 16);
    EXPECT_EQ(d->preset_type[40], 0x8E);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(d->preset_eq_gain[40][b], b + 1);
        EXPECT_EQ(d->preset_eq_freq[40][b], b + 21);
    }
    for (int b = 1; b <= 9; ++b) EXPECT_EQ(d->preset_ext[40][b], 0xB0 + b);
    // Only extension bytes 1–9 travel in the record, so slot 40's bytes 0 and 10 keep their zero.
    EXPECT_EQ(d->preset_ext[40][0], 0);  // not carried
    EXPECT_EQ(d->preset_ext[40][10], 0);
    uint8_t again[128];
    std::memset(again, 0xFF, sizeof again);
    d->PresetDataToBuf(again, 40);
    EXPECT_EQ(std::memcmp(buf, again, 80), 0);
}

TEST_F(Codecs, BufToPresetDataNameFollowsLanguage) {
    uint8_t rec[80] = {};
    std::memcpy(rec + 64, "Warm Hall", 9);
    const std::string cn_before = d->eff_list_cn[2];

    ver_lang = APPLANG_ENGLISH;
    // In English the name goes into eff_list and eff_list_cn is left alone. In Chinese it is the
    // other way round.
    d->BufToPresetData(2, rec, 16);
    EXPECT_STREQ(d->eff_list[2], "Warm Hall");
    EXPECT_EQ(cn_before, d->eff_list_cn[2]);

    std::memcpy(rec + 64, "\xce\xc2\xc5\xaf", 5);  // 温暖
    ver_lang = APPLANG_CHINESE;
    d->BufToPresetData(2, rec, 16);
    EXPECT_STREQ(d->eff_list_cn[2], "\xce\xc2\xc5\xaf");
    EXPECT_STREQ(d->eff_list[2], "Warm Hall");

    // No name carried: the list keeps its entry.
    d->BufToPresetData(2, rec + 0, 0);
    EXPECT_STREQ(d->eff_list_cn[2], "\xce\xc2\xc5\xaf");
}

TEST_F(Codecs, BufToPresetDataNameIsCutAndTerminated) {
    ver_lang = APPLANG_ENGLISH;
    uint8_t block[128];
    std::memset(block, 0, sizeof block);
    std::memset(block + 64, 'N', 64);
    // 64 bytes of 'N' with this length are cut to 29 characters and terminated.
    d->BufToPresetData(5, block, 60);
    EXPECT_EQ(std::string(d->eff_list[5]), std::string(29, 'N'));

    // A full 16-byte name from a file runs into the 0xFF padding.
    std::memset(block, 0xFF, sizeof block);
    std::memcpy(block + 64, "SIXTEEN CHARS OK", 16);
    // Name bytes that run into 0xFF padding stop at the padding, so a 16-character name comes back
    // whole.
    d->BufToPresetData(5, block, 22);
    EXPECT_STREQ(d->eff_list[5], "SIXTEEN CHARS OK");
}

TEST_F(Codecs, BadSlotIsIgnored) {
    uint8_t rec[80];
    std::memset(rec, 0x42, sizeof rec);
    auto before = Clone(*d);
    // For an out-of-range slot, BufToPresetData changes nothing and PresetDataToBuf leaves each
    // byte of out at its 0x37 prefill.
    for (int slot : {-1, kPresetSlots, 1 << 30}) {
        d->BufToPresetData(slot, rec, 16);
        uint8_t out[80];
        std::memset(out, 0x37, sizeof out);
        d->PresetDataToBuf(out, slot);
        for (uint8_t b : out) ASSERT_EQ(b, 0x37) << slot;
    }
    // A null buffer passed to any of these codecs is a no-op, and the record comparison proves
    // that no field changed.
    d->PresetDataToBuf(nullptr, 0);
    d->BufToPresetData(0, nullptr, 16);
    d->SEND_TO_MCU_Effect(nullptr);
    d->EncodeProgramRecord(nullptr);
    d->DecodeCurrentState(nullptr);
    EXPECT_TRUE(SameRecord(*before, *d));
}

TEST_F(Codecs, LiveEffectRecord) {
    FillLiveValues(*d);
    d->eff_type = 0x6E;
    d->eff_ratio = 14;
    for (int n = 1; n <= 4; ++n) {
        d->mic_eq_gain[n] = n;
        d->mic_eq_freq[n] = 30 + n;
    }
    d->center_delay = 1;
    d->music_balance = 2;
    d->music_eq_gain2 = 3;
    d->music_eq_gain1 = 4;
    d->music_eq_gain3 = 5;
    d->music_eq_freq2 = 6;
    d->music_eq_freq1 = 7;
    d->music_eq_freq3 = 8;
    d->subw_freq = 9;
    uint8_t buf[80];
    std::memset(buf, 0x5C, sizeof buf);
    // The 0x5C prefill shows which bytes the live encoder leaves alone.
    d->SEND_TO_MCU_Effect(buf);

    uint8_t program[64];
    d->EncodeProgramRecord(program);
    // Bytes 0–60 match the program record except 14, 18 and 26. Bytes 61–79 are not written.
    for (int i = 0; i < 61; ++i) {
        if (i == 14 || i == 18 || i == 26) {
            EXPECT_EQ(buf[i], 0x5C) << i;
        } else {
            EXPECT_EQ(buf[i], program[i]) << i;
        }
    }
    EXPECT_EQ(buf[1], 14);
    // Bytes 8 and 9 carry band 4's gain (4) and frequency (34).
    EXPECT_EQ(buf[8], 4);
    EXPECT_EQ(buf[9], 34);
    // Bytes 49–57 follow the music field order set above, so they read 1 through 9.
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(buf[48 + k], k);
    EXPECT_EQ(buf[58], 0xFF);
    EXPECT_EQ(buf[59], 0x11);
    EXPECT_EQ(buf[60], 0x22);
    for (int i = 61; i < 80; ++i) EXPECT_EQ(buf[i], 0x5C) << i;
}

}  // namespace
