/*
 * Checks the values held by a raw program record, a CQVDATA's members or the unit's live state
 * against the ranges a record may take, and turns each value outside into a FileFault. Ranges come
 * from the parameter table through param() and recordRange(), which is wider for the four ids from
 * MicEqFreq1 on. Effect types and effect sub-values also pass when they equal a value the
 * catalogue record's own presets hold; factory() gathers these once. checkProgramRecord reads
 * bytes at fixed offsets, while checkParams and checkUnitState read members through paramValue.
 * clampUnitState uses the same tests to pull a live state into range: first the effect type, on
 * which InitEffectType is called, then each value.
 */
#include "melkaron/core/recordcheck.h"

#include <algorithm>
#include <array>
#include <set>

#include "melkaron/core/panelrules.h"
#include "melkaron/core/textformat.h"

namespace melkaron {

namespace {

// Only the first seven preset slots give factory() their effect values; the types are gathered
// from all kPresetSlots slots.
constexpr int kFactoryPresets = 7;

// The unit reports the microphone EQ frequencies up to these steps (bands
// 1-4), more than the panel offers for bands 2 and 3.
constexpr std::array<int, 4> kMicEqFreqReadBack = {30, 100, 56, 40};

// Counts from EffectSub0, so any id outside the sub-parameters gives a negative number or one of
// kEffSubCount or more. isEffectSub relies on the sub-parameter ids being consecutive.
int subIndex(ParamId id) { return static_cast<int>(id) - static_cast<int>(ParamId::EffectSub0); }

bool isEffectSub(ParamId id) {
    const int i = subIndex(id);
    return i >= 0 && i < kEffSubCount;
}

// What the program's own factory state holds outside the catalogue: the
// reverb filter values of the first presets and the types of slots 7-27.
struct Factory {
    // Every effect type code held by any preset slot of the catalogue record; a set, so repeats
    // collapse and lookups are by value.
    std::set<int> types;
    // values[k] holds the values sub-parameter k takes across the first kFactoryPresets presets.
    std::array<std::set<int>, kEffSubCount> values;
};

// Built from catalogueRecord() on the first call only, then kept for the rest of the process. A
// function-local static, so its first-time initialisation is thread-safe under C++11 rules.
const Factory& factory() {
    static const Factory f = [] {
        Factory made;
        const CQVDATA& d = catalogueRecord();
        for (int s = 0; s < kPresetSlots; ++s) made.types.insert(d.preset_type[s]);
        for (int s = 0; s < kFactoryPresets; ++s) {
            for (int k = 0; k < kEffSubCount; ++k) made.values[k].insert(d.preset_val[s][k]);
        }
        return made;
    }();
    return f;
}

// Inclusive bounds as shown to the user, e.g. rangeText(0, 30) gives "0..30".
std::string rangeText(int lo, int hi) { return std::to_string(lo) + ".." + std::to_string(hi); }

// Keeps the order of both lists: faults already present come first.
void append(std::vector<FileFault>& faults, const std::vector<FileFault>& more) {
    faults.insert(faults.end(), more.begin(), more.end());
}

// Every fault built here is a Value fault. Both captions and both allowed texts are filled, so the
// fault can be shown in either language later.
FileFault fault(const std::string& member, const std::string& labelEn, const std::string& labelZh,
                int value, const std::string& allowedEn, const std::string& allowedZh, int slot,
                bool presetSlot) {
    FileFault f;
    f.kind = FileFault::Kind::Value;
    f.actual = value;
    f.member = member;
    f.labelEn = labelEn;
    f.labelZh = labelZh;
    f.allowedEn = allowedEn;
    f.allowedZh = allowedZh;
    f.slot = slot;
    f.presetSlot = presetSlot;
    return f;
}

}  // namespace

bool effectTypeValid(int type) {
    // Values outside a byte are refused before the cast, which would otherwise wrap them: 0x120
    // would become 0x20 and might pass.
    if (type < 0 || type > 0xFF) return false;
    const CQVDATA& c = catalogueRecord();
    const auto t = static_cast<uint8_t>(type);
    // Valid when both kinds fall below the unit's counts, with the type split into the echo kind
    // and the reverb kind by echoKind and reverbKind. A type that fails this test is still valid
    // if a factory preset holds exactly that code.
    if (echoKind(t) < c.echo_count && reverbKind(t) < c.rev_count) return true;
    return factory().types.count(type) != 0;
}

bool effectValueValid(int index, int value) {
    if (index < 0 || index >= kEffSubCount) return false;
    const CQVDATA& c = catalogueRecord();
    // The catalogue bounds are inclusive. A value outside them still passes if a factory preset
    // holds it at this same index.
    if (value >= c.effsub_min[index] && value <= c.effsub_max[index]) return true;
    return factory().values[index].count(value) != 0;
}

Range recordRange(const ParamDef& p) {
    // Only the four ids starting at MicEqFreq1 give a band from 0 to 3; any other id falls outside
    // and keeps the table's range.
    const int band = static_cast<int>(p.id) - static_cast<int>(ParamId::MicEqFreq1);
    if (band >= 0 && band < static_cast<int>(kMicEqFreqReadBack.size())) {
        // The maximum can only grow. With a table maximum of 20 and a read-back step of 30 the
        // range is min..30; with a table maximum above the step, the table's own maximum stays.
        return {p.min, std::max(p.max, kMicEqFreqReadBack[band])};
    }
    return {p.min, p.max};
}

bool recordValueValid(const ParamDef& p, int value) {
    // Effect sub-parameters are judged by the catalogue range and the factory values, not by the
    // table's range, so recordRange() is never consulted for them.
    if (isEffectSub(p.id)) return effectValueValid(subIndex(p.id), value);
    const Range r = recordRange(p);
    return value >= r.lo && value <= r.hi;
}

// Only these two switch ids; unitStateParams leaves them out, since any value they hold is
// accepted.
bool onWhenNonzero(ParamId id) { return id == ParamId::MicSwitch || id == ParamId::ExcOn; }

FileFault valueFault(const ParamDef& p, int value, int slot, bool presetSlot) {
    const Range r = recordRange(p);
    // The allowed text is digits only, so one string serves both languages.
    const std::string allowed = rangeText(r.lo, r.hi);
    return fault(p.name, paramLabelIn(p, true), paramLabelIn(p, false), value, allowed, allowed,
                 slot, presetSlot);
}

FileFault effectTypeFault(int type, int slot, bool presetSlot) {
    const CQVDATA& c = catalogueRecord();
    // The text names the last kind the unit has, one below each count: with an echo count of 4 it
    // reads "0-3".
    const std::string echo = std::to_string(c.echo_count - 1);
    const std::string reverb = std::to_string(c.rev_count - 1);
    return fault("eff_type", "Effect type", "效果类型", type,
                 fillText("echo kind 0-%1 (bits 7-5), reverb kind 0-%2 (bits 4-0)", {echo, reverb}),
                 fillText("回声类型 0-%1（位 7-5），混响类型 0-%2（位 4-0）", {echo, reverb}), slot,
                 presetSlot);
}

FileFault memberFault(const char* member, const char* labelEn, const char* labelZh, int value,
                      int lo, int hi, int slot, bool presetSlot) {
    // For record members that have no ParamDef: the caller supplies the captions and the inclusive
    // bounds.
    return fault(member, labelEn, labelZh, value, rangeText(lo, hi), rangeText(lo, hi), slot,
                 presetSlot);
}

// r must hold at least 58 bytes, because byte 57 is the last one read. Bytes 14, 18, 26 and 48 are
// not checked. Faults come in byte order, with the effect type's first, and each one carries slot
// and presetSlot.
std::vector<FileFault> checkProgramRecord(const uint8_t* r, int slot, bool presetSlot) {
    std::vector<FileFault> faults;
    using P = ParamId;
    // Looks up the ParamDef on each call and pushes at most one fault per checked byte.
    auto check = [&](ParamId id, int value) {
        const ParamDef& p = param(id);
        if (!recordValueValid(p, value)) faults.push_back(valueFault(p, value, slot, presetSlot));
    };
    // Maps a sub-parameter index to its ParamId, so the record offsets below can be written as
    // indexes.
    auto sub = [](int index) { return effectSubParam(index); };

    // Read as unsigned, so the type code given to the test is always 0..255 and the echo-kind test
    // below sees the same byte.
    const uint8_t type = r[0];
    if (!effectTypeValid(type)) faults.push_back(effectTypeFault(type, slot, presetSlot));
    check(P::EffRatio, r[1]);
    check(P::MicEqGain1, r[2]);
    check(P::MicEqGain2, r[3]);
    check(P::MicEqGain3, r[4]);
    check(P::MicEqFreq1, r[5]);
    check(P::MicEqFreq2, r[6]);
    check(P::MicEqFreq3, r[7]);
    check(P::MicEqGain4, r[8]);
    check(P::MicEqFreq4, r[9]);
    // Output volumes in bits 6-0; bit 7 is their phase, any value.
    check(sub(45), r[10] & 0x7F);
    check(sub(47), r[11] & 0x7F);
    check(sub(49), r[12] & 0x7F);
    // Byte 14 lies between this byte and the next one checked and is skipped.
    check(sub(0), r[13]);
    check(sub(33), r[15]);
    check(sub(34), r[16]);
    check(sub(35), r[17]);
    // Byte 18 is skipped as well.
    check(sub(36), r[19]);
    check(sub(37), r[20]);
    // The echo bytes carry the simple echo's values or the tap echo's.
    const bool simpleEcho = echoKind(type) == 1 || echoKind(type) == 2;
    // With echo kind 1 or 2, bytes 21-24 are checked as sub-parameters 3-6; with any other kind,
    // as 29-32. So the same byte can have a different allowed range depending on the type.
    for (int i = 0; i < 4; ++i) check(sub((simpleEcho ? 3 : 29) + i), r[21 + i]);
    // Byte 25 follows the same choice: sub-parameter 2 for a simple echo, 28 otherwise. Byte 26 is
    // skipped.
    check(sub(simpleEcho ? 2 : 28), r[25]);
    // Bytes 27-33 are sub-parameters 21-27, with only bits 6-0 checked.
    for (int i = 0; i < 7; ++i) check(sub(21 + i), r[27 + i] & 0x7F);
    // Byte 34 is sub-parameter 1 for a simple echo, 7 otherwise.
    check(sub(simpleEcho ? 1 : 7), r[34]);
    // Bytes 35-47 are sub-parameters 8-20. Byte 48 is skipped.
    for (int i = 0; i < 13; ++i) check(sub(8 + i), r[35 + i]);
    check(P::CenterDelay, r[49]);
    check(P::MusicBalance, r[50]);
    // The music EQ bytes are not in band order: byte 51 holds band 2 and byte 52 band 1, and the
    // frequencies at 54 and 55 are swapped in the same way.
    check(P::MusicEqGain2, r[51]);
    check(P::MusicEqGain1, r[52]);
    check(P::MusicEqGain3, r[53]);
    check(P::MusicEqFreq2, r[54]);
    check(P::MusicEqFreq1, r[55]);
    check(P::MusicEqFreq3, r[56]);
    check(P::SubwFreq, r[57]);
    return faults;
}

// Faults from here carry no slot (0, not a preset), since they come from a whole CQVDATA and not
// from a numbered record. The ids are checked in the order given.
std::vector<FileFault> checkParams(const CQVDATA& d, const std::vector<ParamId>& ids) {
    std::vector<FileFault> faults;
    for (ParamId id : ids) {
        const ParamDef& p = param(id);
        const int v = paramValue(d, p);
        if (!recordValueValid(p, v)) faults.push_back(valueFault(p, v));
    }
    return faults;
}

namespace {

// Every whole value the current-state read fills, but for the switches.
const std::vector<ParamId>& unitStateParams() {
    // Built once, in allParams() order, from every parameter whose field is an Int, leaving out
    // the two switch ids. The effect sub-parameters are included, so the clamp below also covers
    // them.
    static const std::vector<ParamId> ids = [] {
        std::vector<ParamId> list;
        for (const ParamDef& p : allParams()) {
            if (p.field.type != FieldRef::Type::Int) continue;
            if (onWhenNonzero(p.id)) continue;
            list.push_back(p.id);
        }
        return list;
    }();
    return ids;
}

}  // namespace

std::vector<FileFault> checkUnitState(const CQVDATA& d) {
    std::vector<FileFault> faults;
    // The type's fault, if any, comes first, followed by the value faults in unitStateParams
    // order.
    if (!effectTypeValid(d.eff_type)) faults.push_back(effectTypeFault(d.eff_type));
    append(faults, checkParams(d, unitStateParams()));
    return faults;
}

void clampUnitState(CQVDATA& d) {
    // Each kind is capped at the last one the unit has: with an echo count of 4, echo kind 6
    // becomes 3, while a reverb kind below its count stays. The code is then rebuilt as echo << 5
    // | reverb.
    if (!effectTypeValid(d.eff_type)) {
        const CQVDATA& c = catalogueRecord();
        const int echo = std::min(echoKind(d.eff_type), c.echo_count - 1);
        const int reverb = std::min(reverbKind(d.eff_type), c.rev_count - 1);
        d.eff_type = static_cast<uint8_t>(echo << 5 | reverb);
        // Runs before the loop below, so any values InitEffectType leaves are clamped too.
        d.InitEffectType(d.eff_type, d.effsub_pos);
    }
    const CQVDATA& c = catalogueRecord();
    for (ParamId id : unitStateParams()) {
        const ParamDef& p = param(id);
        const int v = paramValue(d, p);
        // Values that already pass are left alone, including effect values that pass only because
        // a factory preset holds them.
        if (recordValueValid(p, v)) continue;
        // An effect sub-value is clamped to the catalogue bounds alone: with min 0 and max 50, a
        // 70 becomes 50. Other values are clamped to recordRange, which includes the wider
        // microphone EQ maxima.
        const Range r = isEffectSub(id)
                            ? Range{c.effsub_min[subIndex(id)], c.effsub_max[subIndex(id)]}
                            : recordRange(p);
        writeField(d, p.field, std::clamp(v, r.lo, r.hi));
    }
}

}  // namespace melkaron
