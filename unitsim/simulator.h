// A simulated karaoke processor answering on a pseudo-terminal, for tests,
// demos and benchmarks. It speaks the unit's side of the protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "unitsim/unit_state.h"

namespace unitsim {

// Named failure modes. All off by default.
struct Faults {
    bool silent = false;     // reads everything, answers nothing
    int noise_bytes = 0;     // harmless noise bytes sent before every reply
    int reply_delay_ms = 0;  // delay before every reply
    // Only the replies of exchanges that began once this many frames had come
    // get reply_delay_ms (-1: all of them), so a connect can stay quick.
    int delay_from_frame = -1;
    // One reply sent late: reply `late_reply` (0-based) of the exchange that
    // began once `late_exchange` frames had come waits `late_reply_ms`
    // before it goes (late_exchange -1: off).
    int late_exchange = -1;
    int late_reply = 0;
    int late_reply_ms = 0;
    // Stop answering after this many frames (-1: never): the exchange of the
    // last counted frame is still answered in full, later ones get nothing.
    int stop_after_frames = -1;
    bool pace_bytes = false;  // send at the real 38400-baud byte rate
    // Percent of replies not sent at all.
    int drop_percent = 0;
    // Percent of replies damaged: a ready, acknowledge, block-ready, code- or
    // unlock-accepted reply arrives with a wrong byte value, a data record
    // arrives with its tail missing. Data bytes are never altered.
    int corrupt_percent = 0;
    // Percent of data records that arrive with 1-5 noise bytes before, inside
    // or after them, as one write: the record on the wire is longer than the
    // PC expects.
    int record_noise_percent = 0;
    // Seeds drop, corrupt, noise and record noise; SetFaults() restarts the
    // sequence.
    uint64_t seed = 1;
    // Block k (0-based) of every block transfer is lost: the unit does not
    // send it, or does not store nor acknowledge it and abandons the
    // transfer (-1: off).
    int skip_block = -1;
    // Reply bytes, counted from 0 over everything the unit puts on the wire
    // since these faults were set, whose lowest bit arrives flipped: a line
    // error no reply shape gives away.
    std::vector<uint64_t> flip_bytes;
};

struct Counters {
    uint64_t bytes_received = 0;   // handled, and any replies to them written
    uint64_t frames_received = 0;  // well-formed
    uint64_t bad_frames = 0;
    uint64_t unknown_commands = 0;  // acknowledged frames the unit could not carry out
    uint64_t replies_sent = 0;
    uint64_t replies_dropped = 0;     // by drop_percent
    uint64_t replies_corrupted = 0;   // by corrupt_percent (also counted as sent)
    uint64_t records_noised = 0;      // by record_noise_percent (also counted as sent)
    uint64_t replies_suppressed = 0;  // by silent or stop_after_frames
    uint64_t silence_resets = 0;      // half-received frames or blocks dropped
    uint64_t reply_bytes = 0;         // put on the wire since the faults were set
    uint64_t bytes_flipped = 0;       // by flip_bytes
};

class Simulator {
public:
    explicit Simulator(int model = 6);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal and starts answering. False on failure
    // (LastError() says why), also for a model outside 0-6.
    bool Start();
    // Answers on 127.0.0.1:`port` instead (0: a free port), one client at a
    // time: another one is told so and turned away. DevicePath() is then
    // "tcp://127.0.0.1:PORT".
    bool StartTcp(int port);
    // Stops answering and closes the pseudo-terminal.
    void Stop();
    // The device path the PC side opens.
    std::string DevicePath() const;
    std::string LastError() const;
    int Model() const;

    void SetFaults(const Faults& faults);
    Faults GetFaults() const;

    // Closes the unit's end as if the cable were pulled (on TCP the client's
    // connection and the listening port); the PC side sees a hang-up.
    // Stop() still cleans up afterwards.
    void Disconnect();

    // What the unit received: every byte, and the payload of every
    // well-formed frame, in order. A log that outgrows its limit (4 MiB of
    // bytes, 65536 frames) keeps its newest half.
    std::vector<uint8_t> ReceivedBytes() const;
    std::vector<std::vector<uint8_t>> ReceivedFrames() const;
    // Key codes received by raw extended-RS232 key transmission.
    std::vector<uint8_t> ReceivedKeys() const;
    void ClearLog();

    Counters GetCounters() const;
    // Waits until the unit has handled `count` received bytes in total
    // (since construction) and written its replies to them. False on timeout.
    bool WaitForBytes(uint64_t count, std::chrono::milliseconds timeout) const;
    // Waits until the counters satisfy `done`, which is called with the
    // simulator's lock held. False on timeout.
    bool WaitForCounters(const std::function<bool(const Counters&)>& done,
                         std::chrono::milliseconds timeout) const;

    UnitState State() const;
    void SetState(const UnitState& state);
    bool LoadState(const std::string& path, std::string* error);
    bool SaveState(const std::string& path, std::string* error) const;
    // Called on the simulator's thread, without its locks held, whenever a
    // command changed the state and the exchange has ended.
    void SetStateChangedCallback(std::function<void()> callback);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace unitsim
