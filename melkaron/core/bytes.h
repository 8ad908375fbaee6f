// Bytes as the unit, its files and the wire hold them, GBK text among them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace melkaron {

using Bytes = std::vector<std::uint8_t>;

inline Bytes toBytes(std::string_view chars) { return Bytes(chars.begin(), chars.end()); }
inline Bytes toBytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return Bytes(p, p + size);
}
inline std::string_view asChars(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline const char* charData(const Bytes& bytes) {
    return reinterpret_cast<const char*>(bytes.data());
}
// At most `size` bytes from `pos`; nothing when pos lies beyond the end.
inline Bytes midBytes(const Bytes& bytes, std::size_t pos, std::size_t size = std::string::npos) {
    if (pos >= bytes.size()) return {};
    const std::size_t n = std::min(size, bytes.size() - pos);
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                 bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
}
inline void appendBytes(Bytes& out, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
inline void appendBytes(Bytes& out, std::string_view chars) {
    out.insert(out.end(), chars.begin(), chars.end());
}
inline void appendBytes(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
inline bool bytesAt(const Bytes& bytes, std::size_t pos, std::string_view expected) {
    return pos <= bytes.size() && expected.size() <= bytes.size() - pos &&
           std::memcmp(bytes.data() + pos, expected.data(), expected.size()) == 0;
}

// Zeroes a secret before its memory goes back.
inline void wipeBytes(Bytes& bytes) {
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    bytes.clear();
}

}  // namespace melkaron
