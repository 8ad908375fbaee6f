// The main panel's rules without any widget: how each control maps to its
// record field, the texts it shows, the limits, typed values, the echo and
// reverb lists with their ratio rules, pitch and balance. The panel, the
// command-line tool and the tests share them.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "senlink/senlink.h"

namespace melkaron {

// One bit of `lock_mask`: byte 0 is the MIC group, byte 1 the MUSIC group.
struct LockBit {
    int byte;
    uint8_t mask;  // 0: no lock bit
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

bool IsLocked(const CQVDATA& d, LockBit bit);

// The value controls of the panel, each editing one field of the record.
enum class PanelControl {
    MicVolume,
    EffectVolume,
    Ratio,
    MicEqGain1,
    MicEqGain2,
    MicEqGain3,
    MicEqGain4,
    MicEqFreq1,
    MicEqFreq2,
    MicEqFreq3,
    MicEqFreq4,
    MusicVolume,
    Subwoofer,
    Crossover,
    BassGain,
    MidGain,
    TrebleGain,
    BassFreq,
    MidFreq,
    TrebleFreq,
    Delay,
    Balance,
};
constexpr int kPanelControlCount = 22;

// How a control's position follows the value.
enum class Mapping {
    Inverted,    // vertical slider, range -max..0, position = -value
    EqGain,      // vertical slider, range -9..9, position = 9 - value
    Subwoofer,   // vertical slider for -30..0 dB, range 0..30, position = -value
    Horizontal,  // horizontal slider, position = value
    Balance,     // horizontal slider, range -40..0, position = -value
    Spin,        // spin button, position = value
};

// The record field that caps a control besides its own range.
enum class Limit { None, MicMaxVol, EffMaxVol, MusicMaxVol, SubwMaxVol };

struct ControlRow {
    PanelControl control;
    int sliderId;  // slider or spin id
    int editId;    // buddy text box
    Mapping mapping;
    int min;
    int max;
    Limit limit;
    int tick;  // slider tick frequency; 0 for spins
    int code;  // SendParam code and index
    uint8_t index;
    LockBit lock;      // disables the slider or spin
    LockBit editLock;  // disables the text box
    LockBit zeroLock;  // shows value 0 while set
    bool micEq;        // a change redraws the EQ graph
};

const ControlRow& Row(PanelControl control);
const std::vector<ControlRow>& AllRows();
// The row whose slider, spin or text box has this id; null if none.
const ControlRow* RowForId(int id);

// The record field of a control.
int32_t& Field(CQVDATA& d, PanelControl control);
int FieldValue(const CQVDATA& d, PanelControl control);

// Slider or spin range and the mapping both ways.
std::pair<int, int> PositionRange(PanelControl control);
int PositionOf(PanelControl control, int value);
int ValueAt(PanelControl control, int position);

// The value range the user may reach: the row's range, capped by the
// record's maximum where the row names one.
std::pair<int, int> ValueBounds(const CQVDATA& d, PanelControl control);
int ClampToBounds(const CQVDATA& d, PanelControl control, int value);

// Text beside a slider, in a spin's box and after every refresh. The ratio
// caption follows `ver_lang`.
QString ValueText(PanelControl control, int value);
// Text written back into a box after a typed value was taken.
QString TypedText(PanelControl control, int value);

// The slider was moved to `position`: the value to store and where the
// slider has to stand (pushed back when the value was over the maximum).
struct SliderMove {
    int value;
    int position;
};
SliderMove MoveSlider(const CQVDATA& d, PanelControl control, int position);

// A spin at `position` was clicked by `delta`: the new value, clamped to
// the row's range.
int SpinTarget(PanelControl control, int position, int delta);

// C library conversions as the typed values use them: leading blanks, an
// optional sign, then digits (and for atof a decimal fraction and an
// exponent); 0 when nothing is a number. Results outside int saturate.
int CAtoi(std::string_view text);
double CAtof(std::string_view text);

// Whether text starts, after blanks and a sign, with a number.
bool HasLeadingNumber(std::string_view text);

// Value of the text typed into the control's box, clamped. Text that holds
// no number gives value 0, clamped.
int TypedValue(const CQVDATA& d, PanelControl control, const QString& text);

// Enable and show rules of the lock bits (and for the ratio, of the effect
// type).
bool ControlEnabled(const CQVDATA& d, PanelControl control);
bool EditEnabled(const CQVDATA& d, PanelControl control);
bool ShowsZero(const CQVDATA& d, PanelControl control);
// The value a refresh puts on the control (0 while its zero lock is set).
int ShownValue(const CQVDATA& d, PanelControl control);

// Ratio caption of ratio r (0..20).
QString RatioText(int ratio, bool english);
// The same caption as a string id (1180..1184) and the number its "%d"
// takes, for the texts of the string table.
struct TextRef {
    int id;
    int arg;
};
TextRef RatioTextRef(int ratio);
// Formats a text of the table: "%d" takes `arg`, "%%" gives "%".
QString FormatText(const QString& format, int arg);

// Balance caption of balance b (0..40, 20 = centre).
QString BalanceText(int balance);

// Pitch 0..14, 7 = no shift.
constexpr int kPitchNatural = 7;
int PitchSharp(int pitch);
int PitchFlat(int pitch);
// What the pitch picture shows: 7 while MUSPITCH is set.
int ShownPitch(const CQVDATA& d);

// Effect type byte: bits 7-5 echo kind, bits 4-0 reverb kind.
inline int EchoKind(uint8_t type) { return type >> 5; }
inline int ReverbKind(uint8_t type) { return type & 0x1F; }
uint8_t MakeEffectType(int echo, int reverb);

// One effect combo's contents: the kinds first..count-1, and the list
// position of the current kind (-1 when it is not listed).
struct TypeList {
    int first;
    int count;
    int selection;
};
TypeList EchoTypeList(const CQVDATA& d);
TypeList ReverbTypeList(const CQVDATA& d);
QStringList EchoTypeNames(const CQVDATA& d, bool english);
QStringList ReverbTypeNames(const CQVDATA& d, bool english);

struct EffectChoice {
    uint8_t type;
    int ratio;
};
// List position `position` chosen in a combo that lists from `first`.
EffectChoice ChooseEcho(uint8_t type, int ratio, int position, int first);
EffectChoice ChooseReverb(uint8_t type, int ratio, int position, int first);

// The ratio slider and caption: usable only while echo and reverb are both
// on and MICEFFECT is clear; shows 0 while MICEFFECT is set.
bool RatioEnabled(const CQVDATA& d);
int ShownRatio(const CQVDATA& d);

// Rows of the effect parameter list: the sub-parameter of each row, in row
// order, from a row map of kEffSubCount entries (`effsub_pos`).
std::vector<int> EffectListRows(const int32_t* rowMap);
QString EffectParameterName(const CQVDATA& d, int index, bool english);
// Value text of sub-parameter `index` of the live effect.
QString EffectParameterValue(CQVDATA& d, int index);

}  // namespace melkaron
