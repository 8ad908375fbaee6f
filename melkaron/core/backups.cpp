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
#include "melkaron/core/settings.h"

namespace melkaron {

namespace {

const QRegularExpression& backupPattern() {
    static const QRegularExpression re(
        QStringLiteral("^memory-(\\d{8}-\\d{6})(?:-(\\d{1,6}))?\\.mf$"));
    return re;
}

struct Entry {
    QString stamp;
    int sequence;
    QString name;
};

// Claims a name no earlier backup has, by creating it empty: two writers in
// the same second never get the same file.
QString claimName(const QDir& dir, const QString& base, int* error) {
    for (int n = 1; n < 1000; ++n) {
        const QString name =
            n == 1 ? base + QStringLiteral(".mf") : base + QStringLiteral("-%1.mf").arg(n);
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
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (home.isEmpty()) return {};
    return QDir(home).filePath(QStringLiteral("%1/%2/backups")
                                   .arg(QLatin1String(kMakerName), QLatin1String(kProductName)));
}

QString memoryBackupName(const QDateTime& when) {
    return QStringLiteral("memory-") + when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".mf");
}

QStringList memoryBackups(const QString& folder) {
    std::vector<Entry> entries;
    const QStringList names = QDir(folder).entryList({QStringLiteral("memory-*.mf")},
                                                     QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = backupPattern().match(name);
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

QStringList pruneMemoryBackups(const QString& folder, int keep, const QString& spare) {
    QStringList all = memoryBackups(folder);
    if (!spare.isEmpty() && all.removeAll(spare) > 0) --keep;
    QStringList failed;
    for (qsizetype i = 0; i + keep < all.size(); ++i) {
        if (!QFile::remove(all[i])) failed << all[i];
    }
    return failed;
}

BackupResult writeMemoryBackup(const QByteArray& image, const QString& folder,
                               const QDateTime& when) {
    BackupResult r;
    if (image.size() != kMemoryImageSize) {
        r.file = saveMemoryFile(QString(), image);  // refuses it, naming the sizes
        return r;
    }
    if (folder.isEmpty()) {
        r.file = FileResult::ioError(QStringLiteral("there is no data folder for backups"));
        return r;
    }
    if (!QDir().mkpath(folder)) {
        r.file = FileResult::ioError(
            QStringLiteral("Can't create the backup folder \"%1\"").arg(folder));
        return r;
    }
    const QString base = memoryBackupName(when).chopped(3);
    int error = 0;
    const QString path = claimName(QDir(folder), base, &error);
    if (path.isEmpty()) {
        const QString why = QString::fromLocal8Bit(std::strerror(error));
        r.file = FileResult::ioError(
            QStringLiteral("Can't create a backup in \"%1\": %2").arg(folder, why), why);
        return r;
    }
    r.file = saveMemoryFile(path, image);
    if (!r.file) {
        QFile::remove(path);
        return r;
    }
    r.path = path;
    r.notRemoved = pruneMemoryBackups(folder, kBackupsKept, path);
    return r;
}

}  // namespace melkaron
