/*
 * Tests the EQ graph maths. eqFrequencyTable maps table indices to Hz, eqColumn turns a frequency
 * into a graph column, eqBandHz turns a band's stored value into Hz, eqCurveSum adds the bands' dB
 * per column, and eqCurvePoints turns those sums into pixel points. The tests chain these in that
 * order, so a peak's expected column is worked out with eqColumn(eqBandHz(...)) and not written
 * out. Gains of 9 sum to 0 dB in every column, so kFlatGains is the neutral starting point that
 * each case changes one band of.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "melkaron/core/eqcurve.h"

namespace melkaron {
namespace {

constexpr std::array<int, kEqBands> kFlatGains = {9, 9, 9, 9};
constexpr std::array<int, kEqBands> kDefaultFreqs = {10, 20, 0, 0};

TEST(eqFrequencyTable, HitsTheKnownRows) {
    const struct {
        int index;
        double hz;
    } rows[] = {{0, 35.1},   {19, 50.6},  {54, 101},   {137, 500},   {173, 1000},
                {209, 2000}, {245, 4000}, {257, 5040}, {293, 10100}, {329, 20200}};
    const auto& table = eqFrequencyTable();
    for (const auto& row : rows) {
        EXPECT_DOUBLE_EQ(table[row.index], row.hz) << "index " << row.index;
    }
}

TEST(eqFrequencyTable, AscendsWithThreeSignificantFigures) {
    const auto& table = eqFrequencyTable();
    for (int i = 1; i < kEqTableSize; ++i) {
        EXPECT_LT(table[i - 1], table[i]) << "index " << i;
    }
    for (double hz : table) {
        // Scaling to three digits makes each entry a whole number: 5040 has floor(log10) 3, scale
        // 10, giving 504; 35.1 has scale 0.1, giving 351.
        const double scale = std::pow(10.0, std::floor(std::log10(hz)) - 2);
        EXPECT_NEAR(hz / scale, std::round(hz / scale), 1e-9) << hz;
    }
    // The entry before 101 Hz is the last one below 100 Hz.
    EXPECT_LT(table[53], 100.0);
}

TEST(eqColumn, IsThreePlusTheFirstEntryNotBelow) {
    const struct {
        double hz;
        int column;
    } cases[] = {
        {-50, 3},    {0, 3},       {35.1, 3},    {35.2, 4},    {50, 22},
        {100, 57},   {101, 57},    {101.5, 58},  {1000, 176},  {2000, 212},
        {5000, 260}, {15000, 317}, {20200, 332}, {20201, 333}, {1e9, 333},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eqColumn(c.hz), c.column) << c.hz << " Hz";
    }
}

TEST(eqBandHz, FollowsEachBandsStep) {
    const struct {
        int band;
        int value;
        int hz;
    } cases[] = {
        {1, 0, 100},    {1, 30, 400}, {2, 0, 400},   {2, 32, 2000}, {3, 0, 4000},
        {3, 55, 15000}, {4, 0, 2000}, {4, 40, 4000}, {0, 5, 0},     {5, 5, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eqBandHz(c.band, c.value), c.hz) << "band " << c.band << " value " << c.value;
    }
}

void ExpectFlat(const std::array<EqPoint, kEqColumns>& points) {
    EXPECT_EQ(points[0].x, kEqGraphLeft);
    // Column 0 has its own rule and sits at 90 when flat, while every other column sits on
    // kEqZeroDbY.
    EXPECT_EQ(points[0].y, 90);
    for (int j = 1; j < kEqColumns; ++j) {
        EXPECT_EQ(points[j].x, kEqGraphLeft + j);
        EXPECT_EQ(points[j].y, kEqZeroDbY) << "column " << j;
    }
}

TEST(EqCurve, AllBandsAtZeroDbDrawTheZeroLine) {
    const auto sum = eqCurveSum(kFlatGains, kDefaultFreqs, false);
    for (double s : sum) EXPECT_EQ(s, 0.0);
    ExpectFlat(eqCurvePoints(sum));
}

TEST(EqCurve, LockedIsFlatWhateverTheGains) {
    ExpectFlat(eqCurvePoints(eqCurveSum({18, 0, 18, 0}, {30, 5, 55, 40}, true)));
    ExpectFlat(eqCurvePoints(eqCurveSum({0, 0, 0, 0}, kDefaultFreqs, true)));
}

struct PeakCase {
    int band;
    int freqValue;
    int gain;
};

class EqCurvePeak : public ::testing::TestWithParam<PeakCase> {};

TEST_P(EqCurvePeak, OneBandPeaksTwentySixColumnsRightOfItsFrequency) {
    const PeakCase c = GetParam();
    std::array<int, kEqBands> gains = kFlatGains;
    std::array<int, kEqBands> freqs = kDefaultFreqs;
    gains[c.band - 1] = c.gain;
    freqs[c.band - 1] = c.freqValue;
    // For band 1 at value 0: 100 Hz is column 57, so the peak is expected at 83.
    const int peak = eqColumn(eqBandHz(c.band, c.freqValue)) + 26;
    const double db = c.gain - kEqGainZero;

    const auto sum = eqCurveSum(gains, freqs, false);
    // The search starts at column 1 because column 0 follows its own rule and must not win.
    const auto extreme = db > 0 ? std::max_element(sum.begin() + 1, sum.end())
                                : std::min_element(sum.begin() + 1, sum.end());
    EXPECT_EQ(extreme - sum.begin(), peak);
    EXPECT_NEAR(sum[peak], db, 1e-9);

    const auto points = eqCurvePoints(sum);
    EXPECT_EQ(points[peak].x, kEqGraphLeft + peak);
    // Five pixels per dB, with y growing downward: +9 dB gives (12 - 9) * 5 + 30 = 45, less 5 is
    // 40; a -9 dB cut gives 135 - 5 = 130. One pixel of rounding is allowed.
    const int expectedY = static_cast<int>(std::floor((12.0 - db) * 5.0 + 30.0)) - 5;
    EXPECT_NEAR(points[peak].y, expectedY, 1);
    for (int j = 1; j < kEqColumns; ++j) {
        if (db > 0) {
            // For a boost the peak is the highest point on screen, so no other column may have a
            // smaller y; a cut is the mirror case.
            EXPECT_GE(points[j].y, points[peak].y) << "column " << j;
        } else {
            EXPECT_LE(points[j].y, points[peak].y) << "column " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, EqCurvePeak,
                         ::testing::Values(PeakCase{1, 0, 18},     // 100 Hz
                                           PeakCase{1, 30, 12},    // 400 Hz
                                           PeakCase{2, 12, 18},    // 1 kHz
                                           PeakCase{2, 32, 0},     // 2 kHz cut
                                           PeakCase{4, 0, 15},     // 2 kHz
                                           PeakCase{4, 40, 3},     // 4 kHz cut
                                           PeakCase{3, 5, 18},     // 5 kHz
                                           PeakCase{3, 55, 14}));  // 15 kHz

TEST(EqCurve, PeaksStandUnderTheFrequencyLabels) {
    // "100" and "1k".."10k" label columns of the graph grid, within a column or two.
    const struct {
        int band;
        int value;
        int labelColumn;
    } cases[] = {{1, 0, 83}, {2, 12, 204}, {4, 0, 240}, {3, 5, 287}, {3, 30, 324}};
    for (const auto& c : cases) {
        std::array<int, kEqBands> gains = kFlatGains;
        std::array<int, kEqBands> freqs = kDefaultFreqs;
        gains[c.band - 1] = 18;
        freqs[c.band - 1] = c.value;
        const auto sum = eqCurveSum(gains, freqs, false);
        const int peak =
            static_cast<int>(std::max_element(sum.begin() + 1, sum.end()) - sum.begin());
        EXPECT_NEAR(peak, c.labelColumn, 2) << "band " << c.band;
    }
}

TEST(EqCurve, FirstPointFollowsItsOwnRule) {
    // A 100 Hz band sits inside column 0's window; a 2 kHz one does not.
    auto low = eqCurvePoints(eqCurveSum({18, 9, 9, 9}, {0, 20, 0, 0}, false));
    EXPECT_EQ(low[0].y, 87);
    // Band 4 at gain 0 is a cut at 2 kHz; column 0 still reads 90, the flat value.
    auto high = eqCurvePoints(eqCurveSum({9, 9, 9, 0}, {10, 20, 0, 0}, false));
    EXPECT_EQ(high[0].y, 90);
}

TEST(EqCurve, BandsAddUp) {
    const std::array<int, kEqBands> gains = {14, 3, 17, 6};
    const std::array<int, kEqBands> freqs = {7, 19, 33, 12};
    const auto all = eqCurveSum(gains, freqs, false);
    std::array<double, kEqColumns> separate{};
    for (int band = 0; band < kEqBands; ++band) {
        std::array<int, kEqBands> one = kFlatGains;
        one[band] = gains[band];
        // All other bands stay at 0 dB, so each part holds one band's contribution alone.
        const auto part = eqCurveSum(one, freqs, false);
        for (int j = 0; j < kEqColumns; ++j) separate[j] += part[j];
    }
    for (int j = 0; j < kEqColumns; ++j) EXPECT_NEAR(all[j], separate[j], 1e-9) << j;
}

TEST(EqCurve, DeepCutsStopAtTheGraphFloor) {
    // Bands 1 and 2 both at 400 Hz, both -9 dB: -18 dB would fall below the frame.
    const auto points = eqCurvePoints(eqCurveSum({0, 0, 9, 9}, {30, 0, 0, 0}, false));
    // Column 0 is left out, so only the clamp applied to columns 1 and up is checked.
    int lowest = 0;
    for (int j = 1; j < kEqColumns; ++j) lowest = std::max(lowest, points[j].y);
    EXPECT_EQ(lowest, kEqGraphBottom);
}

TEST(EqCurve, GainsOutsideTheRecordRangeAreClamped) {
    const std::array<int, kEqBands> freqs = {10, 20, 0, 0};
    // Gains 400 and -77 must give the same sums as 18 and 0, the ends of the record range.
    const auto wild = eqCurveSum({400, -77, 9, 9}, freqs, false);
    const auto edge = eqCurveSum({18, 0, 9, 9}, freqs, false);
    for (int j = 0; j < kEqColumns; ++j) EXPECT_DOUBLE_EQ(wild[j], edge[j]) << j;
}

TEST(EqCurve, OutlandishSumsStillGiveFinitePixels) {
    std::array<double, kEqColumns> sum{};
    sum[0] = -1e300;
    sum[1] = 1e300;
    sum[2] = std::nan("");
    const auto points = eqCurvePoints(sum);
    // These checks are one-sided: column 0 and a huge boost are not held to the frame, while a NaN
    // sum in column 2 still ends at or above the bottom edge.
    EXPECT_GT(points[0].y, 1000);
    EXPECT_LT(points[1].y, -1000);
    EXPECT_LE(points[2].y, kEqGraphBottom);
}

}  // namespace
}  // namespace melkaron
