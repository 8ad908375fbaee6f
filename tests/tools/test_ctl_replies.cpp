// Every command against a unit whose replies come out of step: a stray byte
// before each reply, one reply late after its wait was given up, every reply
// later than the wait. The result is the clean one, or a failure whose
// message agrees with what the unit holds afterwards: what it says was not
// done was not done, and where the outcome cannot be known it says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "unitsim/simulator.h"

namespace {

enum class Fault { StrayByte, LateAcknowledge, LateAnswer, Slow };

struct Command {
    const char* name;
    Args args;  // FILE stands for a file made by the test
    // Frames before the command's own exchange: the disconnect and connect of
    // the session, and any read of the live state before it.
    int exchange;
    // The reply of that exchange that answers its execute byte (or starts
    // its blocks), and how long it may take.
    int answer;
    int answer_ms;
    bool changes;                     // the unit holds something new afterwards
    std::vector<const char*> never;   // would contradict how the unit was set up
    const char* file_from = nullptr;  // the save command that makes FILE
};

struct ReplyCase {
    Command command;
    Fault fault;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.command.name << ' ' << static_cast<int>(c.fault);
}

std::string CaseName(const testing::TestParamInfo<ReplyCase>& info) {
    static const char* faults[] = {"stray_byte", "late_acknowledge", "late_answer", "slow"};
    return std::string(info.param.command.name) + "_" + faults[static_cast<int>(info.param.fault)];
}

// Wording of a failure after which the unit may hold a change: open, or
// saying which part was made.
bool LeavesItOpen(const std::string& err) {
    return Contains(err, "may or may not") || Contains(err, "mixed") || Contains(err, " written") ||
           Contains(err, "ratio is now");
}

// The unit before the command: the panel locked, live settings unlike any
// stored program, preset or power-on effect.
unitsim::UnitState Prepared() {
    unitsim::UnitState s = unitsim::DefaultUnitState();
    s.SetPanelLocked(true);
    s.current[unitsim::cs::kMicVol] = 9;
    s.Live()[unitsim::pr::kDirectVolume] ^= 0x11;
    s.power_on[unitsim::pr::kRatio] = static_cast<uint8_t>(s.Live()[unitsim::pr::kRatio] ^ 3);
    return s;
}

// What a load file holds: the same unit with other contents.
unitsim::UnitState Other() {
    unitsim::UnitState s = Prepared();
    s.programs[12] = s.programs[1];
    s.presets[2][64] = 'Z';
    std::reverse(s.ir_codes.begin(), s.ir_codes.end());
    std::reverse(s.rs232_codes.begin() + 16, s.rs232_codes.end());
    return s;
}

class CommandReplies : public testing::TestWithParam<ReplyCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Start()) << sim_.LastError();
        ASSERT_TRUE(dir_.isValid());
        sim_.SetState(Prepared());
    }

    Env Environment() const {
        Env e = SystemEnvironment();
        e["XDG_DATA_HOME"] = dir_.filePath("data");
        e.erase("MELKARON_PASSWORD");
        e.erase("MELKARON_NEW_PASSWORD");
        return e;
    }

    CtlRun Run(const unitsim::Simulator& unit, Args args) {
        for (std::string& a : args) {
            if (a == "FILE") a = dir_.filePath("file");
        }
        return RunCtl(Args{"--port", unit.DevicePath()} + args, Environment());
    }

    unitsim::Simulator sim_{6};
    TempDir dir_;
};

unitsim::Faults FaultsFor(const ReplyCase& c) {
    unitsim::Faults f;
    switch (c.fault) {
        case Fault::StrayByte:
            f.noise_bytes = 1;
            break;
        case Fault::LateAcknowledge:
            f.late_exchange = c.command.exchange;
            f.late_reply = 1;
            f.late_reply_ms = 1300;
            break;
        case Fault::LateAnswer:
            f.late_exchange = c.command.exchange;
            f.late_reply = c.command.answer;
            f.late_reply_ms = c.command.answer_ms + 300;
            break;
        case Fault::Slow:
            f.reply_delay_ms = 1200;
            f.delay_from_frame = c.command.exchange;
            break;
    }
    return f;
}

}  // namespace

