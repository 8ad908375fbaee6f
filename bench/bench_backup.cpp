// The verified backup of the unit's program memory against one plain read of
// it, both from the simulated unit answering at the real 38400-baud byte
// rate, alternately; the ratio is taken per round. The verified read reads
// twice and compares (a third read only when the two differ, which a clean
// line never gives), so its floor is 2.
// Argument: the number of rounds (default 5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "melkaron/core/bytes.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/unitloads.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"

namespace {

using benchsupport::Clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::vector<double> Sorted(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;

    unitsim::Simulator sim(6);
    if (!sim.Start()) {
        std::fprintf(stderr, "cannot start the simulated unit\n");
        return 1;
    }
    // Every slot used: the longest transfer there is.
    unitsim::UnitState state = sim.State();
    unitsim::UseEveryProgramSlot(&state);
    sim.SetState(state);
    unitsim::Faults paced;
    paced.pace_bytes = true;
    sim.SetFaults(paced);

    CreateTTYInfo();
    SetPortDevice(1, sim.DevicePath().c_str());
    rs232_port = 1;
    if (!OpenConnection()) {
        std::fprintf(stderr, "cannot open the simulated unit's port\n");
        return 1;
    }
    auto d = std::make_unique<CQVDATA>();
    melkaron::Device device(*d);
    // The device checks its reads by default: the baseline is one read.
    // The verified backup checks whatever the device is set to.
    device.setVerifiesReads(false);
    if (device.handshake(6) != LINK_OK) {
        std::fprintf(stderr, "the simulated unit did not connect\n");
        return 1;
    }

    std::vector<double> plain, verified, ratio;
    for (int r = 0; r < rounds; ++r) {
        melkaron::Bytes image;
        auto t0 = Clock::now();
        if (device.saveMemory(&image) != LINK_OK || device.lastCheck().reads != 1) {
            std::fprintf(stderr, "a plain read failed in round %d\n", r);
            return 1;
        }
        const double a = Seconds(t0);
        melkaron::Bytes checked;
        t0 = Clock::now();
        const melkaron::VerifiedRead v = melkaron::readMemoryVerified(device, &checked);
        const double b = Seconds(t0);
        if (!v.ok() || checked != image) {
            std::fprintf(stderr, "the verified read failed in round %d\n", r);
            return 1;
        }
        plain.push_back(a);
        verified.push_back(b);
        ratio.push_back(b / a);
    }
    device.disconnect();
    CloseConnection();
    sim.Stop();

    const std::vector<double> q = Sorted(ratio);
    std::printf(
        "verified 30-slot memory backup at 38400 baud: %.3f s, one read %.3f s (medians); ratio "
        "per round: median %.3f, range %.3f-%.3f over %d rounds (target <= 2.1)\n",
        Sorted(verified)[verified.size() / 2], Sorted(plain)[plain.size() / 2], q[q.size() / 2],
        q.front(), q.back(), rounds);
    return 0;
}
