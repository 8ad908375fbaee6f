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

#include "melkaron/core/texts.h"

namespace melkaron {

namespace {

int kindTextId(FileKind kind) {
    switch (kind) {
        case FileKind::Memory:
            return kTextKindMemory;
        case FileKind::Effect:
            return kTextKindEffect;
        case FileKind::PanelPresets:
            return kTextKindPanelPresets;
        case FileKind::EditorPresets:
            return kTextKindEditorPresets;
        case FileKind::InfraredCodes:
            return kTextKindInfraredCodes;
        case FileKind::SerialCodes:
            return kTextKindSerialCodes;
        case FileKind::Document:
            return kTextKindDocument;
        case FileKind::None:
            break;
    }
    return kTextKindFile;
}

// A mark as it reads: printable ASCII as it is, anything else in hex.
QString markText(const QByteArray& mark) {
    QString text;
    for (const char c : mark) {
        const auto u = static_cast<uint8_t>(c);
        text += u >= 0x20 && u < 0x7F ? QString(QLatin1Char(c))
                                      : QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return text;
}

QString faultLine(FileKind kind, const FileFault& f, bool english) {
    switch (f.kind) {
        case FileFault::Kind::Size:
            return textIn(kTextFileSize, english)
                .arg(f.actual)
                .arg(textIn(kindTextId(kind), english))
                .arg(f.expected);
        case FileFault::Kind::Mark:
            return textIn(kTextFileMark, english)
                .arg(textIn(kindTextId(kind), english))
                .arg(f.expected)
                .arg(markText(f.mark));
        case FileFault::Kind::Value:
            break;
    }
    QString what =
        (english ? f.labelEn : f.labelZh) + QStringLiteral(" (") + f.member + QLatin1Char(')');
    if (f.slot > 0) {
        what = textIn(f.presetSlot ? kTextPresetSlot : kTextProgramSlot, english).arg(f.slot) +
               (english ? QStringLiteral(": ") : QStringLiteral("：")) + what;
    }
    return textIn(kTextFileValue, english)
        .arg(what)
        .arg(f.actual)
        .arg(english ? f.allowedEn : f.allowedZh);
}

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

QString FileResult::message() const {
    if (ok()) return {};
    // A reason that already says the detail is not made to say it twice.
    if (detail.isEmpty() || reason.contains(detail)) return reason;
    QString head = reason;
    while (head.endsWith(QLatin1Char(' '))) head.chop(1);
    return head + QStringLiteral(" (") + detail + QStringLiteral(")");
}

FileResult FileResult::ioError(const QString& reason, const QString& detail) {
    return {Error::Io, reason, detail, FileKind::None, {}};
}

FileResult FileResult::formatError(const QString& reason, const QString& detail) {
    return {Error::Format, reason, detail, FileKind::None, {}};
}

FileResult FileResult::refused(FileKind kind, const QString& reason,
                               const QVector<FileFault>& faults) {
    FileResult r{Error::Format, reason, QString(), kind, faults};
    QStringList lines = faultLines(r, true);
    if (!lines.isEmpty()) lines.removeLast();  // "Nothing was loaded."
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('.'))) line.chop(1);
    }
    r.detail = lines.join(QStringLiteral("; "));
    return r;
}

FileFault sizeFault(qint64 actual, qint64 expected) {
    FileFault f;
    f.kind = FileFault::Kind::Size;
    f.actual = actual;
    f.expected = expected;
    return f;
}

FileFault markFault(const QByteArray& mark, qint64 offset) {
    FileFault f;
    f.kind = FileFault::Kind::Mark;
    f.mark = mark;
    f.expected = offset;
    return f;
}

bool checkMark(const QByteArray& data, const QByteArray& mark, qint64 offset,
               QVector<FileFault>* faults) {
    if (data.mid(offset, mark.size()) == mark) return true;
    faults->append(markFault(mark, offset));
    return false;
}

