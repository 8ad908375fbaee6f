/*
 * Builds the effect catalogue in CQVDATA: the echo and reverb kind names, the combined effect
 * list, and every sub-parameter's names, command code and range. It also maps an effect type to
 * the rows it displays and formats sub-parameter values as text. InitEff fills the names and
 * resets the sub-parameters through InitEffBase. InitEffData loads a preset slot into the live
 * values, then InitEffectType rebuilds effsub_pos. mic_GetSubFix and mic_GetPresetSubFix turn a
 * displayed row back into a sub-parameter index.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "senlink/senlink.h"

namespace {

// A kind's two display names, copied into the matching CQVDATA name arrays.
struct KindName {
    const char* name;
    const char* name_cn;
};

// Entry 0 is the "Off" kind; InitEff leaves it out of eff_list.
constexpr KindName kEchoKinds[] = {
    {"Off", "\xb9\xd8\xb1\xd5"},                                          // 关闭
    {"Echo", "\xbb\xd8\xc9\xf9"},                                         // 回声
    {"Stereo Echo", "\xc1\xa2\xcc\xe5\xc9\xf9\xbb\xd8\xc9\xf9"},          // 立体声回声
    {"Stereo Triplet Echo", "\xc8\xfd\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9"},  // 三抽头回声
    {"M.Tap Echo", "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9"},           // 多抽头回声
};

constexpr KindName kReverbKinds[] = {
    {"Off", "\xb9\xd8\xb1\xd5"},  // 关闭
    {"Short Room A",
     "\xd0\xa1\xb7\xbf\xbc\xe4"
     "A"},  // 小房间A
    {"Short Room B",
     "\xd0\xa1\xb7\xbf\xbc\xe4"
     "B"},  // 小房间B
    {"Short Room C",
     "\xd0\xa1\xb7\xbf\xbc\xe4"
     "C"},  // 小房间C
    {"Room A",
     "\xb7\xbf\xbc\xe4"
     "A"},  // 房间A
    {"Room B",
     "\xb7\xbf\xbc\xe4"
     "B"},  // 房间B
    {"Small Hall A",
     "\xd0\xa1\xcc\xfc"
     "A"},  // 小厅A
    {"Small Hall B",
     "\xd0\xa1\xcc\xfc"
     "B"},  // 小厅B
    {"Large Hall A",
     "\xb4\xf3\xcc\xfc"
     "A"},  // 大厅A
    {"Large Hall B",
     "\xb4\xf3\xcc\xfc"
     "B"},                                // 大厅B
    {"Short Plate", "\xb8\xd6\xb0\xe5"},  // 钢板
    {"Vocal Plate", "\xc8\xcb\xc9\xf9"},  // 人声
    {"Church A",
     "\xbd\xcc\xcc\xc3"
     "A"},  // 教堂A
    {"Church B",
     "\xbd\xcc\xcc\xc3"
     "B"},                                      // 教堂B
    {"Cathedral", "\xb4\xf3\xbd\xcc\xcc\xc3"},  // 大教堂
};

constexpr KindName kPresetNames[] = {
    {"Preset1",
     "\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb"
     "1"},  // 预置效果1
    {"Preset2",
     "\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb"
     "2"},  // 预置效果2
    {"Preset3",
     "\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb"
     "3"},  // 预置效果3
    {"Preset4",
     "\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb"
     "4"},  // 预置效果4
    {"Preset5",
     "\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb"
     "5"},  // 预置效果5
    {"Preset6",
     "\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb"
     "6"},  // 预置效果6
    {"Preset7",
     "\xd4\xa4\xd6\xc3\xd0\xa7\xb9\xfb"
     "7"},  // 预置效果7
};

// Chooses how mic_SetSubValShow turns a stored value into text.
enum Display { kPercent, kTenMs, kHertz, kKiloHertz, kPlain, kSeconds, kDecibel, kPhase };

// code becomes effsub_cmd and max becomes effsub_max; every sub-parameter gets a minimum of 0.
struct SubParam {
    const char* name;
    const char* name_cn;
    uint16_t code;
    int max;
    Display display;
};

// Indexed by sub-parameter number. Entries 28-32 repeat the codes of 2-6, because simple echo
// kinds use values 1-6 and the tap kinds use 7 and 28-32. Entries 38-44 share their codes with the
// tap volumes 21-27, since each travels as the phase bit of the volume byte. Entries 45-50 are
// volume and phase pairs under codes 0x4501-0x4503.
constexpr SubParam kSubParams[kEffSubCount] = {
    {"Direct Volume", "\xd6\xb1\xb4\xef\xc9\xf9", 0x571F, 100, kPercent},       // 0 直达声
    {"Echo Time", "\xbb\xd8\xc9\xf9\xca\xb1\xbc\xe4", 0x5710, 120, kTenMs},     // 1 回声时间
    {"Echo Depth", "\xbb\xd8\xc9\xf9\xc9\xee\xb6\xc8", 0x5711, 100, kPercent},  // 2 回声深度
    {"Echo HDAMP", "\xbb\xd8\xc9\xf9\xb8\xdf\xc6\xb5\xbc\xa4\xc0\xf8", 0x5712, 100,
     kPercent},  // 3 回声高频激励
    {"Echo LDAMP", "\xbb\xd8\xc9\xf9\xb5\xcd\xc6\xb5\xbc\xa4\xc0\xf8", 0x5713, 100,
     kPercent},  // 4 回声低频激励
    {"Echo Highpass", "\xbb\xd8\xc9\xf9\xb8\xdf\xcd\xa8", 0x5714, 19, kHertz},    // 5 回声高通
    {"Echo Lowpass", "\xbb\xd8\xc9\xf9\xb5\xcd\xcd\xa8", 0x5715, 8, kKiloHertz},  // 6 回声低通
    {"Main Tap delay", "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd6\xf7\xd1\xd3\xca\xb1", 0x5727,
     120, kTenMs},  // 7 多抽头回声主延时
    {"Sub1 Tap delay",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd1\xd3\xca\xb1"
     "1",
     0x5728, 100, kPercent},  // 8 多抽头回声延时1
    {"Sub2 Tap delay",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd1\xd3\xca\xb1"
     "2",
     0x5729, 100, kPercent},  // 9 多抽头回声延时2
    {"Sub3 Tap delay",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd1\xd3\xca\xb1"
     "3",
     0x572A, 100, kPercent},  // 10 多抽头回声延时3
    {"Sub4 Tap delay",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd1\xd3\xca\xb1"
     "4",
     0x572B, 100, kPercent},  // 11 多抽头回声延时4
    {"Sub5 Tap delay",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd1\xd3\xca\xb1"
     "5",
     0x572C, 100, kPercent},  // 12 多抽头回声延时5
    {"Sub6 Tap delay",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd1\xd3\xca\xb1"
     "6",
     0x572D, 100, kPercent},  // 13 多抽头回声延时6
    {"Main Tap Fine", "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd6\xf7\xcf\xb8\xb5\xf7", 0x5730,
     127, kPlain},  // 14 多抽头回声主细调
    {"Sub1 Tap Fine",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xcf\xb8\xb5\xf7"
     "1",
     0x5731, 127, kPlain},  // 15 多抽头回声细调1
    {"Sub2 Tap Fine",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xcf\xb8\xb5\xf7"
     "2",
     0x5732, 127, kPlain},  // 16 多抽头回声细调2
    {"Sub3 Tap Fine",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xcf\xb8\xb5\xf7"
     "3",
     0x5733, 127, kPlain},  // 17 多抽头回声细调3
    {"Sub4 Tap Fine",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xcf\xb8\xb5\xf7"
     "4",
     0x5734, 127, kPlain},  // 18 多抽头回声细调4
    {"Sub5 Tap Fine",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xcf\xb8\xb5\xf7"
     "5",
     0x5735, 127, kPlain},  // 19 多抽头回声细调5
    {"Sub6 Tap Fine",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xcf\xb8\xb5\xf7"
     "6",
     0x5736, 127, kPlain},  // 20 多抽头回声细调6
    {"Main Tap Volume", "\xbb\xd8\xc9\xf9\xd6\xf7\xd2\xf4\xc1\xbf", 0x5720, 100,
     kPercent},  // 21 回声主音量
    {"Sub1 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd2\xf4\xc1\xbf"
     "1",
     0x5721, 100, kPercent},  // 22 多抽头回声音量1
    {"Sub2 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd2\xf4\xc1\xbf"
     "2",
     0x5722, 100, kPercent},  // 23 多抽头回声音量2
    {"Sub3 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd2\xf4\xc1\xbf"
     "3",
     0x5723, 100, kPercent},  // 24 多抽头回声音量3
    {"Sub4 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd2\xf4\xc1\xbf"
     "4",
     0x5724, 100, kPercent},  // 25 多抽头回声音量4
    {"Sub5 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd2\xf4\xc1\xbf"
     "5",
     0x5725, 100, kPercent},  // 26 多抽头回声音量5
    {"Sub6 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9\xd2\xf4\xc1\xbf"
     "6",
     0x5726, 100, kPercent},  // 27 多抽头回声音量6
    {"Echo Depth", "\xbb\xd8\xc9\xf9\xc9\xee\xb6\xc8", 0x5711, 100, kPercent},  // 28 回声深度
    {"Echo HDAMP", "\xbb\xd8\xc9\xf9\xb8\xdf\xc6\xb5\xbc\xa4\xc0\xf8", 0x5712, 100,
     kPercent},  // 29 回声高频激励
    {"Echo LDAMP", "\xbb\xd8\xc9\xf9\xb5\xcd\xc6\xb5\xbc\xa4\xc0\xf8", 0x5713, 100,
     kPercent},  // 30 回声低频激励
    {"Echo Highpass", "\xbb\xd8\xc9\xf9\xb8\xdf\xcd\xa8", 0x5714, 19, kHertz},    // 31 回声高通
    {"Echo Lowpass", "\xbb\xd8\xc9\xf9\xb5\xcd\xcd\xa8", 0x5715, 8, kKiloHertz},  // 32 回声低通
    {"Rev Time", "\xbb\xec\xcf\xec\xca\xb1\xbc\xe4", 0x5718, 60, kSeconds},       // 33 混响时间
    {"Rev Pre_delay", "\xbb\xec\xcf\xec\xd4\xa4\xd1\xd3\xca\xb1", 0x5719, 20,
     kTenMs},  // 34 混响预延时
    {"Rev HDAMP", "\xbb\xec\xcf\xec\xb8\xdf\xc6\xb5\xbc\xa4\xc0\xf8", 0x571A, 100,
     kPercent},  // 35 混响高频激励
    {"Rev Highpass", "\xbb\xec\xcf\xec\xb8\xdf\xcd\xa8", 0x571C, 19, kHertz},    // 36 混响高通
    {"Rev Lowpass", "\xbb\xec\xcf\xec\xb5\xcd\xcd\xa8", 0x571D, 8, kKiloHertz},  // 37 混响低通
    {"Main Tap Volume", "\xbb\xd8\xc9\xf9\xd6\xf7\xd2\xf4\xc1\xbf\xcf\xe0\xce\xbb", 0x5720, 1,
     kPhase},  // 38 回声主音量相位
    {"Sub1 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9"
     "1\xcf\xe0\xce\xbb",
     0x5721, 1, kPhase},  // 39 多抽头回声1相位
    {"Sub2 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9"
     "2\xcf\xe0\xce\xbb",
     0x5722, 1, kPhase},  // 40 多抽头回声2相位
    {"Sub3 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9"
     "3\xcf\xe0\xce\xbb",
     0x5723, 1, kPhase},  // 41 多抽头回声3相位
    {"Sub4 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9"
     "4\xcf\xe0\xce\xbb",
     0x5724, 1, kPhase},  // 42 多抽头回声4相位
    {"Sub5 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9"
     "5\xcf\xe0\xce\xbb",
     0x5725, 1, kPhase},  // 43 多抽头回声5相位
    {"Sub6 Tap Volume",
     "\xb6\xe0\xb3\xe9\xcd\xb7\xbb\xd8\xc9\xf9"
     "6\xcf\xe0\xce\xbb",
     0x5726, 1, kPhase},  // 44 多抽头回声6相位
    {"Echo Output Volume", "\xbb\xd8\xc9\xf9\xca\xe4\xb3\xf6\xd2\xf4\xc1\xbf", 0x4502, 30,
     kDecibel},  // 45 回声输出音量
    {"Echo Output Phase", "\xbb\xd8\xc9\xf9\xca\xe4\xb3\xf6\xcf\xe0\xce\xbb", 0x4502, 1,
     kPhase},  // 46 回声输出相位
    {"Rev  Output Volume", "\xbb\xec\xcf\xec\xca\xe4\xb3\xf6\xd2\xf4\xc1\xbf", 0x4503, 30,
     kDecibel},  // 47 混响输出音量
    {"Rev  Output Phase", "\xbb\xec\xcf\xec\xca\xe4\xb3\xf6\xcf\xe0\xce\xbb", 0x4503, 1,
     kPhase},  // 48 混响输出相位
    {"Dir  Output Volume", "\xd6\xb1\xb4\xef\xc9\xf9\xca\xe4\xb3\xf6\xd2\xf4\xc1\xbf", 0x4501, 30,
     kDecibel},  // 49 直达声输出音量
    {"Dir  Output Phase", "\xd6\xb1\xb4\xef\xca\xe4\xb3\xf6\xcf\xe0\xce\xbb", 0x4501, 1,
     kPhase},  // 50 直达输出相位
};

// Rows of each display class, as sub-parameter indices; -1 ends a class.
constexpr int kMaxRows = 45;
// Row r of a class shows the sub-parameter kClassRows[class][r]; class 0 shows nothing. Each tap's
// phase row follows its volume row. Class 5 is the longest at 45 rows plus its -1, which sets
// kMaxRows.
constexpr int kClassRows[8][kMaxRows + 1] = {
    {-1},
    {0, 33, 34, 35, 36, 37, 47, 48, 49, 50, -1},
    {0, 1, 2, 3, 4, 5, 6, 45, 46, 49, 50, -1},
    {0, 1, 2, 3, 4, 5, 6, 33, 34, 35, 36, 37, 45, 46, 47, 48, 49, 50, -1},
    {0,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 38, 22, 39, 23,
     40, 24, 41, 25, 42, 26, 43, 27, 44, 28, 29, 30, 31, 32, 45, 46, 49, 50, -1},
    {0,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 38, 22, 39, 23, 40, 24, 41,
     25, 42, 26, 43, 27, 44, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 45, 46, 47, 48, 49, 50, -1},
    {0,  7,  8,  9,  10, 14, 15, 16, 17, 21, 38, 22, 39, 23,
     40, 24, 41, 28, 29, 30, 31, 32, 45, 46, 49, 50, -1},
    {0,  7,  8,  9,  10, 14, 15, 16, 17, 21, 38, 22, 39, 23, 40, 24, 41,
     28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 45, 46, 47, 48, 49, 50, -1},
};

// The top three bits of the type choose the echo kind and the low five the reverb kind. Example:
// type 0x21 gives echo 1 and reverb 1, so class 3; type 0x20 gives class 2; type 0 gives class 0.
// Echo kinds 5-7 also give class 0, with no rows.
int DisplayClass(uint8_t type) {
    const int echo = type >> 5;
    const int reverb = type & 0x1F;
    if (echo == 0) return reverb != 0 ? 1 : 0;
    if (echo == 1 || echo == 2) return reverb == 0 ? 2 : 3;
    if (echo == 4) return reverb == 0 ? 4 : 5;
    if (echo == 3) return reverb == 0 ? 6 : 7;
    return 0;
}

// Copies text into a fixed entry, cut to fit and always terminated; the rest
// of the entry is cleared so no earlier name shows through.
template <size_t N>
void SetEntry(char (&entry)[N], const char* text) {
    // Clears the whole entry first, so strncpy's last byte always stays 0 and the text is
    // terminated.
    std::memset(entry, 0, N);
    if (text != nullptr) std::strncpy(entry, text, N - 1);
}

// Returns the sub-parameter index shown at `row`. A row nobody shows gives 0, the same as
// sub-parameter 0 (Direct Volume).
int FindRow(const int32_t* pos, int row) {
    // Unused sub-parameters carry -1; a negative row must not find them.
    if (row < 0) return 0;
    for (int i = 0; i < kEffSubCount; ++i) {
        if (pos[i] == row) return i;
    }
    return 0;
}

}  // namespace

// eff_list ends up with the 7 preset names at 0-6, echo kinds 1-4 at 7-10 and reverb kinds 1-14 at
// 11-24.
void CQVDATA::InitEff() {
    echo_count = static_cast<int32_t>(sizeof kEchoKinds / sizeof kEchoKinds[0]);
    for (int i = 0; i < echo_count; ++i) {
        SetEntry(echo_name[i], kEchoKinds[i].name);
        SetEntry(echo_name_cn[i], kEchoKinds[i].name_cn);
    }
    rev_count = static_cast<int32_t>(sizeof kReverbKinds / sizeof kReverbKinds[0]);
    for (int i = 0; i < rev_count; ++i) {
        SetEntry(rev_name[i], kReverbKinds[i].name);
        SetEntry(rev_name_cn[i], kReverbKinds[i].name_cn);
    }

    // Cleared first, so every entry past the last kind stays empty.
    std::memset(eff_list, 0, sizeof eff_list);
    std::memset(eff_list_cn, 0, sizeof eff_list_cn);
    int n = 0;
    for (const KindName& preset : kPresetNames) {
        SetEntry(eff_list[n], preset.name);
        SetEntry(eff_list_cn[n], preset.name_cn);
        ++n;
    }
    // Starts at 1 so the "Off" kinds are skipped.
    for (int i = 1; i < echo_count; ++i, ++n) {
        SetEntry(eff_list[n], echo_name[i]);
        SetEntry(eff_list_cn[n], echo_name_cn[i]);
    }
    for (int i = 1; i < rev_count; ++i, ++n) {
        SetEntry(eff_list[n], rev_name[i]);
        SetEntry(eff_list_cn[n], rev_name_cn[i]);
    }

    // Resets all sub-parameters to value 0 and their table ranges.
    InitEffBase(0);
}

// The argument is ignored; every sub-parameter is rebuilt from kSubParams.
void CQVDATA::InitEffBase(int /*unused*/) {
    for (int i = 0; i < kEffSubCount; ++i) {
        const SubParam& p = kSubParams[i];
        AddEffSub(i, p.name, p.name_cn, p.code, 0, p.max, 0);
    }
}

