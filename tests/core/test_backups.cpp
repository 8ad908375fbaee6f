// Automatic memory backups: where they go, what they hold, their names and
// how many are kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "file_helpers.h"
#include "melkaron/core/backuplist.h"
#include "melkaron/core/backups.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"

namespace melkaron {
namespace {

using Time = std::chrono::system_clock::time_point;
using Paths = std::vector<fs::path>;

// The character's code is the variant number, so '\x21' gives variant 33, and '1' and '2' give
// neighbouring variants.
Bytes imageOf(char variant) { return validMemoryImage(variant); }

// The time of a UTC date and time.
Time utc(int year, int month, int day, int hour, int minute, int second) {
    // Days since 1970-01-01 (H. Hinnant's days_from_civil).
    const int y = year - (month <= 2);
    // The year is shifted to start in March, so a leap day falls at the end of its year; era
    // counts whole 400-year cycles of 146097 days, and yoe is the year within one.
    const int era = y / 400;
    const int yoe = y - era * 400;
    // Day of the year counted from March 1: March maps to 0 and February to 11, and (153*m+2)/5
    // sums the 31- and 30-day months before month m.
    const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Example: 2024-03-05 gives y 2024, era 5, yoe 24, doy 4 and doe 8770, so days is 730485 +
    // 8770 - 719468 = 19787, that date's day count from 1970-01-01.
    const long long days = era * 146097LL + doe - 719468;
    // system_clock counts from 1970-01-01 UTC, so whole seconds since then give the time point,
    // with no time zone applied.
    return Time(std::chrono::seconds(days * 86400 + hour * 3600 + minute * 60 + second));
}

// All test times fall in March 2024: at(5, 7, 8, 9) is 2024-03-05 07:08:09 UTC.
Time at(int day, int hour, int minute, int second) {
    return utc(2024, 3, day, hour, minute, second);
}

std::string fileName(const fs::path& p) { return pathText(p.filename()); }

TEST(Backups, FolderIsTheProgramsDataFolderUnderTheDataHome) {
    TempDir home;
    // The folder is expected directly under the given data home, with the fixed program path
    // appended.
    ScopedEnv xdg("XDG_DATA_HOME", pathText(home.path()));
    EXPECT_EQ(backupFolder(), home.path() / "MORAVINTHELIC/Melkaron/backups");
}

// What Device > Restore Backup lists: both kinds, newest first, nothing else.
TEST(Backups, ListNewestFirstOnlyBackups) {
    TempDir dir;
    const fs::path folder = dir.path();
    for (const char* name : {"memory-20260101-120000.mf", "memory-20260101-120000-2.mf",
                             "presets-20260102-080000.epf", "memory-20260103-000000.epf",
                             "presets-20260104-000000.mf", "notes.txt", "memory-2026-01-05.mf"}) {
        // Empty files are enough because only the names are judged; the notes, the two whose kind
        // and extension do not match, and the one with a dashed date must be left out.
        writeBytes(folder / name, Bytes());
    }
    // A directory carrying a valid backup name must not be listed either.
    ASSERT_TRUE(fs::create_directory(folder / "memory-20260106-000000.mf"));
    const std::vector<BackupEntry> list = listBackups(dir.path());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(fileName(list[0].path), "presets-20260102-080000.epf");
    EXPECT_EQ(list[0].kind, BackupEntry::Kind::Presets);
    EXPECT_TRUE(list[0].taken == utc(2026, 1, 2, 8, 0, 0));
    // Two backups in the same second: the one with the -2 suffix is the later one, so it comes
    // first.
    EXPECT_EQ(fileName(list[1].path), "memory-20260101-120000-2.mf");
    EXPECT_EQ(fileName(list[2].path), "memory-20260101-120000.mf");
    EXPECT_EQ(list[2].kind, BackupEntry::Kind::Memory);
    // A missing folder or an empty path gives an empty list rather than an error.
    EXPECT_TRUE(listBackups(folder / "missing").empty());
    EXPECT_TRUE(listBackups(fs::path()).empty());
}

// The XDG rules: a relative XDG_DATA_HOME is ignored for ~/.local/share.
TEST(Backups, ARelativeDataHomeIsIgnored) {
    TempDir home;
    ScopedEnv xdg("XDG_DATA_HOME", std::string("relative/share"));
    // HOME points into the temporary folder, so the fallback path can be checked there.
    ScopedEnv homeVar("HOME", pathText(home.path()));
    EXPECT_EQ(backupFolder(), home.path() / ".local/share/MORAVINTHELIC/Melkaron/backups");
}

TEST(Backups, NamesAreTheUtcTime) {
    EXPECT_EQ(memoryBackupName(at(5, 7, 8, 9)), "memory-20240305-070809.mf");
    // 01:00 on the 5th at UTC+8.
    const Time east = at(5, 1, 0, 0) - std::chrono::hours(8);
    // 2024-03-05 01:00 at UTC+8 is 2024-03-04 17:00 UTC, and the name follows the UTC date.
    EXPECT_EQ(memoryBackupName(east), "memory-20240304-170000.mf");
    EXPECT_EQ(backupName(BackupKind::Presets, at(5, 7, 8, 9)), "presets-20240305-070809.epf");
}

TEST(Backups, WritesTheImageAsAMemoryFileIntoAFolderItMakes) {
    TempDir dir;
    // Neither folder level exists yet, so the write must create both.
    const fs::path folder = dir.filePath("data/backups");
    const BackupResult r = writeMemoryBackup(imageOf('\x21'), folder, at(5, 7, 8, 9));
    ASSERT_TRUE(r.ok()) << r.file.message();
    EXPECT_EQ(r.path, folder / "memory-20240305-070809.mf");
    EXPECT_EQ(readBytes(r.path), encodeMemoryFile(imageOf('\x21')));
    Bytes back;
    EXPECT_TRUE(loadMemoryFile(r.path, back));
    EXPECT_EQ(back, imageOf('\x21'));
    EXPECT_TRUE(r.notRemoved.empty());
    struct stat st {};
    // Masking with 077 keeps only the group and other permission bits, which must all be clear.
    ASSERT_EQ(::stat(r.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the unit's memory is the user's alone";
}

TEST(Backups, AnEarlierBackupOfTheSameSecondIsKept) {
    TempDir dir;
    const Time when = at(5, 7, 8, 9);
    const BackupResult first = writeMemoryBackup(imageOf('1'), dir.path(), when);
    const BackupResult second = writeMemoryBackup(imageOf('2'), dir.path(), when);
    const BackupResult third = writeMemoryBackup(imageOf('3'), dir.path(), when);
    ASSERT_TRUE(first.ok() && second.ok() && third.ok());
    // The second write in the same second gets the -2 suffix instead of replacing the first file,
    // whose contents stay intact.
    EXPECT_EQ(fileName(second.path), "memory-20240305-070809-2.mf");
    EXPECT_EQ(readBytes(first.path), encodeMemoryFile(imageOf('1')));
    EXPECT_EQ(readBytes(second.path), encodeMemoryFile(imageOf('2')));
    // memoryBackups lists the oldest first, the reverse of listBackups.
    EXPECT_EQ(memoryBackups(dir.path()), (Paths{first.path, second.path, third.path}));
}

TEST(Backups, OnlyTheNewestTwentyStayAndOtherFilesAreLeftAlone) {
    TempDir dir;
    writeBytes(dir.filePath("notes.txt"), "mine");
    writeBytes(dir.filePath("memory-old.mf"), "mine too");
    // A presets backup counts among its own kind only.
    auto presets = std::make_unique<CQVDATA>();
    // This backup is older than every memory backup below; if the two kinds were counted together,
    // it would be the first to go.
    const BackupResult kept = writePresetsBackup(*presets, dir.path(), at(1, 0, 0, 0));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.path, dir.filePath("presets-20240301-000000.epf"));
    EXPECT_EQ(readBytes(kept.path), encodePanelPresetFile(*presets));
    Paths written;
    // Times rise one second at a time: i 0..9 fall on day 1 at 12:00:00..09, i 10..19 on day 2,
    // and i 20..24 on day 3.
    for (int i = 0; i < 25; ++i) {
        const BackupResult r = writeMemoryBackup(imageOf(static_cast<char>('A' + i)), dir.path(),
                                                 at(1 + i / 10, 12, 0, i % 10));
        ASSERT_TRUE(r.ok()) << r.file.message();
        EXPECT_TRUE(r.notRemoved.empty());
        written.push_back(r.path);
    }
    // After 25 writes only the newest 20 remain, so written[0] to written[4] were removed.
    EXPECT_EQ(memoryBackups(dir.path()), Paths(written.begin() + 5, written.end()));
    EXPECT_EQ(readBytes(written.back()), encodeMemoryFile(imageOf('A' + 24)));
    EXPECT_TRUE(fs::exists(dir.filePath("notes.txt")));
    // Names that fail the backup pattern, like memory-old.mf without a time, are left in place.
    EXPECT_TRUE(fs::exists(dir.filePath("memory-old.mf")));
    EXPECT_EQ(backups(dir.path(), BackupKind::Presets), Paths{kept.path});

    // A clock set back: the new backup looks the oldest, yet it stays and
    // the oldest of the others goes.
    const BackupResult r = writeMemoryBackup(imageOf('z'), dir.path(), at(1, 0, 0, 0));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(fs::exists(r.path));
    // The new file is named for 1 March 00:00, the earliest of all, so it is listed first;
    // written[5], the oldest of the rest, is the one removed to get back to 20.
    Paths expected{r.path};
    expected.insert(expected.end(), written.begin() + 6, written.end());
    EXPECT_EQ(memoryBackups(dir.path()), expected);
}

TEST(Backups, NothingIsWrittenWhenTheImageOrTheFolderIsWrong) {
    TempDir dir;
    // 100 bytes is not a memory image size, so the call fails before any file exists and the
    // folder stays empty.
    BackupResult r = writeMemoryBackup(Bytes(100, '\0'), dir.path(), at(5, 7, 8, 9));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.path.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));

    writeBytes(dir.filePath("file"), "x");
    // A plain file stands where a folder is needed, so creating the backup folder fails as an I/O
    // error with a message.
    r = writeMemoryBackup(imageOf('1'), dir.filePath("file/backups"), at(5, 7, 8, 9));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.file.error, FileResult::Error::Io);
    EXPECT_FALSE(r.file.message().empty());

    // An empty folder path is refused too.
    r = writeMemoryBackup(imageOf('1'), fs::path(), at(5, 7, 8, 9));
    EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace melkaron
