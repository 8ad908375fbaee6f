#include "senlink/protocol/exchange.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "senlink/link.h"
#include "senlink/protocol/trace.h"
#include "senlink/protocol/transaction_table.h"
#include "senlink/serial/port.h"
#include "senlink/wire.h"

std::atomic<int> sendstat{0};
std::atomic<int> bwait{0};

namespace senlink {

namespace {

constexpr auto kCancelSettle = std::chrono::milliseconds(50);
// A unit in the middle of a raw block takes the cancel byte as data and only
// drops the half block after a pause of its own.
constexpr auto kBlockCancelSettle = std::chrono::milliseconds(600);
constexpr auto kHookInterval = std::chrono::milliseconds(20);
constexpr auto kRecordQuiet = std::chrono::milliseconds(kRecordQuietMs);

// How long the next transaction waits for the replies of steps given up
// on: a unit this much slower than the timeouts is taken to send nothing.
constexpr auto kLateReplyWindow = std::chrono::milliseconds(1000);

void Trace(SenlinkLink& link, TraceDirection direction, int state, const uint8_t* bytes, int n) {
    if (n > 0 && link.trace.On()) link.trace.Add(direction, state, bytes, n);
}

// With the exchange's mutex held: the bytes at the start of the buffer not
// yet traced go into the trace as `direction`.
void TraceRest(SenlinkLink& link, TraceDirection direction, int state) {
    Exchange& x = link.exchange;
    Trace(link, direction, state, x.rx.data + x.traced, x.rx.count - x.traced);
    x.traced = x.rx.count;
}

// Removes the first n bytes of the buffer.
void Consume(Exchange& x, int n) {
    if (n >= x.rx.count) {
        x.rx.Clear();
    } else {
        std::memmove(x.rx.data, x.rx.data + n, static_cast<size_t>(x.rx.count - n));
        x.rx.count -= n;
    }
    x.traced = x.traced > n ? x.traced - n : 0;
}

void ForgetExpiredReplies(Exchange& x) {
    const Clock::time_point now = Clock::now();
    while (!x.owed.empty() && x.owed.front().until <= now) x.owed.pop_front();
}

// Takes late replies of steps given up on from the start of the buffer.
// Within a transaction only those that cannot be mistaken for the awaited
// reply go; between transactions any. Returns true while a late record is
// still coming in, which holds the rest back.
bool TakeLateReplies(SenlinkLink& link, int state) {
    Exchange& x = link.exchange;
    ForgetExpiredReplies(x);
    while (!x.owed.empty() && x.rx.count > 0) {
        const Exchange::Owed& owed = x.owed.front();
        if (state != kStateIdle && SameReplyKind(owed.state, state)) return false;
        const int n = LateReplyLength(owed.state, x.rx);
        if (n < 0) {
            if (state != kStateIdle) return false;
            // What has come of the record so far is the late one's.
            Trace(link, kTraceLate, owed.state, x.rx.data + x.traced, x.rx.count - x.traced);
            x.late_bytes += static_cast<uint32_t>(x.rx.count - x.traced);
            x.traced = x.rx.count;
            return true;
        }
        if (n == 0) return false;
        if (n > x.traced) {
            Trace(link, kTraceLate, owed.state, x.rx.data + x.traced, n - x.traced);
            x.late_bytes += static_cast<uint32_t>(n - x.traced);
        }
        Consume(x, n);
        x.owed.pop_front();
        // A unit answers in order: one still working through what it owes
        // gets the window again for each reply that comes.
        const Clock::time_point until = Clock::now() + kLateReplyWindow;
        for (Exchange::Owed& rest : x.owed) rest.until = std::max(rest.until, until);
    }
    return false;
}

// Runs the recogniser of the current state over the buffer; with the
// exchange's mutex held. True when a waiting operation has something to wake
// up for.
bool RunRecogniser(SenlinkLink& link, bool quiet) {
    Exchange& x = link.exchange;
    if (x.rejected) {
        x.rx.Clear();
        x.traced = 0;
        return false;
    }
    const int state = link.sendstat.load();
    RecogniseContext context = x.context;
    context.quiet = quiet;
    RecogniseResult r = Recognise(state, x.rx, link.image, context);
    if (x.traced > x.rx.count) x.traced = x.rx.count;
    if (r.state != state) link.sendstat.store(r.state);
    x.record_waiting = r.needs_quiet;
    if (r.needs_quiet) x.quiet_at = Clock::now() + kRecordQuiet;
    if (r.rejected) x.rejected = true;
    if (r.complete) {
        link.bwait.store(0);
        // A unit answers in order: what it still owed would have come first.
        x.owed.clear();
    }
    return r.complete || r.rejected || r.needs_quiet;
}

void ResetExchange(Exchange& x) {
    x.context = RecogniseContext{};
    x.record_waiting = false;
    x.rejected = false;
}

// With the exchange's mutex held: one block of received bytes. Between
// transactions they are late replies or thrown away; within one they go to
// the recogniser of the current state.
bool TakeReceived(SenlinkLink& link, const uint8_t* bytes, int n) {
    Exchange& x = link.exchange;
    const int state = link.sendstat.load();
    const int kept = x.rx.Append(bytes, n);
    // Past the 200 bytes of the buffer nothing is kept.
    const bool holding = TakeLateReplies(link, state);
    if (state == kStateIdle) {
        if (!holding) {
            x.dropped_bytes += static_cast<uint32_t>(x.rx.count - x.traced);
            TraceRest(link, kTraceDropped, state);
            x.rx.Clear();
            x.traced = 0;
        }
        Trace(link, kTraceDropped, state, bytes + kept, n - kept);
        // Nothing is awaited: any byte ends a wait.
        link.bwait.store(0);
        return true;
    }
    if (holding) return false;
    x.heard += x.rx.count - x.traced;
    TraceRest(link, kTraceRx, state);
    Trace(link, kTraceDropped, state, bytes + kept, n - kept);
    return RunRecogniser(link, false);
}

int CeilMs(Clock::duration d) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace

void DeliverReceived(SenlinkLink& link, const uint8_t* bytes, int n) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(link.exchange.mutex);
        wake = TakeReceived(link, bytes, n);
    }
    if (wake) link.exchange.replied.notify_one();
}

