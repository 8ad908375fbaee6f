// Effect preset transfers between the unit's seven factory presets and the
// record's preset slots.
#include <cstring>

#include "senlink/model/live.h"
#include "senlink/protocol/exchange.h"
#include "senlink/protocol/transaction_table.h"

using namespace senlink;

namespace {

// Each preset block is 1 + 64 + 16 = 81 bytes as PRESET_PC_TO_MCU_EFFECT builds it: slot byte,
// effect data at offset 1, then the name at offset 65.
constexpr int kPresetBlockSize = 81;
// eff_list_cn entry 49 holds the name waiting to be stored with the current preset; it is sent in
// the block and, on success, copied into the slot's list entry.
constexpr int kPendingNameEntry = 49;

// eff_list when ver_lang is APPLANG_ENGLISH, eff_list_cn for any other language.
char* CurrentLanguageList(CQVDATA& d, int entry) {
    return ver_lang == APPLANG_ENGLISH ? d.eff_list[entry] : d.eff_list_cn[entry];
}

}  // namespace

int CQVDATA::UpdateDefaultEffectPreset() {
    if (!connected) return LINK_NOT_CONNECTED;
    txbuf[0] = 0x58;
    txbuf[1] = 0x17;
    Request r = Framed(txbuf, 2);
    // The block index s doubles as the block's slot byte; the table gives this transfer
    // kUnitPresets block states.
    r.block = [this](int s, int* length) {
        std::memset(txbuf, 0, sizeof txbuf);
        txbuf[0] = static_cast<uint8_t>(s);
        PresetDataToBuf(txbuf + 1, s);
        *length = kPresetBlockSize;
        return txbuf;
    };
    return Run(*this, tx::kWriteDefaultPresets, r).result;
}

int CQVDATA::MCUToPCSaveEffectPreset() {
    if (!connected) return LINK_NOT_CONNECTED;
    txbuf[0] = 0x58;
    txbuf[1] = 0x2A;
    const int status = Run(*this, tx::kReadPresets, Framed(txbuf, 2)).result;
    if (status != LINK_OK) return status;

    // Only now, with all seven in, do the slots change.
    CQVDATA& image = UnitImage();
    // Both lists take the name from the image's current-language list, cut at their last byte. A
    // preset whose type in the image is 0 keeps its old data but still takes the name.
    for (int s = 0; s < kUnitPresets; ++s) {
        const char* name = CurrentLanguageList(image, s);
        std::memcpy(eff_list[s], name, sizeof eff_list[s]);
        std::memcpy(eff_list_cn[s], name, sizeof eff_list_cn[s]);
        eff_list[s][sizeof eff_list[s] - 1] = 0;
        eff_list_cn[s][sizeof eff_list_cn[s] - 1] = 0;
        if (image.preset_type[s] == 0) continue;
        preset_type[s] = image.preset_type[s];
        // Values from the unit are held in range: ratio 0 to 20, EQ gain at most kMicEqGainLimit,
        // band b's frequency at most kMicEqFreqLimit[b + 1].
        preset_ratio[s] = Clamp<uint8_t>(image.preset_ratio[s], 0, 20);
        std::memcpy(preset_val[s], image.preset_val[s], sizeof preset_val[s]);
        std::memcpy(preset_ext[s], image.preset_ext[s], sizeof preset_ext[s]);
        for (int b = 0; b < 4; ++b) {
            preset_eq_gain[s][b] = image.preset_eq_gain[s][b] > kMicEqGainLimit
                                       ? kMicEqGainLimit
                                       : image.preset_eq_gain[s][b];
            preset_eq_freq[s][b] = static_cast<uint8_t>(
                Clamp<int>(image.preset_eq_freq[s][b], 0, kMicEqFreqLimit[b + 1]));
        }
    }
    return LINK_OK;
}

int CQVDATA::PRESET_PC_TO_MCU_EFFECT() {
    // cur_preset must be 0 to kPresetSlots - 1 before it becomes the block's slot byte.
    if (!connected || cur_preset < 0 || cur_preset >= kPresetSlots) return 0;
    txbuf[0] = 0x58;
    txbuf[1] = 0x15;
    const char* pending = eff_list_cn[kPendingNameEntry];
    Request r = Framed(txbuf, 2);
    r.block = [this, pending](int, int* length) {
        std::memset(txbuf, 0, sizeof txbuf);
        txbuf[0] = static_cast<uint8_t>(cur_preset);
        SEND_TO_MCU_Effect(txbuf + 1);
        CopySpacePadded(txbuf + 1 + 64, pending, 16);
        *length = kPresetBlockSize;
        return txbuf;
    };
    if (Run(*this, tx::kStorePreset, r).result != 1) return 0;

    const int s = cur_preset;
    char* entry = CurrentLanguageList(*this, s);
    // Skips the copy when the entry is the pending entry itself; memmove allows overlapping
    // buffers otherwise.
    if (entry != pending) {
        size_t len = strnlen(pending, 16);
        std::memmove(entry, pending, len);
        entry[len] = 0;
    }
    preset_type[s] = eff_type;
    preset_ratio[s] = static_cast<uint8_t>(eff_ratio);
    std::memcpy(preset_val[s], effsub_val, sizeof preset_val[s]);
    // These fill preset_ext[s][1] to [9] in this order, each cut to a byte; preset_ext[s][0] keeps
    // its old value.
    const int32_t ext[9] = {center_delay,   music_balance,  music_eq_gain2,
                            music_eq_gain1, music_eq_gain3, music_eq_freq2,
                            music_eq_freq1, music_eq_freq3, subw_freq};
    for (int i = 0; i < 9; ++i) preset_ext[s][1 + i] = static_cast<uint8_t>(ext[i]);
    for (int b = 0; b < 4; ++b) {
        preset_eq_gain[s][b] = static_cast<uint8_t>(mic_eq_gain[b + 1]);
        preset_eq_freq[s][b] = static_cast<uint8_t>(mic_eq_freq[b + 1]);
    }
    return 1;
}
