/*
 * Tests the effect file codec. encodeEffectFile turns the effect part of a CQVDATA record into a
 * 332-byte run of 32-bit words, decodeEffectFile reads such bytes back into a record, and
 * saveEffectFile and loadEffectFile do the same through a path. fillEffect gives each test the
 * same in-range values, so the decode tests can check that fields outside the effect keep their
 * values and that a refused file leaves the record as it was.
 */
#include <gtest/gtest.h>

#include "file_helpers.h"
#include "melkaron/core/effectfile.h"
#include "melkaron/core/lebytes.h"
#include "melkaron/core/params.h"

namespace melkaron {
namespace {

// Reads the 32-bit word at position index, which is byte offset 4 * index, so word 32 starts at
// byte 128.
int32_t intAt(const Bytes& file, int index) { return loadI32(file.data() + 4 * index); }

// Values every range allows.
void fillEffect(CQVDATA& r) {
    const CQVDATA& c = catalogueRecord();
    r.eff_type = 0x8E;
    r.effsub_sel = 17;
    r.eff_ratio = 13;
    r.mic_eq_freq[1] = 30;
    r.mic_eq_freq[2] = 31;
    r.mic_eq_freq[3] = 55;
    // The sub-values cycle through 0, a third, two thirds and all of each maximum, so both ends of
    // every range are written; with a maximum of 90, i = 2 gives 90 * 2 / 3 = 60.
    for (int i = 0; i < kEffSubCount; ++i) r.effsub_val[i] = c.effsub_max[i] * (i % 4) / 3;
}

TEST(EffectFile, IntegerLayout) {
    CQVDATA record;
    fillEffect(record);
    const Bytes file = encodeEffectFile(record);
    // 332 bytes is 83 words: 32 header words, then the sub-values from word 32 on.
    ASSERT_EQ(file.size(), 332);
    EXPECT_EQ(intAt(file, 0), 0x8E);
    EXPECT_EQ(intAt(file, 1), 17);
    EXPECT_EQ(intAt(file, 2), 13);
    // The file carries these five words fixed; changing word 7 alone makes the file refused.
    const int32_t letters[] = {0x4F, 0x52, 0x56, 0x45, 0x4C};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(intAt(file, 3 + i), letters[i]);
    for (int i = 8; i <= 15; ++i) EXPECT_EQ(intAt(file, i), 0) << i;
    EXPECT_EQ(intAt(file, 16), 30);
    // Each EQ frequency takes two words, its value and a zero, so bands 1 to 3 sit at 16, 18 and
    // 20.
    EXPECT_EQ(intAt(file, 18), 31);
    EXPECT_EQ(intAt(file, 20), 55);
    for (int i : {17, 19, 21}) EXPECT_EQ(intAt(file, i), 0) << i;
    for (int i = 22; i <= 25; ++i) EXPECT_EQ(intAt(file, i), 255) << i;
    for (int i = 26; i <= 31; ++i) EXPECT_EQ(intAt(file, i), 0) << i;
    for (int k = 0; k < kEffSubCount; ++k)
        EXPECT_EQ(intAt(file, 32 + k), record.effsub_val[k]) << k;
}

TEST(EffectFile, RoundTripTouchesOnlyTheEffect) {
    CQVDATA saved;
    fillEffect(saved);
    CQVDATA loaded;
    // These fields are set before the load and are not in the saved effect, so they must come out
    // unchanged.
    loaded.mic_eq_gain[1] = 3;
    loaded.mic_eq_freq[4] = 12;
    loaded.music_vol = 5;
    ASSERT_TRUE(decodeEffectFile(encodeEffectFile(saved), loaded).ok());
    EXPECT_EQ(loaded.eff_type, 0x8E);
    EXPECT_EQ(loaded.effsub_sel, 17);
    EXPECT_EQ(loaded.eff_ratio, 13);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(loaded.mic_eq_freq[n], saved.mic_eq_freq[n]);
    for (int k = 0; k < kEffSubCount; ++k) EXPECT_EQ(loaded.effsub_val[k], saved.effsub_val[k]);
    EXPECT_EQ(loaded.mic_eq_gain[1], 3);
    EXPECT_EQ(loaded.mic_eq_freq[4], 12);
    EXPECT_EQ(loaded.music_vol, 5);
}

// The faults name what is wrong; the record is never touched.
TEST(EffectFile, RefusedFilesNameTheFault) {
    CQVDATA saved;
    fillEffect(saved);
    const Bytes good = encodeEffectFile(saved);
    auto with = [&good](int index, int32_t value) { return withInt32(good, 4 * index, value); };
    // A null member marks a fault in the file as a whole (size or the fixed words); otherwise the
    // string names the field whose value is out of range. The cut file is 170 bytes, which is not
    // a whole number of words.
    const RefusalCase cases[] = {
        {"empty", Bytes(), nullptr},
        {"cut", leftBytes(good, 42 * 4 + 2), nullptr},
        {"longer", good + Bytes(64, '\x11'), nullptr},
        {"no letters", with(7, 'X'), nullptr},
        {"type", with(0, 0x1234), "eff_type"},
        {"echo kind 7", with(0, 0xE1), "eff_type"},
        {"selection", with(1, 51), "effsub_sel"},
        {"negative selection", with(1, -1), "effsub_sel"},
        {"ratio", with(2, 255), "eff_ratio"},
        {"band 3", with(20, 57), "mic_eq_freq[3]"},
        {"echo lowpass", with(32 + 6, 9), "effsub_val[6]"},
        {"negative value", with(32 + 0, -1), "effsub_val[0]"},
    };
    for (const auto& c : cases) {
        CQVDATA record;
        fillEffect(record);
        // This differs from the file's 0x8E, so a partial write of the type before a refusal would
        // show against the snapshot.
        record.eff_type = 0x21;
        const auto before = snapshot(record);
        expectRefused(decodeEffectFile(c.file, record), FileKind::Effect, c.member, *before, record,
                      c.what);
    }
}

TEST(EffectFile, SaveAndLoadThroughAFile) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path path = dir.filePath("mic.ef");
    CQVDATA saved;
    fillEffect(saved);
    ASSERT_TRUE(saveEffectFile(path, saved).ok());
    CQVDATA loaded;
    ASSERT_TRUE(loadEffectFile(path, loaded).ok());
    EXPECT_EQ(loaded.effsub_val[50], saved.effsub_val[50]);
    {
        // Appending 64 bytes makes the size check report the file's actual length, 332 + 64 = 396.
        std::ofstream f(path, std::ios::binary | std::ios::app);
        f << std::string(64, '\x11');
    }
    const FileResult longer = loadEffectFile(path, loaded);
    ASSERT_EQ(longer.faults.size(), 1);
    EXPECT_EQ(longer.faults[0].kind, FileFault::Kind::Size);
    EXPECT_EQ(longer.faults[0].actual, 332 + 64);
    EXPECT_EQ(loadEffectFile(dir.filePath("none.ef"), loaded).error, FileResult::Error::Io);
}

}  // namespace
}  // namespace melkaron
