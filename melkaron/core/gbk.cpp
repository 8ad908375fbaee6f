#include "melkaron/core/gbk.h"

#include <cstring>

#include "melkaron/core/gbk_os.h"

namespace melkaron {

namespace {

// GBK lead bytes; a lead byte always starts a two-byte character.
bool isLeadByte(std::uint8_t c) { return c >= 0x81 && c <= 0xFE; }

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

}  // namespace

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
    return gbkos::encode(text);
}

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

void copyGbkToField(const std::string& text, char* field, std::size_t fieldSize) {
    if (!field || fieldSize == 0) return;
    const Bytes bytes = toGbk(text, fieldSize - 1);
    std::memset(field, 0, fieldSize);
    if (!bytes.empty()) std::memcpy(field, bytes.data(), bytes.size());
}

}  // namespace melkaron
