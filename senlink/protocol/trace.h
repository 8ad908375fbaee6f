// The traffic trace: every byte written and received, with its time, its
// direction and the transaction state, kept in a bounded queue until the
// program reads it (SenlinkTraceRead).
#pragma once

#include <atomic>
#include <cstdint>

namespace senlink {

enum TraceDirection : int { kTraceTx = 0, kTraceRx = 1 };

// Events the queue holds; what comes while it is full is dropped and counted.
constexpr int kTraceCapacity = 2048;

namespace trace_detail {
extern std::atomic<bool> enabled;
}

// One relaxed load: tracing costs nothing more while it is off.
inline bool TraceOn() { return trace_detail::enabled.load(std::memory_order_relaxed); }

// Queues `bytes` as events of up to 64 bytes, stamped now. Never blocks for
// longer than a copy into the queue; drops (and counts) when it is full.
void TraceBytes(TraceDirection direction, int state, const uint8_t* bytes, int n);

}  // namespace senlink
