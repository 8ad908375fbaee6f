#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "melkaron/core/effectfile.h"
#include "melkaron/core/lebytes.h"

namespace melkaron {
namespace {

int32_t intAt(const QByteArray& file, int index) { return loadI32(file.constData() + 4 * index); }

QByteArray intsToBytes(std::initializer_list<int32_t> ints) {
    QByteArray out;
    for (int32_t v : ints) appendI32(out, v);
    return out;
}

void fillEffect(CQVDATA& r) {
    r.eff_type = 0x8E;
    r.effsub_sel = 17;
    r.eff_ratio = 13;
    r.mic_eq_freq[1] = 30;
    r.mic_eq_freq[2] = 31;
    r.mic_eq_freq[3] = 55;
    for (int i = 0; i < kEffSubCount; ++i) r.effsub_val[i] = 3 * i + 1;
}

TEST(EffectFile, IntegerLayout) {
    CQVDATA record;
    fillEffect(record);
    const QByteArray file = encodeEffectFile(record);
    ASSERT_EQ(file.size(), 332);
    EXPECT_EQ(intAt(file, 0), 0x8E);
    EXPECT_EQ(intAt(file, 1), 17);
    EXPECT_EQ(intAt(file, 2), 13);
    const int32_t letters[] = {0x4F, 0x52, 0x56, 0x45, 0x4C};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(intAt(file, 3 + i), letters[i]);
    for (int i = 8; i <= 15; ++i) EXPECT_EQ(intAt(file, i), 0) << i;
    EXPECT_EQ(intAt(file, 16), 30);
    EXPECT_EQ(intAt(file, 18), 31);
    EXPECT_EQ(intAt(file, 20), 55);
    for (int i : {17, 19, 21}) EXPECT_EQ(intAt(file, i), 0) << i;
    for (int i = 22; i <= 25; ++i) EXPECT_EQ(intAt(file, i), 255) << i;
    for (int i = 26; i <= 31; ++i) EXPECT_EQ(intAt(file, i), 0) << i;
    for (int k = 0; k < kEffSubCount; ++k) EXPECT_EQ(intAt(file, 32 + k), 3 * k + 1) << k;
}

TEST(EffectFile, RoundTripTouchesOnlyTheEffect) {
    CQVDATA saved;
    fillEffect(saved);
    CQVDATA loaded;
    loaded.mic_eq_gain[1] = 3;
    loaded.mic_eq_freq[4] = 12;
    loaded.music_vol = 5;
    FileCheck check;
    decodeEffectFile(encodeEffectFile(saved), loaded, &check);
    EXPECT_TRUE(check.complete);
    EXPECT_TRUE(check.markerMatched);
    EXPECT_EQ(loaded.eff_type, 0x8E);
    EXPECT_EQ(loaded.effsub_sel, 17);
    EXPECT_EQ(loaded.eff_ratio, 13);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(loaded.mic_eq_freq[n], saved.mic_eq_freq[n]);
    for (int k = 0; k < kEffSubCount; ++k) EXPECT_EQ(loaded.effsub_val[k], saved.effsub_val[k]);
    EXPECT_EQ(loaded.mic_eq_gain[1], 3);
    EXPECT_EQ(loaded.mic_eq_freq[4], 12);
    EXPECT_EQ(loaded.music_vol, 5);
}

TEST(EffectFile, EmptyFileGivesZeros) {
    CQVDATA record;
    fillEffect(record);
    FileCheck check;
    decodeEffectFile(QByteArray(), record, &check);
    EXPECT_FALSE(check.complete);
    EXPECT_FALSE(check.markerMatched);
    EXPECT_EQ(record.eff_type, 0);
    EXPECT_EQ(record.effsub_sel, 0);
    EXPECT_EQ(record.eff_ratio, 0);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(record.mic_eq_freq[n], 0);
    for (int k = 0; k < kEffSubCount; ++k) EXPECT_EQ(record.effsub_val[k], 0);
}

TEST(EffectFile, ShortFileLeavesTheMissingIntegersZero) {
    CQVDATA saved;
    fillEffect(saved);
    saved.effsub_val[10] = 0x12345678;
    // Up to and including effsub_val[9] (integer 41), plus half of the next one.
    const QByteArray file = encodeEffectFile(saved).left(42 * 4 + 2);
    CQVDATA loaded;
    FileCheck check;
    decodeEffectFile(file, loaded, &check);
    EXPECT_FALSE(check.complete);
    EXPECT_TRUE(check.markerMatched);
    EXPECT_EQ(loaded.eff_type, 0x8E);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(loaded.effsub_val[k], saved.effsub_val[k]) << k;
    // The cut integer keeps only the bytes the file had.
    EXPECT_EQ(loaded.effsub_val[10], 0x5678);
    for (int k = 11; k < kEffSubCount; ++k) EXPECT_EQ(loaded.effsub_val[k], 0) << k;
}

TEST(EffectFile, ValuesAreTakenAsTheyAreExceptTheSelection) {
    const struct {
        int32_t type, selection, ratio;
        uint8_t loadedType;
        int32_t loadedSelection;
    } cases[] = {
        {0x20, 0, 0, 0x20, 0},    {0x1234, 50, 99, 0x34, 50}, {-1, 51, -7, 0xFF, 50},
        {0x100, -1, 20, 0x00, 0}, {0, 1000000, 0, 0, 50},
    };
    for (const auto& c : cases) {
        CQVDATA record;
        decodeEffectFile(intsToBytes({c.type, c.selection, c.ratio}), record);
        EXPECT_EQ(record.eff_type, c.loadedType) << c.type;
        EXPECT_EQ(record.effsub_sel, c.loadedSelection) << c.selection;
        EXPECT_EQ(record.eff_ratio, c.ratio);
    }
}

TEST(EffectFile, MissingLettersAreReportedButAccepted) {
    CQVDATA saved;
    fillEffect(saved);
    QByteArray file = encodeEffectFile(saved);
    file[4 * 7] = 'X';  // the L
    CQVDATA loaded;
    FileCheck check;
    decodeEffectFile(file, loaded, &check);
    EXPECT_FALSE(check.markerMatched);
    EXPECT_TRUE(check.complete);
    EXPECT_EQ(loaded.eff_ratio, 13);
}

TEST(EffectFile, SaveAndLoadThroughAFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mic.ef"));
    CQVDATA saved;
    fillEffect(saved);
    ASSERT_TRUE(saveEffectFile(path, saved).ok());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(64, '\x11'));  // ignored
    }
    CQVDATA loaded;
    FileCheck check;
    ASSERT_TRUE(loadEffectFile(path, loaded, &check).ok());
    EXPECT_TRUE(check.complete);
    EXPECT_EQ(loaded.effsub_val[50], saved.effsub_val[50]);
    EXPECT_EQ(loadEffectFile(dir.filePath(QStringLiteral("none.ef")), loaded).error,
              FileResult::Error::Io);
}

}  // namespace
}  // namespace melkaron
