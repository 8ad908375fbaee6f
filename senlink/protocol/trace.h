// The traffic trace: every byte written and received, with its time, its
// direction and the transaction state, kept in a bounded queue until the
// program reads it (SenlinkTraceRead). Each link has its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "senlink/senlink.h"

namespace senlink {

enum TraceDirection : int { kTraceTx = 0, kTraceRx = 1 };

// Events the queue holds; what comes while it is full is dropped and counted.
constexpr int kTraceCapacity = 2048;

class TraceQueue {
public:
    // One relaxed load: tracing costs nothing more while it is off.
    bool On() const { return enabled_.load(std::memory_order_relaxed); }

    // Turning it on empties the queue; turning it off keeps what is queued.
    void Enable(bool on);
    // Queues `bytes` as events of up to 64 bytes, stamped now. Never blocks
    // for longer than a copy into the queue; drops (and counts) when full.
    void Add(TraceDirection direction, int state, const uint8_t* bytes, int n);
    // As SenlinkTraceRead.
    int Read(SenlinkTraceEvent* out, int max, uint64_t* dropped_bytes);

private:
    struct Slot {
        SenlinkTraceEvent event;
        uint64_t dropped_before;  // bytes lost just before this event
    };

    std::atomic<bool> enabled_{false};
    // Producers are the receive thread and the operation's thread; the lock
    // is held for one copy, never while anyone waits for I/O.
    std::mutex mutex_;
    std::unique_ptr<Slot[]> slots_;
    int head_ = 0;
    int count_ = 0;
    uint64_t dropped_tail_ = 0;  // lost after the newest queued event
};

// The calling thread's link's trace (see SenlinkUseLink).
void TraceBytes(TraceDirection direction, int state, const uint8_t* bytes, int n);

}  // namespace senlink
