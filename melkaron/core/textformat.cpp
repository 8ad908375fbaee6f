/*
 * Text helpers that build std::string results: "%1".."%9" substitution, joining with a separator,
 * printf into a string, fixed decimals written without the user's locale, and Latin-1 bytes
 * re-encoded as UTF-8.
 */
#include "melkaron/core/textformat.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace melkaron {

std::string fillText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // Only one digit after '%' is read, so "%12" becomes argument 1 followed by "2". "%%" and
        // "%0" are copied unchanged.
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A number with no matching argument copies the '%' here and leaves the digit to the
            // next pass: fillText("%1-%3", {"a", "b"}) gives "a-%3".
            if (n < args.size()) {
                out += *(args.begin() + n);
                // Skips the digit. The inserted argument is never scanned, so a "%2" inside it
                // stays as written.
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string joinText(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

std::string printfText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    // A size of 0 or a negative one (a format error) gives an empty string.
    if (size > 0) {
        // One extra byte for the terminator vsnprintf writes; it is left out of the string by the
        // assign below.
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        out.assign(buffer.data(), static_cast<std::size_t>(size));
    }
    va_end(again);
    return out;
}

std::string decimalText(double value, int decimals) {
    // The longest double in fixed notation has 309 digits before the point.
    char buffer[400];
    // A negative decimals value is treated as 0.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                 decimals < 0 ? 0 : decimals);
    // If to_chars fails, printfText formats the value instead.
    if (r.ec != std::errc()) return printfText("%.*f", decimals, value);
    return std::string(buffer, r.ptr);
}

std::string latin1Text(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        // ASCII bytes are copied as they are. Any other byte becomes two: 0xE9 gives 0xC3 (0xC0 |
        // 3) and 0xA9 (0x80 | 0x29).
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace melkaron
