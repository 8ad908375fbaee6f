#include "melkaron/core/panelrules.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

#include "melkaron/core/gbk.h"

namespace melkaron {

namespace {

int ClampInt(long long v, int lo, int hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

using PC = PanelControl;

const std::vector<ControlRow>& Table() {
    // clang-format off
    static const std::vector<ControlRow> rows = {
        {PC::MicVolume,    1001, 1042, Mapping::Inverted,   0,   32, Limit::MicMaxVol,   3,  0x53D9, 0, kLockMicVol,    kLockMicVol,    kLockMicVol,    false},
        {PC::EffectVolume, 1002, 1044, Mapping::Inverted,   0,   30, Limit::EffMaxVol,   10, 0x5717, 0, kLockMicVol,    kLockMicVol,    kLockMicVol,    false},
        {PC::Ratio,        1146, 1126, Mapping::Horizontal, 0,   20, Limit::None,        10, 0x570A, 0, kLockMicEffect, kLockMicEffect, kLockMicEffect, false},
        {PC::MicEqGain1,   1006, 1047, Mapping::EqGain,     0,   18, Limit::None,        3,  0x5315, 1, kLockMicEffect, kLockMicEffect, kLockMicEffect, true},
        {PC::MicEqGain2,   1007, 1048, Mapping::EqGain,     0,   18, Limit::None,        3,  0x5315, 2, kLockMicEffect, kLockMicEffect, kLockMicEffect, true},
        {PC::MicEqGain3,   1008, 1049, Mapping::EqGain,     0,   18, Limit::None,        3,  0x5315, 3, kLockMicEffect, kLockMicEffect, kLockMicEffect, true},
        {PC::MicEqGain4,   1009, 1050, Mapping::EqGain,     0,   18, Limit::None,        3,  0x5315, 4, kLockMicPara,   kLockMicPara,   kLockMicEffect, true},
        {PC::MicEqFreq1,   1148, 1147, Mapping::Spin,       0,   30, Limit::None,        0,  0x5317, 1, kLockMicPara,   kLockMicEffect, kLockMicEffect, true},
        {PC::MicEqFreq2,   1150, 1149, Mapping::Spin,       0,   32, Limit::None,        0,  0x5317, 2, kLockMicEffect, kLockMicEffect, kLockMicEffect, true},
        {PC::MicEqFreq3,   1152, 1151, Mapping::Spin,       0,   55, Limit::None,        0,  0x5317, 3, kLockMicEffect, kLockMicEffect, kLockMicEffect, true},
        {PC::MicEqFreq4,   1154, 1153, Mapping::Spin,       0,   40, Limit::None,        0,  0x5317, 4, kLockMicPara,   kLockMicPara,   kNoLock,        true},
        {PC::MusicVolume,  1023, 1043, Mapping::Inverted,   0,   30, Limit::MusicMaxVol, 3,  0x55D9, 0, kLockMusVol,    kLockMusVol,    kLockMusVol,    false},
        {PC::Subwoofer,    1021, 1069, Mapping::Subwoofer,  -30, 0,  Limit::SubwMaxVol,  3,  0x55E7, 0, kLockMusVol,    kLockMusVol,    kLockMusVol,    false},
        {PC::Crossover,    1022, 1070, Mapping::Inverted,   0,   90, Limit::None,        3,  0x55F3, 0, kLockMusPara,   kLockMusPara,   kLockMusPara,   false},
        {PC::BassGain,     1018, 1066, Mapping::Inverted,   0,   24, Limit::None,        3,  0x5515, 2, kLockMusPara,   kLockMusPara,   kLockMusPara,   false},
        {PC::MidGain,      1445, 1446, Mapping::Inverted,   0,   24, Limit::None,        3,  0x5515, 3, kLockMusPara,   kLockMusPara,   kNoLock,        false},
        {PC::TrebleGain,   1019, 1067, Mapping::Inverted,   0,   24, Limit::None,        3,  0x5515, 1, kLockMusPara,   kLockMusPara,   kLockMusPara,   false},
        {PC::BassFreq,     1167, 1166, Mapping::Spin,       0,   50, Limit::None,        0,  0x5517, 2, kLockMusPara,   kLockMusPara,   kNoLock,        false},
        {PC::MidFreq,      1444, 1443, Mapping::Spin,       0,   28, Limit::None,        0,  0x5517, 3, kLockMusPara,   kLockMusPara,   kNoLock,        false},
        {PC::TrebleFreq,   1165, 1164, Mapping::Spin,       0,   65, Limit::None,        0,  0x5517, 1, kLockMusPara,   kLockMusPara,   kNoLock,        false},
        {PC::Delay,        1424, 1423, Mapping::Spin,       0,   42, Limit::None,        0,  0x5542, 0, kLockMusPara,   kLockMusPara,   kNoLock,        false},
        {PC::Balance,      1081, 1111, Mapping::Balance,    0,   40, Limit::None,        3,  0x5520, 0, kLockMusPara,   kLockMusPara,   kLockMusPara,   false},
    };
    // clang-format on
    return rows;
}

QString Dec(const char* format, long long v) {
    return QString::asprintf(format, static_cast<int>(ClampInt(v, INT_MIN, INT_MAX)));
}

}  // namespace

bool IsLocked(const CQVDATA& d, LockBit bit) {
    if (bit.mask == 0 || bit.byte < 0 || bit.byte > 1) return false;
    return (d.lock_mask[bit.byte] & bit.mask) != 0;
}

const std::vector<ControlRow>& AllRows() { return Table(); }

const ControlRow& Row(PanelControl control) { return Table()[static_cast<size_t>(control)]; }

const ControlRow* RowForId(int id) {
    for (const ControlRow& row : Table()) {
        if (row.sliderId == id || row.editId == id) return &row;
    }
    return nullptr;
}

int32_t& Field(CQVDATA& d, PanelControl control) {
    switch (control) {
        case PC::MicVolume:
            return d.mic_vol;
        case PC::EffectVolume:
            return d.eff_vol;
        case PC::Ratio:
            return d.eff_ratio;
        case PC::MicEqGain1:
            return d.mic_eq_gain[1];
        case PC::MicEqGain2:
            return d.mic_eq_gain[2];
        case PC::MicEqGain3:
            return d.mic_eq_gain[3];
        case PC::MicEqGain4:
            return d.mic_eq_gain[4];
        case PC::MicEqFreq1:
            return d.mic_eq_freq[1];
        case PC::MicEqFreq2:
            return d.mic_eq_freq[2];
        case PC::MicEqFreq3:
            return d.mic_eq_freq[3];
        case PC::MicEqFreq4:
            return d.mic_eq_freq[4];
        case PC::MusicVolume:
            return d.music_vol;
        case PC::Subwoofer:
            return d.subw_vol;
        case PC::Crossover:
            return d.subw_freq;
        case PC::BassGain:
            return d.music_eq_gain2;
        case PC::MidGain:
            return d.music_eq_gain3;
        case PC::TrebleGain:
            return d.music_eq_gain1;
        case PC::BassFreq:
            return d.music_eq_freq2;
        case PC::MidFreq:
            return d.music_eq_freq3;
        case PC::TrebleFreq:
            return d.music_eq_freq1;
        case PC::Delay:
            return d.center_delay;
        case PC::Balance:
            return d.music_balance;
    }
    return d.mic_vol;
}

int FieldValue(const CQVDATA& d, PanelControl control) {
    return Field(const_cast<CQVDATA&>(d), control);
}

std::pair<int, int> PositionRange(PanelControl control) {
    const ControlRow& row = Row(control);
    switch (row.mapping) {
        case Mapping::Inverted:
            return {-row.max, -row.min};
        case Mapping::EqGain:
            return {-9, 9};
        case Mapping::Subwoofer:
            return {0, 30};
        case Mapping::Horizontal:
            return {row.min, row.max};
        case Mapping::Balance:
            return {-40, 0};
        case Mapping::Spin:
            return {row.min, row.max};
    }
    return {row.min, row.max};
}

int PositionOf(PanelControl control, int value) {
    switch (Row(control).mapping) {
        case Mapping::Inverted:
        case Mapping::Subwoofer:
        case Mapping::Balance:
            return -value;
        case Mapping::EqGain:
            return 9 - value;
        case Mapping::Horizontal:
        case Mapping::Spin:
            return value;
    }
    return value;
}

// Every mapping is its own inverse (-v, 9 - v, v).
int ValueAt(PanelControl control, int position) { return PositionOf(control, position); }

std::pair<int, int> ValueBounds(const CQVDATA& d, PanelControl control) {
    const ControlRow& row = Row(control);
    int hi = row.max;
    switch (row.limit) {
        case Limit::None:
            break;
        case Limit::MicMaxVol:
            hi = d.mic_max_vol;
            break;
        case Limit::EffMaxVol:
            hi = d.eff_max_vol;
            break;
        case Limit::MusicMaxVol:
            hi = d.music_max_vol;
            break;
        case Limit::SubwMaxVol:
            hi = d.subw_max_vol;
            break;
    }
    // A maximum outside the row's own range (the unit reports some of them
    // unchecked) never lets a value leave that range.
    return {row.min, ClampInt(hi, row.min, row.max)};
}

int ClampToBounds(const CQVDATA& d, PanelControl control, int value) {
    const auto [lo, hi] = ValueBounds(d, control);
    return ClampInt(value, lo, hi);
}

QString ValueText(PanelControl control, int value) {
    const long long v = value;
    switch (control) {
        case PC::MicVolume:
            return Dec("%d dB", v - 26);
        case PC::EffectVolume:
            return Dec("%d dB", v - 30);
        case PC::Ratio:
            return RatioText(value, ver_lang == APPLANG_ENGLISH);
        case PC::MicEqGain1:
        case PC::MicEqGain2:
        case PC::MicEqGain3:
        case PC::MicEqGain4:
            return Dec("%d dB", v - 9);
        case PC::MicEqFreq1:
            return Dec("%dHz", 10 * v + 100);
        case PC::MicEqFreq2:
            return Dec("%dHz", 50 * v + 400);
        case PC::MicEqFreq3:
            return Dec("%dHz", 200 * v + 4000);
        case PC::MicEqFreq4:
            return Dec("%dHz", 50 * v + 2000);
        case PC::MusicVolume:
            return Dec("%d dB", v - 30);
        case PC::Subwoofer:
            return Dec("%ddB", v);
        case PC::Crossover:
            return Dec("%dHz", 3 * v + 30);
        case PC::BassGain:
        case PC::MidGain:
        case PC::TrebleGain:
            return Dec("%ddB", v - 12);
        case PC::BassFreq:
            return Dec("%dHz", 10 * v + 100);
        case PC::MidFreq:
            return Dec("%dHz", 50 * v + 600);
        case PC::TrebleFreq:
            return QString::asprintf("%.1fkHz", 2.0 + 0.2 * value);
        case PC::Delay:
            return QString::asprintf("%.1fms", 0.5 * value);
        case PC::Balance:
            return BalanceText(value);
    }
    return QString();
}

QString TypedText(PanelControl control, int value) {
    switch (control) {
        case PC::Subwoofer:
            return Dec("%d dB", value);
        case PC::BassGain:
        case PC::MidGain:
        case PC::TrebleGain:
            return Dec("%d dB", static_cast<long long>(value) - 12);
        default:
            return ValueText(control, value);
    }
}

SliderMove MoveSlider(const CQVDATA& d, PanelControl control, int position) {
    const auto [pmin, pmax] = PositionRange(control);
    const int value = ClampToBounds(d, control, ValueAt(control, ClampInt(position, pmin, pmax)));
    return {value, PositionOf(control, value)};
}

int SpinTarget(PanelControl control, int position, int delta) {
    const ControlRow& row = Row(control);
    return ClampInt(static_cast<long long>(position) + delta, row.min, row.max);
}

int CAtoi(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (text[i] - '0');
    }
    return ClampInt(negative ? -v : v, INT_MIN, INT_MAX);
}

double CAtof(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A second sign is not a number for atof.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    double v = 0.0;
    const auto result = std::from_chars(begin, end, v, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) return 0.0;
    if (result.ec == std::errc::result_out_of_range) {
        const std::string_view number(begin, static_cast<size_t>(result.ptr - begin));
        const size_t e = number.find_first_of("eE");
        const bool tiny =
            e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        v = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -v : v;
}

bool HasLeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i < text.size() && text[i] == '.') ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

int TypedValue(const CQVDATA& d, PanelControl control, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const std::string_view t(bytes.constData(), static_cast<size_t>(bytes.size()));
    // Text that is no number stands for value 0 itself, the bottom of most
    // scales, not for 0 dB.
    if (control != PC::Ratio && control != PC::Balance && !HasLeadingNumber(t)) {
        return ClampToBounds(d, control, 0);
    }
    const long long n = CAtoi(t);
    long long v = 0;
    switch (control) {
        case PC::MicVolume:
            v = n + 26;
            break;
        case PC::EffectVolume:
        case PC::MusicVolume:
            v = n + 30;
            break;
        case PC::Subwoofer:
            v = n;
            break;
        case PC::MicEqGain1:
        case PC::MicEqGain2:
        case PC::MicEqGain3:
        case PC::MicEqGain4:
            v = n + 9;
            break;
        case PC::BassGain:
        case PC::MidGain:
        case PC::TrebleGain:
            v = ClampInt(n, -12, 12) + 12;
            break;
        case PC::Crossover:
            v = n / 3 - 10;
            break;
        case PC::MicEqFreq1:
            v = n / 10 - 10;
            break;
        case PC::MicEqFreq2:
            v = (n - 400) / 50;
            break;
        case PC::MicEqFreq3:
            v = (n - 4000) / 200;
            break;
        case PC::MicEqFreq4: {
            const qsizetype k = text.indexOf(QLatin1Char('k'), 0, Qt::CaseInsensitive);
            v = ((k > 0 ? n * 1000 : n) - 2000) / 50;
            break;
        }
        case PC::BassFreq:
            v = n / 10 - 10;
            break;
        case PC::MidFreq:
            v = n / 50 - 12;
            break;
        case PC::TrebleFreq:
            v = n / 200 - 10;
            break;
        case PC::Delay: {
            const double q = std::trunc(CAtof(t) / 0.5);
            const ControlRow& row = Row(control);
            if (!(q >= row.min)) return ClampToBounds(d, control, row.min);
            if (q > row.max) return ClampToBounds(d, control, row.max);
            return ClampToBounds(d, control, static_cast<int>(q));
        }
        case PC::Ratio:
        case PC::Balance:
            v = FieldValue(d, control);
            break;
    }
    return ClampToBounds(d, control, ClampInt(v, INT_MIN, INT_MAX));
}

bool ControlEnabled(const CQVDATA& d, PanelControl control) {
    if (control == PC::Ratio) return RatioEnabled(d);
    return !IsLocked(d, Row(control).lock);
}

bool EditEnabled(const CQVDATA& d, PanelControl control) {
    if (control == PC::Ratio) return RatioEnabled(d);
    return !IsLocked(d, Row(control).editLock);
}

bool ShowsZero(const CQVDATA& d, PanelControl control) {
    return IsLocked(d, Row(control).zeroLock);
}

int ShownValue(const CQVDATA& d, PanelControl control) {
    if (control == PC::Ratio) return ShownRatio(d);
    if (ShowsZero(d, control)) return 0;
    const ControlRow& row = Row(control);
    return ClampInt(FieldValue(d, control), row.min, row.max);
}

TextRef RatioTextRef(int ratio) {
    const int r = ClampInt(ratio, 0, 20);
    if (r == 10) return {1180, 0};
    if (r == 0) return {1181, 0};
    if (r == 20) return {1182, 0};
    if (r > 10) return {1184, 5 * r};
    return {1183, 100 - 5 * r};
}

QString RatioText(int ratio, bool english) {
    const TextRef ref = RatioTextRef(ratio);
    const char* format = "";
    switch (ref.id) {
        case 1180:
            format = english ? "ECHO&REV" : "\xbb\xd8\xc9\xf9&\xbb\xec\xcf\xec";
            break;  // 回声&混响
        case 1181:
            format = english ? "ECHO" : "\xbb\xd8\xc9\xf9";
            break;  // 回声
        case 1182:
            format = english ? "REV" : "\xbb\xec\xcf\xec";
            break;  // 混响
        case 1183:
            format = english ? "ECHO %d%%" : "\xbb\xd8\xc9\xf9 %d%%";
            break;  // 回声 %d%%
        case 1184:
            format = english ? "REV %d%%" : "\xbb\xec\xcf\xec %d%%";
            break;  // 混响 %d%%
    }
    return FormatText(fromGbk(format), ref.arg);
}

QString FormatText(const QString& format, int arg) {
    QString out;
    out.reserve(format.size() + 8);
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (next == QLatin1Char('d')) {
                out += QString::number(arg);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString BalanceText(int balance) {
    const int b = ClampInt(balance, 0, 40);
    if (b <= 19) return QString::asprintf("L%d%%", 5 * b);
    if (b == 20) return QStringLiteral("LR100%");
    return QString::asprintf("R%d%%", 200 - 5 * b);
}

int PitchSharp(int pitch) {
    if (pitch < kPitchNatural) return kPitchNatural + 1;
    return std::min(pitch, 13) + 1;
}

int PitchFlat(int pitch) {
    if (pitch > kPitchNatural - 1) return kPitchNatural - 1;
    return std::max(pitch, 1) - 1;
}

int ShownPitch(const CQVDATA& d) {
    if (IsLocked(d, kLockMusPitch)) return kPitchNatural;
    return ClampInt(d.pitch, 0, 14);
}

uint8_t MakeEffectType(int echo, int reverb) {
    return static_cast<uint8_t>((ClampInt(echo, 0, 7) << 5) | ClampInt(reverb, 0, 31));
}

namespace {

TypeList ListOf(int kind, int otherKind, int count, int maxCount) {
    TypeList list;
    list.first = otherKind == 0 ? 1 : 0;
    list.count = ClampInt(count, 0, maxCount);
    if (list.first == 1 && kind == 0) {
        list.selection = list.count > 1 ? 0 : -1;
    } else {
        list.selection = kind >= list.first && kind < list.count ? kind - list.first : -1;
    }
    return list;
}

QStringList NamesOf(const char (*names)[30], const TypeList& list) {
    QStringList out;
    for (int i = list.first; i < list.count; ++i) out << fromGbk(names[i], 30);
    return out;
}

}  // namespace

TypeList EchoTypeList(const CQVDATA& d) {
    return ListOf(EchoKind(d.eff_type), ReverbKind(d.eff_type), d.echo_count, 8);
}

TypeList ReverbTypeList(const CQVDATA& d) {
    return ListOf(ReverbKind(d.eff_type), EchoKind(d.eff_type), d.rev_count, 32);
}

QStringList EchoTypeNames(const CQVDATA& d, bool english) {
    return NamesOf(english ? d.echo_name : d.echo_name_cn, EchoTypeList(d));
}

QStringList ReverbTypeNames(const CQVDATA& d, bool english) {
    return NamesOf(english ? d.rev_name : d.rev_name_cn, ReverbTypeList(d));
}

// The ratio rules look at the kind chosen: with the other effect off the
// list starts at its first real kind, whose position is 0.
EffectChoice ChooseEcho(uint8_t type, int ratio, int position, int first) {
    const int oldEcho = EchoKind(type);
    const int reverb = ReverbKind(type);
    const int echo = ClampInt(static_cast<long long>(position) + first, 0, 7);
    if (reverb != 0 && echo != 0 && oldEcho == 0) {
        ratio = 10;
    } else if (reverb != 0 && echo == 0) {
        ratio = 20;
    } else if (reverb == 0 && echo != 0) {
        ratio = 0;
    }
    return {MakeEffectType(echo, reverb), ratio};
}

EffectChoice ChooseReverb(uint8_t type, int ratio, int position, int first) {
    const int echo = EchoKind(type);
    const int oldReverb = ReverbKind(type);
    const int reverb = ClampInt(static_cast<long long>(position) + first, 0, 31);
    if (echo != 0 && reverb != 0 && oldReverb == 0) {
        ratio = 10;
    } else if (echo != 0 && reverb == 0) {
        ratio = 0;
    } else if (echo == 0 && reverb != 0) {
        ratio = 20;
    }
    return {MakeEffectType(echo, reverb), ratio};
}

bool RatioEnabled(const CQVDATA& d) {
    return EchoKind(d.eff_type) != 0 && ReverbKind(d.eff_type) != 0 && !IsLocked(d, kLockMicEffect);
}

int ShownRatio(const CQVDATA& d) {
    if (IsLocked(d, kLockMicEffect)) return 0;
    return ClampInt(d.eff_ratio, 0, 20);
}

std::vector<int> EffectListRows(const int32_t* rowMap) {
    std::vector<int> rows;
    for (int i = 0; i < kEffSubCount; ++i) {
        int found = -1;
        for (int j = 0; j < kEffSubCount; ++j) {
            if (rowMap[j] == i) {
                found = j;
                break;
            }
        }
        if (found < 0) break;
        rows.push_back(found);
    }
    return rows;
}

QString EffectParameterName(const CQVDATA& d, int index, bool english) {
    if (index < 0 || index >= kEffSubCount) return QString();
    return fromGbk(english ? d.effsub_name[index] : d.effsub_name_cn[index],
                   sizeof d.effsub_name[index]);
}

QString EffectParameterValue(CQVDATA& d, int index) {
    if (index < 0 || index >= kEffSubCount) return QString();
    char text[96] = {};
    d.mic_SetSubValShow(0, index, text, 0);
    return fromGbk(text, sizeof text - 1);
}

}  // namespace melkaron
