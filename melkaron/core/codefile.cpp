/*
 * Converts the record's infrared and serial code tables to and from their fixed-size files, finds
 * equal codes in a table, parses a code edit's text as a byte and builds the duplicates message.
 * Encoding writes the 16-byte marker and then the table bytes. Loading reads a file of the
 * expected size and hands it to decoding, which checks size and marker again through checkCodeFile
 * before copying anything into the record.
 */
#include "melkaron/core/codefile.h"

#include <cstring>

#include "melkaron/core/gbk.h"
#include "melkaron/core/texts.h"

namespace melkaron {

namespace {

// Each marker literal must hold exactly the marker's 16 bytes plus its terminating zero, and the
// record's arrays must be large enough for the copies below.
static_assert(sizeof(kInfraredCodeMarker) == kCodeMarkerSize + 1);
static_assert(sizeof(kSerialCodeMarker) == kCodeMarkerSize + 1);
static_assert(sizeof(CQVDATA::crs_ext) == kSerialExtSize);
static_assert(sizeof(CQVDATA::ir_code) >= kCodeCount && sizeof(CQVDATA::crs_code) >= kCodeCount);
static_assert(sizeof(CQVDATA::key_name) / sizeof(CQVDATA::key_name[0]) == kCodeCount);

// The infrared code index that findDuplicateCodes leaves out, besides code 0.
constexpr int kInfraredUnchecked = 32;

// Bytes of the white space character at `at` (0 when there is none): ASCII
// blanks, and the Unicode ones an edit field may hold (no-break space,
// U+2000..U+200A, U+2028/9, U+202F, U+205F, U+3000, U+1680, U+0085).
std::size_t spaceWidth(const std::string& text, std::size_t at) {
    // Reads past the end as 0, which matches no sequence, so a cut-off multibyte character counts
    // as no blank.
    const auto byte = [&text](std::size_t i) {
        return i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{0};
    };
    const uint8_t c = byte(at);
    // Covers space, tab, line feed, vertical tab, form feed and carriage return.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) return 2;
    if (c == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80) return 3;
    if (c == 0xE2 && byte(at + 1) == 0x80) {
        const uint8_t d = byte(at + 2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F) return 3;
    if (c == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;
    return 0;
}

// Key-function names of the code tables in English, after the meanings of
// the record's Chinese key_name entries.
const char* const kKeyNamesEnglish[kCodeCount] = {
    "User code",
    "Mic volume +",
    "Mic volume -",
    "Effect volume +",
    "Effect volume -",
    "Center volume +",
    "Center volume -",
    "Next effect",
    "Effect reset",
    "Previous effect",
    "Music volume +",
    "Music volume -",
    "Subwoofer +",
    "Subwoofer -",
    "Key up",
    "Key down",
    "b7",
    "b6",
    "b5",
    "b4",
    "b3",
    "b2",
    "b1",
    "0",
    "#1",
    "#2",
    "#3",
    "#4",
    "#5",
    "#6",
    "#7",
    "Music mute",
    "Power-on effect",
    "User program 1",
    "User program 2",
    "User program 3",
    "User program 4",
    "User program 5",
    "User program 6",
    "User program 7",
    "User program 8",
    "User program 9",
    "User program 10",
    "Effect preset 1",
    "Effect preset 2",
    "Effect preset 3",
    "Effect preset 4",
    "Effect preset 5",
};

// Collects a size fault and a marker fault together, so one refusal can name both.
FileResult checkCodeFile(const Bytes& data, FileKind kind, const char* marker, int size) {
    std::vector<FileFault> faults;
    if (data.size() != static_cast<std::size_t>(size)) {
        faults.push_back(sizeFault(static_cast<std::int64_t>(data.size()), size));
    }
    checkMark(data, toBytes(marker, kCodeMarkerSize), 0, &faults);
    if (faults.empty()) return FileResult::success();
    return FileResult::refused(kind, kCodeFileFormatError, faults);
}

}  // namespace

Bytes encodeInfraredCodeFile(const CQVDATA& record) {
    Bytes out = toBytes(kInfraredCodeMarker, kCodeMarkerSize);
    // Only kCodeCount bytes of ir_code are written, giving the 64-byte file.
    appendBytes(out, record.ir_code, kCodeCount);
    return out;
}

Bytes encodeSerialCodeFile(const CQVDATA& record) {
    Bytes out = toBytes(kSerialCodeMarker, kCodeMarkerSize);
    appendBytes(out, record.crs_ext, kSerialExtSize);
    // The extension block comes first, at offset 16, then the codes at 32, giving 80 bytes.
    appendBytes(out, record.crs_code, kCodeCount);
    return out;
}

FileResult decodeInfraredCodeFile(const Bytes& data, CQVDATA& record) {
    if (FileResult r = checkCodeFile(data, FileKind::InfraredCodes, kInfraredCodeMarker,
                                     kInfraredCodeFileSize);
        !r) {
        return r;
    }
    // Reached only after the size and marker checks pass, so the record changes only on success.
    std::memcpy(record.ir_code, data.data() + kCodeMarkerSize, kCodeCount);
    return FileResult::success();
}

FileResult decodeSerialCodeFile(const Bytes& data, CQVDATA& record) {
    if (FileResult r =
            checkCodeFile(data, FileKind::SerialCodes, kSerialCodeMarker, kSerialCodeFileSize);
        !r) {
        return r;
    }
    std::memcpy(record.crs_ext, data.data() + kCodeMarkerSize, kSerialExtSize);
    std::memcpy(record.crs_code, data.data() + kCodeMarkerSize + kSerialExtSize, kCodeCount);
    return FileResult::success();
}

FileResult saveInfraredCodeFile(const std::filesystem::path& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeInfraredCodeFile(record));
}

FileResult saveSerialCodeFile(const std::filesystem::path& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeSerialCodeFile(record));
}

FileResult loadInfraredCodeFile(const std::filesystem::path& path, CQVDATA& record) {
    Bytes data;
    if (FileResult r = readFixedSizeFile(path, kInfraredCodeFileSize, FileKind::InfraredCodes,
                                         kCodeFileFormatError, data);
        !r) {
        return r;
    }
    // The decoder checks the bytes read here once more, marker included.
    return decodeInfraredCodeFile(data, record);
}

FileResult loadSerialCodeFile(const std::filesystem::path& path, CQVDATA& record) {
    Bytes data;
    if (FileResult r = readFixedSizeFile(path, kSerialCodeFileSize, FileKind::SerialCodes,
                                         kCodeFileFormatError, data);
        !r) {
        return r;
    }
    return decodeSerialCodeFile(data, record);
}

std::vector<DuplicateCode> findDuplicateCodes(const uint8_t* codes, CodeTable table) {
    std::vector<DuplicateCode> found;
    if (!codes) return found;
    // Every code counts except index 32 on the infrared table; the serial table compares all of
    // 1..47.
    auto checked = [table](int i) {
        return !(table == CodeTable::Infrared && i == kInfraredUnchecked);
    };
    // Starting at 1 skips code 0; each pair is reported once with i < j, so equal codes 3, 7 and 9
    // give (3,7), (3,9) and (7,9).
    for (int i = 1; i < kCodeCount; ++i) {
        if (!checked(i)) continue;
        for (int j = i + 1; j < kCodeCount; ++j) {
            if (checked(j) && codes[i] == codes[j]) found.push_back({i, j});
        }
    }
    return found;
}

uint8_t parseHexByte(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Skips leading ASCII and Unicode blanks, several bytes at a time where needed.
    while (i < n) {
        const std::size_t blank = spaceWidth(text, i);
        if (blank == 0) break;
        i += blank;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    auto digit = [&text, n](std::size_t at) {
        if (at >= n) return -1;
        const char c = text[at];
        if (c >= '0' && c <= '9') return int(c - '0');
        if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
        return -1;
    };
    // "0x" is skipped only when a hex digit follows, so "0x" alone reads its 0, stops at the x and
    // gives 0.
    if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digit(i + 2) >= 0) {
        i += 2;
    }
    // The low 8 bits of a number depend only on the low 8 bits of its
    // prefix, so overlong input cannot overflow.
    unsigned value = 0;
    // Each step keeps the low byte: "1FF" goes 0x01, 0x1F, then (0x1F0 + 0xF) & 0xFF = 0xFF.
    for (int d; (d = digit(i)) >= 0; ++i) value = (value * 16 + unsigned(d)) & 0xFF;
    // A minus takes the two's complement: "-1" gives 0xFF, and "-0" stays 0.
    if (negative) value = (0x100 - value) & 0xFF;
    return static_cast<uint8_t>(value);
}

std::string keyName(const CQVDATA& record, int code, bool english) {
    // An out-of-range code gives an empty name; the Chinese name is decoded from GBK over the
    // field's whole fixed size.
    if (code < 0 || code >= kCodeCount) return {};
    if (english) return kKeyNamesEnglish[code];
    return fromGbk(record.key_name[code], sizeof record.key_name[code]);
}

std::string duplicateCodesText(const std::vector<DuplicateCode>& duplicates,
                               const CQVDATA& record) {
    if (duplicates.empty()) return {};
    // The language is chosen once, so the heading and every key name come from the same one.
    const bool english = isEnglish();
    std::string text = textIn(kTextDuplicateCodes, english);
    for (std::size_t n = 0; n < duplicates.size(); ++n) {
        // Each line reads "n:(first)  (second)" followed by CR LF, with n counting from 0.
        text += std::to_string(n) + ":(" + keyName(record, duplicates[n].first, english) + ")  (" +
                keyName(record, duplicates[n].second, english) + ")\r\n";
    }
    return text;
}

}  // namespace melkaron
