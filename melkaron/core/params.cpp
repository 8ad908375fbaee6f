/*
 * Builds the table that describes each adjustable value of a CQVDATA record: where it is stored
 * (byte offset and width, or one bit), its raw range and cap, how it is shown and how typed text
 * maps back to it, its lock bit and its label. Entry resolves each value's field and name from
 * Senlink's wire table. The table is built once on first use and sorted by id, and the id and code
 * lookups read it from then on. readField and writeField reach the record by those offsets.
 * paramText and paramNumber turn raw values into display form, and typedParamValue parses text
 * back through cAtoi or cAtof and clamps it to typedRange. Effect sub-parameters take their
 * ranges, names and text from the shared catalogue record.
 */
#include "melkaron/core/params.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "melkaron/core/gbk.h"
#include "melkaron/core/textformat.h"
#include "melkaron/core/texts.h"
#include "senlink/wire.h"

namespace melkaron {

namespace {

// Marks typedMin or typedMax as unset, so typedRange falls back to the entry's own min or max;
// every Entry starts with both set to it.
constexpr int kSameAsRange = INT_MIN;

// Takes a long long so callers can pass products such as scale * value + offset before narrowing;
// for example, clampInt(50, 0, 20) gives 20.
int clampInt(long long v, int lo, int hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}

// The six characters C's isspace accepts in the "C" locale, tested without any locale.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A "k" or "K" after the first character marks kHz. The Kelvin sign
// (U+212A) folds to "k" as well, so it counts too.
bool hasKiloMark(std::string_view text) {
    // An empty text has no mark.
    if (text.empty()) return false;
    const auto first = static_cast<unsigned char>(text[0]);
    size_t from = 1;
    // Past the whole first character, as it is one for the rule.
    if (first >= 0xC0) {
        // UTF-8 continuation bytes have the top bits 10, so this skips the rest of a multibyte
        // first character.
        while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
            ++from;
    }
    const std::string_view rest = text.substr(from);
    // The mark may be anywhere after the first character: "2.5kHz" and "3k" count, while "k2000"
    // does not, because its only k is the first character.
    return rest.find_first_of("kK") != std::string_view::npos ||
           rest.find("\xE2\x84\xAA") != std::string_view::npos;
}

// The catalogue (names, ranges, units of the effect sub-parameters) as the
// library builds it.
CQVDATA& catalogue() {
    // Created on first call and shared by every caller after that; the paramText and label
    // overloads without a record read it.
    static const auto record = std::make_unique<CQVDATA>();
    return *record;
}

// The offset is kept in 16 bits, so every field must start below byte 65536 of CQVDATA.
FieldRef intField(size_t offset) { return {FieldRef::Type::Int, static_cast<uint16_t>(offset), 0}; }
FieldRef byteField(size_t offset) {
    return {FieldRef::Type::Byte, static_cast<uint16_t>(offset), 0};
}
FieldRef bitField(size_t offset, uint8_t mask) {
    return {FieldRef::Type::Bit, static_cast<uint16_t>(offset), mask};
}

// Byte i of a member counted from its start; for the preset EQ arrays this is slot 0, and
// presetEqField adds the slot stride.
#define MELKARON_BYTE_AT(member, i) byteField(offsetof(CQVDATA, member) + (i))

// The shown number is scale * value + offset, and zeroText replaces a raw 0. With the gate rule,
// raw 3 shows "-54 dB" (6 * 3 - 72) and raw 0 shows "-90 dB".
TextRule linear(const char* format, int scale, int offset, const char* zeroText = nullptr) {
    return {TextRule::Kind::Linear, format, scale, offset, zeroText};
}
// Like linear, but the result is divided by 10 and printed with a decimal format. For example,
// tenths("%.1fkHz", 2, 20) shows raw 10 as (2 * 10 + 20) / 10 = 4.0kHz.
TextRule tenths(const char* format, int scale, int offset) {
    return {TextRule::Kind::Tenths, format, scale, offset, nullptr};
}
TextRule plainText() { return {TextRule::Kind::None, nullptr, 1, 0, nullptr}; }
TextRule kindText(TextRule::Kind kind) { return {kind, nullptr, 1, 0, nullptr}; }

// A typed number n becomes (n - base) / divisor. With typedLinear(100, 10), "250" gives 15, which
// the matching linear("%dHz", 10, 100) shows as 250Hz again.
TypedRule typedLinear(int base, int divisor = 1) {
    return {TypedRule::Kind::Linear, base, divisor};
}
TypedRule notTyped() { return {TypedRule::Kind::None, 0, 1}; }

// Listed in display order, not value order: BGM stores 2 but comes first, and DVD stores 0 but
// comes second. choicePosition finds an entry by its stored value. A zero text id means the
// literal is shown.
const Choice kLineInputs[] = {
    {0, "BGM", 2},   {0, "DVD", 0},    {0, "AUX", 1},    {0, "BGM-6", 3},
    {0, "BGM-9", 4}, {0, "BGM-12", 5}, {0, "BGM-15", 6},
};
// These show text ids instead of literals; here the first listed choice stores 1.
const Choice kOperModes[] = {{1202, nullptr, 1}, {1203, nullptr, 0}};
const Choice kRemoteInputs[] = {{1261, nullptr, 0}, {1262, nullptr, 1}};
const Choice kRemoteRecalls[] = {{1263, nullptr, 0}, {1264, nullptr, 1}};
const Choice kAudioSpeeds[] = {{1265, nullptr, 0}, {1266, nullptr, 1}};
const Choice kEffectIniModes[] = {{1267, nullptr, 0}, {1268, nullptr, 1}};

// A name made here lives as long as the table.
const char* keptName(std::string name) {
    static std::deque<std::string> names;
    names.push_back(std::move(name));
    return names.back().c_str();
}

// The position of the highest set bit: 0x80 gives 7 and 0x01 gives 0; a zero mask also gives 0.
int bitNumber(uint8_t mask) {
    int n = 0;
    while (mask > 1) {
        mask >>= 1;
        ++n;
    }
    return n;
}

// The record member that a code sends, as Senlink's wire table has it:
// `second` for the second value of a two-value code, `bit` for one bit of it,
// `element` for the element of the effect sub-parameters' array.
void wireMember(int code, uint8_t index, bool second, uint8_t bit, int element, FieldRef* field,
                const char** name) {
    // An unknown code or index gets byte 0 of the record and the name "?".
    const SenlinkParamCode* w = SenlinkFindParamCode(code, index);
    if (!w) {
        *field = byteField(0);
        *name = "?";
        return;
    }
    // A two-value code keeps its second member in offset2 and member2.
    size_t offset = second ? w->offset2 : w->offset;
    const char* member = second ? w->member2 : w->member;
    std::string composed;
    // An array element lies element * size bytes past the member and is named like "member[3]".
    if (element >= 0) {
        offset += static_cast<size_t>(element) * w->size;
        composed = std::string(member) + "[" + std::to_string(element) + "]";
    }
    // Under this rule the wire table's own bit replaces any bit the caller asked for.
    if (w->rule == SENLINK_VALUE_FF_WHEN_BIT) bit = w->bit;
    // A bit field is named with its bit number, such as ".bit7" for mask 0x80. A member one byte
    // wide is read as a byte, and any other size is read as a 32-bit int.
    if (bit) {
        *field = bitField(offset, bit);
        composed = (composed.empty() ? std::string(member) : composed) + ".bit" +
                   std::to_string(bitNumber(bit));
    } else if (w->size == 1) {
        *field = byteField(offset);
    } else {
        *field = intField(offset);
    }
    *name = composed.empty() ? member : keptName(composed);
}

// Chainable set-up of one entry.
struct Entry {
    ParamDef p;
    // second and bit persist, so each resolve sees both: AutoLock calls secondValue and then
    // onlyBit(0x80), and its final field is bit 7 of the second member.
    bool second = false;
    uint8_t bit = 0;

