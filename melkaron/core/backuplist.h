// The dated backups the program and melkaronctl keep before each load into
// the unit, as the Restore Backup dialog lists them.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace melkaron {

struct BackupEntry {
    enum class Kind { Memory, Presets };
    Kind kind = Kind::Memory;
    std::filesystem::path path;
    std::chrono::system_clock::time_point taken;  // from the name (UTC)
};

// The backups in `folder` ("memory-YYYYMMDD-HHMMSS[-N].mf" and
// "presets-YYYYMMDD-HHMMSS[-N].epf", regular files only), newest first.
// Other files are left out.
std::vector<BackupEntry> listBackups(const std::filesystem::path& folder);

}  // namespace melkaron
