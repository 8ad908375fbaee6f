#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "file_helpers.h"
#include "melkaron/core/memoryfile.h"

namespace melkaron {
namespace {

QByteArray sampleImage() { return validMemoryImage(5); }

TEST(MemoryFile, LayoutIsHeaderImageTrailer) {
    const QByteArray image = sampleImage();
    const QByteArray file = encodeMemoryFile(image);
    ASSERT_EQ(file.size(), 3872);
    EXPECT_EQ(file.left(16), QByteArray("ORVELDEFAULTEFFE"));
    EXPECT_EQ(file.mid(16, kMemoryImageSize), image);
    EXPECT_EQ(file.right(16), QByteArray(kMemoryFileTrailer));
    EXPECT_NE(QByteArray(kMemoryFileTrailer), QByteArray(kMemoryFileHeader));
}

TEST(MemoryFile, ImageOfTheWrongSizeIsNotEncoded) {
    EXPECT_TRUE(encodeMemoryFile(QByteArray()).isEmpty());
    EXPECT_TRUE(encodeMemoryFile(QByteArray(kMemoryImageSize - 1, 'a')).isEmpty());
    EXPECT_TRUE(encodeMemoryFile(QByteArray(kMemoryImageSize + 1, 'a')).isEmpty());
}

TEST(MemoryFile, ExactFileLoads) {
    const QByteArray image = sampleImage();
    QByteArray loaded;
    const FileResult result = decodeMemoryFile(encodeMemoryFile(image), loaded);
    ASSERT_TRUE(result.ok()) << result.message().toStdString();
    EXPECT_EQ(loaded, image);
}

TEST(MemoryFile, RefusedFiles) {
    const QByteArray good = encodeMemoryFile(sampleImage());
    const struct {
        const char* name;
        std::function<QByteArray()> make;
    } cases[] = {
        {"empty", [] { return QByteArray(); }},
        {"header only", [&] { return good.left(16); }},
        {"one byte short", [&] { return good.left(3871); }},
        {"header first byte",
         [&] {
             QByteArray f = good;
             f[0] = 'o';
             return f;
         }},
        {"header last byte",
         [&] {
             QByteArray f = good;
             f[15] = 'e';
             return f;
         }},
        {"trailer first byte",
         [&] {
             QByteArray f = good;
             f[3856] ^= 0x01;
             return f;
         }},
        {"trailer last byte",
         [&] {
             QByteArray f = good;
             f[3871] ^= 0x01;
             return f;
         }},
        {"header as trailer",
         [&] {
             QByteArray f = good;
             f.replace(3856, 16, kMemoryFileHeader);
             return f;
         }},
        {"one byte more", [&] { return good + QByteArray(1, '\x33'); }},
        {"all 0xFF", [] { return encodeMemoryFile(QByteArray(kMemoryImageSize, '\xFF')); }},
    };
    for (const auto& c : cases) {
        QByteArray image("untouched");
        const FileResult result = decodeMemoryFile(c.make(), image);
        EXPECT_EQ(result.error, FileResult::Error::Format) << c.name;
        EXPECT_EQ(result.reason, QStringLiteral("File format error.")) << c.name;
        EXPECT_FALSE(result.detail.isEmpty()) << c.name;
        EXPECT_EQ(image, QByteArray("untouched")) << c.name;
    }
}

// Slot k's block begins at 16 + 128k in the file; its record at 2 after.
TEST(MemoryFile, ValuesOutOfRangeAreRefusedNamingSlotAndField) {
    const QByteArray good = encodeMemoryFile(sampleImage());
    const struct {
        int slot;    // 0-based
        int offset;  // in the block
        uint8_t value;
        const char* member;
    } cases[] = {
        {0, 1, 2, "prog_used"},
        {2, 2 + 0, 0xA1, "eff_type"},
        {4, 2 + 1, 21, "eff_ratio"},
        {6, 2 + 2, 19, "mic_eq_gain[1]"},
        {8, 2 + 6, 101, "mic_eq_freq[2]"},
        {10, 2 + 13, 101, "effsub_val[0]"},
        {12, 2 + 20, 9, "effsub_val[37]"},
        {14, 2 + 49, 255, "center_delay"},
        {16, 2 + 57, 91, "subw_freq"},
        {28, 2 + 56, 29, "music_eq_freq3"},
    };
    for (const auto& c : cases) {
        QByteArray file = good;
        file[16 + 128 * c.slot + c.offset] = static_cast<char>(c.value);
        QByteArray image("untouched");
        const FileResult result = decodeMemoryFile(file, image);
        EXPECT_EQ(result.error, FileResult::Error::Format) << c.member;
        ASSERT_EQ(result.faults.size(), 1) << c.member;
        EXPECT_EQ(result.faults[0].slot, c.slot + 1) << c.member;
        EXPECT_EQ(result.faults[0].member, QString::fromLatin1(c.member));
        EXPECT_EQ(result.faults[0].actual, c.value) << c.member;
        EXPECT_EQ(image, QByteArray("untouched")) << c.member;
        const QString line = faultLines(result, true).first();
        EXPECT_TRUE(line.startsWith(QStringLiteral("Program %1: ").arg(c.slot + 1)))
            << line.toStdString();
    }
    // An empty slot's record is not looked at: the unit never gets it.
    QByteArray file = good;
    file[16 + 128 * 1 + 2 + 49] = static_cast<char>(255);
    QByteArray image;
    EXPECT_TRUE(decodeMemoryFile(file, image).ok());
}

TEST(MemoryFile, ShortFileDetailGivesTheSizes) {
    QByteArray image;
    const FileResult result = decodeMemoryFile(QByteArray(3871, 'a'), image);
    EXPECT_TRUE(result.detail.contains(QStringLiteral("3871")));
    EXPECT_TRUE(result.detail.contains(QStringLiteral("3872")));
}

class MemoryFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QTemporaryDir dir_;
};

TEST_F(MemoryFileOnDisk, SaveThenLoad) {
    const QString path = dir_.filePath(QStringLiteral("programs.mf"));
    const QByteArray image = sampleImage();
    ASSERT_TRUE(saveMemoryFile(path, image).ok());
    EXPECT_EQ(readBytes(path).size(), 3872);
    QByteArray loaded;
    ASSERT_TRUE(loadMemoryFile(path, loaded).ok());
    EXPECT_EQ(loaded, image);

    writeBytes(path, readBytes(path).left(3871));
    const FileResult cut = loadMemoryFile(path, loaded);
    EXPECT_EQ(cut.reason, QString::fromLatin1(kMemoryFileFormatError));
}

TEST_F(MemoryFileOnDisk, MissingImageNeverTouchesTheOldFile) {
    // A failed transfer from the unit leaves no image to save.
    const QString path = dir_.filePath(QStringLiteral("programs.mf"));
    ASSERT_TRUE(saveMemoryFile(path, sampleImage()).ok());
    const QByteArray before = readBytes(path);
    for (const QByteArray& image : {QByteArray(), QByteArray(100, 'x')}) {
        const FileResult result = saveMemoryFile(path, image);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(readBytes(path), before);
    }
}

}  // namespace
}  // namespace melkaron