// A lost port ends the running wait at once. Passing through the lock keeps
// the notice from slipping in between a waiter's check and its sleep.
void NotifyLineLost(SenlinkLink& link) {
    { std::lock_guard<std::mutex> lock(link.exchange.mutex); }
    link.exchange.replied.notify_all();
}

CQVDATA& UnitImage() { return CurrentLink().image; }

std::unique_lock<std::mutex> LockImage() {
    return std::unique_lock<std::mutex>(CurrentLink().exchange.mutex);
}

void BeginTransaction(int base_state) {
    SenlinkLink& link = CurrentLink();
    Exchange& x = link.exchange;
    // A unit drops whatever arrives together with a cancel byte: the next
    // attention must not follow it at once.
    // A wait that fails at once anyway (port gone, waits aborted) does not
    // wait for the unit to settle first.
    const Clock::time_point settled = x.settled_at.load();
    if (Clock::now() < settled && !LinkLost(link) && !x.aborted.load()) {
        std::this_thread::sleep_until(settled);
    }
    x.raw_written.store(false);
    // From here to EndTransaction the waits read the replies themselves;
    // what came before is no reply to this transaction.
    ClaimReceive(link);
    std::unique_lock<std::mutex> lock(x.mutex);
    link.sendstat.store(kStateIdle);
    // Replies still owed by steps given up on come before any to this
    // transaction; a little more time lets them arrive as what they are.
    uint8_t raw[kRxBufferSize];
    ForgetExpiredReplies(x);
    while (!x.owed.empty() && !LinkLost(link) && !x.aborted.load()) {
        const Clock::time_point until = x.owed.front().until;
        lock.unlock();
        const int n = LinkReadWait(link, raw, kRxBufferSize, CeilMs(until - Clock::now()));
        lock.lock();
        if (n > 0) {
            TakeReceived(link, raw, n);
        } else if (n == kLinkClosed) {
            break;
        }
        ForgetExpiredReplies(x);
    }
    x.owed.clear();
    link.bwait.store(1);
    link.sendstat.store(base_state);
    ResetExchange(x);
    x.last_transfer = false;
    // Bytes left over from a cancelled exchange would only confuse the
    // recognisers of this one.
    x.rx.Clear();
    x.traced = 0;
    x.heard = 0;
}

void ExpectSlot(int slot) {
    Exchange& x = CurrentLink().exchange;
    std::lock_guard<std::mutex> lock(x.mutex);
    x.context.expected_slot = slot;
}

void SetState(int state) {
    SenlinkLink& link = CurrentLink();
    std::lock_guard<std::mutex> lock(link.exchange.mutex);
    link.sendstat.store(state);
    link.exchange.record_waiting = false;
}

