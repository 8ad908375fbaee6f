// What the simulated unit remembers, its factory state and its state file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace unitsim {

// Byte offsets in the 150-byte current-state record. Members marked +30 are
// held as value + 30, as the unit reports them.
namespace cs {
constexpr size_t kEffVol = 0;
constexpr size_t kMicVol = 1;
constexpr size_t kCenterVol = 2;
constexpr size_t kSubwVol = 3;  // +30
constexpr size_t kMusicVol = 4;
constexpr size_t kPitch = 5;
constexpr size_t kCenterEffVol = 47;
constexpr size_t kMicHpf = 48;
constexpr size_t kMusicHpf = 49;
constexpr size_t kLockMask0 = 50;
constexpr size_t kLockMask1 = 51;
constexpr size_t kFlags0 = 52;  // bit 7 exciter on; bits 5, 6 options
constexpr size_t kFlags1 =
    53;  // bits 0-2 line input; 3, 7 options; 4 Manual; 5 locked; 6 mic switch
constexpr size_t kMusicEqGain1 = 54;
constexpr size_t kMusicEqGain2 = 55;
constexpr size_t kMusicBalance = 56;
constexpr size_t kSubwFreq = 57;
constexpr size_t kSingSubwVol = 58;  // +30
constexpr size_t kDiscSubwVol = 59;  // +30
constexpr size_t kMusicGate = 60;
constexpr size_t kMusicInitVol = 61;
constexpr size_t kMusicMaxVol = 62;
constexpr size_t kSubwInitVol = 63;  // +30
constexpr size_t kSubwMaxVol = 64;   // +30
constexpr size_t kMicGate = 65;
constexpr size_t kMicInitVol = 66;
constexpr size_t kMicMaxVol = 67;
constexpr size_t kEffInitVol = 68;
constexpr size_t kEffMaxVol = 69;
constexpr size_t kCenterDelay = 70;
constexpr size_t kCenterTrimB = 72;
constexpr size_t kCenterTrimA = 73;
constexpr size_t kExcLevel = 74;
constexpr size_t kExcSens = 75;
constexpr size_t kExcGain = 76;
constexpr size_t kExcAttack = 77;
constexpr size_t kExcRelease = 78;
constexpr size_t kMusicEqFreq2 = 80;
constexpr size_t kMusicEqFreq1 = 81;
constexpr size_t kMusicEqGain3 = 82;
constexpr size_t kMusicEqFreq3 = 83;
constexpr size_t kLiveProgram = 86;  // 64-byte program record of the live settings

constexpr uint8_t kFlags0Exciter = 0x80;
constexpr uint8_t kFlags1LineInput = 0x07;
constexpr uint8_t kFlags1Manual = 0x10;
constexpr uint8_t kFlags1Locked = 0x20;
constexpr uint8_t kFlags1MicSwitch = 0x40;
}  // namespace cs

// Byte offsets in the 64-byte program record (also the first 64 bytes of an
// 80-byte effect record).
namespace pr {
constexpr size_t kType = 0;
constexpr size_t kRatio = 1;
constexpr size_t kMicEqGain1 = 2;  // bands 1-3 at 2, 3, 4
constexpr size_t kMicEqFreq1 = 5;  // bands 1-3 at 5, 6, 7
constexpr size_t kMicEqGain4 = 8;
constexpr size_t kMicEqFreq4 = 9;
constexpr size_t kEchoOut = 10;  // volume bits 0-6, phase bit 7
constexpr size_t kRevOut = 11;
constexpr size_t kDirOut = 12;
constexpr size_t kDirectVolume = 13;
constexpr size_t kRevTime = 15;
constexpr size_t kRevPreDelay = 16;
constexpr size_t kRevHdamp = 17;
constexpr size_t kRevHighpass = 19;
constexpr size_t kRevLowpass = 20;
constexpr size_t kEchoHdamp = 21;
constexpr size_t kEchoLdamp = 22;
constexpr size_t kEchoHighpass = 23;
constexpr size_t kEchoLowpass = 24;
constexpr size_t kEchoDepth = 25;
constexpr size_t kTapVolume = 27;    // main tap and taps 1-6 at 27-33
constexpr size_t kEchoTime = 34;     // also the main tap delay
constexpr size_t kSubTapDelay = 35;  // taps 1-6 at 35-40
constexpr size_t kMainTapFine = 41;
constexpr size_t kSubTapFine = 42;  // taps 1-6 at 42-47
constexpr size_t kMarker = 48;
constexpr size_t kCenterDelay = 49;
constexpr size_t kMusicBalance = 50;
constexpr size_t kMusicEqGain2 = 51;
constexpr size_t kMusicEqGain1 = 52;
constexpr size_t kMusicEqGain3 = 53;
constexpr size_t kMusicEqFreq2 = 54;
constexpr size_t kMusicEqFreq1 = 55;
constexpr size_t kMusicEqFreq3 = 56;
constexpr size_t kSubwFreq = 57;
constexpr size_t kEffectName = 64;  // 16-byte name, effect records only
}  // namespace pr

