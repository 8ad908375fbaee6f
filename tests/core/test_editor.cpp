// The one edit path against the simulated unit: clamp or refuse, locks, the
// values a maximum holds, groups, the special cases; values put back in the
// unit's order (undo, compare, a whole-panel send) and what differs.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "melkaron/core/compare.h"
#include "melkaron/core/editor.h"
#include "melkaron/core/transfer.h"
#include "on_unit.h"
#include "senlink/senlink.h"
#include "support/sim_frames.h"
#include "unitsim/simulator.h"

using namespace melkaron;
using testsupport::takeFrames;

namespace {

// With the unit's state read, as after a connect.
class EditorOnUnit : public OnUnit {
protected:
    void SetUp() override {
        OnUnit::SetUp();
        if (HasFatalFailure()) return;
        session.run({}, [](Device& device) { EXPECT_EQ(device.readState(), 1); });
        stepsHeard =
            editor.changed.subscribe([this](const EditStep& step) { steps.push_back(step); });
        sim.ClearLog();
    }

    // The unit's state as a connect reads it.
    std::unique_ptr<CQVDATA> unitRecord() {
        auto u = std::make_unique<CQVDATA>(*d);
        session.run({}, [&](Device&) { EXPECT_EQ(u->SendCurrentFromMCU(), 1); });
        return u;
    }

    Editor editor{*d, session};
    std::vector<EditStep> steps;
    Subscription stepsHeard;
};

TEST_F(EditorOnUnit, ClampHoldsAValueToItsMaximumAndSendsIt) {
    d->mic_max_vol = 20;
    d->mic_vol = 10;
    const EditResult r = editor.set(ParamId::MicVol, 30);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, 20);
    EXPECT_EQ(d->mic_vol, 20);
    EXPECT_EQ(takeFrames(sim), (std::vector<Bytes>{{0x53, 0xD9, 20}}));
    ASSERT_EQ(steps.size(), 1u);
    ASSERT_EQ(steps[0].changes.size(), 1u);
    EXPECT_EQ(steps[0].changes[0].before, 10);
    EXPECT_EQ(steps[0].changes[0].after, 20);
    // Asked again at the maximum: sent again, no change to undo.
    editor.set(ParamId::MicVol, 25);
    EXPECT_EQ(takeFrames(sim), (std::vector<Bytes>{{0x53, 0xD9, 20}}));
    EXPECT_FALSE(steps.back().changed());
}

TEST_F(EditorOnUnit, RefuseLeavesRecordAndUnitAlone) {
    d->mic_max_vol = 20;
    d->mic_vol = 10;
    EditResult r = editor.edit({ParamId::MicVol, 21, Entry::Given, OverRange::Refuse, nullptr});
    EXPECT_EQ(r.status, EditResult::Status::Refused);
    EXPECT_EQ(r.limit, Limit::MicMaxVol);
    EXPECT_EQ(r.bound, 20);
    r = editor.edit({ParamId::MicGate, 9, Entry::Given, OverRange::Refuse, nullptr});
    EXPECT_EQ(r.status, EditResult::Status::Refused);
    EXPECT_EQ(r.bound, 8);
    EXPECT_EQ(d->mic_vol, 10);
    EXPECT_TRUE(takeFrames(sim).empty());
    EXPECT_TRUE(steps.empty());
    r = editor.edit({ParamId::MicVol, 20, Entry::Given, OverRange::Refuse, nullptr});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(takeFrames(sim), (std::vector<Bytes>{{0x53, 0xD9, 20}}));
}

TEST_F(EditorOnUnit, LockedValuesAreNotReached) {
    d->lock_mask[0] = kLockMicEffect.mask;
    const uint8_t type = d->eff_type;
    EditResult r = editor.set(ParamId::MicEqGain1, 3);
    EXPECT_EQ(r.status, EditResult::Status::Locked);
    EXPECT_EQ(r.lock.mask, kLockMicEffect.mask);
    r = editor.chooseEffect(true, 2, 0);
    EXPECT_EQ(r.status, EditResult::Status::Locked);
    EXPECT_EQ(d->eff_type, type);
    // A box that follows another bit than its parameter's.
    const LockBit box = kLockMicEffect;
    r = editor.setTyped(ParamId::MicEqFreq1, "300", NoNumber::BottomOfScale, &box);
    EXPECT_EQ(r.status, EditResult::Status::Locked);
    EXPECT_TRUE(takeFrames(sim).empty());
    EXPECT_TRUE(steps.empty());
    // Put back values skip what a lock holds.
    editor.apply({{EditTarget::of(ParamId::MicEqGain1), 3}, {EditTarget::of(ParamId::MicVol), 5}},
                 Origin::Undo, EditTarget::of(ParamId::MicVol));
    EXPECT_EQ(d->mic_vol, 5);
    EXPECT_NE(d->mic_eq_gain[1], 3);
    EXPECT_EQ(takeFrames(sim), (std::vector<Bytes>{{0x53, 0xD9, 5}}));
}