    // A value the unit is sent with SendParam(code, index): member and name
    // from the wire table. The effect sub-parameters' index is the element.
    Entry(ParamId id, int code, uint8_t index, int min, int max, TextRule text, TypedRule typed,
          LockBit lock)
        : Entry(id, nullptr, byteField(0), code, index, min, max, text, typed, lock) {
        // The delegated constructor leaves a placeholder field and a null name, and resolve
        // replaces both.
        resolve();
    }
    // A value nothing sends.
    Entry(ParamId id, const char* name, FieldRef field, int code, uint8_t index, int min, int max,
          TextRule text, TypedRule typed, LockBit lock) {
        // Limit, formats, labels and choices start empty, and both typed bounds start as
        // kSameAsRange.
        p = ParamDef{id,          name, field,   code,    index,   min,          max,
                     Limit::None, text, nullptr, nullptr, typed,   kSameAsRange, kSameAsRange,
                     lock,        0,    nullptr, nullptr, nullptr, 0};
    }
    void resolve() {
        // Under code 0x57FF the wire lookup uses index 0, and the entry's index instead picks the
        // element of the sub-parameter array.
        const bool sub = p.code == 0x57FF;
        wireMember(p.code, sub ? 0 : p.index, second, bit, sub ? p.index : -1, &p.field, &p.name);
    }
    Entry& secondValue() {
        second = true;
        resolve();
        return *this;
    }
    Entry& onlyBit(uint8_t mask) {
        bit = mask;
        resolve();
        return *this;
    }
    Entry& limit(Limit l) {
        p.limit = l;
        return *this;
    }
    Entry& typedText(const char* format) {
        p.typedFormat = format;
        return *this;
    }
    Entry& openText(const char* format) {
        p.openFormat = format;
        return *this;
    }
    // Narrows only what may be typed; the spin range stays min..max.
    Entry& typedRange(int lo, int hi) {
        p.typedMin = lo;
        p.typedMax = hi;
        return *this;
    }
    // A text id takes precedence over the English and Chinese pair in paramLabelIn.
    Entry& label(int id) {
        p.labelId = id;
        return *this;
    }
    Entry& label(const char* en, const char* zh) {
        p.labelEn = en;
        p.labelZh = zh;
        return *this;
    }
    template <size_t N>
    Entry& choices(const Choice (&list)[N]) {
        // The count comes from the array type, so it always matches the list; the array is static
        // and outlives the table.
        p.choices = list;
        p.choiceCount = static_cast<int>(N);
        return *this;
    }
};

std::vector<ParamDef> buildTable() {
    using P = ParamId;
    // Each rule maps a raw step to its display value; for example, dbMic shows raw 0..32 as -26..6
    // dB.
    const TextRule dbMic = linear("%d dB", 1, -26);
    const TextRule db30 = linear("%d dB", 1, -30);
    const TextRule dbPlain = linear("%d dB", 1, 0);
    const TextRule gate = linear("%d dB", 6, -72, "-90 dB");
    const TextRule hpf = linear("%dHz", 20, 0, "OFF");
    const TextRule micEqGain = linear("%d dB", 1, -9);
    const TextRule musicEqGain = linear("%ddB", 1, -12);

    // clang-format off
    std::vector<Entry> e = {
        // The live panel.
        Entry(P::MicVol, 0x53D9, 0, 0, 32, dbMic, typedLinear(-26), kLockMicVol)
            .limit(Limit::MicMaxVol).label("MIC volume", "麦克风音量"),
        Entry(P::EffVol, 0x5717, 0, 0, 30, db30, typedLinear(-30), kLockMicVol)
            .limit(Limit::EffMaxVol).label("Effect volume", "效果音量"),
        Entry(P::EffRatio, 0x570A, 0, 0, 20, kindText(TextRule::Kind::Ratio), notTyped(), kLockMicEffect)
            .label(1515),
        Entry(P::MicEqGain1, 0x5315, 1, 0, 18, micEqGain, typedLinear(-9), kLockMicEffect)
            .label("L_EQ gain", "低频增益"),
        Entry(P::MicEqGain2, 0x5315, 2, 0, 18, micEqGain, typedLinear(-9), kLockMicEffect)
            .label("LM_EQ gain", "中低频增益"),
        Entry(P::MicEqGain3, 0x5315, 3, 0, 18, micEqGain, typedLinear(-9), kLockMicEffect)
            .label("H_EQ gain", "高频增益"),
        Entry(P::MicEqGain4, 0x5315, 4, 0, 18, micEqGain, typedLinear(-9), kLockMicPara)
            .label("HM_EQ gain", "中高频增益"),
        Entry(P::MicEqFreq1, 0x5317, 1, 0, 30, linear("%dHz", 10, 100), typedLinear(100, 10), kLockMicPara)
            .label("L_EQ frequency", "低频频率"),
        Entry(P::MicEqFreq2, 0x5317, 2, 0, 32, linear("%dHz", 50, 400), typedLinear(400, 50), kLockMicEffect)
            .label("LM_EQ frequency", "中低频频率"),
        Entry(P::MicEqFreq3, 0x5317, 3, 0, 55, linear("%dHz", 200, 4000), typedLinear(4000, 200), kLockMicEffect)
            .label("H_EQ frequency", "高频频率"),
        Entry(P::MicEqFreq4, 0x5317, 4, 0, 40, linear("%dHz", 50, 2000), {TypedRule::Kind::KiloHz, 2000, 50}, kLockMicPara)
            .label("HM_EQ frequency", "中高频频率"),
        Entry(P::MicSwitch, 0x5319, 0, 0, 1, plainText(), notTyped(), kLockMicFdbk)
            .label(1192),
        Entry(P::MusicVol, 0x55D9, 0, 0, 30, db30, typedLinear(-30), kLockMusVol)
            .limit(Limit::MusicMaxVol).label("Music volume", "音乐音量"),
        Entry(P::SubwVol, 0x55E7, 0, -30, 0, linear("%ddB", 1, 0), typedLinear(0), kLockMusVol)
            .limit(Limit::SubwMaxVol).typedText("%d dB").label("Subwoofer volume", "超低音音量"),
        Entry(P::SubwFreq, 0x55F3, 0, 0, 90, linear("%dHz", 3, 30), typedLinear(30, 3), kLockMusPara)
            .label("Crossover", "超低音分频"),
        Entry(P::MusicEqGain2, 0x5515, 2, 0, 24, musicEqGain, typedLinear(-12), kLockMusPara)
            .typedText("%d dB").label("Bass gain", "低音增益"),
        Entry(P::MusicEqGain3, 0x5515, 3, 0, 24, musicEqGain, typedLinear(-12), kLockMusPara)
            .typedText("%d dB").label("Mid gain", "中音增益"),
        Entry(P::MusicEqGain1, 0x5515, 1, 0, 24, musicEqGain, typedLinear(-12), kLockMusPara)
            .typedText("%d dB").label("Treble gain", "高音增益"),
        Entry(P::MusicEqFreq2, 0x5517, 2, 0, 50, linear("%dHz", 10, 100), typedLinear(100, 10), kLockMusPara)
            .label("Bass frequency", "低音频率"),
        Entry(P::MusicEqFreq3, 0x5517, 3, 0, 28, linear("%dHz", 50, 600), typedLinear(600, 50), kLockMusPara)
            .label("Mid frequency", "中音频率"),
        // Shown in kHz, typed in Hz.
        Entry(P::MusicEqFreq1, 0x5517, 1, 0, 65, tenths("%.1fkHz", 2, 20), typedLinear(2000, 200), kLockMusPara)
            .label("Treble frequency", "高音频率"),
        Entry(P::CenterDelay, 0x5542, 0, 0, 42, tenths("%.1fms", 5, 0), {TypedRule::Kind::Tenths, 0, 5}, kLockMusPara)
            .label("Delay", "延时"),
        Entry(P::MusicBalance, 0x5520, 0, 0, 40, kindText(TextRule::Kind::Balance), notTyped(), kLockMusPara)
            .label("Balance", "平衡"),
        Entry(P::Pitch, 0x5519, 0, 0, 14, plainText(), notTyped(), kLockMusPitch)
            .label(1197),

        // The device settings.
        Entry(P::MicMaxVol, 0x53DE, 0, 0, 32, dbMic, typedLinear(-26), kLockMicPara)
            .label("Mic max volume", "麦克风最大音量"),
        Entry(P::MicInitVol, 0x53DB, 0, 0, 32, dbMic, typedLinear(-26), kLockMicPara)
            .limit(Limit::MicMaxVol).label("Mic init volume", "麦克风初始音量"),
        Entry(P::EffMaxVol, 0x53EE, 0, 0, 30, db30, typedLinear(-30), kLockMicPara)
            .label("Effect max volume", "效果最大音量"),
        Entry(P::EffInitVol, 0x53EB, 0, 0, 30, db30, typedLinear(-30), kLockMicPara)
            .limit(Limit::EffMaxVol).label("Effect init volume", "效果初始音量"),
        Entry(P::MicGate, 0x5308, 0, 0, 8, gate, typedLinear(-72, 6), kLockMicPara)
            .label("Noise gate", "噪声门"),
        Entry(P::MicHpf, 0x5312, 0, 0, 10, hpf, typedLinear(0, 20), kLockMicPara)
            .label(1557),
        Entry(P::MusicMaxVol, 0x55DE, 0, 0, 30, db30, typedLinear(-30), kLockMusPara)
            .label("Music max volume", "音乐最大音量"),
        Entry(P::MusicInitVol, 0x55DB, 0, 0, 30, db30, typedLinear(-30), kLockMusPara)
            .limit(Limit::MusicMaxVol).label("Music init volume", "音乐初始音量"),
        // The spin reaches -30 dB; a typed maximum stops at -15 dB.
        Entry(P::SubwMaxVol, 0x55EE, 0, -30, 0, dbPlain, typedLinear(0), kLockMusPara)
            .typedRange(-15, 0).label("Sub max volume", "超低音最大音量"),
        Entry(P::SubwInitVol, 0x55EB, 0, -30, 0, dbPlain, typedLinear(0), kLockMusPara)
            .limit(Limit::SubwMaxVol).label("Sub init volume", "超低音初始音量"),
        Entry(P::MusicGate, 0x5508, 0, 0, 8, gate, typedLinear(-72, 6), kLockMusPara)
            .label("Noise gate", "噪声门"),
        Entry(P::MusicHpf, 0x5512, 0, 0, 10, hpf, typedLinear(0, 20), kLockMusPara)
            .label(1558),
        Entry(P::SingSubwVol, 0x55F5, 0, -30, 0, dbPlain, typedLinear(0), kLockMicPara)
            .limit(Limit::SubwMaxVol).label(1199),
        Entry(P::DiscSubwVol, 0x55F6, 0, -30, 0, dbPlain, typedLinear(0), kLockMicPara)
            .limit(Limit::SubwMaxVol).label(1200),
        Entry(P::CenterVol, 0x5332, 0, 0, 30, db30, typedLinear(-30), kLockMicPara)
            .limit(Limit::CenterTrimA).label(1254),
        Entry(P::CenterTrimB, 0x5334, 0, 0, 30, db30, typedLinear(-30), kLockMicPara)
            .limit(Limit::CenterTrimA).label(1269),
        Entry(P::CenterTrimA, 0x5335, 0, 0, 30, db30, typedLinear(-30), kLockMicPara)
            .label(1270),
        Entry(P::CenterEffVol, 0x5333, 0, 0, 30, linear("%ddB", 1, -30), typedLinear(-30), kLockMicPara)
            .label(1559),
        Entry(P::ExcLevel, 0x5559, 0, 0, 14, linear("%ddB", 1, -24), typedLinear(-24), kLockMicPara)
            .limit(Limit::ExcGain).label(1212),
        Entry(P::ExcSens, 0x555B, 0, 0, 100, linear("%d%%", 1, 0), typedLinear(0), kLockMicPara)
            .label(1213),
        Entry(P::ExcGain, 0x555D, 0, 0, 24, linear("%ddB", 1, -24), typedLinear(-24), kLockMicPara)
            .openText("%ddb").label(1214),
        Entry(P::ExcAttack, 0x555E, 0, 0, 127, linear("%d", 1, 0), typedLinear(0), kLockMicPara)
            .label(1215),
        Entry(P::ExcRelease, 0x555F, 0, 0, 127, linear("%d", 1, 0), typedLinear(0), kLockMicPara)
            .label(1216),
        Entry(P::ExcOn, 0x5553, 0, 0, 1, plainText(), notTyped(), kLockMicPara)
            .label(1211),
        Entry(P::LineInput, 0x5531, 0, 0, 6, kindText(TextRule::Kind::Choice), notTyped(), kLockMusPara)
            .label("Input Line", "输入线路").choices(kLineInputs),
        Entry(P::OperMode, 0x55F7, 0, 0, 1, kindText(TextRule::Kind::Choice), notTyped(), kLockMusPara)
            .label(1201).choices(kOperModes),
        Entry(P::RemoteInput, 0x533B, 0, 0, 1, kindText(TextRule::Kind::Choice), notTyped(), kLockMicPara)
            .label(1257).choices(kRemoteInputs),
        Entry(P::RemoteRecall, 0x533C, 0, 0, 1, kindText(TextRule::Kind::Choice), notTyped(), kLockMicPara)
            .label(1258).choices(kRemoteRecalls),
        Entry(P::AudioSpeed, 0x533D, 0, 0, 1, kindText(TextRule::Kind::Choice), notTyped(), kLockMusPara)
            .label(1259).choices(kAudioSpeeds),
        Entry(P::EffectIniMode, 0x533E, 0, 0, 1, kindText(TextRule::Kind::Choice), notTyped(), kLockMicPara)
            .label(1260).choices(kEffectIniModes),
        Entry(P::LockMaskUnit0, 0x5465, 0, 0, 255, plainText(), notTyped(), kNoLock)
            .label("MIC lock items", "麦克风加锁项目"),
        Entry(P::LockMaskUnit1, 0x5465, 0, 0, 255, plainText(), notTyped(), kNoLock)
            .secondValue().label("MUSIC lock items", "音乐加锁项目"),
        Entry(P::AutoLock, 0x5465, 0, 0, 1, plainText(), notTyped(), kNoLock)
            .secondValue().onlyBit(0x80).label(1209),
    };
    // clang-format on

    std::vector<ParamDef> table;
    // Sized for kParamCount, which is expected to equal the listed entries plus the kEffSubCount
    // sub-parameters added below.
    table.reserve(static_cast<size_t>(kParamCount));
    // Listing order does not matter here, since table() sorts the result by id.
    for (const Entry& entry : e) table.push_back(entry.p);
    // The effect sub-parameters take range and unit from the catalogue; the
    // index picks the element.
    const CQVDATA& c = catalogue();
    for (int i = 0; i < kEffSubCount; ++i) {
        // Entry i takes its range from the catalogue's effsub_min[i] and effsub_max[i], and
        // resolve points its field at element i of the wire member.
        Entry sub(effectSubParam(i), 0x57FF, static_cast<uint8_t>(i), c.effsub_min[i],
                  c.effsub_max[i], kindText(TextRule::Kind::EffectSub), notTyped(), kLockMicPara);
        // The element is already folded into the field, so the stored index is the wire index 0
        // that the code is looked up with.
        sub.p.index = 0;
        table.push_back(sub.p);
    }
    return table;
}

// These values are not sent by code (code 0), and their fields point at slot 0. Their order must
// follow PresetEq, because presetEqParam indexes the result by that value.
std::vector<ParamDef> buildPresetEqTable() {
    using P = ParamId;
    // Raw 0..12 shows as -6..+6 dB.
    const TextRule gain = linear("%d dB", 1, -6);
    // clang-format off
    const Entry e[kPresetEqCount] = {
        Entry(P::Count, "preset_eq_freq[s][0]", MELKARON_BYTE_AT(preset_eq_freq, 0), 0, 0, 0, 30, linear("%dHz", 10, 100), typedLinear(100, 10), kNoLock)
            .label("EQ_L frequency", "低频频率"),
        Entry(P::Count, "preset_eq_freq[s][1]", MELKARON_BYTE_AT(preset_eq_freq, 1), 0, 0, 0, 80, {TextRule::Kind::EditorMidFreq, "%dHz", 1, 0, nullptr}, {TypedRule::Kind::EditorMidFreq, 0, 1}, kNoLock)
            .label("EQ_M frequency", "中频频率"),
        Entry(P::Count, "preset_eq_freq[s][2]", MELKARON_BYTE_AT(preset_eq_freq, 2), 0, 0, 0, 40, linear("%dHz", 100, 4000), typedLinear(4000, 100), kNoLock)
            .label("EQ_H frequency", "高频频率"),
        Entry(P::Count, "preset_eq_gain[s][0]", MELKARON_BYTE_AT(preset_eq_gain, 0), 0, 0, 0, 12, gain, typedLinear(-6), kNoLock)
            .label("EQ_L gain", "低频增益"),
        Entry(P::Count, "preset_eq_gain[s][1]", MELKARON_BYTE_AT(preset_eq_gain, 1), 0, 0, 0, 12, gain, typedLinear(-6), kNoLock)
            .label("EQ_M gain", "中频增益"),
        Entry(P::Count, "preset_eq_gain[s][2]", MELKARON_BYTE_AT(preset_eq_gain, 2), 0, 0, 0, 12, gain, typedLinear(-6), kNoLock)
            .label("EQ_H gain", "高频增益"),
    };
    // clang-format on
    std::vector<ParamDef> table;
    // Kept in listing order, unsorted.
    for (const Entry& entry : e) table.push_back(entry.p);
    return table;
}

#undef MELKARON_BYTE_AT

const std::vector<ParamDef>& table() {
    // Built and sorted once, on the first call.
    static const std::vector<ParamDef> t = [] {
        std::vector<ParamDef> built = buildTable();
        // The table is indexed by id.
        std::sort(built.begin(), built.end(), [](const ParamDef& a, const ParamDef& b) {
            return static_cast<int>(a.id) < static_cast<int>(b.id);
        });
        return built;
    }();
    return t;
}

std::string formatNumber(const char* format, long long v) {
    // The result is narrowed to int before formatting, so a "%d" format always receives an int.
    return printfText(format, clampInt(v, INT_MIN, INT_MAX));
}

// A format of the table with one "%.<n>f" (and "%%"), without printf's
// locale.
std::string formatDecimal(const char* format, double v) {
    // Only "%%" and a single-digit "%.<n>f" are replaced; for example, "%.1fkHz" with 4.0 becomes
    // "4.0kHz", and any other text is copied as it is.
    std::string out;
    for (const char* c = format; *c; ++c) {
        // Each test fails at the terminating NUL before it looks any further.
        if (c[0] == '%' && c[1] == '%') {
            out += '%';
            ++c;
        } else if (c[0] == '%' && c[1] == '.' && c[2] >= '0' && c[2] <= '9' && c[3] == 'f') {
            out += decimalText(v, c[2] - '0');
            c += 3;
        } else {
            out += *c;
        }
    }
    return out;
}

// presetEqField steps gain rows by the size of a frequency row, so both rows must be the same
// size.
static_assert(sizeof(CQVDATA::preset_eq_freq[0]) == sizeof(CQVDATA::preset_eq_gain[0]));

FieldRef presetEqField(PresetEq which, int slot) {
    // Slot s lies s rows past slot 0. For example, slot 2 of EQ_H gain is preset_eq_gain + 2 + 2 *
    // row size.
    FieldRef field = presetEqParam(which).field;
    field.offset = static_cast<uint16_t>(field.offset + slot * sizeof(CQVDATA::preset_eq_freq[0]));
    return field;
}

}  // namespace

const ParamDef& presetEqParam(PresetEq which) {
    // Built once on first call, and indexed by the PresetEq value.
    static const std::vector<ParamDef> t = buildPresetEqTable();
    return t[static_cast<size_t>(which)];
}

int presetEqValue(const CQVDATA& d, int slot, PresetEq which) {
    // A slot outside 0..kPresetSlots-1 reads as 0, and setPresetEqValue ignores it.
    if (slot < 0 || slot >= kPresetSlots) return 0;
    return readField(d, presetEqField(which, slot));
}

void setPresetEqValue(CQVDATA& d, int slot, PresetEq which, int value) {
    if (slot < 0 || slot >= kPresetSlots) return;
    writeField(d, presetEqField(which, slot), value);
}

bool isLocked(const CQVDATA& d, LockBit bit) {
    // lock_mask is read as two bytes, and a zero mask or any byte index other than 0 or 1 counts
    // as unlocked.
    if (bit.mask == 0 || bit.byte < 0 || bit.byte > 1) return false;
    return (d.lock_mask[bit.byte] & bit.mask) != 0;
}

// Indexes the id-sorted table directly by the id's value.
const ParamDef& param(ParamId id) { return table()[static_cast<size_t>(id)]; }

const std::vector<ParamDef>& allParams() { return table(); }

// A linear search by the member-derived name, such as "member[3]" or "member.bit7", returning the
// first match; preset EQ entries are not in this table.
const ParamDef* findParam(std::string_view name) {
    for (const ParamDef& p : table()) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

const ParamDef* paramForCode(int code, int index) {
    // For the effect sub-parameters the index is the element, and an element outside
    // 0..kEffSubCount-1 gives null.
    if (code == 0x57FF) {
        return index >= 0 && index < kEffSubCount ? &param(effectSubParam(index)) : nullptr;
    }
    // The entry of the member the unit is sent; an option bit of it only
    // where no whole value is.
    const SenlinkParamCode* w = SenlinkFindParamCode(code, index);
    if (!w) return nullptr;
    // Matches against the wire table's first member offset. A whole-value entry is returned as
    // soon as it is found, while the first bit entry is kept only as the answer when none exists.
    const ParamDef* bit = nullptr;
    for (const ParamDef& p : table()) {
        if (p.code != code || p.field.offset != w->offset) continue;
        if (p.field.type == FieldRef::Type::Bit) {
            if (!bit) bit = &p;
            continue;
        }
        return &p;
    }
    return bit;
}

int readField(const CQVDATA& d, const FieldRef& field) {
    // Int values are copied with memcpy, so the offset need not be aligned. A Byte reads as 0..255
    // and a Bit reads as 0 or 1.
    const char* base = reinterpret_cast<const char*>(&d) + field.offset;
    switch (field.type) {
        case FieldRef::Type::Int: {
            int32_t v;
            std::memcpy(&v, base, sizeof v);
            return v;
        }
        case FieldRef::Type::Byte:
            return static_cast<uint8_t>(*base);
        case FieldRef::Type::Bit:
            return (static_cast<uint8_t>(*base) & field.mask) ? 1 : 0;
    }
    // Not reached for the three field types handled above.
    return 0;
}

void writeField(CQVDATA& d, const FieldRef& field, int value) {
    char* base = reinterpret_cast<char*>(&d) + field.offset;
    switch (field.type) {
        case FieldRef::Type::Int: {
            const int32_t v = value;
            std::memcpy(base, &v, sizeof v);
            break;
        }
        case FieldRef::Type::Byte:
            *base = static_cast<char>(value & 0xFF);
            break;
        case FieldRef::Type::Bit: {
            const uint8_t byte = static_cast<uint8_t>(*base);
            *base = static_cast<char>(value ? (byte | field.mask) : (byte & ~field.mask));
            break;
        }
    }
}

int paramValue(const CQVDATA& d, const ParamDef& p) { return readField(d, p.field); }

void setParamValue(CQVDATA& d, const ParamDef& p, int value) {
    // Writing an effect sub-parameter also selects it in effsub_sel, before its value is stored.
    if (p.text.kind == TextRule::Kind::EffectSub) {
        d.effsub_sel = static_cast<int>(p.id) - static_cast<int>(ParamId::EffectSub0);
    }
    writeField(d, p.field, value);
}

// For Limit::None it returns false and leaves *value untouched.
bool limitValue(const CQVDATA& d, Limit limit, int* value) {
    switch (limit) {
        case Limit::None:
            return false;
        case Limit::MicMaxVol:
            *value = d.mic_max_vol;
            return true;
        case Limit::EffMaxVol:
            *value = d.eff_max_vol;
            return true;
        case Limit::MusicMaxVol:
            *value = d.music_max_vol;
            return true;
        case Limit::SubwMaxVol:
            *value = d.subw_max_vol;
            return true;
        case Limit::CenterTrimA:
            *value = d.center_trim_a;
            return true;
        case Limit::ExcGain:
            *value = d.exc_gain;
            return true;
    }
    return false;
}

// Limit::None has an empty name.
const char* limitName(Limit limit) {
    switch (limit) {
        case Limit::None:
            return "";
        case Limit::MicMaxVol:
            return "mic_max_vol";
        case Limit::EffMaxVol:
            return "eff_max_vol";
        case Limit::MusicMaxVol:
            return "music_max_vol";
        case Limit::SubwMaxVol:
            return "subw_max_vol";
        case Limit::CenterTrimA:
            return "center_trim_a";
        case Limit::ExcGain:
            return "exc_gain";
    }
    return "";
}

Range valueRange(const CQVDATA& d, const ParamDef& p) {
    int hi = p.max;
    int cap = 0;
    // A maximum outside the entry's own range (the unit reports some of them
    // unchecked) never lets a value leave that range.
    if (limitValue(d, p.limit, &cap)) hi = clampInt(std::min(hi, cap), p.min, p.max);
    return {p.min, hi};
}

int clampToRange(const CQVDATA& d, const ParamDef& p, int value) {
    const Range r = valueRange(d, p);
    return clampInt(value, r.lo, r.hi);
}

Range typedRange(const CQVDATA& d, const ParamDef& p) {
    // The cap is clamped into the typed bounds. For example, SubwInitVol with subw_max_vol -20
    // gives -30..-20, while SubwMaxVol, which has no cap, gives -15..0 from typedRange(-15, 0).
    const int lo = p.typedMin == kSameAsRange ? p.min : p.typedMin;
    int hi = p.typedMax == kSameAsRange ? p.max : p.typedMax;
    int cap = 0;
    if (limitValue(d, p.limit, &cap)) hi = clampInt(cap, lo, hi);
    return {lo, hi};
}

std::string paramText(const CQVDATA& d, const ParamDef& p, int value, TextForm form) {
    const TextRule& t = p.text;
    const char* format = t.format;
    // The form only picks the format: SubwVol shows "%ddB" but "%d dB" for Typed, and ExcGain uses
    // "%ddb" for Opening.
    if (form == TextForm::Typed && p.typedFormat) format = p.typedFormat;
    if (form == TextForm::Opening && p.openFormat) format = p.openFormat;
    switch (t.kind) {
        case TextRule::Kind::None:
            // Plain numbers ignore the format.
            return std::to_string(value);
        case TextRule::Kind::Linear:
            if (t.zeroText && value == 0) return t.zeroText;
            // For example, MicEqGain1 at raw 0 shows -9 dB (1 * 0 - 9).
            return formatNumber(format, static_cast<long long>(t.scale) * value + t.offset);
        case TextRule::Kind::EditorMidFreq:
            // Below 20, each step is 30 Hz from 400; from 20 up, each step is 50 Hz. So 19 shows
            // 970Hz, 20 shows 1000Hz and 80 shows 4000Hz.
            return formatNumber(format, value < 20 ? 400 + 30LL * value : 50LL * value);
        case TextRule::Kind::Tenths:
            // For example, CenterDelay at raw 7 shows (5 * 7 + 0) / 10 = 3.5 as "3.5ms".
            return formatDecimal(format, (static_cast<double>(t.scale) * value + t.offset) / 10.0);
        case TextRule::Kind::Ratio:
            return ratioText(value, isEnglish());
        case TextRule::Kind::Balance:
            return balanceText(value);
        case TextRule::Kind::EffectSub: {
            const int index = static_cast<int>(p.id) - static_cast<int>(ParamId::EffectSub0);
            // The library formats the record's own value: lend it this one.
            auto& record = const_cast<CQVDATA&>(d);
            const int32_t kept = record.effsub_val[index];
            record.effsub_val[index] = value;
            // The buffer starts zeroed, and fromGbk is given one byte less than its size, so the
            // last byte stays NUL.
            char text[96] = {};
            record.mic_SetSubValShow(0, index, text, 0);
            record.effsub_val[index] = kept;
            return fromGbk(text, sizeof text - 1);
        }
        case TextRule::Kind::Choice: {
            const int position = choicePosition(p, value);
            // A value with no matching choice is shown as a plain number.
            return position >= 0 ? choiceText(p.choices[position]) : std::to_string(value);
        }
    }
    return std::string();
}

// A numeric form of the shown value for the kinds with a formula. Ratio maps 0..20 to 0..100, and
// any other kind returns the raw value.
double paramNumber(const ParamDef& p, int value) {
    const TextRule& t = p.text;
    switch (t.kind) {
        case TextRule::Kind::Linear:
            return static_cast<double>(t.scale) * value + t.offset;
        case TextRule::Kind::Tenths:
            return (static_cast<double>(t.scale) * value + t.offset) / 10.0;
        case TextRule::Kind::EditorMidFreq:
            return value < 20 ? 400.0 + 30.0 * value : 50.0 * value;
        case TextRule::Kind::Ratio:
            return 5.0 * value;
        case TextRule::Kind::Balance:
            // 0 is the right end (L0%), 40 the left (R0%).
            return 100.0 - 5.0 * value;
        case TextRule::Kind::None:
        case TextRule::Kind::EffectSub:
        case TextRule::Kind::Choice:
            break;
    }
    return value;
}

// Typed text becomes a raw value in typedRange. Linear and KiloHz divide as integers, truncating
// toward zero: MicVol "-20" gives (-20 + 26) / 1 = 6, and MicGate "-69" gives 3 / 6 = 0.
int typedParamValue(const CQVDATA& d, const ParamDef& p, const std::string& text) {
    const std::string_view t(text);
    const Range r = typedRange(d, p);
    const TypedRule& rule = p.typed;
    long long v = 0;
    switch (rule.kind) {
        case TypedRule::Kind::None:
            // A value that cannot be typed keeps its current stored value, whatever the text says.
            return paramValue(d, p);
        case TypedRule::Kind::Linear:
            v = (static_cast<long long>(cAtoi(t)) - rule.base) / rule.divisor;
            break;
        case TypedRule::Kind::KiloHz: {
            // The integer part is taken before scaling: "3.5k" gives 3 * 1000 = 3000, and
            // MicEqFreq4 turns that into (3000 - 2000) / 50 = 20.
            long long n = cAtoi(t);
            if (hasKiloMark(t)) n *= 1000;
            v = (n - rule.base) / rule.divisor;
            break;
        }
        case TypedRule::Kind::EditorMidFreq: {
            const long long n = cAtoi(t);
            // The inverse of the editor display: "700" gives 10 and "1000" gives 20.
            v = n >= 1000 ? n / 50 : (n - 400) / 30;
            break;
        }
        case TypedRule::Kind::Tenths: {
            // For example, CenterDelay "3.5" gives trunc(35 / 5) = 7. The negated test also sends
            // NaN to the low end, and an infinity lands on one of the ends.
            const double q = std::trunc((cAtof(t) * 10.0 - rule.base) / rule.divisor);
            if (!(q >= r.lo)) return r.lo;
            if (q > r.hi) return r.hi;
            return static_cast<int>(q);
        }
    }
    // Clamping the long long result also covers quotients beyond int.
    return clampInt(v, r.lo, r.hi);
}

std::string paramText(const ParamDef& p, int value, TextForm form) {
    // Without a record, the catalogue supplies the context, including the value lent to it for
    // effect sub-parameters.
    return paramText(catalogue(), p, value, form);
}

const CQVDATA& catalogueRecord() { return catalogue(); }

std::string paramLabel(const ParamDef& p) { return paramLabelIn(p, isEnglish()); }

std::string paramLabelIn(const ParamDef& p, bool english) {
    // Precedence is a text id, then the English and Chinese pair, then the catalogue's
    // sub-parameter names, and finally the member-derived name.
    if (p.labelId) return textIn(p.labelId, english);
    if (p.labelEn) return english ? p.labelEn : p.labelZh;
    if (p.text.kind == TextRule::Kind::EffectSub) {
        const int index = static_cast<int>(p.id) - static_cast<int>(ParamId::EffectSub0);
        const CQVDATA& c = catalogue();
        // Both the English and the Chinese names are read up to the size of the English name's
        // element.
        return fromGbk(english ? c.effsub_name[index] : c.effsub_name_cn[index],
                       sizeof c.effsub_name[index]);
    }
    return p.name;
}

std::string choiceText(const Choice& c) {
    return c.textId ? textIn(c.textId, isEnglish()) : std::string(c.literal);
}

// The first choice whose stored value matches, or -1 when none does.
int choicePosition(const ParamDef& p, int value) {
    for (int i = 0; i < p.choiceCount; ++i) {
        if (p.choices[i].value == value) return i;
    }
    return -1;
}

// Works like atoi: it skips C whitespace, reads one sign and then digits, and stops at the first
// non-digit, so "12abc" gives 12 and "" gives 0.
int cAtoi(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Digits stop accumulating once past INT_MAX + 1, which keeps the long long small.
        // "-2147483648" still reaches INT_MIN exactly, and longer inputs clamp to INT_MIN or
        // INT_MAX.
        if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (text[i] - '0');
    }
    return clampInt(negative ? -v : v, INT_MIN, INT_MAX);
}

// std::from_chars skips no whitespace and takes no '+', so both are handled here before parsing.
double cAtof(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A second sign is not a number for atof.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) return 0.0;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    double v = 0.0;
    const auto result = std::from_chars(begin, end, v, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) return 0.0;
    // On overflow from_chars leaves v unchanged, so the matched text decides the result: "1e-999"
    // gives 0 and "1e999" gives HUGE_VAL, with the sign applied after.
    if (result.ec == std::errc::result_out_of_range) {
        const std::string_view number(begin, static_cast<size_t>(result.ptr - begin));
        const size_t e = number.find_first_of("eE");
        const bool tiny =
            e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        v = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -v : v;
}

// True for an optional sign and an optional dot followed by a digit, as in " -.5" or "+3". False
// for ".", "-" or "e5".
bool hasLeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i < text.size() && text[i] == '.') ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// Only "%%" and "%d" are replaced. Any other pair and a trailing lone '%' are copied as they are.
std::string formatText(const std::string& format, int arg) {
    std::string out;
    out.reserve(format.size() + 8);
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char next = format[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next == 'd') {
                out += std::to_string(arg);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

TextRef ratioTextRef(int ratio) {
    // The raw value is clamped to 0..20. 10, 0 and 20 take fixed texts. Above 10 the argument is 5
    // * r, so 14 gives 70; below 10 it is 100 - 5 * r, so 4 gives 80.
    const int r = clampInt(ratio, 0, 20);
    if (r == 10) return {1180, 0};
    if (r == 0) return {1181, 0};
    if (r == 20) return {1182, 0};
    if (r > 10) return {1184, 5 * r};
    return {1183, 100 - 5 * r};
}

std::string ratioText(int ratio, bool english) {
    const TextRef ref = ratioTextRef(ratio);
    return formatText(textIn(ref.id, english), ref.arg);
}

std::string balanceText(int balance) {
    // After clamping to 0..40: 0 shows "L0%", 19 shows "L95%", 20 shows "LR100%", 21 shows "R95%"
    // and 40 shows "R0%".
    const int b = clampInt(balance, 0, 40);
    if (b <= 19) return "L" + std::to_string(5 * b) + "%";
    if (b == 20) return "LR100%";
    return "R" + std::to_string(200 - 5 * b) + "%";
}

}  // namespace melkaron
