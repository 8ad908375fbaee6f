#include "senlink/protocol/transaction.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "senlink/protocol/trace.h"
#include "senlink/serial/port.h"

std::atomic<int> sendstat{0};
std::atomic<int> bwait{0};

namespace senlink {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCancelSettle = std::chrono::milliseconds(50);
// A unit in the middle of a raw block takes the cancel byte as data and only
// drops the half block after a pause of its own.
constexpr auto kBlockCancelSettle = std::chrono::milliseconds(600);
std::atomic<Clock::time_point> g_settled_at{Clock::time_point{}};
// Raw bytes went out in this transaction.
std::atomic<bool> g_raw_written{false};
constexpr auto kHookInterval = std::chrono::milliseconds(20);
constexpr auto kRecordQuiet = std::chrono::milliseconds(kRecordQuietMs);

// Guards the receive buffer, the receive image and every change of sendstat
// and bwait, so a recogniser never sees a half-started transaction and an
// operation never reads the image while a late reply is being decoded.
std::mutex g_mutex;
std::condition_variable g_replied;
RxBuffer g_rx;
RecogniseContext g_context;
// A whole record waits for the line to stay quiet until g_quiet_at.
bool g_record_waiting = false;
Clock::time_point g_quiet_at;
// A record of this transaction was refused; its waits fail at once.
bool g_rejected = false;
void (*g_hook)(void*) = nullptr;
void* g_hook_context = nullptr;
// AbortWaits: every wait fails at once while it is set.
std::atomic<bool> g_aborted{false};
// The blocks of the last multi-block transfer, kept from its end until the
// next transaction begins.
int g_last_done = 0;
int g_last_total = 0;
bool g_last_transfer = false;

CQVDATA unit_image;

// A lost port ends the running wait at once. Passing through the lock keeps
// the notice from slipping in between a waiter's check and its sleep.
void OnLineLost() {
    { std::lock_guard<std::mutex> lock(g_mutex); }
    g_replied.notify_all();
}

const bool g_sinks_registered = (SetByteSink(&DeliverReceived), SetLineLostSink(&OnLineLost), true);

// Runs the recogniser of the current state over the buffer; with g_mutex
// held. True when a waiting operation has something to wake up for.
bool RunRecogniser(bool quiet) {
    if (g_rejected) {
        g_rx.Clear();
        return false;
    }
    const int state = sendstat.load();
    RecogniseContext context = g_context;
    context.quiet = quiet;
    RecogniseResult r = Recognise(state, g_rx, unit_image, context);
    if (r.state != state) sendstat.store(r.state);
    g_record_waiting = r.needs_quiet;
    if (r.needs_quiet) g_quiet_at = Clock::now() + kRecordQuiet;
    if (r.rejected) g_rejected = true;
    if (r.complete) bwait.store(0);
    return r.complete || r.rejected || r.needs_quiet;
}

void ResetExchange() {
    g_context = RecogniseContext{};
    g_record_waiting = false;
    g_rejected = false;
}

// With g_mutex held: one block of received bytes into the buffer and the
// recogniser.
bool TakeReceived(const uint8_t* bytes, int n) {
    if (TraceOn()) TraceBytes(kTraceRx, sendstat.load(), bytes, n);
    g_rx.Append(bytes, n);
    return RunRecogniser(false);
}

int CeilMs(Clock::duration d) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace

CQVDATA& UnitImage() { return unit_image; }

std::unique_lock<std::mutex> LockImage() { return std::unique_lock<std::mutex>(g_mutex); }

void DeliverReceived(const uint8_t* bytes, int n) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        wake = TakeReceived(bytes, n);
    }
    if (wake) g_replied.notify_one();
}

void BeginTransaction(int base_state) {
    // A unit drops whatever arrives together with a cancel byte: the next
    // attention must not follow it at once.
    // A wait that fails at once anyway (port gone, waits aborted) does not
    // wait for the unit to settle first.
    const Clock::time_point settled = g_settled_at.load();
    if (Clock::now() < settled && !LinkLost() && !g_aborted.load()) {
        std::this_thread::sleep_until(settled);
    }
    g_raw_written.store(false);
    // From here to EndTransaction the waits read the replies themselves.
    ClaimReceive();
    std::lock_guard<std::mutex> lock(g_mutex);
    sendstat.store(0);
    bwait.store(1);
    sendstat.store(base_state);
    ResetExchange();
    g_last_transfer = false;
    // Bytes left over from a cancelled exchange would only confuse the
    // recognisers of this one.
    g_rx.Clear();
}

void ExpectSlot(int slot) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_context.expected_slot = slot;
}

void SetState(int state) {
    std::lock_guard<std::mutex> lock(g_mutex);
    sendstat.store(state);
    g_record_waiting = false;
}

void ArmWait() {
    std::lock_guard<std::mutex> lock(g_mutex);
    bwait.store(1);
}

void EndTransaction() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_last_transfer = TransferProgress(sendstat.load(), &g_last_done, &g_last_total);
        sendstat.store(0);
        ResetExchange();
    }
    ReleaseReceive();
}

