#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "melkaron/core/gbk.h"

namespace melkaron {
namespace {

const char kEchoGbk[] = "\xbb\xd8\xc9\xf9";  // 回声

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Gbk, ChineseNameRoundTrips) {
    const std::string echo = "\xe5\x9b\x9e\xe5\xa3\xb0";  // 回声 in UTF-8
    EXPECT_EQ(toGbk(echo), toBytes(kEchoGbk));
    EXPECT_EQ(fromGbk(kEchoGbk), echo);
    EXPECT_EQ(fromGbk(toGbk(echo)), echo);
}

TEST(Gbk, BoundedReadStopsAtNulOrLimit) {
    const char field[6] = {'\xbb', '\xd8', 'A', 'B', 'C', 'D'};  // no terminator
    EXPECT_EQ(fromGbk(field, 2), "\xe5\x9b\x9e");                // 回
    EXPECT_EQ(fromGbk(field, 4),
              "\xe5\x9b\x9e"
              "AB");
    const char terminated[6] = {'A', '\0', 'B', 'C', 'D', 'E'};
    EXPECT_EQ(fromGbk(terminated, 6), "A");
    EXPECT_EQ(fromGbk(terminated, 0), "");
    EXPECT_EQ(fromGbk(nullptr), "");
    EXPECT_EQ(fromGbk(nullptr, 10), "");
}

TEST(Gbk, ByteArrayEndsAtFirstNul) { EXPECT_EQ(fromGbk(toBytes("AB\0CD", 5)), "AB"); }

TEST(Gbk, FieldCutInsideACharacterShowsTheWholeOnes) {
    // Fixed-width fields may end in the middle of a double-byte character.
    EXPECT_EQ(fromGbk("A\xbb"), "A");
    const char field[3] = {'\xbb', '\xd8', '\xc9'};
    EXPECT_EQ(fromGbk(field, 3), "\xe5\x9b\x9e");  // 回
}

TEST(Gbk, InvalidBytesInsideShowAsReplacement) {
    const std::string text = fromGbk("A\xbb\x01Z");
    EXPECT_EQ(text.front(), 'A');
    EXPECT_EQ(text.back(), 'Z');
    EXPECT_TRUE(contains(text, "\xef\xbf\xbd"));  // U+FFFD
}

TEST(Gbk, CharacterOutsideGbkBecomesQuestionMark) {
    EXPECT_EQ(toGbk("a\xf0\x9f\x98\x80z"), toBytes("a?z"));  // emoji
}

// Code page 936 beyond the standard GBK tables: the euro sign, the byte FF,
// and the user-defined and unassigned pairs in the private use area, both
// ways.
TEST(Gbk, CodePage936ExtrasRoundTrip) {
    const struct {
        const char* gbk;
        const char* utf8;
    } cases[] = {
        {"\x80", "\xe2\x82\xac"},      // U+20AC
        {"\xff", "\xef\xa3\xb5"},      // U+F8F5
        {"\xaa\xa1", "\xee\x80\x80"},  // U+E000, first user-defined pair
        {"\xfe\xfe", "\xee\x93\x85"},  // U+E4C5
        {"\xa1\x40", "\xee\x93\x86"},  // U+E4C6
        {"\xa7\xa0", "\xee\x9d\xa5"},  // U+E765
        {"\xa2\xab", "\xee\x9d\xa6"},  // U+E766, first unassigned pair
        {"\xfe\x50", "\xee\xa0\x95"},  // U+E815
        {"\xfe\xa0", "\xee\xa1\xa4"},  // U+E864
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromGbk(c.gbk), c.utf8) << c.utf8;
        EXPECT_EQ(toGbk(c.utf8), toBytes(c.gbk)) << c.utf8;
    }
}

TEST(Gbk, InvisibleCharactersAreLeftOut) {
    // Zero-width space, soft hyphen, right-to-left mark, variation selector.
    EXPECT_EQ(toGbk("a\xe2\x80\x8b"
                    "b\xc2\xad"
                    "c\xe2\x80\x8f"
                    "d\xef\xb8\x8f"),
              toBytes("abcd"));
}

TEST(Gbk, TruncationNeverSplitsACharacter) {
    const std::string text = "a\xe5\x9b\x9e\xe5\xa3\xb0";  // a回声
    const struct {
        std::size_t maxBytes;
        Bytes expected;
    } cases[] = {
        {0, Bytes()},
        {1, toBytes("a")},
        {2, toBytes("a")},
        {3, toBytes("a\xbb\xd8")},
        {4, toBytes("a\xbb\xd8")},
        {5, toBytes("a\xbb\xd8\xc9\xf9")},
        {50, toBytes("a\xbb\xd8\xc9\xf9")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toGbk(text, c.maxBytes), c.expected) << "maxBytes " << c.maxBytes;
    }
}

TEST(Gbk, FieldCopyTerminatesAndClearsTheRest) {
    char field[6];
    std::memset(field, 'x', sizeof field);
    copyGbkToField(
        "\xe5\x9b\x9e\xe5\xa3\xb0"
        "Z",
        field, sizeof field);
    EXPECT_EQ(toBytes(field, sizeof field), toBytes("\xbb\xd8\xc9\xf9Z\0", 6));

    std::memset(field, 'x', sizeof field);
    // Five bytes of room: the second character would need bytes 4 and 5.
    copyGbkToField("Z\xe5\x9b\x9e\xe5\xa3\xb0", field, 5);
    EXPECT_EQ(toBytes(field, 6), toBytes("Z\xbb\xd8\0\0x", 6));
}

}  // namespace
}  // namespace melkaron

TEST(Gbk, CodecConvertsBothWays) { EXPECT_TRUE(melkaron::gbkCodecWorks()); }