struct CapCase {
    Entry entry;
    int micInit;  // after mic_max_vol 20 from 26/30
    int micVol;
};

class MaximumMoves : public EditorOnUnit, public ::testing::WithParamInterface<CapCase> {};

// Through a spin (or as a number) a maximum holds the power-on and the live
// level; typed it holds only the power-on level. Only the maximum goes out;
// the values it moved are in the same step.
TEST_P(MaximumMoves, CappedValuesFollowInOneStep) {
    d->mic_max_vol = 32;
    d->mic_init_vol = 26;
    d->mic_vol = 30;
    if (GetParam().entry == Entry::Typed) {
        editor.setTyped(ParamId::MicMaxVol, "-6", NoNumber::TypedZero);
    } else {
        editor.set(ParamId::MicMaxVol, 20, GetParam().entry);
    }
    EXPECT_EQ(d->mic_max_vol, 20);
    EXPECT_EQ(d->mic_init_vol, GetParam().micInit);
    EXPECT_EQ(d->mic_vol, GetParam().micVol);
    EXPECT_EQ(takeFrames(sim), (std::vector<Bytes>{{0x53, 0xDE, 20}}));
    ASSERT_EQ(steps.size(), 1u);
    ASSERT_NE(steps[0].find(EditTarget::of(ParamId::MicInitVol)), nullptr);
    EXPECT_EQ(steps[0].find(EditTarget::of(ParamId::MicVol)) != nullptr, GetParam().micVol != 30);
}

INSTANTIATE_TEST_SUITE_P(Entries, MaximumMoves,
                         ::testing::Values(CapCase{Entry::Moved, 20, 20},
                                           CapCase{Entry::Given, 20, 20},
                                           CapCase{Entry::Typed, 20, 30}));

TEST_F(EditorOnUnit, TypedCentreLevelKeepsToTheCentreMaximum) {
    d->center_trim_a = 10;
    editor.setTyped(ParamId::CenterVol, "25", NoNumber::TypedZero);
    EXPECT_EQ(d->center_vol, 10);
    EXPECT_EQ(takeFrames(sim), (std::vector<Bytes>{{0x53, 0x32, 10}}));
}

TEST_F(EditorOnUnit, GroupsAndSpecialCases) {
    editor.beginGroup();
    editor.set(ParamId::MusicEqGain3, 5);
    editor.set(ParamId::MusicEqGain3, 6);
    editor.endGroup();
    editor.setTyped(ParamId::MusicEqGain3, "3", NoNumber::BottomOfScale);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].group, steps[1].group);
    EXPECT_NE(steps[1].group, steps[2].group);
    // Only the slider keeps the mid gain's copy.
    EXPECT_EQ(d->music_eq_gain3, 15);
    EXPECT_EQ(d->music_eq_gain3_copy, 6);
    // A sub-parameter becomes the selected one, and goes out as that.
    editor.set(effectSubParam(33), 40);
    EXPECT_EQ(d->effsub_sel, 33);
    const auto frames = takeFrames(sim);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), (Bytes{0x57, d->eff_type, 0x18, 40}));
}

// An edit made while an earlier one's send waits (a drag goes on) comes out
// after it, so a group's steps add up in the order they were made.
TEST_F(EditorOnUnit, StepsComeInTheOrderOfTheEdits) {
    struct Inner {
        Editor* editor;
        bool done = false;
    } inner{&editor};
    unitsim::Faults slow;
    slow.reply_delay_ms = 60;
    sim.SetFaults(slow);
    SetWaitHook(
        [](void* context) {
            auto* in = static_cast<Inner*>(context);
            if (in->done) return;
            in->done = true;
            in->editor->set(ParamId::MicVol, 20);
        },
        &inner);
    editor.set(ParamId::MicVol, 10);
    SetWaitHook(nullptr, nullptr);
    sim.SetFaults(unitsim::Faults{});
    ASSERT_TRUE(inner.done);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].changes.at(0).after, 10);
    EXPECT_EQ(steps[1].changes.at(0).before, 10);
    EXPECT_EQ(steps[1].changes.at(0).after, 20);
    EXPECT_EQ(sim.State().current[unitsim::cs::kMicVol], 20);
}

