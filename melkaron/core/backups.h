// Automatic backups of what a load overwrites on the unit, taken before it:
// its program memory as a memory file (".mf") and its effect presets as a
// presets file (".epf"), in the user's data folder, shared by the program
// and melkaronctl; the newest kBackupsKept of each kind are kept.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

constexpr int kBackupsKept = 20;

enum class BackupKind { Memory, Presets };

// <XDG data home>/MORAVINTHELIC/Melkaron/backups: the program's own data
// folder, whichever program asks. Empty when the system has no data home.
// A relative XDG_DATA_HOME is ignored, as the XDG rules say.
QString backupFolder();

// "memory-YYYYMMDD-HHMMSS.mf" or "presets-YYYYMMDD-HHMMSS.epf" for the time
// in UTC, so that names sort in the order the backups were taken, also
// across a change of the clocks.
QString backupName(BackupKind kind, const QDateTime& when);
QString memoryBackupName(const QDateTime& when);

struct BackupResult {
    FileResult file;
    QString path;            // the backup written (set only on success)
    QStringList notRemoved;  // older backups that should have gone but could not be deleted
    bool ok() const { return file.ok(); }
};

// Writes the file's bytes into `folder` (made when missing) through the
// whole-or-nothing writer, named for `when`; an earlier backup of the same
// second is never replaced ("-2", "-3" ... are added). Then only the newest
// kBackupsKept backups of the kind stay in the folder, this one among them.
BackupResult writeBackup(BackupKind kind, const QByteArray& fileBytes,
                         const QString& folder = backupFolder(),
                         const QDateTime& when = QDateTime::currentDateTimeUtc());

// The 3840-byte memory image as a memory file.
BackupResult writeMemoryBackup(const QByteArray& image, const QString& folder = backupFolder(),
                               const QDateTime& when = QDateTime::currentDateTimeUtc());
// All 50 preset slots of the record as a presets file.
BackupResult writePresetsBackup(const CQVDATA& presets, const QString& folder = backupFolder(),
                                const QDateTime& when = QDateTime::currentDateTimeUtc());

// The backups of a kind in `folder`, oldest first, as full paths. Other files
// in the folder are never counted nor touched.
QStringList backups(const QString& folder, BackupKind kind);
QStringList memoryBackups(const QString& folder);

// Deletes the oldest backups of the kind beyond `keep`, never `spare` (the
// one just written, even when a clock set back makes it look the oldest);
// returns those that could not be deleted.
QStringList pruneBackups(const QString& folder, BackupKind kind, int keep = kBackupsKept,
                         const QString& spare = QString());

}  // namespace melkaron
