// The known folders, and the desktop program's settings in the registry.
// windows.h first: the others build on it; initguid.h makes the folder's
// id defined here, without the uuid library.
// clang-format off
#include <windows.h>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "melkaron/core/product.h"
#include "melkaron/core/userfolders.h"
#include "melkaron/core/userfolders_os.h"

namespace melkaron {

namespace {

std::wstring wideOf(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string utf8Of(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    return out;
}

}  // namespace

std::filesystem::path userDataHome() {
    wchar_t* folder = nullptr;
    std::filesystem::path home;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)) && folder) {
        home = std::filesystem::path(folder);
    }
    CoTaskMemFree(folder);
    return home;
}

std::optional<std::string> storedPortDevice(int number) {
    const std::wstring key =
        L"Software\\" + wideOf(kMakerName) + L"\\" + wideOf(kProductName) + L"\\Ports";
    const std::wstring name = wideOf(userfolders::portKey(number));
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
        return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                     &value[0], &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size counts the terminator.
    value.resize(wcsnlen(value.c_str(), size / sizeof(wchar_t)));
    return userfolders::storedText(utf8Of(value.c_str(), static_cast<int>(value.size())));
}

}  // namespace melkaron