// Values go back maxima first, then what they cap; only what differs.
TEST_F(EditorOnUnit, PutBackSendsMaximaFirstAndOnlyWhatDiffers) {
    d->mic_max_vol = 20;
    d->mic_vol = 20;
    d->music_vol = 7;
    editor.apply({{EditTarget::of(ParamId::MicVol), 30},
                  {EditTarget::of(ParamId::MusicVol), 7},
                  {EditTarget::of(ParamId::MicMaxVol), 32}},
                 Origin::Undo, EditTarget::of(ParamId::MicMaxVol));
    EXPECT_EQ(takeFrames(sim), (std::vector<Bytes>{{0x53, 0xDE, 32}, {0x53, 0xD9, 30}}));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].origin, Origin::Undo);
    EXPECT_EQ(steps[0].changes.size(), 2u);
}

// An echo change and its undo: the unit's answer to each selection is
// overwritten by the values the step keeps, so the unit ends where it was.
TEST_F(EditorOnUnit, EffectChangeUndoesOnTheUnit) {
    editor.setEffect(1, 3);
    editor.set(effectSubParam(1), 50);  // echo time of the simple echo
    const auto before = unitRecord();
    steps.clear();
    editor.chooseEffect(true, 2, 0);  // Stereo Echo: the unit's own echo settings
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(echoKind(d->eff_type), 2);
    EXPECT_NE(d->effsub_val[1], 50);
    std::vector<TargetValue> back;
    for (const ParamChange& c : steps[0].changes) back.push_back({c.target, c.before});
    editor.apply(back, Origin::Undo, steps[0].primary);
    const auto after = unitRecord();
    EXPECT_EQ(after->eff_type, before->eff_type);
    EXPECT_EQ(after->eff_ratio, before->eff_ratio);
    EXPECT_EQ(after->effsub_val[1], 50);
    for (int b = 1; b <= 4; ++b) EXPECT_EQ(after->mic_eq_gain[b], before->mic_eq_gain[b]) << b;
    EXPECT_EQ(d->effsub_val[1], 50);
}

// A whole-panel send: the effect type first, every live value after it,
// maxima before what they cap; the unit ends holding the record.
TEST_F(EditorOnUnit, EverythingGoesOutAndTheUnitHoldsIt) {
    auto doc = std::make_unique<CQVDATA>(*d);
    doc->eff_type = makeEffectType(4, 8);
    doc->eff_ratio = 13;
    doc->mic_max_vol = 24;
    doc->mic_vol = 22;
    doc->mic_init_vol = 20;
    doc->music_vol = 11;
    doc->subw_max_vol = -10;
    doc->subw_vol = -12;
    doc->effsub_val[7] = 90;
    doc->effsub_val[33] = 44;
    doc->mic_eq_gain[2] = 3;
    doc->pitch = 9;
    const auto unit = unitRecord();
    const std::vector<Difference> diffs = differences(*unit, *doc);
    ASSERT_FALSE(diffs.empty());
    EXPECT_EQ(diffs.front().target, EditTarget::effectType());

    ValueTransfer transfer(*d, liveValues(*doc), ValueTransfer::Mode::Every);
    transfer.setUnitEffectType(unit->eff_type);
    int status = -1;
    session.run({}, [&](Device& device) { status = transfer.run(device); });
    EXPECT_EQ(status, LINK_OK);
    EXPECT_TRUE(transfer.done());
    const auto frames = takeFrames(sim);
    // The selection (57 old 00 new) comes before any other effect value.
    const auto selection = std::find_if(frames.begin(), frames.end(), [](const Bytes& f) {
        return f.size() == 4 && f[0] == 0x57 && f[2] == 0x00;
    });
    ASSERT_NE(selection, frames.end());
    auto at = [&](Bytes payload) {
        return std::find(frames.begin(), frames.end(), payload) - frames.begin();
    };
    EXPECT_LT(at({0x53, 0xDE, 24}), at({0x53, 0xD9, 22}));
    EXPECT_LT(at({0x55, 0xEE, 20}), at({0x55, 0xE7, 18}));
    EXPECT_LT(selection - frames.begin(), at({0x53, 0xDE, 24}));

    const auto after = unitRecord();
    for (const Difference& x : differences(*after, *doc)) {
        ADD_FAILURE() << targetKey(x.target) << " unit " << x.unit << " document " << x.panel;
    }
    EXPECT_EQ(after->mic_vol, 22);
    EXPECT_EQ(after->effsub_val[7], 90);
    EXPECT_EQ(after->effsub_val[33], 44);
    EXPECT_EQ(after->eff_ratio, 13);
}

