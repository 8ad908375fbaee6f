// Remote-control code files: infrared (".icd") and extended RS232 (".scd"),
// and the duplicate check that guards sending and saving a code table.
#pragma once

#include "melkaron/core/bytes.h"
#include <string>
#include <vector>
#include <cstdint>

#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

constexpr int kCodeCount = 48;
constexpr int kCodeMarkerSize = 16;
constexpr int kSerialExtSize = 16;
constexpr int kInfraredCodeFileSize = kCodeMarkerSize + kCodeCount;                 // 64
constexpr int kSerialCodeFileSize = kCodeMarkerSize + kSerialExtSize + kCodeCount;  // 80

inline const char kInfraredCodeMarker[] = "ORVELIRDA CODE  ";
inline const char kSerialCodeMarker[] = "ORVELSER  CODE  ";

enum class CodeTable { Infrared, Serial };

// Marker and ir_code[0..47].
Bytes encodeInfraredCodeFile(const CQVDATA& record);
// Marker, crs_ext[0..15] and crs_code[0..47].
Bytes encodeSerialCodeFile(const CQVDATA& record);

// The text for a code file of another kind or size.
inline const char kCodeFileFormatError[] = "File format error.";

// Accept a file of exactly the table's size that begins with its marker and
// copy the table into the record; any other file is refused, naming its
// size or marker, and changes nothing. Every byte value is a code.
FileResult decodeInfraredCodeFile(const Bytes& data, CQVDATA& record);
FileResult decodeSerialCodeFile(const Bytes& data, CQVDATA& record);

FileResult saveInfraredCodeFile(const std::filesystem::path& path, const CQVDATA& record);
FileResult saveSerialCodeFile(const std::filesystem::path& path, const CQVDATA& record);
FileResult loadInfraredCodeFile(const std::filesystem::path& path, CQVDATA& record);
FileResult loadSerialCodeFile(const std::filesystem::path& path, CQVDATA& record);

struct DuplicateCode {
    int first;  // code number, first < second
    int second;
    bool operator==(const DuplicateCode& o) const { return first == o.first && second == o.second; }
};

// Every pair i < j among codes 1..47 of codes[0..47] with equal values. Code 0
// (the infrared user code) is never compared, nor, on the infrared table,
// code 32.
std::vector<DuplicateCode> findDuplicateCodes(const uint8_t* codes, CodeTable table);

// A code edit's text as a byte: as many hexadecimal digits as parse (after
// blanks, a sign and "0x"), the low 8 bits of their value; 0 when none do.
uint8_t parseHexByte(const std::string& text);

// Name of key function `code`: the record's (Chinese) name, or its English
// twin.
std::string keyName(const CQVDATA& record, int code, bool english);

// The message for duplicates: a heading, then per pair its running number
// (from 0) and the two key names taken from the record's key_name. Empty
// when there are none.
std::string duplicateCodesText(const std::vector<DuplicateCode>& duplicates, const CQVDATA& record);

}  // namespace melkaron
