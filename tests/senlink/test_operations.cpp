// Every device operation against the simulated unit on a pseudo-terminal:
// what goes on the wire, what comes back into the record, and the failure
// value of each when the unit does not answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "senlink/senlink.h"
#include "support/raw_pty.h"
#include "unitsim/simulator.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// Drops trailing spaces only. For an all-space or empty text, find_last_not_of returns npos, and
// npos + 1 wraps to 0, so everything is erased and the result is "".
std::string Trimmed(const char* text) {
    std::string s(text);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

class DeviceTest : public testing::Test {
protected:
    // Every test starts with a connected record on the default link to a model-6 simulator. The
    // simulator's log is cleared after the connect, so ReceivedFrames and ReceivedBytes hold only
    // the test's own operations.
    void SetUp() override {
        ASSERT_TRUE(sim_.Start()) << sim_.LastError();
        ASSERT_TRUE(testsupport::OpenLinkOn(sim_.DevicePath()));
        d_ = std::make_unique<CQVDATA>();
        Connect(*d_);
        sim_.ClearLog();
    }
    void TearDown() override {
        CloseConnection();
        SetPortDevice(1, nullptr);
    }

    // The panel's Connect with the one model.
    void Connect(CQVDATA& d) {
        // A failed ASSERT here returns from this helper only; the failure is still recorded, but
        // the caller goes on.
        d.model = 6;
        d.reserved_b = 2;
        d.InitData();
        d.DisConnectDevice();
        ASSERT_EQ(d.ConnectDevice(), LINK_OK);
        ASSERT_EQ(d.connected, 1);
    }

    // An empty Bytes when the unit has received no frame, so comparisons fail instead of reading
    // past an empty list.
    Bytes LastFrame() {
        auto frames = sim_.ReceivedFrames();
        return frames.empty() ? Bytes() : frames.back();
    }

    // Makes the unit stop answering from now on.
    void Silence() {
        unitsim::Faults f;
        f.silent = true;
        sim_.SetFaults(f);
    }

    // The cancel byte is written last, without a reply to wait for: give the
    // unit the moment it needs to read it.
    bool EndedWithCancel() {
        auto deadline = std::chrono::steady_clock::now() + 1s;
        for (;;) {
            uint64_t seen = sim_.GetCounters().bytes_received;
            Bytes bytes = sim_.ReceivedBytes();
            if (!bytes.empty() && bytes.back() == LINK_CANCEL) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Each wait gets only the time that is left, so the whole check never takes longer
            // than about one second.
            if (left.count() <= 0) return false;
            sim_.WaitForCounters(
                [seen](const unitsim::Counters& c) { return c.bytes_received > seen; }, left);
        }
    }

    // Declared before d_, so the simulator exists before any record uses the link to it.
    unitsim::Simulator sim_{6};
    std::unique_ptr<CQVDATA> d_;
};

}  // namespace

// --- Live parameters -------------------------------------------------------

struct ParamCase {
    // name becomes the test name, set prepares the record, code and index go to SendParam, and
    // payload is the exact frame the unit must receive.
    const char* name;
    std::function<void(CQVDATA&)> set;
    int code;
    uint8_t index;
    Bytes payload;
};

class LiveParameters : public DeviceTest, public testing::WithParamInterface<ParamCase> {};

// eff_type is set to 0x2E before every case; the effect-group frames expect it as their second
// byte, as the ratio case shows. The whole exchange must begin with LINK_ATTENTION and end with
// LINK_EXECUTE, and exactly the expected payload must be the last frame.
TEST_P(LiveParameters, SendTheirPayloadInOneTransaction) {
    const ParamCase& c = GetParam();
    c.set(*d_);
    d_->eff_type = 0x2E;
    EXPECT_EQ(d_->SendParam(c.code, c.index), LINK_OK);
    EXPECT_EQ(LastFrame(), c.payload);
    Bytes bytes = sim_.ReceivedBytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.front(), LINK_ATTENTION);
    EXPECT_EQ(bytes.back(), LINK_EXECUTE);
}

// The subwoofer volumes go out offset by 30: -10 becomes 0x14 (20) and -30 becomes 0x00. The
// switch cases show inverted encodings: feedback off gives 0xFF, and manual mode (oper_mode 0)
// gives 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Codes, LiveParameters,
    testing::Values(
        ParamCase{"mic_vol", [](CQVDATA& d) { d.mic_vol = 26; }, 0x53D9, 0, {0x53, 0xD9, 0x1A}},
        ParamCase{"subw_vol_plus_30",
                  [](CQVDATA& d) { d.subw_vol = -10; },
                  0x55E7,
                  0,
                  {0x55, 0xE7, 0x14}},
        ParamCase{"disc_subw_plus_30",
                  [](CQVDATA& d) { d.disc_subw_vol = -30; },
                  0x55F6,
                  0,
                  {0x55, 0xF6, 0x00}},
        ParamCase{"music_gain_any_other_index_is_mid",
                  [](CQVDATA& d) { d.music_eq_gain3 = 17; },
                  0x5515,
                  5,
                  {0x55, 0x15, 0x05, 17}},
        ParamCase{"music_freq_index_1_is_treble",
                  [](CQVDATA& d) { d.music_eq_freq1 = 33; },
                  0x5517,
                  1,
                  {0x55, 0x17, 0x01, 33}},
        ParamCase{"mic_eq_gain_band",
                  [](CQVDATA& d) { d.mic_eq_gain[3] = 15; },
                  0x5315,
                  3,
                  {0x53, 0x15, 0x03, 15}},
        ParamCase{"mic_eq_freq_band",
                  [](CQVDATA& d) { d.mic_eq_freq[4] = 40; },
                  0x5317,
                  4,
                  {0x53, 0x17, 0x04, 40}},
        ParamCase{"feedback_off_sends_ff",
                  [](CQVDATA& d) { d.mic_switch = 0; },
                  0x5319,
                  0,
                  {0x53, 0x19, 0xFF}},
        ParamCase{"feedback_on_sends_00",
                  [](CQVDATA& d) { d.mic_switch = 0x40; },
                  0x5319,
                  0,
                  {0x53, 0x19, 0x00}},
        ParamCase{
            "exciter_on_sends_00", [](CQVDATA& d) { d.exc_on = 1; }, 0x5553, 0, {0x55, 0x53, 0x00}},
        ParamCase{"manual_mode_sends_ff",
                  [](CQVDATA& d) { d.oper_mode = 0; },
                  0x55F7,
                  0,
                  {0x55, 0xF7, 0xFF}},
        ParamCase{"remote_input_bit",
                  [](CQVDATA& d) { d.sys_flags1 = 0x08; },
                  0x533B,
                  0,
                  {0x53, 0x3B, 0xFF}},
        ParamCase{"remote_recall_bit_clear",
                  [](CQVDATA& d) { d.sys_flags1 = 0x08; },
                  0x533C,
                  0,
                  {0x53, 0x3C, 0x00}},
        ParamCase{"lock_masks",
                  [](CQVDATA& d) { d.lock_mask_unit[0] = 0x13, d.lock_mask_unit[1] = 0x84; },
                  0x5465,
                  0,
                  {0x54, 0x65, 0x13, 0x84}},
        ParamCase{"ratio_carries_effect_type",
                  [](CQVDATA& d) { d.eff_ratio = 12; },
                  0x570A,
                  0,
                  {0x57, 0x2E, 0x0A, 12}},
        ParamCase{
            "effect_volume", [](CQVDATA& d) { d.eff_vol = 30; }, 0x5717, 0, {0x57, 0x2E, 0x17, 30}},
        ParamCase{"tap_volume_with_its_phase",
                  [](CQVDATA& d) {
                      // Tap volume 100 with phase value 1 goes out as 0xE4, which is 100 plus
                      // 0x80.
                      d.effsub_sel = 22;
                      d.effsub_val[22] = 100;
                      d.effsub_val[39] = 1;
                  },
                  0x57FF,
                  0,
                  {0x57, 0x2E, 0x21, 0xE4}},
        ParamCase{"tap_phase_with_its_volume",
                  [](CQVDATA& d) {
                      // Here the selected value is the phase (1), and the volume 5 from index 21
                      // travels with it: 0x85 is 5 plus 0x80.
                      d.effsub_sel = 38;
                      d.effsub_val[38] = 1;
                      d.effsub_val[21] = 5;
                  },
                  0x57FF,
                  0,
                  {0x57, 0x2E, 0x20, 0x85}},
        ParamCase{"output_volume_goes_to_group_53",
                  [](CQVDATA& d) {
                      // Output volume 30 with its companion value 1 goes out as 0x9E (30 plus
                      // 0x80), in a frame starting with 0x53 rather than 0x57.
                      d.effsub_sel = 47;
                      d.effsub_val[47] = 30;
                      d.effsub_val[48] = 1;
                  },
                  0x57FF,
                  0,
                  {0x53, 0x45, 0x03, 0x9E}},
        ParamCase{"plain_sub_parameter",
                  [](CQVDATA& d) {
                      // A sub-parameter with no companion value sends its value unchanged: 36 goes
                      // out as 36.
                      d.effsub_sel = 33;
                      d.effsub_val[33] = 36;
                  },
                  0x57FF,
                  0,
                  {0x57, 0x2E, 0x18, 36}}),
    [](const testing::TestParamInfo<ParamCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, LogoTravelsAsFortyTwoBytes) {
    // Exactly 20 bytes are copied, without a terminator, filling each line.
    std::memcpy(d_->logo_line1, "MELKARON KARAOKE    ", 20);
    std::memcpy(d_->logo_line2, "ROOM 7              ", 20);
    EXPECT_EQ(d_->SendParam(0x5627, 0), LINK_OK);
    Bytes frame = LastFrame();
    ASSERT_EQ(frame.size(), 42u);
    EXPECT_EQ(0, std::memcmp(frame.data() + 2, "MELKARON KARAOKE    ROOM 7", 26));
    EXPECT_EQ(0, std::memcmp(sim_.State().logo.data(), frame.data() + 2, 40));
}

