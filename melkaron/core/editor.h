// The one path of an edit. The panel, the configuration dialog, the effect
// editor and melkaronctl hand every change of a value to the editor, which
// applies the rules of the parameter table and its own: typed text parsed,
// out-of-range values clamped or refused, the lock honoured, a new maximum
// holding the values it caps, the mid-gain copy and the sub-parameter
// selection; then it writes the record and sends through the device session.
// Each edit comes out as data (what changed, before and after, in which
// group) with one notification on which every view redraws from the record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/edittarget.h"
#include "melkaron/core/notifier.h"
#include "melkaron/core/panelrules.h"

namespace melkaron {

// After a recalled program the unit takes a moment before the next command.
inline constexpr int kRecallSettleMs = 300;

// How the value came.
enum class Entry : uint8_t {
    Moved,   // a slider, spin, arrow key or button stepped it
    Typed,   // text typed into a box and taken with Enter
    Chosen,  // a combo box or check box
    Given,   // a number as the record keeps it (melkaronctl)
};

// What happens to a value outside what the parameter may hold now.
enum class OverRange : uint8_t { Clamp, Refuse };

// How text without a number reads: as typed 0 (the dialogs: "abc" in a
// maximum is 0 dB) or as the bottom of the scale (the panel).
enum class NoNumber : uint8_t { TypedZero, BottomOfScale };

// The value typed text stands for, by the parameter's typed rule, clamped.
int typedValue(const CQVDATA& d, ParamId id, const std::string& text, NoNumber noNumber);

// Why a step happened: the user's edit, or values put back.
enum class Origin : uint8_t { Edit, Undo, Redo, Compare, Send };

struct EditStep {
    Origin origin = Origin::Edit;
    int group = 0;
    // The value the user changed; names the step ("Undo MIC volume").
    EditTarget primary;
    // A text of the table that names the step instead (0: the primary's).
    int nameText = 0;
    std::vector<ParamChange> changes;

    bool changed() const;
    // A change of t in this step, or null.
    const ParamChange* find(const EditTarget& t) const;
    // The step's name in the current language.
    std::string name() const;
};

// How a program command through the editor ended.
enum class ProgramResult : uint8_t {
    Done,
    NotRead,  // the program could not be read first: nothing was erased
    Failed,   // the unit did not take the command
};

struct EditResult {
    enum class Status : uint8_t { Done, Refused, Locked };
    Status status = Status::Done;
    int value = 0;  // what the target holds afterwards
    // Refused: the bound the value passed (a maximum, or the range).
    Limit limit = Limit::None;
    int bound = 0;
    LockBit lock = kNoLock;  // Locked: the bit that holds it
    bool ok() const { return status == Status::Done; }
};

class Editor {
public:
    Editor(CQVDATA& record, DeviceSession& session);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    CQVDATA& record() { return m_d; }

    struct Request {
        ParamId id;
        int value = 0;
        Entry entry = Entry::Moved;
        OverRange overRange = OverRange::Clamp;
        // The lock of the control used, where it is not the parameter's own
        // (the panel's boxes and spins that follow another bit).
        const LockBit* lock = nullptr;
    };
    // Stores and sends one parameter. Sent also when the value is the one
    // the record holds: the user asked for it.
    EditResult edit(const Request& request);
    EditResult set(ParamId id, int value, Entry entry = Entry::Moved) {
        return edit({id, value, entry, OverRange::Clamp, nullptr});
    }
    // Text typed into the parameter's box, by its typed rule, clamped.
    EditResult setTyped(ParamId id, const std::string& text, NoNumber noNumber,
                        const LockBit* lock = nullptr);
    // The value typed text stands for (no edit).
    int typedValue(ParamId id, const std::string& text, NoNumber noNumber) const;

    // The echo or reverb combo chose list position `position` of a list
    // that starts at kind `first`: the ratio rule, the effect selection on
    // the unit and the parameters it answers with.
    EditResult chooseEffect(bool echo, int position, int first);
    // Both kinds at once (melkaronctl effect), one combo at a time.
    EditResult setEffect(int echo, int reverb);
    // The sub-parameter under the panel's slider (a selection, no edit).
    void selectEffectParameter(int index);

