/*
 * Runs a simulated unit on one worker thread. Launch opens a pseudo-terminal or a loopback
 * listener plus a wake pipe, and Run polls them, feeding each read to the UnitMachine through
 * Handle. Handle logs the bytes and takes the machine's replies under mu, passes them through
 * ApplyFaults, then sends them with the lock released, so the public getters never wait on a
 * delayed or paced write. Finish updates the counters and wakes WaitForCounters callers and the
 * state-changed callback. Stop and Disconnect set an atomic flag and write to the wake pipe; the
 * worker closes the link, and Stop joins it before closing the pipe.
 */
#include "unitsim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "unitsim/pty_posix.h"
#include "unitsim/tcp_posix.h"
#include "unitsim/unit_machine.h"

namespace unitsim {

namespace {

// 4 MiB; with TrimFront, a byte log that passes this limit drops back to its newest 2 MiB.
constexpr size_t kMaxByteLog = 4u << 20;
// Limit for the frame and key logs, 65536 entries, each trimmed back to 32768 once it is exceeded.
constexpr size_t kMaxFrameLog = 1u << 16;
// At 8N1 a character is 10 bits, and 10 / 38400 s is about 260.4 µs, rounded down here; Send
// spaces paced bytes by this.
constexpr long kByteTimeNs = 260'000;  // one 8N1 character at 38400 baud
// Record noise inserts 1 + Next() % 5 bytes, so between 1 and 5.
constexpr uint64_t kMaxRecordNoise = 5;
// A unit's transmitter never waits: what nobody reads is lost on the wire.
constexpr int kWriteStallMs = 200;

// Bytes no PC recogniser can take for (part of) a reply.
bool NoiseAllowed(uint8_t b) {
    switch (b) {
        case 0x51:
        case 0x9E:
        case 0x15:
        case 0x55:
        case 0xAA:
        case 0x7A:
        case 0x57:
        case 0xE0:
        case 0x62:
            return false;
        default:
            return true;
    }
}

// Keeps the newest half once a log outgrows its limit.
template <typename T>
void TrimFront(std::vector<T>* log, size_t limit) {
    // Example: limit 65536 and 65537 entries: 65537 - 32768 = 32769 of the oldest go and 32768
    // remain. Trimming only once past the limit keeps the erase off most appends.
    if (log->size() > limit) log->erase(log->begin(), log->begin() + (log->size() - limit / 2));
}

}  // namespace

// Fields from mu down to last_error are guarded by mu. The link fields are used by the worker
// while it runs, and by Launch and Stop only before it starts or after it is joined.
struct Simulator::Impl {
    explicit Impl(int m) : model(m), machine(m) {}

    const int model;

    mutable std::mutex mu;  // everything below up to the link
    mutable std::condition_variable handled_cv;
    UnitMachine machine;
    Faults faults;
    // State of the fault sequence; SetFaults sets it to the seed.
    uint64_t rng = 1;
    Counters counters;
    std::vector<uint8_t> byte_log;
    std::vector<std::vector<uint8_t>> frame_log;
    std::vector<uint8_t> key_log;
    std::function<void()> on_change;
    // Set when a command changed the state; cleared only when Finish hands the change to
    // on_change.
    bool dirty = false;
    std::string last_error;

    // The link belongs to the worker while it runs: the pseudo-terminal's
    // master, or in TCP mode the connected client.
    Pty pty;
    int listener = -1;  // TCP mode: the listening socket
    int link_fd = -1;
    std::string path;
    std::string client;  // TCP mode: who is connected
    // Self-pipe, both ends non-blocking: Ring writes to wake[1] so any poll on wake[0] returns.
    int wake[2] = {-1, -1};
    std::thread worker;
    bool running = false;
    // Read by the worker without mu, both in Run and between paced bytes.
    std::atomic<bool> stop{false};
    std::atomic<bool> disconnect{false};
    std::mutex link_mu;
    std::condition_variable link_cv;
    // Guarded by link_mu; CloseLink sets it and Disconnect waits for it.
    bool disconnected = false;

