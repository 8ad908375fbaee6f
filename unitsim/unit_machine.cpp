/*
 * Emulates the unit's side of a serial exchange, one byte at a time. Receive passes each byte to
 * Byte, which acts according to phase_. An attention byte opens an exchange, and a framed command
 * is checked, stored in pending_ and acknowledged. The execute byte then runs that command through
 * Execute, which may change state_, stream records out one per execute byte, or switch to
 * receiving raw blocks that BlockComplete stores. A raw key block, opened by a configurable
 * request byte, is checked by KeyBlockComplete and applied by ApplyKey. Every reply, frame
 * payload, key code and change flag is appended to the caller's MachineOutput.
 */
#include "unitsim/unit_machine.h"

#include <algorithm>

namespace unitsim {

namespace {

// Indexed by model number 0-6. ModelHeader returns the row, and both the start and the end of
// every frame must match it.
constexpr uint8_t kHeaders[7][3] = {
    {0x53, 0x6C, 0xC8}, {0x53, 0x6C, 0xC6}, {0x55, 0x6C, 0xD5}, {0x55, 0x6C, 0xD1},
    {0x55, 0x77, 0xD0}, {0x55, 0x6C, 0xB8}, {0x53, 0x77, 0xC0},
};

// Frame bytes outside the payload: three header bytes, address, length, checksum, three trailer
// bytes and the end mark. A payload of n bytes therefore arrives as n + 10 bytes.
constexpr size_t kFrameOverhead = 10;
// A used slot in a memory upload is the slot byte, the used flag, 64 record bytes and 10 name
// bytes. These are the offsets BlockComplete copies from.
constexpr size_t kMemoryBlockUsed = 76;
// An empty slot in a memory upload carries only the slot byte and a zero used flag.
constexpr size_t kMemoryBlockEmpty = 2;

// Maps a three-byte command (c0, c1, value) to the current-state byte it overwrites. It can also
// give a second copy in the live program record.
struct SimpleParam {
    uint8_t c0, c1;
    size_t offset;  // in the current-state record
    int live;       // mirror in the live program record, or -1
};

// LiveParam scans this table linearly, and the first entry matching both command bytes wins. Only
// the entries with a live offset keep the live program record in step; MakeLive copies those same
// fields back the other way on a recall.
constexpr SimpleParam kSimpleParams[] = {
    {0x53, 0x08, cs::kMicGate, -1},
    {0x53, 0x12, cs::kMicHpf, -1},
    {0x53, 0x32, cs::kCenterVol, -1},
    {0x53, 0x33, cs::kCenterEffVol, -1},
    {0x53, 0x34, cs::kCenterTrimB, -1},
    {0x53, 0x35, cs::kCenterTrimA, -1},
    {0x53, 0xD9, cs::kMicVol, -1},
    {0x53, 0xDB, cs::kMicInitVol, -1},
    {0x53, 0xDE, cs::kMicMaxVol, -1},
    {0x53, 0xEB, cs::kEffInitVol, -1},
    {0x53, 0xEE, cs::kEffMaxVol, -1},
    {0x55, 0x08, cs::kMusicGate, -1},
    {0x55, 0x12, cs::kMusicHpf, -1},
    {0x55, 0x19, cs::kPitch, -1},
    {0x55, 0x20, cs::kMusicBalance, pr::kMusicBalance},
    {0x55, 0x42, cs::kCenterDelay, pr::kCenterDelay},
    {0x55, 0x59, cs::kExcLevel, -1},
    {0x55, 0x5B, cs::kExcSens, -1},
    {0x55, 0x5D, cs::kExcGain, -1},
    {0x55, 0x5E, cs::kExcAttack, -1},
    {0x55, 0x5F, cs::kExcRelease, -1},
    {0x55, 0xD9, cs::kMusicVol, -1},
    {0x55, 0xDB, cs::kMusicInitVol, -1},
    {0x55, 0xDE, cs::kMusicMaxVol, -1},
    {0x55, 0xE7, cs::kSubwVol, -1},
    {0x55, 0xEB, cs::kSubwInitVol, -1},
    {0x55, 0xEE, cs::kSubwMaxVol, -1},
    {0x55, 0xF3, cs::kSubwFreq, pr::kSubwFreq},
    {0x55, 0xF5, cs::kSingSubwVol, -1},
    {0x55, 0xF6, cs::kDiscSubwVol, -1},
};

// Switches travel as 0xFF or 0x00; some are set by 0xFF, the others by
// anything but 0xFF.
struct FlagParam {
    // Command bytes, matched as in kSimpleParams.
    uint8_t c0, c1;
    // Current-state byte holding the switch bit.
    size_t offset;
    // Bits set or cleared in that byte; the other bits are kept.
    uint8_t mask;
    // When true, only 0xFF sets the bits. When false, 0xFF clears them and any other value sets
    // them.
    bool set_by_ff;
};

constexpr FlagParam kFlagParams[] = {
    {0x53, 0x19, cs::kFlags1, cs::kFlags1MicSwitch, false},
    {0x53, 0x3B, cs::kFlags1, 0x08, true},
    {0x53, 0x3C, cs::kFlags1, 0x80, true},
    {0x53, 0x3D, cs::kFlags0, 0x20, true},
    {0x53, 0x3E, cs::kFlags0, 0x40, true},
    {0x55, 0x53, cs::kFlags0, cs::kFlags0Exciter, false},
    {0x55, 0xF7, cs::kFlags1, cs::kFlags1Manual, true},
};

// Program-record byte of an effect sub-parameter, by the low byte of its
// unit code; -1 for codes the unit does not know.
int EffectParamOffset(uint8_t code) {
    // The listed codes map to fixed bytes. Three runs after the switch map a code range onto
    // consecutive bytes: 0x20-0x26 gives seven tap volumes, 0x28-0x2D six sub-tap delays, and
    // 0x31-0x36 six sub-tap fine values.
    switch (code) {
        case 0x1F:
            return pr::kDirectVolume;
        case 0x10:
            return pr::kEchoTime;
        case 0x27:
            return pr::kEchoTime;  // main tap delay shares the echo time byte
        case 0x11:
            return pr::kEchoDepth;
        case 0x12:
            return pr::kEchoHdamp;
        case 0x13:
            return pr::kEchoLdamp;
        case 0x14:
            return pr::kEchoHighpass;
        case 0x15:
            return pr::kEchoLowpass;
        case 0x18:
            return pr::kRevTime;
        case 0x19:
            return pr::kRevPreDelay;
        case 0x1A:
            return pr::kRevHdamp;
        case 0x1C:
            return pr::kRevHighpass;
        case 0x1D:
            return pr::kRevLowpass;
        case 0x30:
            return pr::kMainTapFine;
        default:
            break;
    }
    // For example, code 0x23 gives kTapVolume + 3, the fourth tap volume.
    if (code >= 0x20 && code <= 0x26) return static_cast<int>(pr::kTapVolume) + (code - 0x20);
    if (code >= 0x28 && code <= 0x2D) return static_cast<int>(pr::kSubTapDelay) + (code - 0x28);
    if (code >= 0x31 && code <= 0x36) return static_cast<int>(pr::kSubTapFine) + (code - 0x31);
    return -1;
}

// A configured key-request byte that equals one of these is never taken as a key request, because
// the control meaning wins.
bool IsControl(uint8_t b) {
    return b == wire::kAttention || b == wire::kConnectAttention || b == wire::kExecute ||
           b == wire::kCancel;
}

}  // namespace

std::optional<std::array<uint8_t, 3>> ModelHeader(int model) {
    // Out-of-range models give nullopt, which the UnitMachine constructor uses to fall back to
    // model 6.
    if (model < 0 || model > 6) return std::nullopt;
    return std::array<uint8_t, 3>{kHeaders[model][0], kHeaders[model][1], kHeaders[model][2]};
}

FrameCheck CheckFrame(const uint8_t* f, size_t size, const std::array<uint8_t, 3>& header) {
    // The size check comes first, so f[4] is read only when at least ten bytes are present. The
    // frame must then be exactly ten bytes longer than its length byte.
    if (size < kFrameOverhead || size != kFrameOverhead + f[4]) return FrameCheck::kBadLength;
    const size_t n = f[4];
    if (f[0] != header[0] || f[1] != header[1] || f[2] != header[2]) return FrameCheck::kBadHeader;
    if (f[3] != wire::kUnitAddress) return FrameCheck::kBadAddress;
    uint8_t sum = 0;
    // The checksum is the payload bytes summed modulo 256. For example, a payload of 0x30 0x51
    // sums to 0x81.
    for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + f[5 + i]);
    if (f[5 + n] != sum) return FrameCheck::kBadChecksum;
    // The trailer repeats the three header bytes after the checksum.
    if (f[6 + n] != header[0] || f[7 + n] != header[1] || f[8 + n] != header[2])
        return FrameCheck::kBadTrailer;
    if (f[9 + n] != wire::kEndMark) return FrameCheck::kBadEnd;
    return FrameCheck::kOk;
}

