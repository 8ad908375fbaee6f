// The library keeps its Chinese texts as GBK bytes; the tests write the
// expected texts in UTF-8 and convert them with the C library's iconv.
#pragma once

#include <iconv.h>

#include <string>
#include <vector>

namespace testsupport {

// Marker strings on failure, so that a comparison fails loudly.
inline std::string Utf8ToGbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no GBK converter>";
    std::string in = utf8;
    std::vector<char> out(in.size() * 2 + 4);
    char* src = in.data();
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return "<conversion failed>";
    return std::string(out.data(), out.size() - dst_left);
}

}  // namespace testsupport
