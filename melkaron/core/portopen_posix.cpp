/*
 * POSIX side of opening a port: explains why a device refused access and lists the serial devices
 * present. permissionDetail stats the device and reasons from the group that owns it. A terminal,
 * a root-owned or unnamed group, and a group the user database lists but the session lacks each
 * get their own advice. Any other group gets advice to join it. serialDevicesPresent lists /dev
 * names with serial prefixes in natural order, followed by the /dev/serial/by-id links.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "melkaron/core/portopen.h"
#include "melkaron/core/portopen_os.h"
#include "melkaron/core/textformat.h"

namespace melkaron {

namespace {

// Looks the group up with a 16 KiB buffer. Any lookup failure or unknown gid gives an empty name,
// which permissionDetail treats as a group it cannot name.
std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->gr_name;
}

// Checks the effective gid, then the supplementary groups. The first getgroups call only asks for
// the count. The search is bounded by the count the second call returned, so a list that shrank in
// between is still read correctly; any failure gives false.
bool processHasGroup(gid_t gid) {
    if (getegid() == gid) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the user database already lists the user in the group, whatever the
// running session has.
bool userListedInGroup(gid_t gid) {
    // getgrouplist returns -1 when 64 entries are too few and sets count to the size it needs, so
    // the list is resized and the call retried once. The list includes the user's primary group
    // pw_gid.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* user = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user) {
        return false;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// Device names are ASCII: an ASCII case-insensitive prefix is enough.
bool startsWithNoCase(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // Only A-Z are folded; all other bytes compare as they are.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(name[i]) != lower(prefix[i])) return false;
    }
    return true;
}

// The folder's entries that are no folders (devices, links to them, files),
// hidden ones left out; `prefixes` empty takes every name.
std::vector<std::string> entriesOf(const std::filesystem::path& folder,
                                   const std::vector<std::string_view>& prefixes) {
    std::vector<std::string> out;
    std::error_code ec;
    // The loop stops at the first error, so a folder that cannot be opened yields an empty list
    // instead of an exception.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.empty() || name[0] == '.') continue;
        if (!prefixes.empty() &&
            std::none_of(prefixes.begin(), prefixes.end(),
                         [&](std::string_view p) { return startsWithNoCase(name, p); })) {
            continue;
        }
        std::error_code statError;
        // is_directory follows links, so links to folders are skipped too. On a stat error it
        // returns false, so the entry is kept.
        if (std::filesystem::is_directory(it->path(), statError)) continue;
        // Keeps the full path, not just the name.
        out.push_back(it->path().native());
    }
    return out;
}

}  // namespace

namespace detail {

std::string permissionDetail(const std::string& device) {
    struct stat st {};
    // Without stat there is no owner group to reason from, so only the plain message is possible.
    if (stat(device.c_str(), &st) != 0) {
        return fillText("You have no permission to use %1.", {device});
    }
    const std::string group = groupName(st.st_gid);
    // Terminals belong to their user with the group "tty"; joining that group
    // would let a user write to everybody's terminals.
    if (group == "tty" || major(st.st_rdev) == 136 /* pseudo-terminals */) {
        return fillText(
            "%1 belongs to another user (it is a terminal, not a serial port of this "
            "machine). Choose the unit's serial port, or run Melkaron as that user.",
            {device});
    }
    // Group 0 is root's, and an unnamed group cannot be put into the usermod advice.
    if (group.empty() || st.st_gid == 0) {
        return fillText("You have no permission to use %1; ask the administrator for access.",
                        {device});
    }
    // The database lists the user in the group but this process lacks it, so the membership was
    // added after login.
    if (!processHasGroup(st.st_gid) && userListedInGroup(st.st_gid)) {
        return fillText(
            "You have no permission to use %1 yet: your user was added to the group \"%2\" "
            "after this session started. Log out and in again.",
            {device, group});
    }
    return fillText(
        "You have no permission to use %1. Add your user to the group \"%2\" that owns it "
        "(sudo usermod -aG %2 $USER), then log out and in again.",
        {device, group});
}

}  // namespace detail

std::vector<std::string> serialDevicesPresent() {
    // Natural order puts ttyS2 before ttyS10.
    std::vector<std::string> devices = entriesOf("/dev", {"ttyS", "ttyUSB", "ttyACM"});
    std::sort(devices.begin(), devices.end(), detail::naturalLess);
    // Stable names that survive replugging an adapter into another socket.
    std::vector<std::string> stable = entriesOf("/dev/serial/by-id", {});
    // The by-id links are sorted plainly and appended after the /dev names. No duplicates are
    // removed, so a device can appear both under its /dev name and as a link.
    std::sort(stable.begin(), stable.end());
    devices.insert(devices.end(), stable.begin(), stable.end());
    return devices;
}

}  // namespace melkaron
