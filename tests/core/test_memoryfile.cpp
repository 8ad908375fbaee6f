/*
 * Checks the memory file format: a 16-byte header, an image of kMemoryImageSize bytes and a
 * 16-byte trailer, 3872 bytes in all. encodeMemoryFile refuses an image of any other size.
 * decodeMemoryFile refuses a wrong size, a changed header or trailer byte, or an out-of-range
 * field; for a field it names the 1-based slot and the member. On every refusal it leaves its
 * output untouched. The disk tests run save and load through a fresh TempDir.
 */
#include <gtest/gtest.h>

#include <functional>

#include "file_helpers.h"
#include "melkaron/core/memoryfile.h"

namespace melkaron {
namespace {

Bytes sampleImage() { return validMemoryImage(5); }

TEST(MemoryFile, LayoutIsHeaderImageTrailer) {
    const Bytes image = sampleImage();
    const Bytes file = encodeMemoryFile(image);
    // 3872 = 16 + kMemoryImageSize + 16, so the trailer starts at 3856.
    ASSERT_EQ(file.size(), 3872);
    EXPECT_EQ(leftBytes(file, 16), toBytes("ORVELDEFAULTEFFE"));
    EXPECT_EQ(midBytes(file, 16, kMemoryImageSize), image);
    EXPECT_EQ(rightBytes(file, 16), toBytes(kMemoryFileTrailer));
    EXPECT_NE(toBytes(kMemoryFileTrailer), toBytes(kMemoryFileHeader));
}

TEST(MemoryFile, ImageOfTheWrongSizeIsNotEncoded) {
    EXPECT_TRUE(encodeMemoryFile(Bytes()).empty());
    EXPECT_TRUE(encodeMemoryFile(Bytes(kMemoryImageSize - 1, 'a')).empty());
    EXPECT_TRUE(encodeMemoryFile(Bytes(kMemoryImageSize + 1, 'a')).empty());
}

TEST(MemoryFile, ExactFileLoads) {
    const Bytes image = sampleImage();
    Bytes loaded;
    const FileResult result = decodeMemoryFile(encodeMemoryFile(image), loaded);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(loaded, image);
}

TEST(MemoryFile, RefusedFiles) {
    const Bytes good = encodeMemoryFile(sampleImage());
    const struct {
        const char* name;
        std::function<Bytes()> make;
    } cases[] = {
        {"empty", [] { return Bytes(); }},
        {"header only", [&] { return leftBytes(good, 16); }},
        {"one byte short", [&] { return leftBytes(good, 3871); }},
        {"header first byte",
         [&] {
             Bytes f = good;
             f[0] = 'o';
             return f;
         }},
        {"header last byte",
         [&] {
             Bytes f = good;
             f[15] = 'e';
             return f;
         }},
        {"trailer first byte",
         [&] {
             Bytes f = good;
             // XOR 0x01 changes a single bit, and that alone must get the trailer refused.
             f[3856] ^= 0x01;
             return f;
         }},
        {"trailer last byte",
         [&] {
             Bytes f = good;
             f[3871] ^= 0x01;
             return f;
         }},
        {"header as trailer",
         [&] {
             Bytes f = good;
             f = replacedAt(f, 3856, toBytes(kMemoryFileHeader, 16));
             return f;
         }},
        {"one byte more", [&] { return good + Bytes(1, '\x33'); }},
        {"all 0xFF", [] { return encodeMemoryFile(Bytes(kMemoryImageSize, '\xFF')); }},
    };
    // encodeMemoryFile accepts the all-0xFF image because it has the right size, but decoding
    // refuses it, so the field checks run on load.
    for (const auto& c : cases) {
        Bytes image = toBytes("untouched");
        const FileResult result = decodeMemoryFile(c.make(), image);
        EXPECT_EQ(result.error, FileResult::Error::Format) << c.name;
        EXPECT_EQ(result.reason, std::string("File format error.")) << c.name;
        EXPECT_FALSE(result.detail.empty()) << c.name;
        // The output keeps its old content on every refusal.
        EXPECT_EQ(image, toBytes("untouched")) << c.name;
    }
}

// Slot k's block begins at 16 + 128k in the file; its record at 2 after.
TEST(MemoryFile, ValuesOutOfRangeAreRefusedNamingSlotAndField) {
    const Bytes good = encodeMemoryFile(sampleImage());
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
        Bytes file = good;
        // Byte index = 16 + 128·slot + offset; for slot 4's eff_ratio that is 16 + 512 + 3 = 531.
        // Offset 1 lies before the record, in the block's prog_used byte.
        file[16 + 128 * c.slot + c.offset] = static_cast<char>(c.value);
        Bytes image = toBytes("untouched");
        const FileResult result = decodeMemoryFile(file, image);
        EXPECT_EQ(result.error, FileResult::Error::Format) << c.member;
        ASSERT_EQ(result.faults.size(), 1) << c.member;
        // Faults count slots from 1, as the message line does.
        EXPECT_EQ(result.faults[0].slot, c.slot + 1) << c.member;
        EXPECT_EQ(result.faults[0].member, std::string(c.member));
        EXPECT_EQ(result.faults[0].actual, c.value) << c.member;
        EXPECT_EQ(image, toBytes("untouched")) << c.member;
        const std::string line = faultLines(result, true).front();
        EXPECT_TRUE(startsWith(line, "Program " + std::to_string(c.slot + 1) + ": ")) << line;
    }
    // An empty slot's record is not looked at: the unit never gets it.
    Bytes file = good;
    // 16 + 128 + 51 is center_delay in slot 1. The value 255 there is refused in slot 14 but
    // passes here, so the sample image leaves slot 1 empty.
    file[16 + 128 * 1 + 2 + 49] = static_cast<char>(255);
    Bytes image;
    EXPECT_TRUE(decodeMemoryFile(file, image).ok());
}

TEST(MemoryFile, ShortFileDetailGivesTheSizes) {
    Bytes image;
    const FileResult result = decodeMemoryFile(Bytes(3871, 'a'), image);
    // The detail names both the actual size and the required one.
    EXPECT_TRUE(contains(result.detail, std::string("3871")));
    EXPECT_TRUE(contains(result.detail, std::string("3872")));
}

class MemoryFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    TempDir dir_;
};

TEST_F(MemoryFileOnDisk, SaveThenLoad) {
    const fs::path path = dir_.filePath("programs.mf");
    const Bytes image = sampleImage();
    ASSERT_TRUE(saveMemoryFile(path, image).ok());
    EXPECT_EQ(readBytes(path).size(), 3872);
    Bytes loaded;
    ASSERT_TRUE(loadMemoryFile(path, loaded).ok());
    EXPECT_EQ(loaded, image);

    // A file one byte short on disk gives the same format-error reason as decoding one in memory.
    writeBytes(path, leftBytes(readBytes(path), 3871));
    const FileResult cut = loadMemoryFile(path, loaded);
    EXPECT_EQ(cut.reason, std::string(kMemoryFileFormatError));
}

TEST_F(MemoryFileOnDisk, MissingImageNeverTouchesTheOldFile) {
    // A failed transfer from the unit leaves no image to save.
    const fs::path path = dir_.filePath("programs.mf");
    ASSERT_TRUE(saveMemoryFile(path, sampleImage()).ok());
    const Bytes before = readBytes(path);
    // Neither an empty image nor a 100-byte one is written, and the earlier file stays as it was.
    for (const Bytes& image : {Bytes(), Bytes(100, 'x')}) {
        const FileResult result = saveMemoryFile(path, image);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(readBytes(path), before);
    }
}

}  // namespace
}  // namespace melkaron
