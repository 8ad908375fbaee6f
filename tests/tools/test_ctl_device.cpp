// The built melkaronctl, run as a child process against the simulated unit
// on a pseudo-terminal: exit codes, error lines, what reaches the unit, and
// what the unit holds afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"
#include "senlink/senlink.h"
#include "support/device_server.h"
#include "unitsim/simulator.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

// What one session sends around a command's own frames.
const Bytes kDisconnect{0x30, 0x00};
const Bytes kConnect{0x30, 0x51};
// Read twice: every read is compared with a second one.
const Bytes kReadState{0x50, 0x12};

// The exact frame list one program run must leave in the unit's log: a disconnect, a connect, the
// command's own frames, then a final disconnect. Session({kReadState, kReadState}) is five frames,
// what a plain `state` run sends.
Frames Session(const Frames& own) {
    Frames f{kDisconnect, kConnect};
    f.insert(f.end(), own.begin(), own.end());
    f.push_back(kDisconnect);
    return f;
}

// Pads with spaces to n bytes and cuts at n: Text("Karaoke", 10) is "Karaoke" and three spaces. s
// must be NUL-terminated because strlen measures it.
Bytes Text(const char* s, size_t n) {
    Bytes b(n, ' ');
    std::memcpy(b.data(), s, std::min(n, std::strlen(s)));
    return b;
}

class CtlDevice : public ::testing::Test {
protected:
    // ASSERT stops the test when the simulator did not start or the temporary folder could not be
    // made.
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        ASSERT_TRUE(dir.isValid());
    }

    std::string device() const { return std::string(sim.DevicePath()); }

    // Backups go to a data folder of the test's own.
    Env env() const {
        // Starts from the test's environment so the child still finds the usual variables. The two
        // password variables are removed so a value set outside the test cannot answer a prompt.
        Env e = SystemEnvironment();
        e["XDG_DATA_HOME"] = data.path();
        e.erase("MELKARON_PASSWORD");
        e.erase("MELKARON_NEW_PASSWORD");
        return e;
    }
    // The backup folder the program is expected to use under the test's own data home.
    std::string backups() const { return data.filePath("MORAVINTHELIC/Melkaron/backups"); }
    Args portArgs(const unitsim::Simulator& unit) const {
        return {"--port", std::string(unit.DevicePath())};
    }

    // ctl aims at the fixture's simulator; ctlOn lets a test run against a second Simulator with
    // its own device path.
    CtlRun ctl(const Args& args) { return ctlOn(sim, args); }
    CtlRun ctlOn(const unitsim::Simulator& unit, const Args& args) {
        return RunCtl(portArgs(unit) + args, env());
    }

    Json state() {
        const CtlRun r = ctl({"state"});
        // EXPECT rather than ASSERT, so a failed run still returns a parsed value and the caller's
        // check on it reports the failure.
        EXPECT_EQ(r.exit, 0) << r.err;
        return ParseJson(r.out);
    }

    // Runs `state` and checks that the unit's log holds that session only:
    // whatever ran before sent nothing.
    void expectNothingSentBefore() {
        // The log is cleared before this run, so it holds this session only. Callers check for an
        // empty log themselves before calling.
        sim.ClearLog();
        const CtlRun before = ctl({"state"});
        ASSERT_EQ(before.exit, 0) << before.err;
        // The unit must still take a normal session: the two state reads and nothing else.
        EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    }

    std::string path(const char* name) const { return dir.filePath(std::string(name)); }

    unitsim::Simulator sim;
    TempDir dir;
    TempDir data;
};

// An error is exactly one line on standard error.
void ExpectErrorLine(const CtlRun& r, const std::string& expected = {}) {
    // The message must start with the program's prefix and contain exactly one line end, at its
    // very end. With an empty expected text only this shape is checked.
    EXPECT_TRUE(StartsWith(r.err, "melkaronctl: ")) << r.err;
    EXPECT_TRUE(EndsWith(r.err, '\n'));
    EXPECT_EQ(CountOf(r.err, '\n'), 1) << r.err;
    if (!expected.empty()) {
        EXPECT_EQ(r.err, expected);
    }
}

