/*
 * Holds the constant tables of the wire protocol and the C entry points that hand them out. The
 * tables are a three-byte frame header per model, the command list giving each command's two code
 * bytes and the state its exchange runs in, and the parameter codes that tie a code to a CQVDATA
 * member by byte offset and width. The tables are read-only, and each lookup is a linear scan that
 * returns a pointer into them, or null when nothing matches. SenlinkEffectSubPair pairs effect
 * sub-parameter numbers by fixed arithmetic.
 */
#include "senlink/wire.h"

#include <cstddef>

#include "senlink/protocol/recognisers.h"

namespace {

// One row per model index, handed out by SenlinkFrameHeader.
constexpr uint8_t kHeaders[kSenlinkModels][3] = {
    {0x53, 0x6C, 0xC8}, {0x53, 0x6C, 0xC6}, {0x55, 0x6C, 0xD5}, {0x55, 0x6C, 0xD1},
    {0x55, 0x77, 0xD0}, {0x55, 0x6C, 0xB8}, {0x53, 0x77, 0xC0},
};

using namespace senlink;

// Each entry gives the two code bytes, the operation's name, the kind of argument it takes and the
// state its exchange runs in. Several commands share a state: both erases and LockUnit use
// kStateSendData, SendIRDA and SendCRS use kStateSendTable, and both system-manager commands use
// kStateAdmin.
constexpr SenlinkCommand kCommands[] = {
    {0x30, 0x51, 2, "ConnectDevice", SENLINK_ARGS_NONE, kStateConnect},
    {0x30, 0x00, 2, "DisConnectDevice", SENLINK_ARGS_NONE, kStateDisconnect},
    {0x50, 0x12, 2, "SendCurrentFromMCU", SENLINK_ARGS_NONE, kStateCurrentState},
    {0x50, 0x2A, 3, "MCUSendToPC", SENLINK_ARGS_SLOT, kStateReadProgram},
    {0x51, 0xD6, 2, "MCUReadFromPC", SENLINK_ARGS_NONE, kStateStoreProgram},
    {0x52, 0xD2, 3, "SendMemoryErase", SENLINK_ARGS_SLOT, kStateSendData},
    {0x52, 0xB0, 2, "SendMemoryErase all", SENLINK_ARGS_NONE, kStateSendData},
    {0x50, 0x31, 2, "SendMemoryRefresh", SENLINK_ARGS_NONE, kStateRefresh},
    {0x58, 0x00, 1, "UpdatePreset", SENLINK_ARGS_NONE, kStateUpdatePreset},
    {0x58, 0x06, 2, "START_LOAD", SENLINK_ARGS_NONE, kStateStartLoad},
    {0x58, 0x0E, 2, "START_SAVE", SENLINK_ARGS_NONE, kStateStartSave},
    {0x58, 0x12, 4, "RecallPreset", SENLINK_ARGS_PRESET, kStateRecallPreset},
    {0x58, 0x35, 2, "MEM_LOAD_FILE_PC_TO_MCU", SENLINK_ARGS_NONE, kStateMemoryLoad},
    {0x58, 0x3C, 2, "MEM_SAVE_FILE_MCU_TO_PC", SENLINK_ARGS_NONE, kStateMemorySave},
    {0x58, 0x17, 2, "UpdateDefaultEffectPreset", SENLINK_ARGS_NONE, kStateUpdateDefaultPreset},
    {0x58, 0x2A, 2, "MCUToPCSaveEffectPreset", SENLINK_ARGS_NONE, kStateReadPresets},
    {0x58, 0x15, 2, "PRESET_PC_TO_MCU_EFFECT", SENLINK_ARGS_NONE, kStateStorePreset},
    {0x58, 0x52, 2, "ReceiveIRDA", SENLINK_ARGS_NONE, kStateReceiveIrda},
    {0x58, 0x59, 2, "SendIRDA", SENLINK_ARGS_NONE, kStateSendTable},
    {0x58, 0x65, 2, "ReceiveCRS", SENLINK_ARGS_NONE, kStateReceiveCrs},
    {0x58, 0x68, 2, "SendCRS", SENLINK_ARGS_NONE, kStateSendTable},
    {0x56, 0x29, 2, "ReadLogo", SENLINK_ARGS_NONE, kStateReadLogo},
    {0x56, 0x3A, 8, "SysManLock", SENLINK_ARGS_PASSWORD, kStateAdmin},
    {0x56, 0x3E, 12, "SendSysManModify", SENLINK_ARGS_PASSWORD, kStateAdmin},
    {0x54, 0x7A, 8, "LockUnit", SENLINK_ARGS_MASKS, kStateSendData},
    {0x54, 0x9C, 8, "UNLockUnit", SENLINK_ARGS_MASKS, kStateUnlock},
};

// Width of every Value, Indexed and Effect entry: one int32_t.
constexpr uint8_t kInt = sizeof(int32_t);

// Offsets are narrowed to 16 bits, so every member named in the table must lie within the first
// 65535 bytes of CQVDATA.
constexpr uint16_t At(size_t offset) { return static_cast<uint16_t>(offset); }

#define SL_OFF(member) At(offsetof(CQVDATA, member))
// SL_ELEM(m, i) adds i times the element size to m's offset, giving the byte offset of element i.
#define SL_ELEM(member, i) At(offsetof(CQVDATA, member) + sizeof(CQVDATA::member[0]) * (i))

// A whole value of an int32_t member.
constexpr SenlinkParamCode Value(uint16_t code, uint16_t offset, const char* member,
                                 uint8_t rule = SENLINK_VALUE_PLAIN) {
    // A whole int32_t member with no index, no catch-all and no bit mask; rule chooses how its
    // value is put on the wire.
    return {code, 0, 0, SENLINK_FORM_VALUE, rule, 0, kInt, offset, member, 0, nullptr};
}
// 0xFF or 0x00 for one bit of a byte member.
constexpr SenlinkParamCode Bit(uint16_t code, uint16_t offset, const char* member, uint8_t bit) {
    // Width is one byte, and bit is the mask tested under SENLINK_VALUE_FF_WHEN_BIT.
    return {code,   0, 0,      SENLINK_FORM_VALUE, SENLINK_VALUE_FF_WHEN_BIT, bit, 1, offset,
            member, 0, nullptr};
}
constexpr SenlinkParamCode Indexed(uint16_t code, uint8_t index, uint16_t offset,
                                   const char* member, bool any = false) {
    // any sets the entry's any_index flag, which SenlinkFindParamCode falls back on when no entry
    // has the exact index.
    return {code,
            index,
            static_cast<uint8_t>(any ? 1 : 0),
            SENLINK_FORM_INDEXED,
            SENLINK_VALUE_PLAIN,
            0,
            kInt,
            offset,
            member,
            0,
            nullptr};
}
constexpr SenlinkParamCode Effect(uint16_t code, uint16_t offset, const char* member) {
    // Like Value, but with SENLINK_FORM_EFFECT.
    return {code,   0, 0,      SENLINK_FORM_EFFECT, SENLINK_VALUE_PLAIN, 0, kInt, offset,
            member, 0, nullptr};
}

// In code order; an indexed code's entries by index, the catch-all last.
const SenlinkParamCode kParamCodes[] = {
    Value(0x5308, SL_OFF(mic_gate), "mic_gate"),
    Value(0x5312, SL_OFF(mic_hpf), "mic_hpf"),
    // Band 0 is not a band of the unit's, but has always gone out as it is.
    Indexed(0x5315, 0, SL_ELEM(mic_eq_gain, 0), "mic_eq_gain[0]"),
    Indexed(0x5315, 1, SL_ELEM(mic_eq_gain, 1), "mic_eq_gain[1]"),
    Indexed(0x5315, 2, SL_ELEM(mic_eq_gain, 2), "mic_eq_gain[2]"),
    Indexed(0x5315, 3, SL_ELEM(mic_eq_gain, 3), "mic_eq_gain[3]"),
    Indexed(0x5315, 4, SL_ELEM(mic_eq_gain, 4), "mic_eq_gain[4]"),
    Indexed(0x5317, 0, SL_ELEM(mic_eq_freq, 0), "mic_eq_freq[0]"),
    Indexed(0x5317, 1, SL_ELEM(mic_eq_freq, 1), "mic_eq_freq[1]"),
    Indexed(0x5317, 2, SL_ELEM(mic_eq_freq, 2), "mic_eq_freq[2]"),
    Indexed(0x5317, 3, SL_ELEM(mic_eq_freq, 3), "mic_eq_freq[3]"),
    Indexed(0x5317, 4, SL_ELEM(mic_eq_freq, 4), "mic_eq_freq[4]"),
    Value(0x5319, SL_OFF(mic_switch), "mic_switch", SENLINK_VALUE_FF_WHEN_ZERO),
    Value(0x5332, SL_OFF(center_vol), "center_vol"),
    Value(0x5333, SL_OFF(center_eff_vol), "center_eff_vol"),
    Value(0x5334, SL_OFF(center_trim_b), "center_trim_b"),
    Value(0x5335, SL_OFF(center_trim_a), "center_trim_a"),
    Bit(0x533B, SL_OFF(sys_flags1), "sys_flags1", 0x08),
    Bit(0x533C, SL_OFF(sys_flags1), "sys_flags1", 0x80),
    Bit(0x533D, SL_OFF(sys_flags0), "sys_flags0", 0x20),
    Bit(0x533E, SL_OFF(sys_flags0), "sys_flags0", 0x40),
    Value(0x53D9, SL_OFF(mic_vol), "mic_vol"),
    Value(0x53DB, SL_OFF(mic_init_vol), "mic_init_vol"),
    Value(0x53DE, SL_OFF(mic_max_vol), "mic_max_vol"),
    Value(0x53EB, SL_OFF(eff_init_vol), "eff_init_vol"),
    Value(0x53EE, SL_OFF(eff_max_vol), "eff_max_vol"),
    {0x5465, 0, 0, SENLINK_FORM_TWO_VALUES, SENLINK_VALUE_PLAIN, 0, 1, SL_ELEM(lock_mask_unit, 0),
     "lock_mask_unit[0]", SL_ELEM(lock_mask_unit, 1), "lock_mask_unit[1]"},
    Value(0x5508, SL_OFF(music_gate), "music_gate"),
    Value(0x5512, SL_OFF(music_hpf), "music_hpf"),
    Indexed(0x5515, 1, SL_OFF(music_eq_gain1), "music_eq_gain1"),
    Indexed(0x5515, 2, SL_OFF(music_eq_gain2), "music_eq_gain2"),
    Indexed(0x5515, 3, SL_OFF(music_eq_gain3), "music_eq_gain3", true),
    Indexed(0x5517, 1, SL_OFF(music_eq_freq1), "music_eq_freq1"),
    Indexed(0x5517, 3, SL_OFF(music_eq_freq3), "music_eq_freq3"),
    Indexed(0x5517, 2, SL_OFF(music_eq_freq2), "music_eq_freq2", true),
    Value(0x5519, SL_OFF(pitch), "pitch"),
    Value(0x5520, SL_OFF(music_balance), "music_balance"),
    Value(0x5531, SL_OFF(line_input), "line_input"),
    Value(0x5542, SL_OFF(center_delay), "center_delay"),
    Value(0x5553, SL_OFF(exc_on), "exc_on", SENLINK_VALUE_FF_WHEN_ZERO),
    Value(0x5559, SL_OFF(exc_level), "exc_level"),
    Value(0x555B, SL_OFF(exc_sens), "exc_sens"),
    Value(0x555D, SL_OFF(exc_gain), "exc_gain"),
    Value(0x555E, SL_OFF(exc_attack), "exc_attack"),
    Value(0x555F, SL_OFF(exc_release), "exc_release"),
    Value(0x55D9, SL_OFF(music_vol), "music_vol"),
    Value(0x55DB, SL_OFF(music_init_vol), "music_init_vol"),
    Value(0x55DE, SL_OFF(music_max_vol), "music_max_vol"),
    Value(0x55E7, SL_OFF(subw_vol), "subw_vol", SENLINK_VALUE_PLUS_30),
    Value(0x55EB, SL_OFF(subw_init_vol), "subw_init_vol", SENLINK_VALUE_PLUS_30),
    Value(0x55EE, SL_OFF(subw_max_vol), "subw_max_vol", SENLINK_VALUE_PLUS_30),
    Value(0x55F3, SL_OFF(subw_freq), "subw_freq"),
    Value(0x55F5, SL_OFF(sing_subw_vol), "sing_subw_vol", SENLINK_VALUE_PLUS_30),
    Value(0x55F6, SL_OFF(disc_subw_vol), "disc_subw_vol", SENLINK_VALUE_PLUS_30),
    Value(0x55F7, SL_OFF(oper_mode), "oper_mode", SENLINK_VALUE_FF_WHEN_ZERO),
    {0x5627, 0, 0, SENLINK_FORM_TEXT, SENLINK_VALUE_PLAIN, 0, 20, SL_OFF(logo_line1), "logo_line1",
     SL_OFF(logo_line2), "logo_line2"},
    Effect(0x570A, SL_OFF(eff_ratio), "eff_ratio"),
    Effect(0x5717, SL_OFF(eff_vol), "eff_vol"),
    {0x57FF, 0, 0, SENLINK_FORM_EFFECT_SUB, SENLINK_VALUE_PLAIN, 0, kInt, SL_ELEM(effsub_val, 0),
     "effsub_val", 0, nullptr},
};

#undef SL_OFF
#undef SL_ELEM

// The entry count that SenlinkParamCodes reports.
constexpr int kCount = static_cast<int>(sizeof kParamCodes / sizeof kParamCodes[0]);

}  // namespace

