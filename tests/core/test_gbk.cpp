#include <gtest/gtest.h>

#include <cstring>

#include "melkaron/core/gbk.h"

namespace melkaron {
namespace {

const char kEchoGbk[] = "\xbb\xd8\xc9\xf9";  // 回声

TEST(Gbk, ChineseNameRoundTrips) {
    const QString echo = QString::fromUtf8("\xe5\x9b\x9e\xe5\xa3\xb0");  // 回声 in UTF-8
    EXPECT_EQ(toGbk(echo), QByteArray(kEchoGbk));
    EXPECT_EQ(fromGbk(kEchoGbk), echo);
    EXPECT_EQ(fromGbk(toGbk(echo)), echo);
}

TEST(Gbk, BoundedReadStopsAtNulOrLimit) {
    const char field[6] = {'\xbb', '\xd8', 'A', 'B', 'C', 'D'};       // no terminator
    EXPECT_EQ(fromGbk(field, 2), QString::fromUtf8("\xe5\x9b\x9e"));  // 回
    EXPECT_EQ(fromGbk(field, 4), QString::fromUtf8("\xe5\x9b\x9e"
                                                   "AB"));
    const char terminated[6] = {'A', '\0', 'B', 'C', 'D', 'E'};
    EXPECT_EQ(fromGbk(terminated, 6), QStringLiteral("A"));
    EXPECT_EQ(fromGbk(terminated, 0), QString());
    EXPECT_EQ(fromGbk(nullptr), QString());
    EXPECT_EQ(fromGbk(nullptr, 10), QString());
}

TEST(Gbk, ByteArrayEndsAtFirstNul) {
    EXPECT_EQ(fromGbk(QByteArray("AB\0CD", 5)), QStringLiteral("AB"));
}

TEST(Gbk, FieldCutInsideACharacterShowsTheWholeOnes) {
    // Fixed-width fields may end in the middle of a double-byte character.
    EXPECT_EQ(fromGbk("A\xbb"), QStringLiteral("A"));
    const char field[3] = {'\xbb', '\xd8', '\xc9'};
    EXPECT_EQ(fromGbk(field, 3), QString::fromUtf8("\xe5\x9b\x9e"));  // 回
}

TEST(Gbk, InvalidBytesInsideShowAsReplacement) {
    const QString text = fromGbk("A\xbb\x01Z");
    EXPECT_TRUE(text.startsWith(QLatin1Char('A')));
    EXPECT_TRUE(text.endsWith(QLatin1Char('Z')));
    EXPECT_TRUE(text.contains(QChar(QChar::ReplacementCharacter)));
}

TEST(Gbk, CharacterOutsideGbkBecomesQuestionMark) {
    EXPECT_EQ(toGbk(QString::fromUtf8("a\xf0\x9f\x98\x80z")), QByteArray("a?z"));  // emoji
}

TEST(Gbk, TruncationNeverSplitsACharacter) {
    const QString text = QString::fromUtf8("a\xe5\x9b\x9e\xe5\xa3\xb0");  // a回声
    const struct {
        qsizetype maxBytes;
        QByteArray expected;
    } cases[] = {
        {0, QByteArray()},
        {1, QByteArray("a")},
        {2, QByteArray("a")},
        {3, QByteArray("a\xbb\xd8")},
        {4, QByteArray("a\xbb\xd8")},
        {5, QByteArray("a\xbb\xd8\xc9\xf9")},
        {50, QByteArray("a\xbb\xd8\xc9\xf9")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toGbk(text, c.maxBytes), c.expected) << "maxBytes " << c.maxBytes;
    }
}

TEST(Gbk, FieldCopyTerminatesAndClearsTheRest) {
    char field[6];
    std::memset(field, 'x', sizeof field);
    copyGbkToField(QString::fromUtf8("\xe5\x9b\x9e\xe5\xa3\xb0"
                                     "Z"),
                   field, sizeof field);
    EXPECT_EQ(QByteArray(field, sizeof field), QByteArray("\xbb\xd8\xc9\xf9Z\0", 6));

    std::memset(field, 'x', sizeof field);
    // Five bytes of room: the second character would need bytes 4 and 5.
    copyGbkToField(QString::fromUtf8("Z\xe5\x9b\x9e\xe5\xa3\xb0"), field, 5);
    EXPECT_EQ(QByteArray(field, 6), QByteArray("Z\xbb\xd8\0\0x", 6));
}

}  // namespace
}  // namespace melkaron

TEST(Gbk, CodecConvertsBothWays) { EXPECT_TRUE(melkaron::gbkCodecWorks()); }
