/*
 * Converts CQVDATA to and from the unit's byte records: the program or effect record, built from
 * the live values or from one preset slot, and the current-state record. LiveValues and SlotValues
 * give both stores the same accessors, so one EncodeFields and one DecodeFields serve all of them.
 * Encoding picks the simple-echo or tap-echo values by effect type. Decoding writes shared bytes
 * into both sets, so it never depends on the type. ApplyProgramRecord then moves a decoded image
 * into the live settings, clamping levels and falling back to a preset when the type is 0.
 */
#include <algorithm>
#include <cstring>

#include "senlink/model/live.h"
#include "senlink/senlink.h"

namespace {

// Byte positions shared by the program record and the effect record.
constexpr int kType = 0;
constexpr int kRatio = 1;
// Bytes 10-12 carry the output pairs 45/46, 47/48 and 49/50.
constexpr int kOutputs = 10;  // echo, reverb, direct output: volume + phase bit
constexpr int kDirect = 13;
constexpr int kEchoShared = 21;  // HDAMP, LDAMP, highpass, lowpass
constexpr int kEchoDepth = 25;
constexpr int kTaps = 27;  // main tap and taps 1-6: volume + phase bit
constexpr int kEchoTime = 34;
constexpr int kTapDelays = 35;  // sub values 8-20
constexpr int kMarker = 48;
constexpr int kExt = 49;  // the nine music and centre values
constexpr int kTrailer = 58;
constexpr int kName = 64;
constexpr int kNameSize = 16;
constexpr int kStateRecord = 86;

constexpr int kOutputVolume[3] = {45, 47, 49};
constexpr int kTapCount = 7;
constexpr int kTapVolume = 21;
constexpr int kTapPhase = 38;

// Reverb values 33-35 and 36-37 sit either side of an unused byte.
struct ReverbByte {
    int offset;
    int index;
};
// Byte 18 is skipped, as are bytes 14 and 26, which no codec here writes.
constexpr ReverbByte kReverbBytes[] = {{15, 33}, {16, 34}, {17, 35}, {19, 36}, {20, 37}};

// Simple echo kinds keep their settings in values 1-6, the tap kinds in 7 and 28-32.
bool IsSimpleEcho(uint8_t type) {
    const int echo = type >> 5;
    return echo == 1 || echo == 2;
}

uint8_t Low(int v) { return static_cast<uint8_t>(v & 0xFF); }

// Volume keeps its low 7 bits, and any non-zero phase sets bit 7. Example: volume 100 with phase 1
// gives 0x64 | 0x80 = 0xE4.
uint8_t PackTap(int volume, int phase) {
    return static_cast<uint8_t>((volume & 0x7F) | (phase != 0 ? 0x80 : 0));
}

// The nine extra values, in record order (bytes 49-57, preset_ext bytes 1-9).
int32_t CQVDATA::*const kExtMembers[9] = {
    &CQVDATA::center_delay,   &CQVDATA::music_balance,  &CQVDATA::music_eq_gain2,
    &CQVDATA::music_eq_gain1, &CQVDATA::music_eq_gain3, &CQVDATA::music_eq_freq2,
    &CQVDATA::music_eq_freq1, &CQVDATA::music_eq_freq3, &CQVDATA::subw_freq,
};

// Where record values live: the live members or one preset slot. The setters
// are only instantiated for a non-const record.
template <class Record>
struct LiveValues {
    Record& d;
    uint8_t type() const { return d.eff_type; }
    int ratio() const { return d.eff_ratio; }
    // Bands are used 1-4 as they stand, while SlotValues maps them onto 0-3.
    int gain(int band) const { return d.mic_eq_gain[band]; }
    int freq(int band) const { return d.mic_eq_freq[band]; }
    int val(int k) const { return d.effsub_val[k]; }
    int ext(int k) const { return d.*kExtMembers[k - 1]; }
    void set_type(uint8_t v) { d.eff_type = v; }
    void set_ratio(uint8_t v) { d.eff_ratio = v; }
    void set_gain(int band, uint8_t v) { d.mic_eq_gain[band] = v; }
    void set_freq(int band, uint8_t v) { d.mic_eq_freq[band] = v; }
    void set_val(int k, int v) { d.effsub_val[k] = v; }
    void set_ext(int k, uint8_t v) { d.*kExtMembers[k - 1] = v; }
};

template <class Record>
struct SlotValues {
    Record& d;
    int s;
    uint8_t type() const { return d.preset_type[s]; }
    int ratio() const { return d.preset_ratio[s]; }
    int gain(int band) const { return d.preset_eq_gain[s][band - 1]; }
    int freq(int band) const { return d.preset_eq_freq[s][band - 1]; }
    int val(int k) const { return d.preset_val[s][k]; }
    int ext(int k) const { return d.preset_ext[s][k]; }
    void set_type(uint8_t v) { d.preset_type[s] = v; }
    void set_ratio(uint8_t v) { d.preset_ratio[s] = v; }
    void set_gain(int band, uint8_t v) { d.preset_eq_gain[s][band - 1] = v; }
    void set_freq(int band, uint8_t v) { d.preset_eq_freq[s][band - 1] = v; }
    void set_val(int k, int v) { d.preset_val[s][k] = v; }
    void set_ext(int k, uint8_t v) { d.preset_ext[s][k] = v; }
};

// Writes bytes 0-13, 15-17, 19-25, 27-57; the unused bytes stay as they are.
template <class Values>
void EncodeFields(const Values& src, uint8_t* out) {
    const uint8_t type = src.type();
    out[kType] = type;
    out[kRatio] = Low(src.ratio());
    for (int band = 1; band <= 3; ++band) {
        out[1 + band] = Low(src.gain(band));
        out[4 + band] = Low(src.freq(band));
    }
    out[8] = Low(src.gain(4));
    out[9] = Low(src.freq(4));
    for (int k = 0; k < 3; ++k) {
        const int vol = kOutputVolume[k];
        // Phase times 128 plus volume. Example: volume 25 with phase 1 gives 153, 0x99.
        out[kOutputs + k] = Low(src.val(vol + 1) * 128 + src.val(vol));
    }
    out[kDirect] = Low(src.val(0));
    for (const ReverbByte& r : kReverbBytes) out[r.offset] = Low(src.val(r.index));
    const bool simple = IsSimpleEcho(type);
    // Simple echo kinds send values 3-6 and 2; the tap kinds send 29-32 and 28.
    for (int k = 0; k < 4; ++k) out[kEchoShared + k] = Low(src.val((simple ? 3 : 29) + k));
    out[kEchoDepth] = Low(src.val(simple ? 2 : 28));
    for (int t = 0; t < kTapCount; ++t) {
        out[kTaps + t] = PackTap(src.val(kTapVolume + t), src.val(kTapPhase + t));
    }
    out[kEchoTime] = Low(src.val(simple ? 1 : 7));
    for (int k = 0; k < 13; ++k) out[kTapDelays + k] = Low(src.val(8 + k));
    out[kMarker] = 0xAA;
    for (int k = 1; k <= 9; ++k) out[kExt + k - 1] = Low(src.ext(k));
}

void PutTrailer(uint8_t* out) {
    out[kTrailer] = 0xFF;
    out[kTrailer + 1] = 0x11;
    out[kTrailer + 2] = 0x22;
}

// Decodes bytes 0..len-1; values whose byte lies beyond len keep their content.
template <class Values>
void DecodeFields(const uint8_t* in, int len, Values& dst) {
    // Never reads past kProgramRecordSize, however large len is.
    len = std::min(len, kProgramRecordSize);
    for (int b = 0; b < len; ++b) {
        const uint8_t v = in[b];
        if (b == kType) {
            dst.set_type(v);
        } else if (b == kRatio) {
            dst.set_ratio(v);
        } else if (b >= 2 && b <= 4) {
            dst.set_gain(b - 1, v);
        } else if (b >= 5 && b <= 7) {
            dst.set_freq(b - 4, v);
        } else if (b == 8) {
            dst.set_gain(4, v);
        } else if (b == 9) {
            dst.set_freq(4, v);
        } else if (b >= kOutputs && b < kOutputs + 3) {
            const int vol = kOutputVolume[b - kOutputs];
            // The inverse of the output packing: the low 7 bits are the volume and bit 7 is the
            // phase.
            dst.set_val(vol, v & 0x7F);
            dst.set_val(vol + 1, v >> 7);
        } else if (b == kDirect) {
            dst.set_val(0, v);
        } else if (b >= kEchoShared && b < kEchoShared + 4) {
            // Written to both the simple-echo and the tap-echo index, whichever kind the record
            // holds.
            dst.set_val(3 + b - kEchoShared, v);
            dst.set_val(29 + b - kEchoShared, v);
        } else if (b == kEchoDepth) {
            dst.set_val(2, v);
            dst.set_val(28, v);
        } else if (b >= kTaps && b < kTaps + kTapCount) {
            dst.set_val(kTapVolume + b - kTaps, v & 0x7F);
            dst.set_val(kTapPhase + b - kTaps, v >> 7);
        } else if (b == kEchoTime) {
            dst.set_val(1, v);
            dst.set_val(7, v);
        } else if (b >= kTapDelays && b < kTapDelays + 13) {
            dst.set_val(8 + b - kTapDelays, v);
        } else if (b >= kExt && b < kExt + 9) {
            dst.set_ext(1 + b - kExt, v);
        } else {
            // Bytes in no branch, including 14, 18, 26, 48 and everything from the trailer on, are
            // ignored.
            for (const ReverbByte& r : kReverbBytes) {
                if (r.offset == b) dst.set_val(r.index, v);
            }
        }
    }
}

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

struct StateByte {
    int offset;
    int32_t CQVDATA::*member;
    int bias;  // the unit sends some levels as value + 30
};

// Offset into the current-state record, copied into the member. Decoding subtracts the bias: a
// byte of 40 at offset 3 gives subw_vol 10.
constexpr StateByte kStateBytes[] = {
    {0, &CQVDATA::eff_vol, 0},         {1, &CQVDATA::mic_vol, 0},
    {2, &CQVDATA::center_vol, 0},      {3, &CQVDATA::subw_vol, 30},
    {4, &CQVDATA::music_vol, 0},       {5, &CQVDATA::pitch, 0},
    {47, &CQVDATA::center_eff_vol, 0}, {48, &CQVDATA::mic_hpf, 0},
    {49, &CQVDATA::music_hpf, 0},      {54, &CQVDATA::music_eq_gain1, 0},
    {55, &CQVDATA::music_eq_gain2, 0}, {56, &CQVDATA::music_balance, 0},
    {57, &CQVDATA::subw_freq, 0},      {58, &CQVDATA::sing_subw_vol, 30},
    {59, &CQVDATA::disc_subw_vol, 30}, {60, &CQVDATA::music_gate, 0},
    {61, &CQVDATA::music_init_vol, 0}, {62, &CQVDATA::music_max_vol, 0},
    {63, &CQVDATA::subw_init_vol, 30}, {64, &CQVDATA::subw_max_vol, 30},
    {65, &CQVDATA::mic_gate, 0},       {66, &CQVDATA::mic_init_vol, 0},
    {67, &CQVDATA::mic_max_vol, 0},    {68, &CQVDATA::eff_init_vol, 0},
    {69, &CQVDATA::eff_max_vol, 0},    {70, &CQVDATA::center_delay, 0},
    {72, &CQVDATA::center_trim_b, 0},  {73, &CQVDATA::center_trim_a, 0},
    {74, &CQVDATA::exc_level, 0},      {75, &CQVDATA::exc_sens, 0},
    {76, &CQVDATA::exc_gain, 0},       {77, &CQVDATA::exc_attack, 0},
    {78, &CQVDATA::exc_release, 0},    {80, &CQVDATA::music_eq_freq2, 0},
    {81, &CQVDATA::music_eq_freq1, 0}, {82, &CQVDATA::music_eq_gain3, 0},
    {83, &CQVDATA::music_eq_freq3, 0},
};

bool ValidSlot(int slot) { return slot >= 0 && slot < kPresetSlots; }

}  // namespace

