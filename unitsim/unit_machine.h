// The unit's side of the serial protocol as a pure state machine: bytes in,
// replies out, no I/O and no clock of its own, so it can be driven byte by
// byte in tests.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "unitsim/unit_state.h"

namespace unitsim {

using Clock = std::chrono::steady_clock;

// Control bytes and replies on the wire.
namespace wire {
constexpr uint8_t kAttention = 0x3F;
constexpr uint8_t kConnectAttention = 0xF3;
constexpr uint8_t kExecute = 0x86;
constexpr uint8_t kCancel = 0xF9;
constexpr uint8_t kReady = 0x9E;  // followed by kAck
constexpr uint8_t kAck = 0x51;
constexpr uint8_t kCodeAccepted = 0x7A;
constexpr uint8_t kUnlockAccepted = 0x57;
constexpr uint8_t kEndMark = 0xA5;
constexpr uint8_t kUnitAddress = 0x14;
}  // namespace wire

// Frame header of unit model 0-6; nullopt for other models.
std::optional<std::array<uint8_t, 3>> ModelHeader(int model);

enum class FrameCheck {
    kOk,
    kBadHeader,
    kBadAddress,
    kBadLength,
    kBadChecksum,
    kBadTrailer,
    kBadEnd
};

// Checks one complete frame (header, address, length, payload, checksum,
// trailer, end mark) against the unit's header.
FrameCheck CheckFrame(const uint8_t* frame, size_t size, const std::array<uint8_t, 3>& header);

enum class ReplyKind {
    kSignal,  // ready, acknowledge, block ready, code or unlock accepted
    kRecord,  // any data record, including the connect status and admin reply
};

struct Reply {
    ReplyKind kind = ReplyKind::kSignal;
    std::vector<uint8_t> bytes;
    // Well-formed frames the unit had received when the exchange this reply
    // belongs to began.
    uint64_t frames_at_exchange_start = 0;
};

struct MachineOutput {
    std::vector<Reply> replies;
    std::vector<std::vector<uint8_t>> frames;  // payloads of well-formed frames
    std::vector<uint8_t> keys;                 // key codes received by raw key transmission
    bool state_changed = false;
};

class UnitMachine {
public:
    // A half-received frame or raw block is dropped after this much silence.
    static constexpr std::chrono::milliseconds kSilenceReset{500};

    explicit UnitMachine(int model);

    // Handles one chunk as read from the line. A cancel byte abandons the
    // exchange and also the rest of the chunk, as the unit flushes its
    // receive buffer on cancel.
    void Receive(const uint8_t* data, size_t size, Clock::time_point now, MachineOutput* out);

    // Resets a half-received frame or block if the line has been silent
    // since Deadline(). True when it did.
    bool Tick(Clock::time_point now);
    // When Tick() has something to do; nullopt while nothing is half received.
    std::optional<Clock::time_point> Deadline() const;
    // The unit's own transmissions count as line activity for the silence timer.
    void NoteActivity(Clock::time_point now) { last_activity_ = now; }

    bool Idle() const { return phase_ == Phase::kIdle; }
    const UnitState& state() const { return state_; }
    void set_state(const UnitState& state) { state_ = state; }
    int model() const { return model_; }

    // Block k (0-based) of every block transfer is lost: not sent to the PC,
    // or not stored nor acknowledged when it comes from the PC (-1: off).
    void set_skip_block(int k) { skip_block_ = k; }

    uint64_t frames_received() const { return frames_received_; }
    uint64_t bad_frames() const { return bad_frames_; }
    uint64_t unknown_commands() const { return unknown_commands_; }

private:
    enum class Phase {
        kIdle,
        kWaitFrame,
        kInFrame,
        kAwaitExecute,
        kStreamOut,
        kBlockIn,
        kKeyBlock
    };
    enum class Transfer {
        kNone,
        kNames,         // 50 31
        kMemoryOut,     // 58 3C
        kPresetsOut,    // 58 2A
        kStore,         // 51 D6
        kNinePrograms,  // 58
        kMemoryIn,      // 58 35
        kPresetsIn,     // 58 17
        kPresetStore,   // 58 15
        kIrTable,       // 58 59
        kRs232Table,    // 58 68
    };

    // Returns false when the rest of the chunk is to be dropped.
    bool Byte(uint8_t b, MachineOutput* out);
    bool StartsExchange(uint8_t b) const;
    void StartExchange(MachineOutput* out);
    void FrameComplete(MachineOutput* out);
    void Execute(MachineOutput* out);
    void BlockComplete(MachineOutput* out);
    void SendStreamRecord(MachineOutput* out);
    void KeyBlockComplete(MachineOutput* out);

    void Signal(MachineOutput* out, std::vector<uint8_t> bytes);
    void Record(MachineOutput* out, std::vector<uint8_t> bytes);
    void Changed(MachineOutput* out) { out->state_changed = true; }
    void ToIdle();
    void StartStream(Transfer t, int count, MachineOutput* out);
    void StartBlocks(Transfer t, int count, size_t block_size);

    bool LiveParam(const std::vector<uint8_t>& p, MachineOutput* out);
    bool EffectParam(const std::vector<uint8_t>& p, MachineOutput* out);
    void SelectEffect(uint8_t type);
    void MakeLive(const uint8_t* record);
    void ApplyKey(uint8_t code, MachineOutput* out);
    std::vector<uint8_t> StreamRecord(Transfer t, int index) const;

    int model_;
    std::array<uint8_t, 3> header_;
    UnitState state_;
    int skip_block_ = -1;

    Phase phase_ = Phase::kIdle;
    Clock::time_point last_activity_{};
    std::vector<uint8_t> buf_;      // frame or block being received
    size_t expected_ = 0;           // its full length once known
    std::vector<uint8_t> pending_;  // acknowledged command awaiting execute
    Transfer transfer_ = Transfer::kNone;
    int block_ = 0;           // index of the record or block in progress
    int blocks_ = 0;          // records or blocks of the transfer
    size_t block_size_ = 0;   // fixed size of incoming blocks, 0 when variable
    int current_preset_ = 0;  // for the next/previous effect keys

    uint64_t frames_received_ = 0;
    uint64_t bad_frames_ = 0;
    uint64_t unknown_commands_ = 0;
    uint64_t frames_at_exchange_start_ = 0;
};

}  // namespace unitsim
