// The traffic log's lines: frames named by their command, damaged frames
// not, control bytes, replies by what the transaction waited for, dropped
// bytes, how events join into lines, the bound on the lines; and every frame
// the library writes to the simulated unit named by its command.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/params.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/traffic.h"
#include "senlink/senlink.h"
#include "unitsim/simulator.h"

using namespace melkaron;

namespace {

// True when text begins with start; compare clips the span to the text's length, so a text shorter
// than start never matches.
bool startsWith(const std::string& text, std::string_view start) {
    return text.compare(0, start.size(), start) == 0;
}
// The size check comes first because text.size() - end.size() would wrap around for a text shorter
// than end.
bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}
bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}
// Counts non-overlapping occurrences, since each search resumes after the whole match: in "******"
// the part "**" counts 3.
int countOf(const std::string& text, std::string_view part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}
// Searches a frame's raw bytes for the characters of part, so "ab12" finds the ASCII bytes 61 62
// 31 32.
bool contains(const Bytes& bytes, std::string_view part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// A frame as the unit takes it, header of model 6 unless given.
Bytes frame(const Bytes& payload, Bytes header = {0x53, 0x77, 0xC0}, uint8_t address = 0x14) {
    // Layout: header, address, length byte, payload, one-byte sum of the payload, the header
    // again, then 0xA5. A 3-byte payload with the default header gives 3+1+1+3+1+3+1 = 13 bytes.
    Bytes f = header;
    f.push_back(address);
    f.push_back(static_cast<uint8_t>(payload.size()));
    // The checksum sums only the payload, modulo 256; header, address and length are left out. For
    // 53 D9 1A it is 0x53+0xD9+0x1A = 0x146, kept as 0x46.
    uint8_t sum = 0;
    for (uint8_t b : payload) {
        f.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    f.push_back(sum);
    // The header is repeated after the checksum as a trailer, ahead of the end mark.
    f.insert(f.end(), header.begin(), header.end());
    f.push_back(0xA5);
    return f;
}

// Builds one trace record as the library reports it. Direction 0 is bytes sent and 1 is bytes
// received (shown as RX), state is the transaction state, and the time is in nanoseconds.
SenlinkTraceEvent event(int direction, int state, uint64_t ns, const Bytes& b) {
    // Value-initialised, so the bytes past length stay zero.
    SenlinkTraceEvent e{};
    e.time_ns = ns;
    e.direction = direction;
    e.state = state;
    e.length = static_cast<int>(b.size());
    std::memcpy(e.bytes, b.data(), b.size());
    return e;
}

// Trace times are in nanoseconds. The log counts times from its first event, so an event at kStart
// + 1 ms prints as 1.000 ms.
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kStart = 5000 * kMs;

// Names are compared with English text. The fixture switches the language to English, and TearDown
// puts back whatever was set before, so the global choice does not leak into other tests.
class EnglishNames : public ::testing::Test {
protected:
    void SetUp() override {
        saved = isEnglish();
        setEnglish(true);
    }
    void TearDown() override { setEnglish(saved); }
    bool saved = false;
};

// One naming case: what labels the test, payload is wrapped by frame(), and name must be a prefix
// of the line's name, so trailing detail may differ.
struct NameCase {
    const char* what;
    Bytes payload;
    const char* name;  // the line's name starts with this
};

// Lets gtest print a failing case by its label rather than as raw struct bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

// Commands are named by their code and parameters by member and value. The last two cases are
// fallbacks: the unrecognised code 53 01, and a known command with a wrong payload length, which
// keeps its name and reports the byte counts.
const NameCase kNameCases[] = {
    {"connect", {0x30, 0x51}, "ConnectDevice"},
    {"disconnect", {0x30, 0x00}, "DisConnectDevice"},
    {"current state", {0x50, 0x12}, "SendCurrentFromMCU"},
    {"program read", {0x50, 0x2A, 5}, "MCUSendToPC slot 5"},
    {"program names", {0x50, 0x31}, "SendMemoryRefresh"},
    {"erase all", {0x52, 0xB0}, "SendMemoryErase all"},
    {"update preset", {0x58}, "UpdatePreset"},
    {"memory image", {0x58, 0x3C}, "MEM_SAVE_FILE_MCU_TO_PC"},
    {"logo", {0x56, 0x29}, "ReadLogo"},
    {"lock", {0x54, 0x7A, 0x1F, 0x0F, '1', '2', '3', '4'}, "LockUnit masks 0x1F 0x0F"},
    {"mic volume", {0x53, 0xD9, 0x1A}, "SendParam 53 D9 mic_vol = 0x1A (MIC volume)"},
    {"subwoofer", {0x55, 0xE7, 0x14}, "SendParam 55 E7 subw_vol = 0x14"},
    {"eq band", {0x53, 0x15, 2, 9}, "SendParam 53 15 mic_eq_gain[2] = 0x09"},
    {"music eq band", {0x55, 0x17, 3, 7}, "SendParam 55 17 music_eq_freq3 = 0x07"},
    {"option bit", {0x53, 0x3B, 0xFF}, "SendParam 53 3B sys_flags1.bit3 = 0xFF"},
    {"lock items",
     {0x54, 0x65, 0x03, 0x80},
     "SendParam 54 65 lock_mask_unit[0] = 0x03, lock_mask_unit[1] = 0x80"},
    {"ratio", {0x57, 0x2E, 0x0A, 0x0C}, "SendParam 57 0A eff_ratio = 0x0C"},
    {"effect volume", {0x57, 0x2E, 0x17, 0x1E}, "SendParam 57 17 eff_vol = 0x1E"},
    {"effect select", {0x57, 0x2E, 0x00, 0x6E}, "SendMICEffsel effect 0x2E -> 0x6E"},
    {"effect time", {0x57, 0x20, 0x18, 36}, "SendParam 57 18 effsub_val[33] = 0x24"},
    // A tap volume and its phase share one byte.
    {"tap with phase",
     {0x57, 0x20, 0x21, 0xE4},
     "SendParam 57 21 effsub_val[22] = 0x64 (Sub1 Tap Volume), effsub_val[39] = 1"},
    {"output volume", {0x53, 0x45, 0x02, 30}, "SendParam 45 02 effsub_val[45] = 0x1E"},
    {"unknown code", {0x53, 0x01, 0x02}, "unknown command 53 01"},
    {"wrong length", {0x30, 0x51, 0x00}, "ConnectDevice (3 payload bytes, not 2)"},
};

// Each instance combines English names from EnglishNames with one case from GetParam().
class FrameNames : public EnglishNames, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FrameNames, FrameIsNamedByItsCommand) {
    const NameCase& c = GetParam();
    // Every case is named under the same trace state, 2.
    const std::string name = writtenName(frame(c.payload), 2);
    EXPECT_TRUE(startsWith(name, c.name)) << name;
}

// The generator turns each label into a test name. gtest accepts only letters, digits and
// underscores, so "eq band" becomes eq_band.
INSTANTIATE_TEST_SUITE_P(Commands, FrameNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n;
                         });