// Zeroes the whole record first, so unused bytes go out as 0.
void CQVDATA::EncodeProgramRecord(uint8_t* out) const {
    if (out == nullptr) return;
    std::memset(out, 0, kProgramRecordSize);
    EncodeFields(LiveValues<const CQVDATA>{*this}, out);
    PutTrailer(out);
}

void CQVDATA::DecodeProgramRecord(const uint8_t* in, int len) {
    // A null buffer or an empty or negative length changes nothing.
    if (in == nullptr || len <= 0) return;
    LiveValues<CQVDATA> live{*this};
    DecodeFields(in, len, live);
}

// `in` must hold kStateRecord + kProgramRecordSize bytes, with the program record at offset 86.
void CQVDATA::DecodeCurrentState(const uint8_t* in) {
    if (in == nullptr) return;
    for (const StateByte& sb : kStateBytes) this->*sb.member = in[sb.offset] - sb.bias;
    lock_mask[0] = in[50];
    lock_mask[1] = in[51];

    const uint8_t flags0 = in[52];
    sys_flags0 = flags0;
    // exc_on keeps the raw bit value, 0x80 or 0, not 1; mic_switch likewise keeps 0x40 or 0.
    exc_on = flags0 & 0x80;

    const uint8_t flags1 = in[53];
    sys_flags1 = flags1;
    line_input = flags1 & 0x07;
    // A set bit 0x10 gives oper_mode 0, and a set bit 0x20 gives panel_unlocked 0.
    oper_mode = (flags1 & 0x10) ? 0 : 1;
    panel_unlocked = (flags1 & 0x20) ? 0 : 1;
    mic_switch = flags1 & 0x40;

    DecodeProgramRecord(in + kStateRecord, kProgramRecordSize);
}