// A code and index that SendParam must refuse, with the effect sub-parameter selection for the
// 0x57FF code.
struct UnknownParamCase {
    const char* name;
    int code;
    uint8_t index;
    int32_t effsub_sel;
};

class UnknownParameters : public DeviceTest,
                          public testing::WithParamInterface<UnknownParamCase> {};

// Nothing may reach the unit for an unknown code. The same status must come back when the record
// is not connected, so the code is checked regardless of the connection state.
TEST_P(UnknownParameters, AreRefusedWithoutSendingAnything) {
    const UnknownParamCase& c = GetParam();
    d_->effsub_sel = c.effsub_sel;
    EXPECT_EQ(d_->SendParam(c.code, c.index), LINK_UNKNOWN_PARAMETER);
    EXPECT_TRUE(sim_.ReceivedBytes().empty());
    d_->connected = 0;
    EXPECT_EQ(d_->SendParam(c.code, c.index), LINK_UNKNOWN_PARAMETER);
}

// The band and sub-parameter limits pair with the next test: band 4 and sub-parameters 0 and 50
// are accepted, while band 5, band 9, -1 and 51 are refused.
INSTANTIATE_TEST_SUITE_P(
    Codes, UnknownParameters,
    testing::Values(UnknownParamCase{"unknown_code", 0x1234, 0, 0},
                    UnknownParamCase{"code_of_another_group", 0x5627 + 1, 0, 0},
                    UnknownParamCase{"mic_eq_gain_band_5", 0x5315, 5, 0},
                    UnknownParamCase{"mic_eq_freq_band_9", 0x5317, 9, 0},
                    UnknownParamCase{"effect_sub_parameter_minus_1", 0x57FF, 0, -1},
                    UnknownParamCase{"effect_sub_parameter_51", 0x57FF, 0, 51}),
    [](const testing::TestParamInfo<UnknownParamCase>& info) {
        return std::string(info.param.name);
    });

// The three accepted limits must each produce exactly one frame.
TEST_F(DeviceTest, EqualiserBandsAndSubParametersAtTheirLimitsAreSent) {
    EXPECT_EQ(d_->SendParam(0x5315, 4), LINK_OK);
    d_->effsub_sel = 0;
    EXPECT_EQ(d_->SendParam(0x57FF, 0), LINK_OK);
    d_->effsub_sel = 50;
    EXPECT_EQ(d_->SendParam(0x57FF, 0), LINK_OK);
    EXPECT_EQ(sim_.ReceivedFrames().size(), 3u);
}

// The values are read back through a second, freshly connected record, so they come from the unit
// and not from the first record. The negative subwoofer volume -12 must survive the round trip.
TEST_F(DeviceTest, ChangesShowInTheReadBack) {
    d_->mic_vol = 20;
    d_->subw_vol = -12;
    d_->music_balance = 31;
    d_->mic_eq_gain[2] = 14;
    ASSERT_EQ(d_->SendParam(0x53D9, 0), LINK_OK);
    ASSERT_EQ(d_->SendParam(0x55E7, 0), LINK_OK);
    ASSERT_EQ(d_->SendParam(0x5520, 0), LINK_OK);
    ASSERT_EQ(d_->SendParam(0x5315, 2), LINK_OK);

    CQVDATA fresh;
    Connect(fresh);
    ASSERT_EQ(fresh.SendCurrentFromMCU(), 1);
    EXPECT_EQ(fresh.mic_vol, 20);
    EXPECT_EQ(fresh.subw_vol, -12);
    EXPECT_EQ(fresh.music_balance, 31);
    EXPECT_EQ(fresh.mic_eq_gain[2], 14);
}

// --- Current state ------------------------------------------------------------

TEST_F(DeviceTest, CurrentStateIsClampedAndDecoded) {
    // The unit reports a microphone maximum of 40 and a volume of 35. Both must come back as 32:
    // the maximum is clamped first and the volume is then clamped to it. The current-state request
    // must go out as the frame 0x50 0x12.
    unitsim::UnitState s = sim_.State();
    s.current[unitsim::cs::kMicMaxVol] = 40;
    s.current[unitsim::cs::kMicVol] = 35;
    s.current[unitsim::cs::kFlags1] = 0x25;
    s.current[unitsim::cs::kLockMask0] = 0x03;
    s.current[unitsim::cs::kLockMask1] = 0x08;
    sim_.SetState(s);

    ASSERT_EQ(d_->SendCurrentFromMCU(), 1);
    EXPECT_EQ(d_->mic_max_vol, 32);  // clamped before mic_vol is clamped to it
    EXPECT_EQ(d_->mic_vol, 32);
    // Flags byte 0x25 must decode to line input 5, operating mode 1, a locked panel and feedback
    // off.
    EXPECT_EQ(d_->line_input, 5);
    EXPECT_EQ(d_->oper_mode, 1);
    EXPECT_EQ(d_->panel_unlocked, 0);
    EXPECT_EQ(d_->mic_switch, 0);
    EXPECT_EQ(d_->lock_mask[0], 0x03);  // locked: the masks are in force
    EXPECT_EQ(d_->lock_mask_unit[1], 0x08);
    EXPECT_EQ(sim_.ReceivedFrames().back(), Bytes({0x50, 0x12}));
}

// With the panel unlocked, lock_mask reads 0 although the unit holds 0x1F; the unit's mask is kept
// only in lock_mask_unit.
TEST_F(DeviceTest, UnlockedPanelReadsWithoutLockMasksInForce) {
    unitsim::UnitState s = sim_.State();
    s.current[unitsim::cs::kFlags1] = 0x00;
    s.current[unitsim::cs::kLockMask0] = 0x1F;
    sim_.SetState(s);
    ASSERT_EQ(d_->SendCurrentFromMCU(), 1);
    EXPECT_EQ(d_->panel_unlocked, 1);
    EXPECT_EQ(d_->lock_mask[0], 0);
    EXPECT_EQ(d_->lock_mask_unit[0], 0x1F);
}

// The selection frame carries the previous type, 0x00, then the new type. The new effect's
// sub-parameter values must then come from the unit's live record, as checked for reverb time and
// direct volume.
TEST_F(DeviceTest, EffectSelectionReadsTheNewEffectsValues) {
    d_->eff_prev_type = 0x20;
    d_->eff_type = 0x26;
    ASSERT_EQ(d_->SendMICEffsel(), LINK_OK);
    EXPECT_EQ(LastFrame(), Bytes({0x57, 0x20, 0x00, 0x26}));
    unitsim::UnitState s = sim_.State();
    const uint8_t* live = s.Live();
    EXPECT_EQ(d_->effsub_val[33], live[unitsim::pr::kRevTime]);
    EXPECT_EQ(d_->effsub_val[0], live[unitsim::pr::kDirectVolume]);
}

// --- Program memory -----------------------------------------------------------

TEST_F(DeviceTest, RefreshListsTheUnitsPrograms) {
    // Each slot's used flag and trimmed name must match the unit; a slot the unit does not use
    // must have an empty name.
    ASSERT_EQ(d_->SendMemoryRefresh(), 1);
    unitsim::UnitState s = sim_.State();
    for (int k = 0; k < kProgramSlots; ++k) {
        EXPECT_EQ(d_->prog_used[k] != 0, s.programs[k].used) << k;
        std::string want =
            s.programs[k].used
                ? Trimmed(std::string(s.programs[k].name.begin(), s.programs[k].name.end()).c_str())
                : "";
        EXPECT_EQ(Trimmed(d_->prog_name[k]), want) << k;
    }
}

// A used flag left over from before must be cleared when the unit reports the slot empty, and
// every name must become "".
TEST_F(DeviceTest, RefreshOfAnEmptyUnitGivesThirtyEmptySlots) {
    unitsim::UnitState s = sim_.State();
    for (auto& slot : s.programs) slot = unitsim::ProgramSlot{};
    sim_.SetState(s);
    d_->prog_used[3] = 1;
    ASSERT_EQ(d_->SendMemoryRefresh(), 1);
    for (int k = 0; k < kProgramSlots; ++k) {
        EXPECT_EQ(d_->prog_used[k], 0);
        EXPECT_STREQ(d_->prog_name[k], "");
    }
}

