// The unit's factory state and its state file.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "pc_side.h"

namespace unitsim_test {
namespace {

namespace cs = unitsim::cs;
namespace pr = unitsim::pr;

// Copies exactly n bytes from p, so fixed-width fields are compared with their trailing spaces
// kept.
std::string Str(const uint8_t* p, size_t n) { return std::string(p, p + n); }

// Makes a fresh private directory under /tmp when constructed and removes its entries and itself
// when destroyed, so each test works on its own files and leaves none behind.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/unitsim-test-XXXXXX";
        // mkdtemp rewrites the XXXXXX in pattern in place and returns null on failure, in which
        // case path_ stays empty.
        path_ = ::mkdtemp(pattern) ? pattern : "";
    }
    // Clears one level only: each entry is unlinked, and if unlink fails, as it does for the
    // directory made by a not-regular-file case, rmdir is tried instead; the directory itself goes
    // last, once empty.
    ~TempDir() {
        if (DIR* d = ::opendir(path_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                const std::string entry = path_ + "/" + name;
                // Short-circuit order means "." and ".." are never touched, and rmdir is reached
                // only when unlink returned nonzero.
                if (name != "." && name != ".." && ::unlink(entry.c_str()) != 0) {
                    ::rmdir(entry.c_str());
                }
            }
            ::closedir(d);
        }
        ::rmdir(path_.c_str());
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Returns entry names without "." and "..", in readdir order, which is unspecified; a caller
    // comparing several names sorts them first.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(d);
        }
        return names;
    }

private:
    std::string path_;
};

// Writes text byte for byte in binary mode, truncating any existing file; the temporary stream
// closes at the end of the statement, and failures go unreported.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Pins chosen factory values, an unlocked panel, and agreement between fields stored in both the
// current table and the live program.
TEST(UnitStateTest, FactoryStateIsAPlausibleUnit) {
    const auto s = unitsim::DefaultUnitState();
    EXPECT_EQ(s.current[cs::kMicVol], 26);
    EXPECT_EQ(s.current[cs::kMusicVol], 30);
    EXPECT_EQ(s.current[cs::kMusicBalance], 20);
    EXPECT_EQ(s.current[cs::kPitch], 7);
    EXPECT_EQ(s.current[cs::kSubwVol], 30);  // 0 dB
    EXPECT_EQ(s.current[cs::kMusicEqGain1], 12);
    EXPECT_EQ(s.Live()[pr::kType], 32);
    EXPECT_EQ(s.Live()[pr::kMicEqGain1], 9);
    EXPECT_EQ(s.Live()[pr::kMarker], 0xAA);
    EXPECT_FALSE(s.PanelLocked());
    // Values held twice agree.
    EXPECT_EQ(s.current[cs::kMusicBalance], s.Live()[pr::kMusicBalance]);
    EXPECT_EQ(s.current[cs::kMusicEqFreq2], s.Live()[pr::kMusicEqFreq2]);

    // Every used program name must be printable ASCII (0x20 to 0x7E) with no leading space, and at
    // least three slots must be used.
    int used = 0;
    for (const auto& p : s.programs) {
        if (!p.used) continue;
        ++used;
        for (uint8_t c : p.name) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
        EXPECT_NE(p.name[0], ' ');
    }
    EXPECT_GE(used, 3);
    // A preset's name occupies its bytes 64 to 79, padded with spaces to 16.
    EXPECT_EQ(Str(s.presets[0].data() + 64, 16), "Studio Echo     ");
    EXPECT_EQ(Str(s.logo.data(), 20), "MELKARON KARAOKE    ");
    EXPECT_EQ(Str(s.logo.data() + 20, 20), "DEMO UNIT           ");
    EXPECT_EQ(Str(s.admin_password.data(), 4), "0000");
    // Neighbouring entries among the first 48 IR codes must differ.
    for (size_t i = 1; i < 48; ++i) EXPECT_NE(s.ir_codes[i], s.ir_codes[i - 1]);
}

