/*
 * Checks the panel rules that sit between the record and the controls; none of them touch a
 * device. A table of rows ties each PanelControl to a slider id, an edit id and a send code with
 * an index. positionOf and valueAt turn record values into slider positions and back. valueText,
 * typedText and typedValue produce and parse the texts, clamped to the row range and to maxima
 * held in the record. Further tests cover lock bits, pitch steps, the echo and reverb lists with
 * their ratio rules, and effect parameter texts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "melkaron/core/gbk.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/texts.h"

namespace melkaron {
namespace {

using PC = PanelControl;

// d_ is a default record. The language flag is saved in SetUp and set back in TearDown, so a test
// that switches it does not change later ones.
class PanelRulesTest : public testing::Test {
protected:
    void SetUp() override { savedEnglish_ = isEnglish(); }
    void TearDown() override { setEnglish(savedEnglish_); }
    CQVDATA d_;
    bool savedEnglish_ = false;
};

TEST(PanelRows, EveryControlHasOneRowAndFindsItsIds) {
    // allRows holds one row per enum value, in enum order, and rowForId finds a row from either of
    // its ids; 1057 belongs to no row.
    ASSERT_EQ(allRows().size(), static_cast<size_t>(kPanelControlCount));
    for (int i = 0; i < kPanelControlCount; ++i) {
        const ControlRow& r = row(static_cast<PC>(i));
        EXPECT_EQ(static_cast<int>(r.control), i);
        EXPECT_EQ(rowForId(r.sliderId), &r) << r.sliderId;
        EXPECT_EQ(rowForId(r.editId), &r) << r.editId;
    }
    EXPECT_EQ(rowForId(1057), nullptr);
}

TEST(PanelRows, SendCodesAndIndices) {
    const struct {
        PC control;
        int code;
        int index;
    } cases[] = {
        {PC::MicVolume, 0x53D9, 0},   {PC::EffectVolume, 0x5717, 0}, {PC::Ratio, 0x570A, 0},
        {PC::MicEqGain1, 0x5315, 1},  {PC::MicEqGain4, 0x5315, 4},   {PC::MicEqFreq3, 0x5317, 3},
        {PC::MusicVolume, 0x55D9, 0}, {PC::Subwoofer, 0x55E7, 0},    {PC::Crossover, 0x55F3, 0},
        {PC::BassGain, 0x5515, 2},    {PC::MidGain, 0x5515, 3},      {PC::TrebleGain, 0x5515, 1},
        {PC::BassFreq, 0x5517, 2},    {PC::MidFreq, 0x5517, 3},      {PC::TrebleFreq, 0x5517, 1},
        {PC::Delay, 0x5542, 0},       {PC::Balance, 0x5520, 0},
    };
    // Some controls share a send code and differ only in index. The four mic EQ gains use one code
    // with indices 1 to 4, and bass, mid and treble share theirs with indices 2, 3 and 1.
    for (const auto& c : cases) {
        EXPECT_EQ(paramOf(c.control).code, c.code) << static_cast<int>(c.control);
        EXPECT_EQ(paramOf(c.control).index, c.index) << static_cast<int>(c.control);
    }
}

TEST(PanelMapping, RangesAndPositions) {
    const struct {
        PC control;
        int posMin, posMax;
        int value, position;
    } cases[] = {
        {PC::MicVolume, -32, 0, 32, -32},    {PC::MicVolume, -32, 0, 0, 0},
        {PC::EffectVolume, -30, 0, 25, -25}, {PC::MusicVolume, -30, 0, 30, -30},
        {PC::Crossover, -90, 0, 90, -90},    {PC::BassGain, -24, 0, 24, -24},
        {PC::MicEqGain1, -9, 9, 18, -9},     {PC::MicEqGain3, -9, 9, 0, 9},
        {PC::MicEqGain4, -9, 9, 9, 0},       {PC::Subwoofer, 0, 30, 0, 0},
        {PC::Subwoofer, 0, 30, -30, 30},     {PC::Balance, -40, 0, 40, -40},
        {PC::Balance, -40, 0, 0, 0},         {PC::Ratio, 0, 20, 15, 15},
        {PC::MicEqFreq3, 0, 55, 55, 55},     {PC::TrebleFreq, 0, 65, 7, 7},
        {PC::Delay, 0, 42, 42, 42},          {PC::MicEqFreq2, 0, 32, 32, 32},
    };
    // Volume-like rows run inverted. MicVolume's slider spans -32..0 and stands at -value, so 32
    // sits at -32. The mic EQ gains span -9..9 and stand at 9 - value, so 18 sits at -9 and 0 at
    // 9. Subwoofer spans 0..30 and stands at -value. Ratio, frequencies and delay use the value
    // itself as the position.
    for (const auto& c : cases) {
        const int id = row(c.control).sliderId;
        EXPECT_EQ(positionRange(c.control).lo, c.posMin) << id;
        EXPECT_EQ(positionRange(c.control).hi, c.posMax) << id;
        EXPECT_EQ(positionOf(c.control, c.value), c.position) << id;
        EXPECT_EQ(valueAt(c.control, c.position), c.value) << id;
    }
}

TEST(PanelMapping, EveryValueOfEveryRowRoundTrips) {
    for (const ControlRow& row : allRows()) {
        const auto [pmin, pmax] = positionRange(row.control);
        for (int v = paramOf(row.control).min; v <= paramOf(row.control).max; ++v) {
            // Every value from the parameter's min to its max must land inside the slider range
            // and come back unchanged, so the mapping is one to one over the whole range.
            const int p = positionOf(row.control, v);
            EXPECT_GE(p, pmin) << row.sliderId << " " << v;
            EXPECT_LE(p, pmax) << row.sliderId << " " << v;
            EXPECT_EQ(valueAt(row.control, p), v) << row.sliderId;
        }
    }
}

TEST(PanelTexts, SliderAndTypedSpellings) {
    const struct {
        PC control;
        int value;
        const char* shown;
        const char* typed;
    } cases[] = {
        {PC::MicVolume, 0, "-26 dB", "-26 dB"},
        {PC::MicVolume, 32, "6 dB", "6 dB"},
        {PC::EffectVolume, 0, "-30 dB", "-30 dB"},
        {PC::MusicVolume, 30, "0 dB", "0 dB"},
        {PC::MicEqGain1, 0, "-9 dB", "-9 dB"},
        {PC::MicEqGain4, 18, "9 dB", "9 dB"},
        {PC::MicEqFreq1, 0, "100Hz", "100Hz"},
        {PC::MicEqFreq1, 30, "400Hz", "400Hz"},
        {PC::MicEqFreq2, 32, "2000Hz", "2000Hz"},
        {PC::MicEqFreq3, 55, "15000Hz", "15000Hz"},
        {PC::MicEqFreq4, 40, "4000Hz", "4000Hz"},
        {PC::Subwoofer, -10, "-10dB", "-10 dB"},
        {PC::Subwoofer, 0, "0dB", "0 dB"},
        {PC::Crossover, 90, "300Hz", "300Hz"},
        {PC::Crossover, 0, "30Hz", "30Hz"},
        {PC::BassGain, 0, "-12dB", "-12 dB"},
        {PC::MidGain, 24, "12dB", "12 dB"},
        {PC::TrebleGain, 12, "0dB", "0 dB"},
        {PC::BassFreq, 50, "600Hz", "600Hz"},
        {PC::MidFreq, 28, "2000Hz", "2000Hz"},
        {PC::TrebleFreq, 0, "2.0kHz", "2.0kHz"},
        {PC::TrebleFreq, 1, "2.2kHz", "2.2kHz"},
        {PC::TrebleFreq, 65, "15.0kHz", "15.0kHz"},
        {PC::Delay, 0, "0.0ms", "0.0ms"},
        {PC::Delay, 5, "2.5ms", "2.5ms"},
        {PC::Delay, 42, "21.0ms", "21.0ms"},
        {PC::Balance, 0, "L0%", "L0%"},
        {PC::Balance, 20, "LR100%", "LR100%"},
        {PC::Balance, 40, "R0%", "R0%"},
    };
    // The shown and typed spellings differ only where the shown one drops the space before dB, as
    // for Subwoofer and the music gains. MicVolume shows value - 26 dB, so 32 gives 6 dB.
    // TrebleFreq starts at 2.0kHz in 0.2kHz steps, so 65 gives 15.0kHz. Delay goes in 0.5ms steps,
    // so 42 gives 21.0ms.
    for (const auto& c : cases) {
        EXPECT_EQ(valueText(c.control, c.value), c.shown) << row(c.control).editId;
        EXPECT_EQ(typedText(c.control, c.value), c.typed) << row(c.control).editId;
    }
}

TEST(PanelTexts, BalanceAroundTheCentre) {
    const struct {
        int balance;
        const char* text;
    } cases[] = {{0, "L0%"},  {1, "L5%"},  {19, "L95%"}, {20, "LR100%"}, {21, "R95%"},
                 {39, "R5%"}, {40, "R0%"}, {-3, "L0%"},  {255, "R0%"}};
    // Left of the centre at 20, v gives L(5·v)%; right of it, R(5·(40 - v))%. So 1 gives L5% and
    // 39 gives R5%. Values outside 0..40 read as the nearer end: -3 as L0% and 255 as R0%.
    for (const auto& c : cases) EXPECT_EQ(balanceText(c.balance), c.text) << c.balance;
}

TEST(PanelTexts, RatioInBothLanguages) {
    const struct {
        int ratio;
        int id;
        const char* english;
        const char* chinese;  // GBK
    } cases[] = {
        {10, 1180, "ECHO&REV", "\xbb\xd8\xc9\xf9&\xbb\xec\xcf\xec"},  // 回声&混响
        {0, 1181, "ECHO", "\xbb\xd8\xc9\xf9"},                        // 回声
        {20, 1182, "REV", "\xbb\xec\xcf\xec"},                        // 混响
        {11, 1184, "REV 55%", "\xbb\xec\xcf\xec 55%"},                // 混响 55%
        {19, 1184, "REV 95%", "\xbb\xec\xcf\xec 95%"},                // 混响 95%
        {1, 1183, "ECHO 95%", "\xbb\xd8\xc9\xf9 95%"},                // 回声 95%
        {9, 1183, "ECHO 55%", "\xbb\xd8\xc9\xf9 55%"},                // 回声 55%
    };
    // Ratio 0 is echo alone, 20 reverb alone and 10 both. Above 10 the text is REV 5·r%, so 11
    // gives 55%; below 10 it is ECHO 5·(20 - r)%, so 1 gives 95%. ratioTextRef carries the text id
    // and that percent as arg, 65 for 13 and 80 for 4.
    for (const auto& c : cases) {
        EXPECT_EQ(ratioText(c.ratio, true), c.english) << c.ratio;
        EXPECT_EQ(ratioText(c.ratio, false), fromGbk(c.chinese)) << c.ratio;
        EXPECT_EQ(ratioTextRef(c.ratio).id, c.id) << c.ratio;
    }
    EXPECT_EQ(ratioTextRef(13).arg, 65);
    EXPECT_EQ(ratioTextRef(4).arg, 80);
}

TEST(PanelTexts, FormatTextTakesOnlyItsNumberAndPercent) {
    // %d takes the number and %% gives one percent sign; a text without %d ignores the number.
    EXPECT_EQ(formatText("REV %d%%", 55), "REV 55%");
    EXPECT_EQ(formatText("ECHO&REV", 7), "ECHO&REV");
    // Anything else stays as it is, never read as a conversion.
    EXPECT_EQ(formatText("%s %n %", 1), "%s %n %");
}

TEST_F(PanelRulesTest, RatioTextFollowsTheLanguageGlobal) {
    // 12 gives REV 60% in English and the GBK text in Chinese, decoded with fromGbk for the
    // comparison.
    setEnglish(true);
    EXPECT_EQ(valueText(PC::Ratio, 12), "REV 60%");
    setEnglish(false);
    EXPECT_EQ(valueText(PC::Ratio, 12), fromGbk("\xbb\xec\xcf\xec 60%"));  // 混响 60%
}

TEST(CConversions, AtoiTakesLeadingDigitsOnly) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"42", 42},
        {"  42x", 42},
        {"-7", -7},
        {"+7", 7},
        {"- 7", 0},
        {"\t\n12", 12},
        {"3k", 3},
        {"k3", 0},
        {"2.9", 2},
        {"-0", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    // cAtoi reads leading whitespace, one sign, then digits up to the first other character, so a
    // space after the sign gives 0. Values out of range saturate at INT_MAX and INT_MIN instead of
    // overflowing.
    for (const auto& c : cases) EXPECT_EQ(cAtoi(c.text), c.value) << c.text;
}

TEST(CConversions, LeadingNumberNeedsADigit) {
    // A digit must follow the optional space and sign: ".5" counts, a bare "-" does not.
    EXPECT_TRUE(hasLeadingNumber(" -3"));
    EXPECT_TRUE(hasLeadingNumber("0"));
    EXPECT_TRUE(hasLeadingNumber(".5"));
    EXPECT_FALSE(hasLeadingNumber("abc"));
    EXPECT_FALSE(hasLeadingNumber("-"));
    EXPECT_FALSE(hasLeadingNumber("k3"));
    EXPECT_FALSE(hasLeadingNumber(""));
}

TEST(CConversions, AtofTakesTheLeadingNumber) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"2.5", 2.5},    {" -0.5e1", -5.0}, {".5", 0.5}, {"abc", 0.0}, {"+-1", 0.0},
                 {"1e-400", 0.0}, {"3ms", 3.0},      {"7.", 7.0}, {"", 0.0},    {"+1.25", 1.25}};
    // cAtof reads like strtod: 1e-400 underflows to 0, 1e400 gives positive infinity, and the inf
    // and nan spellings are read as such.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(cAtof(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isinf(cAtof("1e400")));
    EXPECT_GT(cAtof("1e400"), 0);
    EXPECT_TRUE(std::isinf(cAtof("-inf")));
    EXPECT_TRUE(std::isnan(cAtof("nan")));
}

TEST_F(PanelRulesTest, TypedValuesAreConvertedAndClamped) {
    const struct {
        PC control;
        const char* typed;
        int value;
        const char* rewritten;
    } cases[] = {
        {PC::MicVolume, "0", 26, "0 dB"},       {PC::MicVolume, "6", 32, "6 dB"},
        {PC::MicVolume, "100", 32, "6 dB"},     {PC::MicVolume, "-100", 0, "-26 dB"},
        {PC::EffectVolume, "-5", 25, "-5 dB"},  {PC::MusicVolume, "x", 0, "-30 dB"},
        {PC::MicEqGain1, "-100", 0, "-9 dB"},   {PC::MicEqGain1, "abc", 0, "-9 dB"},
        {PC::MicEqGain2, " +3", 12, "3 dB"},    {PC::MicEqGain4, "9", 18, "9 dB"},
        {PC::MicEqFreq4, "3k", 20, "3000Hz"},   {PC::MicEqFreq4, "k3", 0, "2000Hz"},
        {PC::MicEqFreq4, "3K", 20, "3000Hz"},   {PC::MicEqFreq4, "2500", 10, "2500Hz"},
        {PC::MicEqFreq4, "3.5k", 20, "3000Hz"}, {PC::MicEqFreq4, "99999999k", 40, "4000Hz"},
        {PC::MicEqFreq1, "95", 0, "100Hz"},     {PC::MicEqFreq1, "259", 15, "250Hz"},
        {PC::MicEqFreq2, "399", 0, "400Hz"},    {PC::MicEqFreq2, "450", 1, "450Hz"},
        {PC::MicEqFreq3, "3999", 0, "4000Hz"},  {PC::MicEqFreq3, "15000", 55, "15000Hz"},
        {PC::Delay, "2.5", 5, "2.5ms"},         {PC::Delay, "30", 42, "21.0ms"},
        {PC::Delay, "0.74", 1, "0.5ms"},        {PC::Delay, "-1", 0, "0.0ms"},
        {PC::Delay, "nan", 0, "0.0ms"},         {PC::Delay, "1e9", 42, "21.0ms"},
        {PC::Crossover, "300", 90, "300Hz"},    {PC::Crossover, "29", 0, "30Hz"},
        {PC::Crossover, "100", 23, "99Hz"},     {PC::TrebleFreq, "15000", 65, "15.0kHz"},
        {PC::TrebleFreq, "2200", 1, "2.2kHz"},  {PC::TrebleFreq, "15.0kHz", 0, "2.0kHz"},
        {PC::BassFreq, "600", 50, "600Hz"},     {PC::MidFreq, "1999", 27, "1950Hz"},
        {PC::BassGain, "-20", 0, "-12 dB"},     {PC::MidGain, "5", 17, "5 dB"},
        {PC::TrebleGain, "12", 24, "12 dB"},    {PC::Subwoofer, "-10", -10, "-10 dB"},
        {PC::Subwoofer, "5", 0, "0 dB"},        {PC::Subwoofer, "-50", -30, "-30 dB"},
    };
    for (const auto& c : cases) {
        // typedValue parses the text and clamps it to the row, so MicVolume "0" dB becomes 26 and
        // "100" stops at 32. Frequencies snap down to a step: MicEqFreq1 starts at 100Hz in 10Hz
        // steps, so "259" gives 15, that is 250Hz. Crossover starts at 30Hz in 3Hz steps, so "100"
        // gives (100 - 30) / 3 = 23, shown as 99Hz. For MicEqFreq4 a k after the number counts
        // thousands from its integer part only, so "3.5k" gives 3000Hz.
        const int v = typedValue(d_, c.control, c.typed);
        EXPECT_EQ(v, c.value) << row(c.control).editId << " '" << c.typed << "'";
        // The rewritten text is typedText of the clamped value, so the box shows what was actually
        // kept.
        EXPECT_EQ(typedText(c.control, v), c.rewritten) << row(c.control).editId;
    }
}

TEST_F(PanelRulesTest, MaximaCapTypedValuesAndSliders) {
    // The record's maxima cap typed values: mic_max_vol 20 turns "6" dB into 20. For Subwoofer,
    // subw_max_vol -6 caps from above, so "-2" becomes -6 while "-8" stays.
    d_.mic_max_vol = 20;
    d_.eff_max_vol = 25;
    d_.music_max_vol = 10;
    d_.subw_max_vol = -6;
    EXPECT_EQ(typedValue(d_, PC::MicVolume, "6"), 20);
    EXPECT_EQ(typedValue(d_, PC::EffectVolume, "0"), 25);
    EXPECT_EQ(typedValue(d_, PC::MusicVolume, "0"), 10);
    EXPECT_EQ(typedValue(d_, PC::Subwoofer, "-2"), -6);
    EXPECT_EQ(typedValue(d_, PC::Subwoofer, "-8"), -8);

    const struct {
        PC control;
        int position;
        int value;
        int standsAt;
    } moves[] = {
        {PC::MicVolume, -32, 20, -20},    {PC::MicVolume, -10, 10, -10},
        {PC::EffectVolume, -30, 25, -25}, {PC::MusicVolume, -11, 10, -10},
        {PC::Subwoofer, 0, -6, 6},        {PC::Subwoofer, 30, -30, 30},
        {PC::MicEqGain2, -9, 18, -9},     {PC::Balance, -40, 40, -40},
        {PC::Crossover, -90, 90, -90},    {PC::MicVolume, -99, 20, -20},
    };
    for (const auto& m : moves) {
        // moveSlider returns the capped value and where the slider must then stand. MicVolume
        // dragged to -32 gives 20 and snaps back to -20, and a position beyond the range, such as
        // -99, counts as the end.
        const SliderMove r = moveSlider(d_, m.control, m.position);
        EXPECT_EQ(r.value, m.value) << row(m.control).sliderId << " @" << m.position;
        EXPECT_EQ(r.position, m.standsAt) << row(m.control).sliderId << " @" << m.position;
    }
}

TEST_F(PanelRulesTest, MaximaOutsideTheRowRangeStayInsideIt) {
    // Music and subwoofer maxima come from the unit unchecked.
    d_.music_max_vol = 200;
    d_.subw_max_vol = 225;
    // A maximum outside the row is first clamped to it. Music 200 leaves 30 as the top, subwoofer
    // 225 leaves 0, and a negative mic maximum gives the range 0..0.
    EXPECT_EQ(typedValue(d_, PC::MusicVolume, "100"), 30);
    EXPECT_EQ(typedValue(d_, PC::Subwoofer, "100"), 0);
    d_.mic_max_vol = -5;
    EXPECT_EQ(valueBounds(d_, PC::MicVolume), (Range{0, 0}));
    EXPECT_EQ(moveSlider(d_, PC::MicVolume, -16).value, 0);
}

TEST(PanelSpin, StepsStayInTheRowRange) {
    // spinTarget adds the step and clamps the result to the row range. A start outside the range,
    // such as Delay 200, lands on the nearest end.
    EXPECT_EQ(spinTarget(PC::MicEqFreq1, 30, 1), 30);
    EXPECT_EQ(spinTarget(PC::MicEqFreq1, 0, -1), 0);
    EXPECT_EQ(spinTarget(PC::MicEqFreq1, 5, 1), 6);
    EXPECT_EQ(spinTarget(PC::TrebleFreq, 64, 5), 65);
    EXPECT_EQ(spinTarget(PC::Delay, 200, -1), 42);
}

TEST_F(PanelRulesTest, LockBitsDisableAndZeroTheirControls) {
    // Every field but Ratio is set to its maximum, so a zero shown can only come from a lock.
    // Ratio takes eff_ratio 14, and type 0x23 keeps both effect kinds on.
    for (const ControlRow& row : allRows()) {
        if (row.control != PC::Ratio) setFieldValue(d_, row.control, paramOf(row.control).max);
    }
    d_.eff_type = 0x23;
    d_.eff_ratio = 14;
    d_.pitch = 12;
    const struct {
        LockBit bit;
        std::vector<PC> disabled;
        std::vector<PC> zeroed;
    } cases[] = {
        {kLockMicVol, {PC::MicVolume, PC::EffectVolume}, {PC::MicVolume, PC::EffectVolume}},
        {kLockMicEffect,
         {PC::Ratio, PC::MicEqGain1, PC::MicEqGain2, PC::MicEqGain3, PC::MicEqFreq2,
          PC::MicEqFreq3},
         {PC::Ratio, PC::MicEqGain1, PC::MicEqGain2, PC::MicEqGain3, PC::MicEqGain4, PC::MicEqFreq1,
          PC::MicEqFreq2, PC::MicEqFreq3}},
        {kLockMicPara, {PC::MicEqGain4, PC::MicEqFreq1, PC::MicEqFreq4}, {}},
        {kLockMicProg, {}, {}},
        {kLockMicFdbk, {}, {}},
        {kLockMusVol, {PC::MusicVolume, PC::Subwoofer}, {PC::MusicVolume, PC::Subwoofer}},
        {kLockMusPara,
         {PC::Crossover, PC::BassGain, PC::MidGain, PC::TrebleGain, PC::BassFreq, PC::MidFreq,
          PC::TrebleFreq, PC::Delay, PC::Balance},
         {PC::Crossover, PC::BassGain, PC::TrebleGain, PC::Balance}},
        {kLockMusPitch, {}, {}},
    };
    auto contains = [](const std::vector<PC>& list, PC c) {
        return std::find(list.begin(), list.end(), c) != list.end();
    };
    for (const auto& c : cases) {
        // Both lock bytes are cleared so that only the case's single bit is set. Disabling and
        // zeroing differ: the mic effect lock zeroes MicEqGain4 and MicEqFreq1 but leaves them
        // enabled, and the music parameter lock disables nine controls but zeroes only four.
        d_.lock_mask[0] = d_.lock_mask[1] = 0;
        d_.lock_mask[c.bit.byte] = c.bit.mask;
        for (const ControlRow& row : allRows()) {
            const bool off = contains(c.disabled, row.control);
            const bool zero = contains(c.zeroed, row.control);
            EXPECT_EQ(controlEnabled(d_, row.control), !off)
                << "lock " << c.bit.byte << "/" << int(c.bit.mask) << " control " << row.sliderId;
            EXPECT_EQ(showsZero(d_, row.control), zero)
                << "lock " << c.bit.byte << "/" << int(c.bit.mask) << " control " << row.sliderId;
            const int real = row.control == PC::Ratio ? 14 : paramOf(row.control).max;
            EXPECT_EQ(shownValue(d_, row.control), zero ? 0 : real) << row.sliderId;
            // The record keeps its value whatever is shown.
            EXPECT_EQ(fieldValue(d_, row.control), real) << row.sliderId;
        }
        // Only the lock at byte 1, mask 0x08, changes the shown pitch, to 7 in place of the stored
        // 12.
        EXPECT_EQ(shownPitch(d_), c.bit.byte == 1 && c.bit.mask == 0x08 ? 7 : 12);
    }
}

TEST_F(PanelRulesTest, MicEqBandOneFrequencySplitsSpinAndBoxLocks) {
    // MicEqFreq1's spin control and edit box answer to different locks: the para lock turns off
    // only the spin control, the effect lock only the box.
    d_.lock_mask[0] = kLockMicPara.mask;
    EXPECT_FALSE(controlEnabled(d_, PC::MicEqFreq1));
    EXPECT_TRUE(editEnabled(d_, PC::MicEqFreq1));
    d_.lock_mask[0] = kLockMicEffect.mask;
    EXPECT_TRUE(controlEnabled(d_, PC::MicEqFreq1));
    EXPECT_FALSE(editEnabled(d_, PC::MicEqFreq1));
}

TEST_F(PanelRulesTest, ShownValueStaysInsideTheControlRange) {
    // TrebleFreq reads music_eq_freq1, and 200 there shows as 65, the top of the row; pitch 99
    // shows as 14.
    d_.music_eq_freq1 = 200;
    d_.pitch = 99;
    EXPECT_EQ(shownValue(d_, PC::TrebleFreq), 65);
    EXPECT_EQ(shownPitch(d_), 14);
}

TEST(PanelPitch, SharpNaturalAndFlat) {
    const struct {
        int pitch;
        int sharp;
        int flat;
    } cases[] = {
        {0, 8, 0},   {2, 8, 1},   {6, 8, 5},   {7, 8, 6},  {8, 9, 6},
        {10, 11, 6}, {13, 14, 6}, {14, 14, 6}, {-4, 8, 0}, {200, 14, 6},
    };
    // Pitch runs 0..14, and inputs outside are clamped, so -4 acts as 0 and 200 as 14. pitchSharp
    // moves any of 0..7 to 8 and otherwise up one, stopping at 14. pitchFlat moves 8..14 to 6 and
    // otherwise down one, stopping at 0.
    for (const auto& c : cases) {
        EXPECT_EQ(pitchSharp(c.pitch), c.sharp) << c.pitch;
        EXPECT_EQ(pitchFlat(c.pitch), c.flat) << c.pitch;
    }
    // The named cases: flat at #3 gives b1, sharp at b5 gives #1, sharp at #7 stays.
    EXPECT_EQ(pitchFlat(10), 6);
    EXPECT_EQ(pitchSharp(2), 8);
    EXPECT_EQ(pitchSharp(14), 14);
}

TEST_F(PanelRulesTest, EffectCombosListAgainstTheOtherKind) {
    const struct {
        uint8_t type;
        int echoFirst, echoSel;
        int revFirst, revSel;
    } cases[] = {
        {0x20, 1, 0, 0, 0},   // echo only: no "Off" in the echo list
        {0x2E, 0, 1, 0, 14},  // both
        {0x06, 0, 0, 1, 5},   // reverb only: no "Off" in the reverb list
        {0x00, 1, 0, 1, 0},   // none
        {0x80, 1, 3, 0, 0},   // multi-tap echo
        {0xA0, 1, -1, 0, 0},  // echo kind 5 is not in the list
    };
    // In these cases the type's high three bits give the echo kind and its low five bits the
    // reverb kind, so 0x2E is echo 1 with reverb 14. A list starts at 1, without its Off entry,
    // when the other kind is off. The selection is kind minus first, so 0x06 selects 6 - 1 = 5 in
    // the reverb list; echo kind 5 lies past the five entries and gives -1.
    for (const auto& c : cases) {
        d_.eff_type = c.type;
        const TypeList echo = echoTypeList(d_);
        const TypeList rev = reverbTypeList(d_);
        EXPECT_EQ(echo.first, c.echoFirst) << int(c.type);
        EXPECT_EQ(echo.count, 5);
        EXPECT_EQ(echo.selection, c.echoSel) << int(c.type);
        EXPECT_EQ(rev.first, c.revFirst) << int(c.type);
        EXPECT_EQ(rev.count, 15);
        EXPECT_EQ(rev.selection, c.revSel) << int(c.type);
        // The name lists hold count - first entries, so 5 - 1 = 4 when the echo list lacks Off.
        EXPECT_EQ(echoTypeNames(d_, true).size(), 5 - c.echoFirst);
        EXPECT_EQ(reverbTypeNames(d_, true).size(), 15 - c.revFirst);
    }
    d_.eff_type = 0x20;
    EXPECT_EQ(echoTypeNames(d_, true).front(), "Echo");
    EXPECT_EQ(echoTypeNames(d_, false).front(), fromGbk("\xbb\xd8\xc9\xf9"));  // 回声
    EXPECT_EQ(reverbTypeNames(d_, true).front(), "Off");
    EXPECT_EQ(reverbTypeNames(d_, true).back(), "Cathedral");
    EXPECT_EQ(reverbTypeNames(d_, false).back(), fromGbk("\xb4\xf3\xbd\xcc\xcc\xc3"));  // 大教堂
}

TEST_F(PanelRulesTest, EffectCountsFromTheRecordAreBounded) {
    // Counts read from the record are bounded: an echo count of 1000 gives 8 entries, and a
    // negative reverb count gives none, so there is no selection.
    d_.echo_count = 1000;
    d_.rev_count = -3;
    d_.eff_type = 0x21;
    EXPECT_EQ(echoTypeList(d_).count, 8);
    EXPECT_EQ(reverbTypeNames(d_, true).size(), 0);
    EXPECT_EQ(reverbTypeList(d_).selection, -1);
}

TEST(PanelEffectChoice, EchoAndReverbRatioRules) {
    const struct {
        bool echo;  // which combo
        uint8_t type;
        int ratio;
        int position;
        int first;
        uint8_t newType;
        int newRatio;
    } cases[] = {
        // Echo on, reverb off, a reverb chosen: ECHO&REV.
        {false, 0x20, 0, 3, 0, 0x23, 10},
        {true, 0x23, 10, 0, 0, 0x03, 20},  // echo off while reverb on: REV
        {false, 0x23, 10, 0, 0, 0x20, 0},  // reverb off while echo on: ECHO
        {true, 0x03, 20, 2, 0, 0x43, 10},  // echo joins a reverb
        {true, 0x23, 7, 2, 0, 0x43, 7},    // echo kind changed: ratio stays
        {false, 0x23, 7, 5, 0, 0x25, 7},   // reverb kind changed: ratio stays
        {true, 0x20, 0, 1, 1, 0x40, 0},    // echo only, list from kind 1
        // The rules look at the list position: the first entry of a list that
        // starts at kind 1 leaves the ratio alone.
        {true, 0x20, 13, 0, 1, 0x20, 13},
        {true, 0x20, 13, 2, 1, 0x60, 0},
        {false, 0x03, 20, 0, 1, 0x01, 20},  // reverb only, list from kind 1
        {false, 0x03, 4, 0, 1, 0x01, 4},
        {false, 0x03, 4, 3, 1, 0x04, 20},
    };
    // The chosen kind is first + position. Adding a second kind sets the ratio to 10: 0x20 with
    // reverb 3 chosen gives 0x23 and ratio 10. Turning one kind off gives 0 for echo only or 20
    // for reverb only, and changing a kind while both are on keeps the ratio.
    for (const auto& c : cases) {
        const EffectChoice r = c.echo ? chooseEcho(c.type, c.ratio, c.position, c.first)
                                      : chooseReverb(c.type, c.ratio, c.position, c.first);
        EXPECT_EQ(int(r.type), int(c.newType)) << int(c.type) << " p" << c.position;
        EXPECT_EQ(r.ratio, c.newRatio) << int(c.type) << " p" << c.position;
    }
}

TEST_F(PanelRulesTest, NoEchoWhileReverbOffCannotBeChosen) {
    d_.eff_type = 0x40;
    const TypeList echo = echoTypeList(d_);
    for (int p = 0; p < echo.count - echo.first; ++p) {
        // With reverb off, the echo list has no Off entry, so every choice from it keeps an echo
        // kind and the two kinds can never both end up off.
        EXPECT_NE(echoKind(chooseEcho(d_.eff_type, 0, p, echo.first).type), 0) << p;
    }
}

TEST_F(PanelRulesTest, RatioUsableOnlyWithBothKindsAndNoLock) {
    const struct {
        uint8_t type;
        uint8_t micLock;
        bool enabled;
        int shown;
    } cases[] = {
        {0x23, 0, true, 14},    {0x20, 0, false, 14},   {0x03, 0, false, 14},
        {0x23, 0x10, false, 0}, {0x23, 0x02, true, 14},
    };
    d_.eff_ratio = 14;
    // The ratio is usable only when the type has both kinds and mic lock bit 0x10 is clear. That
    // bit also makes the shown ratio 0, while 0x02 changes neither.
    for (const auto& c : cases) {
        d_.eff_type = c.type;
        d_.lock_mask[0] = c.micLock;
        EXPECT_EQ(ratioEnabled(d_), c.enabled) << int(c.type) << "/" << int(c.micLock);
        EXPECT_EQ(shownRatio(d_), c.shown) << int(c.type) << "/" << int(c.micLock);
    }
}

TEST_F(PanelRulesTest, EffectListRowsFollowTheRowMap) {
    // Used only for the hand-made row map below; the record's own map is effsub_pos.
    int32_t map[kEffSubCount];
    // InitEffectType fills effsub_pos for a type, and effectListRows gives the slots by row: 0x8E
    // yields 45 rows, with slot 38 on row 16.
    d_.InitEffectType(0x8E, d_.effsub_pos);
    std::vector<int> rows = effectListRows(d_.effsub_pos);
    ASSERT_EQ(rows.size(), 45u);
    EXPECT_EQ(rows[16], 38);
    d_.InitEffectType(0x20, d_.effsub_pos);
    EXPECT_EQ(effectListRows(d_.effsub_pos),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 45, 46, 49, 50}));
    d_.InitEffectType(0x00, d_.effsub_pos);
    EXPECT_TRUE(effectListRows(d_.effsub_pos).empty());

    // A gap ends the list; of two slots on one row the first wins.
    std::fill(std::begin(map), std::end(map), -1);
    map[9] = 0;
    map[5] = 0;
    map[7] = 2;
    EXPECT_EQ(effectListRows(map), std::vector<int>{5});
}

TEST_F(PanelRulesTest, EffectParameterNamesAndValues) {
    // Slot 33's name is looked up per language; slot 51 has none and gives an empty text.
    EXPECT_EQ(effectParameterName(d_, 33, true), "Rev Time");
    EXPECT_EQ(effectParameterName(d_, 33, false),
              fromGbk("\xbb\xec\xcf\xec\xca\xb1\xbc\xe4"));  // 混响时间
    EXPECT_EQ(effectParameterName(d_, 47, true), "Rev  Output Volume");
    EXPECT_EQ(effectParameterName(d_, 51, true), "");
    // Values are scaled per slot: 36 in slot 33 reads as 3.6s and 12 in slot 1 as 120ms. An index
    // of -1 gives an empty text.
    d_.effsub_val[33] = 36;
    EXPECT_EQ(effectParameterValue(d_, 33), "3.6s");
    d_.effsub_val[1] = 12;
    EXPECT_EQ(effectParameterValue(d_, 1), "120ms");
    EXPECT_EQ(effectParameterValue(d_, -1), "");
}

// The effect editor lists a preset slot's kinds and values, whatever the
// live effect is.
TEST_F(PanelRulesTest, PresetSlotNamesAndValues) {
    d_.eff_type = 0x2E;
    // eff_type is 0x2E, but the names follow the type passed in. 0x80 has echo on, so its echo
    // list lacks Off. 0x06 has echo off, so its reverb list starts at Short Room A and its echo
    // list keeps Off.
    EXPECT_EQ(
        echoTypeNames(d_, 0x80, true),
        std::vector<std::string>({"Echo", "Stereo Echo", "Stereo Triplet Echo", "M.Tap Echo"}));
    EXPECT_EQ(reverbTypeNames(d_, 0x80, true).front(), "Off");
    EXPECT_EQ(reverbTypeNames(d_, 0x06, true).front(), "Short Room A");
    EXPECT_EQ(echoTypeNames(d_, 0x06, false).front(), fromGbk("\xb9\xd8\xb1\xd5"));  // 关闭

    // presetParameterValue reads preset_val of cur_preset, not effsub_val, so 36 gives 3.6s. An
    // index of kEffSubCount or a cur_preset of kPresetSlots gives an empty text.
    d_.effsub_val[33] = 10;
    d_.preset_val[3][33] = 36;
    d_.cur_preset = 3;
    EXPECT_EQ(presetParameterValue(d_, 33), "3.6s");
    EXPECT_EQ(presetParameterValue(d_, kEffSubCount), "");
    d_.cur_preset = kPresetSlots;
    EXPECT_EQ(presetParameterValue(d_, 33), "");
}

}  // namespace
}  // namespace melkaron