// An invalid model falls back to 6. header_ can read model_ because model_ is declared, and so
// initialised, before it.
UnitMachine::UnitMachine(int model)
    : model_(ModelHeader(model) ? model : 6),
      header_(*ModelHeader(model_)),
      state_(DefaultUnitState()) {}

void UnitMachine::Receive(const uint8_t* data, size_t size, Clock::time_point now,
                          MachineOutput* out) {
    // Any received chunk restarts the silence timer, even one that is dropped partway through.
    last_activity_ = now;
    for (size_t i = 0; i < size; ++i)
        if (!Byte(data[i], out)) break;
}

bool UnitMachine::Tick(Clock::time_point now) {
    auto deadline = Deadline();
    // With no deadline (idle, waiting for a frame, awaiting execute, or streaming), Tick never
    // resets anything.
    if (!deadline || now < *deadline) return false;
    ToIdle();
    return true;
}

std::optional<Clock::time_point> UnitMachine::Deadline() const {
    // Only phases that are partway through a fixed-length receive can time out. The others wait
    // indefinitely for the next control byte.
    if (phase_ == Phase::kInFrame || phase_ == Phase::kBlockIn || phase_ == Phase::kKeyBlock)
        return last_activity_ + kSilenceReset;
    return std::nullopt;
}

bool UnitMachine::StartsExchange(uint8_t b) const {
    return b == wire::kAttention || b == wire::kConnectAttention;
}

void UnitMachine::StartExchange(MachineOutput* out) {
    // A new attention byte abandons whatever was in progress, including a half-finished transfer.
    ToIdle();
    // Replies produced until the next exchange or key block carry this count, so a caller can tell
    // which exchange they answer.
    frames_at_exchange_start_ = frames_received_;
    Signal(out, {wire::kReady, wire::kAck});
    phase_ = Phase::kWaitFrame;
}

