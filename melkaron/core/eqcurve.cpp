/*
 * Maps frequencies onto the EQ graph's columns and sums the four bands' bell-shaped responses into
 * one curve of pixel points. A logarithmic frequency table, built once, gives each frequency a
 * column through a binary search. eqCurveSum centres each band's bell on that column and adds the
 * scaled bells. eqCurvePoints then turns the summed dB values into y coordinates under the graph's
 * fixed scale.
 */
#include "melkaron/core/eqcurve.h"

#include <algorithm>
#include <cmath>

namespace melkaron {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPole = 0.6092783505154639;
constexpr int kTableIndexOf1k = 173;
constexpr int kStepsPerOctave = 36;
// Below 100 Hz the table runs one step behind the 1 kHz-anchored series, so
// that its first entry not below 50 Hz stands under the graph's "50" label.
constexpr int kFirstIndexAt100Hz = 54;

// Keeps three significant figures. For 35.08 the exponent is 1 - 2 = -1, so 350.8 is rounded to
// 351 and divided by 10. `v` must be positive, as every table entry is.
double RoundToThreeFigures(double v) {
    const int exponent = static_cast<int>(std::floor(std::log10(v))) - 2;
    // Divide by exact powers of ten so that 35.1 comes out as the literal 35.1.
    if (exponent < 0) {
        const double scale = std::pow(10.0, -exponent);
        return std::round(v * scale) / scale;
    }
    const double scale = std::pow(10.0, exponent);
    return std::round(v / scale) * scale;
}

std::array<double, kEqTableSize> BuildTable() {
    std::array<double, kEqTableSize> table{};
    for (int i = 0; i < kEqTableSize; ++i) {
        // Index 0 takes step -1, so its entry is 1000 * 2^(-174/36), about 35.08, stored as 35.1.
        // Index 173 gives exactly 1000.
        const int step = i < kFirstIndexAt100Hz ? i - 1 : i;
        table[i] = RoundToThreeFigures(
            1000.0 * std::pow(2.0, static_cast<double>(step - kTableIndexOf1k) / kStepsPerOctave));
    }
    return table;
}

// Poisson kernel of the bell, peaking at theta = 0.
double Bell(double theta) {
    return (1.0 - kPole * kPole) / (1.0 - 2.0 * kPole * std::cos(theta) + kPole * kPole);
}

// Keeps out-of-range sums (only possible through a caller's own array) away
// from an overflowing conversion.
int ToPixel(double y) {
    if (!(y > -32768.0)) return -32768;
    if (!(y < 32767.0)) return 32767;
    return static_cast<int>(y);
}

}  // namespace

const std::array<double, kEqTableSize>& eqFrequencyTable() {
    // Built on the first call only. The entries ascend, which the binary search in eqColumn relies
    // on.
    static const std::array<double, kEqTableSize> table = BuildTable();
    return table;
}

int eqColumn(double hz) {
    const auto& table = eqFrequencyTable();
    // For 1000 Hz, lower_bound finds index 173, so the column is 176.
    const auto it = std::lower_bound(table.begin(), table.end(), hz);
    return 3 + static_cast<int>(it - table.begin());
}

int eqBandHz(int band, int value) {
    switch (band) {
        case 1:
            // Each band counts steps up from its own base; band 1 at step 5 is 10 * 5 + 100 = 150
            // Hz.
            return 10 * value + 100;
        case 2:
            return 50 * value + 400;
        case 3:
            return 200 * value + 4000;
        case 4:
            return 50 * value + 2000;
        default:
            return 0;
    }
}

std::array<double, kEqColumns> eqCurveSum(const std::array<int, kEqBands>& gains,
                                          const std::array<int, kEqBands>& freqs, bool locked) {
    std::array<double, kEqColumns> sum{};
    if (locked) return sum;
    const double a = kPole;
    for (int band = 1; band <= kEqBands; ++band) {
        // Stored gains 0..18 become -9..+9 dB around kEqGainZero; a band at 0 dB adds nothing and
        // is skipped.
        const double gain = std::clamp(gains[band - 1], 0, kEqGainMax) - kEqGainZero;
        if (gain == 0.0) continue;
        // The bell peaks where t reaches 360, at column j = 336 - distance. A 1 kHz band (column
        // 176, distance 134) peaks at j = 202.
        const int distance = 310 - eqColumn(eqBandHz(band, freqs[band - 1]));

        const int t0 = distance + 24;
        // Column 0 uses its own form of the bell, and only when its t falls within the 180..540
        // window.
        if (t0 >= 180 && t0 <= 540) {
            sum[0] += gain * (1.0 - a) / (4.0 * a) *
                      ((1.0 + a) * Bell(2.0 * kPi * t0 / 360.0) - (1.0 - a));
        }
        for (int j = 1; j < kEqColumns; ++j) {
            const int t = j + distance + 24;
            // Outside the window the bell is taken at pi, its lowest value (1 - a) / (1 + a), so
            // distant columns still receive a constant share of the gain.
            const double theta = (t >= 180 && t <= 540) ? 2.0 * kPi * t / 360.0 : kPi;
            sum[j] += gain * Bell(theta) * (1.0 - a) / (1.0 + a);
        }
    }
    return sum;
}

std::array<EqPoint, kEqColumns> eqCurvePoints(const std::array<double, kEqColumns>& sum) {
    std::array<EqPoint, kEqColumns> points{};
    points[0] = {kEqGraphLeft, ToPixel(std::ceil((12.0 - sum[0]) * 5.0 + 30.0))};
    for (int j = 1; j < kEqColumns; ++j) {
        // A sum of 0 dB gives (12 * 5 + 30) - 5 = 85, the zero line, and larger sums move up. No
        // point is drawn below kEqGraphBottom.
        const int y = ToPixel(std::floor((12.0 - sum[j]) * 5.0 + 30.0)) - 5;
        points[j] = {kEqGraphLeft + j, std::min(y, kEqGraphBottom)};
    }
    return points;
}

}  // namespace melkaron
