// Connection, live parameters, effect selection and the current-state read.
#include <cstring>

#include "senlink/model/live.h"
#include "senlink/protocol/exchange.h"
#include "senlink/protocol/transaction_table.h"
#include "senlink/wire.h"

using namespace senlink;

namespace {

uint8_t OnOffByte(bool send_ff) { return send_ff ? 0xFF : 0x00; }

}  // namespace

int CQVDATA::ConnectDevice() {
    // Both flags are cleared first, so a failed attempt leaves the record disconnected and without
    // administrator access.
    connected = 0;
    sysman_ok = 0;
    txbuf[0] = 0x30;
    txbuf[1] = 0x51;
    const int status = Run(*this, tx::kConnect, Framed(txbuf, 2)).result;
    // Connected once the frame was acknowledged, whatever the status said.
    if (status == LINK_OK) connected = 1;
    return status;
}

int CQVDATA::DisConnectDevice() {
    txbuf[0] = 0x30;
    txbuf[1] = 0x00;
    const int status = Run(*this, tx::kDisconnect, Framed(txbuf, 2)).result;
    // On failure the record stays marked as connected.
    if (status != LINK_OK) return status;
    connected = 0;
    sysman_ok = 0;
    return LINK_OK;
}

namespace {

// Reads a record member at a byte offset. Four-byte members are read through memcpy, which needs
// no alignment. Any other size is read as one unsigned byte, so 0xFF reads as 255.
int32_t MemberValue(const CQVDATA& d, uint16_t offset, uint8_t size) {
    const char* base = reinterpret_cast<const char*>(&d) + offset;
    if (size == sizeof(int32_t)) {
        int32_t v;
        std::memcpy(&v, base, sizeof v);
        return v;
    }
    return static_cast<uint8_t>(*base);
}

uint8_t ValueByte(const CQVDATA& d, const SenlinkParamCode& e, uint16_t offset) {
    const int32_t v = MemberValue(d, offset, e.size);
    // Examples: PLUS_30 turns -5 into 25 and 240 into 14 (270 & 0xFF). FF_WHEN_ZERO sends 0xFF for
    // 0 and 0x00 otherwise. FF_WHEN_BIT sends 0xFF when the entry's bit is set in the value.
    switch (e.rule) {
        case SENLINK_VALUE_PLUS_30:
            return static_cast<uint8_t>((v + 30) & 0xFF);
        case SENLINK_VALUE_FF_WHEN_ZERO:
            return OnOffByte(v == 0);
        case SENLINK_VALUE_FF_WHEN_BIT:
            return OnOffByte((v & e.bit) != 0);
        default:
            return static_cast<uint8_t>(v & 0xFF);
    }
}

// The payload of the effect sub-parameter effsub_sel: its device code from
// the catalogue, and a volume and its phase together in one byte. 0 when no
// sub-parameter is selected.
int EffectSubPayload(const CQVDATA& d, uint8_t* p) {
    const int s = d.effsub_sel;
    // An out-of-range selection gives length 0, which SendParam treats as nothing to send.
    if (s < 0 || s >= kEffSubCount) return 0;
    const uint16_t k = d.effsub_cmd[s];
    const int32_t v = d.effsub_val[s];
    int phase = 0;
    int output = 0;
    const int partner = SenlinkEffectSubPair(s, &phase, &output);
    // Unsigned: only the low byte goes out, and a record from a file may
    // hold any value.
    uint32_t byte = static_cast<uint32_t>(v);
    if (partner >= 0) {
        const uint32_t other = static_cast<uint32_t>(d.effsub_val[partner]);
        // Paired sub-parameters share one byte, and phase picks which one is multiplied by 128.
        // Example: value 3, partner 1: with phase set, 3*128+1 = 385, low byte 0x81; without it,
        // 1*128+3 = 131 = 0x83.
        byte = phase ? byte * 128u + other : other * 128u + byte;
    }
    // Output sub-parameters start with 0x53 and the code's high byte; the others start with the
    // high byte and the current eff_type.
    if (output) {
        p[0] = 0x53;
        p[1] = static_cast<uint8_t>(k >> 8);
    } else {
        p[0] = static_cast<uint8_t>(k >> 8);
        p[1] = d.eff_type;
    }
    p[2] = static_cast<uint8_t>(k & 0xFF);
    p[3] = static_cast<uint8_t>(byte & 0xFF);
    return 4;
}

// The payload of a live-parameter code as the wire table lays it out; 0 for
// nothing to send.
int ParamPayload(const CQVDATA& d, const SenlinkParamCode& e, uint8_t index, uint8_t* p) {
    p[0] = static_cast<uint8_t>(e.code >> 8);
    p[1] = static_cast<uint8_t>(e.code & 0xFF);
    // Lengths: VALUE 3 bytes; INDEXED, TWO_VALUES and EFFECT 4; TEXT 2 plus twice e.size. A form
    // not listed gives 0.
    switch (e.form) {
        case SENLINK_FORM_VALUE:
            p[2] = ValueByte(d, e, e.offset);
            return 3;
        case SENLINK_FORM_INDEXED:
            p[2] = index;
            p[3] = ValueByte(d, e, e.offset);
            return 4;
        case SENLINK_FORM_TWO_VALUES:
            p[2] = ValueByte(d, e, e.offset);
            p[3] = ValueByte(d, e, e.offset2);
            return 4;
        case SENLINK_FORM_EFFECT:
            // The EFFECT form puts eff_type where the code's low byte would go and moves that low
            // byte to p[2].
            p[1] = d.eff_type;
            p[2] = static_cast<uint8_t>(e.code & 0xFF);
            p[3] = ValueByte(d, e, e.offset);
            return 4;
        case SENLINK_FORM_TEXT: {
            const uint8_t* record = reinterpret_cast<const uint8_t*>(&d);
            // Two fields of e.size bytes each, copied raw from the record at offset and offset2.
            std::memcpy(p + 2, record + e.offset, e.size);
            std::memcpy(p + 2 + e.size, record + e.offset2, e.size);
            return 2 + 2 * e.size;
        }
        case SENLINK_FORM_EFFECT_SUB:
            return EffectSubPayload(d, p);
    }
    return 0;
}

}  // namespace

