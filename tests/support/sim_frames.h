// What the simulated unit heard, taken a step at a time: each take answers
// only the frames since the one before.
#pragma once

#include <cstdint>
#include <vector>

#include "unitsim/simulator.h"

namespace testsupport {

// The frames received since the last take (or start), in order; the log
// then starts afresh.
inline std::vector<std::vector<uint8_t>> takeFrames(unitsim::Simulator& sim) {
    auto frames = sim.ReceivedFrames();
    sim.ClearLog();
    return frames;
}

}  // namespace testsupport
