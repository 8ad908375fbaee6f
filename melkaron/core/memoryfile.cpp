#include "melkaron/core/memoryfile.h"

#include "melkaron/core/recordcheck.h"

namespace melkaron {

namespace {

static_assert(sizeof(kMemoryFileHeader) == kMemoryFileHeaderSize + 1);
static_assert(sizeof(kMemoryFileTrailer) == kMemoryFileTrailerSize + 1);

constexpr int kTrailerOffset = kMemoryFileHeaderSize + kMemoryImageSize;
// Within a slot's block of the image.
constexpr int kUsedAt = 1;
constexpr int kRecordAt = 2;

FileResult refused(const QVector<FileFault>& faults) {
    return FileResult::refused(FileKind::Memory, QString::fromLatin1(kMemoryFileFormatError),
                               faults);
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
    if (data.size() != kMemoryFileSize) return refused({sizeFault(data.size(), kMemoryFileSize)});
    QVector<FileFault> faults;
    checkMark(data, QByteArray(kMemoryFileHeader, kMemoryFileHeaderSize), 0, &faults);
    checkMark(data, QByteArray(kMemoryFileTrailer, kMemoryFileTrailerSize), kTrailerOffset,
              &faults);
    if (!faults.isEmpty()) return refused(faults);
    const QByteArray candidate = data.mid(kMemoryFileHeaderSize, kMemoryImageSize);
    faults = checkMemoryImage(candidate);
    if (!faults.isEmpty()) return refused(faults);
    image = candidate;
    return FileResult::success();
}

QVector<FileFault> checkMemoryImage(const QByteArray& image) {
    QVector<FileFault> faults;
    if (image.size() != kMemoryImageSize) return faults;
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.constData());
    for (int slot = 0; slot < kProgramSlots; ++slot) {
        const uint8_t* block = bytes + slot * kMemoryBlockSize;
        const uint8_t used = block[kUsedAt];
        if (used > 1) {
            faults << memberFault("prog_used", "Used flag", "使用标记", used, 0, 1, slot + 1);
            continue;
        }
        // An empty slot goes to the unit as its first two bytes only.
        if (used) faults << checkProgramRecord(block + kRecordAt, slot + 1, false);
    }
    return faults;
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
    if (FileResult r = readFixedSizeFile(path, kMemoryFileSize, FileKind::Memory,
                                         QString::fromLatin1(kMemoryFileFormatError), data);
        !r) {
        return r;
    }
    return decodeMemoryFile(data, image);
}

}  // namespace melkaron
