// backup and restore of a venue: three simulated units, one of them silent,
// through the built melkaronctl.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <memory>
#include <regex>
#include <vector>

#include "ctl_support.h"
#include "senlink/senlink.h"
#include "tools/ctl_fleet.h"
#include "tools/ctl_options.h"
#include "unitsim/simulator.h"

namespace {

// A unit unlike the factory one in everything a backup holds.
unitsim::UnitState Changed(int n) {
    // Each part is altered by n. For n = 1: program 1 is copied into slot 11, byte 64 of preset 1
    // becomes 'B', the IR codes rotate left by 2, the RS-232 codes from index 16 on rotate left by
    // 2, and the logo starts with '1'.
    unitsim::UnitState s = unitsim::DefaultUnitState();
    s.programs[10 + n] = s.programs[n];
    s.presets[n][64] = static_cast<uint8_t>('A' + n);
    std::rotate(s.ir_codes.begin(), s.ir_codes.begin() + 1 + n, s.ir_codes.end());
    std::rotate(s.rs232_codes.begin() + 16, s.rs232_codes.begin() + 17 + n, s.rs232_codes.end());
    s.logo[0] = static_cast<uint8_t>('0' + n);
    return s;
}

// Compares only the five parts a backup holds, so state outside them may differ after a restore
// without failing the test.
bool SameBackedUpParts(const unitsim::UnitState& a, const unitsim::UnitState& b) {
    return a.programs == b.programs && a.presets == b.presets && a.ir_codes == b.ir_codes &&
           a.rs232_codes == b.rs232_codes && a.logo == b.logo;
}

class CtlFleet : public testing::Test {
protected:
    // Units 0 and 1 get distinct changed states, so a file written to the wrong unit's folder
    // shows up as a mismatch. Unit 2 keeps its state but is made silent, so it never replies.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        for (auto& sim : sims_) ASSERT_TRUE(sim.Start()) << sim.LastError();
        sims_[0].SetState(Changed(0));
        sims_[1].SetState(Changed(1));
        unitsim::Faults silent;
        silent.silent = true;
        sims_[2].SetFaults(silent);
    }

    std::string Port(int i) const { return std::string(sims_[i].DevicePath()); }
    Args AllPorts() const {
        Args args;
        // Repeats "--port" once per unit in order 0, 1, 2, which is also the order the JSON
        // results are checked in.
        for (int i = 0; i < 3; ++i) args = args + Args{"--port", Port(i)};
        return args;
    }
    std::string Folder(int i) const {
        // Mirrors how the tool names a unit's folder inside the venue, so tests can find or rule
        // out that folder.
        return dir_.filePath("venue/" + melkaronctl::unitFolderName(Port(i)));
    }
    Env Environment() const {
        Env e = SystemEnvironment();
        // Points the data home into the temp dir, so the pre-restore memory backups checked later
        // land under dir_/data and not in the real user's data.
        e["XDG_DATA_HOME"] = dir_.filePath("data");
        return e;
    }
    std::string InFolder(int i, const char* name) const {
        return (fs::path(Folder(i)) / name).string();
    }

    TempDir dir_;
    std::array<unitsim::Simulator, 3> sims_{unitsim::Simulator(6), unitsim::Simulator(6),
                                            unitsim::Simulator(6)};
};

}  // namespace

TEST(FleetFolders, NamesAreSafeAndTellThePortsApart) {
    EXPECT_EQ(melkaronctl::unitFolderName("/dev/ttyUSB0"), "dev_ttyUSB0");
    EXPECT_EQ(melkaronctl::unitFolderName("tcp://10.0.0.7:4001"), "tcp_10.0.0.7_4001");
    EXPECT_EQ(melkaronctl::unitFolderName("rfc2217://[fd00::7]:2217"), "rfc2217_fd00_7_2217");
    EXPECT_EQ(melkaronctl::unitFolderName("../.."), "port.._..");
}

