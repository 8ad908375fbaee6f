// The system's GBK converter behind gbk.cpp: one implementation per system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "melkaron/core/bytes.h"

namespace melkaron::gbkos {

// UTF-8 text of GBK bytes (no NUL among them). A lead byte without its second
// byte at the end is dropped; invalid bytes elsewhere become U+FFFD.
std::string decode(const char* bytes, std::size_t size);

// GBK bytes of UTF-8 text; a character GBK lacks (or a byte that is not
// UTF-8) becomes '?'.
Bytes encode(const std::string& text);

// Code page 936's private use characters: its user-defined areas in order,
// AAA1-AFFE, then F8A1-FEFE (trail bytes A1-FE), then A140-A7A0 (trail bytes
// 40-7E, 80-A0), giving U+E000-U+E765; then the pairs GBK leaves unassigned
// in its other areas, in these runs from U+E766 on.
struct PrivateUseRun {
    std::uint16_t pair;
    char32_t first;
    int count;
};
inline constexpr PrivateUseRun kPrivateUseRuns[] = {
    {0xA2AB, 0xE766, 6},  {0xA2E3, 0xE76C, 2},  {0xA2EF, 0xE76E, 2},  {0xA2FD, 0xE770, 2},
    {0xA4F4, 0xE772, 11}, {0xA5F7, 0xE77D, 8},  {0xA6B9, 0xE785, 8},  {0xA6D9, 0xE78D, 7},
    {0xA6EC, 0xE794, 2},  {0xA6F3, 0xE796, 1},  {0xA6F6, 0xE797, 9},  {0xA7C2, 0xE7A0, 15},
    {0xA7F2, 0xE7AF, 13}, {0xA896, 0xE7BC, 11}, {0xA8BC, 0xE7C7, 1},  {0xA8BF, 0xE7C8, 1},
    {0xA8C1, 0xE7C9, 4},  {0xA8EA, 0xE7CD, 21}, {0xA958, 0xE7E2, 1},  {0xA95B, 0xE7E3, 1},
    {0xA95D, 0xE7E4, 3},  {0xA989, 0xE7E7, 13}, {0xA997, 0xE7F4, 13}, {0xA9F0, 0xE801, 15},
    {0xD7FA, 0xE810, 5},  {0xFE50, 0xE815, 47}, {0xFE80, 0xE844, 33},
};

// The private use character of a pair, or 0.
inline char32_t privateUseOf(std::uint8_t lead, std::uint8_t trail) {
    if (trail >= 0xA1 && trail <= 0xFE) {
        if (lead >= 0xAA && lead <= 0xAF) return 0xE000 + (lead - 0xAA) * 94u + (trail - 0xA1u);
        if (lead >= 0xF8 && lead <= 0xFE) return 0xE234 + (lead - 0xF8) * 94u + (trail - 0xA1u);
    }
    if (lead >= 0xA1 && lead <= 0xA7 && trail >= 0x40 && trail <= 0xA0 && trail != 0x7F) {
        return 0xE4C6 + (lead - 0xA1) * 96u + (trail - 0x40u) - (trail > 0x7F ? 1u : 0u);
    }
    const int pair = lead << 8 | trail;
    for (const PrivateUseRun& run : kPrivateUseRuns) {
        if (pair >= run.pair && pair < run.pair + run.count) {
            return run.first + static_cast<char32_t>(pair - run.pair);
        }
    }
    return 0;
}

// The pair of a private use character; false for any other character.
inline bool pairOfPrivateUse(char32_t c, std::uint8_t* lead, std::uint8_t* trail) {
    if (c >= 0xE000 && c < 0xE234) {
        *lead = static_cast<std::uint8_t>(0xAA + (c - 0xE000) / 94);
        *trail = static_cast<std::uint8_t>(0xA1 + (c - 0xE000) % 94);
        return true;
    }
    if (c >= 0xE234 && c < 0xE4C6) {
        *lead = static_cast<std::uint8_t>(0xF8 + (c - 0xE234) / 94);
        *trail = static_cast<std::uint8_t>(0xA1 + (c - 0xE234) % 94);
        return true;
    }
    if (c >= 0xE4C6 && c < 0xE766) {
        const char32_t at = (c - 0xE4C6) % 96;
        *lead = static_cast<std::uint8_t>(0xA1 + (c - 0xE4C6) / 96);
        *trail = static_cast<std::uint8_t>(0x40 + at + (at >= 0x3F ? 1 : 0));
        return true;
    }
    for (const PrivateUseRun& run : kPrivateUseRuns) {
        if (c >= run.first && c < run.first + static_cast<char32_t>(run.count)) {
            const int pair = run.pair + static_cast<int>(c - run.first);
            *lead = static_cast<std::uint8_t>(pair >> 8);
            *trail = static_cast<std::uint8_t>(pair & 0xFF);
            return true;
        }
    }
    return false;
}

// The single byte FF, which code page 936 gives to U+F8F5.
inline constexpr char32_t kByteFF = 0xF8F5;

}  // namespace melkaron::gbkos
