// Several links in one process: each with its own port, receive thread,
// transaction state, image, trace and loss report, side by side with the
// default link of the old interface.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "senlink/senlink.h"
#include "support/raw_pty.h"
#include "unitsim/simulator.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Lets unique_ptr release a link through SenlinkLinkDestroy; a later test relies on destroying a
// link to close its port.
struct LinkDeleter {
    void operator()(SenlinkLink* link) const { SenlinkLinkDestroy(link); }
};
using LinkPtr = std::unique_ptr<SenlinkLink, LinkDeleter>;

// Returns null when the link cannot be created or cannot open the path. reset destroys a created
// but unopened link, so a failed open leaves nothing behind.
LinkPtr OpenedLink(const std::string& path) {
    LinkPtr link(SenlinkLinkCreate());
    if (link && !SenlinkLinkOpen(link.get(), path.c_str())) link.reset();
    return link;
}

// One unit's session on its own thread and link: connect, a few live
// values that differ per unit, the memory image and the program names.
struct Session {
    // Target volumes set by the test before Run; the last round sends exactly these values.
    int mic_vol = 0;
    int music_vol = 0;
    // Results start at -1 so a session that never ran cannot pass as LINK_OK; refresh starts at 0,
    // the failure value of SendMemoryRefresh.
    int connect = -1;
    int params = -1;
    int memory = -1;
    int refresh = 0;
    std::array<uint8_t, kMemoryImageSize> image{};
    CQVDATA names;

    // Runs the whole session on the calling thread with link bound to it for the duration of the
    // scope; a session given nullptr runs on the default link. Each round sends the microphone
    // volume and then the music volume, and the loop stops at the first status that is not
    // LINK_OK.
    void Run(SenlinkLink* link, int rounds) {
        SenlinkLinkScope scope(link);
        auto d = std::make_unique<CQVDATA>();
        d->model = 6;
        d->InitData();
        connect = d->ConnectDevice();
        params = LINK_OK;
        for (int i = 0; i < rounds && params == LINK_OK; ++i) {
            // Each round sends a different microphone volume that ends at mic_vol: with mic_vol 20
            // and 12 rounds, i runs 0..11 and the values are 9, 10, …, 20. The unit's final value
            // therefore proves the last frame arrived.
            d->mic_vol = mic_vol - rounds + 1 + i;
            params = d->SendParam(0x53D9, 0);
            d->music_vol = music_vol;
            // The second send is skipped once the first has failed, so params keeps the first
            // failure.
            if (params == LINK_OK) params = d->SendParam(0x55D9, 0);
        }
        memory = d->MEM_SAVE_FILE_MCU_TO_PC(image.data());
        refresh = d->SendMemoryRefresh();
        // The record is copied before disconnecting so its program list and names remain for the
        // checks after d is freed.
        names = *d;
        d->DisConnectDevice();
    }
};

// Three model-6 simulators, one per link; SetUp stops the test if any cannot start. TearDown
// closes only the default link, because the other links are owned and destroyed by each test.
class LinksTest : public testing::Test {
protected:
    void SetUp() override {
        for (auto& sim : sims_) ASSERT_TRUE(sim.Start()) << sim.LastError();
    }
    void TearDown() override {
        CloseConnection();
        SetPortDevice(1, nullptr);
    }

    unitsim::Simulator sims_[3] = {unitsim::Simulator(6), unitsim::Simulator(6),
                                   unitsim::Simulator(6)};
};

}  // namespace