// The 17-byte copy includes the terminator. The record keeps all 16 characters, while the unit
// stores only the first 10 and the effect type 0x46 as the first record byte. A refresh then
// replaces the local name with the unit's 10 characters.
TEST_F(DeviceTest, StoreSendsTenNameCharactersAndKeepsSixteen) {
    d_->cur_prog = 12;
    std::memset(d_->prog_new_name, ' ', 16);
    std::memcpy(d_->prog_new_name, "Sixteen Chars!!!", 17);
    d_->eff_type = 0x46;
    ASSERT_EQ(d_->MCUReadFromPC(), 1);
    EXPECT_STREQ(d_->prog_name[12], "Sixteen Chars!!!");
    EXPECT_NE(d_->prog_used[12], 0);

    unitsim::UnitState s = sim_.State();
    ASSERT_TRUE(s.programs[12].used);
    EXPECT_EQ(std::string(s.programs[12].name.begin(), s.programs[12].name.end()), "Sixteen Ch");
    EXPECT_EQ(s.programs[12].record[0], 0x46);

    ASSERT_EQ(d_->SendMemoryRefresh(), 1);
    EXPECT_EQ(Trimmed(d_->prog_name[12]), "Sixteen Ch");
}

TEST_F(DeviceTest, StoreOfAShortNamePadsWithSpaces) {
    d_->cur_prog = 9;
    std::memcpy(d_->prog_new_name, "LongOldName", 12);
    std::strcpy(d_->prog_new_name, "Hi");  // leaves "dOldName" behind the terminator
    // Only "Hi" is sent, padded with spaces to 10 characters; the bytes left behind the terminator
    // must not reach the unit.
    ASSERT_EQ(d_->MCUReadFromPC(), 1);
    unitsim::UnitState s = sim_.State();
    EXPECT_EQ(std::string(s.programs[9].name.begin(), s.programs[9].name.end()), "Hi        ");
}

// Recalling slot 1 sends 0x50 0x2A 0x01 and loads the effect type, music balance and microphone EQ
// gain from that slot's stored record.
TEST_F(DeviceTest, RecallOfAStoredProgramLoadsItsValues) {
    unitsim::UnitState s = sim_.State();
    ASSERT_TRUE(s.programs[1].used);
    d_->cur_prog = 1;
    ASSERT_EQ(d_->MCUSendToPC(), LINK_OK);
    EXPECT_EQ(LastFrame(), Bytes({0x50, 0x2A, 0x01}));
    EXPECT_EQ(d_->eff_type, s.programs[1].record[unitsim::pr::kType]);
    EXPECT_EQ(d_->music_balance, s.programs[1].record[unitsim::pr::kMusicBalance]);
    EXPECT_EQ(d_->mic_eq_gain[1], s.programs[1].record[unitsim::pr::kMicEqGain1]);
}

// The record's values are set beforehand so the test can show that an empty slot leaves them
// alone.
TEST_F(DeviceTest, RecallOfAnEmptySlotReturns11AndChangesNothing) {
    ASSERT_FALSE(sim_.State().programs[20].used);
    d_->cur_prog = 20;
    d_->music_balance = 7;
    d_->eff_type = 0x2E;
    EXPECT_EQ(d_->MCUSendToPC(), LINK_PROGRAM_EMPTY);
    EXPECT_EQ(d_->music_balance, 7);
    EXPECT_EQ(d_->eff_type, 0x2E);
}

// SendMemoryErase(1) erases the current program, slot 0 here, with 0x52 0xD2 0x00 and clears its
// local flag. A refresh must show slot 0 gone and slot 1 kept. SendMemoryErase(-1) sends 0x52 0xB0
// and leaves every slot empty.
TEST_F(DeviceTest, EraseOneAndAll) {
    d_->cur_prog = 0;
    d_->prog_used[0] = 1;
    ASSERT_EQ(d_->SendMemoryErase(1), 1);
    EXPECT_EQ(LastFrame(), Bytes({0x52, 0xD2, 0x00}));
    EXPECT_EQ(d_->prog_used[0], 0);
    ASSERT_EQ(d_->SendMemoryRefresh(), 1);
    EXPECT_EQ(d_->prog_used[0], 0);
    EXPECT_NE(d_->prog_used[1], 0);

    ASSERT_EQ(d_->SendMemoryErase(-1), 1);
    EXPECT_EQ(LastFrame(), Bytes({0x52, 0xB0}));
    ASSERT_EQ(d_->SendMemoryRefresh(), 1);
    for (int k = 0; k < kProgramSlots; ++k) EXPECT_EQ(d_->prog_used[k], 0) << k;
}

TEST_F(DeviceTest, NineProgramCheckAndPresetUpdate) {
    // A 16-byte head followed by nine 48-byte records, 448 bytes in all, each byte set to its
    // index truncated to 8 bits, so every record has distinct content.
    uint8_t src[16 + 9 * 48];
    for (size_t i = 0; i < sizeof src; ++i) src[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(d_->IsSaveNineProg(), 0);  // the demo unit has five programs
    EXPECT_EQ(d_->UpdatePreset(src), LINK_PRESETS_NOT_STORED);

    unitsim::UnitState s = sim_.State();
    for (int k = 0; k < 9; ++k) s.programs[k].used = true;
    sim_.SetState(s);
    EXPECT_EQ(d_->IsSaveNineProg(), 1);
    // Program k must receive source bytes 16 + 48k to 16 + 48k + 47; for k = 2 these are bytes 112
    // to 159.
    ASSERT_EQ(d_->UpdatePreset(src), LINK_OK);
    s = sim_.State();
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(0, std::memcmp(s.programs[k].record.data(), src + 16 + 48 * k, 48)) << k;
    }
}

// START_SAVE must send 0x58 0x0E and store the live effect, program 2's 48 bytes, as the power-on
// effect. START_LOAD on a separately connected record must then bring that effect's type back.
TEST_F(DeviceTest, PowerOnEffectSaveAndLoad) {
    d_->cur_prog = 2;
    ASSERT_EQ(d_->MCUSendToPC(), LINK_OK);  // makes program 2 the live effect
    ASSERT_EQ(d_->START_SAVE(), 1);
    EXPECT_EQ(LastFrame(), Bytes({0x58, 0x0E}));
    unitsim::UnitState s = sim_.State();
    EXPECT_EQ(0, std::memcmp(s.power_on.data(), s.programs[2].record.data(), 48));

    CQVDATA other;
    Connect(other);
    ASSERT_EQ(other.START_LOAD(), 1);
    EXPECT_EQ(other.eff_type, s.power_on[unitsim::pr::kType]);
}

// The recall frame carries the preset slot and a trailing byte, here 0x00. Without a connection,
// the call returns 1 without an exchange.
TEST_F(DeviceTest, PresetRecallSendsTheSlot) {
    d_->cur_preset = 3;
    EXPECT_EQ(d_->RecallPreset(), 1);
    EXPECT_EQ(LastFrame(), Bytes({0x58, 0x12, 0x03, 0x00}));
    d_->connected = 0;
    EXPECT_EQ(d_->RecallPreset(), 1);  // not connected counts as success
}

// The trailing byte repeats the ratio of the last ratio frame sent, 7 here.
TEST_F(DeviceTest, PresetRecallRepeatsTheRatioOfThePrecedingRatioFrame) {
    d_->eff_type = 0x2E;
    d_->eff_ratio = 7;
    ASSERT_EQ(d_->SendParam(0x570A, 0), LINK_OK);
    d_->cur_preset = 2;
    EXPECT_EQ(d_->RecallPreset(), 1);
    EXPECT_EQ(LastFrame(), Bytes({0x58, 0x12, 0x02, 0x07}));
}

// --- Memory image -------------------------------------------------------------

TEST_F(DeviceTest, MemorySaveGivesTheUnitsImage) {
    // The image is pre-filled with 0xEE so untouched bytes show up. Each block holds the slot
    // number, the used flag, the 64-byte record at offset 2 and the 10-byte name at offset 66.
    // Everything after that is zero, and an unused slot is zero from offset 2 on.
    std::vector<uint8_t> image(kMemoryImageSize, 0xEE);
    ASSERT_EQ(d_->MEM_SAVE_FILE_MCU_TO_PC(image.data()), LINK_OK);
    unitsim::UnitState s = sim_.State();
    for (int k = 0; k < kProgramSlots; ++k) {
        const uint8_t* block = image.data() + kMemoryBlockSize * k;
        EXPECT_EQ(block[0], k);
        EXPECT_EQ(block[1], s.programs[k].used ? 1 : 0);
        if (s.programs[k].used) {
            EXPECT_EQ(0, std::memcmp(block + 2, s.programs[k].record.data(), 64)) << k;
            EXPECT_EQ(0, std::memcmp(block + 66, s.programs[k].name.data(), 10)) << k;
        }
        int from = s.programs[k].used ? 76 : 2;
        for (int i = from; i < kMemoryBlockSize; ++i) ASSERT_EQ(block[i], 0) << k << ":" << i;
    }
}

// The image saved from the first unit is loaded into a second simulator whose slots are all empty.
// Afterwards both units' programs must be equal, and the record's list must show the loaded names:
// slot 0 holds Pop Vocal and slot 29 stays unused.
TEST_F(DeviceTest, MemoryLoadIntoAnotherUnitMakesItsProgramsEqual) {
    std::vector<uint8_t> image(kMemoryImageSize);
    ASSERT_EQ(d_->MEM_SAVE_FILE_MCU_TO_PC(image.data()), LINK_OK);
    // Only one default link exists, so the first unit's link is closed before the second unit is
    // opened.
    CloseConnection();

    unitsim::Simulator second(6);
    ASSERT_TRUE(second.Start());
    unitsim::UnitState empty = second.State();
    for (auto& slot : empty.programs) slot = unitsim::ProgramSlot{};
    second.SetState(empty);
    ASSERT_TRUE(testsupport::OpenLinkOn(second.DevicePath()));
    CQVDATA d;
    Connect(d);
    ASSERT_EQ(d.MEM_LOAD_FILE_PC_TO_MCU(image.data()), LINK_OK);
    EXPECT_EQ(second.State().programs, sim_.State().programs);
    EXPECT_EQ(Trimmed(d.prog_name[0]), "Pop Vocal");
    EXPECT_EQ(d.prog_used[29], 0);
}

