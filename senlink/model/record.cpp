/*
 * Builds the default state of a CQVDATA record. The constructor zeroes the whole object, sets the
 * link fields and then calls InitData. InitData fills in the factory and generic effect presets,
 * EQ presets, program slots, lock state, live volumes, remote-code tables and key names. InitData
 * reads model, so the model already stored when it runs decides whether the lower direct volume is
 * used. Assignment copies the record byte for byte.
 */
#include <cstring>

#include "senlink/senlink.h"

namespace {

// One factory effect slot: its type and ratio, and the preset_val values InitData writes at
// sub-parameter 0, 1-6 and 33-38.
struct FactoryPreset {
    uint8_t type;
    uint8_t ratio;
    int direct;     // sub-parameter 0
    int echo[6];    // sub-parameters 1-6
    int reverb[6];  // sub-parameters 33-38
};

// Indices 36-38 of slots 0-3 lie outside the catalogue ranges; the unit
// ships them that way, so they are kept as they are.
constexpr FactoryPreset kFactoryPresets[] = {
    {42, 10, 96, {25, 67, 73, 91, 1, 4}, {36, 3, 86, 93, 0, 5}},
    {46, 10, 100, {20, 67, 81, 59, 0, 6}, {30, 3, 90, 90, 1, 5}},
    {46, 10, 96, {24, 71, 70, 91, 1, 2}, {38, 3, 85, 93, 0, 2}},
    {6, 20, 100, {0, 0, 0, 0, 0, 0}, {36, 3, 97, 81, 0, 6}},
    {32, 0, 100, {23, 60, 90, 91, 1, 6}, {0, 0, 0, 0, 0, 0}},
    {32, 0, 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    {64, 0, 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
};
// Seven factory rows here. Slots from kFactorySlots up to kGenericSlotsEnd-1 are filled by the
// generic loop instead.
constexpr int kFactorySlots = sizeof kFactoryPresets / sizeof kFactoryPresets[0];
constexpr int kGenericSlotsEnd = 28;  // slots 7-27: type = slot - 6
// Every one of the 30 EQ preset slots gets the same defaults: frequencies 10, 20, 0, 0 and gain 9
// on all four bands.
constexpr int kEqPresetSlots = 30;

// The ZRN5.2B (model 6) ships its presets with a lower direct volume.
constexpr uint8_t kQuietModel = 6;
// Replaces every non-zero direct volume, in factory and generic slots alike, when model equals
// kQuietModel.
constexpr int kQuietDirectVolume = 71;

// Must match the row count of key_name; the static_assert in InitData checks this.
constexpr int kKeyNameCount = 48;
const char* const kKeyNames[kKeyNameCount] = {
    "\xd3\xc3\xbb\xa7\xc2\xeb",                          // 0 用户码
    "\xbb\xb0\xcd\xb2\xd2\xf4\xc1\xbf+",                 // 1 话筒音量+
    "\xbb\xb0\xcd\xb2\xd2\xf4\xc1\xbf-",                 // 2 话筒音量-
    "\xd0\xa7\xb9\xfb\xd2\xf4\xc1\xbf+",                 // 3 效果音量+
    "\xd0\xa7\xb9\xfb\xd2\xf4\xc1\xbf-",                 // 4 效果音量-
    "\xd6\xd0\xd6\xc3\xd2\xf4\xc1\xbf+",                 // 5 中置音量+
    "\xd6\xd0\xd6\xc3\xd2\xf4\xc1\xbf-",                 // 6 中置音量-
    "\xd0\xa7\xb9\xfb\xc4\xa3\xca\xbd\xb5\xdd\xd4\xf6",  // 7 效果模式递增
    "\xd0\xa7\xb9\xfb\xc4\xa3\xca\xbd\xb8\xb4\xce\xbb",  // 8 效果模式复位
    "\xd0\xa7\xb9\xfb\xc4\xa3\xca\xbd\xb5\xdd\xbc\xf5",  // 9 效果模式递减
    "\xd2\xf4\xc0\xd6\xd2\xf4\xc1\xbf+",                 // 10 音乐音量+
    "\xd2\xf4\xc0\xd6\xd2\xf4\xc1\xbf-",                 // 11 音乐音量-
    "\xb3\xac\xb5\xcd\xd2\xf4\xd2\xf4\xc1\xbf+",         // 12 超低音音量+
    "\xb3\xac\xb5\xcd\xd2\xf4\xd2\xf4\xc1\xbf-",         // 13 超低音音量-
    "\xc9\xfd\xb5\xf7",                                  // 14 升调
    "\xbd\xb5\xb5\xf7",                                  // 15 降调
    "b7",                                                // 16 b7
    "b6",                                                // 17 b6
    "b5",                                                // 18 b5
    "b4",                                                // 19 b4
    "b3",                                                // 20 b3
    "b2",                                                // 21 b2
    "b1",                                                // 22 b1
    "0",                                                 // 23 0
    "#1",                                                // 24 #1
    "#2",                                                // 25 #2
    "#3",                                                // 26 #3
    "#4",                                                // 27 #4
    "#5",                                                // 28 #5
    "#6",                                                // 29 #6
    "#7",                                                // 30 #7
    "\xd2\xf4\xc0\xd6\xbe\xb2\xd2\xf4",                  // 31 音乐静音
    "\xbf\xaa\xbb\xfa\xd0\xa7\xb9\xfb",                  // 32 开机效果
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "1",  // 33 用户程式1
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "2",  // 34 用户程式2
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "3",  // 35 用户程式3
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "4",  // 36 用户程式4
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "5",  // 37 用户程式5
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "6",  // 38 用户程式6
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "7",  // 39 用户程式7
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "8",  // 40 用户程式8
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "9",  // 41 用户程式9
    "\xd3\xc3\xbb\xa7\xb3\xcc\xca\xbd"
    "10",  // 42 用户程式10
    "\xd0\xa7\xb9\xfb\xd4\xa4\xc9\xe8"
    "1",  // 43 效果预设1
    "\xd0\xa7\xb9\xfb\xd4\xa4\xc9\xe8"
    "2",  // 44 效果预设2
    "\xd0\xa7\xb9\xfb\xd4\xa4\xc9\xe8"
    "3",  // 45 效果预设3
    "\xd0\xa7\xb9\xfb\xd4\xa4\xc9\xe8"
    "4",  // 46 效果预设4
    "\xd0\xa7\xb9\xfb\xd4\xa4\xc9\xe8"
    "5",  // 47 效果预设5
};

}  // namespace

// The link fields are set before InitData because InitData reads model. With model 0 the quiet
// volumes are not chosen here.
CQVDATA::CQVDATA() {
    // Members InitData leaves alone start from zero.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    connected = 0;
    model = 0;
    unit_addr = 20;
    reserved_b = 3;
    InitData();
}

// Self-assignment is skipped because memcpy onto the same object would have overlapping source and
// destination.
CQVDATA& CQVDATA::operator=(const CQVDATA& other) {
    if (this != &other) {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(*this));
    }
    return *this;
}

// Resets presets, programs, lock and live values. It never writes connected, model, unit_addr or
// reserved_b.
void CQVDATA::InitData() {
    std::memset(preset_val, 0, sizeof preset_val);
    std::memset(preset_eq_freq, 0, sizeof preset_eq_freq);
    std::memset(preset_eq_gain, 0, sizeof preset_eq_gain);
    cur_preset = 0;

    // Example: with model 6, slot 0 direct 96 becomes 71, slot 5 direct 0 stays 0, and generic
    // slots get 71 instead of 100.
    const bool quiet = model == kQuietModel;
    for (int s = 0; s < kFactorySlots; ++s) {
        const FactoryPreset& f = kFactoryPresets[s];
        preset_type[s] = f.type;
        preset_ratio[s] = f.ratio;
        // Slots without a direct path stay at 0 on every model.
        preset_val[s][0] = (quiet && f.direct != 0) ? kQuietDirectVolume : f.direct;
        for (int k = 0; k < 6; ++k) {
            preset_val[s][1 + k] = f.echo[k];
            preset_val[s][33 + k] = f.reverb[k];
        }
    }
    // Generic slots get type slot-6, so slot 7 is type 1 and slot 27 is type 21, with ratio 20.
    // Only the direct value is set; their other sub-parameters keep the zeros from the memset
    // above.
    for (int s = kFactorySlots; s < kGenericSlotsEnd; ++s) {
        preset_type[s] = static_cast<uint8_t>(s - 6);
        preset_ratio[s] = 20;
        preset_val[s][0] = quiet ? kQuietDirectVolume : 100;
    }
    for (int s = 0; s < kEqPresetSlots; ++s) {
        preset_eq_freq[s][0] = 10;
        preset_eq_freq[s][1] = 20;
        preset_eq_freq[s][2] = 0;
        preset_eq_freq[s][3] = 0;
        for (int b = 0; b < 4; ++b) preset_eq_gain[s][b] = 9;
    }

    cur_prog = 0;
    for (int i = 0; i < kProgramSlots; ++i) {
        prog_used[i] = 0;
        // The name is space-filled and then ended at byte 0, so it reads as empty. Byte 16
        // terminates a full 16-character name, so each row holds at least 17 bytes.
        std::memset(prog_name[i], ' ', 16);
        prog_name[i][0] = '\0';
        prog_name[i][16] = '\0';
    }
    prog_spare = 0;

    panel_unlocked = 1;
    sysman_ok = 0;
    std::memset(lock_pwd, 0, sizeof lock_pwd);
    lock_mask[0] = 0;
    lock_mask[1] = 0;

    mic_init_vol = 32;
    mic_max_vol = 32;
    mic_gate = 0;
    mic_switch = 0;
    eff_type = 32;
    effsub_sel = 0;
    center_vol = 30;
    center_trim_b = 30;
    center_trim_a = 30;

    InitEff();

    // Mic EQ uses indices 1-4 here; index 0 keeps the zero from construction.
    mic_eq_gain[1] = 9;
    mic_eq_gain[2] = 9;
    mic_eq_gain[3] = 9;
    mic_eq_gain[4] = 9;
    mic_eq_freq[1] = 10;
    mic_eq_freq[2] = 20;
    mic_eq_freq[3] = 0;
    mic_eq_freq[4] = 0;
    mic_vol = mic_init_vol;
    eff_max_vol = 30;
    eff_init_vol = 30;
    eff_vol = 30;
    eff_ratio = 0;

    exc_level = 0;
    exc_sens = 0;
    exc_gain = 0;
    exc_attack = 0;
    exc_release = 0;
    exc_on = 0;
    music_vol = 30;
    music_init_vol = 30;
    music_max_vol = 30;
    subw_vol = 0;
    subw_init_vol = 0;
    subw_max_vol = 0;
    center_delay = 0;
    music_gate = 0;
    pitch = 7;
    music_balance = 20;
    music_eq_gain1 = 12;
    music_eq_gain2 = 12;
    music_eq_gain3 = 12;
    music_eq_freq1 = 0;
    music_eq_freq2 = 40;
    music_eq_freq3 = 8;
    subw_freq = 0;
    line_input = 0;
    sing_subw_vol = 0;
    disc_subw_vol = 0;
    oper_mode = 1;

    // Identity tables: entry i holds i. The static_assert keeps the shared loop inside both
    // ir_code and crs_code.
    for (size_t i = 0; i < sizeof crs_ext; ++i) crs_ext[i] = static_cast<uint8_t>(i);
    static_assert(sizeof crs_code == sizeof ir_code);
    for (size_t i = 0; i < sizeof ir_code; ++i) {
        ir_code[i] = static_cast<uint8_t>(i);
        crs_code[i] = static_cast<uint8_t>(i);
    }
    crs_mode = 0;
    static_assert(kKeyNameCount == sizeof key_name / sizeof key_name[0]);
    // Each row is zeroed first and strncpy copies at most size-1 bytes, so every name ends in NUL
    // even when it is cut short.
    for (int i = 0; i < kKeyNameCount; ++i) {
        std::memset(key_name[i], 0, sizeof key_name[i]);
        std::strncpy(key_name[i], kKeyNames[i], sizeof key_name[i] - 1);
    }

    center_eff_vol = 20;
    mic_hpf = 0;
    music_hpf = 0;
}
