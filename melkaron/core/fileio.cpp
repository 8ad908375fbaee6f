#include "melkaron/core/fileio.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace melkaron {

QString FileResult::message() const {
    if (ok()) return {};
    if (detail.isEmpty()) return reason;
    return reason + QStringLiteral(" (") + detail + QStringLiteral(")");
}

FileResult FileResult::ioError(const QString& reason, const QString& detail) {
    return {Error::Io, reason, detail};
}

FileResult FileResult::formatError(const QString& reason, const QString& detail) {
    return {Error::Format, reason, detail};
}

FileResult readFileHead(const QString& path, qint64 maxBytes, QByteArray& out) {
    out.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return FileResult::ioError(
            QStringLiteral("Can't open file \"%1\": %2").arg(path, file.errorString()),
            file.errorString());
    }
    // Never more than asked for: a user may pick any file, however large.
    out = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        out.clear();
        return FileResult::ioError(QStringLiteral("Can't read file \"%1\": %2").arg(path, why),
                                   why);
    }
    return FileResult::success();
}

FileResult writeWholeFile(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile commits a file cut short by a failed
    // flush (full disk, size limit) as if it were whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return FileResult::ioError(
            QStringLiteral("Can't open file \"%1\" for writing: %2").arg(path, file.errorString()),
            file.errorString());
    }
    qint64 done = 0;
    while (done < data.size()) {
        // A short write is followed by one more, which reports the OS reason.
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0) {
            const QString why = file.errorString();
            file.cancelWriting();
            return FileResult::ioError(QStringLiteral("Can't write file \"%1\": %2").arg(path, why),
                                       why);
        }
        done += n;
    }
    if (!file.commit()) {
        return FileResult::ioError(
            QStringLiteral("Can't write file \"%1\": %2").arg(path, file.errorString()),
            file.errorString());
    }
    return FileResult::success();
}

QString withDefaultSuffix(const QString& path, const QString& suffix) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + QLatin1Char('.') + suffix;
}

}  // namespace melkaron
