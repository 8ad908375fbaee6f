// Where the user's data goes, and the port paths the desktop program keeps,
// read from the file its settings library writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "file_helpers.h"
#include "melkaron/core/backups.h"
#include "melkaron/core/userfolders.h"

namespace melkaron {
namespace {

TEST(UserFolders, DataHomeIsAnAbsoluteXdgDataHomeElseTheOneInHome) {
    TempDir home;
    ASSERT_TRUE(home.isValid());
    ScopedEnv homeVar("HOME", pathText(home.path()));
    const fs::path fallback = home.path() / ".local/share";
    const fs::path absolute = home.filePath("my data");
    const struct {
        std::optional<std::string> xdg;
        fs::path expected;
    } cases[] = {
        {pathText(absolute), absolute},
        {pathText(absolute) + "/", absolute},
        {std::string("relative/share"), fallback},
        {std::string("./share"), fallback},
        {std::string(), fallback},
        {std::nullopt, fallback},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(userDataHome(), c.expected) << c.xdg.value_or("(unset)");
        EXPECT_EQ(backupFolder(), c.expected / "MORAVINTHELIC/Melkaron/backups")
            << c.xdg.value_or("(unset)");
    }
}

// Written as the desktop program's settings library writes its INI file:
// backslashes and quotes escaped, quotes around a value with blanks at its
// ends or a ',' or ';', a second '@' before a leading one; a Qt 5 file has
// other characters as "\x" escapes.
const char kSettingsFile[] =
    "[General]\n"
    "Ports\\COM9=/dev/from-general\n"
    "\n"
    "[Ports]\n"
    "COM1=/dev/ttyUSB0\n"
    "COM2=/home/user/my ports/back\\\\slash\n"
    "COM3=\"  /dev/lead space\"\n"
    "COM4=@@at-start\n"
    "COM5=\n"
    "COM6=/dev/a\\\"quoted\\\"\r\n"
    "COM7=\"/dev/semi;colon,comma\"\n"
    "COM8=/dev/ttyS7 ; a comment\n"
    "COM10=/dev/\\x43f\\x43e\\x440\\x442\n"
    "COM11=/dev/\xd0\xbf\xd0\xbe\xd1\x80\xd1\x82\n"
    "COM12=@Invalid()\n"
    "\n"
    "[Settings]\n"
    "COM13=/dev/not-a-port\n"
    "RS232Port=2\n";

TEST(UserFolders, StoredPortsAreReadAsTheSettingsLibraryWroteThem) {
    TempDir root;
    ASSERT_TRUE(root.isValid());
    // A folder name with blanks and a backslash, as a user may have.
    const fs::path config = root.filePath("my config\\home");
    fs::create_directories(config / "MORAVINTHELIC");
    writeBytes(config / "MORAVINTHELIC" / "Melkaron.conf", kSettingsFile);
    ScopedEnv xdg("XDG_CONFIG_HOME", pathText(config));

    const struct {
        int number;
        std::optional<std::string> expected;
    } cases[] = {
        {1, std::string("/dev/ttyUSB0")},
        {2, std::string("/home/user/my ports/back\\slash")},
        {3, std::string("  /dev/lead space")},
        {4, std::string("@at-start")},
        {5, std::nullopt},  // empty: the program's default
        {6, std::string("/dev/a\"quoted\"")},
        {7, std::string("/dev/semi;colon,comma")},
        {8, std::string("/dev/ttyS7")},
        {9, std::string("/dev/from-general")},  // "Ports/COM9" at the top
        {10, std::string("/dev/\xd0\xbf\xd0\xbe\xd1\x80\xd1\x82")},
        {11, std::string("/dev/\xd0\xbf\xd0\xbe\xd1\x80\xd1\x82")},
        {12, std::nullopt},  // not a text
        {13, std::nullopt},  // another group
        {14, std::nullopt},  // not there
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storedPortDevice(c.number), c.expected) << "COM" << c.number;
    }
}

TEST(UserFolders, StoredPortsComeFromTheConfigFolderInHomeWithoutAnAbsoluteXdgConfigHome) {
    TempDir home;
    ASSERT_TRUE(home.isValid());
    ScopedEnv homeVar("HOME", pathText(home.path()));
    fs::create_directories(home.path() / ".config/MORAVINTHELIC");
    writeBytes(home.path() / ".config/MORAVINTHELIC/Melkaron.conf", "[Ports]\nCOM3=/dev/ttyACM0\n");
    for (const std::optional<std::string>& xdg :
         {std::optional<std::string>(), std::optional<std::string>("relative/config")}) {
        ScopedEnv xdgVar("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(storedPortDevice(3), std::string("/dev/ttyACM0"));
        EXPECT_EQ(storedPortDevice(1), std::nullopt);
    }
    ScopedEnv elsewhere("XDG_CONFIG_HOME", pathText(home.filePath("empty")));
    EXPECT_EQ(storedPortDevice(3), std::nullopt);
}

}  // namespace
}  // namespace melkaron
