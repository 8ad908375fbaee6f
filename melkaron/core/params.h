// The one table of the unit's parameters: for each, the record member it
// lives in, the SendParam code and index, its range and the member that caps
// it, how its value reads as text, how typed text becomes a value, the lock
// bit that guards it and its caption. The panel, the configuration dialog,
// melkaronctl and the tests all bind to these entries.
#pragma once

#include <string>
#include <cstdint>
#include <string_view>
#include <vector>

#include "senlink/senlink.h"

namespace melkaron {

// One bit of `lock_mask`: byte 0 is the MIC group, byte 1 the MUSIC group.
struct LockBit {
    int byte;
    uint8_t mask;  // 0: no lock bit
    bool operator==(const LockBit& o) const { return byte == o.byte && mask == o.mask; }
    bool operator!=(const LockBit& o) const { return !(*this == o); }
};

constexpr LockBit kNoLock{0, 0};
constexpr LockBit kLockMicVol{0, 0x01};
constexpr LockBit kLockMicPara{0, 0x02};
constexpr LockBit kLockMicProg{0, 0x04};
constexpr LockBit kLockMicFdbk{0, 0x08};
constexpr LockBit kLockMicEffect{0, 0x10};
constexpr LockBit kLockMusVol{1, 0x01};
constexpr LockBit kLockMusPara{1, 0x02};
constexpr LockBit kLockMusProg{1, 0x04};
constexpr LockBit kLockMusPitch{1, 0x08};

bool isLocked(const CQVDATA& d, LockBit bit);

enum class ParamId : int {
    // The live panel.
    MicVol,
    EffVol,
    EffRatio,
    MicEqGain1,
    MicEqGain2,
    MicEqGain3,
    MicEqGain4,
    MicEqFreq1,
    MicEqFreq2,
    MicEqFreq3,
    MicEqFreq4,
    MicSwitch,
    MusicVol,
    SubwVol,
    SubwFreq,
    MusicEqGain2,
    MusicEqGain3,
    MusicEqGain1,
    MusicEqFreq2,
    MusicEqFreq3,
    MusicEqFreq1,
    CenterDelay,
    MusicBalance,
    Pitch,
    // The device settings.
    MicMaxVol,
    MicInitVol,
    EffMaxVol,
    EffInitVol,
    MicGate,
    MicHpf,
    MusicMaxVol,
    MusicInitVol,
    SubwMaxVol,
    SubwInitVol,
    MusicGate,
    MusicHpf,
    SingSubwVol,
    DiscSubwVol,
    CenterVol,
    CenterTrimB,
    CenterTrimA,
    CenterEffVol,
    ExcLevel,
    ExcSens,
    ExcGain,
    ExcAttack,
    ExcRelease,
    ExcOn,
    LineInput,
    OperMode,
    RemoteInput,
    RemoteRecall,
    AudioSpeed,
    EffectIniMode,
    LockMaskUnit0,
    LockMaskUnit1,
    AutoLock,
    // effsub_val[0..50], sent with the selected sub-parameter.
    EffectSub0,
    EffectSubLast = EffectSub0 + kEffSubCount - 1,
    Count
};
constexpr int kParamCount = static_cast<int>(ParamId::Count);

inline ParamId effectSubParam(int index) {
    return static_cast<ParamId>(static_cast<int>(ParamId::EffectSub0) + index);
}

// Where a value sits in the record.
struct FieldRef {
    enum class Type : uint8_t { Int, Byte, Bit };
    Type type;
    uint16_t offset;
    uint8_t mask;  // Bit only
};

// The record member that caps a value besides its own range.
enum class Limit : uint8_t {
    None,
    MicMaxVol,
    EffMaxVol,
    MusicMaxVol,
    SubwMaxVol,
    CenterTrimA,
    ExcGain
};

// How a value reads: for Linear the number is scale * v + offset, printed
// with `format`; Tenths prints (scale * v + offset) / 10 with one decimal.
// zeroText, when set, stands for value 0. EditorMidFreq is the effect
// editor's two-scale middle frequency: 400 + 30v below 20, 50v from 20 on.
struct TextRule {
    enum class Kind : uint8_t {
        None,
        Linear,
        Tenths,
        Ratio,
        Balance,
        EffectSub,
        Choice,
        EditorMidFreq
    };
    Kind kind;
    const char* format;
    int scale;
    int offset;
    const char* zeroText;
};

// How typed text n (C atoi) becomes a value: (n - base) / divisor, integer
// division, then clamped to the typed range. Tenths takes the number with
// decimals (C atof) and divides by divisor tenths. KiloHz multiplies n by 1000
// when a "k" follows the first character. EditorMidFreq is the effect
// editor's two-scale middle frequency.
struct TypedRule {
    enum class Kind : uint8_t { None, Linear, Tenths, KiloHz, EditorMidFreq };
    Kind kind;
    int base;
    int divisor;
};

// An entry of a choice control: a string-table text or a literal one.
struct Choice {
    int textId;           // 0: use literal
    const char* literal;  // the same in both languages
    int value;
};

struct ParamDef {
    ParamId id;
    const char* name;  // the member, as melkaronctl and the JSON state name it
    FieldRef field;
    int code;
    uint8_t index;
    int min;
    int max;
    Limit limit;
    TextRule text;
    // Text written back after a typed value, and text when a dialog opens,
    // where they differ from `text` (null: as `text`).
    const char* typedFormat;
    const char* openFormat;
    TypedRule typed;
    // Typed values are clamped to typedMin..typedMax (defaults min..max),
    // capped by the limit.
    int typedMin;
    int typedMax;
    LockBit lock;
    // Caption: a string-table text, else the program's own pair (UTF-8).
    int labelId;
    const char* labelEn;
    const char* labelZh;
    const Choice* choices;
    int choiceCount;
};

const ParamDef& param(ParamId id);
const std::vector<ParamDef>& allParams();
// Null when no parameter has this name.
const ParamDef* findParam(std::string_view name);
// The parameter SendParam sends with this code and index (for names in
// logs); for the effect sub-parameters' 0x57FF the index is the
// sub-parameter's number. An option bit only where the code carries no
// whole value. Null when none.
const ParamDef* paramForCode(int code, int index);

// The effect editor's equaliser: bands 1-3 of a preset slot's
// `preset_eq_freq` and `preset_eq_gain`, on scales of the editor's own.
// Nothing sends them, so they stay out of allParams(); their id is
// ParamId::Count and their field is slot 0's.
enum class PresetEq { Freq1, Freq2, Freq3, Gain1, Gain2, Gain3 };
constexpr int kPresetEqCount = 6;
const ParamDef& presetEqParam(PresetEq which);
// The value of slot `slot` (0..49; any other slot reads 0 and is not written).
int presetEqValue(const CQVDATA& d, int slot, PresetEq which);
void setPresetEqValue(CQVDATA& d, int slot, PresetEq which, int value);

int readField(const CQVDATA& d, const FieldRef& field);
void writeField(CQVDATA& d, const FieldRef& field, int value);

// The value as the record holds it, and storing one the way SendParam reads
// it (an effect sub-parameter also becomes the selected one).
int paramValue(const CQVDATA& d, const ParamDef& p);
void setParamValue(CQVDATA& d, const ParamDef& p, int value);

// The cap's value in the record; false for Limit::None.
bool limitValue(const CQVDATA& d, Limit limit, int* value);
const char* limitName(Limit limit);

// The range a user may reach now: min..max, capped by the limit member.
struct Range {
    int lo;
    int hi;
    bool operator==(const Range& o) const { return lo == o.lo && hi == o.hi; }
};
Range valueRange(const CQVDATA& d, const ParamDef& p);
int clampToRange(const CQVDATA& d, const ParamDef& p, int value);
// The range typed values are clamped to.
Range typedRange(const CQVDATA& d, const ParamDef& p);

enum class TextForm { Shown, Typed, Opening };
// The value's text. Ratio and choices follow ver_lang; an effect
// sub-parameter takes its unit from the record's catalogue.
std::string paramText(const CQVDATA& d, const ParamDef& p, int value, TextForm form = TextForm::Shown);
// The same, with the effect sub-parameters' units from the factory catalogue.
std::string paramText(const ParamDef& p, int value, TextForm form = TextForm::Shown);
// A record in the factory state: the effect catalogue as the library builds it.
const CQVDATA& catalogueRecord();
// The value as a number in the units of its text (dB, Hz, kHz, ms), for
// those who hear the panel rather than see it. The ratio reads as the
// reverb's share in percent, the balance from -100 (all left) to 100 (all
// right); kinds without a unit read as they are stored.
double paramNumber(const ParamDef& p, int value);
// The value of typed text, clamped. Text without a number counts as 0.
int typedParamValue(const CQVDATA& d, const ParamDef& p, const std::string& text);

// Caption in the current language, or in the one asked for.
std::string paramLabel(const ParamDef& p);
std::string paramLabelIn(const ParamDef& p, bool english);
std::string choiceText(const Choice& c);
// Position of value among the choices, -1 if none.
int choicePosition(const ParamDef& p, int value);

// C library conversions as the typed values use them: leading blanks, an
// optional sign, then digits (for atof a fraction and an exponent); 0 when
// nothing is a number. Results outside int saturate.
int cAtoi(std::string_view text);
double cAtof(std::string_view text);
// Whether text starts, after blanks and a sign, with a number.
bool hasLeadingNumber(std::string_view text);

// Formats a text of the table: "%d" takes arg, "%%" gives "%".
std::string formatText(const std::string& format, int arg);

// Ratio caption of ratio r (0..20), as text id (1180..1184) and the number
// its "%d" takes.
struct TextRef {
    int id;
    int arg;
};
TextRef ratioTextRef(int ratio);
std::string ratioText(int ratio, bool english);
// Balance caption of balance b (0..40, 20 = centre).
std::string balanceText(int balance);

}  // namespace melkaron