TEST_F(LinksTest, TwoLinksAndTheDefaultOneRunSideBySideEachWithItsOwnUnit) {
    // The third unit goes through the old interface, on the default link.
    ASSERT_TRUE(testsupport::OpenLinkOn(sims_[2].DevicePath()));
    LinkPtr a = OpenedLink(sims_[0].DevicePath());
    LinkPtr b = OpenedLink(sims_[1].DevicePath());
    ASSERT_TRUE(a && b);
    // An extra link must be neither the default link nor share the default link's TTY record.
    EXPECT_NE(a.get(), SenlinkDefaultLink());
    EXPECT_NE(SenlinkLinkInfo(a.get()), npTTYInfo);

    // Only the second unit gets a program named SECOND in slot 4, so the names read back show
    // which unit each session actually talked to.
    unitsim::UnitState second = sims_[1].State();
    second.programs[4].used = true;
    second.programs[4].name = {'S', 'E', 'C', 'O', 'N', 'D', ' ', ' ', ' ', ' '};
    sims_[1].SetState(second);

    Session s[3];
    s[0].mic_vol = 20;
    s[0].music_vol = 11;
    s[1].mic_vol = 7;
    s[1].music_vol = 25;
    s[2].mic_vol = 13;
    s[2].music_vol = 3;
    // The three sessions run at the same time; a shared port, receive thread or transaction state
    // between links would mix their frames or replies.
    std::thread ta([&] { s[0].Run(a.get(), 12); });
    std::thread tb([&] { s[1].Run(b.get(), 12); });
    std::thread td([&] { s[2].Run(nullptr, 12); });
    ta.join();
    tb.join();
    td.join();

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].connect, LINK_OK);
        EXPECT_EQ(s[i].params, LINK_OK);
        EXPECT_EQ(s[i].memory, LINK_OK);
        EXPECT_EQ(s[i].refresh, 1);
        const unitsim::UnitState state = sims_[i].State();
        EXPECT_EQ(state.current[unitsim::cs::kMicVol], s[i].mic_vol);
        EXPECT_EQ(state.current[unitsim::cs::kMusicVol], s[i].music_vol);
        for (size_t k = 0; k < unitsim::kProgramSlots; ++k) {
            // Byte 1 of each memory block is the slot's used flag, at offset kMemoryBlockSize * k
            // in the image.
            EXPECT_EQ(s[i].image[kMemoryBlockSize * k + 1], state.programs[k].used ? 1 : 0);
            EXPECT_EQ(s[i].names.prog_used[k], state.programs[k].used ? 1 : 0) << k;
        }
    }
    // Each unit saw only its own session's frames: 12 rounds of two values,
    // with the handshake, the memory read, the names and the disconnect.
    for (auto& sim : sims_) EXPECT_EQ(sim.GetCounters().frames_received, 28u);
    // Slot 4 read through link b must carry the name set only on the second unit.
    EXPECT_EQ(std::string(s[1].names.prog_name[4], 6), "SECOND");
    // Link a's slot 4 must match its own unit, which never got the SECOND program.
    EXPECT_EQ(s[0].names.prog_used[4], sims_[0].State().programs[4].used ? 1 : 0);
}

// Tracing is on for both links and a wait hook is set on b alone. A connect on a must leave events
// only in a's trace and never call b's hook. A loss on b must show on b, through GetPortLost
// inside b's scope, and not on a or on the default link of the main thread.
TEST_F(LinksTest, TraceWaitHookAndLossBelongToOneLink) {
    LinkPtr a = OpenedLink(sims_[0].DevicePath());
    LinkPtr b = OpenedLink(sims_[1].DevicePath());
    ASSERT_TRUE(a && b);
    SenlinkLinkTraceEnable(a.get(), 1);
    SenlinkLinkTraceEnable(b.get(), 1);
    int hooks = 0;
    // The captureless lambda converts to a plain function pointer; the counter travels through the
    // context argument.
    SenlinkLinkSetWaitHook(
        b.get(), [](void* n) { ++*static_cast<int*>(n); }, &hooks);

    std::thread ta([&] {
        SenlinkLinkScope scope(a.get());
        CQVDATA d;
        d.model = 6;
        EXPECT_EQ(d.ConnectDevice(), LINK_OK);
    });
    ta.join();

    std::vector<SenlinkTraceEvent> events(64);
    uint64_t dropped = 0;
    EXPECT_GT(SenlinkLinkTraceRead(a.get(), events.data(), 64, &dropped), 0);
    EXPECT_EQ(SenlinkLinkTraceRead(b.get(), events.data(), 64, &dropped), 0);
    EXPECT_EQ(hooks, 0);

    sims_[1].Disconnect();
    std::thread tb([&] {
        SenlinkLinkScope scope(b.get());
        CQVDATA d;
        d.model = 6;
        EXPECT_NE(d.ConnectDevice(), LINK_OK);
        // Inside b's scope, GetPortLost refers to link b.
        EXPECT_NE(GetPortLost(nullptr), 0);
    });
    tb.join();
    EXPECT_NE(SenlinkLinkGetPortLost(b.get(), nullptr), 0);
    EXPECT_EQ(SenlinkLinkGetPortLost(a.get(), nullptr), 0);
    EXPECT_EQ(GetPortLost(nullptr), 0);  // this thread works on the default link
}