    uint64_t Next() {
        // splitmix64: the same seed gives the same faults on every platform.
        uint64_t z = (rng += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A percent of 0 returns false without drawing, so a fault that is off takes nothing from the
    // sequence. At 100 every draw passes, since Next() % 100 is 0 to 99. Example: 30 passes when
    // the draw is 0 to 29.
    bool Roll(int percent) { return percent > 0 && static_cast<int>(Next() % 100) < percent; }
    uint8_t Noise() {
        for (;;) {
            const auto b = static_cast<uint8_t>(Next());
            if (NoiseAllowed(b)) return b;
        }
    }

    void Ring() {
        const char c = 1;
        // Retries only on EINTR. A full pipe gives EAGAIN and the byte is skipped, but wake[0] is
        // then already readable.
        while (::write(wake[1], &c, 1) < 0 && errno == EINTR) {
        }
    }
    // Reads until the non-blocking pipe is empty, so the next poll blocks again instead of
    // returning at once.
    void DrainWake() {
        char buf[64];
        while (::read(wake[0], buf, sizeof buf) > 0) {
        }
    }
    // Sleeps up to ms; true when woken for a stop or disconnect.
    bool WaitWake(int ms) {
        pollfd p{wake[0], POLLIN, 0};
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Rounding up keeps a remainder under 1 ms from becoming a zero poll timeout and an
            // early false.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return false;
            const int r = ::poll(&p, 1, static_cast<int>(left.count()));
            // The pipe is not drained here: the byte stays for Run, which then handles the stop or
            // disconnect.
            if (r > 0) return true;
            if (r == 0) return false;
            // EINTR recomputes the time left and polls again; other errors give up as if the time
            // had run out.
            if (errno != EINTR) return false;
        }
    }

    // Used by the worker and by Stop after the join. Each close leaves its field at -1, so a
    // second call closes nothing. In pty mode link_fd is the master and is closed through
    // ClosePty.
    void CloseLink() {
        ClosePty(&pty);
        if (listener >= 0) {
            ::close(listener);
            listener = -1;
            if (link_fd >= 0) ::close(link_fd);
        }
        link_fd = -1;
        // Setting disconnected under link_mu releases any Disconnect caller waiting on link_cv.
        std::lock_guard<std::mutex> lock(link_mu);
        disconnected = true;
        link_cv.notify_all();
    }

    // TCP mode: the client went; the unit waits for the next one.
    void DropClient() {
        ::close(link_fd);
        // The listener stays open, so TakeClient can accept the next client.
        link_fd = -1;
        std::fprintf(stderr, "melkaron-unitsim: %s disconnected\n", client.c_str());
    }

    // TCP mode: one client at a time; a second one is told why it is turned
    // away.
    void TakeClient() {
        std::string peer;
        const int fd = AcceptClient(listener, &peer);
        // The listener is non-blocking, so a wake-up with nobody waiting ends here.
        if (fd < 0) return;
        // A second client is written its refusal once, without waiting, and closed; the current
        // link is untouched.
        if (link_fd >= 0) {
            const std::string why = "melkaron-unitsim: refused " + peer +
                                    ": the unit is in use by " + client +
                                    " (one client at a time)\n";
            // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE. The result is
            // not checked, and the socket is closed right after.
            [[maybe_unused]] ssize_t ignored = ::send(fd, why.data(), why.size(), MSG_NOSIGNAL);
            ::close(fd);
            std::fputs(why.c_str(), stderr);
            return;
        }
        link_fd = fd;
        client = peer;
        std::fprintf(stderr, "melkaron-unitsim: %s connected\n", client.c_str());
    }

    // False when the write was abandoned for a stop or disconnect.
    bool WriteAll(const uint8_t* data, size_t n) {
        // Ends as soon as link_fd is -1. A partial write advances data and n and loops for the
        // rest.
        while (n > 0 && link_fd >= 0) {
            // A client that left must not end the simulator with SIGPIPE.
            const ssize_t w =
                listener >= 0 ? ::send(link_fd, data, n, MSG_NOSIGNAL) : ::write(link_fd, data, n);
            if (w > 0) {
                data += w;
                n -= static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno == EINTR) continue;
            // A hard write error returns true: the remaining bytes count as lost, like bytes
            // nobody reads.
            if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
            // On EAGAIN, waits up to kWriteStallMs for room on the link or for the wake pipe.
            pollfd p[2] = {{wake[0], POLLIN, 0}, {link_fd, POLLOUT, 0}};
            const int r = ::poll(p, 2, kWriteStallMs);
            if (r == 0) return true;  // nobody reads: the rest is lost
            if (r < 0 && errno != EINTR) return true;
            // A wake means Stop or Disconnect and abandons the write. Any other readiness loops
            // back to the write, which then reports any error.
            if (r > 0 && p[0].revents) return false;
        }
        return true;
    }

    bool Send(const std::vector<uint8_t>& bytes, bool pace) {
        // Unpaced replies go out as one write sequence.
        if (!pace) return WriteAll(bytes.data(), bytes.size());
        // Deadlines are absolute on CLOCK_MONOTONIC, so write time is not added to the gaps: three
        // bytes go at t, t+260 µs and t+520 µs, and the first is not delayed.
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (uint8_t b : bytes) {
            // Checked per byte, so a long paced reply stops within about one byte time of Stop or
            // Disconnect; WriteAll sees the wake pipe only when it stalls.
            if (stop || disconnect) return false;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            if (!WriteAll(&b, 1)) return false;
            next.tv_nsec += kByteTimeNs;
            // Carries into tv_sec to keep tv_nsec below one second, which clock_nanosleep
            // requires.
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
        }
        return true;
    }

    // Mirrors the machine's frame counts into counters for GetCounters and WaitForCounters; called
    // with mu held.
    void UpdateMachineCounters() {
        counters.frames_received = machine.frames_received();
        counters.bad_frames = machine.bad_frames();
        counters.unknown_commands = machine.unknown_commands();
    }

    // Numbers the replies within their exchange, for late_reply.
    uint64_t exchange_of_last_reply = ~uint64_t{0};
    int reply_in_exchange = 0;

    // How long reply `r` waits before it goes; with mu held.
    int DelayOf(const Reply& r) {
        // Replies of one exchange share frames_at_exchange_start, and the index carries across
        // Handle calls. DelayOf runs before suppression and drop, so dropped replies still take an
        // index.
        if (r.frames_at_exchange_start != exchange_of_last_reply) {
            exchange_of_last_reply = r.frames_at_exchange_start;
            reply_in_exchange = 0;
        }
        const int index = reply_in_exchange++;
        int delay = 0;
        // Example: delay_from_frame 2 and reply_delay_ms 50: replies of exchanges begun at 0 or 1
        // frames go at once, and those from 2 on wait 50 ms.
        if (faults.delay_from_frame < 0 ||
            r.frames_at_exchange_start >= static_cast<uint64_t>(faults.delay_from_frame)) {
            delay = std::max(0, faults.reply_delay_ms);
        }
        // Example: late_exchange 3, late_reply 1 and late_reply_ms 500: the second reply of the
        // exchange begun at 3 frames waits 500 ms on top of any reply_delay_ms.
        if (faults.late_exchange >= 0 &&
            r.frames_at_exchange_start == static_cast<uint64_t>(faults.late_exchange) &&
            index == faults.late_reply) {
            delay += std::max(0, faults.late_reply_ms);
        }
        return delay;
    }

    struct WireReply {
        std::vector<uint8_t> bytes;
        int delay_ms;
    };

    // Called with mu held: what actually goes on the wire for each reply.
    std::vector<WireReply> ApplyFaults(const std::vector<Reply>& replies) {
        std::vector<WireReply> wire;
        for (const Reply& r : replies) {
            const int delay_ms = DelayOf(r);
            // A suppressed reply takes no draws from the sequence. Example: with stop_after_frames
            // 5, the exchange begun at 4 frames is answered and those from 5 on are not.
            if (faults.silent ||
                (faults.stop_after_frames >= 0 &&
                 r.frames_at_exchange_start >= static_cast<uint64_t>(faults.stop_after_frames))) {
                ++counters.replies_suppressed;
                continue;
            }
            if (Roll(faults.drop_percent)) {
                ++counters.replies_dropped;
                continue;
            }
            std::vector<uint8_t> bytes = r.bytes;
            // The roll is taken even for an empty reply, which then goes out unchanged.
            if (Roll(faults.corrupt_percent) && !bytes.empty()) {
                ++counters.replies_corrupted;
                // A signal or one-byte reply keeps its length, with its last byte replaced. A
                // longer reply is cut short: 10 bytes become 1 + Next() % 9, so 1 to 9.
                if (r.kind == ReplyKind::kSignal || bytes.size() < 2)
                    bytes.back() = Noise();
                else
                    bytes.resize(1 + Next() % (bytes.size() - 1));
            }
            if (r.kind == ReplyKind::kRecord && Roll(faults.record_noise_percent)) {
                ++counters.records_noised;
                std::vector<uint8_t> noise(1 + Next() % kMaxRecordNoise);
                for (uint8_t& b : noise) b = Noise();
                size_t at = 0;
                // The noise goes at the start, at the end, or strictly inside the record, after 1
                // to size-1 of its bytes. A record of 0 or 1 bytes takes the inside case at
                // position 0.
                switch (Next() % 3) {
                    case 0:
                        break;
                    case 1:
                        at = bytes.size();
                        break;
                    default:
                        at = bytes.size() > 1 ? 1 + Next() % (bytes.size() - 1) : 0;
                        break;
                }
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), noise.begin(),
                             noise.end());
            }
            std::vector<uint8_t> out;
            // The noise_bytes leading noise is built into the same buffer as the reply, ahead of
            // it.
            for (int i = 0; i < faults.noise_bytes; ++i) out.push_back(Noise());
            out.insert(out.end(), bytes.begin(), bytes.end());
            // reply_bytes numbers every byte built here, noise included, since the last SetFaults.
            // A byte whose number is in flip_bytes gets its lowest bit flipped. Bytes of a reply
            // later abandoned still took their numbers.
            for (uint8_t& b : out) {
                if (std::find(faults.flip_bytes.begin(), faults.flip_bytes.end(),
                              counters.reply_bytes) != faults.flip_bytes.end()) {
                    b ^= 0x01;
                    ++counters.bytes_flipped;
                }
                ++counters.reply_bytes;
            }
            // The delay travels with the bytes, so Handle can wait for it after releasing mu.
            wire.push_back({std::move(out), delay_ms});
        }
        return wire;
    }

