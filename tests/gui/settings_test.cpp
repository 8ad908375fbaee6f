/*
 * Checks the Qt side of the program's stored settings: default port paths, the first language
 * taken from the system locale, the read-check switch, the stored model code, and that port paths
 * written through QSettings read back through the Qt-free core reader. A namespace-scope sandbox
 * points every user-scope QSettings path at a temporary directory before any test touches the
 * store. Tests that depend on that redirection assert it first. They then write, remove or
 * overwrite keys directly in the store to set up each case.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>

#include "melkaron/core/userfolders.h"
#include "melkaron/ui/settings.h"

using melkaron::Settings;

// Only sample numbers are pinned here: 1 to 4 give built-in serial paths and higher numbers give
// USB or ACM adapter paths. The numbers between the samples are left unchecked.
TEST(PortDefaults, BuiltInPortsFirstThenAdapters) {
    const struct {
        int number;
        const char* device;
    } cases[] = {{1, "/dev/ttyS0"},   {4, "/dev/ttyS3"},   {5, "/dev/ttyUSB0"},
                 {6, "/dev/ttyUSB1"}, {7, "/dev/ttyACM0"}, {10, "/dev/ttyUSB3"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Settings::defaultPortDevice(c.number).toStdString(), c.device) << c.number;
    }
}

namespace {

// The store of this test program lives in a directory of its own; set before
// the store is first used.
struct SettingsSandbox {
    // QTemporaryDir removes the directory, and the settings file inside it, when the object is
    // destroyed at program exit.
    QTemporaryDir dir;
    SettingsSandbox() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
};
// A namespace-scope object, so its constructor runs during static initialisation, before main and
// so before any test reaches Settings::store().
const SettingsSandbox g_sandbox;

}  // namespace

TEST(FirstLanguage, FollowsTheSystemOnceThenTheStoredValue) {
    // Makes sure the store is not already open on the real user folder, which the setValue and
    // remove calls below would otherwise change.
    ASSERT_TRUE(Settings::store().fileName().startsWith(g_sandbox.dir.path()));
    const struct {
        QLocale system;
        const char* stored;
        int code;
    } cases[] = {
        {QLocale(QLocale::Chinese, QLocale::China), "chinese", 0},
        {QLocale(QLocale::Chinese, QLocale::Taiwan), "chinese", 0},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "english", 1},
        {QLocale(QLocale::German, QLocale::Germany), "english", 1},
        {QLocale::c(), "english", 1},
    };
    for (const auto& c : cases) {
        // Removing the key means chooseFirstLanguage finds no stored value and must decide from
        // the locale. Chinese for China or Taiwan gives "chinese" and code 0; English, German and
        // the C locale give "english" and code 1.
        Settings::store().remove(QStringLiteral("Settings/Language"));
        Settings::chooseFirstLanguage(c.system);
        EXPECT_EQ(Settings::language().toStdString(), c.stored) << c.system.name().toStdString();
        EXPECT_EQ(Settings::languageCode(), c.code);
    }
    // Once a value is stored the system no longer matters.
    Settings::setLanguage(QStringLiteral("English"));
    Settings::chooseFirstLanguage(QLocale(QLocale::English));
    EXPECT_EQ(Settings::language().toStdString(), "English");
    // Only the exact lower-case "english" gives code 1. The stored "English" is kept as written
    // and is not overwritten from the locale, yet it counts as code 0.
    EXPECT_EQ(Settings::languageCode(), 0);
}

// Reads are checked unless the store says plainly that they are not; what is
// set comes back after the store is read from its file again.
TEST(VerifyReads, OnUnlessStoredAsOff) {
    ASSERT_TRUE(Settings::store().fileName().startsWith(g_sandbox.dir.path()));
    const QString key = QStringLiteral("Settings/VerifyReads");
    Settings::store().remove(key);
    EXPECT_TRUE(Settings::verifiesReads());
    const struct {
        const char* stored;
        bool on;
    } cases[] = {{"false", false}, {"False", false}, {"0", false},  {"true", true},
                 {"1", true},      {"", true},       {"off?", true}};
    for (const auto& c : cases) {
        // Only "false" (in either case shown) and "0" turn checking off. An empty or unparsable
        // value such as "off?" leaves it on.
        Settings::store().setValue(key, QString::fromLatin1(c.stored));
        EXPECT_EQ(Settings::verifiesReads(), c.on) << c.stored;
    }
    for (bool on : {false, true}) {
        Settings::setVerifiesReads(on);
        // A second QSettings on the same file and format, so the value is read from the store's
        // file and not through Settings.
        const QSettings again(Settings::store().fileName(), Settings::store().format());
        EXPECT_EQ(again.value(key).toBool(), on);
        EXPECT_EQ(Settings::verifiesReads(), on);
    }
}

// modelCode(fallback) gives the stored number when there is one and the fallback otherwise. A
// number stored as text, like "3", counts, while other text or empty text counts as absent, giving
// -5 here.
TEST(StoredModelCode, OnlyANumberCounts) {
    const QString key = QStringLiteral("Settings/FirmTypeV104R");
    const struct {
        QVariant stored;
        std::optional<int> code;
    } cases[] = {
        {QVariant(), std::nullopt},
        {QVariant(6), 6},
        {QVariant(0), 0},
        {QVariant(QStringLiteral("3")), 3},
        {QVariant(QStringLiteral("six")), std::nullopt},
        {QVariant(QString()), std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.stored.isValid()) {
            Settings::store().setValue(key, c.stored);
        } else {
            Settings::store().remove(key);
        }
        EXPECT_EQ(Settings::storedModelCode(), c.code) << c.stored.toString().toStdString();
        EXPECT_EQ(Settings::modelCode(-5), c.code.value_or(-5));
    }
    // Leaves no stored code behind for later tests in this program.
    Settings::store().remove(key);
}

// melkaronctl has no Qt: it reads the program's port paths from the stored
// file itself, and must read back exactly what the program stored.
TEST(StoredPortDevice, TheCoreReadsWhatTheProgramStored) {
    // The sandbox directory also serves as the config home, so the core looks for the very file
    // QSettings writes into it.
    const QString configHome = g_sandbox.dir.path();
    // Kept so the variable can be restored at the end; a null QByteArray means it was unset.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    const struct {
        int number;
        const char* path;
    } cases[] = {
        {2, "/dev/ttyUSB7"},
        {3, "/dev/serial/by-id/usb-FTDI Adapter, \"quoted\"-if00"},
        {4, "tcp://room2:4001"},
        {5, "C:\\odd;path=with\\backslashes"},
        {6, "/dev/\xe4\xb8\xb2\xe5\x8f\xa3"},
    };
    // The paths hold a comma, quotes, a semicolon, backslashes and non-ASCII text. These are the
    // characters the INI format writes with escapes or quotes, which the core must undo.
    for (const auto& c : cases) Settings::setPortDevice(c.number, QString::fromUtf8(c.path));
    // Flushes the store to its file, since the core reads the file and never QSettings' memory.
    Settings::store().sync();
    for (const auto& c : cases) {
        EXPECT_EQ(melkaron::storedPortDevice(c.number), std::optional<std::string>(c.path))
            << c.number;
    }
    // A number that was never stored reads as nullopt.
    EXPECT_EQ(melkaron::storedPortDevice(9), std::nullopt);
    // After an empty path is set and synced, the core reports COM2 as nullopt, as it does for an
    // empty value in its own tests.
    for (const auto& c : cases) Settings::setPortDevice(c.number, QString());
    Settings::store().sync();
    EXPECT_EQ(melkaron::storedPortDevice(2), std::nullopt);
    if (oldConfig.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }
}
