// Shared by userfolders_posix.cpp and userfolders_win32.cpp.
#pragma once

#include <optional>
#include <string>

namespace melkaron::userfolders {

// A text the desktop program's settings hold, as they store it: a text that
// begins with '@' gets a second one, other '@' values are not texts. Empty
// counts as none.
inline std::optional<std::string> storedText(const std::string& value) {
    if (value.empty()) return std::nullopt;
    if (value[0] != '@') return value;
    if (value.size() > 1 && value[1] == '@') return value.substr(1);
    return std::nullopt;
}

inline std::string portKey(int number) { return "COM" + std::to_string(number); }

}  // namespace melkaron::userfolders