int CQVDATA::SendParam(int code, uint8_t index) {
    // The lookup uses both code and index. A missing entry or an empty payload returns
    // LINK_UNKNOWN_PARAMETER and sends nothing.
    const SenlinkParamCode* entry = SenlinkFindParamCode(code, index);
    // Nothing goes out that the unit would not know.
    const int n = entry ? ParamPayload(*this, *entry, index, txbuf) : 0;
    if (n == 0) return LINK_UNKNOWN_PARAMETER;
    return SendData(txbuf, n);
}

int CQVDATA::SendMICEffsel() {
    if (!connected) return LINK_NOT_CONNECTED;
    // Frame: 0x57, previous effect type, 0, new type.
    txbuf[0] = 0x57;
    txbuf[1] = eff_prev_type;
    txbuf[2] = 0x00;
    txbuf[3] = eff_type;
    const int status = Run(*this, tx::kEffectSelect, Framed(txbuf, 4)).result;
    if (status != LINK_OK) return status;
    const CQVDATA& image = UnitImage();
    // After the switch, the unit's effect volume, sub-parameter values and clamped mic EQ replace
    // the local ones.
    eff_vol = image.eff_vol;
    std::memcpy(effsub_val, image.effsub_val, sizeof effsub_val);
    CopyMicEq(*this, image);
    return LINK_OK;
}