void UnitMachine::ToIdle() {
    phase_ = Phase::kIdle;
    buf_.clear();
    pending_.clear();
    transfer_ = Transfer::kNone;
    expected_ = 0;
}

void UnitMachine::Signal(MachineOutput* out, std::vector<uint8_t> bytes) {
    // Signal and Record differ only in the kind tag, which lets the caller treat short handshakes
    // and data records differently.
    out->replies.push_back({ReplyKind::kSignal, std::move(bytes), frames_at_exchange_start_});
}

void UnitMachine::Record(MachineOutput* out, std::vector<uint8_t> bytes) {
    out->replies.push_back({ReplyKind::kRecord, std::move(bytes), frames_at_exchange_start_});
}

bool UnitMachine::Byte(uint8_t b, MachineOutput* out) {
    // Read on every byte, so a new RS-232 table takes effect immediately.
    const uint8_t key_request = state_.rs232_codes[1];
    auto start_key_exchange = [&] {
        ToIdle();
        frames_at_exchange_start_ = frames_received_;
        Signal(out, {wire::kCodeAccepted});
        phase_ = Phase::kKeyBlock;
        // Bit 7 of the first table byte selects the longer key block, which carries an extra check
        // byte (see KeyBlockComplete).
        expected_ = (state_.rs232_codes[0] & 0x80) ? 11 : 10;
    };

    switch (phase_) {
        case Phase::kIdle:
            if (StartsExchange(b))
                StartExchange(out);
            else if (b == key_request && !IsControl(b))
                start_key_exchange();
            return true;

        case Phase::kWaitFrame:
            // A second attention byte while waiting simply restarts the handshake.
            if (StartsExchange(b)) {
                StartExchange(out);
            } else if (b == wire::kCancel) {
                ToIdle();
                return false;
            } else if (b != wire::kExecute) {
                buf_.assign(1, b);
                // It stays 0 until the length byte arrives, so the completion check below cannot
                // fire early.
                expected_ = 0;
                phase_ = Phase::kInFrame;
            }
            return true;

        case Phase::kInFrame:
            // Inside a frame, control bytes are plain data; only completion or a silence timeout
            // ends the frame.
            buf_.push_back(b);
            // The fifth byte is the payload length. For example, 0x02 makes the frame 12 bytes
            // long.
            if (buf_.size() == 5) expected_ = kFrameOverhead + b;
            if (expected_ != 0 && buf_.size() == expected_) FrameComplete(out);
            return true;

        case Phase::kAwaitExecute:
        case Phase::kStreamOut:
            if (StartsExchange(b)) {
                StartExchange(out);
            } else if (b == wire::kCancel) {
                ToIdle();
                return false;
            } else if (b == wire::kExecute) {
                // In kStreamOut each execute byte asks for the next record. The execute after the
                // last record gets a bare acknowledge and ends the transfer.
                if (phase_ == Phase::kAwaitExecute) {
                    Execute(out);
                } else if (block_ < blocks_) {
                    SendStreamRecord(out);
                } else {
                    Signal(out, {wire::kAck});
                    ToIdle();
                }
            } else if (b == key_request && !IsControl(b)) {
                start_key_exchange();
            }
            return true;

        case Phase::kBlockIn:
            buf_.push_back(b);
            // Memory blocks vary in size. The used flag in their second byte decides between 76
            // and 2 bytes.
            if (transfer_ == Transfer::kMemoryIn && buf_.size() == 2)
                expected_ = buf_[1] ? kMemoryBlockUsed : kMemoryBlockEmpty;
            if (expected_ != 0 && buf_.size() == expected_) BlockComplete(out);
            return true;

        case Phase::kKeyBlock:
            buf_.push_back(b);
            // A key block has a fixed length, chosen when it started, and ignores control bytes.
            if (buf_.size() == expected_) KeyBlockComplete(out);
            return true;
    }
    return true;
}

void UnitMachine::FrameComplete(MachineOutput* out) {
    // A bad frame is counted and silently dropped with no reply. The PC must open a new exchange.
    if (CheckFrame(buf_.data(), buf_.size(), header_) != FrameCheck::kOk) {
        ++bad_frames_;
        ToIdle();
        return;
    }
    ++frames_received_;
    // Strips the five leading bytes (header, address, length) and the five trailing bytes
    // (checksum, trailer, end mark), leaving only the payload.
    pending_.assign(buf_.begin() + 5, buf_.end() - 5);
    buf_.clear();
    out->frames.push_back(pending_);
    Signal(out, {wire::kAck});
    // The command runs only when the execute byte arrives. A cancel or a new attention before that
    // discards it.
    phase_ = Phase::kAwaitExecute;
}

void UnitMachine::StartStream(Transfer t, int count, MachineOutput* out) {
    transfer_ = t;
    block_ = 0;
    blocks_ = count;
    phase_ = Phase::kStreamOut;
    // The first record goes out at once. Each later one waits for an execute byte, as handled in
    // Byte.
    SendStreamRecord(out);
}

void UnitMachine::StartBlocks(Transfer t, int count, size_t block_size) {
    transfer_ = t;
    block_ = 0;
    blocks_ = count;
    block_size_ = block_size;
    // For memory uploads block_size is 0, so expected_ stays unknown until each block's second
    // byte arrives.
    expected_ = block_size;
    buf_.clear();
    phase_ = Phase::kBlockIn;
}

