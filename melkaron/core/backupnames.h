// The parts of a backup's file name, shared by backups.cpp and backuplist.cpp.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace melkaron::backupnames {

// "memory-YYYYMMDD-HHMMSS[-N].mf" or "presets-YYYYMMDD-HHMMSS[-N].epf", with
// either suffix after either prefix; the digits are ASCII.
struct Parts {
    std::string prefix;    // "memory" or "presets"
    std::string stamp;     // "YYYYMMDD-HHMMSS"
    std::string sequence;  // N's digits, empty without it
    std::string suffix;    // ".mf" or ".epf"
};
std::optional<Parts> parse(std::string_view name);

// "YYYYMMDD-HHMMSS" of the UTC time, and back (nothing for a date or time
// that does not exist).
std::string stampOf(std::chrono::system_clock::time_point when);
std::optional<std::chrono::system_clock::time_point> timeOf(std::string_view stamp);

}  // namespace melkaron::backupnames
