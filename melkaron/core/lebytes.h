// Little-endian integers in byte buffers, as every file of the unit stores them.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace melkaron {

inline void appendI32(QByteArray& out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF),
                           static_cast<char>((v >> 24) & 0xFF)};
    out.append(bytes, 4);
}

// The caller guarantees four bytes at p.
inline int32_t loadI32(const char* p) {
    const auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
                                (uint32_t{b[3]} << 24));
}

}  // namespace melkaron