TEST(FleetOptions, SeveralPortsOnlyForBackupAndRestore) {
    using melkaronctl::parseCommandLine;
    // Two distinct ports are allowed for backup only; "state" with two ports, a repeated port, and
    // a --com restore are all refused by parsing.
    const Args two = {"--port", "/dev/a", "--port", "/dev/b"};
    EXPECT_TRUE(parseCommandLine(two + Args{"backup", "d"}).ok());
    EXPECT_FALSE(parseCommandLine(two + Args{"state"}).ok());
    EXPECT_FALSE(parseCommandLine({"--port", "/dev/a", "--port", "/dev/a", "backup", "d"}).ok());
    EXPECT_FALSE(parseCommandLine({"--com", "1", "restore", "d"}).ok());
}

TEST_F(CtlFleet, BackupAndRestoreGoOnWhereOneUnitIsSilentAndNameIt) {
    const std::string venue = dir_.filePath("venue");
    const CtlRun backup = RunCtl(AllPorts() + Args{"backup", venue}, Environment());
    // The two live units still succeed; only the silent one counts as failed, and no folder is
    // made for it.
    EXPECT_EQ(backup.exit, melkaronctl::kExitSomeUnitsFailed) << backup.err;
    EXPECT_TRUE(Contains(backup.err, "1 of 3 units failed")) << backup.err;
    EXPECT_TRUE(Contains(backup.err, Port(2) + ": connect: the unit did not reply (No respond.)"))
        << backup.err;
    EXPECT_FALSE(fs::exists(Folder(2)));

    // Each unit's files are the ones its own commands save, byte for byte.
    for (int i = 0; i < 2; ++i) {
        // Each save command is run on its own against the same unit and must give exactly the
        // bytes the backup stored under that part's file name.
        SCOPED_TRACE(i);
        const struct {
            Args command;
            const char* file;
        } saves[] = {
            {{"memory", "save"}, melkaronctl::kMemoryFileName},
            {{"presets", "save"}, melkaronctl::kPresetsFileName},
            {{"ir", "save"}, melkaronctl::kInfraredFileName},
            {{"rs232", "save"}, melkaronctl::kSerialFileName},
        };
        for (const auto& s : saves) {
            const std::string alone = dir_.filePath(std::string("alone_") + s.file);
            const CtlRun r =
                RunCtl(Args{"--port", Port(i)} + s.command + Args{alone}, Environment());
            ASSERT_EQ(r.exit, 0) << r.err;
            EXPECT_EQ(ReadAll(InFolder(i, s.file)), ReadAll(alone)) << s.file;
        }
        const std::string logo = ReadAll(InFolder(i, melkaronctl::kLogoFileName));
        const auto& unit = sims_[i].State().logo;
        // The logo file holds the unit's 40 logo bytes as two newline-terminated lines of 20 bytes
        // each.
        EXPECT_EQ(logo, std::string(reinterpret_cast<const char*>(unit.data()), 20) + '\n' +
                            std::string(reinterpret_cast<const char*>(unit.data()) + 20, 20) +
                            '\n');
    }

    // The units change; the restore brings back what the backup holds.
    const unitsim::UnitState before[2] = {sims_[0].State(), sims_[1].State()};
    // The new states differ from those backed up, so a restore that did nothing would fail the
    // comparison below.
    sims_[0].SetState(Changed(3));
    sims_[1].SetState(Changed(4));
    const std::string list = dir_.filePath("ports");
    ASSERT_TRUE(
        WriteAll(list, "# the venue\n" + Port(0) + "\n\n" + Port(1) + "\n" + Port(2) + "\n"));
    // Taken before the restore so the run can be shown to have sent the silent unit not a single
    // byte.
    const uint64_t silentBefore = sims_[2].GetCounters().bytes_received;
    const CtlRun restore = RunCtl({"--ports", list, "--json", "restore", venue}, Environment());
    EXPECT_EQ(restore.exit, melkaronctl::kExitSomeUnitsFailed) << restore.err;
    EXPECT_TRUE(Contains(restore.err, Port(2))) << restore.err;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(SameBackedUpParts(sims_[i].State(), before[i])) << i;

    const melkaronctl::Json units = ParseJson(restore.out);
    // One JSON entry per listed unit, in list order, with the silent unit last.
    ASSERT_EQ(units.size(), 3u);
    EXPECT_TRUE(units.at(0).at("ok").get<bool>());
    EXPECT_TRUE(units.at(1).at("ok").get<bool>());
    EXPECT_FALSE(units.at(2).at("ok").get<bool>());
    EXPECT_EQ(units.at(2).at("port").get<std::string>(), Port(2));
    // The silent unit's restore never reached it: its files were missing.
    EXPECT_TRUE(Contains(units.at(2).at("error").get<std::string>(), "nothing was sent"));
    EXPECT_EQ(sims_[2].GetCounters().bytes_received, silentBefore);
    // Each unit's memory went into a backup folder of its own first.
    for (int i = 0; i < 2; ++i) {
        // Exactly one memory-*.mf per unit proves the restore saved each unit's current memory
        // into that unit's own folder before overwriting it.
        const Args names = FileNames(dir_.filePath("data/MORAVINTHELIC/Melkaron/backups/" +
                                                   melkaronctl::unitFolderName(Port(i))));
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) {
                                    return StartsWith(n, "memory-") && EndsWith(n, ".mf");
                                }),
                  1)
            << i;
    }
}

