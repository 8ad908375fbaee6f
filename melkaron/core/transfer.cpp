/*
 * Carries a list of target values onto the unit in the order the unit needs, one value per step,
 * and lists where a panel record differs from the unit's. sendOrder puts the effect type first and
 * limit parameters before the rest. Each step writes one value into the record and sends it when
 * goesOut allows. The step that ends the plan puts the sub-parameter selection back. keepTheRest
 * finishes a stopped plan in the record alone, and changes() compares the record with the values
 * taken at construction.
 */
#include "melkaron/core/transfer.h"

#include <algorithm>
#include <array>

#include "melkaron/core/panelrules.h"

namespace melkaron {

namespace {

// Effect type, maxima, the rest; in the given order within each.
std::vector<TargetValue> sendOrder(const std::vector<TargetValue>& values) {
    // Rank 0 is the effect type, 1 a parameter isLimitParam accepts, 2 anything else; stable_sort
    // keeps the caller's order within a rank, so [volume, type, limit] becomes [type, limit,
    // volume].
    auto rank = [](const TargetValue& v) {
        if (v.target.kind == EditTarget::Kind::EffectType) return 0;
        if (v.target.isParam() && isLimitParam(v.target.param())) return 1;
        return 2;
    };
    std::vector<TargetValue> out = values;
    std::stable_sort(out.begin(), out.end(),
                     [&](const TargetValue& a, const TargetValue& b) { return rank(a) < rank(b); });
    return out;
}

bool isSubParam(const EditTarget& t, int* index) {
    if (!t.isParam()) return false;
    // Sub-parameters are the kEffSubCount ids that follow EffectSub0; any other id gives a
    // negative or too large index, and *index is left untouched.
    const int i = t.id - static_cast<int>(ParamId::EffectSub0);
    if (i < 0 || i >= kEffSubCount) return false;
    *index = i;
    return true;
}

}  // namespace

bool goesOut(const EditTarget& t, uint8_t effectType) {
    if (!t.isLive()) return false;
    int index = 0;
    // Only a sub-parameter can be held back; any other live target goes out.
    if (!isSubParam(t, &index)) return true;
    // The library's own row rule; a scratch record lends it.
    static const auto scratch = std::make_unique<CQVDATA>();
    std::array<int32_t, kEffSubCount> rows{};
    // InitEffectType fills one row per sub-parameter for the type, and a negative row means the
    // type does not show it; the scratch record is built once and only its row output is read.
    scratch->InitEffectType(effectType, rows.data());
    return rows[static_cast<size_t>(index)] >= 0;
}

ValueTransfer::ValueTransfer(CQVDATA& record, const std::vector<TargetValue>& values, Mode mode)
    : m_d(record), m_mode(mode), m_plan(sendOrder(values)), m_selection(record.effsub_sel) {
    // The snapshot for changes(): every live value plus each non-live target the plan names, taken
    // before any step.
    m_before = liveValues(record);
    for (const TargetValue& v : m_plan) {
        if (!v.target.isLive()) m_before.push_back({v.target, targetValue(record, v.target)});
    }
}

ValueTransfer::~ValueTransfer() = default;

void ValueTransfer::setUnitEffectType(uint8_t type) {
    m_haveUnitType = true;
    m_unitType = type;
}

int ValueTransfer::step(Device& device) {
    if (done()) return LINK_OK;
    const TargetValue tv = m_plan[m_next++];
    const EditTarget& t = tv.target;
    int status = LINK_OK;
    const int current = targetValue(m_d, t);
    // In Every mode, equal values go out as well. After an effect-type change the ratio goes out
    // even when the record already holds it.
    const bool force =
        m_mode == Mode::Every || (m_forceRatio && t == EditTarget::of(ParamId::EffRatio));
    // Non-live targets only go into the record, with no transaction and no lock check.
    if (!t.isLive()) {
        writeTarget(m_d, t, tv.value);
    } else if (!force && current == tv.value) {
        // Nothing to do.
    } else if (isLocked(m_d, targetLock(t))) {
        // A locked target reached only by force with an equal value is not reported.
        if (current != tv.value) m_locked.push_back(t);
    } else if (t.kind == EditTarget::Kind::EffectType) {
        // The previous type is the unit's when setUnitEffectType was called, else the record's;
        // changeEffect is told whether echoKind differs between them.
        const uint8_t old = m_haveUnitType ? m_unitType : m_d.eff_type;
        const uint8_t type = static_cast<uint8_t>(tv.value);
        int ratio = m_d.eff_ratio;
        // The ratio sent with the type is the last EffRatio in the plan, else the record's.
        for (const TargetValue& v : m_plan) {
            if (v.target == EditTarget::of(ParamId::EffRatio)) ratio = v.value;
        }
        m_d.eff_type = old;
        status = device.changeEffect({type, ratio}, echoKind(old) != echoKind(type));
        // The unit may have set a ratio of its own for the new kinds.
        m_forceRatio = true;
        m_typeChanged = true;
        // sent() counts an effect-type change as two transactions.
        m_sent += 2;
    } else {
        writeTarget(m_d, t, tv.value);
        // A sub-parameter the current type hides changes in the record only.
        if (goesOut(t, m_d.eff_type)) {
            status = device.sendParam(t.param());
            ++m_sent;
        }
    }
    if (done()) restoreSelection();
    return status;
}

void ValueTransfer::restoreSelection() {
    // Sending a sub-parameter selects it; the panel's selection is put back
    // (or, for a new type, its first row).
    m_d.InitEffectType(m_d.eff_type, m_d.effsub_pos);
    // A changed type selects its first sub-row through mic_GetSubFix; otherwise the selection
    // taken at construction returns.
    m_d.effsub_sel = m_typeChanged ? m_d.mic_GetSubFix(m_d.eff_type, 0) : m_selection;
}

int ValueTransfer::run(Device& device) {
    while (!done()) {
        if (const int status = step(device); status != LINK_OK) return status;
    }
    return LINK_OK;
}

void ValueTransfer::keepTheRest() {
    // Continues from the first unsent value; locked targets are skipped without being added to
    // locked().
    for (; m_next < m_plan.size(); ++m_next) {
        const TargetValue& v = m_plan[m_next];
        if (isLocked(m_d, targetLock(v.target))) continue;
        writeTarget(m_d, v.target, v.value);
    }
    restoreSelection();
}

std::vector<ParamChange> ValueTransfer::changes() const {
    std::vector<ParamChange> out;
    for (const TargetValue& b : m_before) {
        const int now = targetValue(m_d, b.target);
        if (now != b.value) out.push_back({b.target, b.value, now});
    }
    return out;
}

std::vector<Difference> differences(const CQVDATA& unit, const CQVDATA& panel) {
    std::vector<Difference> out;
    // Only targets goesOut allows for the panel's type, so a hidden sub-parameter never shows as a
    // difference.
    for (const TargetValue& v : sendOrder(liveValues(panel))) {
        if (!goesOut(v.target, panel.eff_type)) continue;
        const int u = targetValue(unit, v.target);
        if (u != v.value) out.push_back({v.target, u, v.value});
    }
    return out;
}

}  // namespace melkaron