    // Preset slot values of the effect editor: stored, never sent.
    EditResult setPreset(const EditTarget& target, int value, Entry entry = Entry::Moved);
    EditResult setPresetEqTyped(int slot, PresetEq which, const std::string& text);
    EditResult choosePresetKind(int slot, bool echo, int position, int first);
    // The slot's name in the effect selection list of one language, cut to
    // `maxBytes` GBK bytes (no half character).
    void renamePreset(int slot, const std::string& name, bool english, int maxBytes);
    // The preset slot the effect editor shows and the program list's preset
    // buttons act on (cur_preset), and the program the list's buttons act on
    // (cur_prog): selections, no edits.
    void selectPreset(int slot);
    void selectProgram(int slot);

    // Everything edited until the matching endGroup() is one step: a drag
    // from press to release, a held spin.
    void beginGroup();
    void endGroup();

    // Values put back by undo, redo or compare: the effect type first (the
    // unit answers it with settings the values then overwrite), then the
    // maxima, then the rest; each one that differs from the record is
    // written and sent, in one job of the session. Locked targets are
    // skipped. The step it made comes out on changed().
    // With Origin::Edit the step is the user's (an effect file loaded) and
    // goes into the history, named by nameText.
    void apply(const std::vector<TargetValue>& values, Origin origin, const EditTarget& primary,
               int nameText = 0);
    // The targets among values whose lock holds now.
    std::vector<EditTarget> lockedAmong(const std::vector<TargetValue>& values) const;

    // Recalls program `slot` on the unit as one step of the history: it holds
    // every live value the recall changed, so undo puts the settings from
    // before it back (through apply()). `done` runs inside the job with the
    // recall's status.
    void recallProgram(int slot, std::function<void(int status)> done = {});
    // Erases program `slot` once it is read from the unit's memory, so that
    // the history can keep it (programErased(), for the user's own erase);
    // a program that cannot be read is not erased. `done` runs inside the
    // job with what was read.
    using ProgramDone = std::function<void(ProgramResult, std::shared_ptr<const StoredProgram>)>;
    void eraseProgram(int slot, Origin origin, ProgramDone done = {});
    // Stores an erased program back into its slot under its name.
    void restoreProgram(std::shared_ptr<const StoredProgram> program, ProgramDone done = {});

    // A step that already happened (compare left by an edit) goes into the
    // history as the user's.
    void commit(EditStep step);
    // The record was replaced as a whole (a read from the unit, a new or
    // opened document, a recall, a loaded file): views show all of it, the
    // history and compare start again.
    void recordReplaced();

    int newGroup() { return ++m_lastGroup; }

    // Inside a job of the session that is running (melkaronctl runs one),
    // edits go through its device at once instead of queueing behind it.
    void sendThrough(Device* device) { m_direct = device; }
    // The status of the last transaction sent through that device.
    int lastStatus() const { return m_lastStatus; }
    // Of the last effect change: the ratio, which goes out before the type.
    int lastRatioStatus() const { return m_lastRatioStatus; }

    // Before a user edit is applied (compare leaves its mode first).
    Notifier<> aboutToEdit;
    // One edit or put-back happened: every view redraws what it shows of
    // step.changes (and of step.primary, which a refused or clamped move
    // may have left unchanged) from the record.
    Notifier<const EditStep&> changed;
    Notifier<> replaced;
    // The user erased a program the unit held: the history keeps it.
    Notifier<std::shared_ptr<const StoredProgram>> programErased;
    // The unit's program list changed (an erase or a program put back).
    Notifier<> programsChanged;

private:
    int groupForStep();
    EditResult changeEffect(std::function<EffectPlan()> plan);
    void runJob(const DeviceSession::Job& job);
    void send(ParamId id);
    void finish(EditStep& step);
    void moveCapped(ParamId cap, Entry entry, EditStep& step);
    EditResult changePreset(const EditTarget& target, int value, Entry entry);

    CQVDATA& m_d;
    DeviceSession& m_session;
    int m_groupDepth = 0;
    int m_group = 0;
    int m_lastGroup = 0;
    Device* m_direct = nullptr;
    int m_lastStatus = LINK_OK;
    int m_lastRatioStatus = LINK_OK;
};

}  // namespace melkaron
