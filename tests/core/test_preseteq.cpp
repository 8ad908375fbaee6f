/*
 * Tests the preset EQ values: each band's 0..max range and display text, the conversion of typed
 * text into a clamped stored value, and storage in per-slot arrays. Writes and reads outside the
 * slot range are checked to do nothing, and the values are checked to stay outside the unit
 * parameter table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "melkaron/core/params.h"

namespace melkaron {
namespace {

using E = PresetEq;

TEST(PresetEq, RangesAndTexts) {
    const struct {
        E which;
        int max;
        int value;
        const char* text;
    } cases[] = {
        {E::Freq1, 30, 0, "100Hz"},   {E::Freq1, 30, 30, "400Hz"},  {E::Freq2, 80, 0, "400Hz"},
        {E::Freq2, 80, 19, "970Hz"},  {E::Freq2, 80, 20, "1000Hz"}, {E::Freq2, 80, 30, "1500Hz"},
        {E::Freq2, 80, 80, "4000Hz"}, {E::Freq3, 40, 0, "4000Hz"},  {E::Freq3, 40, 40, "8000Hz"},
        {E::Gain1, 12, 0, "-6 dB"},   {E::Gain2, 12, 6, "0 dB"},    {E::Gain3, 12, 12, "6 dB"},
    };
    const auto d = std::make_unique<CQVDATA>();
    for (const auto& c : cases) {
        const ParamDef& p = presetEqParam(c.which);
        // Display text follows the stored step. Freq1 is 100 + 10·v Hz, so 30 gives 400Hz. Freq2
        // climbs 30 Hz per step from 400 below step 20 (19 gives 970Hz), then 50 Hz per step (20
        // gives 1000Hz, 80 gives 4000Hz). Freq3 is 4000 + 100·v Hz, and gains are v − 6 dB.
        EXPECT_EQ(valueRange(*d, p), (Range{0, c.max})) << p.name;
        EXPECT_EQ(paramText(p, c.value), c.text) << p.name << " " << c.value;
    }
}

TEST(PresetEq, TypedValues) {
    const struct {
        E which;
        const char* typed;
        int value;
    } cases[] = {
        // n / 10 - 10
        {E::Freq1, "250", 15},
        {E::Freq1, "259Hz", 15},
        {E::Freq1, "99", 0},
        {E::Freq1, "-500", 0},
        {E::Freq1, "9999", 30},
        {E::Freq1, "abc", 0},
        // n / 50 from 1000 on, (n - 400) / 30 below
        {E::Freq2, "1500", 30},
        {E::Freq2, "1000", 20},
        {E::Freq2, "999", 19},
        {E::Freq2, "700", 10},
        {E::Freq2, "300", 0},
        {E::Freq2, "100000", 80},
        // n / 100 - 40
        {E::Freq3, "4550", 5},
        {E::Freq3, "3999", 0},
        {E::Freq3, "99999", 40},
        // n clamped to -6..6, stored n + 6
        {E::Gain1, "9", 12},
        {E::Gain2, "-2 dB", 4},
        {E::Gain3, "-7", 0},
        {E::Gain3, "", 6},
    };
    const auto d = std::make_unique<CQVDATA>();
    for (const auto& c : cases) {
        const ParamDef& p = presetEqParam(c.which);
        // Parsing truncates and ignores a trailing unit, and the result is clamped into range.
        // "259Hz" gives 25 − 10 = 15, and "abc" gives −10, clamped to 0. For Freq2, "999" gives
        // (999 − 400) / 30 = 19, and "300" goes negative and clamps to 0. An empty gain gives 6,
        // which is 0 dB.
        EXPECT_EQ(typedParamValue(*d, p, c.typed), c.value) << p.name << " \"" << c.typed << "\"";
    }
}

// Each value is the band of the slot it names, and only that.
TEST(PresetEq, ValuesLiveInTheirSlot) {
    const auto d = std::make_unique<CQVDATA>();
    // A byte copy taken before any write, used as the reference for every value that must stay
    // unchanged.
    const auto untouched = std::make_unique<CQVDATA>(*d);
    setPresetEqValue(*d, 7, E::Freq2, 33);
    setPresetEqValue(*d, 7, E::Gain3, 11);
    setPresetEqValue(*d, 49, E::Freq1, 21);
    EXPECT_EQ(d->preset_eq_freq[7][1], 33);
    EXPECT_EQ(d->preset_eq_gain[7][2], 11);
    EXPECT_EQ(d->preset_eq_freq[49][0], 21);
    EXPECT_EQ(presetEqValue(*d, 7, E::Freq2), 33);
    EXPECT_EQ(presetEqValue(*d, 7, E::Gain3), 11);
    // The neighbouring slot 6 must still hold its initial value after slot 7 was written.
    EXPECT_EQ(presetEqValue(*d, 6, E::Freq2), untouched->preset_eq_freq[6][1]);

    // Outside the slots nothing is read or written.
    setPresetEqValue(*d, -1, E::Gain1, 5);
    setPresetEqValue(*d, kPresetSlots, E::Gain1, 5);
    // A read outside the slots yields 0 rather than touching memory.
    EXPECT_EQ(presetEqValue(*d, kPresetSlots, E::Gain1), 0);
    // Putting the three legal writes back means the memcmp below can only differ if the writes to
    // slots −1 and kPresetSlots leaked into the record.
    d->preset_eq_freq[7][1] = untouched->preset_eq_freq[7][1];
    d->preset_eq_gain[7][2] = untouched->preset_eq_gain[7][2];
    d->preset_eq_freq[49][0] = untouched->preset_eq_freq[49][0];
    EXPECT_EQ(std::memcmp(static_cast<const void*>(d.get()),
                          static_cast<const void*>(untouched.get()), sizeof(CQVDATA)),
              0);
}

// The editor's values are no unit parameters.
TEST(PresetEq, StayOutOfTheParameterTable) {
    for (int i = 0; i < kPresetEqCount; ++i) {
        const ParamDef& p = presetEqParam(static_cast<E>(i));
        // Count as the id and code 0 mark the value as having no unit parameter, and findParam
        // must not find it by name either.
        EXPECT_EQ(p.id, ParamId::Count);
        EXPECT_EQ(p.code, 0);
        EXPECT_EQ(findParam(p.name), nullptr) << p.name;
    }
}

}  // namespace
}  // namespace melkaron