extern "C" {

SENLINK_API const uint8_t* SenlinkFrameHeader(int model) {
    // Any model outside 0..kSenlinkModels-1 gets null rather than a header.
    return model >= 0 && model < kSenlinkModels ? kHeaders[model] : nullptr;
}

SENLINK_API const SenlinkCommand* SenlinkCommands(int* count) {
    // count may be null; the returned array has static storage and stays valid for the life of the
    // program.
    if (count) *count = static_cast<int>(sizeof kCommands / sizeof kCommands[0]);
    return kCommands;
}

SENLINK_API const SenlinkCommand* SenlinkFindCommand(uint8_t code0, uint8_t code1) {
    // The first entry whose two code bytes both match is returned.
    for (const SenlinkCommand& c : kCommands) {
        if (c.code0 == code0 && c.code1 == code1) return &c;
    }
    return nullptr;
}

SENLINK_API const SenlinkParamCode* SenlinkParamCodes(int* count) {
    if (count) *count = kCount;
    return kParamCodes;
}

SENLINK_API const SenlinkParamCode* SenlinkFindParamCode(int code, int index) {
    // Remembers the catch-all entry while the scan looks for an exact index.
    const SenlinkParamCode* any = nullptr;
    for (const SenlinkParamCode& p : kParamCodes) {
        if (p.code != code) continue;
        // An entry that is not indexed matches on its code alone, whatever index is asked for.
        if (p.form != SENLINK_FORM_INDEXED) return &p;
        if (p.index == index) return &p;
        // A catch-all is only remembered, so an exact index later in the table still wins. Asking
        // for 0x5515 with index 7 gives music_eq_gain3, while 0x5315 with index 7 gives null.
        if (p.any_index) any = &p;
    }
    return any;
}

SENLINK_API int SenlinkEffectSubPair(int sub, int* phase, int* output) {
    int partner = -1;
    bool is_phase = false;
    // Subs 21..27 pair with 38..44, seventeen higher: 23 pairs with 40, and 40 pairs with 23 and
    // is reported as the phase side.
    if (sub >= 21 && sub <= 27) {
        partner = sub + 17;
    } else if (sub >= 38 && sub <= 44) {
        partner = sub - 17;
        is_phase = true;
    } else if (sub == 45 || sub == 47 || sub == 49) {
        partner = sub + 1;
    } else if (sub == 46 || sub == 48 || sub == 50) {
        partner = sub - 1;
        is_phase = true;
    }
    // Both outputs are optional; a sub outside every range returns -1 with phase 0.
    if (phase) *phase = is_phase ? 1 : 0;
    // output depends only on sub's range, not on whether a partner was found.
    if (output) *output = sub >= 45 && sub < kEffSubCount ? 1 : 0;
    return partner;
}

}  // extern "C"