// An out-of-range index is ignored.
void CQVDATA::AddEffSub(int index, const char* name, const char* name_cn, uint16_t code, int min,
                        int max, int value) {
    if (index < 0 || index >= kEffSubCount) return;
    SetEntry(effsub_name[index], name);
    SetEntry(effsub_name_cn[index], name_cn);
    effsub_cmd[index] = code;
    effsub_min[index] = min;
    effsub_max[index] = max;
    effsub_val[index] = value;
}

// Copies preset slot cur_preset into the live effect values; if cur_preset is out of range nothing
// changes. The old eff_type is kept in eff_prev_type.
void CQVDATA::InitEffData(int /*unused*/) {
    const int s = cur_preset;
    if (s < 0 || s >= kPresetSlots) return;
    eff_prev_type = eff_type;
    eff_type = preset_type[s];
    eff_ratio = preset_ratio[s];
    std::memcpy(effsub_val, preset_val[s], sizeof effsub_val);
    // preset_ext byte 0 is not read. Bytes 1-9 follow the same order as kExtMembers in the codecs.
    const uint8_t* ext = preset_ext[s];
    center_delay = ext[1];
    music_balance = ext[2];
    music_eq_gain2 = ext[3];
    music_eq_gain1 = ext[4];
    music_eq_gain3 = ext[5];
    music_eq_freq2 = ext[6];
    music_eq_freq1 = ext[7];
    music_eq_freq3 = ext[8];
    subw_freq = ext[9];
    // Rebuilds effsub_pos for the new type so rows match the loaded effect.
    InitEffectType(eff_type, effsub_pos);
}