// `image` may be this object. The ratio is clamped to 0-20. effsub_sel is looked up in the current
// effsub_pos, which is rebuilt here only when the fallback runs.
void CQVDATA::ApplyProgramRecord(const CQVDATA& image) {
    eff_ratio = Clamp(image.eff_ratio, 0, 20);
    eff_type = image.eff_type;
    if (&image != this) std::memcpy(effsub_val, image.effsub_val, sizeof effsub_val);

    if (eff_type == 0) senlink::FallBackToEchoPreset(*this);

    // After the fallback, which would otherwise overwrite the record's music
    // and centre values with those of the preset slot.
    center_delay = image.center_delay;
    music_balance = image.music_balance;
    music_eq_gain1 = image.music_eq_gain1;
    music_eq_gain2 = image.music_eq_gain2;
    music_eq_gain3 = image.music_eq_gain3;
    music_eq_freq1 = image.music_eq_freq1;
    music_eq_freq2 = image.music_eq_freq2;
    music_eq_freq3 = image.music_eq_freq3;
    subw_freq = image.subw_freq;

    effsub_sel = mic_GetSubFix(eff_type, 0);

    senlink::CopyMicEq(*this, image);
}

namespace senlink {

// Loads slot 4 through InitEffData, which replaces the 32 just set. eff_type, eff_ratio,
// effsub_val and the music and centre values come from the slot, and 32 ends up in eff_prev_type.
// cur_preset is then reset to 0.
void FallBackToEchoPreset(CQVDATA& d) {
    d.eff_type = 32;
    d.eff_ratio = 0;
    d.cur_preset = 4;
    d.InitEffData(-1);
    d.cur_preset = 0;
}

// Bands 1-4 only; each is clamped to its own range.
void CopyMicEq(CQVDATA& d, const CQVDATA& from) {
    for (int n = 1; n <= 4; ++n) {
        d.mic_eq_gain[n] = Clamp(from.mic_eq_gain[n], 0, kMicEqGainLimit);
        d.mic_eq_freq[n] = Clamp(from.mic_eq_freq[n], 0, kMicEqFreqLimit[n]);
    }
}

}  // namespace senlink