// A block missing in the middle fails the save with LINK_BLOCK_MISSING and ends it with the cancel
// byte. The same fault later fails a load with LINK_NO_READY.
TEST_F(DeviceTest, AMissingBlockInTheMiddleFailsTheTransfer) {
    unitsim::Faults f;
    f.skip_block = 13;
    sim_.SetFaults(f);
    std::vector<uint8_t> image(kMemoryImageSize);
    EXPECT_EQ(d_->MEM_SAVE_FILE_MCU_TO_PC(image.data()), LINK_BLOCK_MISSING);
    EXPECT_TRUE(EndedWithCancel());

    sim_.SetFaults(unitsim::Faults{});
    ASSERT_EQ(d_->MEM_SAVE_FILE_MCU_TO_PC(image.data()), LINK_OK);
    sim_.SetFaults(f);
    d_->prog_used[5] = 77;
    EXPECT_EQ(d_->MEM_LOAD_FILE_PC_TO_MCU(image.data()), LINK_NO_READY);
    EXPECT_EQ(d_->prog_used[5], 77);  // the list changes only after a complete load
}

// --- Effect presets -----------------------------------------------------------

TEST_F(DeviceTest, ReadingThePresetsFillsSlotsZeroToSix) {
    // The presets are read with the language set to English and the language is set back to
    // Chinese afterwards. Each preset's name is bytes 64 to 79 of its record, and under English
    // both name lists must hold the same text.
    ver_lang = APPLANG_ENGLISH;
    ASSERT_EQ(d_->MCUToPCSaveEffectPreset(), LINK_OK);
    ver_lang = APPLANG_CHINESE;
    unitsim::UnitState s = sim_.State();
    for (int k = 0; k < 7; ++k) {
        const auto& rec = s.presets[k];
        EXPECT_EQ(d_->preset_type[k], rec[0]) << k;
        EXPECT_EQ(d_->preset_val[k][33], rec[unitsim::pr::kRevTime]) << k;
        std::string name(reinterpret_cast<const char*>(rec.data() + 64), 16);
        // The set of characters to trim is built with an explicit length of 2 so it contains NUL;
        // a bare " \0" literal would end before the NUL.
        name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
        EXPECT_EQ(std::string(d_->eff_list[k]).substr(0, name.size()), name) << k;
        EXPECT_STREQ(d_->eff_list[k], d_->eff_list_cn[k]);
    }
}

TEST_F(DeviceTest, AMissingPresetRecordLeavesTheSlotsAlone) {
    unitsim::Faults f;
    f.skip_block = 4;
    sim_.SetFaults(f);
    // A sentinel: although the lost record is block 4, slot 0 must keep 0x99, so a failed read
    // leaves every slot as it was.
    d_->preset_type[0] = 0x99;
    EXPECT_EQ(d_->MCUToPCSaveEffectPreset(), LINK_BLOCK_MISSING);
    EXPECT_EQ(d_->preset_type[0], 0x99);
}

// Writing the presets must end with the frame 0x58 0x17, and the unit's preset 2 must take the
// record's type and reverb time.
TEST_F(DeviceTest, WritingThePresetsReplacesTheUnits) {
    d_->preset_type[2] = 0x8E;
    d_->preset_val[2][33] = 44;
    ASSERT_EQ(d_->UpdateDefaultEffectPreset(), LINK_OK);
    EXPECT_EQ(LastFrame(), Bytes({0x58, 0x17}));
    unitsim::UnitState s = sim_.State();
    EXPECT_EQ(s.presets[2][0], 0x8E);
    EXPECT_EQ(s.presets[2][unitsim::pr::kRevTime], 44);
}

// The live effect is stored as preset 5. Its name comes from the 50th entry of the Chinese list
// and must reach the unit padded with spaces to 16 bytes. The record's own preset name, type and
// values for slot 5 are then updated to match.
TEST_F(DeviceTest, StoringTheLiveEffectAsAPresetUsesThePendingName) {
    ver_lang = APPLANG_ENGLISH;
    d_->cur_preset = 5;
    d_->eff_type = 0x46;
    d_->effsub_val[33] = 52;
    std::strcpy(d_->eff_list_cn[49], "Big Room");
    ASSERT_EQ(d_->PRESET_PC_TO_MCU_EFFECT(), 1);
    ver_lang = APPLANG_CHINESE;
    unitsim::UnitState s = sim_.State();
    EXPECT_EQ(s.presets[5][0], 0x46);
    EXPECT_EQ(s.presets[5][unitsim::pr::kRevTime], 52);
    EXPECT_EQ(0, std::memcmp(s.presets[5].data() + 64, "Big Room        ", 16));
    EXPECT_STREQ(d_->eff_list[5], "Big Room");
    EXPECT_EQ(d_->preset_type[5], 0x46);
    EXPECT_EQ(d_->preset_val[5][33], 52);
}

// --- Transfer progress ----------------------------------------------------------

struct TransferCase {
    const char* name;
    std::function<int(CQVDATA&)> run;
    int success;
    int total;
    int leading_total;  // block count of a transfer the operation runs first, or 0
};

// Records the transfer progress each time the wait hook runs.
class TransferProgress : public DeviceTest, public testing::WithParamInterface<TransferCase> {
protected:
    struct Samples {
        std::vector<std::pair<int, int>> seen;  // done, total
        int idle = 0;                           // calls that found no transfer
    };
    // A static member so it converts to the plain function pointer that SetWaitHook takes; the
    // samples travel through the context pointer.
    static void Sample(void* context) {
        auto* s = static_cast<Samples*>(context);
        int done = -1, total = -1;
        // Each call records the progress while a transfer runs, and otherwise counts an idle call.
        if (GetTransferProgress(&done, &total)) {
            s->seen.emplace_back(done, total);
        } else {
            ++s->idle;
        }
    }
};