// Every model header must be accepted, with the payload recovered unchanged.
TEST_F(EnglishNames, FramesOfEveryModelHeaderAreRecognised) {
    const Bytes headers[] = {{0x53, 0x6C, 0xC8}, {0x53, 0x6C, 0xC6}, {0x55, 0x6C, 0xD5},
                             {0x55, 0x6C, 0xD1}, {0x55, 0x77, 0xD0}, {0x55, 0x6C, 0xB8},
                             {0x53, 0x77, 0xC0}};
    for (const Bytes& h : headers) {
        Bytes payload;
        ASSERT_TRUE(framePayload(frame({0x30, 0x51}, h), &payload));
        EXPECT_EQ(payload, (Bytes{0x30, 0x51}));
    }
    // A frame to address 0x15 instead of the usual 0x14 still gets its command name, with the
    // address appended.
    EXPECT_EQ(writtenName(frame({0x30, 0x51}, {0x53, 0x77, 0xC0}, 0x15), 16),
              "ConnectDevice [address 0x15]");
}

// A one-byte change made to the valid 13-byte frame of 53 D9 1A.
struct DamageCase {
    const char* what;
    int offset;  // byte of the frame 53 D9 1A to change
    uint8_t value;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

// Offsets in the 13-byte frame: 0-2 header, 3 address, 4 length, 5-7 payload, 8 checksum, 9-11
// trailer, 12 end mark. Each value is one off from the good one: 0xC0 to 0xC1, length 3 to 2,
// checksum 0x46 to 0x47, trailer 0x77 to 0x78, end 0xA5 to 0xA4.
const DamageCase kDamageCases[] = {
    {"unknown header", 2, 0xC1}, {"length", 4, 2},       {"checksum", 8, 0x47},
    {"trailer", 10, 0x78},       {"end mark", 12, 0xA4},
};

class DamagedFrames : public EnglishNames, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFrames, AreNotNamedAsCommands) {
    Bytes f = frame({0x53, 0xD9, 0x1A});
    // Guards the offsets in the table, which assume exactly this layout.
    ASSERT_EQ(f.size(), 13u);
    f[GetParam().offset] = GetParam().value;
    EXPECT_FALSE(framePayload(f, nullptr));
    // A frame that fails the check is shown only as a block with its byte count.
    EXPECT_EQ(writtenName(f, 2), "raw block, 13 bytes");
}

