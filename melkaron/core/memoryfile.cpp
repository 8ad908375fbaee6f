#include "melkaron/core/memoryfile.h"

namespace melkaron {

namespace {

static_assert(sizeof(kMemoryFileHeader) == kMemoryFileHeaderSize + 1);
static_assert(sizeof(kMemoryFileTrailer) == kMemoryFileTrailerSize + 1);

constexpr int kTrailerOffset = kMemoryFileHeaderSize + kMemoryImageSize;

FileResult refused(const QString& detail) {
    return FileResult::formatError(QString::fromLatin1(kMemoryFileFormatError), detail);
}

}  // namespace

QByteArray encodeMemoryFile(const QByteArray& image) {
    if (image.size() != kMemoryImageSize) return {};
    QByteArray out;
    out.reserve(kMemoryFileSize);
    out.append(kMemoryFileHeader, kMemoryFileHeaderSize);
    out.append(image);
    out.append(kMemoryFileTrailer, kMemoryFileTrailerSize);
    return out;
}

FileResult decodeMemoryFile(const QByteArray& data, QByteArray& image) {
    if (data.size() < kMemoryFileSize) {
        return refused(QStringLiteral("the file has %1 bytes; a memory file has %2")
                           .arg(data.size())
                           .arg(kMemoryFileSize));
    }
    if (QByteArrayView(data).first(kMemoryFileHeaderSize) !=
        QByteArrayView(kMemoryFileHeader, kMemoryFileHeaderSize)) {
        return refused(QStringLiteral("the file does not begin with \"%1\"")
                           .arg(QLatin1String(kMemoryFileHeader)));
    }
    if (QByteArrayView(data).sliced(kTrailerOffset, kMemoryFileTrailerSize) !=
        QByteArrayView(kMemoryFileTrailer, kMemoryFileTrailerSize)) {
        return refused(QStringLiteral("the end mark at offset %1 is not \"%2\"")
                           .arg(kTrailerOffset)
                           .arg(QLatin1String(kMemoryFileTrailer)));
    }
    image = data.mid(kMemoryFileHeaderSize, kMemoryImageSize);
    return FileResult::success();
}

FileResult saveMemoryFile(const QString& path, const QByteArray& image) {
    if (image.size() != kMemoryImageSize) {
        return FileResult::formatError(
            QStringLiteral("Nothing saved: the memory image has %1 bytes instead of %2.")
                .arg(image.size())
                .arg(kMemoryImageSize));
    }
    return writeWholeFile(path, encodeMemoryFile(image));
}

FileResult loadMemoryFile(const QString& path, QByteArray& image) {
    QByteArray data;
    if (FileResult opened = readFileHead(path, kMemoryFileReadSize, data); !opened) return opened;
    return decodeMemoryFile(data, image);
}

}  // namespace melkaron