// No fixture and no --port: --help and --version must work without a simulator.
TEST(CtlProgram, HelpAndVersionNeedNoPort) {
    const CtlRun help = RunCtl({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(StartsWith(help.out, "Usage: melkaronctl (--port PATH | --com N)"));
    EXPECT_TRUE(help.err.empty());
    const CtlRun version = RunCtl({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_TRUE(StartsWith(version.out, "melkaronctl "));

    // Output that cannot be written is a failure, not a silent success.
    Streams full;
    // Every write to /dev/full fails, so the help text cannot be written and the program must exit
    // 4 instead of 0.
    full.outputFile = "/dev/full";
    EXPECT_EQ(Running({"--help"}, SystemEnvironment(), full).finish().exit, 4);
}

TEST_F(CtlDevice, BadUsageAndOutOfRangeSendNothing) {
    // Each case must be refused by the argument checks: exit 1, one error line, nothing on
    // standard output.
    const Args cases[] = {
        {},
        {"frobnicate"},
        {"set", "mic_vol", "33"},
        {"set", "subw_vol", "1"},
        {"set", "subw_max_vol", "-16"},
        {"set", "mic_eq_freq[2]", "33"},
        {"set", "mic_eq_gain[5]", "1"},
        {"set", "effsub_val[5]", "20"},
        {"set", "sys_flags0.bit6", "2"},
        {"set", "nosuch", "1"},
        {"effect", "0", "0"},
        {"recall", "31"},
        {"store", "1", "a name of 17 char"},
        {"preset", "recall", "8"},
        {"lock", "12345", "0", "0"},
        {"lock", "ab", "0x1ff", "0"},
        {"logo", "set", "one line"},
        {"logo", "set", std::string("中文标志"), std::string("第二行")},
        {"logo", "set", std::string("😀"), "x"},
    };
    for (const Args& args : cases) {
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.exit, 1) << Join(args, " ");
        ExpectErrorLine(r);
        EXPECT_TRUE(r.out.empty());
    }
    // A logo line is checked character by character, and each character the display cannot show is
    // named in the message.
    const CtlRun chinese = ctl({"logo", "set", "ok", std::string("第二行")});
    EXPECT_EQ(chinese.err, std::string("melkaronctl: logo set: LINE2 holds characters the "
                                       "unit's display cannot show: 第 二 行 (it shows "
                                       "printable ASCII only); nothing was sent\n"));
    // RunCtl without the fixture's port arguments: neither --port nor --com is given.
    const CtlRun noPort = RunCtl({"state"});
    EXPECT_EQ(noPort.exit, 1);
    ExpectErrorLine(noPort, "melkaronctl: no port: give --port PATH or --com N\n");
    // None of the runs above sent a frame to the unit.
    EXPECT_TRUE(sim.ReceivedFrames().empty());
    expectNothingSentBefore();
}

TEST_F(CtlDevice, ValueAboveTheUnitsLimitIsRefusedUnsent) {
    // The unit's state is copied, changed and put back, so the cap of 20 comes from the unit and
    // can only be known after reading it: the log shows the two reads and no set frame.
    unitsim::UnitState s = sim.State();
    s.current[unitsim::cs::kMicMaxVol] = 20;
    sim.SetState(s);
    const CtlRun r = ctl({"set", "mic_vol", "25"});
    EXPECT_EQ(r.exit, 1);
    ExpectErrorLine(
        r, std::string("melkaronctl: set mic_vol: 25 is above the unit's mic_max_vol (20); "
                       "nothing was changed\n"));
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
}

TEST_F(CtlDevice, PortThatCannotBeOpened) {
    // A regular file, so the path exists but is no serial port.
    ASSERT_TRUE(WriteAll(path("plain"), "x"));
    struct Case {
        std::string device;
        std::string reason;
    };
    const Case cases[] = {
        {path("no-such-tty"), Fill("There is no device %1.", path("no-such-tty"))},
        {path("plain"), Fill("%1 is not a serial port.", path("plain"))},
    };
    for (const Case& c : cases) {
        // Not opening the port is exit 2, with the reason as the whole message.
        const CtlRun r = RunCtl({"--port", c.device, "programs"});
        EXPECT_EQ(r.exit, 2);
        ExpectErrorLine(r, Fill("melkaronctl: %1\n", c.reason));
    }
}

TEST_F(CtlDevice, PortHeldByAnotherProgram) {
    // The test holds an exclusive non-blocking flock on the simulator's device for the run, so the
    // program must find the port taken and stop with exit 2 before sending anything.
    const int fd = open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const CtlRun r = ctl({"programs"});
    // Closed after the run, which releases the lock for the rest of the test.
    close(fd);
    EXPECT_EQ(r.exit, 2);
    ExpectErrorLine(r);
    EXPECT_TRUE(Contains(r.err, "in use by another program")) << r.err;
    EXPECT_TRUE(sim.ReceivedFrames().empty());
}

TEST_F(CtlDevice, SilentUnit) {
    // A silent unit fails at the connect step with exit 3, and the unit library's own text appears
    // in parentheses.
    unitsim::Faults f;
    f.silent = true;
    sim.SetFaults(f);
    const CtlRun r = ctl({"programs"});
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r, "melkaronctl: connect: the unit did not reply (No respond.)\n");
    EXPECT_TRUE(r.out.empty());
}

TEST_F(CtlDevice, ComNumberUsesTheProgramsPortSettings) {
    // A config home whose settings file maps COM3 to the simulator's device, so --com 3 has to be
    // resolved through it.
    TempDir config;
    ASSERT_TRUE(fs::create_directories(config.filePath("MORAVINTHELIC")));
    ASSERT_TRUE(WriteAll(config.filePath("MORAVINTHELIC/Melkaron.conf"),
                         Fill("[Ports]\nCOM3=%1\n", device())));
    Env env = SystemEnvironment();
    env["XDG_CONFIG_HOME"] = config.path();
    const CtlRun r = RunCtl({"--com", "3", "programs"}, env);
    EXPECT_EQ(r.exit, 0) << r.err;
    // The first program line proves the program reached the simulator through the mapped port.
    EXPECT_TRUE(StartsWith(r.out, "01  used  Pop Vocal\n"));
}

// One member per case: its command-line name and value, the one frame expected after the two
// reads, and where the value reads back in state's JSON.
struct SetCase {
    const char* name;
    const char* value;
    Bytes frame;
    const char* key;  // read-back member
    int index;        // array element, -1 for a plain member
    int mask;         // bits compared, 0 for the whole value
    int expected;
};

// gtest prints "name value" for a failing case instead of the raw bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name << ' ' << c.value; }

class CtlSet : public CtlDevice, public ::testing::WithParamInterface<SetCase> {};

TEST_P(CtlSet, SendsTheFrameAndReadsBack) {
    const SetCase& c = GetParam();
    const CtlRun r = ctl({"set", std::string(c.name), std::string(c.value)});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    // A set sends exactly one frame after the two reads, and nothing else.
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState, c.frame}));

    // state() runs a second session; the member is read as a plain number or as element index of
    // an array.
    const Json v = state().at(c.key);
    int got =
        static_cast<int>(c.index < 0 ? v.get<std::int64_t>() : v.at(c.index).get<std::int64_t>());
    // For the bit cases only the named bit is compared: sys_flags1.bit3 set to 1 must read back
    // with (value & 0x08) == 0x08.
    if (c.mask) got &= c.mask;
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Members, CtlSet,
    ::testing::Values(
        SetCase{"mic_vol", "26", {0x53, 0xD9, 0x1A}, "mic_vol", -1, 0, 26},
        SetCase{"subw_vol", "-10", {0x55, 0xE7, 0x14}, "subw_vol", -1, 0, -10},
        SetCase{"music_eq_gain3", "5", {0x55, 0x15, 0x03, 0x05}, "music_eq_gain3", -1, 0, 5},
        SetCase{"music_eq_freq1", "65", {0x55, 0x17, 0x01, 0x41}, "music_eq_freq1", -1, 0, 65},
        SetCase{"mic_eq_freq[2]", "7", {0x53, 0x17, 0x02, 0x07}, "mic_eq_freq", 2, 0, 7},
        SetCase{"mic_eq_gain[4]", "0", {0x53, 0x15, 0x04, 0x00}, "mic_eq_gain", 4, 0, 0},
        SetCase{"effsub_val[2]", "50", {0x57, 0x20, 0x11, 0x32}, "effsub_val", 2, 0, 50},
        SetCase{"sys_flags1.bit3", "1", {0x53, 0x3B, 0xFF}, "sys_flags1", -1, 0x08, 0x08},
        SetCase{"sys_flags0.bit5", "1", {0x53, 0x3D, 0xFF}, "sys_flags0", -1, 0x20, 0x20},
        SetCase{"exc_on", "1", {0x55, 0x53, 0x00}, "exc_on", -1, 0, 0x80},
        SetCase{"center_delay", "42", {0x55, 0x42, 0x2A}, "center_delay", -1, 0, 42},
        SetCase{"lock_mask_unit[1]", "128", {0x54, 0x65, 0x00, 0x80}, "lock_mask_unit", 1, 0, 128}),
    [](const ::testing::TestParamInfo<SetCase>& info) {
        // gtest names allow only letters, digits and underscores: "mic_eq_freq[2]" becomes
        // "mic_eq_freq_2_".
        std::string n = info.param.name;
        std::replace_if(
            n.begin(), n.end(),
            [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

TEST_F(CtlDevice, EffectChangeFollowsThePanel) {
    // The frames expected below depend on starting from this effect type.
    ASSERT_EQ(state().at("eff_type").get<std::int64_t>(), 0x20);

    // Cleared so the log holds only the effect command's session.
    sim.ClearLog();
    CtlRun r = ctl({"effect", "1", "8"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Echo / Large Hall A  ECHO&REV\n");
    // Ratio under the old type, then the new type with the old one before it.
    EXPECT_EQ(
        sim.ReceivedFrames(),
        Session({kReadState, kReadState, {0x57, 0x20, 0x0A, 0x0A}, {0x57, 0x20, 0x00, 0x28}}));
    Json s = state();
    EXPECT_EQ(s.at("eff_type").get<std::int64_t>(), 0x28);
    EXPECT_EQ(s.at("eff_ratio").get<std::int64_t>(), 10);

    sim.ClearLog();
    // The second run starts from the type the first one left, so its frames differ from the first
    // run's; --lang zh changes the printed names only.
    r = ctl({"--lang", "zh", "effect", "0", "8"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "关闭 / 大厅A  混响\n");
    EXPECT_EQ(
        sim.ReceivedFrames(),
        Session({kReadState, kReadState, {0x57, 0x28, 0x0A, 0x14}, {0x57, 0x28, 0x00, 0x08}}));

    // The log is not cleared here; only the JSON result is checked.
    r = ctl({"--json", "effect", "4", "14"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Json j = ParseJson(r.out);
    EXPECT_EQ(j.at("eff_type").get<std::int64_t>(), 0x8E);
    EXPECT_EQ(j.at("echo_name").get<std::string>(), "M.Tap Echo");
    EXPECT_EQ(j.at("reverb_name").get<std::string>(), "Cathedral");
    EXPECT_EQ(j.at("eff_ratio").get<std::int64_t>(), 10);
}

TEST_F(CtlDevice, ProgramsAsTextAndJson) {
    CtlRun r = ctl({"programs"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Parts drops the empty piece after the final line end, leaving one line per slot, numbered 01
    // to 30.
    const Args lines = Parts(r.out, '\n');
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines[0], "01  used  Pop Vocal");
    EXPECT_EQ(lines[3], "04  used  Jazz Club");
    EXPECT_EQ(lines[5], "06  empty");
    EXPECT_EQ(lines[29], "30  empty");

    r = ctl({"--json", "programs"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Json a = ParseJson(r.out);
    ASSERT_EQ(a.size(), 30u);
    // The JSON array is indexed from zero, so a.at(1) is slot 2.
    EXPECT_EQ(a.at(1), Json::object({{"slot", 2}, {"used", true}, {"name", "Ballad"}}));
    EXPECT_EQ(a.at(29), Json::object({{"slot", 30}, {"used", false}, {"name", ""}}));
}

TEST_F(CtlDevice, StoreRecallErase) {
    // The name's trailing spaces are not kept: the unit holds "Karaoke" padded to ten bytes.
    CtlRun r = ctl({"store", "7", "Karaoke  "});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Slot 7 is programs[6]; the state vectors are indexed from zero.
    const unitsim::ProgramSlot stored = sim.State().programs[6];
    EXPECT_TRUE(stored.used);
    EXPECT_EQ(Bytes(stored.name.begin(), stored.name.end()), Text("Karaoke", 10));
    r = ctl({"programs"});
    EXPECT_TRUE(Contains(r.out, "\n07  used  Karaoke\n"));

    sim.ClearLog();
    r = ctl({"recall", "7"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(sim.ReceivedFrames(), Session({{0x50, 0x2A, 0x06}}));

    sim.ClearLog();
    r = ctl({"erase", "7"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(sim.ReceivedFrames(), Session({{0x52, 0xD2, 0x06}}));
    EXPECT_FALSE(sim.State().programs[6].used);

    // Recalling the slot that was just erased fails with exit 3 after the unit was asked.
    r = ctl({"recall", "7"});
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r, "melkaronctl: recall: program 7 is empty\n");

    r = ctl({"erase", "all"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // erase all leaves every slot unused.
    for (const auto& slot : sim.State().programs) EXPECT_FALSE(slot.used);
}

TEST_F(CtlDevice, MemoryBackupRestoresIntoAnotherUnit) {
    // A second simulator with a device of its own, so the load goes to a unit different from the
    // one saved.
    unitsim::Simulator other;
    ASSERT_TRUE(other.Start()) << other.LastError();
    unitsim::UnitState s = other.State();
    for (auto& slot : s.programs) slot = unitsim::ProgramSlot{};
    // Only one slot is used there, and it is renamed, so the two program lists surely differ
    // before the load, which the next assert confirms.
    s.programs[12] = sim.State().programs[1];
    s.programs[12].name[0] = 'X';
    other.SetState(s);
    ASSERT_NE(other.State().programs, sim.State().programs);

    // Given a path without an extension, save writes it with ".mf" added.
    CtlRun r = ctl({"memory", "save", path("backup")});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string file = ReadAll(path("backup.mf"));
    ASSERT_EQ(file.size(), melkaron::kMemoryFileSize);
    EXPECT_TRUE(StartsWith(file, melkaron::kMemoryFileHeader));

    r = ctlOn(other, {"memory", "load", path("backup.mf")});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The whole program list, not only the slot copied above, must now match the source unit's.
    EXPECT_EQ(other.State().programs, sim.State().programs);
}

struct FaultCase {
    const char* name;
    unitsim::Faults faults;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CtlFailedSave : public CtlDevice, public ::testing::WithParamInterface<FaultCase> {};

// A failed save must leave an earlier file at the target untouched and no temporary or partial
// file in the folder: FileNames must list that file alone.
TEST_P(CtlFailedSave, LeavesTheExistingFileAlone) {
    const std::string precious("an earlier backup\n");
    ASSERT_TRUE(WriteAll(path("backup.mf"), precious));
    sim.SetFaults(GetParam().faults);
    // The target is given with its extension, so the earlier file is the one the save would
    // replace.
    const CtlRun r = ctl({"memory", "save", path("backup.mf")});
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r);
    EXPECT_TRUE(StartsWith(r.err, "melkaronctl: memory save: ")) << r.err;
    EXPECT_EQ(ReadAll(path("backup.mf")), precious);
    EXPECT_EQ(FileNames(dir.path()), Args{"backup.mf"});
}

unitsim::Faults SkipBlock(int k) {
    unitsim::Faults f;
    f.skip_block = k;
    return f;
}
unitsim::Faults StopAfter(int frames) {
    unitsim::Faults f;
    f.stop_after_frames = frames;
    return f;
}

// Two frames: the disconnect and connect of the session itself.
INSTANTIATE_TEST_SUITE_P(Faults, CtlFailedSave,
                         ::testing::Values(FaultCase{"BlockLost", SkipBlock(3)},
                                           FaultCase{"SilentAfterConnect", StopAfter(2)}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

// Thirty used slots, none like the simulator's own.
std::string FullImage() {
    // kProgramSlots blocks of kMemoryBlockSize bytes. In each block, byte 0 is the slot index,
    // byte 1 is set to 1 (the byte SlotOf reads as used), the record starts at byte 2 and a
    // ten-byte name at byte 66.
    std::string image(kMemoryImageSize, '\0');
    for (int k = 0; k < kProgramSlots; ++k) {
        char* block = image.data() + kMemoryBlockSize * k;
        block[0] = static_cast<char>(k);
        block[1] = 1;
        // A record in range that differs from slot to slot.
        auto record = std::make_unique<CQVDATA>();
        record->center_delay = k;
        record->eff_ratio = k % 21;
        record->effsub_val[0] = 40 + k;
        record->EncodeProgramRecord(reinterpret_cast<uint8_t*>(block + 2));
        char name[16];
        // "Load %02d   " is exactly ten characters, "Load 01   " for k = 0; the 16-byte buffer
        // also holds snprintf's terminator, and only the ten characters are copied.
        std::snprintf(name, sizeof name, "Load %02d   ", k + 1);
        std::memcpy(block + 66, name, 10);
    }
    return image;
}

TEST_F(CtlDevice, BadFilesAreRefusedBeforeConnecting) {
    // A valid file made from an all-zero image; each bad file below changes exactly one thing
    // about it.
    const std::string good = AsText(melkaron::encodeMemoryFile(Bytes(kMemoryImageSize, 0)));
    std::string badHeader = good;
    badHeader[0] = 'X';
    std::string badTrailer = good;
    // Flips the lowest bit of the file's last byte.
    badTrailer[good.size() - 1] ^= 1;
    ASSERT_TRUE(WriteAll(path("short.mf"), good.substr(0, good.size() - 1)));
    ASSERT_TRUE(WriteAll(path("header.mf"), badHeader));
    ASSERT_TRUE(WriteAll(path("trailer.mf"), badTrailer));
    // 6416 bytes, the size of a preset file (PresetsRoundTrip checks it), ending in a tag that
    // differs from "Melkaron DEFAULT" in its last letter.
    std::string presets(6416, '\xFF');
    presets.replace(6400, 16, "Melkaron DEFAULX");
    ASSERT_TRUE(WriteAll(path("tag.epf"), presets));
    // A 16-byte marker plus 64 bytes makes 80, while an infrared code file has 64; short.scd has
    // 36 bytes against the 80 of an rs232 file.
    ASSERT_TRUE(
        WriteAll(path("wrong.icd"), std::string("ORVELSER  CODE  ") + std::string(64, '\1')));
    ASSERT_TRUE(
        WriteAll(path("short.scd"), std::string("ORVELSER  CODE  ") + std::string(20, '\1')));
    // A folder lies where ir save would write its file.
    ASSERT_TRUE(fs::create_directory(path("taken.icd")));
    // One value out of its range in files of the right size and kind.
    std::string image = FullImage();
    image[kMemoryBlockSize * 3 + 2 + 49] = static_cast<char>(0xFF);  // center_delay of slot 4
    ASSERT_TRUE(WriteAll(path("range.mf"), melkaron::encodeMemoryFile(AsBytes(image))));
    std::string rangePresets = AsText(melkaron::encodePanelPresetFile(CQVDATA()));
    rangePresets[128 * 2 + 1] = static_cast<char>(0xFF);  // the ratio of preset 3
    ASSERT_TRUE(WriteAll(path("range.epf"), rangePresets));
    // One byte short of a preset file.
    ASSERT_TRUE(WriteAll(path("size.epf"), rangePresets.substr(0, 6415)));
    const unitsim::UnitState was = sim.State();

    // Each case must fail with exit 4: bad or missing input files, a save into a missing folder, a
    // save onto a folder, and a save onto a device.
    const Args cases[] = {
        {"memory", "load", path("short.mf")},
        {"memory", "load", path("header.mf")},
        {"memory", "load", path("trailer.mf")},
        {"memory", "load", path("missing.mf")},
        {"presets", "load", path("tag.epf")},
        {"ir", "load", path("wrong.icd")},
        {"rs232", "load", path("short.scd")},
        {"memory", "load", path("range.mf")},
        {"presets", "load", path("range.epf")},
        {"presets", "load", path("size.epf")},
        {"memory", "save", path("no-dir/backup.mf")},
        {"ir", "save", path("taken.icd")},
        {"memory", "save", "/dev/null"},
    };
    for (const Args& args : cases) {
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.exit, 4) << Join(args, " ");
        ExpectErrorLine(r);
    }
    // A device keeps its name (no "/dev/null.mf" beside it) and is refused
    // before the unit is read.
    EXPECT_FALSE(fs::exists("/dev/null.mf"));
    EXPECT_EQ(ctl({"memory", "save", "/dev/null"}).err,
              std::string("melkaronctl: memory save: Can't write file \"/dev/null\": not a "
                          "regular file; nothing was read\n"));
    // A path is quoted as it is, even one that looks like a format placeholder.
    ASSERT_TRUE(WriteAll(path("odd%1name.icd"), std::string("no marker")));
    const CtlRun odd = ctl({"ir", "load", path("odd%1name.icd")});
    EXPECT_EQ(odd.exit, 4);
    EXPECT_EQ(odd.err, Fill("melkaronctl: ir load: %1: File format error. (The file has "
                            "9 bytes; an infrared code file has 64)\n",
                            path("odd%1name.icd")));

    // The size error names both sizes: 3871 found against the 3872 of a memory file.
    const CtlRun r = ctl({"memory", "load", path("short.mf")});
    EXPECT_EQ(r.err, Fill("melkaronctl: memory load: %1: File format error. (The file "
                          "has 3871 bytes; a memory file has 3872)\n",
                          path("short.mf")));
    const CtlRun range = ctl({"memory", "load", path("range.mf")});
    EXPECT_EQ(range.err, Fill("melkaronctl: memory load: %1: File format error. (Program "
                              "4: Delay (center_delay) is 255; allowed: 0..42)\n",
                              path("range.mf")));
    const CtlRun ratio = ctl({"presets", "load", path("range.epf")});
    EXPECT_TRUE(Contains(ratio.err, "Preset 3: Ratio (eff_ratio) is 255")) << ratio.err;
    // None of these runs sent a frame or changed the unit.
    EXPECT_TRUE(sim.ReceivedFrames().empty());
    EXPECT_EQ(sim.State(), was);
    expectNothingSentBefore();
}

TEST_F(CtlDevice, PresetsRoundTrip) {
    CtlRun r = ctl({"presets", "save", path("factory")});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::string file = ReadAll(path("factory.epf"));
    // 6400 bytes of presets and a 16-byte tag. The first preset sits at the start of the file, so
    // its bytes 64 to 79 reappear at file offset 64.
    ASSERT_EQ(file.size(), 6416u);
    EXPECT_EQ(file.substr(6400), std::string("Melkaron DEFAULT"));
    const auto first = sim.State().presets[0];
    EXPECT_EQ(file.substr(64, 16),
              std::string(reinterpret_cast<const char*>(first.data()) + 64, 16));

    unitsim::Simulator other;
    ASSERT_TRUE(other.Start()) << other.LastError();
    unitsim::UnitState s = other.State();
    // Rotated by three, so the other unit holds the same presets in a different order.
    std::rotate(s.presets.begin(), s.presets.begin() + 3, s.presets.end());
    other.SetState(s);
    ASSERT_NE(other.State().presets, sim.State().presets);

    r = ctlOn(other, {"presets", "load", path("factory.epf")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(other.State().presets, sim.State().presets);
}

TEST_F(CtlDevice, PresetRecallAndStore) {
    CtlRun r = ctl({"preset", "recall", "3"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Frames f = sim.ReceivedFrames();
    // A preset recall is the session's disconnect and connect, one recall frame and the final
    // disconnect; only the first three bytes of the recall frame are checked.
    ASSERT_EQ(f.size(), 4u);
    ASSERT_EQ(f[2].size(), 4u);
    EXPECT_EQ(Bytes(f[2].begin(), f[2].begin() + 3), (Bytes{0x58, 0x12, 0x02}));

    r = ctl({"preset", "store", "2", "My Voice"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const auto preset = sim.State().presets[1];
    // The name fills the preset from byte 64 to its end, padded with spaces to 16.
    EXPECT_EQ(Bytes(preset.begin() + 64, preset.end()), Text("My Voice", 16));
}

struct CodeCase {
    const char* command;
    const char* suffix;
    size_t fileSize;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.command; }

class CtlCodes : public CtlDevice, public ::testing::WithParamInterface<CodeCase> {
protected:
    // The code table the command works on: the infrared one or the rs232 one.
    static Bytes table(const unitsim::UnitState& s, bool infrared) {
        return infrared ? Bytes(s.ir_codes.begin(), s.ir_codes.end())
                        : Bytes(s.rs232_codes.begin(), s.rs232_codes.end());
    }
};

TEST_P(CtlCodes, RoundTripAndDuplicates) {
    const CodeCase& c = GetParam();
    const bool infrared = std::strcmp(c.command, "ir") == 0;
    const std::string command = std::string(c.command);
    CtlRun r = ctl({command, "save", path("codes")});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The path that save wrote: the given name plus the suffix.
    const std::string file = path("codes") + '.' + std::string(c.suffix);
    const std::string saved = ReadAll(file);
    ASSERT_EQ(static_cast<size_t>(saved.size()), c.fileSize);

    unitsim::Simulator other;
    ASSERT_TRUE(other.Start()) << other.LastError();
    unitsim::UnitState s = other.State();
    // The other unit's tables are scrambled (infrared reversed; rs232 reversed from index 16 on,
    // with index 3 changed), so the assert below holds for both tables.
    std::reverse(s.ir_codes.begin(), s.ir_codes.end());
    std::reverse(s.rs232_codes.begin() + 16, s.rs232_codes.end());
    s.rs232_codes[3] = 0x99;
    other.SetState(s);
    ASSERT_NE(table(other.State(), infrared), table(sim.State(), infrared));
    r = ctlOn(other, {command, "load", file});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(table(other.State(), infrared), table(sim.State(), infrared));

    // Keys 1 and 2 share a code: refused with the list, in either language.
    std::string dup = saved;
    // The codes start 48 bytes before the end of the file: at 16 for the 64-byte infrared file, at
    // 32 for the 80-byte rs232 file.
    const int codes = static_cast<int>(c.fileSize) - 48;
    // Copies one entry onto the next, so two keys now share a code.
    dup[codes + 2] = dup[codes + 1];
    ASSERT_TRUE(WriteAll(path("dup.bin"), dup));
    // Cleared so the check below shows that the refused loads sent nothing.
    sim.ClearLog();
    r = ctl({command, "load", path("dup.bin")});
    EXPECT_EQ(r.exit, 4);
    EXPECT_EQ(r.err, Fill("melkaronctl: %1 load: %2 holds duplicate codes; nothing was sent:\n"
                          "0:(Mic volume +)  (Mic volume -)\n",
                          command, path("dup.bin")));
    // In Chinese only the key names in the list change; the failure is the same.
    r = ctl({"--lang", "zh", command, "load", path("dup.bin")});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(EndsWith(r.err, "\n0:(话筒音量+)  (话筒音量-)\n")) << r.err;
    EXPECT_TRUE(sim.ReceivedFrames().empty());
    expectNothingSentBefore();
}

INSTANTIATE_TEST_SUITE_P(Tables, CtlCodes,
                         ::testing::Values(CodeCase{"ir", "icd", 64}, CodeCase{"rs232", "scd", 80}),
                         [](const ::testing::TestParamInfo<CodeCase>& info) {
                             return std::string(info.param.command);
                         });

TEST_F(CtlDevice, LogoSetThenRead) {
    // The first line has 21 characters; it is cut to 20 with a note on standard error, and the
    // command still succeeds.
    CtlRun r = ctl({"logo", "set", "Welcome to the party!", "Sing along"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "cut to 20"));
    Bytes expected = Text("Welcome to the party", 20);
    const Bytes line2 = Text("Sing along", 20);
    // The unit keeps the logo as two 20-byte lines padded with spaces.
    expected.insert(expected.end(), line2.begin(), line2.end());
    const auto logo = sim.State().logo;
    EXPECT_EQ(Bytes(logo.begin(), logo.end()), expected);

    r = ctl({"logo"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Text output drops the padding; the JSON below keeps "Sing along" with its ten spaces. The
    // first line fills all 20 bytes, so it has no padding to show.
    EXPECT_EQ(r.out, "Welcome to the party\nSing along\n");
    r = ctl({"--json", "logo"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Json j = ParseJson(r.out);
    EXPECT_EQ(j.at("line1").get<std::string>(), "Welcome to the party");
    EXPECT_EQ(j.at("line2").get<std::string>(), "Sing along          ");
}

// A unit's text with control characters in it is shown, not obeyed.
TEST_F(CtlDevice, UnitTextIsPrintedEscaped) {
    unitsim::UnitState s = sim.State();
    // Terminal escape sequences, a bell and a DEL character, in the logo and in a program name.
    const Bytes line1 = Text("\x1b[2J\x1b[31mRED\x07", 20);
    const Bytes line2 = Text("del\x7f", 20);
    std::copy(line1.begin(), line1.end(), s.logo.begin());
    std::copy(line2.begin(), line2.end(), s.logo.begin() + 20);
    s.programs[0].used = true;
    const Bytes name = Text("A\x1b]0;B\x07", 10);
    std::copy(name.begin(), name.end(), s.programs[0].name.begin());
    sim.SetState(s);
    CtlRun r = ctl({"logo"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "\\x1b[2J\\x1b[31mRED\\x07\ndel\\x7f\n");
    r = ctl({"--json", "logo"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\\u001b[2J\\u001b[31mRED\\u0007")) << r.out;
    EXPECT_TRUE(Contains(r.out, "del\\u007f")) << r.out;
    const Json j = ParseJson(r.out);
    EXPECT_EQ(j.at("line2").get<std::string>(), "del\x7f" + std::string(16, ' '));
    r = ctl({"programs"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(StartsWith(r.out, "01  used  A\\x1b]0;B\\x07\n")) << r.out;
}

TEST_F(CtlDevice, LockedValuesAreRefusedUnsent) {
    unitsim::UnitState s = sim.State();
    s.SetPanelLocked(true);
    // The lock mask is read from the unit's state, so the refusal comes after the two reads and
    // before any write.
    s.current[unitsim::cs::kLockMask0] = 0x11;  // MICVOL, MICEFFECT
    sim.SetState(s);
    CtlRun r = ctl({"set", "mic_vol", "10"});
    EXPECT_EQ(r.exit, 1);
    ExpectErrorLine(r, std::string("melkaronctl: set mic_vol: MICVOL is locked on the unit; "
                                   "nothing was changed (unlock it first)\n"));
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    sim.ClearLog();
    r = ctl({"effect", "2", "3"});
    EXPECT_EQ(r.exit, 1);
    ExpectErrorLine(r, std::string("melkaronctl: effect: MICEFFECT is locked on the unit; "
                                   "nothing was changed (unlock it first)\n"));
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    // What no lock holds still goes.
    r = ctl({"set", "music_vol", "10"});
    EXPECT_EQ(r.exit, 0) << r.err;
}

class CtlSendDoc : public CtlDevice {
protected:
    // A document whose values differ from the unit's.
    std::string document() {
        // Built from InitData's defaults, with members set to values that differ from the
        // simulator's, including both maxima and the values they cap.
        auto d = std::make_unique<CQVDATA>();
        d->InitData();
        d->mic_max_vol = 24;
        d->mic_vol = 22;
        d->mic_init_vol = 20;
        d->music_vol = 9;
        d->pitch = 10;
        d->eff_type = 0x8E;
        d->eff_ratio = 13;
        d->effsub_val[33] = 44;
        d->subw_max_vol = -10;
        d->subw_vol = -11;
        d->subw_init_vol = -12;
        const std::string file = path("setup.dm");
        // EXPECT, so a failed save is reported and the path is still returned.
        EXPECT_TRUE(melkaron::saveDocument(file, *d).ok());
        return file;
    }
};

TEST_F(CtlSendDoc, DryRunPrintsTheDifferencesAndSendsNothing) {
    const std::string file = document();
    const CtlRun r = ctl({"send-doc", "--dry-run", file});
    ASSERT_EQ(r.exit, 0) << r.err;
    // A dry run reads the state twice and sends nothing else.
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    const Args lines = Parts(r.out, '\n');
    ASSERT_FALSE(lines.empty());
    // The effect type first, maxima before what they cap.
    EXPECT_TRUE(StartsWith(lines[0], std::string("eff_type  32 (Echo / Off) -> 142 (M.Tap Echo / "
                                                 "Cathedral)")))
        << lines[0];
    EXPECT_TRUE(Contains(lines, "mic_vol  26 (0 dB) -> 22 (-4 dB)"));
    // The index of the first line for a member, or -1 when no line names it.
    auto at = [&](const char* name) {
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            if (StartsWith(lines[i], std::string(name) + "  ")) return i;
        }
        return -1;
    };
    EXPECT_LT(at("mic_max_vol"), at("mic_vol"));
    EXPECT_LT(at("subw_max_vol"), at("subw_vol"));

    // --dry-run is also accepted after the file. The JSON reports sent 0 and has one difference
    // per text line.
    const CtlRun json = ctl({"--json", "send-doc", file, "--dry-run"});
    ASSERT_EQ(json.exit, 0) << json.err;
    const Json o = ParseJson(json.out);
    EXPECT_EQ(o.at("sent").get<std::int64_t>(), 0);
    const Json diffs = o.at("differences");
    EXPECT_EQ(diffs.size(), lines.size());
    EXPECT_EQ(diffs.at(0).at("name").get<std::string>(), "eff_type");
    EXPECT_EQ(diffs.at(0).at("document").get<std::int64_t>(), 0x8E);
}

TEST_F(CtlSendDoc, TheUnitEndsHoldingTheDocument) {
    const std::string file = document();
    const CtlRun r = ctl({"--json", "send-doc", file});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Json o = ParseJson(r.out);
    // A real run reports how many frames it sent.
    EXPECT_GT(o.at("sent").get<std::int64_t>(), 40);
    const Json s = state();
    EXPECT_EQ(s.at("mic_max_vol").get<std::int64_t>(), 24);
    EXPECT_EQ(s.at("mic_vol").get<std::int64_t>(), 22);
    EXPECT_EQ(s.at("music_vol").get<std::int64_t>(), 9);
    EXPECT_EQ(s.at("pitch").get<std::int64_t>(), 10);
    EXPECT_EQ(s.at("subw_vol").get<std::int64_t>(), -11);
    EXPECT_EQ(s.at("eff_type").get<std::int64_t>(), 0x8E);
    EXPECT_EQ(s.at("eff_ratio").get<std::int64_t>(), 13);
    EXPECT_EQ(s.at("effsub_val").at(33).get<std::int64_t>(), 44);
    // Nothing differs any more.
    sim.ClearLog();
    // A second dry run prints nothing: the unit and the document agree on every member compared.
    const CtlRun again = ctl({"send-doc", "--dry-run", file});
    ASSERT_EQ(again.exit, 0) << again.err;
    EXPECT_TRUE(again.out.empty()) << again.out;
}

TEST_F(CtlSendDoc, AFileThatIsNoDocumentIsRefusedBeforeConnecting) {
    // 962 bytes of 'x', refused by the document check before any connection is made.
    ASSERT_TRUE(WriteAll(path("other.dm"), std::string(962, 'x')));
    CtlRun r = ctl({"send-doc", path("other.dm")});
    EXPECT_EQ(r.exit, 4);
    ExpectErrorLine(r, Fill("melkaronctl: send-doc: %1: Unexpected file format. (This is "
                            "not a document: it lacks \"ORVE\" at offset 4)\n",
                            path("other.dm")));
    r = ctl({"send-doc", path("none.dm")});
    EXPECT_EQ(r.exit, 4);
    // --dry-run together with state is a usage error, exit 1.
    r = ctl({"--dry-run", "state"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(sim.ReceivedFrames().empty());
}

TEST_F(CtlDevice, LockAndUnlock) {
    // The password typed appears in the frame padded with a space to four characters.
    CtlRun r = ctl({"lock", "12a", "0x1f", "3"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(sim.ReceivedFrames()[2], (Bytes{0x54, 0x7A, 0x1F, 0x03, '1', '2', 'a', ' '}));
    EXPECT_TRUE(sim.State().PanelLocked());
    Json s = state();
    EXPECT_EQ(s.at("panel_unlocked").get<std::int64_t>(), 0);
    // lock_mask reads back the two values given to lock.
    EXPECT_EQ(s.at("lock_mask"), Json::array({0x1F, 3}));

    r = ctl({"unlock", "12b"});
    // A wrong password fails with exit 3, and the panel stays locked.
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r);
    EXPECT_TRUE(StartsWith(r.err, "melkaronctl: unlock: Operation fail!"));
    EXPECT_TRUE(sim.State().PanelLocked());

    r = ctl({"unlock", "12a"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_FALSE(sim.State().PanelLocked());
}

TEST_F(CtlDevice, AdministratorPassword) {
    struct Step {
        Args args;
        int exit;
        const char* unitPassword;  // afterwards
    };
    // Steps run in order on one unit, each starting from the password the one before left; a wrong
    // old password leaves the password unchanged, and "ab" is kept padded to four characters.
    const Step steps[] = {
        {{"admin", "0000"}, 0, "0000"},
        {{"admin", "9999"}, 3, "0000"},
        {{"admin-password", "9999", "1234"}, 3, "0000"},
        {{"admin-password", "0000", "ab"}, 0, "ab  "},
        {{"admin", "0000"}, 3, "ab  "},
        {{"admin", "ab"}, 0, "ab  "},
    };
    for (const Step& step : steps) {
        const CtlRun r = ctl(step.args);
        EXPECT_EQ(r.exit, step.exit) << Join(step.args, " ") << ": " << r.err;
        if (step.exit != 0) ExpectErrorLine(r);
        const auto pw = sim.State().admin_password;
        EXPECT_EQ(std::string(pw.begin(), pw.end()), step.unitPassword) << Join(step.args, " ");
    }
    const CtlRun r = ctl({"admin", "zz"});
    EXPECT_EQ(r.err, "melkaronctl: admin: Wrong password.\n");
    bool sawChange = false;
    for (const Bytes& f : sim.ReceivedFrames()) {
        // The whole log is searched because it was not cleared between the steps.
        sawChange |= f == Bytes{0x56, 0x3E, 0, 0, '0', '0', '0', '0', 'a', 'b', ' ', ' '};
    }
    EXPECT_TRUE(sawChange);
}

TEST_F(CtlDevice, PowerOnEffectSaveAndLoad) {
    ASSERT_EQ(ctl({"effect", "2", "3"}).exit, 0);
    CtlRun r = ctl({"power-on-effect", "save"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const unitsim::UnitState saved = sim.State();
    // The power-on record equals the live record byte for byte.
    EXPECT_TRUE(std::equal(saved.power_on.begin(), saved.power_on.end(), saved.Live()));
    EXPECT_EQ(saved.power_on[0], 0x43);

    // Switches to another effect, so the load below has something to restore.
    ASSERT_EQ(ctl({"effect", "1", "0"}).exit, 0);
    ASSERT_EQ(state().at("eff_type").get<std::int64_t>(), 0x20);
    r = ctl({"power-on-effect", "load"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(state().at("eff_type").get<std::int64_t>(), 0x43);
}

// Reads a slot back from an image laid out as FullImage builds it: used from byte 1, the record
// from byte 2, the name from byte 66.
unitsim::ProgramSlot SlotOf(const std::string& image, int k) {
    const char* block = image.data() + kMemoryBlockSize * k;
    unitsim::ProgramSlot slot;
    slot.used = block[1] != 0;
    std::memcpy(slot.record.data(), block + 2, kProgramRecordSize);
    std::memcpy(slot.name.data(), block + 66, 10);
    return slot;
}

const std::string kBackupLine = "backup of the unit's memory before the load: ";

// What a half-done memory load reports: the slots the unit acknowledged, and
// the backup, which holds what the unit had before.
struct LoadReport {
    int written = -1;
    std::string backup;
};

// written is set only from a progress line whose failed slot is one past the written count; lines
// that match neither form are ignored. Without a progress line written stays -1, which
// expectHalfLoaded rejects.
LoadReport ParseLoadReport(const Args& lines) {
    LoadReport r;
    static const std::regex progress(
        "^slots 1-(\\d+) of 30 were written; slot (\\d+) was not acknowledged; "
        "the unit's memory is now mixed$");
    for (const std::string& line : lines) {
        std::smatch m;
        // "slots 1-13 of 30 were written; slot 14 was not acknowledged; ..." gives written 13.
        if (std::regex_match(line, m, progress) && std::stoi(m[2]) == std::stoi(m[1]) + 1) {
            r.written = std::stoi(m[1]);
        }
        if (StartsWith(line, kBackupLine)) r.backup = line.substr(kBackupLine.size());
    }
    return r;
}

class CtlTransfer : public CtlDevice {
protected:
    // The unit's memory as a memory file, and a file of FullImage() to load.
    void SetUp() override {
        // A clean save of the unit's memory is kept as the state before. Then the log is cleared,
        // the frame count is noted and every reply is delayed 20 ms, so a signal or a fault
        // arrives while a transfer is still running.
        CtlDevice::SetUp();
        const CtlRun r = ctl({"memory", "save", path("before")});
        ASSERT_EQ(r.exit, 0) << r.err;
        before = ReadAll(path("before.mf"));
        ASSERT_TRUE(WriteAll(path("full.mf"), melkaron::encodeMemoryFile(AsBytes(FullImage()))));
        sim.ClearLog();
        // frames_received counts from the simulator's start, so this baseline lets awaitTransfer
        // count from here.
        framesBefore = sim.GetCounters().frames_received;
        unitsim::Faults f;
        f.reply_delay_ms = 20;  // the transfers take well over half a second
        sim.SetFaults(f);
    }

    // Waits until the unit has taken `frames` more frames, then `bytes` more
    // bytes.
    void awaitTransfer(uint64_t frames, uint64_t bytes) {
        // First the frame count, then bytes past the count at that moment: awaitTransfer(5, 3 *
        // 76) waits for five frames and then 228 more bytes.
        const uint64_t total = framesBefore + frames;
        ASSERT_TRUE(sim.WaitForCounters(
            [total](const unitsim::Counters& c) { return c.frames_received >= total; }, 20s));
        const uint64_t at = sim.GetCounters().bytes_received;
        ASSERT_TRUE(sim.WaitForBytes(at + bytes, 20s));
    }

    // Slots 1..written hold the loaded image, the slots after the one that
    // was not acknowledged are as before, and the backup is the memory as it
    // was.
    void expectHalfLoaded(const LoadReport& report) {
        ASSERT_GE(report.written, 1);
        const unitsim::UnitState now = sim.State();
        const std::string full = FullImage();
        Bytes image;
        ASSERT_TRUE(melkaron::decodeMemoryFile(AsBytes(before), image));
        const std::string was = AsText(image);
        for (int k = 0; k < kProgramSlots; ++k) {
            // The slot at index written is the one not acknowledged and is left unchecked: with
            // written 13, programs[0] to [12] hold the image, [13] is skipped, and [14] to [29]
            // are as before.
            if (k < report.written) {
                EXPECT_EQ(now.programs[k], SlotOf(full, k)) << k;
            } else if (k > report.written) {
                EXPECT_EQ(now.programs[k], SlotOf(was, k)) << k;
            }
        }
        // The backup lies in the backups folder under the test's data home and matches the earlier
        // save byte for byte.
        EXPECT_EQ(fs::path(report.backup).parent_path(), fs::path(backups()));
        EXPECT_EQ(ReadAll(report.backup), before);
    }

    Args loadArgs() const { return portArgs(sim) + Args{"memory", "load", path("full.mf")}; }

    std::string before;
    uint64_t framesBefore = 0;
};

// The unit's end closed in the middle of a load, as a pulled cable or a
// killed simulator does it: the tool says so at once and stops.
struct LostCase {
    const char* name;
    // Captureless lambdas convert to this function pointer.
    void (*pull)(unitsim::Simulator&);
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

class CtlPortLost : public CtlTransfer, public ::testing::WithParamInterface<LostCase> {};

TEST_P(CtlPortLost, SaysItWentAwayAndHowFarTheLoadGot) {
    // The load runs in the background while the test waits until three blocks into it.
    Running run(loadArgs(), env());
    ASSERT_TRUE(run.started());
    // Disconnect, connect, the backup's two reads and the load, then three
    // blocks.
    awaitTransfer(5, 3 * 76);
    GetParam().pull(sim);
    // Time from the loss to the program's end; under 200 ms means the program saw the hang-up
    // rather than waiting out a reply timeout.
    const auto since = std::chrono::steady_clock::now();
    const CtlRun r = run.finish();
    const auto took = std::chrono::steady_clock::now() - since;
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_LT(took, std::chrono::milliseconds(200)) << "no reply timeout after the loss";
    const Args lines = Parts(r.err, '\n');
    // The loss, the progress line and the backup line.
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], Fill("melkaronctl: the port %1 went away (hang-up)", device()));
    EXPECT_TRUE(r.out.empty());
    expectHalfLoaded(ParseLoadReport(lines));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CtlPortLost,
    ::testing::Values(LostCase{"Disconnected", [](unitsim::Simulator& s) { s.Disconnect(); }},
                      LostCase{"Stopped", [](unitsim::Simulator& s) { s.Stop(); }}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

// SIGINT or SIGTERM in the middle of a transfer: the unit is told to cancel
// and disconnected, a save writes nothing, a load says how far it got.
struct InterruptCase {
    const char* name;
    int signal;
    bool load;
    int exit;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class CtlInterrupted : public CtlTransfer, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(CtlInterrupted, CancelsDisconnectsAndWritesNothing) {
    const InterruptCase& c = GetParam();
    const std::string target = path("saved.mf");
    Running run(c.load ? loadArgs() : portArgs(sim) + Args{"memory", "save", target}, env());
    ASSERT_TRUE(run.started());
    if (c.load) {
        awaitTransfer(5, 3 * 76);
    } else {
        // A save is interrupted after three frames and three more bytes.
        awaitTransfer(3, 3);  // three memory blocks asked for
    }
    run.signal(c.signal);
    const CtlRun r = run.finish();
    EXPECT_EQ(r.exit, c.exit) << r.err;
    EXPECT_TRUE(r.out.empty());

    const Bytes bytes = sim.ReceivedBytes();
    // The cancel byte may be anywhere in the received bytes.
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), LINK_CANCEL), bytes.end());
    const Frames frames = sim.ReceivedFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kDisconnect);
    const Bytes transfer = c.load ? Bytes{0x58, 0x35} : Bytes{0x58, 0x3C};
    // The transfer frame must be in the log and not be the last frame, which is the disconnect:
    // cancel and disconnect came after the transfer started.
    EXPECT_LT(std::find(frames.begin(), frames.end(), transfer) - frames.begin(),
              static_cast<long>(frames.size()) - 1);

    // The word the program uses for each signal in its message.
    const std::string word = c.signal == SIGINT    ? "interrupted"
                             : c.signal == SIGTERM ? "terminated"
                             : c.signal == SIGHUP  ? "hung up"
                                                   : "quit";
    const Args lines = Parts(r.err, '\n');
    ASSERT_FALSE(lines.empty());
    if (c.load) {
        EXPECT_EQ(lines[0], "melkaronctl: memory load: " + word);
        expectHalfLoaded(ParseLoadReport(lines));
    } else {
        EXPECT_EQ(r.err, Fill("melkaronctl: memory save: %1; %2 was not written\n", word, target));
        EXPECT_FALSE(fs::exists(target));
        // Only the two files SetUp wrote: the interrupted save left no partial or temporary file.
        EXPECT_EQ(FileNames(dir.path()), (Args{"before.mf", "full.mf"}));
    }
}

// Each expected exit is 128 plus the signal number: SIGHUP 1 gives 129, SIGINT 2 gives 130,
// SIGQUIT 3 gives 131, SIGTERM 15 gives 143.
INSTANTIATE_TEST_SUITE_P(Signals, CtlInterrupted,
                         ::testing::Values(InterruptCase{"LoadSigint", SIGINT, true, 130},
                                           InterruptCase{"LoadSigterm", SIGTERM, true, 143},
                                           InterruptCase{"LoadSighup", SIGHUP, true, 129},
                                           InterruptCase{"LoadSigquit", SIGQUIT, true, 131},
                                           InterruptCase{"SaveSigint", SIGINT, false, 130},
                                           InterruptCase{"SaveSigterm", SIGTERM, false, 143},
                                           InterruptCase{"SaveSighup", SIGHUP, false, 129}),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CtlTransfer, AFailedMemoryLoadNamesTheSlotsWrittenAndTheBackup) {
    Running run(loadArgs(), env());
    ASSERT_TRUE(run.started());
    // The unit loses a block of the load only, not of the backup's reads
    // before it.
    const uint64_t loadFrame = framesBefore + 5;
    ASSERT_TRUE(sim.WaitForCounters(
        [loadFrame](const unitsim::Counters& c) { return c.frames_received >= loadFrame; }, 20s));
    // Keeps SetUp's 20 ms delay and adds the lost block, so the backup reads before it are not
    // affected.
    unitsim::Faults f = sim.GetFaults();
    // With skip_block 13 the program reports slots 1-13 written and slot 14 lost.
    f.skip_block = 13;
    sim.SetFaults(f);
    const CtlRun r = run.finish();
    EXPECT_EQ(r.exit, 3);
    const Args lines = Parts(r.err, '\n');
    ASSERT_EQ(lines.size(), 3) << r.err;
    EXPECT_EQ(lines[0], "melkaronctl: memory load: the unit did not reply (No respond.)");
    EXPECT_EQ(lines[1], std::string("slots 1-13 of 30 were written; slot 14 was not "
                                    "acknowledged; the unit's memory is now mixed"));
    const LoadReport report = ParseLoadReport(lines);
    EXPECT_EQ(report.written, 13);
    expectHalfLoaded(report);
}

struct PresetLoadCase {
    const char* name;
    int skipBlock;
    const char* report;
};

void PrintTo(const PresetLoadCase& c, std::ostream* os) { *os << c.name; }

class CtlFailedPresetLoad : public CtlDevice,
                            public ::testing::WithParamInterface<PresetLoadCase> {};

TEST_P(CtlFailedPresetLoad, SaysWhichPresetsWereWritten) {
    const CtlRun saved = ctl({"presets", "save", path("p")});
    ASSERT_EQ(saved.exit, 0) << saved.err;
    // The baseline from which the fifth frame of the load run is counted.
    const uint64_t before = sim.GetCounters().frames_received;
    unitsim::Faults f;
    f.reply_delay_ms = 20;
    sim.SetFaults(f);
    Running run(portArgs(sim) + Args{"presets", "load", path("p.epf")}, env());
    ASSERT_TRUE(run.started());
    // Disconnect, connect, the backup's two reads, then the write: only it
    // loses a block.
    const uint64_t write = before + 5;
    ASSERT_TRUE(sim.WaitForCounters(
        [write](const unitsim::Counters& c) { return c.frames_received >= write; }, 20s));
    f.skip_block = GetParam().skipBlock;
    sim.SetFaults(f);
    const CtlRun r = run.finish();
    EXPECT_EQ(r.exit, 3);
    const Args lines = Parts(r.err, '\n');
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], "melkaronctl: presets load: the unit did not reply (No respond.)");
    EXPECT_EQ(lines[1], std::string(GetParam().report));
    const std::string kept = "backup of the unit's presets before the load: ";
    ASSERT_TRUE(StartsWith(lines[2], kept)) << lines[2];
    EXPECT_EQ(ReadAll(lines[2].substr(kept.size())), ReadAll(path("p.epf")));
}

// Losing block k leaves presets 1 to k written and k + 1 unacknowledged; with k = 0 nothing was
// written, and the message says "may now be mixed".
INSTANTIATE_TEST_SUITE_P(
    Blocks, CtlFailedPresetLoad,
    ::testing::Values(PresetLoadCase{"Fourth", 3,
                                     "presets 1-3 of 7 were written; preset 4 was not "
                                     "acknowledged; the unit's presets are now mixed"},
                      PresetLoadCase{"Second", 1,
                                     "preset 1 of 7 was written; preset 2 was not "
                                     "acknowledged; the unit's presets are now mixed"},
                      PresetLoadCase{"First", 0,
                                     "no preset was written; preset 1 was not acknowledged; "
                                     "the unit's presets may now be mixed"}),
    [](const ::testing::TestParamInfo<PresetLoadCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(CtlDevice, EveryMemoryLoadKeepsABackupAndTheNewestTwentyStay) {
    // Twenty older backups whose names sort in the order they are made here, plus a file of
    // another kind that must survive.
    ASSERT_TRUE(fs::create_directories(backups()));
    Args old;
    for (int i = 0; i < 20; ++i) {
        char second[8];
        std::snprintf(second, sizeof second, "%02d", i);
        old.push_back(Fill("%1/memory-20200101-0000%2.mf", backups(), second));
        ASSERT_TRUE(WriteAll(old.back(), "an old backup"));
    }
    ASSERT_TRUE(WriteAll(backups() + "/notes.txt", "mine"));
    CtlRun r = ctl({"memory", "save", path("before")});
    ASSERT_EQ(r.exit, 0) << r.err;
    Bytes image;
    ASSERT_TRUE(melkaron::decodeMemoryFile(ReadBytes(path("before.mf")), image));
    ASSERT_TRUE(WriteAll(path("full.mf"), melkaron::encodeMemoryFile(AsBytes(FullImage()))));

    // Each load adds one backup. Of the 22 backups the two oldest are removed, twenty stay, and
    // notes.txt is kept.
    r = ctl({"memory", "load", path("full.mf")});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_TRUE(StartsWith(r.out, kBackupLine) && EndsWith(r.out, '\n')) << r.out;
    // The path is the rest of standard output after the prefix, without the line end.
    const std::string first =
        r.out.substr(kBackupLine.size(), r.out.size() - kBackupLine.size() - 1);
    EXPECT_EQ(ReadAll(first), ReadAll(path("before.mf")));
    EXPECT_EQ(sim.State().programs[29], SlotOf(FullImage(), 29));

    // Loading again keeps what the first load left, in a second backup.
    r = ctl({"--json", "memory", "load", path("before.mf")});
    ASSERT_EQ(r.exit, 0) << r.err;
    // With --json the backup's path is the "backup" member.
    const std::string second = ParseJson(r.out).at("backup").get<std::string>();
    EXPECT_EQ(ReadBytes(second), melkaron::encodeMemoryFile(AsBytes(FullImage())));
    EXPECT_NE(second, first);

    Args kept;
    for (const std::string& name : FileNames(backups())) {
        if (StartsWith(name, "memory-") && EndsWith(name, ".mf")) kept.push_back(name);
    }
    Args expected;
    // old[2] to old[19], then the two new backups: twenty names, sorted like FileNames.
    for (std::size_t i = 2; i < old.size(); ++i) expected.push_back(fs::path(old[i]).filename());
    expected.push_back(fs::path(first).filename());
    expected.push_back(fs::path(second).filename());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(fs::exists(backups() + "/notes.txt"));
}

// One bit flipped anywhere in a read, for every record kind a command takes
// from the unit: the result is the unit's, or the command fails naming why,
// never a wrong result with exit 0.
TEST_F(CtlDevice, AFlippedBitNeverGivesAWrongResult) {
    unitsim::UnitState state = sim.State();
    // Every slot is used, so the memory reads carry data in every block.
    unitsim::UseEveryProgramSlot(&state);
    sim.SetState(state);
    const struct {
        const char* what;
        Args args;
        const char* file;  // the result, else standard output
    } kinds[] = {
        {"memory", {"memory", "save", path("r.mf")}, "r.mf"},
        {"presets", {"presets", "save", path("r.epf")}, "r.epf"},
        {"ir", {"ir", "save", path("r.icd")}, "r.icd"},
        {"rs232", {"rs232", "save", path("r.scd")}, "r.scd"},
        {"logo", {"logo"}, nullptr},
        {"state", {"state"}, nullptr},
        {"programs", {"--json", "programs"}, nullptr},
    };
    for (const auto& k : kinds) {
        auto run = [&](const Args& args, std::string* result) {
            // A stale result file is removed first, so a failed run cannot leave an earlier file
            // behind to compare.
            if (k.file) fs::remove(path(k.file));
            const CtlRun r = ctl(args);
            *result = k.file ? ReadAll(path(k.file)) : r.out;
            return r;
        };
        std::string truth;
        sim.SetFaults(unitsim::Faults{});
        // --no-verify gives the reference result.
        ASSERT_EQ(run(Args{"--no-verify"} + k.args, &truth).exit, 0) << k.what;
        ASSERT_FALSE(truth.empty()) << k.what;
        // reply_bytes only grows; the difference taken after the next run is what that run
        // replied.
        const uint64_t once = sim.GetCounters().reply_bytes;
        std::string got;
        sim.SetFaults(unitsim::Faults{});
        ASSERT_EQ(run(k.args, &got).exit, 0) << k.what;
        ASSERT_EQ(got, truth) << k.what;
        const uint64_t perRead = sim.GetCounters().reply_bytes - once;
        // Across the first read: its replies end just before the disconnect's.
        for (const int percent : {5, 30, 55, 80, 95}) {
            unitsim::Faults f;
            f.flip_bytes = {once - 2 - perRead + perRead * static_cast<uint64_t>(percent) / 100};
            const uint64_t flipped = sim.GetCounters().bytes_flipped;
            sim.SetFaults(f);
            const CtlRun r = run(k.args, &got);
            // Each run sees exactly one flipped byte.
            ASSERT_EQ(sim.GetCounters().bytes_flipped, flipped + 1) << k.what << " " << percent;
            // Either the unit's own result, or exit 3 with one error line and no result file.
            if (r.exit == 0) {
                EXPECT_EQ(got, truth) << k.what << " " << percent;
            } else {
                EXPECT_EQ(r.exit, 3) << k.what << " " << percent << ": " << r.err;
                ExpectErrorLine(r);
                if (k.file) {
                    EXPECT_FALSE(fs::exists(path(k.file))) << k.what;
                }
            }
        }
    }
}

// What went wrong on the line, as the failure says it.
TEST_F(CtlDevice, AFailedReadNamesItsCause) {
    unitsim::Faults silent;
    silent.stop_after_frames = 2;  // the disconnect and connect are answered
    unitsim::Faults slow;
    slow.delay_from_frame = 2;
    slow.reply_delay_ms = 1300;  // beyond the unit's reply wait
    unitsim::Faults noisy;
    noisy.record_noise_percent = 100;
    const struct {
        const char* what;
        unitsim::Faults faults;
        std::string says;
    } cases[] = {
        {"silent", silent, "the unit did not reply ("},
        {"slow", slow, "the unit replied too late for the wait ("},
        {"noisy", noisy, "its replies were garbled (noise on the line?) ("},
    };
    for (const auto& c : cases) {
        // A unit of its own: the faults count frames from its start.
        unitsim::Simulator unit;
        ASSERT_TRUE(unit.Start()) << unit.LastError();
        unit.SetFaults(c.faults);
        const CtlRun r = ctlOn(unit, {"state"});
        EXPECT_EQ(r.exit, 3) << c.what;
        ExpectErrorLine(r);
        // The cause comes first in the message; the parenthesis holds the detail.
        EXPECT_TRUE(StartsWith(r.err, "melkaronctl: state: " + c.says)) << c.what << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.what;
    }
}

// A line that flips single bits (the simulator flips the lowest bit of
// chosen reply bytes): a verified save and the backup before a load are the
// unit's memory byte for byte, or nothing is written.
TEST_F(CtlDevice, VerifiedReadsOutvoteAFlippedBitOrFail) {
    unitsim::UnitState state = sim.State();
    unitsim::UseEveryProgramSlot(&state);
    sim.SetState(state);
    auto replyBytes = [this](const Args& args) {
        sim.SetFaults(unitsim::Faults{});
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.exit, 0) << r.err;
        return sim.GetCounters().reply_bytes;
    };
    const Args save{"--no-verify", "memory", "save", path("clean")};
    const uint64_t once = replyBytes(save);
    const Args verified{"memory", "save", path("checked")};
    const uint64_t perRead = replyBytes(verified) - once;
    const std::string clean = ReadAll(path("clean.mf"));
    ASSERT_EQ(ReadAll(path("checked.mf")), clean);
    // The middle of the first read: before it only the connect's replies.
    const uint64_t inFirst = once - perRead / 2;
    auto flip = [this](std::vector<uint64_t> bytes) {
        unitsim::Faults f;
        f.flip_bytes = std::move(bytes);
        sim.SetFaults(f);
    };

    // Unchecked, the flipped bit lands in the file.
    flip({inFirst});
    // --no-verify is also accepted after the command.
    CtlRun r = ctl({"memory", "save", "--no-verify", path("plain")});
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(sim.GetCounters().bytes_flipped, 1u);
    EXPECT_NE(ReadAll(path("plain.mf")), clean);

    flip({inFirst});
    // With a single flip, the verified save still writes the clean memory.
    r = ctl({"--verify", "memory", "save", path("outvoted")});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ReadAll(path("outvoted.mf")), clean);

    // Flips in each of the three reads: the save fails with exit 3 and writes no file.
    flip({inFirst, inFirst + perRead + 40, inFirst + 2 * perRead + 80});
    r = ctl({"memory", "save", "--verify", path("unsure")});
    EXPECT_EQ(r.exit, 3);
    ExpectErrorLine(r, Fill("melkaronctl: memory save: the unit's memory could not be "
                            "read: the reads gave different data, so the line is "
                            "unreliable; %1 was not written\n",
                            path("unsure.mf")));
    EXPECT_FALSE(fs::exists(path("unsure.mf")));

    // The backup before a load, likewise.
    ASSERT_TRUE(WriteAll(path("full.mf"), melkaron::encodeMemoryFile(AsBytes(FullImage()))));
    flip({inFirst});
    r = ctl({"memory", "load", path("full.mf")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ReadAll(r.out.substr(kBackupLine.size(), r.out.size() - kBackupLine.size() - 1)),
              clean);

    flip({inFirst, inFirst + perRead + 40, inFirst + 2 * perRead + 80});
    const unitsim::UnitState was = sim.State();
    // The backup fails, so the load stops before any write and the unit is unchanged.
    r = ctl({"memory", "load", path("clean.mf")});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, std::string("melkaronctl: memory load: the unit's memory could not be read: "
                                 "the reads gave different data, so the line is unreliable, so "
                                 "no backup was made\nnothing was loaded; the unit's memory is "
                                 "as before\n"));
    EXPECT_EQ(sim.State(), was);

    // The presets and the code tables are read twice the same way.
    const struct {
        const char* what;
        uint8_t read;
    } tables[] = {{"presets", 0x2A}, {"ir", 0x52}, {"rs232", 0x65}};
    for (const auto& t : tables) {
        sim.SetFaults(unitsim::Faults{});
        sim.ClearLog();
        r = ctl({std::string(t.what), "save", path("table")});
        EXPECT_EQ(r.exit, 0) << t.what << ": " << r.err;
        EXPECT_EQ(sim.ReceivedFrames(), Session({{0x58, t.read}, {0x58, t.read}})) << t.what;
        sim.ClearLog();
        r = ctl({"--no-verify", std::string(t.what), "save", path("table")});
        EXPECT_EQ(r.exit, 0) << t.what << ": " << r.err;
        EXPECT_EQ(sim.ReceivedFrames(), Session({{0x58, t.read}})) << t.what;
    }
}

// A state the unit reports with values outside their ranges: state prints it
// and fails naming them, a store refuses to keep it, a set goes on with a
// note.
TEST_F(CtlDevice, OutOfRangeStateIsNamed) {
    unitsim::UnitState state = sim.State();
    // center_delay is changed both in the state and in the live program copy; pitch is changed as
    // well.
    state.current[unitsim::cs::kCenterDelay] = 255;
    state.current[unitsim::cs::kLiveProgram + unitsim::pr::kCenterDelay] = 255;
    state.current[unitsim::cs::kPitch] = 20;
    sim.SetState(state);
    const std::string line = "Delay (center_delay) is 255; allowed: 0..42.";

    CtlRun r = ctl({"state"});
    EXPECT_EQ(r.exit, 3);
    // state still prints the values, then fails with exit 3, naming each one out of range on a
    // line of its own.
    EXPECT_EQ(ParseJson(r.out).at("center_delay").get<std::int64_t>(), 255);
    EXPECT_EQ(r.err, std::string("melkaronctl: state: the unit reported values outside their "
                                 "ranges:\n") +
                         line + "\nPitch (pitch) is 20; allowed: 0..14.\n");

    sim.ClearLog();
    // The store is refused after the two reads: no store frame, and slot 7 stays unused.
    r = ctl({"store", "7", "Kept"});
    EXPECT_EQ(r.exit, 3);
    EXPECT_TRUE(StartsWith(r.err, std::string("melkaronctl: store: the unit reported values "
                                              "outside their ranges; nothing was stored:\n")))
        << r.err;
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
    EXPECT_FALSE(sim.State().programs[6].used);

    // A set goes ahead with exit 0 and a note, and its value replaces the bad one.
    r = ctl({"set", "center_delay", "10"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(Contains(r.err, std::string("melkaronctl: note: the unit reported values "
                                            "outside their ranges: ") +
                                    line))
        << r.err;
    EXPECT_EQ(sim.State().current[unitsim::cs::kCenterDelay], 10);
}

// Standard output a pipe whose reader has gone: the command runs and
// disconnects, then ends quietly with 141 (as a shell reports SIGPIPE).
TEST_F(CtlDevice, AClosedOutputEndsItQuietlyAfterTheCleanUp) {
    int out[2];
    int err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    ::close(out[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const std::string program(MELKARONCTL_PATH);
    const std::string port = device();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--port"),
                    const_cast<char*>(port.c_str()), const_cast<char*>("state"), nullptr};
    // The test's own handlers stay out of the child: SIGPIPE as a shell leaves it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Only SIGPIPE is reset to its default here; the signal mask is left as posix_spawn passes it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // environ directly: the child gets the test's own environment, not the fixture's env().
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    char buf[256];
    // One read of up to 256 bytes after the exit; 0 means the program wrote nothing to standard
    // error.
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    ::close(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // 141 is 128 plus SIGPIPE's 13, returned as a normal exit code, not as death by that signal.
    EXPECT_EQ(WEXITSTATUS(status), 141);
    EXPECT_EQ(n, 0) << std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    // The state reads still took place, and the session ended with its disconnect.
    EXPECT_EQ(sim.ReceivedFrames(), Session({kReadState, kReadState}));
}

// Without a backup nothing is loaded.
TEST_F(CtlDevice, NoBackupNoLoad) {
    ASSERT_TRUE(WriteAll(path("full.mf"), melkaron::encodeMemoryFile(AsBytes(FullImage()))));
    const unitsim::UnitState was = sim.State();
    struct Case {
        const char* name;
        int skipBlock;         // of the backup read
        std::string dataHome;  // empty: the test's own
        int exit;
        std::string error;
    };
    ASSERT_TRUE(WriteAll(path("not-a-folder"), "x"));
    const Case cases[] = {
        {"unreadable", 5, std::string(), 3,
         std::string("melkaronctl: memory load: the unit's memory could not be read for the "
                     "backup: Wrong command.")},
        {"unwritable", -1, path("not-a-folder"), 4,
         std::string("melkaronctl: memory load: the backup of the unit's memory could not be "
                     "written: ")},
    };
    for (const Case& c : cases) {
        unitsim::Faults f;
        f.skip_block = c.skipBlock;
        sim.SetFaults(f);
        sim.ClearLog();
        Env e = env();
        if (!c.dataHome.empty()) e["XDG_DATA_HOME"] = c.dataHome;
        const CtlRun r = RunCtl(portArgs(sim) + Args{"memory", "load", path("full.mf")}, e);
        EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
        const Args lines = Parts(r.err, '\n');
        ASSERT_EQ(lines.size(), 2) << c.name << ": " << r.err;
        EXPECT_TRUE(StartsWith(lines[0], c.error)) << lines[0];
        EXPECT_EQ(lines[1], "nothing was loaded; the unit's memory is as before");
        const Frames frames = sim.ReceivedFrames();
        // The load frame was never sent, and the session still ends with a disconnect.
        EXPECT_EQ(std::find(frames.begin(), frames.end(), (Bytes{0x58, 0x35})), frames.end())
            << c.name;
        EXPECT_EQ(frames.back(), kDisconnect) << c.name;
        EXPECT_EQ(sim.State().programs, was.programs) << c.name;
    }
}

// Passwords from standard input and from the environment, right and wrong:
// they reach the unit, and never any output.
TEST_F(CtlDevice, PasswordsFromStandardInputAndTheEnvironment) {
    struct Step {
        Args args;
        std::string input;
        std::string password;  // MELKARON_PASSWORD, unset when empty
        std::string newPassword;
        int exit;
        bool locked;  // afterwards
        const char* admin;
    };
    const std::string unlock = "unlock";
    const std::string admin = "admin";
    const std::string change = "admin-password";
    // Steps run in order on one unit. "-" reads a password from standard input, one line per "-";
    // without "-" the environment variables supply it.
    const Step steps[] = {
        {{"lock", "-", "0x1f", "3"}, "Q7x9\n", {}, {}, 0, true, "0000"},
        {{unlock}, {}, "Wr0n", {}, 3, true, "0000"},
        {{unlock}, {}, {}, {}, 1, true, "0000"},
        {{unlock, "-"}, "Q7x9\r\n", {}, {}, 0, false, "0000"},
        {{change, "-", "-"}, "0000\nZ3k8\n", {}, {}, 0, false, "Z3k8"},
        {{admin, "-"}, "Q7x9\n", {}, {}, 3, false, "Z3k8"},
        {{admin}, {}, "Z3k8", {}, 0, false, "Z3k8"},
        {{change}, {}, "Z3k8", "K5m2", 0, false, "K5m2"},
        {{admin, "-"}, "K5m2K\n", {}, {}, 1, false, "K5m2"},
        {{admin, "-"}, {}, {}, {}, 1, false, "K5m2"},
    };
    const Args secrets{"Q7x9", "Wr0n", "Z3k8", "K5m2"};
    for (const Step& step : steps) {
        const std::string what = Join(step.args, " ");
        Env e = env();
        if (!step.password.empty()) e["MELKARON_PASSWORD"] = step.password;
        if (!step.newPassword.empty()) {
            e["MELKARON_NEW_PASSWORD"] = step.newPassword;
        }
        // The frame count before each step, so a step with exit 1 must add no frames.
        const size_t framesBefore = sim.ReceivedFrames().size();
        const CtlRun r = RunCtl(portArgs(sim) + step.args, e, step.input);
        EXPECT_EQ(r.exit, step.exit) << what << ": " << r.err;
        if (step.exit != 0) ExpectErrorLine(r);
        if (step.exit == 1) {
            EXPECT_EQ(sim.ReceivedFrames().size(), framesBefore) << what;
        }
        // No password value used in these steps may appear in either output stream.
        for (const std::string& secret : secrets) {
            EXPECT_FALSE(Contains(r.out, secret) || Contains(r.err, secret))
                << what << ": " << r.err;
        }
        EXPECT_EQ(sim.State().PanelLocked(), step.locked) << what;
        const auto pw = sim.State().admin_password;
        EXPECT_EQ(std::string(pw.begin(), pw.end()), step.admin) << what;
    }
    bool sawLock = false;
    for (const Bytes& f : sim.ReceivedFrames()) {
        sawLock |= f == Bytes{0x54, 0x7A, 0x1F, 0x03, 'Q', '7', 'x', '9'};
    }
    EXPECT_TRUE(sawLock);

    // A unit that does not answer: the error names the step, not the password.
    unitsim::Faults f;
    f.silent = true;
    sim.SetFaults(f);
    Env e = env();
    e["MELKARON_PASSWORD"] = "K5m2";
    const CtlRun r = RunCtl(portArgs(sim) + Args{admin}, e);
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, "melkaronctl: connect: the unit did not reply (No respond.)\n");
}

// A pseudo-terminal as standard input: what the user types goes in at the
// master.
struct TypingTerminal {
    TypingTerminal() {
        // Opens a pseudo-terminal pair; path holds the slave's name, which Running opens as the
        // child's standard input.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        path = ptsname(master);
        // The test keeps the slave open too, so it can read the terminal's settings while the
        // program runs.
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~TypingTerminal() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    bool ok() const { return master >= 0 && slave >= 0; }
    void type(const char* line) const {
        const size_t n = std::strlen(line);
        ASSERT_EQ(write(master, line, n), static_cast<ssize_t>(n));
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

// A new panel password typed on a terminal is asked for twice: a typing
// error sends nothing, the same password twice locks the panel.
TEST_F(CtlDevice, NewPasswordOnATerminalIsTypedTwice) {
    // First two different passwords, then the same one twice, each on a fresh terminal.
    for (const bool same : {false, true}) {
        TypingTerminal terminal;
        ASSERT_TRUE(terminal.ok());
        sim.ClearLog();
        Streams typed;
        typed.inputFile = terminal.path.c_str();
        Running p(portArgs(sim) + Args{"lock", "-", "0x01", "0"}, env(), typed);
        ASSERT_TRUE(p.started());
        // Each line is typed only after its prompt appears on standard error.
        ASSERT_TRUE(p.awaitError("Panel password: ")) << p.errors();
        terminal.type("Ab12\n");
        ASSERT_TRUE(p.awaitError("Panel password again: ")) << p.errors();
        terminal.type(same ? "Ab12\n" : "Ab13\n");
        const CtlRun r = p.finish(std::chrono::seconds(20));
        const std::string& err = r.err;
        if (same) {
            EXPECT_EQ(r.exit, 0) << err;
            EXPECT_TRUE(sim.State().PanelLocked());
        } else {
            EXPECT_EQ(r.exit, 1);
            EXPECT_TRUE(EndsWith(
                err, "melkaronctl: lock: the two passwords typed differ; nothing was sent\n"))
                << err;
            // After a mismatch the unit received no bytes at all, not even a connect.
            EXPECT_TRUE(sim.ReceivedBytes().empty());
        }
    }
}

// A password typed on a terminal: not echoed while it is read, and the
// terminal's echo is back afterwards, also when the read is interrupted.
struct TerminalCase {
    const char* name;
    bool answer;  // else SIGINT at the prompt
    int exit;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class CtlTerminal : public CtlDevice, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(CtlTerminal, PasswordIsNotEchoedAndEchoComesBack) {
    const TerminalCase& c = GetParam();
    const TypingTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    const int master = terminal.master;
    const int slave = terminal.slave;
    const std::string slavePath = terminal.path;
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    // Echo is on at the start, so the check after the run shows it was restored.
    ASSERT_TRUE(t.c_lflag & ECHO);

    Streams typed;
    typed.inputFile = slavePath.c_str();
    Running p(portArgs(sim) + Args{"admin", "-"}, env(), typed);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.awaitError("Administrator password: ")) << p.errors();
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    // Checked while the program waits at the prompt.
    EXPECT_FALSE(t.c_lflag & ECHO) << "echo while the password is read";
    if (c.answer) {
        ASSERT_EQ(write(master, "0000\n", 5), 5);
    } else {
        p.signal(SIGINT);
    }
    const CtlRun r = p.finish(std::chrono::seconds(20));
    EXPECT_EQ(r.exit, c.exit);
    const std::string& err = r.err;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    // Echo is back on, both after an answer and after SIGINT.
    EXPECT_TRUE(t.c_lflag & ECHO) << "echo back on";

    std::string shown;
    pollfd pfd{master, POLLIN, 0};
    char buf[256];
    // Reads, without waiting, what the terminal echoed back to the master.
    while (poll(&pfd, 1, 0) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_FALSE(Contains(shown, "0000")) << shown;
    if (!c.answer) {
        EXPECT_TRUE(EndsWith(err, "melkaronctl: admin: interrupted; nothing was sent\n")) << err;
        EXPECT_TRUE(sim.ReceivedBytes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CtlTerminal,
                         ::testing::Values(TerminalCase{"Typed", true, 0},
                                           TerminalCase{"Interrupted", false, 130}),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

TEST_F(CtlDevice, DeviceServersByAddressAndWhatFailsNamesTheHost) {
    unitsim::Simulator served(6);
    // The simulator is served over TCP and reached through the path it reports.
    ASSERT_TRUE(served.StartTcp(0)) << served.LastError();
    const CtlRun r = RunCtl({"--port", std::string(served.DevicePath()), "programs"}, env());
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(StartsWith(r.out, "01  used  Pop Vocal\n")) << r.out;

    const std::string nobody = Fill("tcp://127.0.0.1:%1", testsupport::FreeTcpPort());
    const CtlRun refused = RunCtl({"--port", nobody, "state"}, env());
    EXPECT_EQ(refused.exit, 2);
    EXPECT_TRUE(Contains(refused.err, nobody.substr(6))) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "refused the connection")) << refused.err;

    // The server goes away in the middle: the port is named as lost.
    served.Disconnect();
    const CtlRun gone = RunCtl({"--port", std::string(served.DevicePath()), "state"}, env());
    EXPECT_EQ(gone.exit, 2);
    EXPECT_TRUE(Contains(gone.err, std::string(served.DevicePath().substr(6)))) << gone.err;
}
