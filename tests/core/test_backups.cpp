// Automatic memory backups: where they go, what they hold, their names and
// how many are kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>

#include "file_helpers.h"
#include "melkaron/core/backuplist.h"
#include "melkaron/core/backups.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"

namespace melkaron {
namespace {

QByteArray imageOf(char variant) { return validMemoryImage(variant); }

QDateTime at(int day, int hour, int minute, int second) {
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second), Qt::UTC);
}

TEST(Backups, FolderIsTheProgramsDataFolderUnderTheDataHome) {
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString folder = backupFolder();
    if (saved.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved);
    }
    EXPECT_EQ(folder, home.path() + QStringLiteral("/MORAVINTHELIC/Melkaron/backups"));
}

// What Device > Restore Backup lists: both kinds, newest first, nothing else.
TEST(Backups, ListNewestFirstOnlyBackups) {
    QTemporaryDir dir;
    const QDir folder(dir.path());
    for (const char* name : {"memory-20260101-120000.mf", "memory-20260101-120000-2.mf",
                             "presets-20260102-080000.epf", "memory-20260103-000000.epf",
                             "presets-20260104-000000.mf", "notes.txt", "memory-2026-01-05.mf"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(folder.mkdir(QStringLiteral("memory-20260106-000000.mf")));
    const QVector<BackupEntry> list = listBackups(dir.path());
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(QFileInfo(list[0].path).fileName(), QStringLiteral("presets-20260102-080000.epf"));
    EXPECT_EQ(list[0].kind, BackupEntry::Kind::Presets);
    EXPECT_EQ(list[0].taken, QDateTime(QDate(2026, 1, 2), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(QFileInfo(list[1].path).fileName(), QStringLiteral("memory-20260101-120000-2.mf"));
    EXPECT_EQ(QFileInfo(list[2].path).fileName(), QStringLiteral("memory-20260101-120000.mf"));
    EXPECT_EQ(list[2].kind, BackupEntry::Kind::Memory);
    EXPECT_TRUE(listBackups(folder.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(listBackups(QString()).isEmpty());
}

// The XDG rules: a relative XDG_DATA_HOME is ignored for ~/.local/share.
TEST(Backups, ARelativeDataHomeIsIgnored) {
    QTemporaryDir home;
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", "relative/share");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString folder = backupFolder();
    qputenv("HOME", savedHome);
    if (savedData.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", savedData);
    }
    EXPECT_EQ(folder, home.path() + QStringLiteral("/.local/share/MORAVINTHELIC/Melkaron/backups"));
}

TEST(Backups, NamesAreTheUtcTime) {
    EXPECT_EQ(memoryBackupName(at(5, 7, 8, 9)), QStringLiteral("memory-20240305-070809.mf"));
    const QDateTime east(QDate(2024, 3, 5), QTime(1, 0, 0), Qt::OffsetFromUTC, 3600 * 8);
    EXPECT_EQ(memoryBackupName(east), QStringLiteral("memory-20240304-170000.mf"));
    EXPECT_EQ(backupName(BackupKind::Presets, at(5, 7, 8, 9)),
              QStringLiteral("presets-20240305-070809.epf"));
}

TEST(Backups, WritesTheImageAsAMemoryFileIntoAFolderItMakes) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/backups"));
    const BackupResult r = writeMemoryBackup(imageOf('\x21'), folder, at(5, 7, 8, 9));
    ASSERT_TRUE(r.ok()) << r.file.message().toStdString();
    EXPECT_EQ(r.path, folder + QStringLiteral("/memory-20240305-070809.mf"));
    EXPECT_EQ(readBytes(r.path), encodeMemoryFile(imageOf('\x21')));
    QByteArray back;
    EXPECT_TRUE(loadMemoryFile(r.path, back));
    EXPECT_EQ(back, imageOf('\x21'));
    EXPECT_TRUE(r.notRemoved.isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(r.path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the unit's memory is the user's alone";
}

TEST(Backups, AnEarlierBackupOfTheSameSecondIsKept) {
    QTemporaryDir dir;
    const QDateTime when = at(5, 7, 8, 9);
    const BackupResult first = writeMemoryBackup(imageOf('1'), dir.path(), when);
    const BackupResult second = writeMemoryBackup(imageOf('2'), dir.path(), when);
    const BackupResult third = writeMemoryBackup(imageOf('3'), dir.path(), when);
    ASSERT_TRUE(first.ok() && second.ok() && third.ok());
    EXPECT_EQ(QFileInfo(second.path).fileName(), QStringLiteral("memory-20240305-070809-2.mf"));
    EXPECT_EQ(readBytes(first.path), encodeMemoryFile(imageOf('1')));
    EXPECT_EQ(readBytes(second.path), encodeMemoryFile(imageOf('2')));
    EXPECT_EQ(memoryBackups(dir.path()), (QStringList{first.path, second.path, third.path}));
}

TEST(Backups, OnlyTheNewestTwentyStayAndOtherFilesAreLeftAlone) {
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("notes.txt")), "mine");
    writeBytes(dir.filePath(QStringLiteral("memory-old.mf")), "mine too");
    // A presets backup counts among its own kind only.
    auto presets = std::make_unique<CQVDATA>();
    const BackupResult kept = writePresetsBackup(*presets, dir.path(), at(1, 0, 0, 0));
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.path, dir.filePath(QStringLiteral("presets-20240301-000000.epf")));
    EXPECT_EQ(readBytes(kept.path), encodePanelPresetFile(*presets));
    QStringList written;
    for (int i = 0; i < 25; ++i) {
        const BackupResult r = writeMemoryBackup(imageOf(static_cast<char>('A' + i)), dir.path(),
                                                 at(1 + i / 10, 12, 0, i % 10));
        ASSERT_TRUE(r.ok()) << r.file.message().toStdString();
        EXPECT_TRUE(r.notRemoved.isEmpty());
        written << r.path;
    }
    EXPECT_EQ(memoryBackups(dir.path()), written.mid(5));
    EXPECT_EQ(readBytes(written.last()), encodeMemoryFile(imageOf('A' + 24)));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("notes.txt"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("memory-old.mf"))));
    EXPECT_EQ(backups(dir.path(), BackupKind::Presets), QStringList{kept.path});

    // A clock set back: the new backup looks the oldest, yet it stays and
    // the oldest of the others goes.
    const BackupResult r = writeMemoryBackup(imageOf('z'), dir.path(), at(1, 0, 0, 0));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(QFile::exists(r.path));
    EXPECT_EQ(memoryBackups(dir.path()), QStringList{r.path} + written.mid(6));
}

TEST(Backups, NothingIsWrittenWhenTheImageOrTheFolderIsWrong) {
    QTemporaryDir dir;
    BackupResult r = writeMemoryBackup(QByteArray(100, '\0'), dir.path(), at(5, 7, 8, 9));
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.path.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    writeBytes(dir.filePath(QStringLiteral("file")), "x");
    r = writeMemoryBackup(imageOf('1'), dir.filePath(QStringLiteral("file/backups")),
                          at(5, 7, 8, 9));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.file.error, FileResult::Error::Io);
    EXPECT_FALSE(r.file.message().isEmpty());

    r = writeMemoryBackup(imageOf('1'), QString(), at(5, 7, 8, 9));
    EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace melkaron
