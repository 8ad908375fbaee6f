// Steps shared by the operations that take live values from the unit.
#pragma once

class CQVDATA;

namespace senlink {

// Upper limits of the microphone EQ frequency steps of bands 1-4 as the unit
// reports them.
constexpr int kMicEqFreqLimit[5] = {0, 30, 100, 56, 40};
constexpr int kMicEqGainLimit = 18;

// A unit state without an effect (type 0) gets the echo of preset slot 4.
void FallBackToEchoPreset(CQVDATA& d);
// Microphone EQ bands 1-4 from `from`, each clamped to its range.
void CopyMicEq(CQVDATA& d, const CQVDATA& from);

}  // namespace senlink
