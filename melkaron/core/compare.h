// Compare by ear: the live values remembered once (A) against the current
// edits (B). Switching puts the other set on the panel and the unit, sending
// only what differs. An edit or an undo while A is on leaves compare with A
// kept: the switch to A becomes a step of the history of its own, so undo
// still leads back to B.
#pragma once

#include <vector>

#include "melkaron/core/editor.h"
#include "melkaron/core/notifier.h"

namespace melkaron {

class Comparison {
public:
    explicit Comparison(Editor& editor);
    Comparison(const Comparison&) = delete;
    Comparison& operator=(const Comparison&) = delete;

    bool hasSnapshot() const { return !m_snapshot.empty(); }
    // The remembered values are on the panel and the unit.
    bool comparing() const { return m_comparing; }

    // The live values as they are now become A.
    void remember();
    // A on, or back to B.
    void toggle();
    // The values a switch would change that a lock holds now: a switch
    // that left them would not be the other setting.
    std::vector<EditTarget> lockedForSwitch() const;
    // A stays as an edit; no switch back.
    void leave();

    // Compare came on or went off, or a snapshot was taken or dropped.
    Notifier<> stateChanged;

private:
    Editor& m_editor;
    std::vector<TargetValue> m_snapshot;  // A
    std::vector<TargetValue> m_edits;     // B, while A is on
    EditStep m_switch;                    // B to A, as it went
    bool m_comparing = false;
    bool m_awaitingSwitch = false;
    // To the editor; last, so that they go first.
    std::vector<Subscription> m_subscriptions;
};

}  // namespace melkaron
