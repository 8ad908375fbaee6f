// Automatic backups of what a load overwrites on the unit, taken before it:
// its program memory as a memory file (".mf") and its effect presets as a
// presets file (".epf"), in the user's data folder, shared by the program
// and melkaronctl; the newest kBackupsKept of each kind are kept.
#pragma once

#include "melkaron/core/bytes.h"
#include <chrono>
#include <filesystem>
#include <string>
#include <string>
#include <vector>

#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

constexpr int kBackupsKept = 20;

enum class BackupKind { Memory, Presets };

// <XDG data home>/MORAVINTHELIC/Melkaron/backups: the program's own data
// folder, whichever program asks. Empty when the system has no data home.
// A relative XDG_DATA_HOME is ignored, as the XDG rules say.
std::filesystem::path backupFolder();

// "memory-YYYYMMDD-HHMMSS.mf" or "presets-YYYYMMDD-HHMMSS.epf" for the time
// in UTC, so that names sort in the order the backups were taken, also
// across a change of the clocks.
std::string backupName(BackupKind kind, std::chrono::system_clock::time_point when);
std::string memoryBackupName(std::chrono::system_clock::time_point when);

struct BackupResult {
    FileResult file;
    std::filesystem::path path;            // the backup written (set only on success)
    std::vector<std::filesystem::path> notRemoved;  // older backups that should have gone but could not be deleted
    bool ok() const { return file.ok(); }
};

// Writes the file's bytes into `folder` (made when missing) through the
// whole-or-nothing writer, named for `when`; an earlier backup of the same
// second is never replaced ("-2", "-3" ... are added). Then only the newest
// kBackupsKept backups of the kind stay in the folder, this one among them.
BackupResult writeBackup(BackupKind kind, const Bytes& fileBytes,
                         const std::filesystem::path& folder = backupFolder(),
                         std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// The 3840-byte memory image as a memory file.
BackupResult writeMemoryBackup(const Bytes& image, const std::filesystem::path& folder = backupFolder(),
                               std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
// All 50 preset slots of the record as a presets file.
BackupResult writePresetsBackup(const CQVDATA& presets, const std::filesystem::path& folder = backupFolder(),
                                std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// The backups of a kind in `folder`, oldest first, as full paths. Other files
// in the folder are never counted nor touched.
std::vector<std::filesystem::path> backups(const std::filesystem::path& folder, BackupKind kind);
std::vector<std::filesystem::path> memoryBackups(const std::filesystem::path& folder);

// Deletes the oldest backups of the kind beyond `keep`, never `spare` (the
// one just written, even when a clock set back makes it look the oldest);
// returns those that could not be deleted.
std::vector<std::filesystem::path> pruneBackups(const std::filesystem::path& folder, BackupKind kind, int keep = kBackupsKept,
                         const std::filesystem::path& spare = {});

}  // namespace melkaron
