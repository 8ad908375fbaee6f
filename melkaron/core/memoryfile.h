// The memory file (".mf"): the unit's 30 program memories.
#pragma once

#include <QByteArray>
#include <QString>

#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

constexpr int kMemoryFileHeaderSize = 16;
constexpr int kMemoryFileTrailerSize = 16;
constexpr int kMemoryFileSize = kMemoryFileHeaderSize + kMemoryImageSize + kMemoryFileTrailerSize;
// The panel reads this much; anything after it is never looked at.
constexpr int kMemoryFileReadSize = 3888;

inline const char kMemoryFileHeader[] = "ORVELDEFAULTEFFE";
// End mark of the memory file: a fixed value of our own, distinct from the header.
inline const char kMemoryFileTrailer[] = "MELKARON MEM END";

// The panel's text for a refused memory file.
inline const char kMemoryFileFormatError[] = "File format error.";

// Header, image and trailer. An image of any other size than
// kMemoryImageSize gives an empty result.
QByteArray encodeMemoryFile(const QByteArray& image);

// On success image holds the kMemoryImageSize bytes after the header. A file
// shorter than kMemoryFileSize or with a wrong header or trailer is refused
// with kMemoryFileFormatError as the reason and the cause as the detail.
FileResult decodeMemoryFile(const QByteArray& data, QByteArray& image);

// Get the image from the unit first: a failed transfer then never touches the
// file, and a failed write leaves an existing file as it was.
FileResult saveMemoryFile(const QString& path, const QByteArray& image);
FileResult loadMemoryFile(const QString& path, QByteArray& image);

}  // namespace melkaron
