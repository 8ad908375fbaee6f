// The Windows build's stand-in for tests/support/gbk_iconv.h: there is no
// iconv, and the system's code page 936 is GBK.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

// Marker strings on failure, so that a comparison fails loudly.
inline std::string Utf8ToGbk(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = static_cast<int>(utf8.size());
    const int wide_size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, nullptr, 0);
    if (wide_size <= 0) return "<conversion failed>";
    std::wstring wide(static_cast<size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, wide.data(), wide_size);
    BOOL lossy = FALSE;
    const int size =
        WideCharToMultiByte(936, 0, wide.data(), wide_size, nullptr, 0, nullptr, &lossy);
    if (size <= 0) return "<no GBK converter>";
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(936, 0, wide.data(), wide_size, out.data(), size, nullptr, &lossy);
    if (lossy) return "<conversion failed>";
    return out;
}

}  // namespace testsupport