void UnitMachine::SendStreamRecord(MachineOutput* out) {
    // block_ advances even when the record is skipped, so the next execute moves on to the
    // following record.
    const int index = block_++;
    if (index != skip_block_) Record(out, StreamRecord(transfer_, index));
}

std::vector<uint8_t> UnitMachine::StreamRecord(Transfer t, int index) const {
    // Records start with their index as a single byte.
    const auto slot = static_cast<uint8_t>(index);
    std::vector<uint8_t> r{slot};
    if (t == Transfer::kNames) {
        const ProgramSlot& p = state_.programs[index];
        r.push_back(p.used ? 1 : 0);
        // An empty slot still sends a name field, filled with spaces, so every name record has the
        // same length.
        if (p.used)
            r.insert(r.end(), p.name.begin(), p.name.end());
        else
            r.insert(r.end(), kProgramNameSize, ' ');
    } else if (t == Transfer::kMemoryOut) {
        const ProgramSlot& p = state_.programs[index];
        r.push_back(p.used ? 1 : 0);
        // Empty slots send only the index and the zero flag, matching the two-byte empty block
        // that kMemoryIn accepts.
        if (p.used) {
            r.insert(r.end(), p.record.begin(), p.record.end());
            r.insert(r.end(), p.name.begin(), p.name.end());
        }
    } else if (t == Transfer::kPresetsOut) {
        r.insert(r.end(), state_.presets[index].begin(), state_.presets[index].end());
    }
    return r;
}

