/*
 * Scans one folder for backup files and returns them newest first. It keeps only regular files
 * that are not links and whose names parse as a backup with a matching prefix and suffix and a
 * real date and time. The name's sequence digits break ties between backups of the same second.
 */
#include "melkaron/core/backuplist.h"

#include <algorithm>
#include <climits>
#include <system_error>

#include "melkaron/core/backupnames.h"
#include "melkaron/core/fileio.h"

namespace melkaron {

namespace fs = std::filesystem;

std::vector<BackupEntry> listBackups(const fs::path& folder) {
    struct Found {
        BackupEntry entry;
        int sequence = 0;
    };
    std::vector<Found> found;
    if (folder.empty()) return {};
    std::error_code ec;
    // The error_code overloads never throw; an unreadable folder or a failed step ends the scan
    // with what was found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Regular files only: not a link, which could lead anywhere.
        std::error_code typeError;
        if (it->is_symlink(typeError) || !it->is_regular_file(typeError)) continue;
        const auto parts = backupnames::parse(pathText(it->path().filename()));
        if (!parts) continue;
        const bool memory = parts->prefix == "memory";
        // A mixed pair, such as the memory prefix with ".epf", parses but is skipped here.
        if (memory != (parts->suffix == ".mf")) continue;
        const auto taken = backupnames::timeOf(parts->stamp);
        if (!taken) continue;
        Found f;
        f.entry.kind = memory ? BackupEntry::Kind::Memory : BackupEntry::Kind::Presets;
        f.entry.path = fs::absolute(it->path(), typeError);
        f.entry.taken = *taken;
        // A number too long to be one counts as none.
        long long sequence = 0;
        for (char c : parts->sequence) {
            sequence = sequence * 10 + (c - '0');
            if (sequence > INT_MAX) {
                sequence = 0;
                break;
            }
        }
        f.sequence = static_cast<int>(sequence);
        found.push_back(f);
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        // Newest first; within one second the higher sequence comes first, and an unnumbered
        // name's 0 puts the first backup of that second last.
        if (a.entry.taken != b.entry.taken) return a.entry.taken > b.entry.taken;
        return a.sequence > b.sequence;
    });
    std::vector<BackupEntry> entries;
    for (const Found& f : found) entries.push_back(f.entry);
    return entries;
}

}  // namespace melkaron
