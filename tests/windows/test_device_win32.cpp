// Senlink on Windows against the simulated unit on the other side of a COM
// port (and of a TCP connection): the runner starts the simulators and names
// the ports in the environment.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "senlink/senlink.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The ports the runner set up; a test without its port fails, never skips.
std::string Port(const char* variable) {
    const std::string name = Env(variable);
    EXPECT_FALSE(name.empty()) << variable
                               << " is not set: run these tests through tests/windows/run";
    return name;
}

struct OpenResult {
    int ok;
    int error;
    std::string detail;
};

OpenResult TryOpen(SenlinkLink* link, const std::string& name) {
    OpenResult r;
    r.ok = SenlinkLinkOpen(link, name.c_str());
    char detail[256];
    r.error = SenlinkLinkOpenError(link, detail, sizeof detail);
    r.detail = detail;
    return r;
}

// Every byte the link wrote since the trace was turned on.
std::vector<uint8_t> Written(SenlinkLink* link) {
    std::vector<uint8_t> bytes;
    SenlinkTraceEvent events[64];
    int n;
    while ((n = SenlinkLinkTraceRead(link, events, 64, nullptr)) > 0) {
        for (int i = 0; i < n; ++i) {
            if (events[i].direction != SENLINK_TRACE_TX) continue;
            bytes.insert(bytes.end(), events[i].bytes, events[i].bytes + events[i].length);
        }
    }
    return bytes;
}

class UnitLink : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(link_, nullptr); }
    void TearDown() override { SenlinkLinkDestroy(link_); }

    // Opens `name` and connects as the panel does.
    void OpenAndConnect(const std::string& name) {
        const OpenResult r = TryOpen(link_, name);
        ASSERT_EQ(r.ok, 1) << name << ": error " << r.error << " " << r.detail;
        SenlinkLinkScope scope(link_);
        d_.model = 6;
        d_.InitData();
        ASSERT_EQ(d_.ConnectDevice(), LINK_OK);
        ASSERT_EQ(d_.connected, 1);
    }

    SenlinkLink* link_ = SenlinkLinkCreate();
    CQVDATA d_;
};

class Transactions : public UnitLink, public testing::WithParamInterface<const char*> {};

// One exchange of each kind: connect, a parameter (acknowledged and
// executed), the current-state record, a code table read, a raw block, the
// memory image both ways, disconnect.
TEST_P(Transactions, EachKindRunsThrough) {
    OpenAndConnect(Port(GetParam()));
    SenlinkLinkScope scope(link_);

    EXPECT_EQ(d_.SendParam(0x5315, 2), LINK_OK);
    d_.music_vol = 0;
    ASSERT_EQ(d_.SendCurrentFromMCU(), 1);
    EXPECT_EQ(d_.connected, 1);

    ASSERT_EQ(d_.ReceiveCRS(), 1);
    EXPECT_EQ(d_.SendApply(7), 1);

    std::vector<uint8_t> image(kMemoryImageSize, 0xEE);
    ASSERT_EQ(d_.MEM_SAVE_FILE_MCU_TO_PC(image.data()), LINK_OK);
    for (int k = 0; k < kProgramSlots; ++k) ASSERT_EQ(image[kMemoryBlockSize * k], k);
    ASSERT_EQ(image[1], 1) << "the simulated unit holds a first program";

    // A changed name goes in and comes back out; then the unit gets its own
    // programs back.
    std::vector<uint8_t> changed = image;
    std::memcpy(changed.data() + 66, "Wine Test ", 10);
    ASSERT_EQ(d_.MEM_LOAD_FILE_PC_TO_MCU(changed.data()), LINK_OK);
    std::vector<uint8_t> again(kMemoryImageSize);
    ASSERT_EQ(d_.MEM_SAVE_FILE_MCU_TO_PC(again.data()), LINK_OK);
    EXPECT_EQ(again, changed);
    ASSERT_EQ(d_.MEM_LOAD_FILE_PC_TO_MCU(image.data()), LINK_OK);

    EXPECT_EQ(d_.DisConnectDevice(), LINK_OK);
    SenlinkLinkClose(link_);
    EXPECT_EQ(SenlinkLinkIsOpen(link_), 0);
    int lost_error = -1;
    EXPECT_EQ(SenlinkLinkGetPortLost(link_, &lost_error), 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, Transactions,
                         testing::Values("MELKARON_WIN_COM", "MELKARON_WIN_TCP"));

// A unit that stopped answering: the wait ends at its deadline and the cancel
// byte goes out last.
TEST_F(UnitLink, SilentUnitTimesOutWithTheCancelByte) {
    const OpenResult r = TryOpen(link_, Port("MELKARON_WIN_SILENT_COM"));
    ASSERT_EQ(r.ok, 1) << r.error << " " << r.detail;
    SenlinkLinkScope scope(link_);
    d_.model = 6;
    d_.InitData();
    d_.connected = 1;
    SenlinkLinkTraceEnable(link_, 1);
    EXPECT_NE(d_.SendParam(0x5315, 2), LINK_OK);
    const std::vector<uint8_t> written = Written(link_);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), LINK_CANCEL);
    SenlinkOutcome outcome;
    ASSERT_EQ(SenlinkLinkLastOutcome(link_, &outcome), 1);
    EXPECT_EQ(outcome.end, SENLINK_END_NO_READY);
    EXPECT_EQ(outcome.heard, 0);
}

TEST_F(UnitLink, MissingPortIsNoSuchDevice) {
    const OpenResult r = TryOpen(link_, Port("MELKARON_WIN_MISSING_COM"));
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, ENOENT);
}

// Another program has the port: here a Linux program holding the
// pseudo-terminal exclusively (on Windows the driver answers "access denied").
TEST_F(UnitLink, PortHeldByAnotherProgramIsInUse) {
    const OpenResult r = TryOpen(link_, Port("MELKARON_WIN_BUSY_COM"));
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, EBUSY);
}

TEST_F(UnitLink, ClosedTcpPortIsRefused) {
    // The runner names a port nobody listens on.
    const OpenResult r = TryOpen(link_, Port("MELKARON_WIN_REFUSED_TCP"));
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.error, ECONNREFUSED);
    EXPECT_NE(r.detail.find("refused the connection"), std::string::npos) << r.detail;
}

}  // namespace
