// The unit's flows through the core alone, as any front end runs them: the
// questions answered by the test, the outcome and the record checked.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "file_helpers.h"
#include "on_unit.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/core/unitflows.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"
#include "unitsim/unit_state.h"

namespace melkaron {
namespace {

namespace cs = unitsim::cs;

// Fixture on the simulated port: doc is the document under test, and questions counts how often a
// flow asked about unsaved edits.
class FlowsOnUnit : public OnSimulatedPort {
protected:
    // Runs the connect flow and returns the outcome it ended with. The unsaved-edits question gets
    // the given answer, or TakeUnit when none is given.
    ConnectOutcome connect(std::optional<UnsavedAnswer> answer) {
        ConnectOutcome out;
        bool done = false;
        doc.flows().connect(
            6,
            [this, answer] {
                ++questions;
                return answer.value_or(UnsavedAnswer::TakeUnit);
            },
            [&](const ConnectOutcome& o) {
                out = o;
                done = true;
            });
        // The end callback must already have run by the time connect returns.
        EXPECT_TRUE(done);
        return out;
    }
    // The microphone volume the simulator holds, read straight from its current-state table.
    int unitMicVolume() const { return sim.State().current[cs::kMicVol]; }

    CTovarDoc doc;
    int questions = 0;
};

// An unsaved panel whose microphone volume differs from the unit's.
constexpr int kPanelVolume = 7;

// A fresh document has no unsaved edits. Connecting therefore asks nothing, takes the unit's
// values and leaves the document clean.
TEST_F(FlowsOnUnit, ConnectAsksOnlyWhenUnsavedEditsDiffer) {
    const ConnectOutcome out = connect(std::nullopt);
    EXPECT_EQ(out.end, ConnectOutcome::End::Connected);
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(out.result.stateRead);
    EXPECT_EQ(doc.data().mic_vol, unitMicVolume());
    EXPECT_FALSE(doc.isModified());
    EXPECT_FALSE(doc.notOnUnit());
}

TEST_F(FlowsOnUnit, ConnectFollowsEachAnswerToTheQuestion) {
    const struct {
        UnsavedAnswer answer;
        ConnectOutcome::End end;
        bool connected;
        bool panelKept;  // the record holds the panel's volume afterwards
        bool sendPanel;
    } cases[] = {
        {UnsavedAnswer::TakeUnit, ConnectOutcome::End::Connected, true, false, false},
        {UnsavedAnswer::SendPanel, ConnectOutcome::End::Connected, true, true, true},
        {UnsavedAnswer::Cancel, ConnectOutcome::End::Declined, false, true, false},
    };
    // Each case starts from a new, clean document. It then sets the microphone volume to 7 so the
    // panel differs from the unit and the question must come.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        doc.newDocument();
        doc.markClean();
        questions = 0;
        doc.data().mic_vol = kPanelVolume;
        // If the unit already held 7, the edit would not differ and no question would come.
        ASSERT_NE(unitMicVolume(), kPanelVolume);
        ASSERT_TRUE(doc.isModified());

        const ConnectOutcome out = connect(c.answer);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(out.end, c.end);
        EXPECT_EQ(doc.data().connected != 0, c.connected);
        EXPECT_EQ(doc.data().mic_vol == kPanelVolume, c.panelKept);
        EXPECT_EQ(out.sendPanel, c.sendPanel);
        // The user's edits stay unsaved whatever the answer.
        EXPECT_TRUE(doc.isModified());
        // Only a panel about to be sent is not on the unit yet.
        EXPECT_EQ(doc.notOnUnit(), c.sendPanel);
        // SendPanel keeps the panel, but hands back the unit's record in out.unit.
        if (c.sendPanel) {
            ASSERT_TRUE(out.unit);
            EXPECT_EQ(out.unit->mic_vol, unitMicVolume());
        }
        // The unit itself took nothing from the connect.
        EXPECT_NE(unitMicVolume(), kPanelVolume);
        // Disconnects so that the next case connects afresh.
        doc.flows().disconnect();
    }
}

// A silent unit never answers. The flow ends with NoAnswer before any question, and the panel
// keeps its edit.
TEST_F(FlowsOnUnit, AConnectNobodyAnswersLeavesThePanelAsItWas) {
    unitsim::Faults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    doc.data().mic_vol = kPanelVolume;
    const ConnectOutcome out = connect(UnsavedAnswer::TakeUnit);
    EXPECT_EQ(out.end, ConnectOutcome::End::NoAnswer);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(doc.data().mic_vol, kPanelVolume);
    EXPECT_EQ(doc.data().connected, 0);
}

// Values marked as not on the unit need a yes before a read may replace them. A no declines and
// keeps the panel; a yes reads the whole state and clears the mark.
TEST_F(FlowsOnUnit, ReadFromUnitAsksBeforeDroppingValuesNotOnTheUnit) {
    connect(std::nullopt);
    doc.data().mic_vol = kPanelVolume;
    doc.setNotOnUnit(true);
    int asked = 0;
    std::optional<ReadOutcome> out;
    doc.flows().readFromUnit(
        [&] {
            ++asked;
            return false;
        },
        [&](const ReadOutcome& o) { out = o; });
    ASSERT_TRUE(out);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(out->declined);
    EXPECT_EQ(doc.data().mic_vol, kPanelVolume);

    // The same out is overwritten when this second flow ends.
    doc.flows().readFromUnit([] { return true; }, [&](const ReadOutcome& o) { out = o; });
    EXPECT_FALSE(out->declined);
    EXPECT_TRUE(out->stateRead);
    EXPECT_TRUE(out->unread.empty());
    EXPECT_EQ(doc.data().mic_vol, unitMicVolume());
    EXPECT_FALSE(doc.notOnUnit());
}

TEST_F(FlowsOnUnit, RestoreLoadsTheFileAfterKeepingTheUnitsOwn) {
    TempDir dir;
    // Sets XDG_DATA_HOME inside the temporary directory for this test.
    ScopedEnv dataHome("XDG_DATA_HOME", pathText(dir.filePath("data")));
    connect(std::nullopt);
    // The file: the unit's memory with program 1 erased.
    unitsim::UnitState state = sim.State();
    const unitsim::UnitState before = state;
    state.programs[0].used = false;
    sim.SetState(state);
    std::optional<FileFlowOutcome> saved;
    doc.flows().saveMemoryFile(dir.filePath("memory.mf"),
                               [&](const FileFlowOutcome& o) { saved = o; });
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->end, FileFlowEnd::Done) << saved->file.message();
    // The unit gets its old memory back, so the load has something to change and the backup has
    // something to keep.
    sim.SetState(before);

