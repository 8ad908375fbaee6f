// Windows' errors reach callers as the error numbers the POSIX side gives,
// so "in use", "no such port" and "refused" read the same on both.
#include <gtest/gtest.h>

#include <cerrno>

#include "senlink/serial/common_win32.h"

namespace {

struct Case {
    DWORD win32;
    int expected;
};

TEST(Win32Errors, MapToTheirErrorNumbers) {
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},  {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_ACCESS_DENIED, EBUSY},    {ERROR_SHARING_VIOLATION, EBUSY},
        {ERROR_LOCK_VIOLATION, EBUSY},   {ERROR_DEVICE_REMOVED, ENODEV},
        {WSAECONNREFUSED, ECONNREFUSED}, {WSAETIMEDOUT, ETIMEDOUT},
        {WSAEHOSTUNREACH, EHOSTUNREACH}, {WSAECONNRESET, ECONNRESET},
        {ERROR_GEN_FAILURE, EIO},
    };
    for (const Case& c : cases) EXPECT_EQ(senlink::ErrnoFromWin32(c.win32), c.expected) << c.win32;
}

TEST(Win32Errors, MessagesAreTextWithoutTheLineBreak) {
    const std::string text = senlink::Win32Message(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '.');
}

TEST(Win32Errors, NamesWidenFromUtf8) {
    EXPECT_EQ(senlink::WidenUtf8("COM7"), L"COM7");
    EXPECT_EQ(senlink::WidenUtf8(u8"\u4e32\u53e3"), L"\u4e32\u53e3");
    EXPECT_TRUE(senlink::WidenUtf8("\xff\xfe").empty());
}

}  // namespace