    void Handle(const uint8_t* data, size_t n) {
        MachineOutput out;
        std::vector<WireReply> wire;
        bool pace = false;
        {
            std::lock_guard<std::mutex> lock(mu);
            byte_log.insert(byte_log.end(), data, data + n);
            TrimFront(&byte_log, kMaxByteLog);
            // The machine may fill out with frames, key codes and replies; frames are moved into
            // the log.
            machine.Receive(data, n, Clock::now(), &out);
            for (auto& f : out.frames) frame_log.push_back(std::move(f));
            TrimFront(&frame_log, kMaxFrameLog);
            key_log.insert(key_log.end(), out.keys.begin(), out.keys.end());
            TrimFront(&key_log, kMaxFrameLog);
            UpdateMachineCounters();
            if (out.state_changed) dirty = true;
            wire = ApplyFaults(out.replies);
            // Copied now, so a SetFaults during the sends does not change this batch.
            pace = faults.pace_bytes;
        }
        uint64_t sent = 0;
        for (const auto& reply : wire) {
            // A wake during a delay, or a Send that returns false, abandons this reply and every
            // later one. sent counts the replies Send completed, including any partly lost to a
            // stalled reader.
            if (reply.delay_ms > 0 && WaitWake(reply.delay_ms)) break;
            if (!Send(reply.bytes, pace)) break;
            ++sent;
        }
        Finish(n, sent);
    }

