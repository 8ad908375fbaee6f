// Response of the four-band microphone equaliser as the panel's EQ graph
// shows it: the column of a frequency, the summed curve and its polyline.
#pragma once

#include <array>

namespace melkaron {

constexpr int kEqBands = 4;
constexpr int kEqTableSize = 330;
constexpr int kEqColumns = 360;

// Graph geometry in pixels of the graph's off-screen image.
constexpr int kEqGraphLeft = 24;
constexpr int kEqGraphRight = 384;
constexpr int kEqGraphTop = 10;
constexpr int kEqGraphBottom = 160;
constexpr int kEqZeroDbY = 85;

// Gain value of the record that means 0 dB, and its range.
constexpr int kEqGainZero = 9;
constexpr int kEqGainMax = 18;

struct EqPoint {
    int x;
    int y;
};

// Ascending frequencies (Hz), about 36 per octave, three significant figures.
const std::array<double, kEqTableSize>& eqFrequencyTable();

// 3 + index of the first table entry not below `hz`; 3 + kEqTableSize when
// `hz` lies above the whole table.
int eqColumn(double hz);

// Centre frequency in Hz of band 1..4 at frequency step `value`; 0 for a
// band outside 1..4.
int eqBandHz(int band, int value);

// Summed curve in dB for columns 0..359. `gains` and `freqs` hold the
// record's `mic_eq_gain` and `mic_eq_freq` values of bands 1..4 in that
// order; gains are clamped to 0..18 (9 = 0 dB). While `locked` (MICEFFECT)
// every gain counts as 0 dB.
std::array<double, kEqColumns> eqCurveSum(const std::array<int, kEqBands>& gains,
                                          const std::array<int, kEqBands>& freqs, bool locked);

// The polyline that draws `sum`, in graph image pixels.
std::array<EqPoint, kEqColumns> eqCurvePoints(const std::array<double, kEqColumns>& sum);

}  // namespace melkaron
