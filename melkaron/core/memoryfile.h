// The memory file (".mf"): the unit's 30 program memories.
#pragma once

#include "melkaron/core/bytes.h"
#include <string>

#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

constexpr int kMemoryFileHeaderSize = 16;
constexpr int kMemoryFileTrailerSize = 16;
constexpr int kMemoryFileSize = kMemoryFileHeaderSize + kMemoryImageSize + kMemoryFileTrailerSize;

inline const char kMemoryFileHeader[] = "ORVELDEFAULTEFFE";
// End mark of the memory file: a fixed value of our own, distinct from the header.
inline const char kMemoryFileTrailer[] = "MELKARON MEM END";

// The panel's text for a refused memory file.
inline const char kMemoryFileFormatError[] = "File format error.";

// Header, image and trailer. An image of any other size than
// kMemoryImageSize gives an empty result.
Bytes encodeMemoryFile(const Bytes& image);

// On success image holds the kMemoryImageSize bytes after the header. A file
// of another size than kMemoryFileSize, with a wrong header or trailer, or
// with a used flag or a used slot's value out of range, is refused with
// kMemoryFileFormatError as the reason and its faults; image is then left
// as it was.
FileResult decodeMemoryFile(const Bytes& data, Bytes& image);

// The used flag (0 or 1) of every slot and the values of every used slot's
// program record, as the unit and the memory file carry them.
std::vector<FileFault> checkMemoryImage(const Bytes& image);

// Get the image from the unit first: a failed transfer then never touches the
// file, and a failed write leaves an existing file as it was.
FileResult saveMemoryFile(const std::filesystem::path& path, const Bytes& image);
FileResult loadMemoryFile(const std::filesystem::path& path, Bytes& image);

}  // namespace melkaron
