#include "tools/ctl_params.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <memory>

#include "melkaron/core/codefile.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/panelrules.h"

namespace melkaronctl {

namespace {

struct PlainMember {
    const char* name;
    int32_t CQVDATA::*member;
    int code;
    uint8_t index;
    int min;
    int max;
    Cap cap;
};

// Ranges: the record's where it gives one, else what the panel or the
// configuration dialog lets the user reach.
const PlainMember kPlain[] = {
    {"mic_vol", &CQVDATA::mic_vol, 0x53D9, 0, 0, 32, Cap::MicMaxVol},
    {"mic_init_vol", &CQVDATA::mic_init_vol, 0x53DB, 0, 0, 32, Cap::MicMaxVol},
    {"mic_max_vol", &CQVDATA::mic_max_vol, 0x53DE, 0, 0, 32, Cap::None},
    {"mic_gate", &CQVDATA::mic_gate, 0x5308, 0, 0, 8, Cap::None},
    {"eff_vol", &CQVDATA::eff_vol, 0x5717, 0, 0, 30, Cap::EffMaxVol},
    {"eff_init_vol", &CQVDATA::eff_init_vol, 0x53EB, 0, 0, 30, Cap::EffMaxVol},
    {"eff_max_vol", &CQVDATA::eff_max_vol, 0x53EE, 0, 0, 30, Cap::None},
    {"center_vol", &CQVDATA::center_vol, 0x5332, 0, 0, 30, Cap::CenterTrimA},
    {"eff_ratio", &CQVDATA::eff_ratio, 0x570A, 0, 0, 20, Cap::None},
    {"mic_switch", &CQVDATA::mic_switch, 0x5319, 0, 0, 1, Cap::None},
    {"exc_sens", &CQVDATA::exc_sens, 0x555B, 0, 0, 100, Cap::None},
    {"exc_level", &CQVDATA::exc_level, 0x5559, 0, 0, 14, Cap::ExcGain},
    {"exc_gain", &CQVDATA::exc_gain, 0x555D, 0, 0, 24, Cap::None},
    {"exc_attack", &CQVDATA::exc_attack, 0x555E, 0, 0, 127, Cap::None},
    {"exc_release", &CQVDATA::exc_release, 0x555F, 0, 0, 127, Cap::None},
    {"exc_on", &CQVDATA::exc_on, 0x5553, 0, 0, 1, Cap::None},
    {"music_vol", &CQVDATA::music_vol, 0x55D9, 0, 0, 30, Cap::MusicMaxVol},
    {"music_init_vol", &CQVDATA::music_init_vol, 0x55DB, 0, 0, 30, Cap::MusicMaxVol},
    {"music_max_vol", &CQVDATA::music_max_vol, 0x55DE, 0, 0, 30, Cap::None},
    {"subw_vol", &CQVDATA::subw_vol, 0x55E7, 0, -30, 0, Cap::SubwMaxVol},
    {"subw_init_vol", &CQVDATA::subw_init_vol, 0x55EB, 0, -30, 0, Cap::SubwMaxVol},
    // The configuration dialog takes no typed maximum below -15 dB.
    {"subw_max_vol", &CQVDATA::subw_max_vol, 0x55EE, 0, -15, 0, Cap::None},
    {"music_balance", &CQVDATA::music_balance, 0x5520, 0, 0, 40, Cap::None},
    {"music_eq_gain1", &CQVDATA::music_eq_gain1, 0x5515, 1, 0, 24, Cap::None},
    {"music_eq_gain2", &CQVDATA::music_eq_gain2, 0x5515, 2, 0, 24, Cap::None},
    {"music_gate", &CQVDATA::music_gate, 0x5508, 0, 0, 8, Cap::None},
    {"pitch", &CQVDATA::pitch, 0x5519, 0, 0, 14, Cap::None},
    {"music_eq_gain3", &CQVDATA::music_eq_gain3, 0x5515, 3, 0, 24, Cap::None},
    {"music_eq_freq3", &CQVDATA::music_eq_freq3, 0x5517, 3, 0, 28, Cap::None},
    {"music_eq_freq1", &CQVDATA::music_eq_freq1, 0x5517, 1, 0, 65, Cap::None},
    {"music_eq_freq2", &CQVDATA::music_eq_freq2, 0x5517, 2, 0, 50, Cap::None},
    {"subw_freq", &CQVDATA::subw_freq, 0x55F3, 0, 0, 90, Cap::None},
    {"line_input", &CQVDATA::line_input, 0x5531, 0, 0, 6, Cap::None},
    {"center_delay", &CQVDATA::center_delay, 0x5542, 0, 0, 42, Cap::None},
    {"sing_subw_vol", &CQVDATA::sing_subw_vol, 0x55F5, 0, -30, 0, Cap::SubwMaxVol},
    {"disc_subw_vol", &CQVDATA::disc_subw_vol, 0x55F6, 0, -30, 0, Cap::SubwMaxVol},
    {"oper_mode", &CQVDATA::oper_mode, 0x55F7, 0, 0, 1, Cap::None},
    {"center_trim_b", &CQVDATA::center_trim_b, 0x5334, 0, 0, 30, Cap::CenterTrimA},
    {"center_trim_a", &CQVDATA::center_trim_a, 0x5335, 0, 0, 30, Cap::None},
    {"mic_hpf", &CQVDATA::mic_hpf, 0x5312, 0, 0, 10, Cap::None},
    {"music_hpf", &CQVDATA::music_hpf, 0x5512, 0, 0, 10, Cap::None},
    {"center_eff_vol", &CQVDATA::center_eff_vol, 0x5333, 0, 0, 30, Cap::None},
};

struct FlagMember {
    const char* name;
    uint8_t CQVDATA::*member;
    uint8_t mask;
    int code;
};

const FlagMember kFlags[] = {
    {"sys_flags1.bit3", &CQVDATA::sys_flags1, 0x08, 0x533B},
    {"sys_flags1.bit7", &CQVDATA::sys_flags1, 0x80, 0x533C},
    {"sys_flags0.bit5", &CQVDATA::sys_flags0, 0x20, 0x533D},
    {"sys_flags0.bit6", &CQVDATA::sys_flags0, 0x40, 0x533E},
};

// The panel's frequency steps of MIC EQ bands 1-4.
constexpr int kMicEqFreqMax[5] = {0, 30, 32, 55, 40};
constexpr int kMicEqGainMax = 18;

// Key-function names of the code tables in English, after the meanings of
// the record's Chinese key_name entries.
const char* const kKeyNamesEnglish[melkaron::kCodeCount] = {
    "User code",
    "Mic volume +",
    "Mic volume -",
    "Effect volume +",
    "Effect volume -",
    "Center volume +",
    "Center volume -",
    "Next effect",
    "Effect reset",
    "Previous effect",
    "Music volume +",
    "Music volume -",
    "Subwoofer +",
    "Subwoofer -",
    "Key up",
    "Key down",
    "b7",
    "b6",
    "b5",
    "b4",
    "b3",
    "b2",
    "b1",
    "0",
    "#1",
    "#2",
    "#3",
    "#4",
    "#5",
    "#6",
    "#7",
    "Music mute",
    "Power-on effect",
    "User program 1",
    "User program 2",
    "User program 3",
    "User program 4",
    "User program 5",
    "User program 6",
    "User program 7",
    "User program 8",
    "User program 9",
    "User program 10",
    "Effect preset 1",
    "Effect preset 2",
    "Effect preset 3",
    "Effect preset 4",
    "Effect preset 5",
};

const CQVDATA& catalogue() {
    static const auto record = std::make_unique<CQVDATA>();
    return *record;
}

Param plainParam(const PlainMember& s) {
    Param p;
    p.name = QString::fromLatin1(s.name);
    p.code = s.code;
    p.index = s.index;
    p.min = s.min;
    p.max = s.max;
    p.cap = s.cap;
    const auto member = s.member;
    p.store = [member](CQVDATA& d, int v) { d.*member = v; };
    p.load = [member](const CQVDATA& d) { return static_cast<int>(d.*member); };
    return p;
}

QString rangeError(const QString& what, int index, int low, int high) {
    return QStringLiteral("%1: index %2 is outside %3..%4").arg(what).arg(index).arg(low).arg(high);
}

}  // namespace

std::optional<Param> ResolveParam(const QString& name, QString* error) {
    for (const auto& s : kPlain) {
        if (name == QLatin1String(s.name)) return plainParam(s);
    }
    for (const auto& f : kFlags) {
        if (name != QLatin1String(f.name)) continue;
        Param p;
        p.name = name;
        p.code = f.code;
        p.min = 0;
        p.max = 1;
        const auto member = f.member;
        const uint8_t mask = f.mask;
        p.store = [member, mask](CQVDATA& d, int v) {
            d.*member = static_cast<uint8_t>(v ? (d.*member | mask) : (d.*member & ~mask));
        };
        p.load = [member, mask](const CQVDATA& d) { return (d.*member & mask) ? 1 : 0; };
        return p;
    }

    static const QRegularExpression indexed(QStringLiteral("^([a-z_]+)\\[([0-9]{1,3})\\]$"));
    const auto m = indexed.match(name);
    if (!m.hasMatch()) {
        if (error) *error = QStringLiteral("%1 is not a member with a parameter code").arg(name);
        return std::nullopt;
    }
    const QString base = m.captured(1);
    const int i = m.captured(2).toInt();
    Param p;
    p.name = QStringLiteral("%1[%2]").arg(base).arg(i);
    if (base == QLatin1String("mic_eq_gain") || base == QLatin1String("mic_eq_freq")) {
        if (i < 1 || i > 4) {
            if (error) *error = rangeError(base, i, 1, 4);
            return std::nullopt;
        }
        const bool gain = base == QLatin1String("mic_eq_gain");
        p.code = gain ? 0x5315 : 0x5317;
        p.index = static_cast<uint8_t>(i);
        p.max = gain ? kMicEqGainMax : kMicEqFreqMax[i];
        if (gain) {
            p.store = [i](CQVDATA& d, int v) { d.mic_eq_gain[i] = v; };
            p.load = [i](const CQVDATA& d) { return static_cast<int>(d.mic_eq_gain[i]); };
        } else {
            p.store = [i](CQVDATA& d, int v) { d.mic_eq_freq[i] = v; };
            p.load = [i](const CQVDATA& d) { return static_cast<int>(d.mic_eq_freq[i]); };
        }
        return p;
    }
    if (base == QLatin1String("effsub_val")) {
        if (i >= kEffSubCount) {
            if (error) *error = rangeError(base, i, 0, kEffSubCount - 1);
            return std::nullopt;
        }
        p.code = 0x57FF;
        p.min = catalogue().effsub_min[i];
        p.max = catalogue().effsub_max[i];
        p.store = [i](CQVDATA& d, int v) {
            d.effsub_sel = i;
            d.effsub_val[i] = v;
        };
        p.load = [i](const CQVDATA& d) { return static_cast<int>(d.effsub_val[i]); };
        return p;
    }
    if (base == QLatin1String("lock_mask_unit")) {
        if (i > 1) {
            if (error) *error = rangeError(base, i, 0, 1);
            return std::nullopt;
        }
        p.code = 0x5465;
        p.max = 255;
        p.store = [i](CQVDATA& d, int v) { d.lock_mask_unit[i] = static_cast<uint8_t>(v); };
        p.load = [i](const CQVDATA& d) { return static_cast<int>(d.lock_mask_unit[i]); };
        return p;
    }
    if (error) *error = QStringLiteral("%1 is not a member with a parameter code").arg(name);
    return std::nullopt;
}

QStringList ParamHelpLines() {
    QStringList lines;
    auto capText = [](Cap cap) {
        const QString name = CapName(cap);
        return name.isEmpty() ? QString() : QStringLiteral(", at most %1").arg(name);
    };
    for (const auto& s : kPlain) {
        lines << QStringLiteral("%1 %2..%3%4")
                     .arg(QLatin1String(s.name))
                     .arg(s.min)
                     .arg(s.max)
                     .arg(capText(s.cap));
    }
    lines << QStringLiteral("mic_eq_gain[N] 0..18 (N = 1-4)")
          << QStringLiteral("mic_eq_freq[N] 0..30, 0..32, 0..55, 0..40 (N = 1-4)")
          << QStringLiteral("effsub_val[S] the sub-parameter's range (S = 0-50)")
          << QStringLiteral("lock_mask_unit[B] 0..255 (B = 0-1)");
    for (const auto& f : kFlags) lines << QStringLiteral("%1 0..1").arg(QLatin1String(f.name));
    return lines;
}

std::optional<int> CapValue(const CQVDATA& d, Cap cap) {
    switch (cap) {
        case Cap::None:
            return std::nullopt;
        case Cap::MicMaxVol:
            return d.mic_max_vol;
        case Cap::EffMaxVol:
            return d.eff_max_vol;
        case Cap::MusicMaxVol:
            return d.music_max_vol;
        case Cap::SubwMaxVol:
            return d.subw_max_vol;
        case Cap::CenterTrimA:
            return d.center_trim_a;
        case Cap::ExcGain:
            return d.exc_gain;
    }
    return std::nullopt;
}

QString CapName(Cap cap) {
    switch (cap) {
        case Cap::None:
            return {};
        case Cap::MicMaxVol:
            return QStringLiteral("mic_max_vol");
        case Cap::EffMaxVol:
            return QStringLiteral("eff_max_vol");
        case Cap::MusicMaxVol:
            return QStringLiteral("music_max_vol");
        case Cap::SubwMaxVol:
            return QStringLiteral("subw_max_vol");
        case Cap::CenterTrimA:
            return QStringLiteral("center_trim_a");
        case Cap::ExcGain:
            return QStringLiteral("exc_gain");
    }
    return {};
}

std::optional<int> ParseDecimal(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    return text.toInt();
}

std::optional<int> ParseByte(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^0[xX]([0-9a-fA-F]{1,2})$"));
    static const QRegularExpression dec(QStringLiteral("^[0-9]{1,3}$"));
    if (const auto m = hex.match(text); m.hasMatch()) return m.captured(1).toInt(nullptr, 16);
    if (dec.match(text).hasMatch()) {
        const int v = text.toInt();
        if (v <= 255) return v;
    }
    return std::nullopt;
}

QJsonObject StateJson(const CQVDATA& d) {
    QJsonObject o;
#define MELKARONCTL_INT(member) o.insert(QStringLiteral(#member), static_cast<int>(d.member));
    MELKARONCTL_INT(mic_vol)
    MELKARONCTL_INT(mic_init_vol)
    MELKARONCTL_INT(mic_max_vol)
    MELKARONCTL_INT(mic_gate)
    MELKARONCTL_INT(eff_vol)
    MELKARONCTL_INT(eff_init_vol)
    MELKARONCTL_INT(eff_max_vol)
    MELKARONCTL_INT(center_vol)
    MELKARONCTL_INT(eff_type)
    MELKARONCTL_INT(eff_prev_type)
    MELKARONCTL_INT(effsub_sel)
    MELKARONCTL_INT(eff_ratio)
    MELKARONCTL_INT(cur_preset)
    MELKARONCTL_INT(mic_switch)
    MELKARONCTL_INT(exc_sens)
    MELKARONCTL_INT(exc_level)
    MELKARONCTL_INT(exc_gain)
    MELKARONCTL_INT(exc_attack)
    MELKARONCTL_INT(exc_release)
    MELKARONCTL_INT(exc_on)
    MELKARONCTL_INT(music_vol)
    MELKARONCTL_INT(music_init_vol)
    MELKARONCTL_INT(music_max_vol)
    MELKARONCTL_INT(subw_vol)
    MELKARONCTL_INT(subw_init_vol)
    MELKARONCTL_INT(subw_max_vol)
    MELKARONCTL_INT(music_balance)
    MELKARONCTL_INT(music_eq_gain1)
    MELKARONCTL_INT(music_eq_gain2)
    MELKARONCTL_INT(music_gate)
    MELKARONCTL_INT(pitch)
    MELKARONCTL_INT(music_eq_gain3)
    MELKARONCTL_INT(music_eq_freq3)
    MELKARONCTL_INT(music_eq_gain3_copy)
    MELKARONCTL_INT(music_eq_freq1)
    MELKARONCTL_INT(music_eq_freq2)
    MELKARONCTL_INT(subw_freq)
    MELKARONCTL_INT(line_input)
    MELKARONCTL_INT(center_delay)
    MELKARONCTL_INT(sing_subw_vol)
    MELKARONCTL_INT(disc_subw_vol)
    MELKARONCTL_INT(oper_mode)
    MELKARONCTL_INT(sys_flags0)
    MELKARONCTL_INT(sys_flags1)
    MELKARONCTL_INT(center_trim_b)
    MELKARONCTL_INT(center_trim_a)
    MELKARONCTL_INT(mic_hpf)
    MELKARONCTL_INT(music_hpf)
    MELKARONCTL_INT(center_eff_vol)
    MELKARONCTL_INT(panel_unlocked)
#undef MELKARONCTL_INT
    auto array = [](const auto* values, int count) {
        QJsonArray a;
        for (int i = 0; i < count; ++i) a.append(static_cast<int>(values[i]));
        return a;
    };
    o.insert(QStringLiteral("effsub_val"), array(d.effsub_val, kEffSubCount));
    o.insert(QStringLiteral("mic_eq_gain"), array(d.mic_eq_gain, 5));
    o.insert(QStringLiteral("mic_eq_freq"), array(d.mic_eq_freq, 5));
    o.insert(QStringLiteral("lock_mask"), array(d.lock_mask, 2));
    o.insert(QStringLiteral("lock_mask_unit"), array(d.lock_mask_unit, 2));
    return o;
}

EffectChange PlanEffectChange(uint8_t oldType, int oldRatio, int echo, int reverb) {
    melkaron::EffectChoice c{oldType, oldRatio};
    const bool echoChanged = melkaron::EchoKind(oldType) != echo;
    const bool reverbChanged = melkaron::ReverbKind(oldType) != reverb;
    auto takeEcho = [&] {
        if (echoChanged) c = melkaron::ChooseEcho(c.type, c.ratio, echo, 0);
    };
    auto takeReverb = [&] {
        if (reverbChanged) c = melkaron::ChooseReverb(c.type, c.ratio, reverb, 0);
    };
    // The combos never let both kinds be off, not even in between.
    if (echo != 0) {
        takeEcho();
        takeReverb();
    } else {
        takeReverb();
        takeEcho();
    }
    return {c.type, c.ratio, echoChanged};
}

QString EchoName(const CQVDATA& d, int kind, bool english) {
    if (kind < 0 || kind >= 50) return {};
    return melkaron::fromGbk(english ? d.echo_name[kind] : d.echo_name_cn[kind], 30);
}

QString ReverbName(const CQVDATA& d, int kind, bool english) {
    if (kind < 0 || kind >= 50) return {};
    return melkaron::fromGbk(english ? d.rev_name[kind] : d.rev_name_cn[kind], 30);
}

QString KeyName(const CQVDATA& d, int code, bool english) {
    if (code < 0 || code >= melkaron::kCodeCount) return {};
    if (english) return QString::fromLatin1(kKeyNamesEnglish[code]);
    return melkaron::fromGbk(d.key_name[code], sizeof d.key_name[code]);
}

QString ProgramName(const char* field, int size) {
    QString name = melkaron::fromGbk(field, size);
    while (name.endsWith(QLatin1Char(' '))) name.chop(1);
    return name;
}

QStringList DuplicateLines(const uint8_t* codes, bool infrared, const CQVDATA& names,
                           bool english) {
    const auto pairs = melkaron::findDuplicateCodes(
        codes, infrared ? melkaron::CodeTable::Infrared : melkaron::CodeTable::Serial);
    QStringList lines;
    for (qsizetype n = 0; n < pairs.size(); ++n) {
        lines << QStringLiteral("%1:(%2)  (%3)")
                     .arg(n)
                     .arg(KeyName(names, pairs[n].first, english),
                          KeyName(names, pairs[n].second, english));
    }
    return lines;
}

QByteArray LogoLine(const QByteArray& gbk) {
    QByteArray line = gbk.left(20);
    for (char& c : line) c = static_cast<char>(c & 0x7F);
    return line.leftJustified(20, ' ');
}

QByteArray AdminChangePayload(const QByteArray& oldPassword, const QByteArray& newPassword) {
    QByteArray payload("\x56\x3E\x00\x00", 4);
    auto four = [](const QByteArray& password) {
        QByteArray p = password.left(4);
        for (char& c : p) {
            if (c == 0) c = ' ';
        }
        return p.leftJustified(4, ' ');
    };
    payload += four(oldPassword);
    payload += four(newPassword);
    return payload;
}

}  // namespace melkaronctl
