// What an edit is about: one parameter of the table in the live record, the
// live effect type (echo and reverb kinds), or a value of a preset slot as
// the effect editor changes it. A change is a target with its value before
// and after.
#pragma once

#include <string>
#include <cstdint>
#include <vector>

#include "melkaron/core/params.h"

namespace melkaron {

struct EditTarget {
    enum class Kind : uint8_t { Param, EffectType, PresetType, PresetRatio, PresetValue, PresetEq };
    Kind kind = Kind::Param;
    int id = 0;    // ParamId; the sub-parameter (PresetValue); PresetEq (PresetEq)
    int slot = 0;  // the preset slot of the Preset kinds

    static EditTarget of(ParamId p) { return {Kind::Param, static_cast<int>(p), 0}; }
    static EditTarget effectType() { return {Kind::EffectType, 0, 0}; }
    static EditTarget presetType(int slot) { return {Kind::PresetType, 0, slot}; }
    static EditTarget presetRatio(int slot) { return {Kind::PresetRatio, 0, slot}; }
    static EditTarget presetValue(int slot, int index) { return {Kind::PresetValue, index, slot}; }
    static EditTarget presetEq(int slot, PresetEq which) {
        return {Kind::PresetEq, static_cast<int>(which), slot};
    }

    ParamId param() const { return static_cast<ParamId>(id); }
    bool isParam() const { return kind == Kind::Param; }
    // Live values reach the unit; preset slots stay in the record.
    bool isLive() const { return kind == Kind::Param || kind == Kind::EffectType; }

    bool operator==(const EditTarget& o) const {
        return kind == o.kind && id == o.id && slot == o.slot;
    }
    bool operator!=(const EditTarget& o) const { return !(*this == o); }
};

struct ParamChange {
    EditTarget target;
    int before = 0;
    int after = 0;
};

struct TargetValue {
    EditTarget target;
    int value = 0;
};

// The value a target has in the record; writing one stores it the way
// SendParam reads it (no rule applied).
int targetValue(const CQVDATA& d, const EditTarget& t);
void writeTarget(CQVDATA& d, const EditTarget& t, int value);

// The table entry that gives a target its range and text: the parameter, the
// ratio for a slot's ratio, the sub-parameter for a slot's value, the
// editor's equaliser entry. Null for the effect types.
const ParamDef* targetDef(const EditTarget& t);

// Caption in the current language ("MIC volume", "Echo / reverb").
std::string targetName(const EditTarget& t);
// The value as the panel shows it ("-3 dB", "Stereo Echo / Hall A").
std::string targetText(const CQVDATA& d, const EditTarget& t, int value);

// A live target as melkaronctl and the state JSON name it ("mic_vol",
// "eff_type").
std::string targetKey(const EditTarget& t);

// The lock bit that guards a live target (none for preset slots).
LockBit targetLock(const EditTarget& t);
// The lock item's name ("MICEFFECT"); empty for no lock.
const char* lockItemName(const LockBit& bit);
// Its caption in the current language ("MICEFFECT – echo, reverb and
// microphone EQ").
std::string lockItemCaption(const LockBit& bit);

// Every live value of the panel and the device settings, as compare and a
// whole-panel send know them: the effect type, then the table's parameters
// without the panel-lock items (which go with a lock, not with the panel).
const std::vector<EditTarget>& liveTargets();
std::vector<TargetValue> liveValues(const CQVDATA& d);
// The live values of `from` into `to` (the rest of `to` stays), with the
// effect list's layout to match.
void copyLiveValues(const CQVDATA& from, CQVDATA& to);

// The parameter that caps others (a maximum), and whether p is one.
bool isLimitParam(ParamId p);
ParamId limitParam(Limit limit);

}  // namespace melkaron
