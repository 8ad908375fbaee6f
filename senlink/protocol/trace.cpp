#include "senlink/protocol/trace.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "senlink/protocol/recognisers.h"
#include "senlink/senlink.h"

namespace senlink {

namespace trace_detail {
std::atomic<bool> enabled{false};
}

namespace {

constexpr int kEventBytes = static_cast<int>(sizeof(SenlinkTraceEvent{}.bytes));

struct Slot {
    SenlinkTraceEvent event;
    uint64_t dropped_before;  // bytes lost just before this event
};

// Producers are the receive thread and the operation's thread; the lock is
// held for one copy, never while anyone waits for I/O.
std::mutex g_trace_mutex;
std::unique_ptr<Slot[]> g_slots;
int g_head = 0;
int g_count = 0;
uint64_t g_dropped_tail = 0;  // lost after the newest queued event

uint64_t NowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

void TraceBytes(TraceDirection direction, int state, const uint8_t* bytes, int n) {
    if (!TraceOn() || n <= 0) return;
    const uint64_t now = NowNs();
    std::lock_guard<std::mutex> lock(g_trace_mutex);
    if (!g_slots) return;
    for (int at = 0; at < n; at += kEventBytes) {
        const int length = n - at < kEventBytes ? n - at : kEventBytes;
        if (g_count == kTraceCapacity) {
            g_dropped_tail += static_cast<uint64_t>(length);
            continue;
        }
        Slot& slot = g_slots[(g_head + g_count) % kTraceCapacity];
        slot.event.time_ns = now;
        slot.event.direction = direction;
        slot.event.state = state;
        slot.event.length = length;
        std::memcpy(slot.event.bytes, bytes + at, static_cast<size_t>(length));
        slot.dropped_before = g_dropped_tail;
        g_dropped_tail = 0;
        ++g_count;
    }
}

}  // namespace senlink

using senlink::g_trace_mutex;

extern "C" {

SENLINK_API void SenlinkTraceEnable(int on) {
    std::lock_guard<std::mutex> lock(g_trace_mutex);
    if (on) {
        if (!senlink::g_slots) senlink::g_slots.reset(new senlink::Slot[senlink::kTraceCapacity]);
        senlink::g_head = 0;
        senlink::g_count = 0;
        senlink::g_dropped_tail = 0;
    }
    senlink::trace_detail::enabled.store(on != 0);
}

SENLINK_API int SenlinkTraceRead(SenlinkTraceEvent* out, int max, uint64_t* dropped_bytes) {
    using namespace senlink;
    uint64_t dropped = 0;
    int read = 0;
    {
        std::lock_guard<std::mutex> lock(g_trace_mutex);
        while (read < max && g_count > 0 && out) {
            Slot& slot = g_slots[g_head];
            // A gap is reported before the events after it, so stop short of
            // a second one.
            if (slot.dropped_before != 0) {
                if (read > 0) break;
                dropped = slot.dropped_before;
                slot.dropped_before = 0;
            }
            out[read++] = slot.event;
            g_head = (g_head + 1) % kTraceCapacity;
            --g_count;
        }
        if (g_count == 0 && read == 0 && dropped == 0) {
            dropped = g_dropped_tail;
            g_dropped_tail = 0;
        }
    }
    if (dropped_bytes) *dropped_bytes = dropped;
    return read;
}

SENLINK_API const char* SenlinkExpectedReply(int state) {
    const senlink::RecogniserEntry* entry = senlink::FindRecogniser(state);
    return entry ? senlink::ExpectedReplyName(*entry) : "idle";
}

}  // extern "C"