// Neither clears buf nor writes the trailer, so bytes EncodeFields skips keep their earlier
// content. The name comes from eff_list or eff_list_cn depending on ver_lang, is copied up to its
// first 0 within 16 bytes, and the rest of the field is zero-filled.
void CQVDATA::PresetDataToBuf(uint8_t* buf, int slot) {
    if (buf == nullptr || !ValidSlot(slot)) return;
    EncodeFields(SlotValues<const CQVDATA>{*this, slot}, buf);
    const char* name = (ver_lang == APPLANG_ENGLISH ? eff_list : eff_list_cn)[slot];
    const void* end = std::memchr(name, 0, kNameSize);
    const size_t n = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - name)
                                    : static_cast<size_t>(kNameSize);
    std::memcpy(buf + kName, name, n);
    std::memset(buf + kName + n, 0, kNameSize - n);
}

// Always decodes the full kProgramRecordSize bytes. A name_len of 0 or less leaves the slot's name
// unchanged. Otherwise the name stops at a 0 byte, a 0xFF byte, name_len, or one short of the
// entry size.
void CQVDATA::BufToPresetData(int slot, const uint8_t* buf, int name_len) {
    if (buf == nullptr || !ValidSlot(slot)) return;
    SlotValues<CQVDATA> values{*this, slot};
    DecodeFields(buf, kProgramRecordSize, values);
    if (name_len <= 0) return;

    char* entry = (ver_lang == APPLANG_ENGLISH ? eff_list : eff_list_cn)[slot];
    constexpr int kEntrySize = sizeof eff_list[0];
    const int limit = std::min(name_len, kEntrySize - 1);
    int n = 0;
    // Files pad the name with 0xFF, which is never part of a GBK text.
    while (n < limit && buf[kName + n] != 0 && buf[kName + n] != 0xFF) ++n;
    std::memset(entry, 0, kEntrySize);
    std::memcpy(entry, buf + kName, n);
}

// Unlike EncodeProgramRecord it does not zero buf first, so the unused bytes keep whatever buf
// already held. buf must reach past byte 60 for the trailer.
void CQVDATA::SEND_TO_MCU_Effect(uint8_t* buf) {
    if (buf == nullptr) return;
    EncodeFields(LiveValues<const CQVDATA>{*this}, buf);
    PutTrailer(buf);
}
