// The document file (".dm"): a snapshot of the record's live state.
//
// The first kDocumentFileSize bytes are the original layout, the whole of a
// file the original program wrote; its readers read those fields and ignore
// anything after them. The live values the layout has no field for (the
// microphone EQ gains and band 4, the mid gain and the music EQ frequencies,
// the delay, and the device settings other than volumes, gates and trims)
// follow in an extension:
//
//   offset 0  "MELK"
//          4  version, uint16 (1)
//          6  entry count n, uint16
//          8  n entries of 8 bytes: the value's SendParam code (uint16) and
//             index (uint16), then the value (int32)
//          8 + 8n  CRC-32 of every byte of the file before it
//
// all little-endian, offsets from the end of the original layout.
#pragma once

#include "melkaron/core/bytes.h"
#include <string>
#include <cstdint>
#include <vector>

#include "melkaron/core/fileio.h"
#include "melkaron/core/params.h"
#include "senlink/senlink.h"

namespace melkaron {

// The original layout.
constexpr int kDocumentFileSize = 962;
// The extension's parts.
constexpr int kDocumentExtensionHead = 8;
constexpr int kDocumentExtensionEntry = 8;
constexpr int kDocumentExtensionCheck = 4;
constexpr uint16_t kDocumentExtensionVersion = 1;
inline const char kDocumentExtensionMark[] = "MELK";
// The largest file the extension's count allows.
constexpr std::int64_t kDocumentMaxSize = kDocumentFileSize + kDocumentExtensionHead +
                                    std::int64_t{0xFFFF} * kDocumentExtensionEntry +
                                    kDocumentExtensionCheck;

// The framework's text for a document file that ends too early.
inline const char kUnexpectedFileFormat[] = "Unexpected file format.";

// The values the extension keeps, in file order: every live value (as Send
// Panel knows them) the original layout has no field for.
const std::vector<ParamId>& documentExtensionParams();

// CRC-32 (ISO-HDLC, as zip and PNG use it).
uint32_t crc32(const Bytes& data);

// The original layout, then the extension.
Bytes encodeDocument(const CQVDATA& record);

// A file of the original layout alone (exactly kDocumentFileSize bytes), or
// followed by one whole extension of a version this program knows whose
// checksum holds and whose every entry is a value of
// documentExtensionParams(), each at most once. The signature "ORVE" must be
// there, and the model, the effect type, the selection and every value must
// be in range. The record is reset (InitData) and takes the stored fields in
// file order, then the extension's values; a value the extension lacks keeps
// its default, as in a file without one. Any other file is refused with
// kUnexpectedFileFormat and its faults, and the record stays as it was. The
// caller then recalls the preset and refreshes the panel.
FileResult decodeDocument(const Bytes& data, CQVDATA& record);

FileResult saveDocument(const std::filesystem::path& path, const CQVDATA& record);
FileResult loadDocument(const std::filesystem::path& path, CQVDATA& record);

struct CivilDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

// A file name (without extension) to offer for a document not yet saved: the
// name of the program the list has selected, or else "Melkaron" and the
// date; only characters that are safe in a file name on every system.
std::string suggestedDocumentName(const CQVDATA& record, const CivilDate& today);

}  // namespace melkaron
