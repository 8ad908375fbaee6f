// Little-endian integers in byte buffers, as every file of the unit stores them.
#pragma once

#include "melkaron/core/bytes.h"
#include <cstdint>

namespace melkaron {

inline void appendI32(Bytes& out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The caller guarantees four bytes at p.
inline int32_t loadI32(const uint8_t* b) {
    return static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                                (uint32_t{b[3]} << 24));
}

}  // namespace melkaron