int WaitForReply(int timeout_ms) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(timeout_ms);
    Clock::time_point next_hook = start + kHookInterval;
    uint8_t raw[kRxBufferSize];
    std::unique_lock<std::mutex> lock(g_mutex);
    while (bwait.load() != 0 && !g_rejected && !LinkLost() && !g_aborted.load()) {
        const Clock::time_point now = Clock::now();
        if (g_record_waiting && now >= g_quiet_at) {
            RunRecogniser(true);
            continue;
        }
        // A record that came in time still gets its quiet time.
        if (now >= deadline && !g_record_waiting) break;
        if (g_hook && now >= next_hook) {
            void (*hook)(void*) = g_hook;
            void* context = g_hook_context;
            lock.unlock();
            hook(context);
            lock.lock();
            next_hook = Clock::now() + kHookInterval;
            continue;
        }
        Clock::time_point until = g_record_waiting ? g_quiet_at : deadline;
        if (g_hook && next_hook < until) until = next_hook;
        // The reply is read and recognised right here: no hand-over from the
        // receive thread, which stands aside while a transaction runs.
        lock.unlock();
        const int n = LinkReadWait(raw, kRxBufferSize, CeilMs(until - now));
        lock.lock();
        if (n > 0) {
            TakeReceived(raw, n);
        } else if (n == kLinkClosed) {
            g_replied.wait_until(lock, until);  // no port of ours to read: only time passes
        }
    }
    return bwait.load();
}

void Transmit(const uint8_t* bytes, int n) {
    // Traced before the write, so a reply never shows before its request.
    if (TraceOn()) TraceBytes(kTraceTx, sendstat.load(), bytes, n);
    LinkWriteBlock(bytes, n);
}

void WriteControl(uint8_t byte) { Transmit(&byte, 1); }

bool WriteAndWait(uint8_t control, int timeout_ms) {
    ArmWait();
    WriteControl(control);
    return WaitForReply(timeout_ms) == 0;
}

bool WriteBlockAndWait(const uint8_t* bytes, int n, int timeout_ms) {
    ArmWait();
    g_raw_written.store(true);
    Transmit(bytes, n);
    return WaitForReply(timeout_ms) == 0;
}

void Cancel() {
    WriteControl(LINK_CANCEL);
    g_settled_at.store(Clock::now() + (g_raw_written.load() ? kBlockCancelSettle : kCancelSettle));
    EndTransaction();
}

bool WaitsAborted() { return g_aborted.load(); }

void PauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace senlink

extern "C" SENLINK_API void SetWaitHook(void (*hook)(void*), void* context) {
    std::lock_guard<std::mutex> lock(senlink::g_mutex);
    senlink::g_hook = hook;
    senlink::g_hook_context = context;
}

extern "C" SENLINK_API void AbortWaits(int on) {
    {
        std::lock_guard<std::mutex> lock(senlink::g_mutex);
        senlink::g_aborted.store(on != 0);
    }
    senlink::g_replied.notify_all();
}

extern "C" SENLINK_API int GetLastTransferProgress(int* done, int* total) {
    std::lock_guard<std::mutex> lock(senlink::g_mutex);
    const bool ended = senlink::g_last_transfer;
    if (done) *done = ended ? senlink::g_last_done : 0;
    if (total) *total = ended ? senlink::g_last_total : 0;
    return ended ? 1 : 0;
}

extern "C" SENLINK_API int GetTransferProgress(int* done, int* total) {
    int d = 0, t = 0;
    bool running = senlink::TransferProgress(sendstat.load(), &d, &t);
    if (done) *done = d;
    if (total) *total = t;
    return running ? 1 : 0;
}

namespace {

// Frame header bytes by model code.
constexpr uint8_t kModelHeaders[7][3] = {
    {0x53, 0x6C, 0xC8}, {0x53, 0x6C, 0xC6}, {0x55, 0x6C, 0xD5}, {0x55, 0x6C, 0xD1},
    {0x55, 0x77, 0xD0}, {0x55, 0x6C, 0xB8}, {0x53, 0x77, 0xC0},
};

}  // namespace

int CQVDATA::SendToMCU(uint8_t* payload, uint8_t n) {
    const uint8_t* header = kModelHeaders[model < 7 ? model : 0];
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
    int status = senlink::OpenExchange(*this, senlink::kStateSendData, LINK_ATTENTION, payload, n,
                                       senlink::kReplyTimeoutMs);
    if (status != LINK_OK) return status;
    senlink::WriteAndWait(LINK_EXECUTE, senlink::kReplyTimeoutMs);
    senlink::EndTransaction();
    return LINK_OK;
}

namespace senlink {

int OpenExchange(CQVDATA& d, int base_state, uint8_t attention, uint8_t* payload, int n,
                 int ack_timeout_ms) {
    if (n < 0) n = 0;
    if (n > 255) n = 255;
    BeginTransaction(base_state);
    WriteControl(attention);
    if (WaitForReply(kReplyTimeoutMs) != 0) {
        Cancel();
        return LINK_NO_READY;
    }
    ArmWait();
    d.SendToMCU(payload, static_cast<uint8_t>(n));
    if (WaitForReply(ack_timeout_ms) != 0) {
        Cancel();
        return LINK_NO_ACK;
    }
    return LINK_OK;
}

}  // namespace senlink

namespace senlink {

void CopySpacePadded(uint8_t* out, const char* text, int width) {
    int i = 0;
    for (; i < width && text[i] != 0; ++i) out[i] = static_cast<uint8_t>(text[i]);
    for (; i < width; ++i) out[i] = ' ';
}

}  // namespace senlink
