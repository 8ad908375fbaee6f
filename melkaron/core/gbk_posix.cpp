// GBK through the C library's iconv.
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>

#include "melkaron/core/gbk_os.h"

namespace melkaron::gbkos {

namespace {

constexpr char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD in UTF-8

// One descriptor per conversion: iconv keeps state, and texts are converted
// from more than one thread.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can into out; returns iconv's errno (0 when
    // all input was taken) and leaves in/inLeft at the first byte not taken.
    int convert(char*& in, std::size_t& inLeft, std::string& out) {
        char buffer[256];
        while (inLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t rc = iconv(cd_, &in, &inLeft, &dst, &dstLeft);
            out.append(buffer, sizeof buffer - dstLeft);
            if (rc != static_cast<std::size_t>(-1)) continue;
            if (errno != E2BIG) return errno;
        }
        return 0;
    }

private:
    iconv_t cd_;
};

// Bytes in the UTF-8 sequence that starts with c; 1 for a byte that starts none.
std::size_t utf8Width(std::uint8_t c) {
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2) return 2;
    return 1;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// The character a whole three-byte UTF-8 sequence at `in` holds, else 0:
// all that the private use area needs.
char32_t utf8CodePoint(const char* in, std::size_t left) {
    const auto b = reinterpret_cast<const std::uint8_t*>(in);
    if (left < 3 || (b[0] & 0xF0) != 0xE0 || (b[1] & 0xC0) != 0x80 || (b[2] & 0xC0) != 0x80)
        return 0;
    return (char32_t{b[0] & 0x0Fu} << 12) | (char32_t{b[1] & 0x3Fu} << 6) | (b[2] & 0x3Fu);
}

}  // namespace

std::string decode(const char* bytes, std::size_t size) {
    Converter converter("UTF-8", "GBK");
    if (!converter.valid()) return {};
    std::string source(bytes, size);
    char* in = source.data();
    std::size_t left = source.size();
    std::string out;
    while (left > 0) {
        const int error = converter.convert(in, left, out);
        // Cut off at the end of a field: dropped, not kept waiting for a
        // second byte that never comes.
        if (error == EINVAL || error == 0) break;
        if (error != EILSEQ) return {};
        // What the C library's GBK lacks of code page 936.
        const auto lead = static_cast<std::uint8_t>(in[0]);
        const auto trail = left > 1 ? static_cast<std::uint8_t>(in[1]) : std::uint8_t{0};
        if (const char32_t c = privateUseOf(lead, trail)) {
            appendUtf8(out, c);
            in += 2;
            left -= 2;
            continue;
        }
        if (lead == 0xFF) {
            appendUtf8(out, kByteFF);
            ++in;
            --left;
            continue;
        }
        out += kReplacement;
        ++in;
        --left;
    }
    return out;
}

Bytes encode(const std::string& text) {
    Converter converter("GBK", "UTF-8");
    if (!converter.valid()) return {};
    std::string source = text;
    char* in = source.data();
    std::size_t left = source.size();
    std::string out;
    while (left > 0) {
        const int error = converter.convert(in, left, out);
        if (error == 0) break;
        if (error != EILSEQ && error != EINVAL) return {};
        std::uint8_t pair[2];
        const char32_t c = utf8CodePoint(in, left);
        if (pairOfPrivateUse(c, &pair[0], &pair[1])) {
            out.append(reinterpret_cast<const char*>(pair), 2);
        } else if (c == kByteFF) {
            out += '\xFF';
        } else {
            out += '?';
        }
        // One '?' for the character, or for a bad byte and what continues it.
        const std::size_t want = utf8Width(static_cast<std::uint8_t>(*in));
        std::size_t width = 1;
        while (width < want && width < left &&
               (static_cast<std::uint8_t>(in[width]) & 0xC0) == 0x80)
            ++width;
        in += width;
        left -= width;
    }
    return toBytes(out);
}

}  // namespace melkaron::gbkos
