/*
 * Converts between UTF-8 text and GBK bytes: pure ASCII is copied as it is in both directions, and
 * everything else goes to the system converter in gbkos. Decoding stops at the first NUL within
 * the given bound. Encoding first drops invisible characters. The length-capped form cuts at a
 * character boundary by stepping over lead bytes from the start, and copyGbkToField builds on it
 * to fill zero-padded fixed fields.
 */
#include "melkaron/core/gbk.h"

#include <cstring>

#include "melkaron/core/gbk_os.h"

namespace melkaron {

namespace {

// GBK lead bytes; a lead byte always starts a two-byte character.
bool isLeadByte(std::uint8_t c) { return c >= 0x81 && c <= 0xFE; }

// Never reads past maxLen: "AB\0CD" with maxLen 5 gives 2, and five bytes without a NUL give 5.
std::size_t boundedLength(const char* bytes, std::size_t maxLen) {
    if (!bytes || maxLen == 0) return 0;
    const void* nul = std::memchr(bytes, 0, maxLen);
    return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : maxLen;
}

bool isAscii(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<std::uint8_t>(bytes[i]) >= 0x80) return false;
    }
    return true;
}

std::string decodeBytes(const char* bytes, std::size_t size) {
    // GBK's single bytes are ASCII: no converter needed (most texts, and
    // the start-up converts hundreds of them).
    if (isAscii(bytes, size)) return std::string(bytes, size);
    return gbkos::decode(bytes, size);
}

// Characters that show nothing (soft hyphen, zero-width and direction
// marks, variation selectors, fillers, tags) and GBK lacks: left out, as
// the unit's texts always had them, rather than shown as '?'.
bool isInvisible(char32_t c) {
    struct Span {
        char32_t first, last;
    };
    // Inclusive ranges, scanned in turn; all lie at or above U+00AD, so pure ASCII text never
    // needs this filter.
    static constexpr Span kSpans[] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
        {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x206F}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFFA0, 0xFFA0},
        {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const Span& s : kSpans) {
        if (c >= s.first && c <= s.last) return true;
    }
    return false;
}

// The text without its invisible characters; bytes that are not UTF-8 stay.
std::string withoutInvisible(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = reinterpret_cast<const std::uint8_t*>(text.data()) + i;
        const std::size_t left = text.size() - i;
        std::size_t width = 1;
        char32_t c = b[0];
        // The lead byte chooses the width only when enough bytes remain; E2 80 8B gives 0x2000 |
        // 0x00 << 6 | 0x0B = U+200B, which is then dropped.
        if (b[0] >= 0xE0 && b[0] < 0xF0 && left >= 3) {
            width = 3;
            c = (char32_t{b[0] & 0x0Fu} << 12) | (char32_t{b[1] & 0x3Fu} << 6) | (b[2] & 0x3Fu);
        } else if (b[0] >= 0xF0 && left >= 4) {
            width = 4;
            c = (char32_t{b[0] & 0x07u} << 18) | (char32_t{b[1] & 0x3Fu} << 12) |
                (char32_t{b[2] & 0x3Fu} << 6) | (b[3] & 0x3Fu);
        } else if (b[0] >= 0xC0 && left >= 2) {
            width = 2;
            c = (char32_t{b[0] & 0x1Fu} << 6) | (b[1] & 0x3Fu);
        }
        bool whole = true;
        // If a following byte is not a continuation byte, only the lead byte is taken and the scan
        // goes on at the next byte.
        for (std::size_t k = 1; k < width; ++k) whole = whole && (b[k] & 0xC0) == 0x80;
        if (!whole) width = 1;
        if (!whole || !isInvisible(c)) out.append(text, i, width);
        i += width;
    }
    return out;
}

}  // namespace

// Comparing the exact GBK bytes checks encoding, and getting the sample back checks decoding.
bool gbkCodecWorks() {
    const std::string sample = "\xe9\x9f\xb3\xe4\xb9\x90";  // 音乐
    const Bytes bytes = toGbk(sample);
    return asChars(bytes) == "\xd2\xf4\xc0\xd6" && fromGbk(bytes) == sample;
}

std::string fromGbk(const char* bytes) {
    if (!bytes) return {};
    return decodeBytes(bytes, std::strlen(bytes));
}

std::string fromGbk(const char* bytes, std::size_t maxLen) {
    return decodeBytes(bytes, boundedLength(bytes, maxLen));
}

std::string fromGbk(const Bytes& bytes) {
    return decodeBytes(charData(bytes), boundedLength(charData(bytes), bytes.size()));
}

Bytes toGbk(const std::string& text) {
    if (isAscii(text.data(), text.size())) return toBytes(text);
    return gbkos::encode(withoutInvisible(text));
}

// Walks from the start so each lead byte takes its trail byte with it: 'A' and two double-byte
// characters (5 bytes) with maxBytes 4 stop at 3, since 3 + 2 > 4.
Bytes toGbk(const std::string& text, std::size_t maxBytes) {
    if (maxBytes == 0) return {};
    Bytes bytes = toGbk(text);
    if (bytes.size() <= maxBytes) return bytes;
    std::size_t end = 0;
    while (end < bytes.size()) {
        const std::size_t width = isLeadByte(bytes[end]) ? 2 : 1;
        if (end + width > maxBytes) break;
        end += width;
    }
    bytes.resize(end);
    return bytes;
}

// The whole field is zeroed and at most fieldSize - 1 bytes are copied, so the last byte is always
// NUL; a fieldSize of 1 leaves a single zero.
void copyGbkToField(const std::string& text, char* field, std::size_t fieldSize) {
    if (!field || fieldSize == 0) return;
    const Bytes bytes = toGbk(text, fieldSize - 1);
    std::memset(field, 0, fieldSize);
    if (!bytes.empty()) std::memcpy(field, bytes.data(), bytes.size());
}

}  // namespace melkaron
