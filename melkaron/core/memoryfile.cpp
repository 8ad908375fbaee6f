/*
 * Wraps the unit's memory image between a fixed header and trailer, and checks a file before its
 * image is accepted. Loading reads a file of exactly kMemoryFileSize bytes. Decoding then checks
 * the size, both marks and, through checkMemoryImage, every slot, and image is assigned only when
 * no fault was found. Saving checks the image size, then hands the encoded file to writeWholeFile.
 */
#include "melkaron/core/memoryfile.h"

#include "melkaron/core/recordcheck.h"

namespace melkaron {

namespace {

// The marks are literals whose arrays end in a NUL; these make sure the text itself is exactly as
// long as declared, so the NUL is never written.
static_assert(sizeof(kMemoryFileHeader) == kMemoryFileHeaderSize + 1);
static_assert(sizeof(kMemoryFileTrailer) == kMemoryFileTrailerSize + 1);

constexpr int kTrailerOffset = kMemoryFileHeaderSize + kMemoryImageSize;
// Within a slot's block of the image.
constexpr int kUsedAt = 1;
// The record starts right after the used flag at byte 1 of each block.
constexpr int kRecordAt = 2;

FileResult refused(const std::vector<FileFault>& faults) {
    return FileResult::refused(FileKind::Memory, kMemoryFileFormatError, faults);
}

std::int64_t sizeOf(const Bytes& bytes) { return static_cast<std::int64_t>(bytes.size()); }

}  // namespace

Bytes encodeMemoryFile(const Bytes& image) {
    if (image.size() != kMemoryImageSize) return {};
    Bytes out;
    out.reserve(kMemoryFileSize);
    appendBytes(out, kMemoryFileHeader, kMemoryFileHeaderSize);
    appendBytes(out, image);
    appendBytes(out, kMemoryFileTrailer, kMemoryFileTrailerSize);
    return out;
}

FileResult decodeMemoryFile(const Bytes& data, Bytes& image) {
    if (data.size() != kMemoryFileSize) return refused({sizeFault(sizeOf(data), kMemoryFileSize)});
    std::vector<FileFault> faults;
    // Both marks are checked before any return, so one refusal lists a bad header and a bad
    // trailer together.
    checkMark(data, toBytes(kMemoryFileHeader, kMemoryFileHeaderSize), 0, &faults);
    checkMark(data, toBytes(kMemoryFileTrailer, kMemoryFileTrailerSize), kTrailerOffset, &faults);
    if (!faults.empty()) return refused(faults);
    const Bytes candidate = midBytes(data, kMemoryFileHeaderSize, kMemoryImageSize);
    faults = checkMemoryImage(candidate);
    if (!faults.empty()) return refused(faults);
    image = candidate;
    return FileResult::success();
}

std::vector<FileFault> checkMemoryImage(const Bytes& image) {
    std::vector<FileFault> faults;
    // An image of another size gives no faults; decodeMemoryFile passes only images of the exact
    // size.
    if (image.size() != kMemoryImageSize) return faults;
    const uint8_t* bytes = image.data();
    for (int slot = 0; slot < kProgramSlots; ++slot) {
        const uint8_t* block = bytes + slot * kMemoryBlockSize;
        const uint8_t used = block[kUsedAt];
        // A flag above 1 is its own fault and leaves that slot's record unchecked; slots are
        // numbered from 1 in faults.
        if (used > 1) {
            faults.push_back(
                memberFault("prog_used", "Used flag", "使用标记", used, 0, 1, slot + 1));
            continue;
        }
        // An empty slot goes to the unit as its first two bytes only.
        if (used) {
            const std::vector<FileFault> more =
                checkProgramRecord(block + kRecordAt, slot + 1, false);
            faults.insert(faults.end(), more.begin(), more.end());
        }
    }
    return faults;
}

FileResult saveMemoryFile(const std::filesystem::path& path, const Bytes& image) {
    if (image.size() != kMemoryImageSize) {
        return FileResult::formatError("Nothing saved: the memory image has " +
                                       std::to_string(image.size()) + " bytes instead of " +
                                       std::to_string(kMemoryImageSize) + ".");
    }
    return writeWholeFile(path, encodeMemoryFile(image));
}

FileResult loadMemoryFile(const std::filesystem::path& path, Bytes& image) {
    Bytes data;
    if (FileResult r = readFixedSizeFile(path, kMemoryFileSize, FileKind::Memory,
                                         kMemoryFileFormatError, data);
        !r) {
        return r;
    }
    return decodeMemoryFile(data, image);
}

}  // namespace melkaron