void UnitMachine::Execute(MachineOutput* out) {
    // The command is taken out of pending_ and phase_ reset before dispatch. Commands that begin a
    // stream or block transfer then set their own phase on top.
    const std::vector<uint8_t> p = std::move(pending_);
    pending_.clear();
    phase_ = Phase::kIdle;
    const size_t n = p.size();
    if (n == 0) {
        ++unknown_commands_;
        return;
    }
    const uint8_t c0 = p[0];
    const uint8_t c1 = n > 1 ? p[1] : 0;
    UnitState& s = state_;
    bool known = true;

    // The only one-byte command: it opens a nine-block upload of 48-byte effect records.
    if (n == 1 && c0 == 0x58) {
        Signal(out, {0x55, 0xAA, wire::kAck});
        StartBlocks(Transfer::kNinePrograms, 9, 48);
        return;
    }
    if (n < 2) {
        ++unknown_commands_;
        return;
    }
    switch (c0) {
        case 0x30:
            if (n == 2 && c1 == 0x51) {
                // Model, firmware 2.16, slot count, lock flag; never 0x15 inside.
                Record(out, {0x15, static_cast<uint8_t>(model_), 0x02, 0x10,
                             static_cast<uint8_t>(kProgramSlots),
                             static_cast<uint8_t>(s.PanelLocked() ? 1 : 0), wire::kAck});
            } else if (n == 2 && c1 == 0x00) {
                Signal(out, {wire::kAck});
            } else {
                known = false;
            }
            break;

        case 0x50:
            if (n == 2 && c1 == 0x12) {
                Record(out, std::vector<uint8_t>(s.current.begin(), s.current.end()));
            } else if (n == 3 && c1 == 0x2A) {
                const uint8_t slot = p[2];
                // Recalling an empty or out-of-range slot gets a fixed three-byte record and
                // leaves the live settings alone.
                if (slot < kProgramSlots && s.programs[slot].used) {
                    const auto& rec = s.programs[slot].record;
                    Record(out, std::vector<uint8_t>(rec.begin(), rec.end()));
                    MakeLive(rec.data());
                    Changed(out);
                } else {
                    Record(out, {0xE0, 0x62, 0x00});
                }
            } else if (n == 2 && c1 == 0x31) {
                StartStream(Transfer::kNames, kProgramSlots, out);
            } else {
                known = false;
            }
            break;

        case 0x51:
            if (n == 2 && c1 == 0xD6) {
                Signal(out, {wire::kAck});
                // One block holds the slot byte, the program record and its name. BlockComplete
                // reads the record from offsets 1-64 and the name from 65-74.
                StartBlocks(Transfer::kStore, 1, 1 + kProgramRecordSize + kProgramNameSize);
            } else {
                known = false;
            }
            break;

        case 0x52:
            // The PC does not wait for an answer to an erase.
            if (n == 3 && c1 == 0xD2) {
                // Out-of-range slots are ignored, and in either case nothing is sent.
                if (p[2] < kProgramSlots) {
                    s.programs[p[2]] = ProgramSlot{};
                    Changed(out);
                }
            } else if (n == 2 && c1 == 0xB0) {
                for (auto& slot : s.programs) slot = ProgramSlot{};
                Changed(out);
            } else {
                known = false;
            }
            break;

        case 0x53:
        case 0x54:
        case 0x55:
            known = LiveParam(p, out);
            break;

        case 0x56:
            if (n == 42 && c1 == 0x27) {
                // Only a 42-byte payload is accepted, so exactly 40 logo bytes are copied after
                // the two command bytes.
                std::copy(p.begin() + 2, p.end(), s.logo.begin());
                Changed(out);
                Signal(out, {wire::kAck});
            } else if (n == 2 && c1 == 0x29) {
                Record(out, std::vector<uint8_t>(s.logo.begin(), s.logo.end()));
            } else if (n == 8 && c1 == 0x3A) {
                // Bytes 2-3 are not checked; the four bytes from offset 4 are compared with the
                // admin password.
                const bool ok = std::equal(p.begin() + 4, p.end(), s.admin_password.begin());
                Record(out, ok ? std::vector<uint8_t>{wire::kUnlockAccepted, 0x4B}
                               : std::vector<uint8_t>{0x4E, 0x4F});
            } else if (n == 12 && c1 == 0x3E) {
                // The old password is at offsets 4-7 and the new one at 8-11. It is stored only
                // when the old one matches.
                const bool ok = std::equal(p.begin() + 4, p.begin() + 8, s.admin_password.begin());
                if (ok) {
                    std::copy(p.begin() + 8, p.end(), s.admin_password.begin());
                    Changed(out);
                }
                Record(out, ok ? std::vector<uint8_t>{wire::kUnlockAccepted, 0x4B}
                               : std::vector<uint8_t>{0x4E, 0x4F});
            } else {
                known = false;
            }
            break;

        case 0x57:
            // Only four-byte commands reach EffectParam. Other lengths and unknown sub-codes are
            // counted as unknown and get no reply.
            known = n == 4 && EffectParam(p, out);
            break;

        case 0x58:
            if (n == 2 && c1 == 0x06) {
                Record(out, std::vector<uint8_t>(s.power_on.begin(), s.power_on.end()));
                // Loads the power-on program into the live record, mirroring its fields into the
                // current state as MakeLive does.
                MakeLive(s.power_on.data());
                Changed(out);
            } else if (n == 2 && c1 == 0x0E) {
                // Saves the first kProgramRecordSize live bytes as the power-on program.
                std::copy(s.Live(), s.Live() + kProgramRecordSize, s.power_on.begin());
                Changed(out);
                Signal(out, {wire::kAck});
            } else if (n == 4 && c1 == 0x12) {
                // Only the seven presets exist; another number gets no answer.
                const uint8_t k = p[2];
                if (k < kPresetSlots) {
                    std::vector<uint8_t> r{k};
                    // Only the first kProgramRecordSize bytes of the stored preset are sent after
                    // the preset number.
                    r.insert(r.end(), s.presets[k].begin(),
                             s.presets[k].begin() + kProgramRecordSize);
                    Record(out, std::move(r));
                    MakeLive(s.presets[k].data());
                    // Remembered so the next and previous effect keys in ApplyKey step from here.
                    current_preset_ = k;
                    Changed(out);
                }
            } else if (n == 2 && c1 == 0x15) {
                Signal(out, {wire::kAck});
                StartBlocks(Transfer::kPresetStore, 1, 1 + kEffectRecordSize);
            } else if (n == 2 && c1 == 0x17) {
                Signal(out, {0x55, 0xAA, wire::kAck});
                StartBlocks(Transfer::kPresetsIn, kPresetSlots, 1 + kEffectRecordSize);
            } else if (n == 2 && c1 == 0x2A) {
                StartStream(Transfer::kPresetsOut, kPresetSlots, out);
            } else if (n == 2 && c1 == 0x35) {
                Signal(out, {0x55, 0xAA, wire::kAck});
                // Block size 0 marks variable-size blocks; see kBlockIn in Byte.
                StartBlocks(Transfer::kMemoryIn, kProgramSlots, 0);
            } else if (n == 2 && c1 == 0x3C) {
                StartStream(Transfer::kMemoryOut, kProgramSlots, out);
            } else if (n == 2 && c1 == 0x52) {
                Record(out, std::vector<uint8_t>(s.ir_codes.begin(), s.ir_codes.end()));
            } else if (n == 2 && c1 == 0x59) {
                Signal(out, {wire::kAck});
                StartBlocks(Transfer::kIrTable, 1, s.ir_codes.size());
            } else if (n == 2 && c1 == 0x65) {
                Record(out, std::vector<uint8_t>(s.rs232_codes.begin(), s.rs232_codes.end()));
            } else if (n == 2 && c1 == 0x68) {
                Signal(out, {wire::kAck});
                StartBlocks(Transfer::kRs232Table, 1, s.rs232_codes.size());
            } else {
                known = false;
            }
            break;

        default:
            known = false;
            break;
    }
    // An unknown command gets no reply. The machine is idle afterwards, so the PC must open a new
    // exchange.
    if (!known) ++unknown_commands_;
}

