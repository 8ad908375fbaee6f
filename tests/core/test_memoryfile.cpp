#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "file_helpers.h"
#include "melkaron/core/memoryfile.h"

namespace melkaron {
namespace {

QByteArray sampleImage() {
    QByteArray image(kMemoryImageSize, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return image;
}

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

TEST(MemoryFile, ExactAndLongerFilesLoad) {
    const QByteArray image = sampleImage();
    for (int extra : {0, 1, 16, 500}) {
        QByteArray loaded;
        const FileResult result =
            decodeMemoryFile(encodeMemoryFile(image) + QByteArray(extra, '\x33'), loaded);
        ASSERT_TRUE(result.ok()) << extra << ": " << result.message().toStdString();
        EXPECT_EQ(loaded, image);
    }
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