// Nine used programs let UpdatePreset pass its check. After the run, the samples of any leading
// transfer are skipped. Every remaining sample must report the expected total, with done never
// falling and never exceeding the total. The count must reach at least total - 2, and at least
// half the block counts must be seen: 15 of 30, or 3 of 7.
TEST_P(TransferProgress, CountsBlocksWhileTheTransferRuns) {
    const TransferCase& c = GetParam();
    unitsim::UnitState s = sim_.State();
    for (int k = 0; k < 9; ++k) s.programs[k].used = true;  // lets UpdatePreset run
    sim_.SetState(s);
    unitsim::Faults f;
    f.reply_delay_ms = 60;  // every wait outlasts the 20 ms hook interval
    sim_.SetFaults(f);

    Samples samples;
    SetWaitHook(&Sample, &samples);
    int status = c.run(*d_);
    SetWaitHook(nullptr, nullptr);
    EXPECT_EQ(status, c.success);

    auto first = samples.seen.begin();
    // Leading samples are recognised only by their total; for the nine-program case these are the
    // 30-block name read that runs first.
    while (c.leading_total && first != samples.seen.end() && first->second == c.leading_total) {
        ++first;
    }
    ASSERT_NE(first, samples.seen.end());
    int last = 0;
    std::set<int> seen;
    for (auto it = first; it != samples.seen.end(); ++it) {
        const auto [done, total] = *it;
        EXPECT_EQ(total, c.total);
        EXPECT_GE(done, last);
        EXPECT_LE(done, total);
        last = done;
        seen.insert(done);
    }
    // Nearly every block is seen; a loaded machine may let a reply in before
    // the hook's turn now and then.
    EXPECT_GE(last, c.total - 2);
    EXPECT_GE(seen.size(), static_cast<size_t>(c.total / 2));
    int done = -1, total = -1;
    // Once the operation has returned, no transfer is running: the call returns 0, sets both
    // outputs to 0 and accepts null pointers.
    EXPECT_EQ(GetTransferProgress(&done, &total), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(GetTransferProgress(nullptr, nullptr), 0);
}

namespace {
// Lives at file scope so the captureless lambdas in the cases can reach it.
uint8_t g_progress_image[kMemoryImageSize];
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, TransferProgress,
    testing::Values(
        TransferCase{"refresh", [](CQVDATA& d) { return d.SendMemoryRefresh(); }, 1, 30, 0},
        TransferCase{"memory_save",
                     [](CQVDATA& d) { return d.MEM_SAVE_FILE_MCU_TO_PC(g_progress_image); },
                     LINK_OK, 30, 0},
        TransferCase{"memory_load",
                     [](CQVDATA& d) {
                         // Numbers the blocks 0 to 29 in their first byte and leaves the rest of
                         // the image zero.
                         for (int k = 0; k < kProgramSlots; ++k) {
                             g_progress_image[kMemoryBlockSize * k] = static_cast<uint8_t>(k);
                         }
                         return d.MEM_LOAD_FILE_PC_TO_MCU(g_progress_image);
                     },
                     LINK_OK, 30, 0},
        TransferCase{"presets_read", [](CQVDATA& d) { return d.MCUToPCSaveEffectPreset(); },
                     LINK_OK, 7, 0},
        TransferCase{"presets_write", [](CQVDATA& d) { return d.UpdateDefaultEffectPreset(); },
                     LINK_OK, 7, 0},
        TransferCase{"nine_programs",
                     [](CQVDATA& d) {
                         // A static buffer, zero-initialised, that the captureless lambda can hand
                         // to UpdatePreset.
                         static uint8_t src[16 + 9 * 48];
                         return d.UpdatePreset(src);
                     },
                     // The check of the nine programs reads names first.
                     LINK_OK, 9, 30}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

// How far a transfer got stays readable after it ended, until the next
// operation begins: the blocks the unit acknowledged (or sent), never the
// block that was written but not answered.
struct EndedTransferCase {
    const char* name;
    unitsim::Faults faults;
    std::function<int(CQVDATA&)> run;
    int status;
    int ended;  // GetLastTransferProgress
    int done;
    int total;
};

class EndedTransfer : public DeviceTest, public testing::WithParamInterface<EndedTransferCase> {};

// After the operation, GetLastTransferProgress returns the expected flag and block counts, even
// with null outputs. The next operation, a plain parameter, must clear the flag and counts to 0.
TEST_P(EndedTransfer, TellsTheBlocksDone) {
    const EndedTransferCase& c = GetParam();
    sim_.SetFaults(c.faults);
    EXPECT_EQ(c.run(*d_), c.status);
    int done = -1, total = -1;
    EXPECT_EQ(GetLastTransferProgress(&done, &total), c.ended);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(GetLastTransferProgress(nullptr, nullptr), c.ended);

    sim_.SetFaults(unitsim::Faults{});
    ASSERT_EQ(d_->SendParam(0x53D9, 0), LINK_OK);
    EXPECT_EQ(GetLastTransferProgress(&done, &total), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 0);
}

namespace {
// Faults that make the unit lose block k.
unitsim::Faults BlockLost(int k) {
    unitsim::Faults f;
    f.skip_block = k;
    return f;
}
// Faults that make the unit answer only its first n frames.
unitsim::Faults AnswersFrames(int n) {
    unitsim::Faults f;
    f.stop_after_frames = n;
    return f;
}
// Loads an all-zero image, so every slot of the unit ends up empty.
int LoadEmptyMemory(CQVDATA& d) {
    static uint8_t image[kMemoryImageSize];
    return d.MEM_LOAD_FILE_PC_TO_MCU(image);
}
}  // namespace

// Only acknowledged blocks count as done. Losing block 13 leaves 13 done of 30, and losing block 0
// leaves 0 done. A first frame that gets no answer leaves no transfer at all, so the flag is 0. A
// plain parameter is no transfer either.
INSTANTIATE_TEST_SUITE_P(
    Transfers, EndedTransfer,
    testing::Values(EndedTransferCase{"memory_load_whole", {}, LoadEmptyMemory, LINK_OK, 1, 30, 30},
                    EndedTransferCase{"memory_load_block_13_lost", BlockLost(13), LoadEmptyMemory,
                                      LINK_NO_READY, 1, 13, 30},
                    EndedTransferCase{"memory_load_block_0_lost", BlockLost(0), LoadEmptyMemory,
                                      LINK_NO_READY, 1, 0, 30},
                    EndedTransferCase{"memory_load_frame_unanswered", AnswersFrames(0),
                                      LoadEmptyMemory, LINK_NO_READY, 0, 0, 0},
                    EndedTransferCase{"presets_write_block_3_lost", BlockLost(3),
                                      [](CQVDATA& d) { return d.UpdateDefaultEffectPreset(); },
                                      LINK_NO_READY, 1, 3, 7},
                    EndedTransferCase{"memory_save_block_5_lost", BlockLost(5),
                                      [](CQVDATA& d) {
                                          static uint8_t image[kMemoryImageSize];
                                          return d.MEM_SAVE_FILE_MCU_TO_PC(image);
                                      },
                                      LINK_BLOCK_MISSING, 1, 5, 30},
                    EndedTransferCase{"no_transfer",
                                      {},
                                      [](CQVDATA& d) { return d.SendParam(0x53D9, 0); },
                                      LINK_OK,
                                      0,
                                      0,
                                      0}),
    [](const testing::TestParamInfo<EndedTransferCase>& info) {
        return std::string(info.param.name);
    });

// An operation ended from the wait hook, as a user's interrupt does it: the
// wait ends at once, the transfer cancels, and every later wait fails at
// once (a connect does not even try), until the abort is lifted.
TEST_F(DeviceTest, AbortedWaitsEndTheTransferWithItsCancel) {
    // The destructor removes the hook and lifts the abort at every exit, including an ASSERT that
    // ends the test early, so later tests do not start with their waits aborted.
    struct Lift {
        ~Lift() {
            SetWaitHook(nullptr, nullptr);
            AbortWaits(0);
        }
    } lift;
    unitsim::Faults f;
    f.reply_delay_ms = 40;  // every wait outlasts the 20 ms hook interval
    sim_.SetFaults(f);
    using Clock = std::chrono::steady_clock;
    // Static so the captureless hook can reach it; reset on each run so the hook aborts only once.
    static Clock::time_point aborted;
    aborted = Clock::time_point{};
    SetWaitHook(
        [](void*) {
            int done = 0;
            // Aborts once at least two blocks have been acknowledged.
            if (aborted == Clock::time_point{} && GetTransferProgress(&done, nullptr) &&
                done >= 2) {
                aborted = Clock::now();
                AbortWaits(1);
            }
        },
        nullptr);
    EXPECT_EQ(LoadEmptyMemory(*d_), LINK_NO_READY);
    const Clock::time_point ended = Clock::now();
    SetWaitHook(nullptr, nullptr);
    ASSERT_NE(aborted, Clock::time_point{});
    // The load must end within 200 ms of the abort, not after its wait has run out.
    EXPECT_LT(ended - aborted, 200ms);
    EXPECT_TRUE(EndedWithCancel());
    int done = -1;
    ASSERT_EQ(GetLastTransferProgress(&done, nullptr), 1);
    EXPECT_GE(done, 2);
    EXPECT_LE(done, 3);  // an acknowledge may have come with the abort
    const unitsim::UnitState unit = sim_.State();
    // The slots loaded before the abort are now empty, since the image is all zero. Slot 4, beyond
    // the point of the abort, must still hold its program.
    for (int k = 0; k < done; ++k) EXPECT_FALSE(unit.programs[k].used) << k;
    EXPECT_TRUE(unit.programs[4].used);

    sim_.SetFaults(unitsim::Faults{});
    sim_.ClearLog();
    // While the abort holds, both a parameter and a fresh connect must fail within 200 ms. For
    // both operations together the unit receives only three bytes: one attention and two cancels.
    const uint64_t before = sim_.GetCounters().bytes_received;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(d_->SendParam(0x53D9, 0), LINK_NO_READY);
    CQVDATA other;
    other.model = 6;
    EXPECT_EQ(other.ConnectDevice(), LINK_NO_READY);
    EXPECT_LT(Clock::now() - start, 200ms);
    ASSERT_TRUE(sim_.WaitForBytes(before + 3, 2s));
    EXPECT_EQ(sim_.ReceivedBytes(), (Bytes{LINK_ATTENTION, LINK_CANCEL, LINK_CANCEL}));

    // The unit drops the block it was receiving only after a quiet moment.
    ASSERT_TRUE(
        sim_.WaitForCounters([](const unitsim::Counters& c) { return c.silence_resets > 0; }, 2s));
    // Once the abort is lifted, operations succeed again.
    AbortWaits(0);
    EXPECT_EQ(d_->SendParam(0x53D9, 0), LINK_OK);
}

// --- Code tables, logo, passwords, lock ----------------------------------------

TEST_F(DeviceTest, CodeTablesTravelBothWays) {
    // The infrared table is 48 bytes in both directions, and sending it also updates the record's
    // copy. The RS-232 table is 64 bytes, split in the record into a 16-byte extension and 48-byte
    // codes.
    ASSERT_EQ(d_->ReceiveIRDA(), 1);
    EXPECT_EQ(0, std::memcmp(d_->ir_code, sim_.State().ir_codes.data(), 48));
    uint8_t ir[48];
    for (int i = 0; i < 48; ++i) ir[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(d_->SendIRDA(ir), 1);
    EXPECT_EQ(0, std::memcmp(sim_.State().ir_codes.data(), ir, 48));
    EXPECT_EQ(0, std::memcmp(d_->ir_code, ir, 48));

    ASSERT_EQ(d_->ReceiveCRS(), 1);
    uint8_t crs[64];
    std::memcpy(crs, d_->crs_ext, 16);
    std::memcpy(crs + 16, d_->crs_code, 48);
    EXPECT_EQ(0, std::memcmp(crs, sim_.State().rs232_codes.data(), 64));
    ASSERT_EQ(d_->SendCRS(crs), 1);
    EXPECT_EQ(0, std::memcmp(d_->crs_ext, crs, 16));
    EXPECT_EQ(0, std::memcmp(d_->crs_code, crs + 16, 48));
    EXPECT_EQ(0, std::memcmp(sim_.State().rs232_codes.data(), crs, 64));
}

// Exactly 40 bytes are written: the sentinel at index 40 must survive. ReadLogo reports success as
// 0.
TEST_F(DeviceTest, LogoReadFillsFortyBytes) {
    uint8_t logo[41];
    std::memset(logo, 0xEE, sizeof logo);
    EXPECT_EQ(d_->ReadLogo(logo), 0);
    EXPECT_EQ(0, std::memcmp(logo, sim_.State().logo.data(), 40));
    EXPECT_EQ(logo[40], 0xEE);
}

// The check frame is 0x56 0x3A, two zero bytes and the four password characters. The change frame
// carries the old password and then the new one, space-padded. After the change, the old password
// must fail and clear sysman_ok.
TEST_F(DeviceTest, AdministratorPasswordCheckAndChange) {
    std::strcpy(d_->sysman_pwd, "0000");
    EXPECT_EQ(d_->SysManLock(), 1);
    EXPECT_EQ(LastFrame(), Bytes({0x56, 0x3A, 0, 0, '0', '0', '0', '0'}));

    uint8_t change[12] = {0x56, 0x3E, 0, 0, '0', '0', '0', '0', '4', '2', ' ', ' '};
    EXPECT_EQ(d_->SendSysManModify(change, 12), LINK_OK);
    std::strcpy(d_->sysman_pwd, "0000");
    EXPECT_EQ(d_->SysManLock(), 0);
    EXPECT_EQ(d_->sysman_ok, 0);
    // The buffer is cleared first, so nothing but the terminator follows "42" before the padding.
    std::memset(d_->sysman_pwd, 0, sizeof d_->sysman_pwd);
    std::strcpy(d_->sysman_pwd, "42");  // short passwords are padded with spaces
    EXPECT_EQ(d_->SysManLock(), 1);
    EXPECT_EQ(LastFrame(), Bytes({0x56, 0x3A, 0, 0, '4', '2', ' ', ' '}));
}

// The lock frame carries both masks and the space-padded password. A wrong unlock password waits
// out at least 900 ms for a confirmation that never comes, then ends with the cancel byte. The
// right password unlocks the panel.
TEST_F(DeviceTest, LockThenUnlockWithTheRightAndTheWrongPassword) {
    d_->lock_mask[0] = 0x11;
    d_->lock_mask[1] = 0x08;
    std::strcpy(d_->lock_pwd, "ab1");
    ASSERT_EQ(d_->LockUnit(), LINK_OK);
    EXPECT_EQ(d_->panel_unlocked, 0);
    EXPECT_EQ(LastFrame(), Bytes({0x54, 0x7A, 0x11, 0x08, 'a', 'b', '1', ' '}));
    EXPECT_TRUE(sim_.State().PanelLocked());

    std::strcpy(d_->unlock_pwd, "zzzz");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d_->UNLockUnit(), LINK_UNLOCK_NOT_CONFIRMED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(d_->panel_unlocked, 0);
    EXPECT_TRUE(EndedWithCancel());

    std::strcpy(d_->unlock_pwd, "ab1");
    EXPECT_EQ(d_->UNLockUnit(), LINK_OK);
    EXPECT_EQ(d_->panel_unlocked, 1);
    EXPECT_FALSE(sim_.State().PanelLocked());
}

// The RS-232 codes are read first; the unit must then see key 7 as the last key sent.
TEST_F(DeviceTest, ExtendedRs232KeyTransmission) {
    ASSERT_EQ(d_->ReceiveCRS(), 1);
    EXPECT_EQ(d_->SendApply(7), 1);
    auto keys = sim_.ReceivedKeys();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), 7);
}

// --- Connection ---------------------------------------------------------------

TEST_F(DeviceTest, DisconnectEndsTheConnection) {
    // Disconnecting sends 0x30 0x00 and clears both connected and sysman_ok. A later parameter
    // must be refused with LINK_NOT_CONNECTED.
    d_->sysman_ok = 1;
    EXPECT_EQ(d_->DisConnectDevice(), LINK_OK);
    EXPECT_EQ(LastFrame(), Bytes({0x30, 0x00}));
    EXPECT_EQ(d_->connected, 0);
    EXPECT_EQ(d_->sysman_ok, 0);
    EXPECT_EQ(d_->SendParam(0x53D9, 0), LINK_NOT_CONNECTED);
}

// Five noise bytes before each reply must not stop the connect, a parameter or a lock from finding
// their replies.
TEST_F(DeviceTest, NoiseBeforeRepliesDoesNotStopScanningReplies) {
    unitsim::Faults f;
    f.noise_bytes = 5;
    sim_.SetFaults(f);
    CQVDATA d;
    Connect(d);
    EXPECT_EQ(d.SendParam(0x53D9, 0), LINK_OK);
    std::strcpy(d.lock_pwd, "1234");
    EXPECT_EQ(d.LockUnit(), LINK_OK);
}

// Stray bytes before a fixed-length record shift it. Every record read must
// fail as if the record had not come, with the cancel byte, and leave the
// caller's record and buffer as they were.
struct ShiftedRecordCase {
    // name labels the case, run performs one record read, and failure is the status it must return
    // when refused.
    const char* name;
    std::function<int(CQVDATA&, uint8_t*)> run;
    int failure;
    // The record is refused as soon as it is seen; otherwise the wait runs
    // out (an effect selection may be 48 or 64 bytes, so 49-63 may still grow).
    bool refused_at_once = true;
};

// Each record read is combined with a number of noise bytes.
class ShiftedRecords : public DeviceTest,
                       public testing::WithParamInterface<std::tuple<ShiftedRecordCase, int>> {};

// The part of the record an operation may fill: everything from the program
// list on (the transfer buffer and link fields before it carry the frames).
Bytes Filled(const CQVDATA& d) {
    // The raw bytes from prog_used to the end of the record; the test compares them before and
    // after a failed read.
    const auto* from = reinterpret_cast<const uint8_t*>(&d.prog_used);
    const auto* end = reinterpret_cast<const uint8_t*>(&d) + sizeof d;
    return Bytes(from, end);
}

// Slot 3 is used, program 3 and preset 2 are selected, and the seed depends on the noise count.
// The read must return its failure value and end with the cancel byte, leave sendstat at 0, change
// no filled field and leave the 0xEE buffer untouched. Reads that refuse at once must do so in
// under 900 ms.
TEST_P(ShiftedRecords, FailLikeAMissingRecordAndChangeNothing) {
    const auto& [c, noise] = GetParam();
    unitsim::UnitState s = sim_.State();
    s.programs[3].used = true;  // something to read in every slot asked for
    sim_.SetState(s);
    d_->cur_prog = 3;
    d_->cur_preset = 2;
    d_->eff_type = 0x46;
    unitsim::Faults f;
    f.noise_bytes = noise;
    f.seed = 1000 + noise;
    sim_.SetFaults(f);

    std::vector<uint8_t> buffer(kMemoryImageSize, 0xEE);
    const Bytes before = Filled(*d_);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.run(*d_, buffer.data()), c.failure);
    if (c.refused_at_once) {
        EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms) << "refused, not timed out";
    }
    EXPECT_TRUE(EndedWithCancel());
    EXPECT_EQ(sendstat.load(), 0);
    EXPECT_TRUE(Filled(*d_) == before) << "the caller's record changed";
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));

    // The same operation goes through once the line is clean.
    sim_.SetFaults(unitsim::Faults{});
    // On a clean line, the same read must return something other than its failure value.
    EXPECT_NE(c.run(*d_, buffer.data()), c.failure);
}

