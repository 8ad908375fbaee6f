// melkaronctl --trace against the simulated unit: the exchange on standard
// error, named, with the command's own output and exit status unchanged.

#include <gtest/gtest.h>

#include <regex>

#include "ctl_support.h"
#include "senlink/senlink.h"
#include "tools/ctl_options.h"
#include "unitsim/simulator.h"

namespace {

// Prepends `--port` with this fixture's simulator device path, so every run reaches the unit
// started in SetUp; the test's own arguments follow it.
CtlRun ctl(const unitsim::Simulator& sim, const Args& args) {
    return RunCtl(Args{"--port", sim.DevicePath()} + args);
}

// "    12.345 ms  TX  53 77 ...  name"
const std::regex kLine("^ *(\\d+\\.\\d{3}) ms  (TX|RX)  ((?:[0-9A-F]{2} ?)+) +(\\S.*)$");

// One parsed trace line: the milliseconds column, the direction, the byte column with trailing
// spaces removed, and the rest of the line as the name.
struct Line {
    double ms;
    std::string dir;
    std::string hex;
    std::string name;
};

// Every non-empty line of standard error must match kLine, or a failure naming that text is
// recorded. Lines that do not match are dropped, so the remaining checks still run. Empty pieces,
// such as the one after a final newline, are skipped.
std::vector<Line> traceLines(const std::string& err) {
    std::vector<Line> lines;
    for (const std::string& text : Split(err, '\n')) {
        if (text.empty()) continue;
        std::smatch m;
        const bool matched = std::regex_match(text, m, kLine);
        EXPECT_TRUE(matched) << text;
        if (!matched) continue;
        // The byte group may end in a space, as in "53 77 " followed by the padding, so the
        // trailing space is trimmed. The hex comparisons and the split on spaces would otherwise
        // see an extra empty entry.
        std::string hex = m[3];
        while (!hex.empty() && hex.back() == ' ') hex.pop_back();
        lines.push_back({std::stod(m[1]), m[2], hex, m[4]});
    }
    return lines;
}

// Matches on a prefix, so a name followed by more detail still counts. An empty name matches any
// line of that direction.
bool has(const std::vector<Line>& lines, const char* dir, const std::string& name) {
    for (const Line& l : lines) {
        if (l.dir == dir && StartsWith(l.name, name)) return true;
    }
    return false;
}

class CtlTrace : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()) << sim.LastError(); }
    unitsim::Simulator sim;
};

// Exit status 0 and stdout still parsing as JSON show that the trace went only to standard error.
TEST_F(CtlTrace, StatePrintsTheExchangeOnStandardError) {
    const CtlRun r = ctl(sim, {"--trace", "state"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(ParseJson(r.out).is_object()) << r.out;

    const std::vector<Line> lines = traceLines(r.err);
    ASSERT_FALSE(lines.empty());
    // Times count from the first traced byte, so that line reads exactly 0.000.
    EXPECT_EQ(lines.front().ms, 0.0);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].ms, lines[i - 1].ms);
    EXPECT_EQ(lines.front().dir, "TX");
    EXPECT_EQ(lines.front().name, "connection attention");
    EXPECT_TRUE(has(lines, "TX", "ConnectDevice"));
    EXPECT_TRUE(has(lines, "RX", "connect status"));
    EXPECT_TRUE(has(lines, "TX", "SendCurrentFromMCU"));
    EXPECT_TRUE(has(lines, "RX", "ready"));
    EXPECT_TRUE(has(lines, "RX", "acknowledge"));
    EXPECT_TRUE(has(lines, "TX", "execute"));
    EXPECT_TRUE(has(lines, "TX", "DisConnectDevice"));

    // The whole 150-byte record on one line, after its request.
    size_t request = lines.size();
    // Remembers the index of the latest request. Each record line must come after it and carry
    // kCurrentStateSize bytes, counted by splitting its hex on spaces.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name == "SendCurrentFromMCU") request = i;
        if (lines[i].name == "current-state record") {
            EXPECT_LT(request, i);
            EXPECT_EQ(static_cast<int>(Split(lines[i].hex, ' ').size()), kCurrentStateSize);
        }
    }
    // `request` starts at lines.size() and keeps that value unless a request line was seen, so
    // this check proves one was.
    EXPECT_LT(request, lines.size());
}

TEST_F(CtlTrace, SetNamesTheParameterItSends) {
    const CtlRun r = ctl(sim, {"--trace", "set", "mic_vol", "26"});
    ASSERT_EQ(r.exit, 0) << r.err;
    const std::vector<Line> lines = traceLines(r.err);
    bool sent = false;
    for (const Line& l : lines) {
        // The expected bytes follow the layout that Frame in pc_side.h builds: header 53 77 C0,
        // address 14, length 03, payload 53 D9 1A (26 is 0x1A), then the checksum 0x53+0xD9+0x1A =
        // 0x146, kept as 0x46, the header again and A5.
        if (StartsWith(l.name, "SendParam 53 D9 mic_vol = 0x1A")) {
            sent = true;
            EXPECT_EQ(l.hex, "53 77 C0 14 03 53 D9 1A 46 53 77 C0 A5");
        }
    }
    EXPECT_TRUE(sent) << r.err;
}

TEST_F(CtlTrace, WithoutTheOptionNothingIsTraced) {
    const CtlRun r = ctl(sim, {"state"});
    ASSERT_EQ(r.exit, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(CtlTrace, ASilentUnitShowsTheAttemptsAndTheError) {
    unitsim::Faults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    const CtlRun r = ctl(sim, {"--trace", "state"});
    EXPECT_EQ(r.exit, melkaronctl::kExitDevice);
    // Only the text before the error message is parsed as trace. If find returns npos, substr
    // keeps the whole string.
    const std::vector<Line> lines = traceLines(r.err.substr(0, r.err.find("melkaronctl:")));
    EXPECT_TRUE(has(lines, "TX", "connection attention"));
    EXPECT_TRUE(has(lines, "TX", "cancel"));
    // An empty prefix matches every RX line, so this asserts that the unit sent nothing at all.
    EXPECT_FALSE(has(lines, "RX", std::string()));
    // The error line comes after the trace.
    EXPECT_TRUE(EndsWith(r.err, "melkaronctl: connect: the unit did not reply (No respond.)\n"))
        << r.err;
}

// Only parses the command line, checking that --trace is described in the help text and sets the
// invocation's trace flag.
TEST(CtlTraceHelp, NamesTheOption) {
    EXPECT_TRUE(Contains(melkaronctl::helpText(), "--trace"));
    const melkaronctl::ParseResult p =
        melkaronctl::parseCommandLine({"--port", "/dev/null", "--trace", "state"});
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p.invocation.trace);
}

}  // namespace