bool UnitMachine::LiveParam(const std::vector<uint8_t>& p, MachineOutput* out) {
    const size_t n = p.size();
    const uint8_t c0 = p[0], c1 = p[1];
    auto& c = state_.current;
    uint8_t* live = state_.Live();

    auto accept = [&] {
        Changed(out);
        Signal(out, {wire::kAck});
        return true;
    };

    // Three-byte commands are looked up in order: plain values, then switches, then the line-input
    // bits.
    if (n == 3) {
        const uint8_t v = p[2];
        for (const auto& sp : kSimpleParams) {
            if (sp.c0 != c0 || sp.c1 != c1) continue;
            c[sp.offset] = v;
            if (sp.live >= 0) live[sp.live] = v;
            return accept();
        }
        for (const auto& fp : kFlagParams) {
            if (fp.c0 != c0 || fp.c1 != c1) continue;
            // For example, v = 0x00 on a set_by_ff entry clears the mask, and on the other entries
            // it sets it.
            const bool on = fp.set_by_ff ? v == 0xFF : v != 0xFF;
            c[fp.offset] =
                static_cast<uint8_t>(on ? c[fp.offset] | fp.mask : c[fp.offset] & ~fp.mask);
            return accept();
        }
        if (c0 == 0x55 && c1 == 0x31) {
            // Only the kFlags1LineInput bits are taken from the value; the other bits of kFlags1
            // are kept.
            c[cs::kFlags1] = static_cast<uint8_t>((c[cs::kFlags1] & ~cs::kFlags1LineInput) |
                                                  (v & cs::kFlags1LineInput));
            return accept();
        }
        return false;
    }

    if (n == 4) {
        const uint8_t index = p[2], v = p[3];
        if (c0 == 0x53 && (c1 == 0x15 || c1 == 0x17)) {
            static constexpr size_t kGain[4] = {2, 3, 4, pr::kMicEqGain4};
            static constexpr size_t kFreq[4] = {5, 6, 7, pr::kMicEqFreq4};
            // The first three bands use record bytes 2-4 (gain) and 5-7 (frequency); the fourth
            // uses named offsets. An index outside 1-4 is still acknowledged but changes nothing.
            if (index >= 1 && index <= 4) live[(c1 == 0x15 ? kGain : kFreq)[index - 1]] = v;
            return accept();
        }
        if (c0 == 0x53 && c1 == 0x45) {
            // An index outside 1-3 is acknowledged without a change.
            if (index == 1) live[pr::kDirOut] = v;
            if (index == 2) live[pr::kEchoOut] = v;
            if (index == 3) live[pr::kRevOut] = v;
            return accept();
        }
        if (c0 == 0x54 && c1 == 0x65) {
            c[cs::kLockMask0] = p[2];
            c[cs::kLockMask1] = p[3];
            return accept();
        }
        if (c0 == 0x55 && c1 == 0x15) {
            // Any index other than 1 or 2 writes the third band.
            if (index == 1) {
                c[cs::kMusicEqGain1] = live[pr::kMusicEqGain1] = v;
            } else if (index == 2) {
                c[cs::kMusicEqGain2] = live[pr::kMusicEqGain2] = v;
            } else {
                c[cs::kMusicEqGain3] = live[pr::kMusicEqGain3] = v;
            }
            return accept();
        }
        if (c0 == 0x55 && c1 == 0x17) {
            // Any index other than 1 or 3 writes the second band.
            if (index == 1) {
                c[cs::kMusicEqFreq1] = live[pr::kMusicEqFreq1] = v;
            } else if (index == 3) {
                c[cs::kMusicEqFreq3] = live[pr::kMusicEqFreq3] = v;
            } else {
                c[cs::kMusicEqFreq2] = live[pr::kMusicEqFreq2] = v;
            }
            return accept();
        }
        return false;
    }

    if (n == 8 && c0 == 0x54 && c1 == 0x7A) {
        c[cs::kLockMask0] = p[2];
        c[cs::kLockMask1] = p[3];
        // Sets the panel lock masks and the four-byte lock password, then locks the panel.
        std::copy(p.begin() + 4, p.end(), state_.lock_password.begin());
        state_.SetPanelLocked(true);
        return accept();
    }
    if (n == 8 && c0 == 0x54 && c1 == 0x9C) {
        // A wrong password gets no answer at all.
        if (std::equal(p.begin() + 4, p.end(), state_.lock_password.begin())) {
            state_.SetPanelLocked(false);
            Changed(out);
            Signal(out, {wire::kUnlockAccepted});
        }
        // Returns true even on a wrong password, so the command is not counted as unknown.
        return true;
    }
    return false;
}

bool UnitMachine::EffectParam(const std::vector<uint8_t>& p, MachineOutput* out) {
    const uint8_t code = p[2], v = p[3];
    uint8_t* live = state_.Live();
    if (code == 0x00) {
        // Choosing an effect type replies with the first 48 live bytes as a record, not an
        // acknowledge, because the type may have reset many of them.
        SelectEffect(v);
        Changed(out);
        Record(out, std::vector<uint8_t>(live, live + 48));
        return true;
    }
    if (code == 0x0A) {
        live[pr::kRatio] = v;
    } else if (code == 0x17) {
        // The effect volume is kept in the current-state record, not in the program record.
        state_.current[cs::kEffVol] = v;
    } else {
        const int offset = EffectParamOffset(code);
        if (offset < 0) return false;
        live[offset] = v;
    }
    Changed(out);
    Signal(out, {wire::kAck});
    return true;
}

