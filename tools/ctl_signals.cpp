/*
 * Keeps the record of interrupts in two lock-free atomics: noteInterrupt writes them from a signal
 * handler, and the other functions read them in ordinary code. InterruptWatch works from that
 * record. Before cleanUp runs, any noted signal makes onWait abort the link's waits. Once cleanUp
 * has started, waits go on until a second signal arrives or the 2 s deadline passes.
 */
#include "tools/ctl_signals.h"

#include <atomic>

#include "melkaron/core/devicesession.h"
#include "senlink/senlink.h"

namespace melkaronctl {

namespace {

// Lock-free atomics are what a signal handler may touch.
std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr auto kCleanUpBudget = std::chrono::milliseconds(2000);

}  // namespace

void noteInterrupt(int signal) {
    int none = 0;
    // Only the first signal is kept. After SIGINT then SIGTERM the stored signal stays 2, so the
    // exit code is 130, while the count reaches 2.
    g_signal.compare_exchange_strong(none, signal);
    g_count.fetch_add(1);
}

int interruptSignal() { return g_signal.load(); }

int interruptCount() { return g_count.load(); }

int interruptExitCode(int signal) { return 128 + signal; }

const char* interruptWord(int signal) {
    switch (signal) {
        case kSignalTerminate:
            return "terminated";
        case kSignalHangUp:
            return "hung up";
        case kSignalQuit:
            return "quit";
        default:
            return "interrupted";
    }
}

void InterruptWatch::onWait() {
    if (!m_cleaningUp) {
        if (interruptSignal()) AbortWaits(1);
    } else if (interruptCount() > 1 || std::chrono::steady_clock::now() >= m_deadline) {
        AbortWaits(1);
    }
}

void InterruptWatch::cleanUp(melkaron::Device& device) {
    AbortWaits(0);
    m_cleaningUp = true;
    m_deadline = std::chrono::steady_clock::now() + kCleanUpBudget;
    if (device.disconnect() == LINK_NO_READY && !GetPortLost(nullptr) && interruptCount() < 2 &&
        std::chrono::steady_clock::now() < m_deadline) {
        device.disconnect();
    }
}

}  // namespace melkaronctl