// Sets pos[i] to the row where sub-parameter i shows, or -1 when it is hidden. Example: type 0x20
// is class 2, giving pos[0]=0, pos[45]=7, pos[49]=9, and pos[33]=-1.
void CQVDATA::InitEffectType(uint8_t type, int* pos) {
    if (pos == nullptr) return;
    for (int i = 0; i < kEffSubCount; ++i) pos[i] = -1;
    const int* rows = kClassRows[DisplayClass(type)];
    // Stops at the class's -1 or after kMaxRows rows.
    for (int row = 0; row < kMaxRows && rows[row] >= 0; ++row) pos[rows[row]] = row;
}

// Writes at most 16 bytes into `text`, so the caller's buffer must hold that many. The text is
// left empty for a bad index, or for a bad cur_preset when from_preset is set. Examples: kTenMs 12
// gives "120ms", kHertz 3 gives "200Hz", kKiloHertz 2 gives "10kHz", kDecibel 25 gives "-5dB",
// kSeconds 25 gives "2.5s".
void CQVDATA::mic_SetSubValShow(int /*unused*/, int index, char* text, int from_preset) {
    if (text == nullptr) return;
    constexpr size_t kTextSize = 16;
    text[0] = '\0';
    if (index < 0 || index >= kEffSubCount) return;
    // Wide enough that no stored value overflows in the scaling below.
    long long v;
    // A non-zero from_preset reads the stored value of slot cur_preset rather than the live one.
    if (from_preset != 0) {
        if (cur_preset < 0 || cur_preset >= kPresetSlots) return;
        v = preset_val[cur_preset][index];
    } else {
        v = effsub_val[index];
    }
    switch (kSubParams[index].display) {
        case kPercent:
            std::snprintf(text, kTextSize, "%lld%%", v);
            break;
        case kTenMs:
            std::snprintf(text, kTextSize, "%lldms", v * 10);
            break;
        case kHertz:
            std::snprintf(text, kTextSize, "%lldHz", v * 50 + 50);
            break;
        case kKiloHertz:
            std::snprintf(text, kTextSize, "%lldkHz", v + 8);
            break;
        case kPlain:
            std::snprintf(text, kTextSize, "%lld", v);
            break;
        case kSeconds:
            // Sign kept apart so a negative value does not read "0.-5s".
            std::snprintf(text, kTextSize, "%s%lld.%llds", v < 0 ? "-" : "", std::llabs(v / 10),
                          std::llabs(v % 10));
            break;
        case kDecibel:
            std::snprintf(text, kTextSize, "%llddB", v - 30);
            break;
        case kPhase:
            // Phase 0 shows "+"; any other value shows "-".
            std::snprintf(text, kTextSize, "%s", v == 0 ? "+" : "-");
            break;
    }
}

// The type argument is ignored; the lookup uses the live effsub_pos. ApplyProgramRecord uses row 0
// to choose effsub_sel.
int CQVDATA::mic_GetSubFix(uint8_t /*unused*/, int row) { return FindRow(effsub_pos, row); }

// The same lookup, over preset_effsub_pos.
int CQVDATA::mic_GetPresetSubFix(uint8_t /*unused*/, int row) {
    return FindRow(preset_effsub_pos, row);
}
