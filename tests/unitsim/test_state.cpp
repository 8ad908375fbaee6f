// The unit's factory state and its state file.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string Str(const uint8_t* p, size_t n) { return std::string(p, p + n); }

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/unitsim-test-XXXXXX";
        path_ = ::mkdtemp(pattern) ? pattern : "";
    }
    ~TempDir() {
        if (DIR* d = ::opendir(path_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
            }
            ::closedir(d);
        }
        ::rmdir(path_.c_str());
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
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

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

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

    int used = 0;
    for (const auto& p : s.programs) {
        if (!p.used) continue;
        ++used;
        for (uint8_t c : p.name) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
        EXPECT_NE(p.name[0], ' ');
    }
    EXPECT_GE(used, 3);
    EXPECT_EQ(Str(s.presets[0].data() + 64, 16), "Studio Echo     ");
    EXPECT_EQ(Str(s.logo.data(), 20), "MELKARON KARAOKE    ");
    EXPECT_EQ(Str(s.logo.data() + 20, 20), "DEMO UNIT           ");
    EXPECT_EQ(Str(s.admin_password.data(), 4), "0000");
    for (size_t i = 1; i < 48; ++i) EXPECT_NE(s.ir_codes[i], s.ir_codes[i - 1]);
}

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

TEST(UnitStateTest, TextRoundTrip) {
    const auto s = ChangedState();
    unitsim::UnitState back;
    std::string error;
    ASSERT_TRUE(unitsim::ParseState(unitsim::SerializeState(s), &back, &error)) << error;
    EXPECT_EQ(back, s);
}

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

TEST(UnitStateTest, SaveIntoMissingDirectoryFailsWithReason) {
    TempDir dir;
    unitsim::Simulator sim;
    std::string error;
    EXPECT_FALSE(sim.SaveState(dir.File("missing/unit.state"), &error));
    EXPECT_NE(error.find("missing/unit.state"), std::string::npos) << error;
}

struct Malformed {
    const char* name;
    std::string (*make)(const std::string& good);
    const char* message;
};

std::string ReplaceLine(const std::string& text, const std::string& key, const std::string& line) {
    std::istringstream in(text);
    std::string out, l;
    while (std::getline(in, l)) out += (l.rfind(key + " ", 0) == 0 ? line : l) + "\n";
    return out;
}

TEST(UnitStateTest, MalformedFilesAreRefusedWithAClearMessage) {
    const Malformed cases[] = {
        {"empty", [](const std::string&) { return std::string(); }, "empty"},
        {"binary junk",
         [](const std::string&) {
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
             return ReplaceLine(g, "admin_password", "admin_password 303030");
         },
         "4 hexadecimal bytes"},
        {"not hex",
         [](const std::string& g) {
             return ReplaceLine(g, "admin_password", "admin_password 3030303g");
         },
         "admin_password"},
        {"unknown key", [](const std::string& g) { return g + "volume 01\n"; }, "unknown key"},
        {"slot out of range",
         [](const std::string& g) { return ReplaceLine(g, "program.29", "program.30 0 00 00"); },
         "unknown key"},
        {"used flag",
         [](const std::string& g) {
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
        unitsim::UnitState parsed = unitsim::DefaultUnitState();
        std::string error;
        EXPECT_FALSE(unitsim::ParseState(c.make(good), &parsed, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(parsed, unitsim::DefaultUnitState());

        const std::string path = dir.File("bad.state");
        WriteFile(path, c.make(good));
        unitsim::Simulator sim;
        error.clear();
        EXPECT_FALSE(sim.LoadState(path, &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(sim.State(), unitsim::DefaultUnitState());
    }
}

TEST(UnitStateTest, MissingFileIsReported) {
    unitsim::Simulator sim;
    std::string error;
    EXPECT_FALSE(sim.LoadState("/nonexistent/unit.state", &error));
    EXPECT_NE(error.find("/nonexistent/unit.state"), std::string::npos);
}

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

TEST_F(UnitFixture, SetStateIsWhatTheUnitReports) {
    auto s = ChangedState();
    s.SetPanelLocked(false);
    sim_.SetState(s);
    EXPECT_EQ(Command({0x50, 0x12}, 150), Bytes(s.current.begin(), s.current.end()));
    EXPECT_EQ(Command({0x56, 0x29}, 40), Bytes(s.logo.begin(), s.logo.end()));
}

}  // namespace
}  // namespace unitsim_test