QStringList describeFaults(const QVector<FileFault>& faults, FileKind kind, bool english) {
    QStringList lines;
    for (qsizetype i = 0; i < faults.size() && i < kFaultsShown; ++i) {
        lines << faultLine(kind, faults[i], english);
    }
    if (faults.size() > kFaultsShown) {
        lines << textIn(kTextMoreFaults, english).arg(faults.size() - kFaultsShown);
    }
    return lines;
}

QStringList faultLines(const FileResult& r, bool english) {
    if (r.faults.isEmpty()) return {};
    return describeFaults(r.faults, r.kind, english) << textIn(kTextNothingLoaded, english);
}

QString faultText(const FileResult& r, bool english) {
    const QStringList lines = faultLines(r, english);
    if (lines.isEmpty()) return {};
    return QStringLiteral("\r\n\r\n") + lines.join(QStringLiteral("\r\n"));
}

FileResult readFileHead(const QString& path, qint64 maxBytes, QByteArray& out, qint64* fileSize) {
    out.clear();
    if (fileSize) *fileSize = 0;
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
    if (fileSize) *fileSize = st.st_size;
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

FileResult readFixedSizeFile(const QString& path, qint64 size, FileKind kind, const QString& reason,
                             QByteArray& out) {
    qint64 whole = 0;
    QByteArray data;
    if (FileResult r = readFileHead(path, size, data, &whole); !r) return r;
    // A file that changed while it was read is measured by what came.
    if (whole == size && data.size() != size) whole = data.size();
    if (whole != size) return FileResult::refused(kind, reason, {sizeFault(whole, size)});
    out = data;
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
    bool exists = false;
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return notRegular(QStringLiteral("Can't write file"), path);
        exists = true;
    } else if (errno != ENOENT) {
        return osFailure(QStringLiteral("Can't write file"), path, errno);
    }
    // The new content arrives as a new file: other names of the old one
    // would go on showing the old content.
    if (exists && st.st_nlink > 1) {
        const QString why = QStringLiteral(
                                "it has %1 other hard links, which would keep the old content; "
                                "nothing was written")
                                .arg(st.st_nlink - 1);
        return FileResult::ioError(QStringLiteral("Can't write file \"%1\": %2").arg(path, why),
                                   why);
    }

    QSaveFile file(target);
    // Unbuffered: a buffered QSaveFile commits a file cut short by a failed
    // flush (full disk, size limit) as if it were whole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return FileResult::ioError(
            QStringLiteral("Can't open file \"%1\" for writing: %2").arg(path, file.errorString()),
            file.errorString());
    }
    // The replacement keeps the old file's owner and mode, or is not made.
    if (exists) {
        const int fd = file.handle();
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd, st.st_uid, st.st_gid) != 0) {
            file.cancelWriting();
            const QString why = QStringLiteral(
                "it belongs to another user or group, which the saved file could not keep; "
                "nothing was written");
            return FileResult::ioError(QStringLiteral("Can't write file \"%1\": %2").arg(path, why),
                                       why);
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
            const int error = errno;
            file.cancelWriting();
            return osFailure(QStringLiteral("Can't write file"), path, error);
        }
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
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)) return path;
    return path + QLatin1Char('.') + suffix;
}

FileResult checkSaveTarget(const QString& path) {
    const QString what = QStringLiteral("Can't write file");
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return notRegular(what, path);
    } else if (errno != ENOENT) {
        return osFailure(what, path, errno);
    }
    const QFileInfo dir(QFileInfo(path).absolutePath());
    QString why;
    if (!dir.isDir()) {
        why = QStringLiteral("there is no directory %1").arg(dir.filePath());
    } else if (!dir.isWritable()) {
        why = QStringLiteral("cannot write into %1").arg(dir.filePath());
    } else {
        return FileResult::success();
    }
    return FileResult::ioError(QStringLiteral("%1 \"%2\": %3").arg(what, path, why), why);
}

}  // namespace melkaron
