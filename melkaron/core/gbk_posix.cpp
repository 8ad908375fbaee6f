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
        out += '?';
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
