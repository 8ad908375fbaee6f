/*
 * Keeps one row per panel control, binding it to a parameter, its slider and text box ids, a
 * position mapping and lock bits, and derives every panel rule from that row and the parameter
 * table. A slider move goes from position to value through the mapping, is clamped to the record's
 * bounds and is mapped back. The effect helpers pack echo and reverb kinds into one byte, fill the
 * two combos and set the ratio as each combo changes; planEffectChange orders those steps. The
 * rest reads pitch, ratio and effect sub-parameter text from the record.
 */
#include "melkaron/core/panelrules.h"

#include <algorithm>
#include <climits>

#include "melkaron/core/editor.h"
#include "melkaron/core/gbk.h"

namespace melkaron {

namespace {

// Takes a long long so callers can add a delta or offset to an int without overflowing before the
// clamp.
int clampInt(long long v, int lo, int hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<int>(v);
}

using PC = PanelControl;
using P = ParamId;

const std::vector<ControlRow>& table() {
    // clang-format off
    static const std::vector<ControlRow> rows = {
        {PC::MicVolume,    P::MicVol,       1001, 1042, Mapping::Inverted,   3,  kNoLock,        kLockMicVol,    false},
        {PC::EffectVolume, P::EffVol,       1002, 1044, Mapping::Inverted,   10, kNoLock,        kLockMicVol,    false},
        {PC::Ratio,        P::EffRatio,     1146, 1126, Mapping::Horizontal, 10, kNoLock,        kLockMicEffect, false},
        {PC::MicEqGain1,   P::MicEqGain1,   1006, 1047, Mapping::EqGain,     3,  kNoLock,        kLockMicEffect, true},
        {PC::MicEqGain2,   P::MicEqGain2,   1007, 1048, Mapping::EqGain,     3,  kNoLock,        kLockMicEffect, true},
        {PC::MicEqGain3,   P::MicEqGain3,   1008, 1049, Mapping::EqGain,     3,  kNoLock,        kLockMicEffect, true},
        {PC::MicEqGain4,   P::MicEqGain4,   1009, 1050, Mapping::EqGain,     3,  kNoLock,        kLockMicEffect, true},
        {PC::MicEqFreq1,   P::MicEqFreq1,   1148, 1147, Mapping::Spin,       0,  kLockMicEffect, kLockMicEffect, true},
        {PC::MicEqFreq2,   P::MicEqFreq2,   1150, 1149, Mapping::Spin,       0,  kNoLock,        kLockMicEffect, true},
        {PC::MicEqFreq3,   P::MicEqFreq3,   1152, 1151, Mapping::Spin,       0,  kNoLock,        kLockMicEffect, true},
        {PC::MicEqFreq4,   P::MicEqFreq4,   1154, 1153, Mapping::Spin,       0,  kNoLock,        kNoLock,        true},
        {PC::MusicVolume,  P::MusicVol,     1023, 1043, Mapping::Inverted,   3,  kNoLock,        kLockMusVol,    false},
        {PC::Subwoofer,    P::SubwVol,      1021, 1069, Mapping::Subwoofer,  3,  kNoLock,        kLockMusVol,    false},
        {PC::Crossover,    P::SubwFreq,     1022, 1070, Mapping::Inverted,   3,  kNoLock,        kLockMusPara,   false},
        {PC::BassGain,     P::MusicEqGain2, 1018, 1066, Mapping::Inverted,   3,  kNoLock,        kLockMusPara,   false},
        {PC::MidGain,      P::MusicEqGain3, 1445, 1446, Mapping::Inverted,   3,  kNoLock,        kNoLock,        false},
        {PC::TrebleGain,   P::MusicEqGain1, 1019, 1067, Mapping::Inverted,   3,  kNoLock,        kLockMusPara,   false},
        {PC::BassFreq,     P::MusicEqFreq2, 1167, 1166, Mapping::Spin,       0,  kNoLock,        kNoLock,        false},
        {PC::MidFreq,      P::MusicEqFreq3, 1444, 1443, Mapping::Spin,       0,  kNoLock,        kNoLock,        false},
        {PC::TrebleFreq,   P::MusicEqFreq1, 1165, 1164, Mapping::Spin,       0,  kNoLock,        kNoLock,        false},
        {PC::Delay,        P::CenterDelay,  1424, 1423, Mapping::Spin,       0,  kNoLock,        kNoLock,        false},
        {PC::Balance,      P::MusicBalance, 1081, 1111, Mapping::Balance,    3,  kNoLock,        kLockMusPara,   false},
    };
    // clang-format on
    return rows;
}

LockBit controlLock(PanelControl control) { return paramOf(control).lock; }

}  // namespace

LockBit editLockOf(PanelControl control) {
    const ControlRow& r = row(control);
    // A zero mask means the row does not override the lock, so the parameter's own lock applies.
    return r.editLock.mask ? r.editLock : controlLock(control);
}

const std::vector<ControlRow>& allRows() { return table(); }

const ControlRow& row(PanelControl control) { return table()[static_cast<size_t>(control)]; }

const ControlRow* rowForId(int id) {
    for (const ControlRow& r : table()) {
        // Slider and text box ids are both searched; the first matching row wins.
        if (r.sliderId == id || r.editId == id) return &r;
    }
    return nullptr;
}

const ParamDef& paramOf(PanelControl control) { return param(row(control).param); }

int fieldValue(const CQVDATA& d, PanelControl control) { return paramValue(d, paramOf(control)); }

void setFieldValue(CQVDATA& d, PanelControl control, int value) {
    setParamValue(d, paramOf(control), value);
}

Range positionRange(PanelControl control) {
    const ParamDef& p = paramOf(control);
    switch (row(control).mapping) {
        case Mapping::Inverted:
            // Inverted positions are negated values; a parameter of 0..40 gives a slider range of
            // -40..0.
            return {-p.max, -p.min};
        case Mapping::EqGain:
            return {-9, 9};
        case Mapping::Subwoofer:
            return {0, 30};
        case Mapping::Horizontal:
            return {p.min, p.max};
        case Mapping::Balance:
            return {-40, 0};
        case Mapping::Spin:
            return {p.min, p.max};
    }
    return {p.min, p.max};
}

int positionOf(PanelControl control, int value) {
    switch (row(control).mapping) {
        case Mapping::Inverted:
        case Mapping::Subwoofer:
        case Mapping::Balance:
            return -value;
        case Mapping::EqGain:
            // Example: EqGain value 3 stands at position 6, and positionOf(6) gives 3 back, which
            // valueAt relies on.
            return 9 - value;
        case Mapping::Horizontal:
        case Mapping::Spin:
            return value;
    }
    return value;
}

// Every mapping is its own inverse (-v, 9 - v, v).
int valueAt(PanelControl control, int position) { return positionOf(control, position); }

Range valueBounds(const CQVDATA& d, PanelControl control) {
    return valueRange(d, paramOf(control));
}

int clampToBounds(const CQVDATA& d, PanelControl control, int value) {
    return clampToRange(d, paramOf(control), value);
}

std::string valueText(PanelControl control, int value) {
    return paramText(paramOf(control), value);
}

std::string typedText(PanelControl control, int value) {
    return paramText(paramOf(control), value, TextForm::Typed);
}

SliderMove moveSlider(const CQVDATA& d, PanelControl control, int position) {
    const Range r = positionRange(control);
    // Example: an Inverted control moved to -40 whose record caps it at 30 yields value 30 and
    // position -30, so the slider is pushed back.
    const int value = clampToBounds(d, control, valueAt(control, clampInt(position, r.lo, r.hi)));
    return {value, positionOf(control, value)};
}

int spinTarget(PanelControl control, int position, int delta) {
    const ParamDef& p = paramOf(control);
    // Clamped to the parameter's full range only, not to the record's bounds.
    return clampInt(static_cast<long long>(position) + delta, p.min, p.max);
}

int typedValue(const CQVDATA& d, PanelControl control, const std::string& text) {
    return melkaron::typedValue(d, row(control).param, text, NoNumber::BottomOfScale);
}

bool controlEnabled(const CQVDATA& d, PanelControl control) {
    // The ratio depends on the effect type as well as its lock, so it has its own rule.
    if (control == PC::Ratio) return ratioEnabled(d);
    return !isLocked(d, controlLock(control));
}

bool editEnabled(const CQVDATA& d, PanelControl control) {
    if (control == PC::Ratio) return ratioEnabled(d);
    return !isLocked(d, editLockOf(control));
}

bool showsZero(const CQVDATA& d, PanelControl control) {
    return isLocked(d, row(control).zeroLock);
}

int shownValue(const CQVDATA& d, PanelControl control) {
    if (control == PC::Ratio) return shownRatio(d);
    // Otherwise the stored value is clamped to the parameter range, so an out-of-range record
    // value cannot put the control off its scale.
    if (showsZero(d, control)) return 0;
    const ParamDef& p = paramOf(control);
    return clampInt(fieldValue(d, control), p.min, p.max);
}

int pitchSharp(int pitch) {
    // From the flat side a sharp click jumps straight to one above natural (3 gives 8); otherwise
    // it steps up and stops at 14.
    if (pitch < kPitchNatural) return kPitchNatural + 1;
    return std::min(pitch, 13) + 1;
}

int pitchFlat(int pitch) {
    // Mirror of pitchSharp: from natural or above it goes to 6 (10 gives 6); otherwise it steps
    // down and stops at 0.
    if (pitch > kPitchNatural - 1) return kPitchNatural - 1;
    return std::max(pitch, 1) - 1;
}

int shownPitch(const CQVDATA& d) {
    if (isLocked(d, kLockMusPitch)) return kPitchNatural;
    return clampInt(d.pitch, 0, 14);
}

uint8_t makeEffectType(int echo, int reverb) {
    // Example: echo 2 and reverb 5 give (2 << 5) | 5 = 69; out-of-range kinds are clamped first.
    return static_cast<uint8_t>((clampInt(echo, 0, 7) << 5) | clampInt(reverb, 0, 31));
}

namespace {

TypeList listOf(int kind, int otherKind, int count, int maxCount) {
    TypeList list;
    // With the other effect off, this list starts at kind 1, so the combo cannot turn this effect
    // off too.
    list.first = otherKind == 0 ? 1 : 0;
    list.count = clampInt(count, 0, maxCount);
    if (list.first == 1 && kind == 0) {
        // With both kinds off, the first listed kind is selected if the list holds one (count
        // above 1); otherwise nothing is.
        list.selection = list.count > 1 ? 0 : -1;
    } else {
        // Example: reverb off, echo 3, count 8 gives first 1 and selection 2; a kind at or past
        // count is not listed (-1).
        list.selection = kind >= list.first && kind < list.count ? kind - list.first : -1;
    }
    return list;
}

std::vector<std::string> namesOf(const char (*names)[30], const TypeList& list) {
    std::vector<std::string> out;
    // Each name is a 30-byte GBK field, decoded for kinds first..count-1.
    for (int i = list.first; i < list.count; ++i) out.push_back(fromGbk(names[i], 30));
    return out;
}

}  // namespace

TypeList echoTypeList(uint8_t type, int echoCount) {
    // The caps of 8 and 32 are the most kinds the 3 echo bits and 5 reverb bits of the type byte
    // can hold.
    return listOf(echoKind(type), reverbKind(type), echoCount, 8);
}

TypeList reverbTypeList(uint8_t type, int reverbCount) {
    return listOf(reverbKind(type), echoKind(type), reverbCount, 32);
}

TypeList echoTypeList(const CQVDATA& d) { return echoTypeList(d.eff_type, d.echo_count); }

TypeList reverbTypeList(const CQVDATA& d) { return reverbTypeList(d.eff_type, d.rev_count); }

std::vector<std::string> echoTypeNames(const CQVDATA& d, bool english) {
    return echoTypeNames(d, d.eff_type, english);
}

std::vector<std::string> reverbTypeNames(const CQVDATA& d, bool english) {
    return reverbTypeNames(d, d.eff_type, english);
}

std::vector<std::string> echoTypeNames(const CQVDATA& d, uint8_t type, bool english) {
    return namesOf(english ? d.echo_name : d.echo_name_cn, echoTypeList(type, d.echo_count));
}

std::vector<std::string> reverbTypeNames(const CQVDATA& d, uint8_t type, bool english) {
    return namesOf(english ? d.rev_name : d.rev_name_cn, reverbTypeList(type, d.rev_count));
}

EffectChoice chooseEcho(uint8_t type, int ratio, int position, int first) {
    const int oldEcho = echoKind(type);
    const int reverb = reverbKind(type);
    // The chosen kind is the list position plus the list's first kind.
    const int echo = clampInt(static_cast<long long>(position) + first, 0, 7);
    // Echo turned on from off beside reverb sets the ratio to 10, reverb left alone sets 20, echo
    // alone sets 0, and any other choice keeps it.
    if (reverb != 0 && position != 0 && oldEcho == 0) {
        ratio = 10;
    } else if (reverb != 0 && position == 0) {
        ratio = 20;
    } else if (reverb == 0 && position != 0) {
        ratio = 0;
    }
    return {makeEffectType(echo, reverb), ratio};
}

EffectChoice chooseReverb(uint8_t type, int ratio, int position, int first) {
    const int echo = echoKind(type);
    const int oldReverb = reverbKind(type);
    const int reverb = clampInt(static_cast<long long>(position) + first, 0, 31);
    // Mirror of chooseEcho, with the end values swapped: echo left alone gives 0 and reverb alone
    // gives 20.
    if (echo != 0 && position != 0 && oldReverb == 0) {
        ratio = 10;
    } else if (echo != 0 && position == 0) {
        ratio = 0;
    } else if (echo == 0 && position != 0) {
        ratio = 20;
    }
    return {makeEffectType(echo, reverb), ratio};
}

EffectPlan planEffectChange(uint8_t oldType, int oldRatio, int echo, int reverb) {
    EffectChoice c{oldType, oldRatio};
    const bool echoChanged = echoKind(oldType) != echo;
    const bool reverbChanged = reverbKind(oldType) != reverb;
    // Each step chooses from the combo as the panel fills it at that moment.
    auto takeEcho = [&] {
        if (!echoChanged) return;
        const int first = reverbKind(c.type) == 0 ? 1 : 0;
        c = chooseEcho(c.type, c.ratio, echo - first, first);
    };
    auto takeReverb = [&] {
        if (!reverbChanged) return;
        const int first = echoKind(c.type) == 0 ? 1 : 0;
        c = chooseReverb(c.type, c.ratio, reverb - first, first);
    };
    // The combos never let both kinds be off, not even in between.
    if (echo != 0) {
        takeEcho();
        takeReverb();
    } else {
        // Example: old echo 2 and reverb 0, target echo 0 and reverb 4. Reverb goes first and
        // gives echo 2, reverb 4 and ratio 10. Then echo is taken with first 0 and position 0,
        // giving echo 0 and ratio 20.
        takeReverb();
        takeEcho();
    }
    // echoChanged compares the target with the old type, not with the steps' result.
    return {c.type, c.ratio, echoChanged};
}

bool ratioEnabled(const CQVDATA& d) {
    return echoKind(d.eff_type) != 0 && reverbKind(d.eff_type) != 0 && !isLocked(d, kLockMicEffect);
}

int shownRatio(const CQVDATA& d) {
    if (isLocked(d, kLockMicEffect)) return 0;
    // Kept within 0..20 for the slider.
    return clampInt(d.eff_ratio, 0, 20);
}

std::vector<int> effectListRows(const int32_t* rowMap) {
    std::vector<int> rows;
    for (int i = 0; i < kEffSubCount; ++i) {
        int found = -1;
        for (int j = 0; j < kEffSubCount; ++j) {
            // Row i holds the sub-parameter j whose map entry is i; a map starting {1, 0, -1, ...}
            // gives rows [1, 0].
            if (rowMap[j] == i) {
                found = j;
                break;
            }
        }
        // The list ends at the first row that no sub-parameter maps to, so any later rows are
        // dropped.
        if (found < 0) break;
        rows.push_back(found);
    }
    return rows;
}

std::string effectParameterName(const CQVDATA& d, int index, bool english) {
    // An index outside 0..kEffSubCount-1 yields an empty string.
    if (index < 0 || index >= kEffSubCount) return std::string();
    return fromGbk(english ? d.effsub_name[index] : d.effsub_name_cn[index],
                   sizeof d.effsub_name[index]);
}

std::string effectParameterValue(const CQVDATA& d, int index) {
    if (index < 0 || index >= kEffSubCount) return std::string();
    return paramText(d, param(effectSubParam(index)), d.effsub_val[index]);
}

std::string presetParameterValue(CQVDATA& d, int index) {
    // Both the sub-parameter index and the current preset slot must be in range; otherwise the
    // text is empty.
    if (index < 0 || index >= kEffSubCount || d.cur_preset < 0 || d.cur_preset >= kPresetSlots) {
        return std::string();
    }
    // The buffer starts zeroed and fromGbk reads one byte less than its size, so its last zero
    // byte stays outside the decoded text. d is non-const because mic_SetSubValShow is called on
    // it.
    char text[96] = {};
    d.mic_SetSubValShow(0, index, text, 1);
    return fromGbk(text, sizeof text - 1);
}

}  // namespace melkaron
