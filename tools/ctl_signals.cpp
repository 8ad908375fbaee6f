#include "tools/ctl_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

#include "melkaron/core/devicesession.h"
#include "senlink/senlink.h"

namespace melkaronctl {

namespace {

// Lock-free atomics are what a signal handler may touch.
std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
static_assert(std::atomic<int>::is_always_lock_free);
int g_wake[2] = {-1, -1};

constexpr auto kCleanUpBudget = std::chrono::milliseconds(2000);

void onInterrupt(int signal) {
    const int saved = errno;
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    g_count.fetch_add(1);
    if (g_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

bool installInterruptHandlers() {
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wake[0] = g_wake[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep the rest of the program unaware; poll still wakes.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

int interruptSignal() { return g_signal.load(); }

int interruptCount() { return g_count.load(); }

int interruptWakeFd() { return g_wake[0]; }

int interruptExitCode(int signal) { return 128 + signal; }

const char* interruptWord(int signal) {
    switch (signal) {
        case SIGTERM:
            return "terminated";
        case SIGHUP:
            return "hung up";
        case SIGQUIT:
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
