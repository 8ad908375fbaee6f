// Values onto the unit, one transaction at a time: what undo, redo and
// compare put back, and the whole panel sent to the unit. The order keeps to
// the unit's rules: the effect type first (the unit answers a selection with
// its own settings for the kinds, which the values then overwrite), the
// maxima before the values they cap, then the rest.
#pragma once

#include <memory>
#include <vector>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/edittarget.h"

namespace melkaron {

class ValueTransfer {
public:
    enum class Mode {
        Differing,  // only what the record does not hold yet goes out
        Every,      // every live value goes out (a whole-panel send)
    };
    ValueTransfer(CQVDATA& record, const std::vector<TargetValue>& values, Mode mode);
    ~ValueTransfer();
    ValueTransfer(const ValueTransfer&) = delete;
    ValueTransfer& operator=(const ValueTransfer&) = delete;

    // The effect type the unit holds, as the selection's "previous" type
    // (otherwise the record's).
    void setUnitEffectType(uint8_t type);

    bool done() const { return m_next >= m_plan.size(); }
    int total() const { return static_cast<int>(m_plan.size()); }
    int position() const { return static_cast<int>(m_next); }
    // The value the next step puts in.
    const TargetValue& next() const { return m_plan[m_next]; }

    // Puts the next value into the record and sends it where it goes out.
    // The status of its transaction; LINK_OK also when nothing had to go
    // out. A failed send leaves the value in the record (as every edit).
    int step(Device& device);
    // Every step up to the first failure; its status.
    int run(Device& device);
    // Stopped (cancelled, or a send failed): the values not sent yet go into
    // the record all the same, so that it holds them whole; the unit's
    // answer to the effect selection would otherwise stay in their place.
    void keepTheRest();

    // What the record went through: every live value that changed (also
    // those the unit's answer to the effect selection changed) and the
    // listed preset values.
    std::vector<ParamChange> changes() const;
    // Values left as they were because their lock holds.
    const std::vector<EditTarget>& locked() const { return m_locked; }
    // Transactions that went out.
    int sent() const { return m_sent; }

private:
    void restoreSelection();

    CQVDATA& m_d;
    Mode m_mode;
    std::vector<TargetValue> m_plan;
    std::vector<TargetValue> m_before;
    size_t m_next = 0;
    bool m_forceRatio = false;
    bool m_haveUnitType = false;
    uint8_t m_unitType = 0;
    int32_t m_selection = 0;
    bool m_typeChanged = false;
    std::vector<EditTarget> m_locked;
    int m_sent = 0;
};

// Whether a whole-panel send puts this live target on the unit for a record
// of this effect type: every parameter but the sub-parameters the type does
// not show (they share unit codes with those it shows).
bool goesOut(const EditTarget& t, uint8_t effectType);

struct Difference {
    EditTarget target;
    int unit = 0;
    int panel = 0;
};
// Live values where the panel differs from the unit, in send order.
std::vector<Difference> differences(const CQVDATA& unit, const CQVDATA& panel);

}  // namespace melkaron
