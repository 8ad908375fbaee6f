/*
 * Checks the infrared and serial code files. The infrared file is a 16-byte marker and the 48
 * infrared codes (64 bytes); the serial file is the marker, 16 extension bytes and the 48 serial
 * codes (80 bytes). Each decoder fills only its own tables, and a file of the wrong size or marker
 * gets a format error with a size or mark fault while the whole record stays as it was.
 * findDuplicateCodes reports repeated codes as sorted index pairs, and duplicateCodesText turns
 * those pairs into a numbered list of key names. parseHexByte is checked on well-formed and
 * ill-formed texts.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "file_helpers.h"
#include "melkaron/core/codefile.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/texts.h"

namespace melkaron {
namespace {

// Three different value patterns, so a decoder that copies one table into another's place is
// caught: the infrared codes fall from 0xF0, and the serial codes rise by two from 0x40.
void fillCodes(CQVDATA& r) {
    for (int i = 0; i < kCodeCount; ++i) {
        r.ir_code[i] = static_cast<uint8_t>(0xF0 - i);
        r.crs_code[i] = static_cast<uint8_t>(0x40 + 2 * i);
    }
    for (int i = 0; i < kSerialExtSize; ++i) r.crs_ext[i] = static_cast<uint8_t>(0xA0 + i);
}

TEST(CodeFile, InfraredLayoutAndRoundTrip) {
    CQVDATA saved;
    fillCodes(saved);
    const Bytes file = encodeInfraredCodeFile(saved);
    ASSERT_EQ(file.size(), 64);
    EXPECT_EQ(leftBytes(file, 16), toBytes("ORVELIRDA CODE  "));
    // midBytes with no length takes everything from offset 16, so the 48 infrared codes must
    // follow the marker directly.
    EXPECT_EQ(midBytes(file, 16), toBytes(saved.ir_code, 48));

    CQVDATA loaded;
    ASSERT_TRUE(decodeInfraredCodeFile(file, loaded).ok());
    EXPECT_EQ(std::memcmp(loaded.ir_code, saved.ir_code, 48), 0);
    // A fresh record holds 5 at index 5 of the serial table, and decoding the infrared file must
    // leave that table untouched.
    EXPECT_EQ(loaded.crs_code[5], 5);  // the other table stays
}

TEST(CodeFile, SerialLayoutAndRoundTrip) {
    CQVDATA saved;
    fillCodes(saved);
    const Bytes file = encodeSerialCodeFile(saved);
    ASSERT_EQ(file.size(), 80);
    EXPECT_EQ(leftBytes(file, 16), toBytes("ORVELSER  CODE  "));
    // In the serial file the 16 extension bytes come before the codes.
    EXPECT_EQ(midBytes(file, 16, 16), toBytes(saved.crs_ext, 16));
    EXPECT_EQ(midBytes(file, 32), toBytes(saved.crs_code, 48));

    CQVDATA loaded;
    ASSERT_TRUE(decodeSerialCodeFile(file, loaded).ok());
    EXPECT_EQ(std::memcmp(loaded.crs_ext, saved.crs_ext, 16), 0);
    EXPECT_EQ(std::memcmp(loaded.crs_code, saved.crs_code, 48), 0);
    EXPECT_EQ(loaded.ir_code[5], 5);
}

// A code file of another kind or size is refused, naming its size or
// marker, and the tables stay as they were.
TEST(CodeFile, WrongKindOrSizeIsRefused) {
    CQVDATA saved;
    fillCodes(saved);
    const Bytes ir = encodeInfraredCodeFile(saved);
    const Bytes ser = encodeSerialCodeFile(saved);
    Bytes irMark = ir;
    // One byte is changed inside each marker while the sizes stay right, so only the marker can be
    // at fault.
    irMark[5] = 'i';
    Bytes serMark = ser;
    serMark[15] = '_';
    using Decode = FileResult (*)(const Bytes&, CQVDATA&);
    // The size is judged before the marker: a serial file given to the infrared decoder is refused
    // for its size, while an infrared file padded to 80 bytes reaches the serial marker check and
    // fails there.
    const struct {
        const char* what;
        Decode decode;
        Bytes file;
        FileFault::Kind first;
        FileKind kind;
    } cases[] = {
        {"infrared, empty", decodeInfraredCodeFile, Bytes(), FileFault::Kind::Size,
         FileKind::InfraredCodes},
        {"infrared, short", decodeInfraredCodeFile, leftBytes(ir, 63), FileFault::Kind::Size,
         FileKind::InfraredCodes},
        {"infrared, long", decodeInfraredCodeFile, ir + Bytes(1, 0), FileFault::Kind::Size,
         FileKind::InfraredCodes},
        {"infrared, marker", decodeInfraredCodeFile, irMark, FileFault::Kind::Mark,
         FileKind::InfraredCodes},
        {"serial file as infrared", decodeInfraredCodeFile, ser, FileFault::Kind::Size,
         FileKind::InfraredCodes},
        {"serial, short", decodeSerialCodeFile, leftBytes(ser, 79), FileFault::Kind::Size,
         FileKind::SerialCodes},
        {"serial, marker", decodeSerialCodeFile, serMark, FileFault::Kind::Mark,
         FileKind::SerialCodes},
        {"infrared file as serial", decodeSerialCodeFile, ir + Bytes(16, '\0'),
         FileFault::Kind::Mark, FileKind::SerialCodes},
    };
    for (const auto& c : cases) {
        CQVDATA loaded;
        // The snapshot is taken before decoding, so the later comparison covers every byte,
        // padding included.
        const auto before = snapshot(loaded);
        const FileResult r = c.decode(c.file, loaded);
        EXPECT_EQ(r.error, FileResult::Error::Format) << c.what;
        EXPECT_EQ(r.kind, c.kind) << c.what;
        ASSERT_FALSE(r.faults.empty()) << c.what;
        EXPECT_EQ(r.faults[0].kind, c.first) << c.what;
        EXPECT_TRUE(sameRecord(*before, loaded)) << c.what;
    }
}

TEST(CodeFile, SaveAndLoadThroughFiles) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    CQVDATA saved;
    fillCodes(saved);
    const fs::path ir = dir.filePath("remote.icd");
    const fs::path ser = dir.filePath("remote.scd");
    ASSERT_TRUE(saveInfraredCodeFile(ir, saved));
    ASSERT_TRUE(saveSerialCodeFile(ser, saved));
    CQVDATA loaded;
    ASSERT_TRUE(loadInfraredCodeFile(ir, loaded));
    ASSERT_TRUE(loadSerialCodeFile(ser, loaded));
    EXPECT_EQ(std::memcmp(loaded.ir_code, saved.ir_code, 48), 0);
    EXPECT_EQ(std::memcmp(loaded.crs_code, saved.crs_code, 48), 0);
    EXPECT_EQ(std::memcmp(loaded.crs_ext, saved.crs_ext, 16), 0);
    // A missing file is an I/O error, not a format error.
    EXPECT_EQ(loadSerialCodeFile(dir.filePath("none.scd"), loaded).error, FileResult::Error::Io);
    {
        // Appends 1000 bytes to the 80-byte serial file, making it 1080 bytes.
        std::ofstream f(ser, std::ios::binary | std::ios::app);
        f << std::string(1000, '\x01');
    }
    const FileResult longer = loadSerialCodeFile(ser, loaded);
    ASSERT_EQ(longer.faults.size(), 1);
    // The single fault reports the size actually found, 80 + 1000.
    EXPECT_EQ(longer.faults[0].actual, 1080);
}

using Codes = std::array<uint8_t, kCodeCount>;

// Each code equals its index, so only the entries a case changes can repeat.
Codes distinctCodes() {
    Codes c{};
    for (int i = 0; i < kCodeCount; ++i) c[i] = static_cast<uint8_t>(i);
    return c;
}

TEST(DuplicateCodes, Cases) {
    // Pairs come as (lower index, higher index), in sorted order. Index 0 is never compared on
    // either table, and index 32 is compared only on the serial table. In 'three equal', indexes
    // 3, 7 and 9 all hold 3, which gives all three pairs. In 'two groups', c[20] = 10 matches
    // index 10 and c[40] = 2 matches index 2, and the pairs are sorted by first index.
    const struct {
        const char* name;
        CodeTable table;
        std::function<void(Codes&)> change;
        std::vector<DuplicateCode> expected;
    } cases[] = {
        {"all distinct, infrared", CodeTable::Infrared, [](Codes&) {}, {}},
        {"all distinct, serial", CodeTable::Serial, [](Codes&) {}, {}},
        {"infrared user code repeats", CodeTable::Infrared, [](Codes& c) { c[0] = 5; }, {}},
        {"serial code 0 repeats", CodeTable::Serial, [](Codes& c) { c[0] = 5; }, {}},
        {"infrared code 32 repeats", CodeTable::Infrared, [](Codes& c) { c[32] = 5; }, {}},
        {"serial code 32 repeats", CodeTable::Serial, [](Codes& c) { c[32] = 5; }, {{5, 32}}},
        {"first and last", CodeTable::Infrared, [](Codes& c) { c[47] = 1; }, {{1, 47}}},
        {"three equal",
         CodeTable::Serial,
         [](Codes& c) { c[7] = 3, c[9] = 3; },
         {{3, 7}, {3, 9}, {7, 9}}},
        {"two groups",
         CodeTable::Infrared,
         [](Codes& c) { c[20] = 10, c[40] = 2; },
         {{2, 40}, {10, 20}}},
    };
    for (const auto& k : cases) {
        Codes codes = distinctCodes();
        k.change(codes);
        EXPECT_EQ(findDuplicateCodes(codes.data(), k.table), k.expected) << k.name;
    }
}

TEST(DuplicateCodes, AllEqualGivesEveryComparedPairOnce) {
    Codes codes;
    codes.fill(0x55);
    // Codes 1..47, without 32 on the infrared table.
    EXPECT_EQ(findDuplicateCodes(codes.data(), CodeTable::Infrared).size(), 46 * 45 / 2);
    // With every code equal, each compared pair is reported: 47 codes (1..47) give 47*46/2 = 1081
    // pairs on the serial table, and 46 codes give 1035 on the infrared table.
    EXPECT_EQ(findDuplicateCodes(codes.data(), CodeTable::Serial).size(), 47 * 46 / 2);
}

TEST(DuplicateCodes, MessageText) {
    CQVDATA record;  // default key names
    const std::string heading =
        "\r\n\xd2\xd4\xcf\xc2\xb1\xe0\xc2\xeb\xd6\xd8"                 // 以下编码重
        "\xb8\xb4\xa3\xac\xc7\xeb\xd6\xd8\xc9\xe8:\r\n";               // 复，请重设:
    const std::string micUp = "\xbb\xb0\xcd\xb2\xd2\xf4\xc1\xbf+";     // 话筒音量+
    const std::string micDown = "\xbb\xb0\xcd\xb2\xd2\xf4\xc1\xbf-";   // 话筒音量-
    const std::string effectUp = "\xd0\xa7\xb9\xfb\xd2\xf4\xc1\xbf+";  // 效果音量+
    const std::string preset5 =
        "\xd0\xa7\xb9\xfb\xd4\xa4\xc9\xe8"
        "5";  // 效果预设5
    const std::string expected = heading + "0:(" + micUp + ")  (" + micDown + ")\r\n" + "1:(" +
                                 effectUp + ")  (" + preset5 + ")\r\n";
    EXPECT_EQ(toGbk(duplicateCodesText({{1, 2}, {3, 47}}, record)), toBytes(expected));
    // No pairs give an empty text, with no heading either.
    EXPECT_TRUE(duplicateCodesText({}, record).empty());
}

TEST(DuplicateCodes, EnglishInEnglish) {
    CQVDATA record;
    const bool kept = isEnglish();
    // The language setting is global, so English is switched on only for this call and the old
    // setting is put back before the checks.
    setEnglish(true);
    const std::string text = duplicateCodesText({{1, 2}}, record);
    setEnglish(kept);
    EXPECT_TRUE(startsWith(text, std::string("\r\nThese codes are used more than once"))) << text;
    EXPECT_TRUE(endsWith(text, std::string(":\r\n0:(") + keyName(record, 1, true) +
                                   std::string(")  (") + keyName(record, 2, true) +
                                   std::string(")\r\n")))
        << text;
}

TEST(DuplicateCodes, NamesWithPercentSignsAreKeptLiterally) {
    CQVDATA record;
    std::strcpy(record.key_name[4], "%2 up");
    std::strcpy(record.key_name[9], "%1%3");
    const std::string text = duplicateCodesText({{4, 9}}, record);
    // Key names 4 and 9 hold percent sequences, and they must appear in the line unchanged.
    EXPECT_TRUE(endsWith(text, ":\r\n0:(%2 up)  (%1%3)\r\n")) << text;
}

struct HexCase {
    const char* text;
    int value;
};

class ParseHexByte : public ::testing::TestWithParam<HexCase> {};

// The cases show the rules: spaces around the digits and a 0x prefix are skipped, parsing stops at
// the first non-hex character ('4G' gives 4, 'G1' gives 0), a sign is taken ('-1' gives 0xFF), and
// only the low byte is kept, so '123' = 0x123 gives 0x23.
TEST_P(ParseHexByte, KeepsTheLowEightBitsOfWhatParses) {
    EXPECT_EQ(parseHexByte(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseHexByte,
                         ::testing::Values(HexCase{"1F", 0x1F}, HexCase{"ab", 0xAB},
                                           HexCase{"FF", 0xFF}, HexCase{"1FF", 0xFF},
                                           HexCase{"123", 0x23},
                                           HexCase{"FFFFFFFFFFFFFFFFFFFF7", 0xF7}, HexCase{"", 0},
                                           HexCase{"G1", 0}, HexCase{"4G", 4},
                                           HexCase{"  2a ", 0x2A}, HexCase{"0x41", 0x41},
                                           HexCase{"0x", 0}, HexCase{"0xZ", 0}, HexCase{"-1", 0xFF},
                                           HexCase{"+7", 7}, HexCase{"\xef\xbc\x91", 0}));

}  // namespace
}  // namespace melkaron
