/*
 * Tests the text lookup: OrvelSetStringTable registers an array of id and text pairs, and
 * OrvelLoadRCStr returns the text for an id in one shared buffer. The fixture registers six
 * entries in SetUp and clears the table in TearDown, so no test sees another test's table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "senlink/senlink.h"

namespace {

class Strings : public ::testing::Test {
protected:
    void SetUp() override {
        long_text_ = std::string(600, 'L');
        // 510 single bytes, then a two-byte GBK character that would straddle the cut.
        gbk_text_ = std::string(510, 'a') + "\xd6\xd0\xce\xc4";  // 中文
        table_[0] = {1101, "Please connect first."};
        table_[1] = {2150, "Error"};
        table_[2] = {1150, "\xb4\xed\xce\xf3"};  // 错误
        table_[3] = {1600, long_text_.c_str()};
        table_[4] = {1601, gbk_text_.c_str()};
        // An entry registered with a null text must load as an empty string, just like an id that
        // was never registered.
        table_[5] = {1602, nullptr};
        OrvelSetStringTable(table_, 6);
    }
    void TearDown() override { OrvelSetStringTable(nullptr, 0); }

    std::string long_text_;
    std::string gbk_text_;
    OrvelString table_[6];
};

TEST_F(Strings, LoadsRegisteredTexts) {
    EXPECT_STREQ(OrvelLoadRCStr(1101), "Please connect first.");
    EXPECT_STREQ(OrvelLoadRCStr(2150), "Error");
    EXPECT_STREQ(OrvelLoadRCStr(1150), "\xb4\xed\xce\xf3");
}

TEST_F(Strings, MissingIdGivesEmptyText) {
    EXPECT_STREQ(OrvelLoadRCStr(1101), "Please connect first.");
    EXPECT_STREQ(OrvelLoadRCStr(9999), "");
    EXPECT_STREQ(OrvelLoadRCStr(-1), "");
    EXPECT_STREQ(OrvelLoadRCStr(1602), "");  // registered without a text
}

// Every load returns the same buffer, so a caller must copy a text before the next load or lose
// it.
TEST_F(Strings, OneSharedBufferOverwrittenByEachLoad) {
    char* first = OrvelLoadRCStr(1101);
    char* second = OrvelLoadRCStr(2150);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Error");
    EXPECT_EQ(std::strstr(first, "connect"), nullptr);
}

// A 600-byte text comes back as exactly its first 511 bytes.
TEST_F(Strings, LongTextIsCutTo511Bytes) {
    const char* text = OrvelLoadRCStr(1600);
    EXPECT_EQ(std::strlen(text), 511u);
    EXPECT_EQ(std::string(text), std::string(511, 'L'));
}

// Keeping the two-byte character would make 512 bytes, one past the limit, so the cut falls at 510
// and drops the whole character rather than half of it.
TEST_F(Strings, CutNeverSplitsAGbkCharacter) {
    const std::string text = OrvelLoadRCStr(1601);
    EXPECT_EQ(text, std::string(510, 'a'));
}

// A new registration replaces the old table outright: ids found only in the old table become
// empty, and a null table, a zero count or a negative count leaves no entries at all.
TEST_F(Strings, LaterRegistrationReplacesTable) {
    const OrvelString other[] = {{1101, "Connect first"}};
    OrvelSetStringTable(other, 1);
    EXPECT_STREQ(OrvelLoadRCStr(1101), "Connect first");
    EXPECT_STREQ(OrvelLoadRCStr(2150), "");

    OrvelSetStringTable(nullptr, 5);
    EXPECT_STREQ(OrvelLoadRCStr(1101), "");
    OrvelSetStringTable(other, 0);
    EXPECT_STREQ(OrvelLoadRCStr(1101), "");
    OrvelSetStringTable(other, -3);
    EXPECT_STREQ(OrvelLoadRCStr(1101), "");
}

}  // namespace