    std::optional<FileFlowOutcome> loaded;
    doc.flows().loadMemoryFile(dir.filePath("memory.mf"),
                               [&](const FileFlowOutcome& o) { loaded = o; });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->end, FileFlowEnd::Done);
    EXPECT_TRUE(loaded->load.ran);
    // programs[0] is program 1, which the loaded file has erased on the unit.
    EXPECT_FALSE(sim.State().programs[0].used);
    // What the unit held is kept, to go back to.
    ASSERT_TRUE(loaded->load.backup.ok());
    Bytes image;
    ASSERT_TRUE(loadMemoryFile(loaded->load.backup.file.path, image).ok());
    ASSERT_TRUE(before.programs[0].used);
    // The backup holds the unit's memory from before the file replaced it.
    EXPECT_TRUE(programFromMemory(image, 0).used) << "program 1 was used before the load";
}

// Bit 0x04 of lock_mask[0] locks programs. The file does not exist, so the Locked end shows the
// lock is checked before the file is touched. ClearLog makes sure the empty byte log reflects only
// this flow.
TEST_F(FlowsOnUnit, ALockedPanelLoadsNoFileAndAsksNothingOfTheUnit) {
    connect(std::nullopt);
    doc.data().lock_mask[0] = 0x04;  // programs
    sim.ClearLog();
    std::optional<FileFlowOutcome> out;
    doc.flows().loadMemoryFile("no-such-file.mf", [&](const FileFlowOutcome& o) { out = o; });
    ASSERT_TRUE(out);
    EXPECT_EQ(out->end, FileFlowEnd::Locked);
    EXPECT_NE(doc.flows().loadBlockedBy(), kNoLock);
    EXPECT_TRUE(sim.ReceivedBytes().empty());
}

