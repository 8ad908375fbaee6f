#include "melkaron/core/fileio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace melkaron {

QString FileResult::message() const {
    if (ok()) return {};
    // A reason that already says the detail is not made to say it twice.
    if (detail.isEmpty() || reason.contains(detail)) return reason;
    return reason + QStringLiteral(" (") + detail + QStringLiteral(")");
}

FileResult FileResult::ioError(const QString& reason, const QString& detail) {
    return {Error::Io, reason, detail};
}

FileResult FileResult::formatError(const QString& reason, const QString& detail) {
    return {Error::Format, reason, detail};
}

namespace {

QString osReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The reason joined to what the system said, once.
FileResult osFailure(const QString& what, const QString& path, int error) {
    const QString why = osReason(error);
    return FileResult::ioError(QStringLiteral("%1 \"%2\": %3").arg(what, path, why), why);
}

FileResult notRegular(const QString& what, const QString& path) {
    return FileResult::ioError(QStringLiteral("%1 \"%2\": not a regular file").arg(what, path),
                               QStringLiteral("not a regular file"));
}

}  // namespace

FileResult readFileHead(const QString& path, qint64 maxBytes, QByteArray& out) {
    out.clear();
    const QByteArray name = QFile::encodeName(path);
    // Without blocking: a FIFO or a device given as a file would otherwise
    // hold the open (and the program) for ever.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return osFailure(QStringLiteral("Can't open file"), path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (S_ISREG(st.st_mode) || st.st_mode == 0) {
            return osFailure(QStringLiteral("Can't open file"), path, error);
        }
        return notRegular(QStringLiteral("Can't open file"), path);
    }
    // Never more than asked for: a user may pick any file, however large.
    out.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes, st.st_size)));
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, static_cast<size_t>(out.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            out.clear();
            return osFailure(QStringLiteral("Can't read file"), path, error);
        }
        if (n == 0) break;
        done += n;
    }
    out.truncate(done);
    ::close(fd);
    return FileResult::success();
}

FileResult mapFile(const QString& path, MappedFile* out) {
    *out = MappedFile();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return osFailure(QStringLiteral("Can't open file"), path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return notRegular(QStringLiteral("Can't open file"), path);
    }
    void* address = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE, fd, 0);
    const int error = errno;
    ::close(fd);
    if (address == MAP_FAILED) return osFailure(QStringLiteral("Can't read file"), path, error);
    out->data = static_cast<uchar*>(address);
    out->size = st.st_size;
    return FileResult::success();
}

void unmapFile(const MappedFile& file) {
    if (file.data) ::munmap(file.data, static_cast<size_t>(file.size));
}

FileResult writeWholeFile(const QString& path, const QByteArray& data) {
    // A link to a file is saved through: the link stays, the file it names
    // is replaced whole. Anything but a regular file (or nothing) at the end
    // of the path is refused: a FIFO or device must never become a file.
    QString target = path;
    const QFileInfo link(path);
    if (link.isSymLink()) {
        target = link.symLinkTarget();
        if (target.isEmpty()) return notRegular(QStringLiteral("Can't write file"), path);
    }
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return notRegular(QStringLiteral("Can't write file"), path);
    } else if (errno != ENOENT) {
        return osFailure(QStringLiteral("Can't write file"), path, errno);
    }

    QSaveFile file(target);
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
