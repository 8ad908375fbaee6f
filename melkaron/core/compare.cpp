/*
 * Keeps two sets of live values, a remembered snapshot and the edits it displaced, and swaps them
 * through the editor with Origin::Compare. toggle saves the current values before applying the
 * snapshot. The editor's changed notice captures that switch as a step, which leave commits to
 * history when an edit is about to start. A replaced record ends the comparison without committing
 * anything.
 */
#include "melkaron/core/compare.h"

#include "melkaron/core/texts.h"

namespace melkaron {

Comparison::Comparison(Editor& editor) : m_editor(editor) {
    m_subscriptions.push_back(editor.aboutToEdit.subscribe([this] { leave(); }));
    m_subscriptions.push_back(editor.changed.subscribe([this](const EditStep& step) {
        // Only the first Compare change after switching to A is captured; the switch back to B
        // also has Compare origin but finds the flag already cleared.
        if (step.origin == Origin::Compare && m_awaitingSwitch) {
            m_switch = step;
            m_awaitingSwitch = false;
        }
    }));
    m_subscriptions.push_back(editor.replaced.subscribe([this] {
        if (!m_comparing) return;
        m_comparing = false;
        m_edits.clear();
        stateChanged.notify();
    }));
}

void Comparison::remember() {
    // Any switch to the old snapshot is committed before the snapshot is replaced.
    leave();
    m_snapshot = liveValues(m_editor.record());
    stateChanged.notify();
}

void Comparison::toggle() {
    if (!hasSnapshot()) return;
    EditTarget primary = EditTarget::effectType();
    if (!m_comparing) {
        m_edits = liveValues(m_editor.record());
        m_comparing = true;
        m_awaitingSwitch = true;
        m_editor.apply(m_snapshot, Origin::Compare, primary);
    } else {
        m_comparing = false;
        m_editor.apply(m_edits, Origin::Compare, primary);
        m_edits.clear();
    }
    stateChanged.notify();
}

std::vector<EditTarget> Comparison::lockedForSwitch() const {
    if (!hasSnapshot()) return {};
    return m_editor.lockedAmong(m_comparing ? m_edits : m_snapshot);
}

void Comparison::leave() {
    if (!m_comparing) return;
    m_comparing = false;
    m_edits.clear();
    EditStep kept = m_switch;
    kept.nameText = kTextCompareStep;
    // The step goes into history only when it reports a change.
    if (kept.changed()) m_editor.commit(kept);
    stateChanged.notify();
}

}  // namespace melkaron
