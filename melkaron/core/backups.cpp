#include "melkaron/core/backups.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/product.h"

namespace melkaron {

namespace {

struct KindNames {
    const char* prefix;
    const char* suffix;  // with its dot
};

KindNames names(BackupKind kind) {
    return kind == BackupKind::Presets ? KindNames{"presets", ".epf"} : KindNames{"memory", ".mf"};
}

QRegularExpression backupPattern(BackupKind kind) {
    const KindNames n = names(kind);
    return QRegularExpression(
        QStringLiteral("^%1-(\\d{8}-\\d{6})(?:-(\\d{1,6}))?%2$")
            .arg(QLatin1String(n.prefix), QRegularExpression::escape(QLatin1String(n.suffix))));
}

struct Entry {
    QString stamp;
    int sequence;
    QString name;
};

// Claims a name no earlier backup has, by creating it empty: two writers in
// the same second never get the same file.
QString claimName(const QDir& dir, const QString& base, const QString& suffix, int* error) {
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base + suffix : base + QStringLiteral("-%1").arg(n) + suffix;
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            *error = errno;
            return {};
        }
    }
    *error = EEXIST;
    return {};
}

}  // namespace

QString backupFolder() {
    // The XDG rules say a relative XDG_DATA_HOME is to be ignored;
    // QStandardPaths would take it relative to whatever directory is current.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    QString home;
    if (!xdg.isEmpty() && !QDir::isAbsolutePath(xdg)) {
        const QString user = QDir::homePath();
        if (QDir::isAbsolutePath(user)) home = QDir(user).filePath(QStringLiteral(".local/share"));
    } else {
        home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
    if (home.isEmpty()) return {};
    return QDir(home).filePath(QStringLiteral("%1/%2/backups")
                                   .arg(QLatin1String(kMakerName), QLatin1String(kProductName)));
}

QString backupName(BackupKind kind, const QDateTime& when) {
    const KindNames n = names(kind);
    return QLatin1String(n.prefix) + QLatin1Char('-') +
           when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1String(n.suffix);
}

QString memoryBackupName(const QDateTime& when) { return backupName(BackupKind::Memory, when); }

QStringList backups(const QString& folder, BackupKind kind) {
    const KindNames n = names(kind);
    const QRegularExpression pattern = backupPattern(kind);
    std::vector<Entry> entries;
    const QStringList found = QDir(folder).entryList(
        {QLatin1String(n.prefix) + QStringLiteral("-*") + QLatin1String(n.suffix)},
        QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : found) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch()) continue;
        const int sequence = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
        entries.push_back({m.captured(1), sequence, name});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.sequence < b.sequence;
    });
    QStringList paths;
    const QDir dir(folder);
    for (const Entry& e : entries) paths << dir.filePath(e.name);
    return paths;
}

QStringList memoryBackups(const QString& folder) { return backups(folder, BackupKind::Memory); }

QStringList pruneBackups(const QString& folder, BackupKind kind, int keep, const QString& spare) {
    QStringList all = backups(folder, kind);
    if (!spare.isEmpty() && all.removeAll(spare) > 0) --keep;
    QStringList failed;
    for (qsizetype i = 0; i + keep < all.size(); ++i) {
        if (!QFile::remove(all[i])) failed << all[i];
    }
    return failed;
}

BackupResult writeBackup(BackupKind kind, const QByteArray& fileBytes, const QString& folder,
                         const QDateTime& when) {
    BackupResult r;
    if (folder.isEmpty()) {
        r.file = FileResult::ioError(QStringLiteral("there is no data folder for backups"));
        return r;
    }
    if (!QDir().mkpath(folder)) {
        r.file = FileResult::ioError(
            QStringLiteral("Can't create the backup folder \"%1\"").arg(folder));
        return r;
    }
    const QString name = backupName(kind, when);
    const QString suffix = QLatin1String(names(kind).suffix);
    int error = 0;
    const QString path = claimName(QDir(folder), name.chopped(suffix.size()), suffix, &error);
    if (path.isEmpty()) {
        const QString why = QString::fromLocal8Bit(std::strerror(error));
        r.file = FileResult::ioError(
            QStringLiteral("Can't create a backup in \"%1\": %2").arg(folder, why), why);
        return r;
    }
    r.file = writeWholeFile(path, fileBytes);
    if (!r.file) {
        QFile::remove(path);
        return r;
    }
    r.path = path;
    r.notRemoved = pruneBackups(folder, kind, kBackupsKept, path);
    return r;
}

BackupResult writeMemoryBackup(const QByteArray& image, const QString& folder,
                               const QDateTime& when) {
    if (image.size() != kMemoryImageSize) {
        BackupResult r;
        r.file = saveMemoryFile(QString(), image);  // refuses it, naming the sizes
        return r;
    }
    return writeBackup(BackupKind::Memory, encodeMemoryFile(image), folder, when);
}

BackupResult writePresetsBackup(const CQVDATA& presets, const QString& folder,
                                const QDateTime& when) {
    return writeBackup(BackupKind::Presets, encodePanelPresetFile(presets), folder, when);
}

}  // namespace melkaron