// The current link is chosen per thread. A new thread starts on the default link. SenlinkUseLink
// returns the link it replaces and treats nullptr as the default link, and the scope puts the
// previous link back when it ends.
TEST_F(LinksTest, AThreadChoosesItsLinkAndPutsTheOldOneBack) {
    LinkPtr a(SenlinkLinkCreate());
    ASSERT_TRUE(a);
    EXPECT_EQ(SenlinkCurrentLink(), SenlinkDefaultLink());
    {
        SenlinkLinkScope scope(a.get());
        EXPECT_EQ(SenlinkCurrentLink(), a.get());
        // Even while this thread has chosen link a, a thread started now still sees the default
        // link.
        std::thread([] { EXPECT_EQ(SenlinkCurrentLink(), SenlinkDefaultLink()); }).join();
        SenlinkLink* before = SenlinkUseLink(nullptr);
        EXPECT_EQ(before, a.get());
        EXPECT_EQ(SenlinkCurrentLink(), SenlinkDefaultLink());
        SenlinkUseLink(before);
    }
    EXPECT_EQ(SenlinkCurrentLink(), SenlinkDefaultLink());
}

// A failed open reports its errno through SenlinkLinkOpenError and leaves the link closed. A port
// already held by the default link is refused with EBUSY without disturbing it. After a later good
// open the error reads 0, and destroying link a leaves the default link connected.
TEST_F(LinksTest, ALinkThatCannotOpenSaysWhyAndTheDefaultLinkStaysOpen) {
    ASSERT_TRUE(testsupport::OpenLinkOn(sims_[2].DevicePath()));
    LinkPtr a(SenlinkLinkCreate());
    ASSERT_TRUE(a);
    EXPECT_EQ(SenlinkLinkOpen(a.get(), "/dev/melkaron-no-such-port"), 0);
    EXPECT_EQ(SenlinkLinkOpenError(a.get(), nullptr, 0), ENOENT);
    EXPECT_EQ(SenlinkLinkIsOpen(a.get()), 0);
    // A port already open on one link is busy for another.
    EXPECT_EQ(SenlinkLinkOpen(a.get(), sims_[2].DevicePath().c_str()), 0);
    EXPECT_EQ(SenlinkLinkOpenError(a.get(), nullptr, 0), EBUSY);
    EXPECT_EQ(npTTYInfo->connected.load(), 1);
    EXPECT_EQ(SenlinkLinkIsOpen(SenlinkDefaultLink()), 1);

    ASSERT_EQ(SenlinkLinkOpen(a.get(), sims_[0].DevicePath().c_str()), 1);
    EXPECT_EQ(SenlinkLinkOpenError(a.get(), nullptr, 0), 0);
    // release hands the pointer to the explicit destroy, so the unique_ptr does not destroy it a
    // second time.
    SenlinkLinkDestroy(a.release());  // closes it
    EXPECT_EQ(npTTYInfo->connected.load(), 1);
}
