// The dated backups the program and melkaronctl keep before each load into
// the unit, as the Restore Backup dialog lists them.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

namespace melkaron {

struct BackupEntry {
    enum class Kind { Memory, Presets };
    Kind kind = Kind::Memory;
    QString path;
    QDateTime taken;  // UTC, from the name
};

// The backups in `folder` ("memory-YYYYMMDD-HHMMSS[-N].mf" and
// "presets-YYYYMMDD-HHMMSS[-N].epf", regular files only), newest first.
// Other files are left out.
QVector<BackupEntry> listBackups(const QString& folder);

}  // namespace melkaron