// lockMasks keeps the unit's bits outside 0x1F and 0x0F and takes the chosen bits inside them. For
// unit 20 10 and choice E4 F8: (0x20 & 0xE0) | (0xE4 & 0x1F) = 0x24, and (0x10 & 0xF0) | (0xF8 &
// 0x0F) = 0x18.
TEST(LockMasks, OnlyTheOfferedItemsChange) {
    const struct {
        std::array<uint8_t, 2> unit, chosen, sent;
    } cases[] = {
        {{0x00, 0x00}, {0x1F, 0x0F}, {0x1F, 0x0F}},
        // AUTO LOCK and the other bits without a box stay as the unit has them.
        {{0xE0, 0xF0}, {0x01, 0x02}, {0xE1, 0xF2}},
        {{0xFF, 0xFF}, {0x00, 0x00}, {0xE0, 0xF0}},
        // Bits beyond the offered items in the choice count for nothing.
        {{0x20, 0x10}, {0xE4, 0xF8}, {0x24, 0x18}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lockMasks(c.unit.data(), c.chosen.data()), c.sent)
            << int(c.unit[0]) << " " << int(c.chosen[0]);
    }
}

// The unit's bits 0x40 and 0x80 have no box, so locking with the choice 01 02 sends and records
// 0x41 and 0x82. Unlocking with the same password clears the panel's lock masks and sets
// panel_unlocked.
TEST_F(FlowsOnUnit, LockKeepsTheBitsTheDialogDoesNotShowThenUnlockClearsThem) {
    connect(std::nullopt);
    doc.data().lock_mask_unit[0] = 0x40;  // a bit without a box
    doc.data().lock_mask_unit[1] = 0x80;
    const uint8_t chosen[2] = {0x01, 0x02};
    std::optional<int> locked;
    doc.flows().lock(toBytes("12ab"), chosen, [&](int status) { locked = status; });
    ASSERT_EQ(locked, LINK_OK);
    EXPECT_EQ(sim.State().current[cs::kLockMask0], 0x41);
    EXPECT_EQ(sim.State().current[cs::kLockMask1], 0x82);
    EXPECT_TRUE(sim.State().PanelLocked());
    EXPECT_EQ(doc.data().lock_mask_unit[0], 0x41);
    EXPECT_EQ(doc.data().lock_mask_unit[1], 0x82);

    std::optional<UnlockOutcome> unlocked;
    doc.flows().unlock(toBytes("12ab"), [&](const UnlockOutcome& o) { unlocked = o; });
    ASSERT_TRUE(unlocked);
    EXPECT_TRUE(unlocked->ok());
    EXPECT_FALSE(sim.State().PanelLocked());
    EXPECT_EQ(doc.data().panel_unlocked, 1);
    EXPECT_EQ(doc.data().lock_mask[0], 0);
    EXPECT_EQ(doc.data().lock_mask[1], 0);
}

// Locks with one password and unlocks with another. The unit must stay locked, and the document
// must not mark the panel unlocked.
TEST_F(FlowsOnUnit, AWrongUnlockPasswordLeavesThePanelLocked) {
    connect(std::nullopt);
    const uint8_t chosen[2] = {0x01, 0x00};
    doc.flows().lock(toBytes("1234"), chosen, [](int) {});
    ASSERT_TRUE(sim.State().PanelLocked());
    std::optional<UnlockOutcome> out;
    doc.flows().unlock(toBytes("9999"), [&](const UnlockOutcome& o) { out = o; });
    ASSERT_TRUE(out);
    EXPECT_EQ(out->end, UnlockEnd::WrongPassword);
    EXPECT_TRUE(sim.State().PanelLocked());
    EXPECT_EQ(doc.data().panel_unlocked, 0);
}

// This document's poster only queues calls, so the test decides when posted work runs.
TEST_F(FlowsOnUnit, AFlowAskedForDuringAnotherJobEndsThroughThePoster) {
    std::vector<std::function<void()>> posted;
    CTovarDoc queued([&](std::function<void()> call) { posted.push_back(std::move(call)); });
    bool ended = false;
    queued.session().run({}, [&](Device&) {
        // Asked while a job runs: it waits for that one, and its end comes
        // through the poster, outside every job.
        queued.flows().recallDefaultEffect(0, [&](bool) { ended = true; });
        EXPECT_FALSE(ended);
    });
    EXPECT_FALSE(ended);
    // Exactly one call was posted: the flow's end, held until the test runs it.
    ASSERT_EQ(posted.size(), 1u);
    posted.front()();
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace melkaron
