/*
 * Checks the CQVDATA record: the values a new record holds, which members InitData resets and
 * which it leaves alone, copy assignment of the whole record, and the default key-name table
 * stored as GBK. Each test builds its record on the heap through NewRecord and reads members
 * directly, so the numbers expected here fix the record's defaults. Changing a default in the
 * record means changing the matching expectation below, and the two InitData tests together split
 * the members into those reset and those kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "senlink/senlink.h"
#include "support/gbk_iconv.h"

namespace {

using testsupport::Utf8ToGbk;

// The record is large; keep it off the test thread's stack.
std::unique_ptr<CQVDATA> NewRecord() { return std::make_unique<CQVDATA>(); }

// A new record must read as not connected and model 0, with each listed member at its default; the
// mic_eq_gain and mic_eq_freq entries not checked here are covered by MembersNotResetStartAtZero
// and LeavesUnnamedMembersUntouched.
TEST(RecordDefaults, NewRecordHoldsFactoryState) {
    auto d = NewRecord();
    EXPECT_EQ(d->connected, 0);
    EXPECT_EQ(d->model, 0);
    EXPECT_EQ(d->unit_addr, 20);
    EXPECT_EQ(d->reserved_b, 3);
    EXPECT_EQ(d->mic_vol, 32);
    EXPECT_EQ(d->mic_init_vol, 32);
    EXPECT_EQ(d->mic_max_vol, 32);
    EXPECT_EQ(d->eff_type, 32);
    EXPECT_EQ(d->eff_ratio, 0);
    EXPECT_EQ(d->eff_vol, 30);
    EXPECT_EQ(d->cur_preset, 0);
    EXPECT_EQ(d->cur_prog, 0);
    EXPECT_EQ(d->pitch, 7);
    EXPECT_EQ(d->music_balance, 20);
    EXPECT_EQ(d->music_eq_freq2, 40);
    EXPECT_EQ(d->music_eq_freq3, 8);
    EXPECT_EQ(d->oper_mode, 1);
    EXPECT_EQ(d->panel_unlocked, 1);
    EXPECT_EQ(d->center_eff_vol, 20);
    EXPECT_EQ(d->center_trim_a, 30);
    EXPECT_EQ(d->mic_eq_gain[1], 9);
    EXPECT_EQ(d->mic_eq_freq[2], 20);
    for (int i = 0; i < kProgramSlots; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(d->prog_name[i], "");
        // Byte 16 of every program name must be a terminator, so each name row holds at least 17
        // bytes and a 16-character name still ends in '\0'.
        EXPECT_EQ(d->prog_name[i][16], '\0');
        EXPECT_EQ(d->prog_used[i], 0);
    }
    // Both code tables count up from 0 over their first 49 entries, so entry i holds i, and
    // crs_ext does the same over its 16 entries.
    for (int i = 0; i < 49; ++i) {
        EXPECT_EQ(d->ir_code[i], i);
        EXPECT_EQ(d->crs_code[i], i);
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d->crs_ext[i], i);
}

// These are members that InitData keeps as it finds them, so their starting value must come from
// construction alone and is expected to be zero.
TEST(RecordDefaults, MembersNotResetStartAtZero) {
    auto d = NewRecord();
    EXPECT_EQ(d->eff_prev_type, 0);
    EXPECT_EQ(d->sys_flags0, 0);
    EXPECT_EQ(d->sys_flags1, 0);
    EXPECT_EQ(d->music_eq_gain3_copy, 0);
    EXPECT_EQ(d->mic_eq_gain[0], 0);
    // The 21-byte zero buffer is compared over each member's own size, which requires none of the
    // three members to be longer than 21 bytes.
    const char zero[21] = {};
    EXPECT_EQ(std::memcmp(d->logo_line1, zero, sizeof d->logo_line1), 0);
    EXPECT_EQ(std::memcmp(d->unlock_pwd, zero, sizeof d->unlock_pwd), 0);
    EXPECT_EQ(std::memcmp(d->sysman_pwd, zero, sizeof d->sysman_pwd), 0);
    for (int s = 0; s < kPresetSlots; ++s) {
        for (int b = 0; b < 16; ++b) ASSERT_EQ(d->preset_ext[s][b], 0) << s << " " << b;
    }
}

// Slots 0-6 each carry their own type and ratio, slot 1 is checked value by value, slots 7-27
// follow one pattern, and the equaliser defaults stop at slot 30.
TEST(RecordDefaults, FactoryPresetSlots) {
    auto d = NewRecord();
    const uint8_t types[7] = {42, 46, 46, 6, 32, 32, 64};
    const uint8_t ratios[7] = {10, 10, 10, 20, 0, 0, 0};
    for (int s = 0; s < 7; ++s) {
        EXPECT_EQ(d->preset_type[s], types[s]) << s;
        EXPECT_EQ(d->preset_ratio[s], ratios[s]) << s;
    }
    // Slot 1 in full: indices 1-6 and 33-38, everything else 0.
    const int slot1[][2] = {{1, 20},  {2, 67}, {3, 81},  {4, 59},  {5, 0},  {6, 6},
                            {33, 30}, {34, 3}, {35, 90}, {36, 90}, {37, 1}, {38, 5}};
    // Index 0 of each preset_val row depends on the model (see DirectVolume); a new record has
    // model 0, for which slot 1 expects 100 there.
    std::vector<int> expected(kEffSubCount, 0);
    expected[0] = 100;
    for (const auto& kv : slot1) expected[kv[0]] = kv[1];
    for (int k = 0; k < kEffSubCount; ++k) EXPECT_EQ(d->preset_val[1][k], expected[k]) << k;
    // Out-of-range factory values are kept, not clamped.
    EXPECT_EQ(d->preset_val[0][36], 93);
    EXPECT_EQ(d->preset_val[3][38], 6);
    EXPECT_EQ(d->preset_val[4][1], 23);
    EXPECT_EQ(d->preset_val[4][33], 0);

    // Slots 7 to 27 take type s - 6, so slot 7 has type 1 and slot 27 type 21, all with ratio 20
    // and zero at every index past 0.
    for (int s = 7; s <= 27; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(d->preset_type[s], s - 6);
        EXPECT_EQ(d->preset_ratio[s], 20);
        for (int k = 1; k < kEffSubCount; ++k) EXPECT_EQ(d->preset_val[s][k], 0) << k;
    }
    // From slot 28 on even index 0 starts at 0, matching DirectVolume, which checks only slots 0
    // to 27.
    for (int s = 28; s < kPresetSlots; ++s) EXPECT_EQ(d->preset_val[s][0], 0) << s;

    for (int s = 0; s < kPresetSlots; ++s) {
        SCOPED_TRACE(s);
        // Only slots 0-29 get equaliser defaults: slot 29 expects frequencies 10, 20, 0, 0 and
        // four gains of 9, while slot 30 expects all zeros.
        const bool eq = s < 30;
        EXPECT_EQ(d->preset_eq_freq[s][0], eq ? 10 : 0);
        EXPECT_EQ(d->preset_eq_freq[s][1], eq ? 20 : 0);
        EXPECT_EQ(d->preset_eq_freq[s][2], 0);
        EXPECT_EQ(d->preset_eq_freq[s][3], 0);
        for (int b = 0; b < 4; ++b) EXPECT_EQ(d->preset_eq_gain[s][b], eq ? 9 : 0);
    }
}

class DirectVolume : public ::testing::TestWithParam<int> {};

// After InitData, index 0 of slots 0-27 depends on the model: slots 5 and 6 are 0 for every model,
// model 6 gives 71 elsewhere, and other models take the table for slots 0-6 and 100 for slots
// 7-27; so slot 2 gives 96 for model 5 and 71 for model 6.
TEST_P(DirectVolume, FollowsModel) {
    const int model = GetParam();
    auto d = NewRecord();
    d->model = static_cast<uint8_t>(model);
    // The model is set before InitData because the expected volumes differ by model, so InitData
    // must read it.
    d->InitData();
    const int other[7] = {96, 100, 96, 100, 100, 0, 0};
    for (int s = 0; s < 28; ++s) {
        int expected;
        if (s == 5 || s == 6) {
            expected = 0;
        } else if (model == 6) {
            expected = 71;
        } else {
            expected = s < 7 ? other[s] : 100;
        }
        EXPECT_EQ(d->preset_val[s][0], expected) << "slot " << s;
    }
}

// Of the four models run, only 6 takes the 71 branch; 0, 5 and 7 must all give the same values.
INSTANTIATE_TEST_SUITE_P(Models, DirectVolume, ::testing::Values(0, 5, 6, 7));

// Called while connected, InitData keeps the link members as they were but still resets settings
// such as mic_vol and writes the model-6 volume into the presets.
TEST(InitData, WhileConnectedKeepsLinkState) {
    auto d = NewRecord();
    d->connected = 1;
    d->model = 6;
    d->unit_addr = 33;
    d->reserved_b = 9;
    // A marker in every byte of txbuf shows that InitData does not clear the transmit buffer.
    std::memset(d->txbuf, 0x5A, sizeof d->txbuf);
    d->mic_vol = 3;
    d->InitData();
    EXPECT_EQ(d->connected, 1);
    EXPECT_EQ(d->model, 6);
    EXPECT_EQ(d->unit_addr, 33);
    EXPECT_EQ(d->reserved_b, 9);
    for (uint8_t b : d->txbuf) ASSERT_EQ(b, 0x5A);
    EXPECT_EQ(d->mic_vol, 32);
    EXPECT_EQ(d->preset_val[0][0], 71);
}

// InitData resets a fixed set of members and must leave every other member as it found it; the
// test gives distinctive values to both groups and checks each one afterwards.
TEST(InitData, LeavesUnnamedMembersUntouched) {
    auto d = NewRecord();
    d->eff_prev_type = 0x61;
    d->lock_mask_unit[0] = 0x12;
    d->lock_mask_unit[1] = 0x34;
    std::strcpy(d->unlock_pwd, "wxyz");
    std::strcpy(d->prog_new_name, "pending name");
    for (int i = 0; i < kEffSubCount; ++i) {
        d->effsub_pos[i] = 100 + i;
        d->preset_effsub_pos[i] = 200 + i;
    }
    d->mic_eq_gain[0] = 77;
    d->mic_eq_freq[0] = 78;
    d->music_eq_gain3_copy = 19;
    std::strcpy(d->logo_line1, "LINE ONE");
    std::strcpy(d->logo_line2, "LINE TWO");
    d->sys_flags0 = 0xE5;
    d->sys_flags1 = 0x8A;
    std::strcpy(d->sysman_pwd, "12345");
    // Only slots 28 and up are expected to keep their type and ratio, so only they are seeded
    // here.
    for (int s = 28; s < kPresetSlots; ++s) {
        d->preset_type[s] = static_cast<uint8_t>(s + 1);
        d->preset_ratio[s] = static_cast<uint8_t>(s + 2);
    }
    for (int s = 0; s < kPresetSlots; ++s) {
        for (int b = 0; b < 16; ++b) d->preset_ext[s][b] = static_cast<uint8_t>(s + b);
    }
    // And some members that must be reset.
    d->pitch = 0;
    d->eff_type = 0x81;
    d->effsub_val[7] = 99;
    d->lock_pwd[2] = 'x';
    d->prog_used[3] = 1;
    std::strcpy(d->prog_name[3], "SONG");
    // key_name[5] must come back as the GBK form of its default, the same entry KeyNames expects
    // at index 5.
    std::strcpy(d->key_name[5], "garbage");
    // Entry 30 of eff_list is expected back as an empty string after InitData.
    std::strcpy(d->eff_list[30], "stale");

    d->InitData();

    EXPECT_EQ(d->eff_prev_type, 0x61);
    EXPECT_EQ(d->lock_mask_unit[0], 0x12);
    EXPECT_EQ(d->lock_mask_unit[1], 0x34);
    EXPECT_STREQ(d->unlock_pwd, "wxyz");
    EXPECT_STREQ(d->prog_new_name, "pending name");
    for (int i = 0; i < kEffSubCount; ++i) {
        ASSERT_EQ(d->effsub_pos[i], 100 + i);
        ASSERT_EQ(d->preset_effsub_pos[i], 200 + i);
    }
    EXPECT_EQ(d->mic_eq_gain[0], 77);
    EXPECT_EQ(d->mic_eq_freq[0], 78);
    EXPECT_EQ(d->music_eq_gain3_copy, 19);
    EXPECT_STREQ(d->logo_line1, "LINE ONE");
    EXPECT_STREQ(d->logo_line2, "LINE TWO");
    EXPECT_EQ(d->sys_flags0, 0xE5);
    EXPECT_EQ(d->sys_flags1, 0x8A);
    EXPECT_STREQ(d->sysman_pwd, "12345");
    for (int s = 28; s < kPresetSlots; ++s) {
        ASSERT_EQ(d->preset_type[s], s + 1);
        ASSERT_EQ(d->preset_ratio[s], s + 2);
    }
    for (int s = 0; s < kPresetSlots; ++s) {
        for (int b = 0; b < 16; ++b) ASSERT_EQ(d->preset_ext[s][b], s + b);
    }

    EXPECT_EQ(d->pitch, 7);
    EXPECT_EQ(d->eff_type, 32);
    EXPECT_EQ(d->effsub_val[7], 0);
    EXPECT_EQ(d->lock_pwd[2], '\0');
    EXPECT_EQ(d->prog_used[3], 0);
    EXPECT_STREQ(d->prog_name[3], "");
    EXPECT_STREQ(d->eff_list[30], "");
    EXPECT_EQ(std::string(d->key_name[5]), Utf8ToGbk(u8"中置音量+"));
}

// Assignment must copy every member, including connection state, the transmit buffer and the name
// tables, and return a reference to the target.
TEST(RecordCopy, AssignmentCopiesWholeRecord) {
    auto a = NewRecord();
    auto b = NewRecord();
    a->connected = 1;
    a->model = 6;
    a->mic_vol = 11;
    a->preset_val[42][17] = 1234;
    a->preset_ext[3][9] = 200;
    std::strcpy(a->prog_name[29], "LAST");
    std::strcpy(a->effsub_name[50], "renamed");
    std::strcpy(a->eff_list_cn[49], "pending");
    std::strcpy(a->logo_line2, "logo");
    a->txbuf[199] = 0xEE;
    a->crs_ext[15] = 0x99;

    CQVDATA& result = (*b = *a);
    EXPECT_EQ(&result, b.get());
    // The raw comparison covers every byte of the object over sizeof(CQVDATA), padding included,
    // not only the named members.
    EXPECT_EQ(std::memcmp(static_cast<const void*>(a.get()), static_cast<const void*>(b.get()),
                          sizeof(CQVDATA)),
              0);
    EXPECT_EQ(b->preset_val[42][17], 1234);
    EXPECT_STREQ(b->prog_name[29], "LAST");
    EXPECT_STREQ(b->effsub_name[50], "renamed");
    EXPECT_STREQ(b->eff_list_cn[49], "pending");
    EXPECT_EQ(b->connected, 1);
}

// Assigning a record to itself through an alias must leave its content as it was.
TEST(RecordCopy, SelfAssignmentKeepsContent) {
    auto a = NewRecord();
    a->mic_vol = 5;
    std::strcpy(a->prog_name[0], "KEEP");
    CQVDATA& alias = *a;
    *a = alias;
    EXPECT_EQ(a->mic_vol, 5);
    EXPECT_STREQ(a->prog_name[0], "KEEP");
}

// The 48 default key names are held as GBK; each is compared with its UTF-8 literal run through
// Utf8ToGbk, so this list must keep the record's key order.
TEST(KeyNames, DefaultTableInGbk) {
    const char* const utf8[48] = {
        u8"用户码",
        u8"话筒音量+",
        u8"话筒音量-",
        u8"效果音量+",
        u8"效果音量-",
        u8"中置音量+",
        u8"中置音量-",
        u8"效果模式递增",
        u8"效果模式复位",
        u8"效果模式递减",
        u8"音乐音量+",
        u8"音乐音量-",
        u8"超低音音量+",
        u8"超低音音量-",
        u8"升调",
        u8"降调",
        "b7",
        "b6",
        "b5",
        "b4",
        "b3",
        "b2",
        "b1",
        "0",
        "#1",
        "#2",
        "#3",
        "#4",
        "#5",
        "#6",
        "#7",
        u8"音乐静音",
        u8"开机效果",
        u8"用户程式1",
        u8"用户程式2",
        u8"用户程式3",
        u8"用户程式4",
        u8"用户程式5",
        u8"用户程式6",
        u8"用户程式7",
        u8"用户程式8",
        u8"用户程式9",
        u8"用户程式10",
        u8"效果预设1",
        u8"效果预设2",
        u8"效果预设3",
        u8"效果预设4",
        u8"效果预设5",
    };
    auto d = NewRecord();
    for (int i = 0; i < 48; ++i) {
        EXPECT_EQ(std::string(d->key_name[i]), Utf8ToGbk(utf8[i])) << "key " << i;
    }
}

}  // namespace