INSTANTIATE_TEST_SUITE_P(Fields, DamagedFrames, ::testing::ValuesIn(kDamageCases));

// Twelve bytes lack the end mark, and two frames back to back make 26 bytes; neither passes as a
// single frame.
TEST_F(EnglishNames, FramesCutShortOrRunOnAreRawBlocks) {
    const Bytes f = frame({0x53, 0xD9, 0x1A});
    Bytes twice = f;
    appendBytes(twice, f);
    EXPECT_EQ(writtenName(midBytes(f, 0, 12), 2), "raw block, 12 bytes");
    EXPECT_EQ(writtenName(twice, 2), "raw block, 26 bytes");
}

// The same byte is named by the trace state it comes in. 0x3F is attention in state 1 but raw in
// state 320, and 0xF3 is named in state 16. 0x12 is no control byte at all.
TEST_F(EnglishNames, ControlBytesAreNamed) {
    EXPECT_EQ(writtenName(Bytes{0x3F}, 1), "attention");
    EXPECT_EQ(writtenName(Bytes{0xF3}, 16), "connection attention");
    EXPECT_EQ(writtenName(Bytes{0x86}, 2), "execute");
    EXPECT_EQ(writtenName(Bytes{0xF9}, 2), "cancel");
    EXPECT_EQ(writtenName(Bytes{0x12}, 2), "raw block, 1 bytes");
    // The extended RS232 key sequence is raw, even where it looks like a control byte.
    EXPECT_EQ(writtenName(Bytes{0x3F}, 320), "raw block, 1 bytes");
}

// Received bytes are named by the state they arrive in, not by their value. 9E 51 in state 1 is
// ready, 51 in state 2 is acknowledge, and anything in state 0 is not awaited.
TEST_F(EnglishNames, RepliesAreNamedByWhatTheStateAwaits) {
    TrafficLog log;
    const SenlinkTraceEvent events[] = {
        event(0, 1, kStart, {0x3F}),
        event(1, 1, kStart + 1 * kMs, {0x9E, 0x51}),
        event(0, 2, kStart + 2 * kMs, {0x86}),
        event(1, 2, kStart + 3 * kMs, {0x51}),
        event(1, 0, kStart + 30 * kMs, {0x00}),
    };
    // add returns how many lines it completed. The last reply may still grow, so only finishAll
    // closes it, giving 4 + 1 = 5 lines.
    EXPECT_EQ(log.add(events, 5, 0), 4);
    EXPECT_EQ(log.finishAll(), 1);
    ASSERT_EQ(log.lines().size(), 5u);
    EXPECT_EQ(log.lines()[1].name, "ready");
    EXPECT_EQ(log.lines()[3].name, "acknowledge");
    EXPECT_EQ(log.lines()[4].name, "not awaited (idle)");
    // receivedName gives the name a reply gets in a given state, without any log.
    EXPECT_EQ(receivedName(642), "current-state record");
    // Text layout: the time from the first event, right-aligned, then the direction, then the hex
    // bytes padded by 38 spaces after the five characters of 9E 51, then the name.
    EXPECT_EQ(log.lines()[1].text(), "     1.000 ms  RX  9E 51" + std::string(38, ' ') + "ready");
}

