// Reads that must be right (read twice, a third time on a mismatch), and the
// ranges records are checked against.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "melkaron/core/params.h"
#include "melkaron/core/recordcheck.h"
#include "melkaron/core/unitloads.h"

namespace melkaron {
namespace {

// Hands out the given reads in turn: data, or a failure status.
struct Reads {
    std::vector<Bytes> data;
    std::vector<int> status;
    size_t next = 0;
    int operator()(Bytes* out) {
        const size_t i = next++;
        if (i < status.size() && status[i] != LINK_OK) return status[i];
        *out = data.at(i);
        return LINK_OK;
    }
};

TEST(VerifiedRead, TwoReadsAgreeOrAThirdDecides) {
    const Bytes a = toBytes("unit"), b = toBytes("unis"), c = toBytes("onit");
    const struct {
        const char* what;
        std::vector<Bytes> reads;
        bool agreed;
        int count;
        Bytes result;
    } cases[] = {
        {"first two agree", {a, a, c}, true, 2, a},
        {"third agrees with the first", {a, b, a}, true, 3, a},
        {"third agrees with the second", {b, a, a}, true, 3, a},
        {"no two agree", {a, b, c}, false, 3, Bytes()},
    };
    for (const auto& c : cases) {
        Reads reads{c.reads, {}};
        Bytes out;
        const VerifiedRead r = readUntilTwoAgree(std::ref(reads), &out);
        EXPECT_EQ(r.status, LINK_OK) << c.what;
        EXPECT_EQ(r.agreed, c.agreed) << c.what;
        EXPECT_EQ(r.ok(), c.agreed) << c.what;
        EXPECT_EQ(r.reads, c.count) << c.what;
        EXPECT_EQ(out, c.result) << c.what;
        // The agreed data is also what the last read gave.
        if (c.agreed) {
            EXPECT_EQ(c.reads[c.count - 1], c.result) << c.what;
        }
    }
}

TEST(VerifiedRead, AFailedReadEndsIt) {
    Reads reads{{toBytes("x"), toBytes("x")}, {LINK_OK, LINK_BLOCK_MISSING}};
    Bytes out = toBytes("untouched");
    const VerifiedRead r = readUntilTwoAgree(std::ref(reads), &out);
    EXPECT_EQ(r.status, LINK_BLOCK_MISSING);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.reads, 2);
    EXPECT_EQ(out, toBytes("untouched"));
}

TEST(RecordRanges, EffectTypesAndValues) {
    EXPECT_TRUE(effectTypeValid(0));
    EXPECT_TRUE(effectTypeValid(0x20));
    EXPECT_TRUE(effectTypeValid(0x8E));   // M.Tap Echo with Cathedral
    EXPECT_FALSE(effectTypeValid(0xA0));  // echo kind 5
    EXPECT_FALSE(effectTypeValid(0x1F));  // reverb kind 31
    EXPECT_FALSE(effectTypeValid(256));
    // Slots 22-27 of the factory presets carry reverb kinds 16-21.
    EXPECT_TRUE(effectTypeValid(21));
    EXPECT_FALSE(effectTypeValid(22));

    EXPECT_TRUE(effectValueValid(36, 19));
    EXPECT_FALSE(effectValueValid(36, 20));
    // The factory presets' own reverb high-pass values.
    EXPECT_TRUE(effectValueValid(36, 93));
    EXPECT_FALSE(effectValueValid(36, 94));
    EXPECT_FALSE(effectValueValid(0, -1));
    EXPECT_FALSE(effectValueValid(51, 0));

    // The unit reports band 2 up to step 100; the panel offers 32.
    EXPECT_EQ(recordRange(param(ParamId::MicEqFreq2)), (Range{0, 100}));
    EXPECT_EQ(recordRange(param(ParamId::MicEqFreq4)), (Range{0, 40}));
    EXPECT_EQ(recordRange(param(ParamId::SubwVol)), (Range{-30, 0}));
}

TEST(RecordRanges, UnitStateOutOfRangeIsNamedAndClamped) {
    CQVDATA d;
    EXPECT_TRUE(checkUnitState(d).empty());
    d.center_delay = 255;
    d.eff_type = 0xFF;
    d.subw_vol = 225;
    d.effsub_val[6] = 200;
    d.mic_switch = 0x40;  // the unit's form of "on"
    d.exc_on = 0x80;
    const std::vector<FileFault> faults = checkUnitState(d);
    std::vector<std::string> members;
    for (const FileFault& f : faults) members.push_back(f.member);
    EXPECT_EQ(members,
              (std::vector<std::string>{"eff_type", "subw_vol", "center_delay", "effsub_val[6]"}));
    clampUnitState(d);
    EXPECT_TRUE(checkUnitState(d).empty());
    EXPECT_EQ(d.center_delay, 42);
    EXPECT_EQ(d.subw_vol, 0);
    EXPECT_EQ(d.effsub_val[6], 8);
    EXPECT_EQ(d.eff_type, 4 << 5 | 14);
    EXPECT_EQ(d.mic_switch, 0x40);
    EXPECT_EQ(d.exc_on, 0x80);
}

}  // namespace
}  // namespace melkaron