// Starts from the factory state and changes current values, the panel lock, a filled slot 17 with
// high-bit name bytes, an emptied slot 0, and the last byte of presets, power_on, ir_codes and
// logo, so a round trip that drops or shortens any of them breaks equality.
unitsim::UnitState ChangedState() {
    auto s = unitsim::DefaultUnitState();
    s.current[cs::kMicVol] = 3;
    s.SetPanelLocked(true);
    s.programs[17].used = true;
    s.programs[17].record.fill(0x5A);
    s.programs[17].name = {0xD0, 0xA1, 0xB7, 0xBF, 0xBC, 0xE4, 'A', ' ', ' ', ' '};  // GBK
    s.programs[0] = unitsim::ProgramSlot{};
    s.presets[6][79] = 0xFE;
    s.power_on[63] = 0x01;
    s.ir_codes[47] = 0xFF;
    s.rs232_codes[0] = 0x80;
    s.logo[39] = '!';
    s.admin_password = {'a', 'b', 'c', 'd'};
    s.lock_password = {'1', ' ', ' ', ' '};
    return s;
}

// Serializing and parsing again must give an equal state; the parser's error is printed if it
// fails.
TEST(UnitStateTest, TextRoundTrip) {
    const auto s = ChangedState();
    unitsim::UnitState back;
    std::string error;
    ASSERT_TRUE(unitsim::ParseState(unitsim::SerializeState(s), &back, &error)) << error;
    EXPECT_EQ(back, s);
}

// The second save replaces an existing file; afterwards unit.state must be the directory's only
// entry, so nothing written along the way may remain.
TEST(UnitStateTest, FileRoundTripThroughSimulatorLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.File("unit.state");
    unitsim::Simulator a, b;
    a.SetState(ChangedState());
    std::string error;
    ASSERT_TRUE(a.SaveState(path, &error)) << error;
    ASSERT_TRUE(a.SaveState(path, &error)) << error;  // replaces the file
    ASSERT_TRUE(b.LoadState(path, &error)) << error;
    EXPECT_EQ(b.State(), ChangedState());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"unit.state"});
}

// The subdirectory does not exist, so the save fails, and the error must name the path as given.
TEST(UnitStateTest, SaveIntoMissingDirectoryFailsWithReason) {
    TempDir dir;
    unitsim::Simulator sim;
    std::string error;
    EXPECT_FALSE(sim.SaveState(dir.File("missing/unit.state"), &error));
    EXPECT_NE(error.find("missing/unit.state"), std::string::npos) << error;
}

// One bad input: a label for SCOPED_TRACE, a function deriving the bad text from a good file, and
// a substring the error must contain.
struct Malformed {
    const char* name;
    std::string (*make)(const std::string& good);
    const char* message;
};

// Rebuilds text line by line, replacing each line that starts with key plus a space by line;
// rfind(..., 0) == 0 is a prefix test. Example: key "program.3" matches "program.3 ..." but not
// "program.30 ...". Every output line ends in "\n".
std::string ReplaceLine(const std::string& text, const std::string& key, const std::string& line) {
    std::istringstream in(text);
    std::string out, l;
    while (std::getline(in, l)) out += (l.rfind(key + " ", 0) == 0 ? line : l) + "\n";
    return out;
}

