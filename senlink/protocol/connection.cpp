// Connection, live parameters, effect selection and the current-state read.
#include <cstring>

#include "senlink/model/live.h"
#include "senlink/protocol/transaction.h"

using namespace senlink;

namespace {

constexpr int kConnectTries = 30;
constexpr int kConnectReadyMs = 160;
constexpr int kConnectStatusMs = 4000;

uint8_t OnOffByte(bool send_ff) { return send_ff ? 0xFF : 0x00; }

}  // namespace

int CQVDATA::ConnectDevice() {
    connected = 0;
    sysman_ok = 0;
    bool ready = false;
    for (int attempt = 0; attempt < kConnectTries && !ready && !WaitsAborted(); ++attempt) {
        BeginTransaction(kStateConnect);
        WriteControl(LINK_CONNECT_ATTENTION);
        ready = WaitForReply(kConnectReadyMs) == 0;
    }
    if (!ready) {
        Cancel();
        return LINK_NO_READY;
    }
    txbuf[0] = 0x30;
    txbuf[1] = 0x51;
    ArmWait();
    SendToMCU(txbuf, 2);
    if (WaitForReply(kReplyTimeoutMs) != 0) {
        Cancel();
        return LINK_NO_ACK;
    }
    // The unit's status bytes carry nothing the PC uses; the handshake is done
    // once the frame is acknowledged.
    WriteAndWait(LINK_EXECUTE, kConnectStatusMs);
    connected = 1;
    EndTransaction();
    return LINK_OK;
}

int CQVDATA::DisConnectDevice() {
    txbuf[0] = 0x30;
    txbuf[1] = 0x00;
    int status =
        OpenExchange(*this, kStateDisconnect, LINK_CONNECT_ATTENTION, txbuf, 2, kReplyTimeoutMs);
    if (status != LINK_OK) return status;
    WriteAndWait(LINK_EXECUTE, kReplyTimeoutMs);
    connected = 0;
    sysman_ok = 0;
    EndTransaction();
    return LINK_OK;
}

int CQVDATA::SendParam(int code, uint8_t index) {
    const uint8_t hi = static_cast<uint8_t>(code >> 8);
    const uint8_t lo = static_cast<uint8_t>(code & 0xFF);
    uint8_t* p = txbuf;
    int n = 3;
    p[0] = hi;
    p[1] = lo;
    auto value = [](int32_t v) { return static_cast<uint8_t>(v & 0xFF); };

    switch (code) {
        case 0x5308:
            p[2] = value(mic_gate);
            break;
        case 0x5312:
            p[2] = value(mic_hpf);
            break;
        case 0x5315:
        case 0x5317:
            if (index > 4) return LINK_UNKNOWN_PARAMETER;
            p[2] = index;
            p[3] = value(code == 0x5315 ? mic_eq_gain[index] : mic_eq_freq[index]);
            n = 4;
            break;
        case 0x5319:
            p[2] = OnOffByte(mic_switch == 0);
            break;
        case 0x5332:
            p[2] = value(center_vol);
            break;
        case 0x5333:
            p[2] = value(center_eff_vol);
            break;
        case 0x5334:
            p[2] = value(center_trim_b);
            break;
        case 0x5335:
            p[2] = value(center_trim_a);
            break;
        case 0x533B:
            p[2] = OnOffByte(sys_flags1 & 0x08);
            break;
        case 0x533C:
            p[2] = OnOffByte(sys_flags1 & 0x80);
            break;
        case 0x533D:
            p[2] = OnOffByte(sys_flags0 & 0x20);
            break;
        case 0x533E:
            p[2] = OnOffByte(sys_flags0 & 0x40);
            break;
        case 0x53D9:
            p[2] = value(mic_vol);
            break;
        case 0x53DB:
            p[2] = value(mic_init_vol);
            break;
        case 0x53DE:
            p[2] = value(mic_max_vol);
            break;
        case 0x53EB:
            p[2] = value(eff_init_vol);
            break;
        case 0x53EE:
            p[2] = value(eff_max_vol);
            break;
        case 0x5465:
            p[2] = lock_mask_unit[0];
            p[3] = lock_mask_unit[1];
            n = 4;
            break;
        case 0x5508:
            p[2] = value(music_gate);
            break;
        case 0x5512:
            p[2] = value(music_hpf);
            break;
        case 0x5515:
            p[2] = index;
            p[3] = value(index == 1   ? music_eq_gain1
                         : index == 2 ? music_eq_gain2
                                      : music_eq_gain3);
            n = 4;
            break;
        case 0x5517:
            p[2] = index;
            p[3] = value(index == 1   ? music_eq_freq1
                         : index == 3 ? music_eq_freq3
                                      : music_eq_freq2);
            n = 4;
            break;
        case 0x5519:
            p[2] = value(pitch);
            break;
        case 0x5520:
            p[2] = value(music_balance);
            break;
        case 0x5531:
            p[2] = value(line_input);
            break;
        case 0x5542:
            p[2] = value(center_delay);
            break;
        case 0x5553:
            p[2] = OnOffByte(exc_on == 0);
            break;
        case 0x5559:
            p[2] = value(exc_level);
            break;
        case 0x555B:
            p[2] = value(exc_sens);
            break;
        case 0x555D:
            p[2] = value(exc_gain);
            break;
        case 0x555E:
            p[2] = value(exc_attack);
            break;
        case 0x555F:
            p[2] = value(exc_release);
            break;
        case 0x55D9:
            p[2] = value(music_vol);
            break;
        case 0x55DB:
            p[2] = value(music_init_vol);
            break;
        case 0x55DE:
            p[2] = value(music_max_vol);
            break;
        case 0x55E7:
            p[2] = value(subw_vol + 30);
            break;
        case 0x55EB:
            p[2] = value(subw_init_vol + 30);
            break;
        case 0x55EE:
            p[2] = value(subw_max_vol + 30);
            break;
        case 0x55F3:
            p[2] = value(subw_freq);
            break;
        case 0x55F5:
            p[2] = value(sing_subw_vol + 30);
            break;
        case 0x55F6:
            p[2] = value(disc_subw_vol + 30);
            break;
        case 0x55F7:
            p[2] = OnOffByte(oper_mode == 0);
            break;
        case 0x5627:
            std::memcpy(p + 2, logo_line1, 20);
            std::memcpy(p + 22, logo_line2, 20);
            n = 42;
            break;
        case 0x570A:
            p[1] = eff_type;
            p[2] = 0x0A;
            p[3] = value(eff_ratio);
            n = 4;
            break;
        case 0x5717:
            p[1] = eff_type;
            p[2] = 0x17;
            p[3] = value(eff_vol);
            n = 4;
            break;
        case 0x57FF: {
            const int s = effsub_sel;
            if (s < 0 || s >= kEffSubCount) return LINK_UNKNOWN_PARAMETER;
            const uint16_t k = effsub_cmd[s];
            const int32_t v = effsub_val[s];
            const bool output = s >= 45;  // output volumes and phases go to the 0x53 group
            int32_t byte;
            if (s >= 21 && s <= 27) {
                byte = effsub_val[s + 17] * 128 + v;
            } else if (s >= 38 && s <= 44) {
                byte = v * 128 + effsub_val[s - 17];
            } else if (s == 45 || s == 47 || s == 49) {
                byte = effsub_val[s + 1] * 128 + v;
            } else if (s == 46 || s == 48 || s == 50) {
                byte = v * 128 + effsub_val[s - 1];
            } else {
                byte = v;
            }
            if (output) {
                p[0] = 0x53;
                p[1] = static_cast<uint8_t>(k >> 8);
            } else {
                p[0] = static_cast<uint8_t>(k >> 8);
                p[1] = eff_type;
            }
            p[2] = static_cast<uint8_t>(k & 0xFF);
            p[3] = value(byte);
            n = 4;
            break;
        }
        default:
            return LINK_UNKNOWN_PARAMETER;  // send nothing the unit would not know
    }
    return SendData(p, n);
}