constexpr size_t kProgramSlots = 30;
constexpr size_t kPresetSlots = 7;
constexpr size_t kProgramRecordSize = 64;
constexpr size_t kEffectRecordSize = 80;
constexpr size_t kCurrentStateSize = 150;
constexpr size_t kProgramNameSize = 10;

struct ProgramSlot {
    bool used = false;
    std::array<uint8_t, kProgramRecordSize> record{};
    std::array<uint8_t, kProgramNameSize> name{};  // space padded when used

    bool operator==(const ProgramSlot& o) const {
        return used == o.used && record == o.record && name == o.name;
    }
};

struct UnitState {
    // The record the unit answers "read current state" with; the panel
    // lock flag and masks live in it (bytes 50, 51 and bit 5 of byte 53),
    // and bytes 86-149 hold the live program record.
    std::array<uint8_t, kCurrentStateSize> current{};
    std::array<ProgramSlot, kProgramSlots> programs{};
    std::array<std::array<uint8_t, kEffectRecordSize>, kPresetSlots> presets{};
    std::array<uint8_t, kProgramRecordSize> power_on{};
    std::array<uint8_t, 48> ir_codes{};
    std::array<uint8_t, 64> rs232_codes{};  // 16 extension bytes, then 48 key codes
    std::array<uint8_t, 40> logo{};         // two display lines of 20 characters
    std::array<uint8_t, 4> admin_password{};
    std::array<uint8_t, 4> lock_password{};

    bool PanelLocked() const { return (current[cs::kFlags1] & cs::kFlags1Locked) != 0; }
    void SetPanelLocked(bool locked);
    uint8_t* Live() { return current.data() + cs::kLiveProgram; }
    const uint8_t* Live() const { return current.data() + cs::kLiveProgram; }

    bool operator==(const UnitState& o) const;
    bool operator!=(const UnitState& o) const { return !(*this == o); }
};

// A factory-fresh unit with a few stored programs.
UnitState DefaultUnitState();

// Every program slot used, each a copy of one of the first five: the
// longest program transfers there are.
void UseEveryProgramSlot(UnitState* state);

// Factory effect record of preset slot 0-6 (80 bytes including its name).
std::array<uint8_t, kEffectRecordSize> FactoryPreset(size_t slot);

// State file, version 1: text. The first line that is neither blank nor a
// '#' comment is the magic line "melkaron-unitsim-state 1"; then one line per
// key, each key exactly once, values as hexadecimal bytes:
//   current          150 bytes, the current-state record
//   program.N        N = 0..29: used flag (0 or 1), 64-byte record, 10-byte name
//   preset.N         N = 0..6: 80-byte effect record
//   power_on         64 bytes
//   ir_codes         48 bytes
//   rs232_codes      64 bytes
//   logo             40 bytes
//   admin_password   4 bytes
//   lock_password    4 bytes
// Anything else (unknown or repeated keys, wrong lengths, bad digits) makes
// the whole file invalid; the error names the line.
std::string SerializeState(const UnitState& state);
bool ParseState(const std::string& text, UnitState* state, std::string* error);

// Whole-file I/O. Only a regular file is read (a FIFO, device or directory
// is refused at once, without blocking). Saving writes a temporary file
// beside the target, with mode 0600 as the state holds passwords, and renames
// it over the target, so a reader never sees half a file; through a symbolic
// link the file it names is replaced and the link stays.
bool LoadStateFile(const std::string& path, UnitState* state, std::string* error);
bool SaveStateFile(const std::string& path, const UnitState& state, std::string* error);

}  // namespace unitsim
