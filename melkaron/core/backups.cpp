/*
 * Builds, lists, writes and prunes the dated backup files. The backupnames part turns a UTC time
 * into the stamp "YYYYMMDD-HHMMSS" and back with day-count arithmetic, and splits a file name into
 * prefix, stamp, sequence and suffix. writeBackup makes the folder, claims an unused name by
 * creating it empty and writes the bytes into it. It then calls pruneBackups, which lists the
 * kind's files through backups in stamp order and deletes the oldest beyond the limit while
 * sparing the new file.
 */
#include "melkaron/core/backups.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "melkaron/core/backupnames.h"
#include "melkaron/core/fileio_os.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/product.h"
#include "melkaron/core/userfolders.h"

namespace melkaron {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace backupnames {

namespace {

// True for an empty view, so callers check lengths before relying on it.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and
// back (H. Hinnant's algorithms).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls at its end. For the epoch's first day this gives era 4, year-of-era 369,
    // day-of-year 306 and a result of 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of daysFromCivil: 0 gives back the epoch's year, month 1 and day 1.
void civilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2);
}

// Callers pass at most four checked ASCII digits, so the int cannot overflow.
int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

}  // namespace

std::optional<Parts> parse(std::string_view name) {
    Parts parts;
    for (const char* prefix : {"memory-", "presets-"}) {
        // Only one prefix can match, since neither is the start of the other; the stored prefix
        // drops the dash.
        if (name.substr(0, std::string_view(prefix).size()) == prefix) {
            parts.prefix.assign(prefix, std::string_view(prefix).size() - 1);
        }
    }
    if (parts.prefix.empty()) return std::nullopt;
    name.remove_prefix(parts.prefix.size() + 1);
    for (const char* suffix : {".mf", ".epf"}) {
        const std::size_t n = std::string_view(suffix).size();
        if (name.size() >= n && name.substr(name.size() - n) == suffix) parts.suffix = suffix;
    }
    if (parts.suffix.empty()) return std::nullopt;
    name.remove_suffix(parts.suffix.size());
    // YYYYMMDD-HHMMSS, then perhaps -N.
    if (name.size() < 15 || !allDigits(name.substr(0, 8)) || name[8] != '-' ||
        !allDigits(name.substr(9, 6))) {
        return std::nullopt;
    }
    parts.stamp = std::string(name.substr(0, 15));
    name.remove_prefix(15);
    if (name.empty()) return parts;
    // What follows the stamp must be a dash and at least one digit; "-" alone or any other tail
    // rejects the name.
    if (name.size() < 2 || name[0] != '-' || !allDigits(name.substr(1))) return std::nullopt;
    parts.sequence = std::string(name.substr(1));
    return parts;
}

std::string stampOf(system_clock::time_point when) {
    using namespace std::chrono;
    const long long seconds = floor<std::chrono::seconds>(when.time_since_epoch()).count();
    // Floor division, so a time before the epoch lands on the previous day: one second before it
    // gives days -1 and inDay 86399, that is 23:59:59.
    const long long days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const long long inDay = seconds - days * 86400;
    long long y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(days, &y, &m, &d);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld%02u%02u-%02lld%02lld%02lld", y, m, d, inDay / 3600,
                  inDay / 60 % 60, inDay % 60);
    return text;
}

std::optional<system_clock::time_point> timeOf(std::string_view stamp) {
    if (stamp.size() != 15 || !allDigits(stamp.substr(0, 8)) || stamp[8] != '-' ||
        !allDigits(stamp.substr(9))) {
        return std::nullopt;
    }
    const int y = number(stamp.substr(0, 4));
    const int m = number(stamp.substr(4, 2));
    const int d = number(stamp.substr(6, 2));
    const int hh = number(stamp.substr(9, 2));
    const int mm = number(stamp.substr(11, 2));
    const int ss = number(stamp.substr(13, 2));
    // Only fields that digits can put out of range are checked; the year may be any four digits.
    if (m < 1 || m > 12 || d < 1 || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int monthDays[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Rejects a day past the month's end, such as February 29 in a year not divisible by 4, or in
    // one divisible by 100 but not by 400.
    if (d > monthDays[m - 1]) return std::nullopt;
    const long long days = daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    const std::chrono::seconds since(days * 86400 + hh * 3600 + mm * 60 + ss);
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(since));
}

}  // namespace backupnames

namespace {

struct KindNames {
    const char* prefix;
    const char* suffix;  // with its dot
};

KindNames names(BackupKind kind) {
    return kind == BackupKind::Presets ? KindNames{"presets", ".epf"} : KindNames{"memory", ".mf"};
}

struct Entry {
    std::string stamp;
    int sequence;
    std::string name;
};

// Claims a name no earlier backup has, by creating it empty: two writers in
// the same second never get the same file.
fs::path claimName(const fs::path& dir, const std::string& base, const std::string& suffix,
                   std::string* why) {
    // The first try is the bare name, then "-2" through "-999"; a name already on disk is skipped,
    // and any other failure gives up at once with an empty path.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? base + suffix : base + "-" + std::to_string(n) + suffix;
        const fs::path path = dir / name;
        switch (fileos::createNewFile(path, why)) {
            case fileos::Created::New:
                return path;
            case fileos::Created::Taken:
                continue;
            case fileos::Created::Failed:
                return {};
        }
    }
    *why = std::generic_category().message(EEXIST);
    return {};
}

}  // namespace