TEST_P(CommandReplies, SayWhatTheUnitDid) {
    const ReplyCase& c = GetParam();
    if (c.command.file_from) {
        unitsim::Simulator other(6);
        ASSERT_TRUE(other.Start());
        other.SetState(Other());
        const CtlRun save = Run(other, Split(c.command.file_from, ' ') + Args{"FILE"});
        ASSERT_EQ(save.exit, 0) << save.err;
    }
    const unitsim::UnitState before = sim_.State();
    sim_.SetFaults(FaultsFor(c));
    const CtlRun r = Run(sim_, c.command.args);
    sim_.SetFaults(unitsim::Faults{});
    const unitsim::UnitState after = sim_.State();
    SCOPED_TRACE("exit " + std::to_string(r.exit) + ": " + r.err);

    ASSERT_NE(r.exit, -1);
    for (const char* phrase : c.command.never) EXPECT_FALSE(Contains(r.err, phrase));
    if (r.exit == 0) {
        EXPECT_EQ(after != before, c.command.changes) << "reported done";
    } else if (!LeavesItOpen(r.err)) {
        EXPECT_TRUE(after == before) << "reported not done";
    }
}

namespace {

const std::string kSlot = "3";

// clang-format off
const Command kCommands[] = {
    {"state", {"state"}, 2, 2, 1000, false, {}},
    {"set", {"set", "mic_vol", "5"}, 3, 2, 1000, true, {}},
    {"effect", {"effect", "2", "3"}, 4, 2, 1000, true, {}},
    {"programs", {"programs"}, 2, 2, 1000, false, {}},
    {"recall", {"recall", "2"}, 2, 2, 4000, true, {"is empty"}},
    {"store", {"store", "9", "Mine"}, 3, 3, 1000, true, {}},
    {"erase", {"erase", "2"}, 2, 1, 1000, true, {}},
    {"erase_all", {"erase", "all"}, 2, 1, 1000, true, {}},
    {"memory_save", {"memory", "save", "FILE"}, 2, 2, 1000, false, {}},
    {"memory_load", {"memory", "load", "FILE"}, 3, 2, 1000, true, {}, "memory save"},
    {"presets_save", {"presets", "save", "FILE"}, 2, 2, 1000, false, {}},
    {"presets_load", {"presets", "load", "FILE"}, 2, 2, 1000, true, {}, "presets save"},
    {"preset_recall", {"preset", "recall", "6"}, 2, 2, 1000, true, {}},
    {"preset_store", {"preset", "store", "2", "Mine"}, 3, 3, 1000, true, {}},
    {"ir_save", {"ir", "save", "FILE"}, 2, 2, 1000, false, {}},
    {"ir_load", {"ir", "load", "FILE"}, 2, 3, 1000, true, {}, "ir save"},
    {"rs232_save", {"rs232", "save", "FILE"}, 2, 2, 1000, false, {}},
    {"rs232_load", {"rs232", "load", "FILE"}, 2, 3, 1000, true, {}, "rs232 save"},
    {"logo", {"logo"}, 2, 2, 1000, false, {}},
    {"logo_set", {"logo", "set", "NEW LOGO", "LINE 2"}, 2, 2, 1000, true, {}},
    {"lock", {"lock", "1234", "1", "0"}, 2, 2, 1000, true, {}},
    {"unlock", {"unlock", "0000"}, 2, 2, 1000, true, {"wrong password"}},
    {"admin", {"admin", "0000"}, 2, 2, 1000, false, {"Wrong password"}},
    {"admin_password", {"admin-password", "0000", "4321"}, 2, 2, 1000, true, {"wrong old password"}},
    {"power_on_save", {"power-on-effect", "save"}, 2, 2, 1000, true, {}},
    {"power_on_load", {"power-on-effect", "load"}, 2, 2, 1000, true, {}},
};
// clang-format on

std::vector<ReplyCase> AllCases() {
    std::vector<ReplyCase> cases;
    for (const Command& c : kCommands) {
        for (Fault f : {Fault::StrayByte, Fault::LateAcknowledge, Fault::LateAnswer, Fault::Slow}) {
            cases.push_back({c, f});
        }
    }
    return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Commands, CommandReplies, testing::ValuesIn(AllCases()), CaseName);