    // bytes_received grows only after the replies are written, which is what lets WaitForBytes
    // promise that the replies are out.
    void Finish(size_t handled, uint64_t sent) {
        std::function<void()> notify;
        {
            std::lock_guard<std::mutex> lock(mu);
            machine.NoteActivity(Clock::now());
            counters.bytes_received += handled;
            counters.replies_sent += sent;
            // The callback is taken only when machine.Idle() is true; otherwise dirty stays set
            // and a later Finish retries.
            if (dirty && machine.Idle() && on_change) {
                dirty = false;
                notify = on_change;
            }
        }
        // Notified after mu is released; waiters re-check their predicate under mu.
        handled_cv.notify_all();
        // Called without mu, so the callback may call back into Simulator.
        if (notify) notify();
    }

    // Opens the unit's end (a pseudo-terminal, or with tcp_port >= 0 a
    // loopback listener) and starts the worker.
    bool Launch(int tcp_port);

    void Run() {
        uint8_t buf[1024];
        while (!stop) {
            int timeout = -1;
            {
                std::lock_guard<std::mutex> lock(mu);
                // Without a machine deadline, poll waits indefinitely; with one, the timeout is
                // the time left rounded up, or 0 if it has already passed.
                if (auto deadline = machine.Deadline()) {
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                    timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
                }
            }
            // poll ignores negative descriptors, so the listener in pty mode, and link_fd between
            // TCP clients, add nothing.
            pollfd p[3] = {{wake[0], POLLIN, 0}, {link_fd, POLLIN, 0}, {listener, POLLIN, 0}};
            const int r = ::poll(p, 3, timeout);
            if (r < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // The wake pipe is checked first, so a stop wins over pending data.
            if (p[0].revents) {
                DrainWake();
                if (stop) break;
                // After the link closes, both fds are -1, so later wakes do nothing more and the
                // worker waits on the pipe alone until Stop.
                if (disconnect && (link_fd >= 0 || listener >= 0)) CloseLink();
                continue;
            }
            // The deadline passed: Tick may drop a half-received frame or block, which counts as a
            // silence reset and goes through Finish for waiters and the callback.
            if (r == 0) {
                bool reset;
                {
                    std::lock_guard<std::mutex> lock(mu);
                    reset = machine.Tick(Clock::now());
                    if (reset) ++counters.silence_resets;
                }
                if (reset) Finish(0, 0);
                continue;
            }
            if (p[2].revents & POLLIN) TakeClient();
            // A client just taken by TakeClient was polled as -1, so it has no events until the
            // next poll.
            if (link_fd < 0 || !p[1].revents) continue;
            if (p[1].revents & POLLIN) {
                const ssize_t n = ::read(link_fd, buf, sizeof buf);
                if (n > 0) {
                    Handle(buf, static_cast<size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    if (listener >= 0) {
                        DropClient();
                    } else {
                        CloseLink();
                    }
                }
            } else if (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // A pseudo-terminal cannot hang up while its slave is held;
                // never spin on it.
                if (listener >= 0) {
                    DropClient();
                } else {
                    CloseLink();
                }
            }
        }
        // Any exit, by stop or by a poll error, leaves the link closed and disconnected set.
        CloseLink();
    }
};

// Runs on the caller's thread before the worker exists, so the link fields are set without locks.
bool Simulator::Impl::Launch(int tcp_port) {
    if (running) return true;
    auto fail = [this](const std::string& why) {
        std::lock_guard<std::mutex> lock(mu);
        last_error = why;
        return false;
    };
    // The model is checked before anything is opened, so a rejected model leaves no descriptor
    // behind.
    if (!ModelHeader(model)) return fail("unknown unit model " + std::to_string(model));
    std::string error;
    if (tcp_port < 0) {
        if (!OpenPty(&pty, &error)) return fail(error);
        path = pty.path;
        link_fd = pty.master;
    } else {
        // With port 0 the kernel chooses; bound is the port actually used, and it goes into path.
        int bound = 0;
        listener = ListenLoopback(tcp_port, &bound, &error);
        if (listener < 0) return fail(error);
        path = "tcp://127.0.0.1:" + std::to_string(bound);
        // No client yet; TakeClient sets link_fd.
        link_fd = -1;
    }
    // On a pipe failure, what was opened so far is closed again and running stays false.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::string why = "pipe: " + std::generic_category().message(errno);
        ClosePty(&pty);
        if (listener >= 0) ::close(listener);
        listener = -1;
        return fail(why);
    }
    // Flags left by an earlier Stop or Disconnect are cleared before the thread starts; a stale
    // stop would end the new worker at once.
    stop = false;
    disconnect = false;
    disconnected = false;
    worker = std::thread([this] { Run(); });
    running = true;
    return true;
}

Simulator::Simulator(int model) : impl_(std::make_unique<Impl>(model)) {}

// Stops and joins the worker so it never outlives impl_.
Simulator::~Simulator() { Stop(); }

bool Simulator::Start() { return impl_->Launch(-1); }

bool Simulator::StartTcp(int port) { return impl_->Launch(port); }

// The order is flag, ring, join, then close: the pipe must stay open while the worker can poll it.
void Simulator::Stop() {
    Impl& d = *impl_;
    if (!d.running) return;
    d.stop = true;
    d.Ring();
    d.worker.join();
    // With the worker gone this closes whatever it left open; with every fd already -1 it only
    // sets disconnected.
    d.CloseLink();
    ::close(d.wake[0]);
    ::close(d.wake[1]);
    d.wake[0] = d.wake[1] = -1;
    d.running = false;
}

std::string Simulator::DevicePath() const { return impl_->path; }

std::string Simulator::LastError() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->last_error;
}