// Twelve reads times three noise counts give 36 tests, each named after the read and its count,
// such as logo_noise_5.
INSTANTIATE_TEST_SUITE_P(
    Records, ShiftedRecords,
    testing::Combine(
        testing::Values(
            ShiftedRecordCase{"current_state",
                              [](CQVDATA& d, uint8_t*) { return d.SendCurrentFromMCU(); }, 0},
            ShiftedRecordCase{"program_names",
                              [](CQVDATA& d, uint8_t*) { return d.SendMemoryRefresh(); }, 0},
            ShiftedRecordCase{"presets",
                              [](CQVDATA& d, uint8_t*) { return d.MCUToPCSaveEffectPreset(); },
                              LINK_BLOCK_MISSING},
            ShiftedRecordCase{"infrared_codes",
                              [](CQVDATA& d, uint8_t*) { return d.ReceiveIRDA(); }, 0},
            ShiftedRecordCase{"rs232_codes", [](CQVDATA& d, uint8_t*) { return d.ReceiveCRS(); },
                              0},
            ShiftedRecordCase{"logo", [](CQVDATA& d, uint8_t* buf) { return d.ReadLogo(buf); }, 1},
            ShiftedRecordCase{
                "memory_image",
                [](CQVDATA& d, uint8_t* buf) { return d.MEM_SAVE_FILE_MCU_TO_PC(buf); },
                LINK_BLOCK_MISSING},
            ShiftedRecordCase{"program", [](CQVDATA& d, uint8_t*) { return d.MCUSendToPC(); },
                              LINK_PROGRAM_EMPTY},
            ShiftedRecordCase{"power_on_effect",
                              [](CQVDATA& d, uint8_t*) { return d.START_LOAD(); }, 0},
            ShiftedRecordCase{"recalled_preset",
                              [](CQVDATA& d, uint8_t*) { return d.RecallPreset(); }, 0},
            ShiftedRecordCase{"effect_selection",
                              [](CQVDATA& d, uint8_t*) { return d.SendMICEffsel(); },
                              LINK_BLOCK_MISSING, false},
            ShiftedRecordCase{"administrator",
                              [](CQVDATA& d, uint8_t*) {
                                  // A password is set so the check has a record to read back.
                                  std::strcpy(d.sysman_pwd, "0000");
                                  return d.SysManLock();
                              },
                              0}),
        testing::Values(1, 2, 5)),
    [](const testing::TestParamInfo<std::tuple<ShiftedRecordCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_noise_" +
               std::to_string(std::get<1>(info.param));
    });

