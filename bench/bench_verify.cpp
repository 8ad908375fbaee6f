// What checking the unit's reads costs: the panel's connect and the reads it
// is made of (the presets, the live settings that `state` prints, the
// program names), each taken once and checked (twice and compared), from
// the simulated unit answering at the real 38400-baud byte rate. The two
// alternate, the order swapped every round, and the ratio is taken per
// pair, so a busy machine weighs on both sides alike. The connect's
// handshake and settle pause are never read twice; the reads are timed
// alone as well, with the bytes the unit sent for each, to show where the
// connect's extra time goes.
//
//   melkaron-bench-verify [--benchmark_...]   MELKARON_VERIFY_ROUNDS=N (default 5)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "melkaron/core/devicesession.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"

namespace {

using benchsupport::Clock;
using benchsupport::EnvInt;
using benchsupport::Median;
using benchsupport::Ms;

int Rounds() { return EnvInt("MELKARON_VERIFY_ROUNDS", 5); }

// The simulated unit on the link's port, paced like the real one.
struct Rig {
    unitsim::Simulator sim{6};
    std::unique_ptr<CQVDATA> record = std::make_unique<CQVDATA>();
    melkaron::Device device{*record};
    bool ok = false;

    Rig() {
        if (!sim.Start() || CreateTTYInfo() != 1) return;
        // Every program slot used, so the names read is as long as it gets.
        unitsim::UnitState state = sim.State();
        unitsim::UseEveryProgramSlot(&state);
        sim.SetState(state);
        unitsim::Faults paced;
        paced.pace_bytes = true;
        sim.SetFaults(paced);
        rs232_port = 1;
        SetPortDevice(1, sim.DevicePath().c_str());
        ok = OpenConnection() != 0;
    }
    ~Rig() {
        if (record->connected) device.disconnect();
        CloseConnection();
        SetPortDevice(1, nullptr);
        sim.Stop();
    }

    uint64_t sentBytes() const { return sim.GetCounters().reply_bytes; }
};

// One side of a pair: its time and the bytes the unit sent for it; a
// failed run (or one that did not read as often as it should) is not
// counted.
struct Run {
    double ms = 0;
    double bytes = 0;
    bool ok = false;
};

struct Result {
    double onceMs = 0, checkedMs = 0, ratio = 0, onceBytes = 0, checkedBytes = 0;
};
// By name, for the summary at the end.
std::map<std::string, Result>& Results() {
    static std::map<std::string, Result> r;
    return r;
}

// Times `once` and `checked` alternately; the checked time is the
// benchmark's.
void Pairs(benchmark::State& state, const std::string& name,
           const std::function<Run(bool checked)>& run) {
    std::vector<double> once, checked, ratio, onceBytes, checkedBytes;
    int round = 0;
    for (auto _ : state) {
        Run a, b;
        if (round++ % 2 == 0) {
            a = run(false);
            b = run(true);
        } else {
            b = run(true);
            a = run(false);
        }
        if (!a.ok || !b.ok) {
            state.SkipWithError((name + ": a read failed").c_str());
            return;
        }
        state.SetIterationTime(b.ms / 1000.0);
        once.push_back(a.ms);
        checked.push_back(b.ms);
        ratio.push_back(b.ms / a.ms);
        onceBytes.push_back(a.bytes);
        checkedBytes.push_back(b.bytes);
    }
    Result r{Median(once), Median(checked), Median(ratio), Median(onceBytes), Median(checkedBytes)};
    Results()[name] = r;
    state.SetLabel(name);
    state.counters["once_ms"] = r.onceMs;
    state.counters["checked_ms"] = r.checkedMs;
    state.counters["ratio"] = r.ratio;
    state.counters["once_bytes"] = r.onceBytes;
    state.counters["checked_bytes"] = r.checkedBytes;
    std::sort(ratio.begin(), ratio.end());
    std::printf(
        "  %s: once %.1f ms, checked %.1f ms (medians); ratio per pair median %.3f, range "
        "%.3f-%.3f over %zu pairs; the unit sent %.0f / %.0f bytes\n",
        name.c_str(), r.onceMs, r.checkedMs, r.ratio, ratio.front(), ratio.back(), ratio.size(),
        r.onceBytes, r.checkedBytes);
}

void BM_Connect(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no simulated unit");
        return;
    }
    Pairs(state, "connect", [&rig](bool checked) {
        rig.device.setVerifiesReads(checked);
        const uint64_t sent = rig.sentBytes();
        const Clock::time_point t0 = Clock::now();
        const melkaron::ConnectResult c = rig.device.connect(6);
        Run r;
        r.ms = Ms(Clock::now() - t0);
        r.bytes = static_cast<double>(rig.sentBytes() - sent);
        r.ok = c.connected && c.presetStatus == LINK_OK && c.stateRead && c.directoryRead;
        rig.device.disconnect();
        return r;
    });
}