// Each case goes both to ParseState and, through a file, to Simulator::LoadState; both must fail,
// explain why, and leave the target at the factory state.
TEST(UnitStateTest, MalformedFilesAreRefusedWithAClearMessage) {
    const Malformed cases[] = {
        {"empty", [](const std::string&) { return std::string(); }, "empty"},
        {"binary junk",
         [](const std::string&) {
             // The literal is split so the escape \x7f is not extended by the hex-digit letters
             // after it, and the length 6 fixes the byte count.
             return std::string(
                 "\x7f"
                 "ELF\x01\x02",
                 6);
         },
         "not a unit simulator state file"},
        {"other version",
         [](const std::string& g) { return "melkaron-unitsim-state 2" + g.substr(g.find('\n')); },
         "version"},
        {"missing key", [](const std::string& g) { return ReplaceLine(g, "logo", ""); },
         "\"logo\" is missing"},
        {"missing program",
         [](const std::string& g) { return ReplaceLine(g, "program.29", "# gone"); }, "program.29"},
        {"twice", [](const std::string& g) { return g + "admin_password 30303030\n"; }, "twice"},
        {"short value",
         [](const std::string& g) {
             // Three bytes where four are required.
             return ReplaceLine(g, "admin_password", "admin_password 303030");
         },
         "4 hexadecimal bytes"},
        {"not hex",
         [](const std::string& g) {
             // 'g' is not a hexadecimal digit, so the message must name the key.
             return ReplaceLine(g, "admin_password", "admin_password 3030303g");
         },
         "admin_password"},
        {"unknown key", [](const std::string& g) { return g + "volume 01\n"; }, "unknown key"},
        {"slot out of range",
         [](const std::string& g) { return ReplaceLine(g, "program.29", "program.30 0 00 00"); },
         "unknown key"},
        {"used flag",
         [](const std::string& g) {
             // The record and name fields hold 128 and 20 hexadecimal digits, so the flag value 2
             // is the field at fault, as the expected message shows.
             const std::string rec(128, '0'), name(20, '0');
             return ReplaceLine(g, "program.3", "program.3 2 " + rec + " " + name);
         },
         "used flag"},
        {"truncated", [](const std::string& g) { return g.substr(0, g.size() / 2); }, ""},
    };
    TempDir dir;
    const std::string good = unitsim::SerializeState(ChangedState());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the factory state lets the check below prove that a failed parse writes
        // nothing to its output.
        unitsim::UnitState parsed = unitsim::DefaultUnitState();
        std::string error;
        EXPECT_FALSE(unitsim::ParseState(c.make(good), &parsed, &error));
        // For "truncated" the expected text is empty and find("") returns 0, so only the failure
        // itself is checked.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(parsed, unitsim::DefaultUnitState());

        const std::string path = dir.File("bad.state");
        WriteFile(path, c.make(good));
        unitsim::Simulator sim;
        error.clear();
        EXPECT_FALSE(sim.LoadState(path, &error));
        // LoadState's message must also name the file it read.
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(sim.State(), unitsim::DefaultUnitState());
    }
}

// Returns the permission, setuid, setgid and sticky bits (07777) of path, following links; it
// returns 0 when stat fails, which matches no expected mode.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(UnitStateTest, SavedFileIsForItsOwnerOnly) {
    TempDir dir;
    const std::string path = dir.File("unit.state");
    WriteFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // With umask 0 during the first save, a mode taken only from the umask would come out 0644 or
    // wider; the existing file must still end at 0600, and so must a new file saved under the
    // restored umask.
    const mode_t old_mask = ::umask(0);
    unitsim::Simulator sim;
    std::string error;
    const bool saved = sim.SaveState(path, &error);
    ::umask(old_mask);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(ModeOf(path), 0600u);
    ASSERT_TRUE(sim.SaveState(dir.File("new.state"), &error)) << error;
    EXPECT_EQ(ModeOf(dir.File("new.state")), 0600u);
}

