/*
 * Maps an edit target onto the fields of the record and onto its captions, texts, keys and lock
 * bits. Reads and writes switch on the target's kind; parameters go through the parameter table,
 * and preset kinds index the slot arrays only after a range check. The live target list is built
 * once and fixes the order in which liveValues and copyLiveValues walk the effect type and the
 * table. The limit helpers find a maximum by matching the name that a Limit gives.
 */
#include "melkaron/core/edittarget.h"

#include "melkaron/core/gbk.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/texts.h"

namespace melkaron {

namespace {

// Guards for the preset arrays: out of range, a read gives 0 and a write is dropped, so a bad slot
// or sub-parameter index never touches memory outside them.
bool validSlot(int slot) { return slot >= 0 && slot < kPresetSlots; }
bool validSub(int index) { return index >= 0 && index < kEffSubCount; }

}  // namespace

int targetValue(const CQVDATA& d, const EditTarget& t) {
    switch (t.kind) {
        case EditTarget::Kind::Param:
            return paramValue(d, param(t.param()));
        case EditTarget::Kind::EffectType:
            return d.eff_type;
        case EditTarget::Kind::PresetType:
            return validSlot(t.slot) ? d.preset_type[t.slot] : 0;
        case EditTarget::Kind::PresetRatio:
            return validSlot(t.slot) ? d.preset_ratio[t.slot] : 0;
        case EditTarget::Kind::PresetValue:
            return validSlot(t.slot) && validSub(t.id) ? d.preset_val[t.slot][t.id] : 0;
        case EditTarget::Kind::PresetEq:
            // The equaliser kind goes to presetEqValue without a slot check here; any range
            // handling is left to it.
            return presetEqValue(d, t.slot, static_cast<PresetEq>(t.id));
    }
    // Reached only for a kind outside the enum.
    return 0;
}

// The value is stored as it comes, with no rule or clamp. The effect type, preset type and preset
// ratio are narrowed to uint8_t, so 300 would be stored as 44.
void writeTarget(CQVDATA& d, const EditTarget& t, int value) {
    switch (t.kind) {
        case EditTarget::Kind::Param:
            setParamValue(d, param(t.param()), value);
            break;
        case EditTarget::Kind::EffectType:
            d.eff_type = static_cast<uint8_t>(value);
            break;
        case EditTarget::Kind::PresetType:
            if (validSlot(t.slot)) d.preset_type[t.slot] = static_cast<uint8_t>(value);
            break;
        case EditTarget::Kind::PresetRatio:
            if (validSlot(t.slot)) d.preset_ratio[t.slot] = static_cast<uint8_t>(value);
            break;
        case EditTarget::Kind::PresetValue:
            if (validSlot(t.slot) && validSub(t.id)) d.preset_val[t.slot][t.id] = value;
            break;
        case EditTarget::Kind::PresetEq:
            setPresetEqValue(d, t.slot, static_cast<PresetEq>(t.id), value);
            break;
    }
}

// The two effect-type kinds have no table entry, and neither does a preset value with a bad index.
// Callers take null as meaning "no range or text of its own" and fall back to other handling.
const ParamDef* targetDef(const EditTarget& t) {
    switch (t.kind) {
        case EditTarget::Kind::Param:
            return &param(t.param());
        case EditTarget::Kind::PresetRatio:
            return &param(ParamId::EffRatio);
        case EditTarget::Kind::PresetValue:
            return validSub(t.id) ? &param(effectSubParam(t.id)) : nullptr;
        case EditTarget::Kind::PresetEq:
            return &presetEqParam(static_cast<PresetEq>(t.id));
        case EditTarget::Kind::EffectType:
        case EditTarget::Kind::PresetType:
            break;
    }
    return nullptr;
}

std::string targetName(const EditTarget& t) {
    // Without a table entry the target is an effect type, so the caption names both kinds.
    if (const ParamDef* p = targetDef(t)) return paramLabel(*p);
    return loadText(kTextEchoKind) + " / " + loadText(kTextReverbKind);
}

std::string targetText(const CQVDATA& d, const EditTarget& t, int value) {
    if (const ParamDef* p = targetDef(t)) return paramText(d, *p, value);
    // The value is the packed type byte, which echoKind and reverbKind split. Each kind is looked
    // up in the record's 30-byte GBK name tables for the current language.
    const uint8_t type = static_cast<uint8_t>(value);
    const bool english = isEnglish();
    auto name = [english](const char(*en)[30], const char(*cn)[30], int count, int kind) {
        // A kind at or beyond the record's count, beyond the 50 rows a table can hold, or negative
        // is shown as its number.
        if (kind < 0 || kind >= count || kind >= 50) return std::to_string(kind);
        return fromGbk(english ? en[kind] : cn[kind], 30);
    };
    return name(d.echo_name, d.echo_name_cn, d.echo_count, echoKind(type)) + " / " +
           name(d.rev_name, d.rev_name_cn, d.rev_count, reverbKind(type));
}

std::string targetKey(const EditTarget& t) {
    // Preset kinds have no key and give an empty string.
    if (t.kind == EditTarget::Kind::EffectType) return "eff_type";
    if (t.isParam()) return param(t.param()).name;
    return std::string();
}

// Matches only a mask with exactly one bit set. In byte 0, bits 0 to 4 map to the microphone
// items; in byte 1, bits 0 to 3 map to the music items. For example, byte 1 with mask 0x08 gives
// "MUSPITCH", and anything else gives "".
const char* lockItemName(const LockBit& bit) {
    static const char* const kMic[] = {"MICVOL", "MICPARA", "MICPROG", "MICFDBK", "MICEFFECT"};
    static const char* const kMusic[] = {"MUSVOL", "MUSPARA", "MUSPROG", "MUSPITCH"};
    for (int i = 0; i < 5; ++i) {
        if (bit.mask != (1u << i)) continue;
        if (bit.byte == 0) return kMic[i];
        if (bit.byte == 1 && i < 4) return kMusic[i];
    }
    return "";
}

// Text index: bit i of byte 0 gives kTextLockBitFirst + i, and bit i of byte 1 gives
// kTextLockBitFirst + 5 + i. For example, byte 1 with mask 4 gives kTextLockBitFirst + 7.
std::string lockItemCaption(const LockBit& bit) {
    for (int i = 0; i < 5; ++i) {
        if (bit.mask != (1u << i) || (bit.byte == 1 && i > 3)) continue;
        return loadText(kTextLockBitFirst + (bit.byte == 0 ? i : 5 + i));
    }
    return std::string();
}

LockBit targetLock(const EditTarget& t) {
    // The effect type is held by the microphone effect lock. Preset kinds fall through to no lock.
    if (t.kind == EditTarget::Kind::EffectType) return kLockMicEffect;
    if (t.kind == EditTarget::Kind::Param) return param(t.param()).lock;
    return kNoLock;
}

const std::vector<EditTarget>& liveTargets() {
    // Built on first use and kept. The effect type comes first, so compare and whole-panel walks
    // meet it before the table's parameters.
    static const std::vector<EditTarget> targets = [] {
        std::vector<EditTarget> out{EditTarget::effectType()};
        for (const ParamDef& p : allParams()) {
            if (p.id == ParamId::LockMaskUnit0 || p.id == ParamId::LockMaskUnit1 ||
                p.id == ParamId::AutoLock) {
                continue;
            }
            out.push_back(EditTarget::of(p.id));
        }
        return out;
    }();
    return targets;
}

std::vector<TargetValue> liveValues(const CQVDATA& d) {
    std::vector<TargetValue> out;
    out.reserve(liveTargets().size());
    for (const EditTarget& t : liveTargets()) out.push_back({t, targetValue(d, t)});
    return out;
}

void copyLiveValues(const CQVDATA& from, CQVDATA& to) {
    // Values are written raw and in liveTargets order. After that the selection is copied, and the
    // effect list's layout is rebuilt from the new type and the existing effsub_pos of `to`. That
    // rebuild has to come after eff_type is written.
    for (const EditTarget& t : liveTargets()) writeTarget(to, t, targetValue(from, t));
    to.effsub_sel = from.effsub_sel;
    to.InitEffectType(to.eff_type, to.effsub_pos);
}

ParamId limitParam(Limit limit) {
    const ParamDef* p = findParam(limitName(limit));
    // ParamId::Count marks a limit whose name matches no parameter.
    return p ? p->id : ParamId::Count;
}

bool isLimitParam(ParamId id) {
    // True when any parameter's limit resolves to id. Each check repeats the name lookup, so one
    // call walks the table once per capped parameter.
    for (const ParamDef& p : allParams()) {
        if (p.limit != Limit::None && limitParam(p.limit) == id) return true;
    }
    return false;
}

}  // namespace melkaron