// Each operation's failure value when the unit stops answering after the
// connection, with the cancel byte as the last thing on the wire.
struct SilentCase {
    const char* name;
    std::function<int(CQVDATA&)> run;
    int failure;
};

class SilentUnit : public DeviceTest, public testing::WithParamInterface<SilentCase> {};

// The unit falls silent only after the fixture's connect. Each operation must return its failure
// value, with the cancel byte last on the wire and sendstat back at 0.
TEST_P(SilentUnit, GivesTheFailureValueAndCancels) {
    Silence();
    EXPECT_EQ(GetParam().run(*d_), GetParam().failure);
    EXPECT_TRUE(EndedWithCancel());
    EXPECT_EQ(sendstat.load(), 0);
}

namespace {
// A shared zero buffer for the operations that take one.
uint8_t g_buffer[kMemoryImageSize];
}

// The failure values are the literal returns callers see: 0 for most record reads and writes, 1
// for ReadLogo, whose success is 0, and 2 for the rest.
INSTANTIATE_TEST_SUITE_P(
    Operations, SilentUnit,
    testing::Values(
        SilentCase{"SendParam", [](CQVDATA& d) { return d.SendParam(0x53D9, 0); }, 2},
        SilentCase{"SendMICEffsel", [](CQVDATA& d) { return d.SendMICEffsel(); }, 2},
        SilentCase{"SendCurrentFromMCU", [](CQVDATA& d) { return d.SendCurrentFromMCU(); }, 0},
        SilentCase{"SendMemoryRefresh", [](CQVDATA& d) { return d.SendMemoryRefresh(); }, 0},
        SilentCase{"MCUSendToPC", [](CQVDATA& d) { return d.MCUSendToPC(); }, 2},
        SilentCase{"MCUReadFromPC", [](CQVDATA& d) { return d.MCUReadFromPC(); }, 0},
        SilentCase{"SendMemoryErase", [](CQVDATA& d) { return d.SendMemoryErase(1); }, 0},
        SilentCase{"RecallPreset", [](CQVDATA& d) { return d.RecallPreset(); }, 0},
        SilentCase{"START_SAVE", [](CQVDATA& d) { return d.START_SAVE(); }, 0},
        SilentCase{"START_LOAD", [](CQVDATA& d) { return d.START_LOAD(); }, 0},
        SilentCase{"MEM_LOAD", [](CQVDATA& d) { return d.MEM_LOAD_FILE_PC_TO_MCU(g_buffer); }, 2},
        SilentCase{"MEM_SAVE", [](CQVDATA& d) { return d.MEM_SAVE_FILE_MCU_TO_PC(g_buffer); }, 2},
        SilentCase{"UpdateDefaultEffectPreset",
                   [](CQVDATA& d) { return d.UpdateDefaultEffectPreset(); }, 2},
        SilentCase{"MCUToPCSaveEffectPreset",
                   [](CQVDATA& d) { return d.MCUToPCSaveEffectPreset(); }, 2},
        SilentCase{"PRESET_PC_TO_MCU_EFFECT",
                   [](CQVDATA& d) { return d.PRESET_PC_TO_MCU_EFFECT(); }, 0},
        SilentCase{"ReceiveIRDA", [](CQVDATA& d) { return d.ReceiveIRDA(); }, 0},
        SilentCase{"SendIRDA", [](CQVDATA& d) { return d.SendIRDA(g_buffer); }, 0},
        SilentCase{"ReceiveCRS", [](CQVDATA& d) { return d.ReceiveCRS(); }, 0},
        SilentCase{"SendCRS", [](CQVDATA& d) { return d.SendCRS(g_buffer); }, 0},
        SilentCase{"ReadLogo", [](CQVDATA& d) { return d.ReadLogo(g_buffer); }, 1},
        SilentCase{"SysManLock", [](CQVDATA& d) { return d.SysManLock(); }, 0},
        SilentCase{"LockUnit", [](CQVDATA& d) { return d.LockUnit(); }, 2},
        SilentCase{"UNLockUnit", [](CQVDATA& d) { return d.UNLockUnit(); }, 2},
        SilentCase{"SendApply", [](CQVDATA& d) { return d.SendApply(1); }, 0},
        SilentCase{"DisConnectDevice", [](CQVDATA& d) { return d.DisConnectDevice(); }, 2}),
    [](const testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// A unit slower than the connect's 160 ms attempts, but within the reply
// timeout: it answers every attempt in turn before it acknowledges the
// frame. Those readies are no acknowledgement, and waiting them out is no
// failure: the connect succeeds and the next command gets its own replies.
TEST_F(DeviceTest, ASlowUnitConnectsAfterAnsweringEveryAttempt) {
    // Both delays exceed the 160 ms connect attempts. Clearing connected forces a new connect in
    // each round. The volume, 4 then 9, tells the two rounds' frames apart at the unit, and the
    // faults are cleared before the next round.
    for (const int delay : {400, 900}) {
        SCOPED_TRACE(delay);
        unitsim::Faults f;
        f.reply_delay_ms = delay;
        sim_.SetFaults(f);
        d_->connected = 0;
        ASSERT_EQ(d_->ConnectDevice(), LINK_OK);
        EXPECT_EQ(d_->connected, 1);
        d_->mic_vol = delay / 100;
        EXPECT_EQ(d_->SendParam(0x53D9, 0), LINK_OK);
        EXPECT_EQ(sim_.State().current[unitsim::cs::kMicVol], delay / 100);
        sim_.SetFaults(unitsim::Faults{});
    }
}

// The reply comes 300 ms late and the line is pulled after 100 ms, so the reply never arrives. The
// read must return 0 within 1.5 s, using under 300 ms of CPU, and must set port_lost. A later
// parameter must fail with LINK_NO_READY.
TEST_F(DeviceTest, ACablePulledMidTransferEndsInTimeWithoutSpinning) {
    unitsim::Faults f;
    f.reply_delay_ms = 300;
    sim_.SetFaults(f);
    std::thread puller([this] {
        std::this_thread::sleep_for(100ms);
        sim_.Disconnect();
    });
    double cpu_before = testsupport::ProcessCpuMs();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d_->SendCurrentFromMCU(), 0);
    auto elapsed = std::chrono::steady_clock::now() - start;
    puller.join();
    EXPECT_LT(elapsed, 1500ms);
    EXPECT_LT(testsupport::ProcessCpuMs() - cpu_before, 300.0);
    EXPECT_EQ(npTTYInfo->port_lost.load(), 1);
    EXPECT_EQ(d_->SendParam(0x53D9, 0), LINK_NO_READY);
}

// The cable pulled in the middle of a transfer: the transfer ends at once
// with its failure status, later operations fail at once, and the link says
// why.
struct PulledCase {
    const char* name;
    std::function<int(CQVDATA&)> run;
    int failure;
};

class PulledCable : public DeviceTest, public testing::WithParamInterface<PulledCase> {};

// With replies 20 ms late, the line is pulled once the unit has sent eight more replies, in the
// middle of the transfer. The transfer must end within 200 ms, and the loss must be reported as a
// plain hang-up or as EIO. A parameter and a full connect afterwards must both fail within 200 ms.
TEST_P(PulledCable, EndsTheTransferAtOnceAndEveryOperationAfterIt) {
    const PulledCase& c = GetParam();
    unitsim::Faults f;
    f.reply_delay_ms = 20;  // the transfer takes well over half a second
    sim_.SetFaults(f);
    using Clock = std::chrono::steady_clock;
    Clock::time_point pulled{};
    const uint64_t sent_before = sim_.GetCounters().replies_sent;
    // pulled is written by this thread and read only after join, which orders the two.
    std::thread puller([this, &pulled, sent_before] {
        sim_.WaitForCounters(
            [sent_before](const unitsim::Counters& k) { return k.replies_sent >= sent_before + 8; },
            5s);
        pulled = Clock::now();
        sim_.Disconnect();
    });
    const int status = c.run(*d_);
    const Clock::time_point ended = Clock::now();
    puller.join();
    EXPECT_EQ(status, c.failure);
    EXPECT_LT(ended - pulled, 200ms);
    int why = -1;
    EXPECT_NE(GetPortLost(&why), 0);
    EXPECT_TRUE(why == 0 || why == EIO) << why;  // the hang-up, or a write into it
    EXPECT_EQ(npTTYInfo->port_lost.load(), 1);

    Clock::time_point start = Clock::now();
    EXPECT_EQ(d_->SendParam(0x53D9, 0), LINK_NO_READY);
    CQVDATA other;
    other.model = 6;
    EXPECT_EQ(other.ConnectDevice(), LINK_NO_READY);
    EXPECT_LT(Clock::now() - start, 200ms) << "thirty connect tries and a parameter";
}

// The failure status differs by transfer: LINK_BLOCK_MISSING for the save, LINK_NO_READY for the
// load, and 0 for the name read.
INSTANTIATE_TEST_SUITE_P(
    Transfers, PulledCable,
    testing::Values(PulledCase{"memory_save",
                               [](CQVDATA& d) {
                                   static uint8_t image[kMemoryImageSize];
                                   return d.MEM_SAVE_FILE_MCU_TO_PC(image);
                               },
                               LINK_BLOCK_MISSING},
                    PulledCase{"memory_load",
                               [](CQVDATA& d) {
                                   static uint8_t image[kMemoryImageSize];
                                   return d.MEM_LOAD_FILE_PC_TO_MCU(image);
                               },
                               LINK_NO_READY},
                    PulledCase{"program_names", [](CQVDATA& d) { return d.SendMemoryRefresh(); },
                               0}),
    [](const testing::TestParamInfo<PulledCase>& info) { return std::string(info.param.name); });

// On a line that is still open, GetPortLost returns 0, sets the reason to 0 and accepts a null
// pointer.
TEST_F(DeviceTest, AnOpenPortHasNotGoneAway) {
    int why = -1;
    EXPECT_EQ(GetPortLost(&why), 0);
    EXPECT_EQ(why, 0);
    EXPECT_EQ(GetPortLost(nullptr), 0);
}

// A lossy line: the unit drops or damages a few percent of its replies, or
// puts noise bytes before, inside or after its records. Every multi-block
// transfer and every record read must end byte-identical or with an error
// status, never silently wrong.
struct LossyCase {
    // The seed and the fault rates passed to the simulator for each round.
    uint64_t seed;
    int drop_percent;
    int corrupt_percent;
    int record_noise_percent;
};

class LossyLink : public DeviceTest, public testing::WithParamInterface<LossyCase> {
protected:
    // One record read, chosen by the round, checked against the unit's state.
    // Returns whether it succeeded.
    bool ReadRecordsBack(int round) {
        // The unit's state is taken as the reference before reading. The record is marked
        // connected by hand, so no connect exchange runs under the faults. A failed status returns
        // false; a success must match the reference field by field.
        const unitsim::UnitState unit = sim_.State();
        CQVDATA fresh;
        fresh.connected = 1;
        fresh.model = 6;
        switch (round % 3) {
            case 0: {
                if (fresh.SendMemoryRefresh() != 1) return false;
                for (int k = 0; k < kProgramSlots; ++k) {
                    EXPECT_EQ(fresh.prog_used[k] != 0, unit.programs[k].used) << k;
                    if (unit.programs[k].used) {
                        EXPECT_EQ(0, std::memcmp(fresh.prog_name[k], unit.programs[k].name.data(),
                                                 unitsim::kProgramNameSize))
                            << k;
                    }
                }
                return true;
            }
            case 1: {
                if (fresh.SendCurrentFromMCU() != 1) return false;
                const auto& c = unit.current;
                EXPECT_EQ(fresh.music_vol, c[unitsim::cs::kMusicVol]);
                EXPECT_EQ(fresh.pitch, c[unitsim::cs::kPitch]);
                EXPECT_EQ(fresh.center_delay, c[unitsim::cs::kCenterDelay]);
                EXPECT_EQ(fresh.music_gate, c[unitsim::cs::kMusicGate]);
                EXPECT_EQ(fresh.exc_release, c[unitsim::cs::kExcRelease]);
                EXPECT_EQ(fresh.sys_flags1, c[unitsim::cs::kFlags1]);
                EXPECT_EQ(fresh.effsub_val[33], unit.Live()[unitsim::pr::kRevTime]);
                return true;
            }
            default: {
                uint8_t logo[40];
                if (fresh.ReceiveIRDA() != 1 || fresh.ReceiveCRS() != 1 ||
                    fresh.ReadLogo(logo) != 0) {
                    return false;
                }
                EXPECT_EQ(0, std::memcmp(fresh.ir_code, unit.ir_codes.data(), 48));
                EXPECT_EQ(0, std::memcmp(fresh.crs_ext, unit.rs232_codes.data(), 16));
                EXPECT_EQ(0, std::memcmp(fresh.crs_code, unit.rs232_codes.data() + 16, 48));
                EXPECT_EQ(0, std::memcmp(logo, unit.logo.data(), 40));
                return true;
            }
        }
    }
};

// In each of 25 rounds the reference state is taken with faults off, then the faults go on with a
// seed 101 higher than the last. The rounds cycle through a memory save, a memory load and a
// preset read, followed by one record read. A success must match the reference exactly; a failure
// only counts.
TEST_P(LossyLink, TransfersEndIdenticalOrWithAnError) {
    unitsim::Faults f;
    f.drop_percent = GetParam().drop_percent;
    f.corrupt_percent = GetParam().corrupt_percent;
    f.record_noise_percent = GetParam().record_noise_percent;
    f.seed = GetParam().seed;
    int ok = 0, failed = 0;
    int reads_ok = 0, reads_failed = 0;
    for (int round = 0; round < 25; ++round) {
        sim_.SetFaults(unitsim::Faults{});
        unitsim::UnitState before = sim_.State();
        sim_.SetFaults(f);
        // Each round gets its own fault pattern: with seed 11, the rounds use 11, 112, 213 and so
        // on.
        f.seed += 101;
        std::vector<uint8_t> image(kMemoryImageSize);
        switch (round % 3) {
            case 0: {
                int status = d_->MEM_SAVE_FILE_MCU_TO_PC(image.data());
                if (status != LINK_OK) {
                    ++failed;
                    break;
                }
                ++ok;
                for (int k = 0; k < kProgramSlots; ++k) {
                    const uint8_t* block = image.data() + kMemoryBlockSize * k;
                    ASSERT_EQ(block[1] != 0, before.programs[k].used) << "round " << round;
                    if (before.programs[k].used) {
                        ASSERT_EQ(0, std::memcmp(block + 2, before.programs[k].record.data(), 64));
                        ASSERT_EQ(0, std::memcmp(block + 66, before.programs[k].name.data(), 10));
                    }
                }
                break;
            }
            case 1: {
                // Shift every stored name so a load really changes the unit.
                for (int k = 0; k < kProgramSlots; ++k) {
                    uint8_t* block = image.data() + kMemoryBlockSize * k;
                    block[0] = static_cast<uint8_t>(k);
                    block[1] = before.programs[k].used ? 1 : 0;
                    if (!block[1]) continue;
                    std::memcpy(block + 2, before.programs[k].record.data(), 64);
                    std::memcpy(block + 66, before.programs[k].name.data(), 10);
                    // The first letter of each stored name depends on the round: round 1 gives 'B'
                    // and round 4 gives 'E'. A successful load must therefore show on the unit.
                    block[66] = static_cast<uint8_t>('A' + round % 26);
                }
                int status = d_->MEM_LOAD_FILE_PC_TO_MCU(image.data());
                if (status != LINK_OK) {
                    ++failed;
                    break;
                }
                ++ok;
                unitsim::UnitState after = sim_.State();
                for (int k = 0; k < kProgramSlots; ++k) {
                    if (!before.programs[k].used) continue;
                    ASSERT_EQ(after.programs[k].name[0], 'A' + round % 26) << "round " << round;
                }
                break;
            }
            case 2: {
                CQVDATA fresh;
                fresh.connected = 1;
                fresh.model = 6;
                if (fresh.MCUToPCSaveEffectPreset() != LINK_OK) {
                    ++failed;
                    break;
                }
                ++ok;
                for (int k = 0; k < 7; ++k) {
                    // The record is zeroed, filled from slot k, and compared at byte 0 and at the
                    // ranges 13 to 20 and 35 to 47.
                    uint8_t rec[80];
                    std::memset(rec, 0, sizeof rec);
                    fresh.PresetDataToBuf(rec, k);
                    ASSERT_EQ(rec[0], before.presets[k][0]) << "round " << round;
                    ASSERT_EQ(0, std::memcmp(rec + 13, before.presets[k].data() + 13, 8));
                    ASSERT_EQ(0, std::memcmp(rec + 35, before.presets[k].data() + 35, 13));
                }
                break;
            }
        }
        if (ReadRecordsBack(round)) {
            ++reads_ok;
        } else {
            ++reads_failed;
        }
        // An ASSERT in the switch ends the test body at once. The EXPECTs in ReadRecordsBack only
        // record a failure, so the loop stops here and names the round.
        if (HasFatalFailure() || HasNonfatalFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
    EXPECT_GT(ok, 0);
    EXPECT_GT(reads_ok, 0);
    EXPECT_GT(failed + ok, 0);
    // The counts go into the test report as properties.
    RecordProperty("transfers_ok", ok);
    RecordProperty("transfers_failed", failed);
    RecordProperty("reads_ok", reads_ok);
    RecordProperty("reads_failed", reads_failed);
}

// Seed 11 appears twice, but the suffixes keep the names apart: seed_11_lossy and
// seed_11_record_noise.
INSTANTIATE_TEST_SUITE_P(Seeds, LossyLink,
                         testing::Values(LossyCase{11, 1, 1, 0}, LossyCase{23, 1, 1, 0},
                                         LossyCase{37, 1, 1, 0}, LossyCase{59, 1, 1, 0},
                                         LossyCase{11, 0, 0, 3}, LossyCase{71, 0, 0, 3},
                                         LossyCase{97, 1, 1, 2}),
                         [](const testing::TestParamInfo<LossyCase>& info) {
                             const LossyCase& c = info.param;
                             return "seed_" + std::to_string(c.seed) +
                                    (c.drop_percent ? "_lossy" : "") +
                                    (c.record_noise_percent ? "_record_noise" : "");
                         });