namespace {

// Every byte the unit sent in a `--trace` run, in order.
std::string ReceivedInTrace(const std::string& trace) {
    // Matches a trace line such as "  12.345 ms  RX  30 00": a three-decimal time, "RX", then a
    // run of two-digit upper-case hex bytes. Group 1 captures the hex run.
    static const std::regex rx("^ *\\d+\\.\\d{3} ms  RX  ((?:[0-9A-F]{2} ?)+)");
    std::string bytes;
    for (const std::string& line : Split(trace, '\n')) {
        std::smatch m;
        if (!std::regex_search(line, m, rx)) continue;
        for (const std::string& hex : Split(m.str(1), ' ')) {
            // The captured run can end in a space, which splits into an empty token; skipping it
            // keeps stoi from throwing.
            if (!hex.empty()) bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
        }
    }
    return bytes;
}

// Every file a backup writes, used to seed marker contents and then check that none was replaced.
const char* const kPartNames[] = {melkaronctl::kMemoryFileName, melkaronctl::kPresetsFileName,
                                  melkaronctl::kInfraredFileName, melkaronctl::kSerialFileName,
                                  melkaronctl::kLogoFileName};

}  // namespace

// A line that flips single bits: the logo, like every other part, is read
// until two reads agree, and a logo no two reads agree on writes no file.
TEST_F(CtlFleet, AFlippedBitInTheLogoIsOutvotedOrNoFileIsWritten) {
    unitsim::Simulator& sim = sims_[0];
    const Args backup{"--port", Port(0), "backup", dir_.filePath("venue")};
    // Each call replaces the faults, so only the flips passed in apply. flip_bytes lists
    // reply-byte positions to corrupt during the backup run.
    auto run = [&](std::vector<uint64_t> flips) {
        unitsim::Faults f;
        f.flip_bytes = std::move(flips);
        sim.SetFaults(f);
        return RunCtl(backup, Environment());
    };
    CtlRun r = run({});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Reply bytes of a clean backup; the positions below count within a run's reply stream of this
    // length.
    const uint64_t clean = sim.GetCounters().reply_bytes;
    const std::string logoFile = InFolder(0, melkaronctl::kLogoFileName);
    const std::string logo = ReadAll(logoFile);

    // The logo is the last read, the disconnect's answer after it; the
    // trace of `logo` shows how long that answer is.
    const auto& unitLogo = sim.State().logo;
    const std::string logoBytes(reinterpret_cast<const char*>(unitLogo.data()), 40);
    sim.SetFaults(unitsim::Faults{});
    const CtlRun traced = RunCtl({"--port", Port(0), "--trace", "logo"}, Environment());
    ASSERT_EQ(traced.exit, 0) << traced.err;
    const std::string received = ReceivedInTrace(traced.err);
    const std::size_t at = received.rfind(logoBytes);
    ASSERT_NE(at, std::string::npos) << traced.err;
    // The bytes after the logo in the traced run are the disconnect's answer. For 100 bytes
    // received with the logo found at 50, tail is 100 − 50 − 40 = 10. Counting tail plus 20 back
    // from the end of a clean backup lands mid-logo in its last read.
    const uint64_t tail = static_cast<uint64_t>(received.size() - at - 40);
    // The middle of the second read's logo.
    const uint64_t inSecond = clean - tail - 20;

    // With one flip in that read, the logo no longer matches and a further read is taken; two
    // matching reads then outvote it, so the file is unchanged.
    r = run({inSecond});
    EXPECT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(sim.GetCounters().bytes_flipped, 1u);
    // Extra reply bytes over the clean run, i.e. the length of one more logo read, later used as
    // the stride between reads.
    const uint64_t perRead = sim.GetCounters().reply_bytes - clean;
    EXPECT_GE(perRead, 40u) << "a third read";
    EXPECT_EQ(ReadAll(logoFile), logo);

    // No two reads agree: the old files stay.
    std::string old[std::size(kPartNames)];
    for (size_t i = 0; i < std::size(kPartNames); ++i) {
        old[i] = std::string("kept ") + kPartNames[i];
        // Marker contents reveal whether the failing backup rewrote any part's file.
        ASSERT_TRUE(WriteAll(InFolder(0, kPartNames[i]), old[i]));
    }
    const uint64_t flipped = sim.GetCounters().bytes_flipped;
    // One flip per read, at logo offsets shifted by 0, 1 and 2, so every read is corrupted in a
    // different byte and no two agree.
    r = run({inSecond - perRead, inSecond + 1, inSecond + perRead + 2});
    EXPECT_EQ(r.exit, melkaronctl::kExitSomeUnitsFailed);
    EXPECT_EQ(sim.GetCounters().bytes_flipped, flipped + 3);
    EXPECT_TRUE(Contains(r.err, Port(0) + std::string(": logo: could not be read: the reads gave "
                                                      "different data, so the line is "
                                                      "unreliable; no file was written")))
        << r.err;
    // All five files keep their markers, so one unreadable part stops every file for that unit
    // from being written.
    for (size_t i = 0; i < std::size(kPartNames); ++i) {
        EXPECT_EQ(ReadAll(InFolder(0, kPartNames[i])), old[i]);
    }
}