int Simulator::Model() const { return impl_->model; }

void Simulator::SetFaults(const Faults& faults) {
    Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mu);
    d.faults = faults;
    // Example: noise_bytes 10000 becomes 4096 and drop_percent -5 becomes 0; the remaining fields
    // are copied as given.
    d.faults.noise_bytes = std::clamp(faults.noise_bytes, 0, 4096);
    d.faults.reply_delay_ms = std::clamp(faults.reply_delay_ms, 0, 60'000);
    d.faults.late_reply_ms = std::clamp(faults.late_reply_ms, 0, 60'000);
    d.faults.drop_percent = std::clamp(faults.drop_percent, 0, 100);
    d.faults.corrupt_percent = std::clamp(faults.corrupt_percent, 0, 100);
    d.faults.record_noise_percent = std::clamp(faults.record_noise_percent, 0, 100);
    // Restarts the sequence, so the same seed and the same traffic give the same faults.
    d.rng = faults.seed;
    d.machine.set_skip_block(faults.skip_block);
    // flip_bytes positions count from this call.
    d.counters.reply_bytes = 0;
}

Faults Simulator::GetFaults() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->faults;
}

// Returns once CloseLink has run. If the link had already closed, disconnected is true and it
// returns at once.
void Simulator::Disconnect() {
    Impl& d = *impl_;
    if (!d.running) return;
    d.disconnect = true;
    d.Ring();
    std::unique_lock<std::mutex> lock(d.link_mu);
    d.link_cv.wait(lock, [&d] { return d.disconnected; });
}