void ArmWait() {
    SenlinkLink& link = CurrentLink();
    std::lock_guard<std::mutex> lock(link.exchange.mutex);
    link.bwait.store(1);
    link.exchange.heard = 0;
}

void OweReply(int state) {
    SenlinkLink& link = CurrentLink();
    Exchange& x = link.exchange;
    std::lock_guard<std::mutex> lock(x.mutex);
    // What came of a record so far stays in the buffer, ahead of the rest.
    x.owed.push_back({state, Clock::now() + kLateReplyWindow});
}

bool LastWaitTimedOut() {
    Exchange& x = CurrentLink().exchange;
    std::lock_guard<std::mutex> lock(x.mutex);
    return x.timed_out;
}

bool LastWaitHeard() {
    Exchange& x = CurrentLink().exchange;
    std::lock_guard<std::mutex> lock(x.mutex);
    return x.heard > 0 || x.rejected;
}

void RecordOutcome(const SenlinkOutcome& outcome) {
    Exchange& x = CurrentLink().exchange;
    std::lock_guard<std::mutex> lock(x.mutex);
    x.outcome = outcome;
    x.outcome.dropped_bytes = x.dropped_bytes;
    x.outcome.late_bytes = x.late_bytes;
    x.has_outcome = true;
    // The next transaction counts what comes from now on.
    x.dropped_bytes = 0;
    x.late_bytes = 0;
}

void EndTransaction() {
    SenlinkLink& link = CurrentLink();
    Exchange& x = link.exchange;
    {
        std::lock_guard<std::mutex> lock(x.mutex);
        x.last_transfer = TransferProgress(link.sendstat.load(), &x.last_done, &x.last_total);
        link.sendstat.store(0);
        ResetExchange(x);
    }
    ReleaseReceive(link);
}

int WaitForReply(int timeout_ms) {
    SenlinkLink& link = CurrentLink();
    Exchange& x = link.exchange;
    const Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + std::chrono::milliseconds(timeout_ms);
    Clock::time_point next_hook = start + kHookInterval;
    uint8_t raw[kRxBufferSize];
    std::unique_lock<std::mutex> lock(x.mutex);
    x.timed_out = false;
    while (link.bwait.load() != 0 && !x.rejected && !LinkLost(link) && !x.aborted.load()) {
        const Clock::time_point now = Clock::now();
        if (x.record_waiting && now >= x.quiet_at) {
            RunRecogniser(link, true);
            continue;
        }
        // A record that came in time still gets its quiet time.
        if (now >= deadline && !x.record_waiting) {
            x.timed_out = true;
            break;
        }
        if (x.hook && now >= next_hook) {
            void (*hook)(void*) = x.hook;
            void* context = x.hook_context;
            lock.unlock();
            hook(context);
            lock.lock();
            next_hook = Clock::now() + kHookInterval;
            continue;
        }
        Clock::time_point until = x.record_waiting ? x.quiet_at : deadline;
        if (x.hook && next_hook < until) until = next_hook;
        // The reply is read and recognised right here: no hand-over from the
        // receive thread, which stands aside while a transaction runs.
        lock.unlock();
        const int n = LinkReadWait(link, raw, kRxBufferSize, CeilMs(until - now));
        lock.lock();
        if (n > 0) {
            const uint32_t late_before = x.late_bytes;
            TakeReceived(link, raw, n);
            // A unit answers in order: while it is still working through
            // replies it owes to steps given up on, the awaited one has not
            // had its time yet. Bounded by what is owed.
            if (x.late_bytes != late_before) {
                deadline = std::max(deadline,
                                    Clock::now() + std::chrono::milliseconds(timeout_ms));
            }
        } else if (n == kLinkClosed) {
            x.replied.wait_until(lock, until);  // no port of ours to read: only time passes
        }
    }
    return link.bwait.load();
}

void Transmit(const uint8_t* bytes, int n) {
    SenlinkLink& link = CurrentLink();
    // Traced before the write, so a reply never shows before its request.
    if (link.trace.On()) link.trace.Add(kTraceTx, link.sendstat.load(), bytes, n);
    LinkWriteBlock(link, bytes, n);
}

void WriteControl(uint8_t byte) { Transmit(&byte, 1); }

int CurrentState() { return CurrentLink().sendstat.load(); }

void NoteRawWrite() { CurrentLink().exchange.raw_written.store(true); }

