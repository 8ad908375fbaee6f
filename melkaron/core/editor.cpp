/*
 * Applies edits to the record and reports each one as an EditStep through changed; a step holds a
 * group id and the before and after values of every target it touched. Simple parameter edits
 * write the record, notify, then send the one parameter. Effect changes, value sets and program
 * recalls run as device jobs that snapshot liveValues before and compare after. Jobs run at once
 * on m_direct when it is set and are otherwise queued in the session. beginGroup and endGroup
 * nest, and steps made inside share one group; apply, recallProgram and commit always open a new
 * group.
 */
#include "melkaron/core/editor.h"

#include <algorithm>
#include <cstring>

#include "melkaron/core/gbk.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/transfer.h"
#include "melkaron/core/unitloads.h"

namespace melkaron {

namespace {

// A maximum typed into its box holds the power-on value of its group (and
// the centre level, the exciter threshold); through the spin, or given as a
// number, it holds the live levels too.
bool followsTypedMaximum(ParamId id) {
    // Used by moveCapped: a Typed maximum clamps only the values listed here, while any other
    // entry clamps every value it caps.
    switch (id) {
        case ParamId::MicInitVol:
        case ParamId::EffInitVol:
        case ParamId::MusicInitVol:
        case ParamId::SubwInitVol:
        case ParamId::CenterTrimB:
        case ParamId::CenterVol:
        case ParamId::ExcLevel:
            return true;
        default:
            return false;
    }
}

// What the unit's answer to an effect selection rewrites: kept whole in the
// step, so that undo can put every one of them back.
bool isEffectValue(const EditTarget& t) {
    if (t.kind == EditTarget::Kind::EffectType) return true;
    if (!t.isParam()) return false;
    const ParamId p = t.param();
    // Relies on EffectSub0 through EffectSubLast being contiguous in ParamId.
    if (static_cast<int>(p) >= static_cast<int>(ParamId::EffectSub0) &&
        static_cast<int>(p) <= static_cast<int>(ParamId::EffectSubLast)) {
        return true;
    }
    switch (p) {
        case ParamId::EffRatio:
        case ParamId::EffVol:
        case ParamId::MicEqGain1:
        case ParamId::MicEqGain2:
        case ParamId::MicEqGain3:
        case ParamId::MicEqGain4:
        case ParamId::MicEqFreq1:
        case ParamId::MicEqFreq2:
        case ParamId::MicEqFreq3:
        case ParamId::MicEqFreq4:
            return true;
        default:
            return false;
    }
}

// The label under which every session job and send of this editor is queued.
std::string jobName() { return loadText(1109); }

}  // namespace

// A step may carry changes whose before equals after, since effect values are kept whole, so this
// checks whether any value really moved.
bool EditStep::changed() const {
    return std::any_of(changes.begin(), changes.end(),
                       [](const ParamChange& c) { return c.before != c.after; });
}

// Returns the first change for the target, or null when the step did not touch it.
const ParamChange* EditStep::find(const EditTarget& t) const {
    for (const ParamChange& c : changes) {
        if (c.target == t) return &c;
    }
    return nullptr;
}

std::string EditStep::name() const { return nameText ? loadText(nameText) : targetName(primary); }

Editor::Editor(CQVDATA& record, DeviceSession& session) : m_d(record), m_session(session) {}

Editor::~Editor() = default;

// Inside beginGroup and endGroup the steps share m_group; outside, each step gets its own group.
int Editor::groupForStep() { return m_groupDepth > 0 ? m_group : newGroup(); }

void Editor::beginGroup() {
    // Only the outermost begin opens a group and nested begins reuse it; an extra endGroup leaves
    // the depth at zero.
    if (m_groupDepth++ == 0) m_group = newGroup();
}

void Editor::endGroup() {
    if (m_groupDepth > 0) --m_groupDepth;
}

void Editor::finish(EditStep& step) { changed.notify(step); }

// With m_direct the job runs now, on the calling thread; otherwise the session queues it and the
// record changes only when it runs.
void Editor::runJob(const DeviceSession::Job& job) {
    if (m_direct) {
        job(*m_direct);
    } else {
        m_session.run(jobName(), job);
    }
}

// Only the direct path stores a status in m_lastStatus.
void Editor::send(ParamId id) {
    if (m_direct) {
        m_lastStatus = m_direct->sendParam(id);
    } else {
        m_session.sendParam(id, jobName());
    }
}

// Each parameter limited by cap is clamped against the record, which already holds the new cap,
// and each move goes into the caller's step, so the step lists the maximum together with every
// value it moved.
void Editor::moveCapped(ParamId cap, Entry entry, EditStep& step) {
    for (const ParamDef& p : allParams()) {
        if (p.limit == Limit::None || limitParam(p.limit) != cap) continue;
        if (entry == Entry::Typed && !followsTypedMaximum(p.id)) continue;
        const int old = paramValue(m_d, p);
        const int v = clampToRange(m_d, p, old);
        if (v == old) continue;
        setParamValue(m_d, p, v);
        step.changes.push_back({EditTarget::of(p.id), old, v});
    }
}

EditResult Editor::edit(const Request& r) {
    const ParamDef& p = param(r.id);
    const EditTarget target = EditTarget::of(r.id);
    EditResult result;
    result.value = paramValue(m_d, p);
    // A lock given in the request overrides the parameter's own.
    const LockBit lock = r.lock ? *r.lock : p.lock;
    // Locked and refused edits return the current value, change nothing and send nothing.
    if (isLocked(m_d, lock)) {
        result.status = EditResult::Status::Locked;
        result.lock = lock;
        return result;
    }
    int v = r.value;
    // Example: with min 0 and max 20, a value of 25 is refused with bound 20; under a cap of 15, a
    // value of 18 is refused with the limit and bound 15. Clamp mode brings the value into range
    // instead.
    if (r.overRange == OverRange::Refuse) {
        int cap = 0;
        if (v < p.min || v > p.max) {
            result.status = EditResult::Status::Refused;
            result.bound = v < p.min ? p.min : p.max;
            return result;
        }
        if (limitValue(m_d, p.limit, &cap) && v > cap) {
            result.status = EditResult::Status::Refused;
            result.limit = p.limit;
            result.bound = cap;
            return result;
        }
    } else {
        v = clampToRange(m_d, p, v);
    }

    // Notified before anything changes, so listeners still see the old record.
    aboutToEdit.notify();
    EditStep step;
    step.group = groupForStep();
    step.primary = target;
    const int before = paramValue(m_d, p);
    setParamValue(m_d, p, v);
    // The mid gain keeps a copy of what its slider set.
    if (r.id == ParamId::MusicEqGain3 && r.entry == Entry::Moved) m_d.music_eq_gain3_copy = v;
    // An unchanged value adds no change, but the step is still finished.
    if (before != v) step.changes.push_back({target, before, v});
    if (isLimitParam(r.id)) moveCapped(r.id, r.entry, step);
    result.value = v;
    // Told before the send: its wait lets further edits in (a drag goes on),
    // and their steps must come after this one.
    finish(step);
    // The values a maximum moved are the unit's to follow; only the maximum
    // goes out.
    send(r.id);
    return result;
}

int typedValue(const CQVDATA& d, ParamId id, const std::string& text, NoNumber noNumber) {
    const ParamDef& p = param(id);
    // Parameters without a typed rule ignore the text and keep their value.
    if (p.typed.kind == TypedRule::Kind::None) return paramValue(d, p);
    if (noNumber == NoNumber::BottomOfScale) {
        // Text that is no number stands for value 0 itself, the bottom of
        // most scales, not for 0 dB.
        if (!hasLeadingNumber(text)) {
            return clampToRange(d, p, 0);
        }
    }
    return typedParamValue(d, p, text);
}

int Editor::typedValue(ParamId id, const std::string& text, NoNumber noNumber) const {
    return melkaron::typedValue(m_d, id, text, noNumber);
}

EditResult Editor::setTyped(ParamId id, const std::string& text, NoNumber noNumber,
                            const LockBit* lock) {
    // Typed entry with clamping: out-of-range text is brought into range and never refused.
    return edit({id, typedValue(id, text, noNumber), Entry::Typed, OverRange::Clamp, lock});
}

EditResult Editor::chooseEffect(bool echo, int position, int first) {
    // The plan reads eff_type and eff_ratio when the job runs, not when this is called.
    return changeEffect([this, echo, position, first] {
        const EffectChoice c = echo ? chooseEcho(m_d.eff_type, m_d.eff_ratio, position, first)
                                    : chooseReverb(m_d.eff_type, m_d.eff_ratio, position, first);
        return EffectPlan{c.type, c.ratio, echo};
    });
}

EditResult Editor::setEffect(int echo, int reverb) {
    return changeEffect([this, echo, reverb] {
        return planEffectChange(m_d.eff_type, m_d.eff_ratio, echo, reverb);
    });
}

EditResult Editor::changeEffect(std::function<EffectPlan()> plan) {
    EditResult result;
    result.value = m_d.eff_type;
    // Only kLockMicEffect is checked here.
    if (isLocked(m_d, kLockMicEffect)) {
        result.status = EditResult::Status::Locked;
        result.lock = kLockMicEffect;
        return result;
    }
    aboutToEdit.notify();
    const int group = groupForStep();
    // Planned when the job runs: a job queued behind another sees the record
    // that one left.
    runJob([this, plan = std::move(plan), group](Device& device) {
        EditStep step;
        step.group = group;
        step.primary = EditTarget::effectType();
        // The whole live state is snapshotted because the unit's answer can rewrite values beyond
        // the effect type; the comparison below catches them.
        const std::vector<TargetValue> before = liveValues(m_d);
        const EffectPlan p = plan();
        m_lastStatus = device.changeEffect({p.type, p.ratio}, p.echoChanged, &m_lastRatioStatus);
        for (const TargetValue& b : before) {
            const int now = targetValue(m_d, b.target);
            if (now != b.value || isEffectValue(b.target)) {
                step.changes.push_back({b.target, b.value, now});
            }
        }
        finish(step);
    });
    // With m_direct this is already the new type; with a queued job it may still be the old one.
    result.value = m_d.eff_type;
    return result;
}

void Editor::selectEffectParameter(int index) {
    // Clamped into 0..kEffSubCount-1; no step is made and nothing is sent.
    m_d.effsub_sel = std::clamp(index, 0, kEffSubCount - 1);
}

EditResult Editor::changePreset(const EditTarget& target, int value, Entry entry) {
    static_cast<void>(entry);
    EditResult result;
    // Out-of-range slots are refused, with no step.
    if (target.slot < 0 || target.slot >= kPresetSlots) {
        result.status = EditResult::Status::Refused;
        return result;
    }
    int v = value;
    // Using max(min, max) keeps std::clamp's upper bound from falling below its lower bound, which
    // std::clamp requires.
    if (const ParamDef* p = targetDef(target)) v = std::clamp(v, p->min, std::max(p->min, p->max));
    EditStep step;
    step.group = groupForStep();
    step.primary = target;
    const int before = targetValue(m_d, target);
    // Only the record changes; preset edits are not sent here.
    writeTarget(m_d, target, v);
    if (before != v) step.changes.push_back({target, before, v});
    result.value = v;
    finish(step);
    return result;
}

EditResult Editor::setPreset(const EditTarget& target, int value, Entry entry) {
    // Live targets go through edit, which checks locks and sends.
    if (target.isLive()) return {EditResult::Status::Refused};
    return changePreset(target, value, entry);
}

EditResult Editor::setPresetEqTyped(int slot, PresetEq which, const std::string& text) {
    // The text is parsed by the preset EQ parameter's rule, then clamped by changePreset.
    const int v = typedParamValue(m_d, presetEqParam(which), text);
    return changePreset(EditTarget::presetEq(slot, which), v, Entry::Typed);
}

EditResult Editor::choosePresetKind(int slot, bool echo, int position, int first) {
    EditResult result;
    if (slot < 0 || slot >= kPresetSlots) {
        result.status = EditResult::Status::Refused;
        return result;
    }
    const uint8_t type = m_d.preset_type[slot];
    const int ratio = m_d.preset_ratio[slot];
    const EffectChoice choice = echo ? chooseEcho(type, ratio, position, first)
                                     : chooseReverb(type, ratio, position, first);
    EditStep step;
    step.group = groupForStep();
    step.primary = EditTarget::presetType(slot);
    // Type and ratio are recorded only when they change, each as its own target.
    if (choice.type != type) step.changes.push_back({step.primary, type, choice.type});
    if (choice.ratio != ratio) {
        step.changes.push_back({EditTarget::presetRatio(slot), ratio, choice.ratio});
    }
    m_d.preset_type[slot] = choice.type;
    m_d.preset_ratio[slot] = static_cast<uint8_t>(choice.ratio);
    result.value = choice.type;
    finish(step);
    return result;
}

void Editor::renamePreset(int slot, const std::string& name, bool english, int maxBytes) {
    if (slot < 0 || slot >= kPresetSlots) return;
    char* entry = english ? m_d.eff_list[slot] : m_d.eff_list_cn[slot];
    // One byte is held back so that the name always ends in a zero byte.
    const int room = static_cast<int>(sizeof m_d.eff_list[0]) - 1;
    // maxBytes is clamped into 0..room before the GBK conversion.
    const Bytes bytes = toGbk(name, static_cast<size_t>(std::max(0, std::min(maxBytes, room))));
    // Cleared whole first, so a shorter name leaves no tail of the old one. No step is finished
    // here.
    std::memset(entry, 0, sizeof m_d.eff_list[0]);
    std::memcpy(entry, bytes.data(), bytes.size());
}

void Editor::selectPreset(int slot) {
    // Out-of-range slots are ignored, and no step is made.
    if (slot >= 0 && slot < kPresetSlots) m_d.cur_preset = slot;
}

void Editor::selectProgram(int slot) {
    if (slot >= 0 && slot < kProgramSlots) m_d.cur_prog = slot;
}

std::vector<EditTarget> Editor::lockedAmong(const std::vector<TargetValue>& values) const {
    std::vector<EditTarget> out;
    for (const TargetValue& v : values) {
        // Only live targets whose value would change are considered.
        if (!v.target.isLive() || targetValue(m_d, v.target) == v.value) continue;
        if (isLocked(m_d, targetLock(v.target))) out.push_back(v.target);
    }
    return out;
}

void Editor::apply(const std::vector<TargetValue>& values, Origin origin, const EditTarget& primary,
                   int nameText) {
    // Only user edits notify aboutToEdit, and every call opens a fresh group whatever beginGroup
    // set.
    if (origin == Origin::Edit) aboutToEdit.notify();
    const int group = newGroup();
    runJob([this, values, origin, primary, group, nameText](Device& device) {
        ValueTransfer transfer(m_d, values, ValueTransfer::Mode::Differing);
        // Without the unit (not connected, or not answering) the record
        // still takes every value.
        m_lastStatus = LINK_OK;
        while (!transfer.done()) {
            const int status = transfer.step(device);
            // Keeps the first non-OK status, so later successes do not hide an earlier failure.
            if (m_lastStatus == LINK_OK) m_lastStatus = status;
        }
        EditStep step;
        step.origin = origin;
        step.group = group;
        step.primary = primary;
        step.nameText = nameText;
        // The changes come from the transfer, which in Differing mode moves only values that
        // differ.
        step.changes = transfer.changes();
        finish(step);
    });
}

void Editor::recallProgram(int slot, std::function<void(int)> done) {
    aboutToEdit.notify();
    const int group = newGroup();
    runJob([this, slot, done = std::move(done), group](Device& device) {
        const std::vector<TargetValue> before = liveValues(m_d);
        const int status = device.recallProgram(slot);
        // A failed recall makes no step, but done still receives the status.
        if (status == LINK_OK) {
            EditStep step;
            step.group = group;
            step.primary = EditTarget::effectType();
            step.nameText = kTextRecallProgramStep;
            for (const TargetValue& b : before) {
                const int now = targetValue(m_d, b.target);
                // The effect values whole: undo sends the type first, and the
                // unit answers it with values of its own.
                if (now != b.value || isEffectValue(b.target)) {
                    step.changes.push_back({b.target, b.value, now});
                }
            }
            finish(step);
        }
        if (done) done(status);
        // The unit needs a moment after a recalled program before the next
        // command; the panel shows the program meanwhile.
        if (status == LINK_OK) device.pause(kRecallSettleMs);
    });
}

void Editor::eraseProgram(int slot, Origin origin, ProgramDone done) {
    runJob([this, slot, origin, done = std::move(done)](Device& device) {
        auto kept = std::make_shared<StoredProgram>();
        // Read first, so the erased content is held in kept and handed to done.
        const VerifiedRead read = readProgramVerified(device, slot, kept.get());
        ProgramResult result = ProgramResult::Done;
        // Not being connected fails at once; any other failed read stops before erasing, as
        // NotRead.
        if (read.status == LINK_NOT_CONNECTED) {
            result = ProgramResult::Failed;
        } else if (!read.ok()) {
            result = ProgramResult::NotRead;
        } else if (!device.eraseProgram(slot)) {
            result = ProgramResult::Failed;
        } else if (kept->used && origin == Origin::Edit) {
            programErased.notify(kept);
        }
        // Notified whatever the outcome.
        programsChanged.notify();
        if (done) done(result, kept);
    });
}

void Editor::restoreProgram(std::shared_ptr<const StoredProgram> program, ProgramDone done) {
    runJob([this, program = std::move(program), done = std::move(done)](Device& device) {
        // A nonzero return counts as success.
        const bool ok = device.restoreProgram(*program) != 0;
        programsChanged.notify();
        if (done) done(ok ? ProgramResult::Done : ProgramResult::Failed, program);
    });
}

void Editor::commit(EditStep step) {
    // origin and group are overwritten, so a committed step is always a user edit in its own
    // group.
    step.origin = Origin::Edit;
    step.group = newGroup();
    finish(step);
}

void Editor::recordReplaced() { replaced.notify(); }

}  // namespace melkaron