// The reads of the connect, each alone on a connected unit.
struct Read {
    const char* name;
    std::function<bool(melkaron::Device&)> run;
};
const std::vector<Read>& Reads() {
    static const std::vector<Read> reads = {
        {"presets", [](melkaron::Device& d) { return d.readPresets() == LINK_OK; }},
        {"state", [](melkaron::Device& d) { return d.readState() != 0; }},
        {"program names", [](melkaron::Device& d) { return d.refreshPrograms() != 0; }},
    };
    return reads;
}

void BM_Read(benchmark::State& state) {
    const Read& read = Reads()[static_cast<size_t>(state.range(0))];
    Rig rig;
    if (!rig.ok || rig.device.handshake(6) != LINK_OK) {
        state.SkipWithError("the simulated unit did not connect");
        return;
    }
    Pairs(state, read.name, [&rig, &read](bool checked) {
        rig.device.setVerifiesReads(checked);
        const uint64_t sent = rig.sentBytes();
        const Clock::time_point t0 = Clock::now();
        const bool ok = read.run(rig.device);
        Run r;
        r.ms = Ms(Clock::now() - t0);
        r.bytes = static_cast<double>(rig.sentBytes() - sent);
        // A clean line: once is one read, checked is two that agree.
        const melkaron::VerifiedRead& v = rig.device.lastCheck();
        r.ok = ok && v.agreed && v.reads == (checked ? 2 : 1);
        return r;
    });
}

BENCHMARK(BM_Connect)->UseManualTime()->Iterations(Rounds())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->ArgName("read")->DenseRange(0, 2)->UseManualTime()->Iterations(Rounds())->Unit(
    benchmark::kMillisecond);

void Summary() {
    const std::map<std::string, Result>& r = Results();
    auto at = [&r](const char* name) {
        const auto it = r.find(name);
        return it == r.end() ? Result{} : it->second;
    };
    const Result connect = at("connect"), st = at("state");
    if (connect.onceMs <= 0 || st.onceMs <= 0) return;
    std::printf(
        "checked reads at 38400 baud: connect %.0f ms against %.0f ms once, ratio %.3f (target "
        "<= 1.3); state %.1f ms against %.1f ms once, ratio %.3f\n",
        connect.checkedMs, connect.onceMs, connect.ratio, st.checkedMs, st.onceMs, st.ratio);
    double reads = 0;
    std::string parts;
    for (const Read& read : Reads()) {
        const Result one = at(read.name);
        reads += one.onceMs;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%s %.1f ms (%.0f bytes)", parts.empty() ? "" : ", ",
                      read.name, one.onceMs, one.onceBytes);
        parts += buf;
    }
    std::printf(
        "  the connect once: %.0f ms; its reads once %.0f ms (%s); the rest, handshake and the "
        "settle pause, %.0f ms is never read twice\n",
        connect.onceMs, reads, parts.c_str(), connect.onceMs - reads);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary();
    return 0;
}