void UnitMachine::SelectEffect(uint8_t type) {
    uint8_t* r = state_.Live();
    // The top three bits of the type byte select the echo kind and the low five bits the reverb
    // kind.
    const int old_echo = r[pr::kType] >> 5, old_rev = r[pr::kType] & 0x1F;
    const int echo = type >> 5, rev = type & 0x1F;
    r[pr::kType] = type;

    // A newly chosen kind starts from the unit's own settings for it.
    if (echo != old_echo && (echo == 1 || echo == 2)) {
        const bool stereo = echo == 2;
        r[pr::kEchoTime] = stereo ? 30 : 25;
        r[pr::kEchoDepth] = stereo ? 55 : 67;
        r[pr::kEchoHdamp] = stereo ? 70 : 73;
        r[pr::kEchoLdamp] = stereo ? 85 : 91;
        r[pr::kEchoHighpass] = 1;
        r[pr::kEchoLowpass] = 4;
    } else if (echo != old_echo && (echo == 3 || echo == 4)) {
        // Multi-tap kinds also reset seven tap volumes, six sub-tap delays and all seven fine
        // values, using the ranges EffectParamOffset maps.
        static constexpr uint8_t kDelays[6] = {20, 40, 60, 80, 90, 100};
        static constexpr uint8_t kVolumes[7] = {100, 80, 70, 60, 50, 40, 30};
        r[pr::kEchoTime] = 30;
        std::copy(kDelays, kDelays + 6, r + pr::kSubTapDelay);
        r[pr::kMainTapFine] = 64;
        std::fill(r + pr::kSubTapFine, r + pr::kSubTapFine + 6, 64);
        std::copy(kVolumes, kVolumes + 7, r + pr::kTapVolume);
        r[pr::kEchoDepth] = 60;
        r[pr::kEchoHdamp] = 80;
        r[pr::kEchoLdamp] = 90;
        r[pr::kEchoHighpass] = 1;
        r[pr::kEchoLowpass] = 6;
    }
    if (rev != old_rev && rev != 0) {
        static constexpr uint8_t kRevTimes[15] = {0,  6,  8,  10, 12, 15, 18, 22,
                                                  28, 34, 12, 16, 40, 48, 60};
        // For example, reverb kind 5 gets kRevTimes[5] = 15, and kinds 15-31 get 20.
        r[pr::kRevTime] = rev < 15 ? kRevTimes[rev] : 20;
        r[pr::kRevPreDelay] = 2;
        r[pr::kRevHdamp] = 85;
        r[pr::kRevHighpass] = 2;
        r[pr::kRevLowpass] = 6;
    }
    // For example, going from type 0x00 to 0x25 (echo 1, reverb 5) sets the ratio to 10. If both
    // parts were already present, the ratio stays as it was. With neither present it is also left
    // unchanged.
    if (echo != 0 && rev == 0)
        r[pr::kRatio] = 0;
    else if (echo == 0 && rev != 0)
        r[pr::kRatio] = 20;
    else if (echo != 0 && rev != 0 && (old_echo == 0 || old_rev == 0))
        r[pr::kRatio] = 10;
}

void UnitMachine::MakeLive(const uint8_t* record) {
    // Bytes 58-63 are not settings; the live record keeps its own.
    uint8_t* live = state_.Live();
    std::copy(record, record + 58, live);
    auto& c = state_.current;
    // These fields exist in both records, so after a recall the current state must be brought in
    // line with the live record.
    c[cs::kCenterDelay] = live[pr::kCenterDelay];
    c[cs::kMusicBalance] = live[pr::kMusicBalance];
    c[cs::kMusicEqGain2] = live[pr::kMusicEqGain2];
    c[cs::kMusicEqGain1] = live[pr::kMusicEqGain1];
    c[cs::kMusicEqGain3] = live[pr::kMusicEqGain3];
    c[cs::kMusicEqFreq2] = live[pr::kMusicEqFreq2];
    c[cs::kMusicEqFreq1] = live[pr::kMusicEqFreq1];
    c[cs::kMusicEqFreq3] = live[pr::kMusicEqFreq3];
    c[cs::kSubwFreq] = live[pr::kSubwFreq];
}

void UnitMachine::BlockComplete(MachineOutput* out) {
    UnitState& s = state_;
    // When the skipped block arrives it is neither stored nor acknowledged, and the transfer ends,
    // so later blocks fall to idle handling.
    bool accepted = block_ != skip_block_;
    if (accepted) {
        switch (transfer_) {
            case Transfer::kStore: {
                const uint8_t slot = buf_[0];
                // An out-of-range slot ends the transfer with no acknowledge.
                if (slot >= kProgramSlots) {
                    accepted = false;
                    break;
                }
                ProgramSlot& p = s.programs[slot];
                p.used = true;
                std::copy(buf_.begin() + 1, buf_.begin() + 65, p.record.begin());
                std::copy(buf_.begin() + 65, buf_.begin() + 75, p.name.begin());
                break;
            }
            case Transfer::kNinePrograms: {
                // Replaces the effect part of program block_.
                ProgramSlot& p = s.programs[block_];
                // An empty slot ignores its block, but the block is still acknowledged and
                // counted.
                if (p.used) std::copy(buf_.begin(), buf_.end(), p.record.begin());
                break;
            }
            case Transfer::kMemoryIn: {
                // Memory blocks are stored by their position in the transfer, not by their leading
                // slot byte. Every slot is cleared before it is refilled.
                ProgramSlot& p = s.programs[block_];
                p = ProgramSlot{};
                if (buf_[1]) {
                    p.used = true;
                    std::copy(buf_.begin() + 2, buf_.begin() + 66, p.record.begin());
                    std::copy(buf_.begin() + 66, buf_.begin() + 76, p.name.begin());
                }
                break;
            }
            case Transfer::kPresetsIn:
                std::copy(buf_.begin() + 1, buf_.end(), s.presets[block_].begin());
                break;
            case Transfer::kPresetStore: {
                const uint8_t slot = buf_[0];
                if (slot >= kPresetSlots) {
                    accepted = false;
                    break;
                }
                std::copy(buf_.begin() + 1, buf_.end(), s.presets[slot].begin());
                break;
            }
            case Transfer::kIrTable:
                std::copy(buf_.begin(), buf_.end(), s.ir_codes.begin());
                break;
            case Transfer::kRs232Table:
                std::copy(buf_.begin(), buf_.end(), s.rs232_codes.begin());
                break;
            default:
                accepted = false;
                break;
        }
    }
    if (!accepted) {
        ToIdle();
        return;
    }
    Changed(out);
    Signal(out, {wire::kAck});
    // When the last block is stored, the machine goes idle. Otherwise it waits for the next block
    // of the same size, or an unknown size for memory uploads.
    if (++block_ >= blocks_) {
        ToIdle();
    } else {
        buf_.clear();
        // For memory uploads this resets to 0, so the next block's size is decided again from its
        // second byte.
        expected_ = block_size_;
    }
}