TEST_F(EditorOnUnit, WholeSendSkipsLockedValues) {
    auto doc = std::make_unique<CQVDATA>(*d);
    doc->music_vol = 3;
    doc->mic_vol = 4;
    d->lock_mask[1] = kLockMusVol.mask;
    ValueTransfer transfer(*d, liveValues(*doc), ValueTransfer::Mode::Every);
    session.run({}, [&](Device& device) { transfer.run(device); });
    ASSERT_EQ(transfer.locked().size(), 1u);
    EXPECT_EQ(transfer.locked()[0], EditTarget::of(ParamId::MusicVol));
    EXPECT_NE(sim.State().current[unitsim::cs::kMusicVol], 3);
    EXPECT_EQ(sim.State().current[unitsim::cs::kMicVol], 4);
}

// Compare: A and B each way, only the differing values; an edit while A is
// on keeps A and hands the switch to the history as a step of its own.
TEST_F(EditorOnUnit, CompareSwitchesOnlyWhatDiffers) {
    Comparison compare(editor);
    editor.set(ParamId::MicVol, 10);
    editor.set(ParamId::MusicVol, 10);
    editor.set(ParamId::Pitch, 7);
    compare.remember();
    editor.set(ParamId::MicVol, 20);
    editor.set(ParamId::Pitch, 9);
    takeFrames(sim);
    steps.clear();

    compare.toggle();
    EXPECT_TRUE(compare.comparing());
    auto frames = takeFrames(sim);
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_NE(std::find(frames.begin(), frames.end(), Bytes{0x53, 0xD9, 10}), frames.end());
    EXPECT_EQ(sim.State().current[unitsim::cs::kMicVol], 10);
    EXPECT_EQ(sim.State().current[unitsim::cs::kPitch], 7);

    compare.toggle();
    EXPECT_FALSE(compare.comparing());
    frames = takeFrames(sim);
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(d->mic_vol, 20);
    EXPECT_EQ(sim.State().current[unitsim::cs::kPitch], 9);
    for (const EditStep& s : steps) EXPECT_EQ(s.origin, Origin::Compare);

    compare.toggle();
    steps.clear();
    editor.set(ParamId::MusicVol, 12);
    EXPECT_FALSE(compare.comparing());
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].origin, Origin::Edit);
    EXPECT_NE(steps[0].find(EditTarget::of(ParamId::MicVol)), nullptr);
    EXPECT_EQ(d->mic_vol, 10);
    EXPECT_EQ(d->music_vol, 12);
}

TEST_F(EditorOnUnit, NotConnectedChangesTheRecordOnly) {
    session.run({}, [](Device& device) { device.disconnect(); });
    // The log takes each byte before its reply goes out (the counter only
    // after): the disconnect's bytes are all in it, and cleared, by now.
    takeFrames(sim);
    editor.set(ParamId::MicVol, 3);
    editor.apply({{EditTarget::of(ParamId::MicVol), 7}, {EditTarget::effectType(), 0x4E}},
                 Origin::Undo, EditTarget::of(ParamId::MicVol));
    EXPECT_EQ(d->mic_vol, 7);
    EXPECT_EQ(d->eff_type, 0x4E);
    EXPECT_TRUE(sim.ReceivedBytes().empty());
}

TEST(EditTargets, LiveTargetsLeaveTheLockItemsOut) {
    const auto& live = liveTargets();
    EXPECT_EQ(live.front(), EditTarget::effectType());
    for (ParamId p : {ParamId::LockMaskUnit0, ParamId::LockMaskUnit1, ParamId::AutoLock}) {
        EXPECT_EQ(std::find(live.begin(), live.end(), EditTarget::of(p)), live.end());
    }
    EXPECT_EQ(live.size(), static_cast<size_t>(kParamCount - 3 + 1));
    EXPECT_TRUE(isLimitParam(ParamId::MicMaxVol));
    EXPECT_TRUE(isLimitParam(ParamId::ExcGain));
    EXPECT_FALSE(isLimitParam(ParamId::MicVol));
    EXPECT_STREQ(lockItemName(kLockMicEffect), "MICEFFECT");
    EXPECT_STREQ(lockItemName(kLockMusPitch), "MUSPITCH");
}

TEST(EditTargets, SubParametersGoOutOnlyForTheirType) {
    // Simple echo shows 1-6, tap echoes 28-32: they share unit codes.
    EXPECT_TRUE(goesOut(EditTarget::of(effectSubParam(2)), makeEffectType(1, 0)));
    EXPECT_FALSE(goesOut(EditTarget::of(effectSubParam(28)), makeEffectType(1, 0)));
    EXPECT_TRUE(goesOut(EditTarget::of(effectSubParam(28)), makeEffectType(4, 3)));
    EXPECT_FALSE(goesOut(EditTarget::of(effectSubParam(2)), makeEffectType(4, 3)));
    EXPECT_TRUE(goesOut(EditTarget::of(ParamId::MicVol), 0));
    EXPECT_FALSE(goesOut(EditTarget::presetRatio(0), 0x20));
}

}  // namespace