// SIGINT while two units are backed up: each is told to cancel and
// disconnected, no file is written, and the error names what each did.
TEST_F(CtlFleet, AnInterruptedBackupCancelsAndDisconnectsEveryUnit) {
    unitsim::Faults slow;
    // The 20 ms delay on every reply keeps the backup running long enough to be interrupted
    // mid-read.
    slow.reply_delay_ms = 20;  // the memory reads take well over a second
    for (int i = 0; i < 2; ++i) {
        sims_[i].SetFaults(slow);
        sims_[i].ClearLog();
    }
    const std::string venue = dir_.filePath("venue");
    Running run({"--port", Port(0), "--port", Port(1), "backup", venue}, Environment());
    ASSERT_TRUE(run.started());
    // Disconnect, connect, the memory read; then three blocks asked for.
    for (int i = 0; i < 2; ++i) {
        const uint64_t frames = sims_[i].GetCounters().frames_received + 3;
        ASSERT_TRUE(sims_[i].WaitForCounters(
            [frames](const unitsim::Counters& c) { return c.frames_received >= frames; },
            std::chrono::seconds(20)));
        const uint64_t at = sims_[i].GetCounters().bytes_received;
        // Waiting for three more bytes past the third frame places the signal inside the memory
        // read for both units.
        ASSERT_TRUE(sims_[i].WaitForBytes(at + 3, std::chrono::seconds(20)));
    }
    run.signal(SIGINT);
    const CtlRun r = run.finish();
    // 130 is the shell convention for termination by SIGINT (128 + 2); stdout stays empty, so no
    // partial result is printed.
    EXPECT_EQ(r.exit, 130) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;

    const std::vector<uint8_t> disconnect{0x30, 0x00};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> bytes = sims_[i].ReceivedBytes();
        // Each unit must have seen the cancel byte and then the disconnect frame 0x30 0x00 as its
        // very last frame.
        EXPECT_NE(std::find(bytes.begin(), bytes.end(), LINK_CANCEL), bytes.end());
        const auto frames = sims_[i].ReceivedFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), disconnect);
        EXPECT_FALSE(fs::exists(Folder(i)));
    }
    const Args lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[0], "melkaronctl: backup: interrupted");
    for (int i = 0; i < 2; ++i) {
        // "  PORT: interrupted during STEP; no file was written"
        const std::string head = "  " + Port(i) + ": interrupted during ";
        const std::string tail = "; no file was written";
        const std::string& line = lines[1 + i];
        // The step text must be non-empty and contain no ';' of its own; the only ';' allowed is
        // the one in the tail.
        EXPECT_TRUE(StartsWith(line, head) && EndsWith(line, tail) &&
                    line.size() > head.size() + tail.size() &&
                    CountOf(line.substr(head.size()), ';') == 1)
            << line;
    }
}

