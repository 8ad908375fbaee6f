// Automatic backups of the unit's program memory, taken before a memory load
// overwrites it: memory files (".mf") in the user's data folder, shared by
// the program and melkaronctl, the newest kBackupsKept of them kept.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "melkaron/core/fileio.h"

namespace melkaron {

constexpr int kBackupsKept = 20;

// <XDG data home>/MORAVINTHELIC/Melkaron/backups: the program's own data
// folder, whichever program asks. Empty when the system has no data home.
QString backupFolder();

// "memory-YYYYMMDD-HHMMSS.mf" for the time in UTC, so that names sort in the
// order the backups were taken, also across a change of the clocks.
QString memoryBackupName(const QDateTime& when);

struct BackupResult {
    FileResult file;
    QString path;            // the backup written (set only on success)
    QStringList notRemoved;  // older backups that should have gone but could not be deleted
    bool ok() const { return file.ok(); }
};

// Writes the 3840-byte memory image as a memory file into `folder` (made when
// missing) through the whole-or-nothing writer, named for `when`; an earlier
// backup of the same second is never replaced ("-2", "-3" ... are added).
// Then only the newest kBackupsKept memory backups stay in the folder, this
// one among them.
BackupResult writeMemoryBackup(const QByteArray& image, const QString& folder = backupFolder(),
                               const QDateTime& when = QDateTime::currentDateTimeUtc());

// The memory backups in `folder`, oldest first, as full paths. Other files
// in the folder are never counted nor touched.
QStringList memoryBackups(const QString& folder);

// Deletes the oldest memory backups beyond `keep`, never `spare` (the one
// just written, even when a clock set back makes it look the oldest); returns
// those that could not be deleted.
QStringList pruneMemoryBackups(const QString& folder, int keep = kBackupsKept,
                               const QString& spare = QString());

}  // namespace melkaron