// The third argument of add is the number of bytes the trace dropped. The log shows them as one
// NotShown line ahead of the events passed in the same call.
TEST_F(EnglishNames, DroppedBytesShowAsOneLineBeforeTheEvents) {
    TrafficLog log;
    const SenlinkTraceEvent e = event(0, 1, kStart, {0x3F});
    log.add(&e, 1, 0);
    // Two lines complete here, and the NotShown line falls between the two attention events.
    EXPECT_EQ(log.add(&e, 1, 1234), 2);
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[1].kind, TrafficLine::Kind::NotShown);
    EXPECT_TRUE(endsWith(log.lines()[1].text(), "… 1234 bytes not shown")) << log.lines()[1].text();
    // Dropped with nothing after them: the line still comes.
    EXPECT_EQ(log.add(nullptr, 0, 7), 1);
    EXPECT_TRUE(endsWith(log.lines().back().text(), "… 7 bytes not shown"));

    // Switching the language afterwards changes the text, so a line's text is built when it is
    // asked for.
    setEnglish(false);
    EXPECT_TRUE(endsWith(log.lines().back().text(), "… 7 字节未显示"));
}

// Received events in one state join while they come close together. A 5 ms gap joins, a 25 ms gap
// starts a new line, and a change of state starts one at once.
TEST_F(EnglishNames, OneReplyMakesOneLineUntilAPauseOrAnotherState) {
    TrafficLog log;
    const SenlinkTraceEvent events[] = {
        event(1, 642, kStart, {0x01, 0x02}), event(1, 642, kStart + 5 * kMs, {0x03}),
        event(1, 642, kStart + 30 * kMs, {0x04}),  // after a pause: the next line
        event(1, 643, kStart + 31 * kMs, {0x05}),  // another state: the next line
    };
    // The first two lines are complete; the line begun by state 643 is still open.
    EXPECT_EQ(log.add(events, 4, 0), 2);
    // The newest line may still grow: held back until quiet.
    EXPECT_EQ(log.finishQuiet(kStart + 40 * kMs), 0);
    // At 40 ms the open line has been quiet for 9 ms, too short to close it. At 52 ms it has been
    // quiet for 21 ms and is closed.
    EXPECT_EQ(log.finishQuiet(kStart + 52 * kMs), 1);
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0].bytes, (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(log.lines()[0].name, "current-state record");
    // Times are milliseconds from the first event, at kStart.
    EXPECT_DOUBLE_EQ(log.lines()[1].ms, 30.0);
    EXPECT_EQ(log.lines()[2].bytes, (Bytes{0x05}));
}

// A 75-byte write arrives as events of 64 and 11 bytes with the same time and state, and comes
// back as one line. The execute byte 1 ms later is a line of its own.
TEST_F(EnglishNames, AWriteSplitIntoEventsIsOneLine) {
    TrafficLog log;
    Bytes block(75);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
    const SenlinkTraceEvent events[] = {
        event(0, 579, kStart, Bytes(block.begin(), block.begin() + 64)),
        event(0, 579, kStart, Bytes(block.begin() + 64, block.end())),
        event(0, 579, kStart + kMs, {0x86}),
    };
    // Both lines count as complete without any finish call.
    EXPECT_EQ(log.add(events, 3, 0), 2);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].bytes, block);
    EXPECT_EQ(log.lines()[0].name, "raw block, 75 bytes");
    EXPECT_EQ(log.lines()[1].name, "execute");
}