// A logo.txt the unit's display cannot show is refused as `logo set`
// refuses it, before anything goes to the unit.
TEST_F(CtlFleet, ARestoreRefusesALogoTheDisplayCannotShow) {
    const std::string venue = dir_.filePath("venue");
    const CtlRun backup = RunCtl({"--port", Port(0), "backup", venue}, Environment());
    ASSERT_EQ(backup.exit, 0) << backup.err;
    const std::string logoFile = InFolder(0, melkaronctl::kLogoFileName);
    // Two lines of 20 bytes, as a backup writes them.
    auto file = [](std::string line1, std::string line2) {
        // Pads each line to 20 bytes with spaces but never shortens it, so a case can still
        // produce a long or short line on purpose.
        line1.resize(std::max<std::size_t>(line1.size(), 20), ' ');
        line2.resize(std::max<std::size_t>(line2.size(), 20), ' ');
        return line1 + '\n' + line2 + '\n';
    };
    const struct {
        std::string logo;
        const char* why;
    } cases[] = {
        {file("\x1b[2J\x1b[31mHACKED", "x"), "line 1 holds a control character (\\x1b)"},
        {file("x", std::string("NUL\0inside", 10)), "line 2 holds a control character (\\x00)"},
        {file("bell\x07", "x"), "line 1 holds a control character (\\x07)"},
        {file("x", "delete\x7f"), "line 2 holds a control character (\\x7f)"},
        {file("\xff\xff", "x"), "line 1 holds characters the unit's display cannot show"},
        {file("\xd6\xd0\xce\xc4", "x"),
         "line 1 holds characters the unit's display cannot show: \xe4\xb8\xad \xe6\x96\x87"},
        {"short\n" + file("x", "x"), "must hold two lines of 20 bytes"},
    };
    // Taken once before all cases, so a single byte sent by any refused restore would show up.
    const uint64_t before = sims_[0].GetCounters().bytes_received;
    const unitsim::UnitState state = sims_[0].State();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(WriteAll(logoFile, c.logo));
        const CtlRun r = RunCtl({"--port", Port(0), "restore", venue}, Environment());
        EXPECT_EQ(r.exit, melkaronctl::kExitSomeUnitsFailed);
        // Each refusal names the logo file and reason, with control bytes written in escaped form
        // such as \x1b.
        EXPECT_TRUE(Contains(r.err, logoFile + ": " + c.why)) << r.err;
        EXPECT_TRUE(Contains(r.err, "; nothing was sent")) << r.err;
        // Escaped, never raw, in the message too.
        EXPECT_FALSE(Contains(r.err, "\x1b"));
    }
    EXPECT_EQ(sims_[0].GetCounters().bytes_received, before);
    // After every case the unit's whole state is as it was: nothing from the venue reached it.
    EXPECT_EQ(sims_[0].State(), state);
}
