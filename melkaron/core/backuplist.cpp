#include "melkaron/core/backuplist.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace melkaron {

QVector<BackupEntry> listBackups(const QString& folder) {
    static const QRegularExpression name(
        QStringLiteral("^(memory|presets)-(\\d{8}-\\d{6})(?:-(\\d+))?\\.(mf|epf)$"));
    struct Found {
        BackupEntry entry;
        int sequence = 0;
    };
    QVector<Found> found;
    if (folder.isEmpty()) return {};
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        const QRegularExpressionMatch m = name.match(file.fileName());
        if (!m.hasMatch() || !file.isFile() || file.isSymLink()) continue;
        const bool memory = m.captured(1) == QLatin1String("memory");
        if (memory != (m.captured(4) == QLatin1String("mf"))) continue;
        QDateTime taken = QDateTime::fromString(m.captured(2), QStringLiteral("yyyyMMdd-HHmmss"));
        if (!taken.isValid()) continue;
        taken.setTimeSpec(Qt::UTC);
        Found f;
        f.entry.kind = memory ? BackupEntry::Kind::Memory : BackupEntry::Kind::Presets;
        f.entry.path = file.absoluteFilePath();
        f.entry.taken = taken;
        f.sequence = m.captured(3).toInt();
        found.append(f);
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.entry.taken != b.entry.taken) return a.entry.taken > b.entry.taken;
        return a.sequence > b.sequence;
    });
    QVector<BackupEntry> entries;
    for (const Found& f : found) entries.append(f.entry);
    return entries;
}

}  // namespace melkaron
