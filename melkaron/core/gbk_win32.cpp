// GBK through Windows' code page 936.
#include <windows.h>

#include <cstdint>

#include "melkaron/core/gbk_os.h"

namespace melkaron::gbkos {

namespace {

constexpr UINT kGbk = 936;
constexpr char kReplacement[] = "\xef\xbf\xbd";  // U+FFFD in UTF-8

bool isLeadByte(std::uint8_t c) { return c >= 0x81 && c <= 0xFE; }

void appendUtf8(std::string& out, const wchar_t* units, int count) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, units, count, &out[at], size, nullptr, nullptr);
}

}  // namespace

std::string decode(const char* bytes, std::size_t size) {
    std::string out;
    std::size_t i = 0;
    // Character by character: the code page's own handling of a bad byte
    // differs from the U+FFFD the other systems show.
    while (i < size) {
        const auto c = static_cast<std::uint8_t>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Cut off at the end of a field: dropped.
        if (isLeadByte(c) && i + 1 == size) break;
        // Not every system's table has it.
        if (c == 0xFF) {
            const wchar_t unit = static_cast<wchar_t>(kByteFF);
            appendUtf8(out, &unit, 1);
            ++i;
            continue;
        }
        wchar_t units[2];
        const int width = isLeadByte(c) ? 2 : 1;
        const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes + i, width, units, 2);
        if (n > 0) {
            appendUtf8(out, units, n);
            i += static_cast<std::size_t>(width);
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

Bytes encode(const std::string& text) {
    // Bytes that are not UTF-8 come out as U+FFFD, which GBK lacks: '?'.
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                            count);
    }
    Bytes out;
    std::size_t i = 0;
    while (i < wide.size()) {
        const wchar_t u = wide[i];
        if (u < 0x80) {
            out.push_back(static_cast<std::uint8_t>(u));
            ++i;
            continue;
        }
        // One code point at a time, so that a character outside the basic
        // plane becomes one '?', not two.
        const int units = u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() &&
                                  wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF
                              ? 2
                              : 1;
        if (u == static_cast<wchar_t>(kByteFF)) {
            out.push_back(0xFF);
            ++i;
            continue;
        }
        char buffer[8];
        BOOL usedDefault = FALSE;
        const int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, &wide[i], units, buffer,
                                          sizeof buffer, "?", &usedDefault);
        if (n <= 0 || usedDefault) {
            out.push_back('?');
        } else {
            appendBytes(out, buffer, static_cast<std::size_t>(n));
        }
        i += static_cast<std::size_t>(units);
    }
    return out;
}

}  // namespace melkaron::gbkos