int CQVDATA::SendMICEffsel() {
    if (!connected) return LINK_NOT_CONNECTED;
    txbuf[0] = 0x57;
    txbuf[1] = eff_prev_type;
    txbuf[2] = 0x00;
    txbuf[3] = eff_type;
    int status = OpenExchange(*this, kStateEffectSelect, LINK_ATTENTION, txbuf, 4, kReplyTimeoutMs);
    if (status != LINK_OK) return status;
    // Without the record the image holds some earlier effect's values; copying
    // them would show stale settings as the new effect's.
    if (!WriteAndWait(LINK_EXECUTE, kReplyTimeoutMs)) {
        Cancel();
        return LINK_BLOCK_MISSING;
    }
    EndTransaction();
    const CQVDATA& image = UnitImage();
    eff_vol = image.eff_vol;
    std::memcpy(effsub_val, image.effsub_val, sizeof effsub_val);
    CopyMicEq(*this, image);
    return LINK_OK;
}

int CQVDATA::SendCurrentFromMCU() {
    if (!connected) return 0;
    CQVDATA& image = UnitImage();
    image.reserved_b = reserved_b;
    txbuf[0] = 0x50;
    txbuf[1] = 0x12;
    if (OpenExchange(*this, kStateCurrentState, LINK_ATTENTION, txbuf, 2, kReplyTimeoutMs) !=
        LINK_OK) {
        return 0;
    }
    if (!WriteAndWait(LINK_EXECUTE, kReplyTimeoutMs)) {
        Cancel();
        return 0;
    }
    EndTransaction();

    panel_unlocked = image.panel_unlocked;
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
    return 1;
}

int CQVDATA::SendApply(uint8_t n) {
    BeginTransaction(kStateApply);
    WriteControl(crs_ext[1]);
    if (WaitForReply(kReplyTimeoutMs) != 0) {
        Cancel();
        return 0;
    }
    int len = 0;
    for (int i = 3; i <= 6; ++i) txbuf[len++] = crs_ext[i];
    txbuf[len++] = 0x31;
    txbuf[len++] = n;
    if (crs_ext[0] & 0x80) txbuf[len++] = static_cast<uint8_t>(n + 0x31);
    for (int i = 7; i <= 10; ++i) txbuf[len++] = crs_ext[i];
    SetState(kStateApply);
    if (!WriteBlockAndWait(txbuf, len, kReplyTimeoutMs)) {
        Cancel();
        return 0;
    }
    EndTransaction();
    return 1;
}