// Passwords (and the checksum that would give a short one away) are never
// shown nor kept by the log.
TEST_F(EnglishNames, PasswordsAreNeitherShownNorKept) {
    const struct {
        Bytes payload;
        int secret;  // password bytes from payload byte 4
    } cases[] = {
        {{0x54, 0x7A, 0x1F, 0x03, 'a', 'b', '1', '2'}, 4},
        {{0x54, 0x9C, 0x00, 0x00, 'a', 'b', '1', '2'}, 4},
        {{0x56, 0x3A, 0x00, 0x00, 'a', 'b', '1', '2'}, 4},
        {{0x56, 0x3E, 0x00, 0x00, 'a', 'b', '1', '2', 'z', 'y', 'x', 'w'}, 8},
        // Longer than the command's usual frame: the whole tail stays hidden.
        {{0x54, 0x7A, 0x1F, 0x03, 'a', 'b', '1', '2', 'z', 'y'}, 6},
    };
    // Each case gets a fresh log and a single sent frame in state 2.
    for (const auto& c : cases) {
        TrafficLog log;
        const Bytes wire = frame(c.payload);
        const SenlinkTraceEvent e = event(0, 2, kStart, wire);
        log.add(&e, 1, 0);
        log.finishAll();
        ASSERT_EQ(log.lines().size(), 1u);
        const TrafficLine& line = log.lines()[0];
        const std::string text = line.text();
        EXPECT_FALSE(contains(text, "61 62")) << text;
        // Each masked byte shows as **, and the checksum is masked too, so the count is the
        // password length plus one.
        EXPECT_EQ(countOf(text, "**"), c.secret + 1) << text;
        // The line's stored bytes must lack the password too, not only its text.
        EXPECT_FALSE(contains(line.bytes, "ab12")) << text;
        EXPECT_FALSE(contains(log.text(), "61 62 31 32"));
    }
}

// A capacity of 100 lines faces 2000 received events of 64 bytes, 1 µs apart and in one state, so
// they would join into a single reply.
TEST(TrafficLog, FloodStaysWithinItsBounds) {
    TrafficLog log(100);
    std::vector<SenlinkTraceEvent> noise;
    for (int i = 0; i < 2000; ++i) noise.push_back(event(1, 0, kStart + i * 1000, Bytes(64, 0x5A)));
    log.add(noise.data(), static_cast<int>(noise.size()), 0);
    log.finishAll();
    ASSERT_EQ(log.lines().size(), 100u);
    // A long reply is cut into lines of at most kTrafficLineBytes.
    for (const TrafficLine& line : log.lines()) EXPECT_LE(line.bytes.size(), kTrafficLineBytes);
    // The 128000 bytes make 128000 / kTrafficLineBytes lines, and all but the 100 kept count as
    // discarded.
    EXPECT_EQ(log.discarded(), 2000u * 64 / kTrafficLineBytes - 100);
    log.clear();
    EXPECT_TRUE(log.lines().empty());
    const SenlinkTraceEvent later = event(0, 1, kStart + 90 * kMs, {0x3F});
    log.add(&later, 1, 0);
    // clear also resets where times count from: the first event after it reads 0 ms, though it
    // lies 90 ms after kStart.
    EXPECT_DOUBLE_EQ(log.lines().front().ms, 0.0);
}

// The library's own frames to the simulated unit, through the trace: each
// recognised, named by a command, and the payload the unit took.
class LibraryFrames : public EnglishNames {
protected:
    // Starts the simulated unit, points serial port 1 at its device, opens the connection and
    // turns on the trace the log reads. Each step asserts, so a failed start stops the test early.
    void SetUp() override {
        EnglishNames::SetUp();
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        ASSERT_EQ(CreateTTYInfo(), 1);
        rs232_port = 1;
        SetPortDevice(1, sim.DevicePath().c_str());
        ASSERT_NE(OpenConnection(), 0);
        SenlinkTraceEnable(1);
    }
    void TearDown() override {
        // Undoes SetUp in reverse. The trace stops before the port closes, and port 1's device is
        // reset so later tests do not open the simulator's path.
        SenlinkTraceEnable(0);
        CloseConnection();
        SetPortDevice(1, nullptr);
        sim.Stop();
        EnglishNames::TearDown();
    }

    // Simulates model 6, the model whose header frame() uses by default.
    unitsim::Simulator sim{6};
    // session keeps a reference to *d, so d must be declared, and therefore built, before session.
    std::unique_ptr<CQVDATA> d = std::make_unique<CQVDATA>();
    DeviceSession session{*d};
};