void Cancel() {
    Exchange& x = CurrentLink().exchange;
    WriteControl(LINK_CANCEL);
    x.settled_at.store(Clock::now() + (x.raw_written.load() ? kBlockCancelSettle : kCancelSettle));
    EndTransaction();
}

bool WaitsAborted() { return CurrentLink().exchange.aborted.load(); }

}  // namespace senlink

extern "C" {

SENLINK_API void SetWaitHook(void (*hook)(void*), void* context) {
    SenlinkLinkSetWaitHook(&senlink::CurrentLink(), hook, context);
}

SENLINK_API void AbortWaits(int on) { SenlinkLinkAbortWaits(&senlink::CurrentLink(), on); }

SENLINK_API int SenlinkLastOutcome(SenlinkOutcome* outcome) {
    return SenlinkLinkLastOutcome(&senlink::CurrentLink(), outcome);
}

SENLINK_API int SenlinkLinkLastOutcome(SenlinkLink* link, SenlinkOutcome* outcome) {
    if (!link) return 0;
    std::lock_guard<std::mutex> lock(link->exchange.mutex);
    if (outcome) *outcome = link->exchange.outcome;
    return link->exchange.has_outcome ? 1 : 0;
}

SENLINK_API int GetLastTransferProgress(int* done, int* total) {
    return SenlinkLinkGetLastTransferProgress(&senlink::CurrentLink(), done, total);
}

SENLINK_API int GetTransferProgress(int* done, int* total) {
    return SenlinkLinkGetTransferProgress(&senlink::CurrentLink(), done, total);
}

SENLINK_API void SenlinkLinkSetWaitHook(SenlinkLink* link, void (*hook)(void*), void* context) {
    if (!link) return;
    std::lock_guard<std::mutex> lock(link->exchange.mutex);
    link->exchange.hook = hook;
    link->exchange.hook_context = context;
}

SENLINK_API void SenlinkLinkAbortWaits(SenlinkLink* link, int on) {
    if (!link) return;
    {
        std::lock_guard<std::mutex> lock(link->exchange.mutex);
        link->exchange.aborted.store(on != 0);
    }
    link->exchange.replied.notify_all();
}

SENLINK_API int SenlinkLinkGetLastTransferProgress(SenlinkLink* link, int* done, int* total) {
    bool ended = false;
    int d = 0, t = 0;
    if (link) {
        std::lock_guard<std::mutex> lock(link->exchange.mutex);
        ended = link->exchange.last_transfer;
        d = link->exchange.last_done;
        t = link->exchange.last_total;
    }
    if (done) *done = ended ? d : 0;
    if (total) *total = ended ? t : 0;
    return ended ? 1 : 0;
}

SENLINK_API int SenlinkLinkGetTransferProgress(SenlinkLink* link, int* done, int* total) {
    int d = 0, t = 0;
    const bool running = link && senlink::TransferProgress(link->sendstat.load(), &d, &t);
    if (done) *done = d;
    if (total) *total = t;
    return running ? 1 : 0;
}

}  // extern "C"

int CQVDATA::SendToMCU(uint8_t* payload, uint8_t n) {
    const uint8_t* header = SenlinkFrameHeader(model < kSenlinkModels ? model : 0);
    uint8_t frame[255 + 10];
    uint8_t sum = 0;
    frame[0] = header[0];
    frame[1] = header[1];
    frame[2] = header[2];
    frame[3] = unit_addr;
    frame[4] = n;
    for (int i = 0; i < n; ++i) {
        frame[5 + i] = payload[i];
        sum = static_cast<uint8_t>(sum + payload[i]);
    }
    frame[5 + n] = sum;
    frame[6 + n] = header[0];
    frame[7 + n] = header[1];
    frame[8 + n] = header[2];
    frame[9 + n] = 0xA5;
    senlink::Transmit(frame, n + 10);
    return 1;
}

int CQVDATA::SendData(uint8_t* payload, int n) {
    if (!connected) return LINK_NOT_CONNECTED;
    senlink::Request r;
    r.payload = payload;
    r.length = n;
    return senlink::Run(*this, senlink::tx::kSendData, r).result;
}

namespace senlink {

void CopySpacePadded(uint8_t* out, const char* text, int width) {
    int i = 0;
    for (; i < width && text[i] != 0; ++i) out[i] = static_cast<uint8_t>(text[i]);
    for (; i < width; ++i) out[i] = ' ';
}

}  // namespace senlink