void UnitMachine::KeyBlockComplete(MachineOutput* out) {
    const auto& t = state_.rs232_codes;
    // This must match the length chosen in Byte: 10 bytes normally, 11 when bit 7 of the first
    // table byte is set.
    const bool repeated = (t[0] & 0x80) != 0;
    const std::vector<uint8_t>& b = buf_;
    const uint8_t key = b[5];
    const size_t tail = repeated ? 7 : 6;
    // The block must be table bytes 3-6, then 0x31, the key code, an optional check byte, and
    // table bytes 7-10. For example, key 0x05 in the long form needs its seventh byte to be 0x36.
    bool ok = std::equal(t.begin() + 3, t.begin() + 7, b.begin()) && b[4] == 0x31 &&
              std::equal(t.begin() + 7, t.begin() + 11, b.begin() + tail);
    if (repeated) ok = ok && b[6] == static_cast<uint8_t>(key + 0x31);
    ToIdle();
    // A mismatch is dropped without a reply after returning to idle.
    if (!ok) return;
    out->keys.push_back(key);
    ApplyKey(key, out);
    Signal(out, {wire::kCodeAccepted});
}

void UnitMachine::ApplyKey(uint8_t code, MachineOutput* out) {
    const auto& t = state_.rs232_codes;
    int function = -1;
    // The function number is the first position 1-47 at which table byte 16 + i equals the key
    // code. A code that is not found does nothing and sends no change flag.
    for (int i = 1; i < 48; ++i) {
        if (t[16 + i] == code) {
            function = i;
            break;
        }
    }
    if (function < 0) return;
    auto& c = state_.current;
    auto step = [&c](size_t offset, int delta, int high) {
        // The sum is computed as an int and clamped to 0..high. For example, volume 5 with a
        // maximum of 5 stays 5 on +1, and 0 stays 0 on -1.
        const int v = std::clamp(c[offset] + delta, 0, std::max(high, 0));
        c[offset] = static_cast<uint8_t>(v);
    };
    auto recall_preset = [this](int k) {
        // Wraps in both directions. For example, from preset 0 the previous-effect key gives
        // kPresetSlots - 1.
        current_preset_ = (k + static_cast<int>(kPresetSlots)) % static_cast<int>(kPresetSlots);
        MakeLive(state_.presets[current_preset_].data());
    };
    switch (function) {
        case 1:
            step(cs::kMicVol, 1, c[cs::kMicMaxVol]);
            break;
        case 2:
            step(cs::kMicVol, -1, c[cs::kMicMaxVol]);
            break;
        case 3:
            step(cs::kEffVol, 1, c[cs::kEffMaxVol]);
            break;
        case 4:
            step(cs::kEffVol, -1, c[cs::kEffMaxVol]);
            break;
        case 5:
            step(cs::kCenterVol, 1, c[cs::kCenterTrimA]);
            break;
        case 6:
            step(cs::kCenterVol, -1, c[cs::kCenterTrimA]);
            break;
        case 7:
            recall_preset(current_preset_ + 1);
            break;
        case 8:
            recall_preset(0);
            break;
        case 9:
            recall_preset(current_preset_ - 1);
            break;
        case 10:
            step(cs::kMusicVol, 1, c[cs::kMusicMaxVol]);
            break;
        case 11:
            step(cs::kMusicVol, -1, c[cs::kMusicMaxVol]);
            break;
        case 12:
            step(cs::kSubwVol, 1, c[cs::kSubwMaxVol]);
            break;
        case 13:
            step(cs::kSubwVol, -1, c[cs::kSubwMaxVol]);
            break;
        case 14:
            step(cs::kPitch, 1, 14);
            break;
        case 15:
            step(cs::kPitch, -1, 14);
            break;
        case 31:
            return;  // music mute: nothing the unit keeps
        case 32:
            MakeLive(state_.power_on.data());
            break;
        default:
            if (function >= 16 && function <= 30) {
                // Functions 16-30 set the pitch directly to 0-14.
                c[cs::kPitch] = static_cast<uint8_t>(function - 16);
            } else if (function >= 33 && function <= 42) {
                // Functions 33-42 recall programs 0-9 and do nothing for an empty slot.
                const ProgramSlot& p = state_.programs[function - 33];
                if (!p.used) return;
                MakeLive(p.record.data());
            } else if (function >= 43 && function <= 47) {
                // Functions 43-47 recall presets 0-4.
                recall_preset(function - 43);
            }
            break;
    }
    Changed(out);
}

}  // namespace unitsim