std::vector<uint8_t> Simulator::ReceivedBytes() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->byte_log;
}

std::vector<std::vector<uint8_t>> Simulator::ReceivedFrames() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->frame_log;
}

std::vector<uint8_t> Simulator::ReceivedKeys() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->key_log;
}

void Simulator::ClearLog() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->byte_log.clear();
    impl_->frame_log.clear();
    impl_->key_log.clear();
}

Counters Simulator::GetCounters() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->counters;
}

bool Simulator::WaitForBytes(uint64_t count, std::chrono::milliseconds timeout) const {
    // bytes_received is cumulative and ClearLog does not reset it, so count is a total since
    // construction.
    return WaitForCounters([count](const Counters& c) { return c.bytes_received >= count; },
                           timeout);
}

bool Simulator::WaitForCounters(const std::function<bool(const Counters&)>& done,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mu);
    // Every Finish notifies handled_cv. The predicate is checked under mu first, so a condition
    // already met returns true at once.
    return impl_->handled_cv.wait_for(lock, timeout,
                                      [this, &done] { return done(impl_->counters); });
}

UnitState Simulator::State() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->machine.state();
}

void Simulator::SetState(const UnitState& state) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->machine.set_state(state);
}

bool Simulator::LoadState(const std::string& path, std::string* error) {
    UnitState state;
    // The file is read before any lock is taken; SetState then replaces the state under mu.
    if (!LoadStateFile(path, &state, error)) return false;
    SetState(state);
    return true;
}

bool Simulator::SaveState(const std::string& path, std::string* error) const {
    // State() copies under mu, so the file is written without holding the lock.
    return SaveStateFile(path, State(), error);
}

void Simulator::SetStateChangedCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Finish copies the callback under mu before calling it, so replacing it here does not affect
    // a call already running.
    impl_->on_change = std::move(callback);
}

}  // namespace unitsim
