/*
 * Keeps the traffic trace in a fixed ring of kTraceCapacity slots under one mutex. Add cuts each
 * write or read into events of kEventBytes, all stamped with a single time. When the ring is full,
 * lost bytes add up in dropped_tail_, and the next event that fits carries that total as
 * dropped_before. Read takes events oldest first and reports at most one such gap per call. The
 * exported C functions send each call to the calling thread's link or to a link they are given.
 */
#include "senlink/protocol/trace.h"

#include <chrono>
#include <cstring>

#include "senlink/link.h"
#include "senlink/protocol/recognisers.h"

namespace senlink {

namespace {

constexpr int kEventBytes = static_cast<int>(sizeof(SenlinkTraceEvent{}.bytes));

uint64_t NowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

void TraceQueue::Enable(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on) {
        // The slots are allocated on the first enable and kept afterwards, so later enables only
        // reset the indices.
        if (!slots_) slots_.reset(new Slot[kTraceCapacity]);
        head_ = 0;
        count_ = 0;
        dropped_tail_ = 0;
    }
    enabled_.store(on);
}

void TraceQueue::Add(TraceDirection direction, int state, const uint8_t* bytes, int n) {
    // The time is read once, before locking, so every chunk of one call shares the same stamp.
    if (!On() || n <= 0) return;
    const uint64_t now = NowNs();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!slots_) return;
    for (int at = 0; at < n; at += kEventBytes) {
        // With 64-byte events, n = 150 gives chunks of 64, 64 and 22.
        const int length = n - at < kEventBytes ? n - at : kEventBytes;
        if (count_ == kTraceCapacity) {
            dropped_tail_ += static_cast<uint64_t>(length);
            // The loop goes on so the rest of the bytes are counted as dropped too.
            continue;
        }
        Slot& slot = slots_[(head_ + count_) % kTraceCapacity];
        slot.event.time_ns = now;
        slot.event.direction = direction;
        slot.event.state = state;
        slot.event.length = length;
        std::memcpy(slot.event.bytes, bytes + at, static_cast<size_t>(length));
        // The lost bytes now belong before this event, so the tail count starts again from zero.
        slot.dropped_before = dropped_tail_;
        dropped_tail_ = 0;
        ++count_;
    }
}

int TraceQueue::Read(SenlinkTraceEvent* out, int max, uint64_t* dropped_bytes) {
    uint64_t dropped = 0;
    int read = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (read < max && count_ > 0 && out) {
            Slot& slot = slots_[head_];
            // A gap is reported before the events after it, so stop short of
            // a second one.
            if (slot.dropped_before != 0) {
                if (read > 0) break;
                // The reported gap comes right before out[0].
                dropped = slot.dropped_before;
                slot.dropped_before = 0;
            }
            out[read++] = slot.event;
            head_ = (head_ + 1) % kTraceCapacity;
            --count_;
        }
        // Only an empty queue reports the tail drops; otherwise they stay until the next event is
        // queued.
        if (count_ == 0 && read == 0 && dropped == 0) {
            dropped = dropped_tail_;
            dropped_tail_ = 0;
        }
    }
    if (dropped_bytes) *dropped_bytes = dropped;
    return read;
}

void TraceBytes(TraceDirection direction, int state, const uint8_t* bytes, int n) {
    CurrentLink().trace.Add(direction, state, bytes, n);
}

}  // namespace senlink

extern "C" {

SENLINK_API void SenlinkTraceEnable(int on) { senlink::CurrentLink().trace.Enable(on != 0); }

SENLINK_API int SenlinkTraceRead(SenlinkTraceEvent* out, int max, uint64_t* dropped_bytes) {
    return senlink::CurrentLink().trace.Read(out, max, dropped_bytes);
}

SENLINK_API void SenlinkLinkTraceEnable(SenlinkLink* link, int on) {
    if (link) link->trace.Enable(on != 0);
}

SENLINK_API int SenlinkLinkTraceRead(SenlinkLink* link, SenlinkTraceEvent* out, int max,
                                     uint64_t* dropped_bytes) {
    if (!link) {
        if (dropped_bytes) *dropped_bytes = 0;
        return 0;
    }
    return link->trace.Read(out, max, dropped_bytes);
}

SENLINK_API const char* SenlinkExpectedReply(int state) {
    const senlink::RecogniserEntry* entry = senlink::FindRecogniser(state);
    // A state with no recogniser reads as idle.
    return entry ? senlink::ExpectedReplyName(*entry) : "idle";
}

}  // extern "C"