int CQVDATA::SendCurrentFromMCU() {
    if (!connected) return 0;
    CQVDATA& image = UnitImage();
    // The image takes this record's reserved_b before the request is run.
    image.reserved_b = reserved_b;
    txbuf[0] = 0x50;
    txbuf[1] = 0x12;
    if (Run(*this, tx::kCurrentState, Framed(txbuf, 2)).result != 1) return 0;

    panel_unlocked = image.panel_unlocked;
    // Maximums are clamped before the values bounded by them. Example: image mic_max_vol 40 and
    // mic_vol 35 give 32 and 32; max 20 and vol 25 give 20 and 20.
    mic_max_vol = Clamp(image.mic_max_vol, 0, 32);
    mic_vol = Clamp(image.mic_vol, 0, mic_max_vol);
    mic_init_vol = Clamp(image.mic_init_vol, 0, mic_max_vol);
    mic_gate = Clamp(image.mic_gate, 0, 8);
    eff_max_vol = Clamp(image.eff_max_vol, 0, 30);
    eff_vol = Clamp(image.eff_vol, 0, eff_max_vol);
    eff_init_vol = Clamp(image.eff_init_vol, 0, eff_max_vol);
    center_vol = Clamp(image.center_vol, 0, 30);
    center_trim_a = Clamp(image.center_trim_a, 0, 30);
    center_trim_b = Clamp(image.center_trim_b, 0, 30);
    eff_ratio = Clamp(image.eff_ratio, 0, 20);
    eff_type = image.eff_type;
    std::memcpy(effsub_val, image.effsub_val, sizeof effsub_val);

    // Sub-parameter positions are set up for the new type before the type-0 fallback writes the
    // echo values and CopyMicEq runs.
    InitEffectType(eff_type, effsub_pos);
    if (eff_type == 0) FallBackToEchoPreset(*this);
    CopyMicEq(*this, image);

    mic_switch = image.mic_switch;
    sys_flags1 = image.sys_flags1;
    music_vol = image.music_vol;
    music_init_vol = image.music_init_vol;
    music_max_vol = image.music_max_vol;
    subw_vol = image.subw_vol;
    subw_init_vol = image.subw_init_vol;
    subw_max_vol = image.subw_max_vol;
    music_balance = image.music_balance;
    music_gate = image.music_gate;
    subw_freq = image.subw_freq;
    pitch = image.pitch;
    line_input = image.line_input;
    lock_mask[0] = image.lock_mask[0];
    lock_mask[1] = image.lock_mask[1];
    center_delay = image.center_delay;
    exc_on = image.exc_on;
    exc_level = image.exc_level;
    exc_sens = image.exc_sens;
    exc_gain = image.exc_gain;
    exc_attack = image.exc_attack;
    exc_release = image.exc_release;
    music_eq_gain1 = image.music_eq_gain1;
    music_eq_gain2 = image.music_eq_gain2;
    music_eq_gain3 = image.music_eq_gain3;
    music_eq_freq1 = image.music_eq_freq1;
    music_eq_freq2 = image.music_eq_freq2;
    music_eq_freq3 = image.music_eq_freq3;

    // An unlocked panel shows no lock bits locally, while lock_mask_unit keeps what the unit
    // reported in either case.
    if (panel_unlocked) {
        lock_mask[0] = 0;
        lock_mask[1] = 0;
    }
    lock_mask_unit[0] = image.lock_mask[0];
    lock_mask_unit[1] = image.lock_mask[1];

    oper_mode = image.oper_mode;
    sing_subw_vol = image.sing_subw_vol;
    disc_subw_vol = image.disc_subw_vol;
    sys_flags0 = image.sys_flags0;
    center_eff_vol = image.center_eff_vol;
    mic_hpf = image.mic_hpf;
    music_hpf = image.music_hpf;
    // Success and failure here are 1 and 0, not LINK statuses.
    return 1;
}

int CQVDATA::SendApply(uint8_t n) {
    Request r;
    r.opening = crs_ext[1];
    // The block writes into txbuf: crs_ext 3-6, 0x31, n, then n+0x31 when bit 7 of crs_ext[0] is
    // set, then crs_ext 7-10. Example: n = 2 with bit 7 set gives 0x31, 0x02, 0x33 in the middle
    // and length 11; without that bit the length is 10.
    r.block = [this, n](int, int* length) {
        int len = 0;
        for (int i = 3; i <= 6; ++i) txbuf[len++] = crs_ext[i];
        txbuf[len++] = 0x31;
        txbuf[len++] = n;
        if (crs_ext[0] & 0x80) txbuf[len++] = static_cast<uint8_t>(n + 0x31);
        for (int i = 7; i <= 10; ++i) txbuf[len++] = crs_ext[i];
        *length = len;
        return txbuf;
    };
    return Run(*this, tx::kApply, r).result;
}