// outer.state links by absolute path to link.state, which links relatively to real.state; saving
// through outer must keep both links and replace the regular file at the end of the chain with
// mode 0600.
TEST(UnitStateTest, SavingThroughASymbolicLinkReplacesTheFileItNames) {
    TempDir dir;
    const std::string target = dir.File("real.state");
    WriteFile(target, "old");
    ASSERT_EQ(::symlink("real.state", dir.File("link.state").c_str()), 0);  // relative
    ASSERT_EQ(::symlink(dir.File("link.state").c_str(), dir.File("outer.state").c_str()), 0);
    unitsim::Simulator a, b;
    a.SetState(ChangedState());
    std::string error;
    ASSERT_TRUE(a.SaveState(dir.File("outer.state"), &error)) << error;

    struct stat st {};
    ASSERT_EQ(::lstat(dir.File("outer.state").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(dir.File("link.state").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Loading by the target's own path proves the content landed there and not in a new file
    // beside the links.
    ASSERT_TRUE(b.LoadState(target, &error)) << error;
    EXPECT_EQ(b.State(), ChangedState());
    // Sorted because readdir order is unspecified; exactly these three names means no extra file
    // was left.
    auto names = dir.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.state", "outer.state", "real.state"}));
}

// The save must follow the dangling relative link, create later.state with mode 0600, and leave
// link.state a link.
TEST(UnitStateTest, ALinkToAMissingFileCreatesThatFile) {
    TempDir dir;
    ASSERT_EQ(::symlink("later.state", dir.File("link.state").c_str()), 0);
    unitsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.SaveState(dir.File("link.state"), &error)) << error;
    struct stat st {};
    ASSERT_EQ(::lstat(dir.File("link.state").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ModeOf(dir.File("later.state")), 0600u);
}

// A label that becomes the test-name suffix, and a function that makes a non-regular thing at a
// path.
struct NotRegularCase {
    const char* name;
    // Makes the thing at `path`; false when it cannot be made here.
    bool (*make)(const std::string& path);
};

class NotRegularStateFile : public testing::TestWithParam<NotRegularCase> {};

// When make fails, as it always does for "device", the test runs against /dev/null. A load that
// waited on a FIFO for a writer would block, so the one-second bound catches any load that opens
// before refusing.
TEST_P(NotRegularStateFile, IsRefusedAtOnceForLoadingAndSaving) {
    TempDir dir;
    std::string path = dir.File("thing");
    if (!GetParam().make(path)) path = "/dev/null";
    unitsim::Simulator sim;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sim.LoadState(path, &error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(sim.State(), unitsim::DefaultUnitState());

    error.clear();
    // Saving must refuse too; lstat examines path itself, so in the link case the link must remain
    // and not be replaced by a regular file.
    EXPECT_FALSE(sim.SaveState(path, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "the save replaced it";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotRegularStateFile,
    testing::Values(
        NotRegularCase{"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        NotRegularCase{"directory",
                       [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; }},
        NotRegularCase{"device", [](const std::string&) { return false; }},
        NotRegularCase{"link_to_a_fifo",
                       [](const std::string& p) {
                           // The FIFO is created at path + ".fifo", and path becomes an absolute
                           // link to it.
                           return ::mkfifo((p + ".fifo").c_str(), 0600) == 0 &&
                                  ::symlink((p + ".fifo").c_str(), p.c_str()) == 0;
                       }}),
    [](const testing::TestParamInfo<NotRegularCase>& info) {
        return std::string(info.param.name);
    });

// The error must name the path that could not be read.
TEST(UnitStateTest, MissingFileIsReported) {
    unitsim::Simulator sim;
    std::string error;
    EXPECT_FALSE(sim.LoadState("/nonexistent/unit.state", &error));
    EXPECT_NE(error.find("/nonexistent/unit.state"), std::string::npos);
}

// The callback may run on another thread, so calls is guarded by mu and awaited with a two-second
// bound. The 150-byte read must not count; after the acknowledged write the wait ends once the
// count is one, and pitch reads 3.
TEST_F(UnitFixture, StateChangeIsReportedOnceTheExchangeEnds) {
    std::mutex mu;
    std::condition_variable cv;
    int calls = 0;
    sim_.SetStateChangedCallback([&] {
        std::lock_guard<std::mutex> lock(mu);
        ++calls;
        cv.notify_all();
    });
    EXPECT_EQ(Command({0x50, 0x12}, 150).size(), 150u);  // a read changes nothing
    EXPECT_EQ(Command({0x55, 0x19, 0x03}, 1), kAck);
    std::unique_lock<std::mutex> lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(2), [&] { return calls == 1; }));
    EXPECT_EQ(sim_.State().current[cs::kPitch], 3);
}

// The panel lock is cleared before SetState; the 150-byte read must return current exactly, and
// the 40-byte read the logo.
TEST_F(UnitFixture, SetStateIsWhatTheUnitReports) {
    auto s = ChangedState();
    s.SetPanelLocked(false);
    sim_.SetState(s);
    EXPECT_EQ(Command({0x50, 0x12}, 150), Bytes(s.current.begin(), s.current.end()));
    EXPECT_EQ(Command({0x56, 0x29}, 40), Bytes(s.logo.begin(), s.logo.end()));
}

}  // namespace
}  // namespace unitsim_test
