/*
 * Tests the effect catalogue held in CQVDATA. InitEffectType fills a position array for an effect
 * type: entry i holds the display row of sub-parameter i, or -1 if that sub-parameter is hidden.
 * mic_GetSubFix and mic_GetPresetSubFix map a row back to a sub-parameter index, using the live
 * array and the preset array respectively. mic_SetSubValShow formats a value with its unit,
 * InitEffData loads a preset slot into the live values, and AddEffSub fills the static tables of
 * names, command codes and ranges. Each test gets a fresh heap record, and whole-record memcmp
 * against a Clone proves that rejected input changes nothing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "senlink/senlink.h"
#include "support/gbk_iconv.h"

namespace {

using testsupport::Utf8ToGbk;

// Copies through the record's own assignment, which also copies padding, so
// two copies compare equal byte for byte.
std::unique_ptr<CQVDATA> Clone(const CQVDATA& r) {
    auto copy = std::make_unique<CQVDATA>();
    *copy = r;
    return copy;
}

class Catalogue : public ::testing::Test {
protected:
    // A fresh record per TEST_F, so values one test writes never reach another. Several tests read
    // its default-constructed contents as the starting state.
    std::unique_ptr<CQVDATA> d = std::make_unique<CQVDATA>();

    // Sub-parameter indices in row order, as the row array says.
    std::vector<int> Rows(uint8_t type) {
        // pos is indexed by sub-parameter and holds that sub-parameter's row, the reverse of the
        // list this helper returns.
        int pos[kEffSubCount];
        d->InitEffectType(type, pos);
        std::vector<int> rows;
        // Inverts the array row by row: for row 0, 1, 2 and so on, it finds the single
        // sub-parameter placed there and stops at the first row nobody claims. For type 0x01 this
        // gives 0, 33, 34, ...
        for (int row = 0; row < kEffSubCount; ++row) {
            int found = -1;
            for (int i = 0; i < kEffSubCount; ++i) {
                if (pos[i] == row) {
                    EXPECT_EQ(found, -1) << "row " << row << " used twice";
                    found = i;
                }
            }
            if (found < 0) break;
            rows.push_back(found);
        }
        // Counts every entry that is shown. If the rows had a gap, for example 0, 1, 3, the loop
        // above would stop at row 2, and this count (3) would exceed rows.size() (2).
        int shown = 0;
        for (int p : pos) {
            EXPECT_GE(p, -1);
            if (p >= 0) ++shown;
        }
        EXPECT_EQ(shown, static_cast<int>(rows.size())) << "rows must run from 0 without gaps";
        return rows;
    }

    std::string Show(int index, int value) {
        d->effsub_val[index] = value;
        char text[16];
        // The buffer is prefilled with 'X', so a missing terminator shows up as a 16-character
        // result. strnlen caps the read at the buffer size.
        std::memset(text, 'X', sizeof text);
        // The last argument 0 takes the value from effsub_val rather than from a preset slot.
        d->mic_SetSubValShow(0, index, text, 0);
        return std::string(text, strnlen(text, sizeof text));
    }
};

// Expands inclusive ranges in order. For example, {{33, 37}} gives 33, 34, 35, 36, 37.
std::vector<int> Seq(std::initializer_list<std::pair<int, int>> ranges) {
    std::vector<int> v;
    for (auto [from, to] : ranges) {
        for (int i = from; i <= to; ++i) v.push_back(i);
    }
    return v;
}

// Joins the parts end to end, keeping their order.
std::vector<int> Cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST_F(Catalogue, RowTablesPerClass) {
    const std::vector<int> none;
    const std::vector<int> reverb = Seq({{33, 37}});
    // Each tap's volume is followed by its phase: 21 with 38 for the main tap, then 22 with 39,
    // and so on. taps3 stops after the third sub tap (24, 41).
    const std::vector<int> taps6 = {21, 38, 22, 39, 23, 40, 24, 41, 25, 42, 26, 43, 27, 44};
    const std::vector<int> taps3 = {21, 38, 22, 39, 23, 40, 24, 41};
    const std::vector<int> tap_echo = Seq({{28, 32}});
    const std::vector<int> echo_out = {45, 46};
    const std::vector<int> rev_out = {47, 48};
    const std::vector<int> dir_out = {49, 50};

    // Layouts are built from the blocks above. For example, class1 is 1 + 5 + 2 + 2 = 10 rows, and
    // class4 is 1 + 14 + 14 + 5 + 2 + 2 = 38 rows. Classes 3, 5 and 7 are classes 2, 4 and 6 with
    // the reverb block and its output pair added.
    const std::vector<int> class1 = Cat({{0}, reverb, rev_out, dir_out});
    const std::vector<int> class2 = Cat({Seq({{0, 6}}), echo_out, dir_out});
    const std::vector<int> class3 = Cat({Seq({{0, 6}}), reverb, echo_out, rev_out, dir_out});
    const std::vector<int> class4 = Cat({{0}, Seq({{7, 20}}), taps6, tap_echo, echo_out, dir_out});
    const std::vector<int> class5 =
        Cat({{0}, Seq({{7, 20}}), taps6, tap_echo, reverb, echo_out, rev_out, dir_out});
    const std::vector<int> class6 =
        Cat({{0, 7, 8, 9, 10, 14, 15, 16, 17}, taps3, tap_echo, echo_out, dir_out});
    const std::vector<int> class7 = Cat(
        {{0, 7, 8, 9, 10, 14, 15, 16, 17}, taps3, tap_echo, reverb, echo_out, rev_out, dir_out});

    const struct {
        uint8_t type;
        const std::vector<int>& rows;
        size_t count;
    } cases[] = {
        {0x00, none, 0},    {0xA0, none, 0},    {0xA3, none, 0},    {0xE1, none, 0},
        {0x01, class1, 10}, {0x0E, class1, 10}, {0x20, class2, 11}, {0x40, class2, 11},
        {0x2E, class3, 18}, {0x41, class3, 18}, {0x80, class4, 38}, {0x81, class5, 45},
        {0x8E, class5, 45}, {0x60, class6, 26}, {0x6E, class7, 33}, {0x3F, class3, 18},
    };
    // Each row checks both the count and the exact order, so a layout with the right length but
    // swapped rows still fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int(c.type));
        const std::vector<int> rows = Rows(c.type);
        EXPECT_EQ(rows.size(), c.count);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(Catalogue, NoEffectLeavesEveryRowUnused) {
    int pos[kEffSubCount];
    for (uint8_t type : {uint8_t{0x00}, uint8_t{0xA0}}) {
        // The array is prefilled with 7, so the test proves that InitEffectType writes -1 into
        // each entry rather than leaving stale rows.
        std::fill(std::begin(pos), std::end(pos), 7);
        d->InitEffectType(type, pos);
        for (int p : pos) EXPECT_EQ(p, -1);
    }
}

TEST_F(Catalogue, RowLookup) {
    // With type 0x8E (class5), row 0 is index 0, rows 1–14 are indexes 7–20, row 15 is 21 and row
    // 16 is 38. The last of the 45 rows, row 44, is 50.
    d->InitEffectType(0x8E, d->effsub_pos);
    EXPECT_EQ(d->mic_GetSubFix(0x8E, 16), 38);
    EXPECT_EQ(d->mic_GetSubFix(0x8E, 0), 0);
    EXPECT_EQ(d->mic_GetSubFix(0x8E, 44), 50);
    // A row the class does not have, and rows that are not rows at all.
    EXPECT_EQ(d->mic_GetSubFix(0x8E, 45), 0);
    EXPECT_EQ(d->mic_GetSubFix(0x8E, -1), 0);
    EXPECT_EQ(d->mic_GetSubFix(0x8E, INT_MAX), 0);

    // Type 32 (0x20) has the 11-row class2 layout: rows 0–6 are indexes 0–6, so row 7 is index 45,
    // and row 11 lies past the end.
    d->InitEffectType(32, d->effsub_pos);
    EXPECT_EQ(d->mic_GetSubFix(32, 7), 45);
    EXPECT_EQ(d->mic_GetSubFix(32, 11), 0);

    // The preset view has its own array.
    d->InitEffectType(0x01, d->preset_effsub_pos);
    // In the preset array, row 1 of class1 is 33, while mic_GetSubFix still reads the class2
    // layout left in effsub_pos, where row 1 is 1.
    EXPECT_EQ(d->mic_GetPresetSubFix(0x01, 1), 33);
    EXPECT_EQ(d->mic_GetSubFix(0x01, 1), 1);
    EXPECT_EQ(d->mic_GetPresetSubFix(0x01, 10), 0);
}

// Each case shows one unit rule. Rev Time is tenths of a second (36 gives 3.6s). Filter indexes
// select from a frequency table (0 gives 50Hz, 19 gives 1000Hz). Output volumes are shown as value
// − 30 dB (12 gives −18dB). Phases show "+" or "−". Delays are value × 10 ms (25 gives 250ms).
// Fine-tune values are shown bare.
TEST_F(Catalogue, DisplayTexts) {
    const struct {
        int index;
        int value;
        const char* text;
    } cases[] = {
        {33, 36, "3.6s"},  {33, 0, "0.0s"},   {33, 60, "6.0s"},   {5, 0, "50Hz"},
        {5, 19, "1000Hz"}, {31, 0, "50Hz"},   {36, 19, "1000Hz"}, {6, 0, "8kHz"},
        {6, 8, "16kHz"},   {32, 8, "16kHz"},  {37, 0, "8kHz"},    {45, 30, "0dB"},
        {45, 0, "-30dB"},  {47, 12, "-18dB"}, {49, 30, "0dB"},    {46, 0, "+"},
        {46, 1, "-"},      {38, 0, "+"},      {44, 1, "-"},       {50, 1, "-"},
        {0, 100, "100%"},  {2, 67, "67%"},    {13, 5, "5%"},      {21, 0, "0%"},
        {27, 100, "100%"}, {35, 86, "86%"},   {1, 25, "250ms"},   {7, 120, "1200ms"},
        {34, 3, "30ms"},   {14, 127, "127"},  {20, 0, "0"},       {33, -5, "-0.5s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Show(c.index, c.value), c.text) << "index " << c.index << " value " << c.value;
    }
}

TEST_F(Catalogue, DisplayFromPresetSlot) {
    // With the last argument 1, the value is read from preset_val[cur_preset], so slot 3's 25 is
    // shown, not the live 10.
    d->cur_preset = 3;
    d->preset_val[3][33] = 25;
    d->effsub_val[33] = 10;
    char text[16];
    d->mic_SetSubValShow(0, 33, text, 1);
    EXPECT_STREQ(text, "2.5s");
    d->mic_SetSubValShow(0, 33, text, 0);
    EXPECT_STREQ(text, "1.0s");
}

TEST_F(Catalogue, DisplayNeverOverrunsOrReadsOutside) {
    char text[32];
    const auto fresh = [&] { std::memset(text, 'X', sizeof text); };

    // Indexes -1 and kEffSubCount lie outside the table and produce an empty string, not a read
    // past the arrays.
    fresh();
    d->mic_SetSubValShow(0, -1, text, 0);
    EXPECT_STREQ(text, "");
    fresh();
    d->mic_SetSubValShow(0, kEffSubCount, text, 0);
    EXPECT_STREQ(text, "");

    // Slot numbers outside 0..kPresetSlots-1 give an empty string when the preset source is asked
    // for.
    for (int slot : {-1, kPresetSlots, INT_MAX}) {
        d->cur_preset = slot;
        fresh();
        d->mic_SetSubValShow(0, 0, text, 1);
        EXPECT_STREQ(text, "") << slot;
    }
    d->cur_preset = 0;

    // Extreme values are cut to the 16-byte text, never beyond.
    for (int index : {0, 1, 5, 6, 14, 33, 45}) {
        for (int value : {INT_MIN, INT_MAX}) {
            fresh();
            d->effsub_val[index] = value;
            d->mic_SetSubValShow(0, index, text, 0);
            // The terminator must fall within the first 16 bytes, and bytes 16–31 must keep their
            // 'X', so even INT_MIN stays inside the 16-byte text.
            EXPECT_LT(strnlen(text, sizeof text), 16u) << index;
            for (size_t i = 16; i < sizeof text; ++i) ASSERT_EQ(text[i], 'X') << index;
        }
    }
    d->mic_SetSubValShow(0, 0, nullptr, 0);  // no buffer: nothing to write
}

TEST_F(Catalogue, InitEffDataLoadsSlot) {
    d->eff_type = 32;
    d->cur_preset = 1;
    // Byte 0 of the extension block is not read into any field below. Bytes 1–9 land in the music
    // fields in the order checked.
    const uint8_t ext[10] = {0, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    std::memcpy(d->preset_ext[1], ext, sizeof ext);
    // The current type moves to eff_prev_type, and slot 1's stored type (46) becomes eff_type.
    d->InitEffData(-1);
    EXPECT_EQ(d->eff_prev_type, 32);
    EXPECT_EQ(d->eff_type, 46);
    EXPECT_EQ(d->eff_ratio, 10);
    // The live values become a copy of the whole slot, and the later check (effsub_val[1] == 20)
    // is one such slot value.
    for (int k = 0; k < kEffSubCount; ++k) EXPECT_EQ(d->effsub_val[k], d->preset_val[1][k]) << k;
    EXPECT_EQ(d->effsub_val[1], 20);
    EXPECT_EQ(d->center_delay, 11);
    EXPECT_EQ(d->music_balance, 12);
    EXPECT_EQ(d->music_eq_gain2, 13);
    EXPECT_EQ(d->music_eq_gain1, 14);
    EXPECT_EQ(d->music_eq_gain3, 15);
    EXPECT_EQ(d->music_eq_freq2, 16);
    EXPECT_EQ(d->music_eq_freq1, 17);
    EXPECT_EQ(d->music_eq_freq3, 18);
    EXPECT_EQ(d->subw_freq, 19);
    // Type 46 is echo with reverb: 18 rows.
    EXPECT_EQ(d->effsub_pos[33], 7);
    EXPECT_EQ(d->mic_GetSubFix(0, 17), 50);

    // A second load records the type loaded before (46) as the previous type.
    d->cur_preset = 6;
    d->InitEffData(0);
    EXPECT_EQ(d->eff_prev_type, 46);
    EXPECT_EQ(d->eff_type, 64);
}

TEST_F(Catalogue, InitEffDataIgnoresBadSlot) {
    // Out-of-range slots, including INT_MIN, leave the record byte for byte as it was.
    for (int slot : {-1, kPresetSlots, INT_MIN}) {
        d->cur_preset = slot;
        auto before = Clone(*d);
        d->InitEffData(0);
        EXPECT_EQ(std::memcmp(static_cast<const void*>(before.get()),
                              static_cast<const void*>(d.get()), sizeof(CQVDATA)),
                  0)
            << slot;
    }
}

// Entries 28–32 repeat entries 2–6 with the same names and codes. The phase entries 38–44 share
// the codes of their tap volume entries but have a maximum of 1. Each entry starts with minimum 0
// and value 0.
TEST_F(Catalogue, SubParameterTable) {
    const struct {
        const char* name;
        const char* name_cn;
        uint16_t code;
        int max;
    } subs[kEffSubCount] = {
        {"Direct Volume", u8"直达声", 0x571F, 100},
        {"Echo Time", u8"回声时间", 0x5710, 120},
        {"Echo Depth", u8"回声深度", 0x5711, 100},
        {"Echo HDAMP", u8"回声高频激励", 0x5712, 100},
        {"Echo LDAMP", u8"回声低频激励", 0x5713, 100},
        {"Echo Highpass", u8"回声高通", 0x5714, 19},
        {"Echo Lowpass", u8"回声低通", 0x5715, 8},
        {"Main Tap delay", u8"多抽头回声主延时", 0x5727, 120},
        {"Sub1 Tap delay", u8"多抽头回声延时1", 0x5728, 100},
        {"Sub2 Tap delay", u8"多抽头回声延时2", 0x5729, 100},
        {"Sub3 Tap delay", u8"多抽头回声延时3", 0x572A, 100},
        {"Sub4 Tap delay", u8"多抽头回声延时4", 0x572B, 100},
        {"Sub5 Tap delay", u8"多抽头回声延时5", 0x572C, 100},
        {"Sub6 Tap delay", u8"多抽头回声延时6", 0x572D, 100},
        {"Main Tap Fine", u8"多抽头回声主细调", 0x5730, 127},
        {"Sub1 Tap Fine", u8"多抽头回声细调1", 0x5731, 127},
        {"Sub2 Tap Fine", u8"多抽头回声细调2", 0x5732, 127},
        {"Sub3 Tap Fine", u8"多抽头回声细调3", 0x5733, 127},
        {"Sub4 Tap Fine", u8"多抽头回声细调4", 0x5734, 127},
        {"Sub5 Tap Fine", u8"多抽头回声细调5", 0x5735, 127},
        {"Sub6 Tap Fine", u8"多抽头回声细调6", 0x5736, 127},
        {"Main Tap Volume", u8"回声主音量", 0x5720, 100},
        {"Sub1 Tap Volume", u8"多抽头回声音量1", 0x5721, 100},
        {"Sub2 Tap Volume", u8"多抽头回声音量2", 0x5722, 100},
        {"Sub3 Tap Volume", u8"多抽头回声音量3", 0x5723, 100},
        {"Sub4 Tap Volume", u8"多抽头回声音量4", 0x5724, 100},
        {"Sub5 Tap Volume", u8"多抽头回声音量5", 0x5725, 100},
        {"Sub6 Tap Volume", u8"多抽头回声音量6", 0x5726, 100},
        {"Echo Depth", u8"回声深度", 0x5711, 100},
        {"Echo HDAMP", u8"回声高频激励", 0x5712, 100},
        {"Echo LDAMP", u8"回声低频激励", 0x5713, 100},
        {"Echo Highpass", u8"回声高通", 0x5714, 19},
        {"Echo Lowpass", u8"回声低通", 0x5715, 8},
        {"Rev Time", u8"混响时间", 0x5718, 60},
        {"Rev Pre_delay", u8"混响预延时", 0x5719, 20},
        {"Rev HDAMP", u8"混响高频激励", 0x571A, 100},
        {"Rev Highpass", u8"混响高通", 0x571C, 19},
        {"Rev Lowpass", u8"混响低通", 0x571D, 8},
        {"Main Tap Volume", u8"回声主音量相位", 0x5720, 1},
        {"Sub1 Tap Volume", u8"多抽头回声1相位", 0x5721, 1},
        {"Sub2 Tap Volume", u8"多抽头回声2相位", 0x5722, 1},
        {"Sub3 Tap Volume", u8"多抽头回声3相位", 0x5723, 1},
        {"Sub4 Tap Volume", u8"多抽头回声4相位", 0x5724, 1},
        {"Sub5 Tap Volume", u8"多抽头回声5相位", 0x5725, 1},
        {"Sub6 Tap Volume", u8"多抽头回声6相位", 0x5726, 1},
        {"Echo Output Volume", u8"回声输出音量", 0x4502, 30},
        {"Echo Output Phase", u8"回声输出相位", 0x4502, 1},
        {"Rev  Output Volume", u8"混响输出音量", 0x4503, 30},
        {"Rev  Output Phase", u8"混响输出相位", 0x4503, 1},
        {"Dir  Output Volume", u8"直达声输出音量", 0x4501, 30},
        {"Dir  Output Phase", u8"直达输出相位", 0x4501, 1},
    };
    for (int i = 0; i < kEffSubCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(d->effsub_name[i], subs[i].name);
        // The record holds Chinese names as GBK bytes. The expectations are written in UTF-8 and
        // converted, so the two can be compared.
        EXPECT_EQ(std::string(d->effsub_name_cn[i]), Utf8ToGbk(subs[i].name_cn));
        EXPECT_EQ(d->effsub_cmd[i], subs[i].code);
        EXPECT_EQ(d->effsub_min[i], 0);
        EXPECT_EQ(d->effsub_max[i], subs[i].max);
        EXPECT_EQ(d->effsub_val[i], 0);
    }
}

TEST_F(Catalogue, KindNamesAndSelectionList) {
    const char* const echo[][2] = {{"Off", u8"关闭"},
                                   {"Echo", u8"回声"},
                                   {"Stereo Echo", u8"立体声回声"},
                                   {"Stereo Triplet Echo", u8"三抽头回声"},
                                   {"M.Tap Echo", u8"多抽头回声"}};
    const char* const rev[][2] = {{"Off", u8"关闭"},
                                  {"Short Room A", u8"小房间A"},
                                  {"Short Room B", u8"小房间B"},
                                  {"Short Room C", u8"小房间C"},
                                  {"Room A", u8"房间A"},
                                  {"Room B", u8"房间B"},
                                  {"Small Hall A", u8"小厅A"},
                                  {"Small Hall B", u8"小厅B"},
                                  {"Large Hall A", u8"大厅A"},
                                  {"Large Hall B", u8"大厅B"},
                                  {"Short Plate", u8"钢板"},
                                  {"Vocal Plate", u8"人声"},
                                  {"Church A", u8"教堂A"},
                                  {"Church B", u8"教堂B"},
                                  {"Cathedral", u8"大教堂"}};
    ASSERT_EQ(d->echo_count, 5);
    ASSERT_EQ(d->rev_count, 15);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(d->echo_name[i], echo[i][0]);
        EXPECT_EQ(std::string(d->echo_name_cn[i]), Utf8ToGbk(echo[i][1])) << i;
    }
    for (int i = 0; i < 15; ++i) {
        EXPECT_STREQ(d->rev_name[i], rev[i][0]);
        EXPECT_EQ(std::string(d->rev_name_cn[i]), Utf8ToGbk(rev[i][1])) << i;
    }

    // The selection list has seven preset entries at 0–6, then echo kinds 1–4 at 7–10, then reverb
    // kinds 1–14 at 11–24. "Off" is left out of both groups. Entry 7 is "Echo" and entry 24 is
    // "Cathedral".
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(std::string(d->eff_list[i]), "Preset" + std::to_string(i + 1));
        EXPECT_EQ(std::string(d->eff_list_cn[i]), Utf8ToGbk(u8"预置效果" + std::to_string(i + 1)));
    }
    for (int k = 1; k <= 4; ++k) {
        EXPECT_STREQ(d->eff_list[6 + k], echo[k][0]);
        EXPECT_EQ(std::string(d->eff_list_cn[6 + k]), Utf8ToGbk(echo[k][1]));
    }
    for (int k = 1; k <= 14; ++k) {
        EXPECT_STREQ(d->eff_list[10 + k], rev[k][0]);
        EXPECT_EQ(std::string(d->eff_list_cn[10 + k]), Utf8ToGbk(rev[k][1]));
    }
    // The remaining entries up to 49 are empty strings in both languages.
    for (int i = 25; i < 50; ++i) {
        EXPECT_STREQ(d->eff_list[i], "");
        EXPECT_STREQ(d->eff_list_cn[i], "");
    }
}

TEST_F(Catalogue, AddEffSubStoresAndIgnoresBadIndex) {
    // The arguments are index, name, Chinese name, command code, minimum, maximum and starting
    // value. Index 50 is the last valid entry.
    d->AddEffSub(50, "Custom", "\xd7\xd4", 0x1234, 2, 9, 5);
    EXPECT_STREQ(d->effsub_name[50], "Custom");
    EXPECT_STREQ(d->effsub_name_cn[50], "\xd7\xd4");
    EXPECT_EQ(d->effsub_cmd[50], 0x1234);
    EXPECT_EQ(d->effsub_min[50], 2);
    EXPECT_EQ(d->effsub_max[50], 9);
    EXPECT_EQ(d->effsub_val[50], 5);

    const std::string longest(200, 'n');
    // A 200-character name is cut to 79 characters, and a null Chinese name is stored as an empty
    // string.
    d->AddEffSub(3, longest.c_str(), nullptr, 1, 0, 1, 0);
    EXPECT_EQ(std::string(d->effsub_name[3]), std::string(79, 'n'));
    EXPECT_STREQ(d->effsub_name_cn[3], "");

    // Indexes -1 and kEffSubCount are rejected without writing anything, which the byte comparison
    // below proves.
    auto before = Clone(*d);
    d->AddEffSub(-1, "x", "x", 1, 1, 1, 1);
    d->AddEffSub(kEffSubCount, "x", "x", 1, 1, 1, 1);
    EXPECT_EQ(std::memcmp(static_cast<const void*>(before.get()), static_cast<const void*>(d.get()),
                          sizeof(CQVDATA)),
              0);
}

}  // namespace
