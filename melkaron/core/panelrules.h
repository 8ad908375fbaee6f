// The main panel's rules without any widget: which control binds to which
// parameter of the table and how its position follows the value, the lock
// and show rules, the echo and reverb lists with their ratio rules, pitch
// and the effect parameter list. The panel, melkaronctl and the tests share
// them.
#pragma once

#include <string>
#include <string>
#include <vector>
#include <cstdint>
#include <vector>

#include "melkaron/core/params.h"

namespace melkaron {

// The value controls of the panel, each editing one parameter.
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

// A control bound to a parameter. The slider or spin follows the
// parameter's lock; the text box and the "shows 0" rule may differ.
struct ControlRow {
    PanelControl control;
    ParamId param;
    int sliderId;  // slider or spin id
    int editId;    // buddy text box
    Mapping mapping;
    int tick;          // slider tick frequency; 0 for spins
    LockBit editLock;  // mask 0: as the parameter's lock
    LockBit zeroLock;  // shows value 0 while set; mask 0: never
    bool micEq;        // a change redraws the EQ graph
};

const ControlRow& row(PanelControl control);
const std::vector<ControlRow>& allRows();
// The row whose slider, spin or text box has this id; null if none.
const ControlRow* rowForId(int id);
const ParamDef& paramOf(PanelControl control);

int fieldValue(const CQVDATA& d, PanelControl control);
void setFieldValue(CQVDATA& d, PanelControl control, int value);

// Slider or spin range and the mapping both ways.
Range positionRange(PanelControl control);
int positionOf(PanelControl control, int value);
int valueAt(PanelControl control, int position);

// The value range the user may reach: the parameter's, capped by the
// record's maximum where it names one.
Range valueBounds(const CQVDATA& d, PanelControl control);
int clampToBounds(const CQVDATA& d, PanelControl control, int value);

// Text beside a slider, in a spin's box and after every refresh.
std::string valueText(PanelControl control, int value);
// Text written back into a box after a typed value was taken.
std::string typedText(PanelControl control, int value);

// The slider was moved to `position`: the value to store and where the
// slider has to stand (pushed back when the value was over the maximum).
struct SliderMove {
    int value;
    int position;
};
SliderMove moveSlider(const CQVDATA& d, PanelControl control, int position);

// A spin at `position` was clicked by `delta`: the new value, clamped to the
// control's range.
int spinTarget(PanelControl control, int position, int delta);

// Value of the text typed into the control's box, clamped. Text that holds
// no number stands for value 0 (the bottom of most scales), clamped.
int typedValue(const CQVDATA& d, PanelControl control, const std::string& text);

// Enable and show rules of the lock bits (and for the ratio, of the effect
// type).
bool controlEnabled(const CQVDATA& d, PanelControl control);
// The lock bit of the control's text box (the slider or spin follows the
// parameter's own).
LockBit editLockOf(PanelControl control);
bool editEnabled(const CQVDATA& d, PanelControl control);
bool showsZero(const CQVDATA& d, PanelControl control);
// The value a refresh puts on the control (0 while its zero lock is set).
int shownValue(const CQVDATA& d, PanelControl control);

// Pitch 0..14, 7 = no shift.
constexpr int kPitchNatural = 7;
int pitchSharp(int pitch);
int pitchFlat(int pitch);
// What the pitch picture shows: 7 while MUSPITCH is set.
int shownPitch(const CQVDATA& d);

// Effect type byte: bits 7-5 echo kind, bits 4-0 reverb kind.
inline int echoKind(uint8_t type) { return type >> 5; }
inline int reverbKind(uint8_t type) { return type & 0x1F; }
uint8_t makeEffectType(int echo, int reverb);

// One effect combo's contents: the kinds first..count-1, and the list
// position of the current kind (-1 when it is not listed).
struct TypeList {
    int first;
    int count;
    int selection;
};
TypeList echoTypeList(uint8_t type, int echoCount);
TypeList reverbTypeList(uint8_t type, int reverbCount);
TypeList echoTypeList(const CQVDATA& d);
TypeList reverbTypeList(const CQVDATA& d);
std::vector<std::string> echoTypeNames(const CQVDATA& d, bool english);
std::vector<std::string> reverbTypeNames(const CQVDATA& d, bool english);
// The same lists for another type (a preset slot's), names from d.
std::vector<std::string> echoTypeNames(const CQVDATA& d, uint8_t type, bool english);
std::vector<std::string> reverbTypeNames(const CQVDATA& d, uint8_t type, bool english);

struct EffectChoice {
    uint8_t type;
    int ratio;
};
// List position `position` chosen in a combo that lists from `first`. The
// ratio rules look at the position: with the other effect off the list
// starts at its first real kind, whose position is 0.
EffectChoice chooseEcho(uint8_t type, int ratio, int position, int first);
EffectChoice chooseReverb(uint8_t type, int ratio, int position, int first);

// The panel's echo/reverb change to the kinds echo and reverb, taken one
// combo at a time in an order that never passes "both off".
struct EffectPlan {
    uint8_t type;
    int ratio;
    bool echoChanged;
};
EffectPlan planEffectChange(uint8_t oldType, int oldRatio, int echo, int reverb);

// The ratio slider and caption: usable only while echo and reverb are both
// on and MICEFFECT is clear; shows 0 while MICEFFECT is set.
bool ratioEnabled(const CQVDATA& d);
int shownRatio(const CQVDATA& d);

// Rows of the effect parameter list: the sub-parameter of each row, in row
// order, from a row map of kEffSubCount entries (`effsub_pos`).
std::vector<int> effectListRows(const int32_t* rowMap);
std::string effectParameterName(const CQVDATA& d, int index, bool english);
// Value text of sub-parameter `index` of the live effect.
std::string effectParameterValue(const CQVDATA& d, int index);
// Value text of sub-parameter `index` of preset slot `cur_preset`.
std::string presetParameterValue(CQVDATA& d, int index);

}  // namespace melkaron