TEST_F(LibraryFrames, EveryFrameIsNamedByItsCommand) {
    // Room for 50000 lines, so nothing is dropped; the loop below fails on any NotShown line.
    TrafficLog log(50000);
    // The trace queue is read after each step, as the log window does.
    auto step = [&](const DeviceSession::Job& job) {
        session.run({}, job);
        log.readQueue();
    };
    // The handshake must return LINK_OK before the other commands run.
    step([](Device& device) { ASSERT_EQ(device.handshake(6), LINK_OK); });
    step([](Device& device) { device.readState(); });
    // Sends every defined parameter once, so each has a frame to be named.
    for (const ParamDef& p : allParams()) {
        step([&p](Device& device) { device.sendParam(p.id); });
    }
    step([](Device& device) { device.changeEffect({0x6E, 10}, true); });
    step([](Device& device) { device.recallProgram(2); });
    step([](Device& device) { device.storeProgram(3, toBytes("TRACE")); });
    step([](Device& device) { device.eraseProgram(3); });
    step([](Device& device) { device.refreshPrograms(); });
    step([](Device& device) { device.readPresets(); });
    step([](Device& device) { device.recallPreset(); });
    step([](Device& device) { device.readInfrared(); });
    step([](Device& device) { device.readSerialCodes(); });
    step([](Device& device) {
        Bytes logo;
        device.readLogo(&logo);
    });
    step([](Device& device) { device.writeLogo(toBytes("LINE ONE"), toBytes("LINE TWO")); });
    step([](Device& device) { device.checkAdmin(toBytes("0000")); });
    step([](Device& device) { device.changeAdminPassword(toBytes("0000"), toBytes("0000")); });
    step([](Device& device) { device.lockPanel(toBytes("1234"), 0x01, 0x00); });
    step([](Device& device) { device.unlockPanel(toBytes("1234")); });
    step([](Device& device) { device.savePowerOnEffect(); });
    step([](Device& device) { device.loadPowerOnEffect(); });
    step([](Device& device) { device.disconnect(); });
    log.finishAll();

    // payloads and masks gain one entry per sent frame, in order, to line up with the simulator's
    // received frames.
    std::vector<Bytes> payloads;
    std::vector<std::vector<int>> masks;
    for (const TrafficLine& line : log.lines()) {
        ASSERT_NE(line.kind, TrafficLine::Kind::NotShown);
        Bytes payload;
        // Only sent lines are compared. Control bytes among them fail framePayload and are skipped
        // below.
        if (line.kind != TrafficLine::Kind::Sent) continue;
        // hidden lists the frame offsets the log masked. The payload is then cut from offset 5,
        // using the length byte at offset 4.
        if (!line.hidden.empty()) {
            // Its checksum is masked too, so it cannot check out.
            payload = midBytes(line.bytes, 5, line.bytes[4]);
        } else if (!framePayload(line.bytes, &payload)) {
            continue;
        }
        payloads.push_back(payload);
        masks.push_back(line.hidden);
        // A name that starts with "unknown", notes a payload byte count or says "no such" marks a
        // frame the namer did not fully know.
        EXPECT_FALSE(startsWith(line.name, "unknown")) << line.text();
        EXPECT_FALSE(contains(line.name, "payload bytes")) << line.text();
        EXPECT_FALSE(contains(line.name, "no such")) << line.text();
    }
    // The simulator's frames are copied so the masked bytes can be zeroed in them.
    std::vector<Bytes> taken;
    for (const auto& f : sim.ReceivedFrames()) taken.push_back(f);
    // Password bytes never reach the log; the unit still got them.
    ASSERT_EQ(payloads.size(), taken.size());
    for (size_t i = 0; i < taken.size(); ++i) {
        for (int at : masks[i]) {
            // Offsets in hidden count from the frame start, where the payload begins at 5. Offsets
            // past the payload, such as the checksum's, are skipped.
            const int inPayload = at - 5;
            if (inPayload < static_cast<int>(taken[i].size())) taken[i][inPayload] = 0;
        }
    }
    // Logged payloads must match what the unit took byte for byte, so masked bytes must be zero in
    // the log as well.
    EXPECT_EQ(payloads, taken);

    // Each parameter's send names it, but for those that share their code
    // with another entry: the effect values of two echo families, and the
    // lock bit that travels with the MUSIC lock items.
    for (const ParamDef& p : allParams()) {
        if (p.text.kind == TextRule::Kind::EffectSub || p.id == ParamId::AutoLock) continue;
        // A parameter counts as named when some SendParam line carries its member name followed by
        // " = ".
        bool found = false;
        for (const TrafficLine& line : log.lines()) {
            if (startsWith(line.name, "SendParam") &&
                contains(line.name, std::string(p.name) + " = ")) {
                found = true;
            }
        }
        EXPECT_TRUE(found) << p.name;
    }
}

}  // namespace
