#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "melkaron/core/portopen.h"
#include "melkaron/core/portopen_os.h"
#include "melkaron/core/textformat.h"

namespace melkaron {

namespace detail {

// A port another program holds comes as EBUSY (Senlink maps "access
// denied" so); what is left has no group to join.
std::string permissionDetail(const std::string& device) {
    return fillText("You have no permission to use %1.", {device});
}

}  // namespace detail

// The ports the system lists (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), by name.
std::vector<std::string> serialDevicesPresent() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        wchar_t data[256];
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataBytes / sizeof(wchar_t)] = 0;
        const int size = WideCharToMultiByte(CP_UTF8, 0, data, -1, nullptr, 0, nullptr, nullptr);
        if (size <= 1) continue;
        std::string name(static_cast<size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, data, -1, name.data(), size, nullptr, nullptr);
        name.resize(static_cast<size_t>(size - 1));
        ports.push_back(name);
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(), detail::naturalLess);
    return ports;
}

}  // namespace melkaron