fs::path backupFolder() {
    const fs::path home = userDataHome();
    if (home.empty()) return {};
    return home / kMakerName / kProductName / "backups";
}

std::string backupName(BackupKind kind, system_clock::time_point when) {
    const KindNames n = names(kind);
    return std::string(n.prefix) + "-" + backupnames::stampOf(when) + n.suffix;
}

std::string memoryBackupName(system_clock::time_point when) {
    return backupName(BackupKind::Memory, when);
}

// Unlike listBackups, this accepts only the asked kind's exact prefix and suffix and does not
// check that the stamp is a real date.
std::vector<fs::path> backups(const fs::path& folder, BackupKind kind) {
    const KindNames n = names(kind);
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = pathText(it->path().filename());
        const auto parts = backupnames::parse(name);
        if (!parts || parts->prefix != n.prefix || parts->suffix != n.suffix ||
            parts->sequence.size() > 6) {
            continue;
        }
        // An unnumbered name counts as 1, just before the "-2" that claimName gives the next
        // backup of the same second.
        const int sequence = parts->sequence.empty() ? 1 : std::stoi(parts->sequence);
        entries.push_back({parts->stamp, sequence, name});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Stamps have a fixed width, so comparing them as text orders them by time; the name
        // breaks any remaining tie, such as "-2" against "-02".
        if (a.stamp != b.stamp) return a.stamp < b.stamp;
        if (a.sequence != b.sequence) return a.sequence < b.sequence;
        return a.name < b.name;
    });
    std::vector<fs::path> paths;
    for (const Entry& e : entries) paths.push_back(folder / pathFromText(e.name));
    return paths;
}

std::vector<fs::path> memoryBackups(const fs::path& folder) {
    return backups(folder, BackupKind::Memory);
}

std::vector<fs::path> pruneBackups(const fs::path& folder, BackupKind kind, int keep,
                                   const fs::path& spare) {
    std::vector<fs::path> all = backups(folder, kind);
    if (!spare.empty()) {
        // Taking the spare out of the list keeps it from being deleted; when it was there, it
        // still counts toward keep, so one fewer of the rest stays.
        const auto end = std::remove(all.begin(), all.end(), spare);
        if (end != all.end()) --keep;
        all.erase(end, all.end());
    }
    std::vector<fs::path> failed;
    // Deletes from the oldest end until keep remain; a negative keep counts as 0. With 22 files
    // listed, one of them the spare, 21 remain and keep drops to 19, so indices 0 and 1 go and 19
    // plus the spare stay.
    for (std::size_t i = 0; i + std::max(keep, 0) < all.size(); ++i) {
        std::error_code ec;
        // A remove that finds no file returns false, so a file gone in the meantime is reported
        // too.
        if (!fs::remove(all[i], ec) || ec) failed.push_back(all[i]);
    }
    return failed;
}

BackupResult writeBackup(BackupKind kind, const Bytes& fileBytes, const fs::path& folder,
                         system_clock::time_point when) {
    BackupResult r;
    if (folder.empty()) {
        r.file = FileResult::ioError("there is no data folder for backups");
        return r;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The is_directory check also refuses a path that exists but is not a folder.
    if (ec || !fs::is_directory(folder, ec)) {
        r.file = FileResult::ioError("Can't create the backup folder \"" + pathText(folder) + "\"");
        return r;
    }
    const std::string name = backupName(kind, when);
    const std::string suffix = names(kind).suffix;
    std::string why;
    const fs::path path =
        claimName(folder, name.substr(0, name.size() - suffix.size()), suffix, &why);
    if (path.empty()) {
        r.file = FileResult::ioError(
            "Can't create a backup in \"" + pathText(folder) + "\": " + why, why);
        return r;
    }
    r.file = writeWholeFile(path, fileBytes);
    if (!r.file) {
        // The name claimed by creating it empty is removed again, so a failed write leaves no
        // backup behind.
        fs::remove(path, ec);
        return r;
    }
    r.path = path;
    // Pruning runs only after a successful write and spares the new file; files it cannot delete
    // do not make the result fail.
    r.notRemoved = pruneBackups(folder, kind, kBackupsKept, path);
    return r;
}

BackupResult writeMemoryBackup(const Bytes& image, const fs::path& folder,
                               system_clock::time_point when) {
    if (image.size() != kMemoryImageSize) {
        BackupResult r;
        r.file = saveMemoryFile(fs::path(), image);  // refuses it, naming the sizes
        return r;
    }
    return writeBackup(BackupKind::Memory, encodeMemoryFile(image), folder, when);
}

BackupResult writePresetsBackup(const CQVDATA& presets, const fs::path& folder,
                                system_clock::time_point when) {
    return writeBackup(BackupKind::Presets, encodePanelPresetFile(presets), folder, when);
}

}  // namespace melkaron
