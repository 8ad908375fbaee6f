// The XDG folders, and the desktop program's settings file as its settings
// library writes it (INI).
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "melkaron/core/fileio.h"
#include "melkaron/core/product.h"
#include "melkaron/core/userfolders.h"
#include "melkaron/core/userfolders_os.h"

namespace melkaron {

namespace fs = std::filesystem;

namespace {

// The home folder comes from HOME when it is set, non-empty and absolute, so an exported HOME wins
// over the account record. Otherwise it comes from the password database entry for the real user
// id, again only when that is absolute. The result is empty when neither gives one, and callers
// take that as no folder.
fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home && fs::path(home).is_absolute()) return fs::path(home);
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir) {
        const fs::path dir(user->pw_dir);
        if (dir.is_absolute()) return dir;
    }
    return {};
}

// An XDG folder: the variable when it holds an absolute path (a relative one
// is ignored, as the XDG rules say), else `fallback` under the home folder.
fs::path xdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // Stays empty when neither the variable nor a home folder gives a path, so the caller sees no
    // folder at all.
    fs::path folder;
    if (value && *value && fs::path(value).is_absolute()) {
        // lexically_normal turns "/a/./b" into "/a/b" but keeps a trailing separator, which the
        // step below strips; a bare root such as "/" is kept as it is.
        folder = fs::path(value).lexically_normal();
    } else if (const fs::path home = homeFolder(); !home.empty()) {
        folder = (home / fallback).lexically_normal();
    }
    // "/a/b/" names the same folder as "/a/b".
    if (!folder.has_filename() && folder != folder.root_path()) folder = folder.parent_path();
    return folder;
}

// Encodes a code point below 0x10000 as one, two or three UTF-8 bytes; every caller passes at most
// 16 bits, so the four-byte form is never needed. Example: 0xE9 gives 0xC3 (0xC0 | 0xE9 >> 6) then
// 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// -1 marks a character that is not a hex digit; callers stop or reject on it.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Drops spaces, tabs, CR and LF at both ends; an all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A key or section name: "%XX" and "%UXXXX" are characters, '\' is '/'.
std::string unescapedKey(const std::string& key) {
    // Example: "%41" gives "A" and "%U00E9" gives the two UTF-8 bytes of U+00E9. A '%' at the very
    // end, or one without enough valid digits, stays a literal '%' and the characters after it are
    // copied one by one.
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '\\') {
            out += '/';
            continue;
        }
        if (c != '%' || i + 1 >= key.size()) {
            out += c;
            continue;
        }
        const bool wide = key[i + 1] == 'U';
        const std::size_t first = i + (wide ? 2 : 1);
        const std::size_t digits = wide ? 4 : 2;
        unsigned code = 0;
        bool ok = first + digits <= key.size();
        for (std::size_t k = 0; ok && k < digits; ++k) {
            const int d = hexDigit(key[first + k]);
            ok = d >= 0;
            // When d is -1 the code is garbage, but ok is now false and the escape is dropped
            // below.
            code = code * 16 + static_cast<unsigned>(d);
        }
        if (!ok) {
            out += '%';
            continue;
        }
        appendUtf8(out, code);
        // Lands on the last digit so the loop's ++i moves past the escape: "%41x" at i=0 has
        // first=1 and digits=2, so i becomes 2 and the next character read is 'x'.
        i = first + digits - 1;
    }
    return out;
}

// A value: quotes, backslash escapes ("\\", "\"", "\n", "\x41", "\101"),
// blanks around it dropped unless quoted. An unquoted comma makes a list,
// which is not a text unless it has one item.
std::optional<std::string> unescapedValue(const std::string& text) {
    // Example: '  "x y"  ' gives "x y", 'a , b' is a list of two and gives nothing, and an empty
    // value gives "". Blanks made by an escape survive the trailing chop, because chopLimit moves
    // past them.
    std::vector<std::string> items;
    std::string current;
    bool inQuotes = false;
    bool quoted = false;
    std::size_t chopLimit = 0;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    auto chopTrailing = [&] {
        while (current.size() > chopLimit && (current.back() == ' ' || current.back() == '\t'))
            current.pop_back();
    };
    skipBlanks();
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            // A backslash as the last character is dropped with nothing added.
            if (++i >= text.size()) break;
            const char e = text[i++];
            // Pairs of an escape letter and the character it stands for; the loop steps by two and
            // stops before the terminating NUL. An unknown letter such as "\q" adds nothing.
            static const char kEscapes[] = "a\ab\bf\fn\nr\rt\tv\v\"\"?\?''\\\\";
            bool simple = false;
            for (std::size_t k = 0; k + 1 < sizeof kEscapes; k += 2) {
                if (kEscapes[k] == e) {
                    current += kEscapes[k + 1];
                    simple = true;
                    break;
                }
            }
            if (!simple && e == 'x') {
                unsigned code = 0;
                while (i < text.size() && hexDigit(text[i]) >= 0)
                    code = code * 16 + static_cast<unsigned>(hexDigit(text[i++]));
                // Digits are read greedily and the code is kept to 16 bits: "\x41" gives "A".
                appendUtf8(current, code & 0xFFFF);
            } else if (!simple && e >= '0' && e <= '7') {
                unsigned code = static_cast<unsigned>(e - '0');
                while (i < text.size() && text[i] >= '0' && text[i] <= '7')
                    code = code * 8 + static_cast<unsigned>(text[i++] - '0');
                appendUtf8(current, code & 0xFFFF);
            } else if (!simple && (e == '\n' || e == '\r')) {
                // A line continued.
                if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != e) ++i;
            }
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // After a closing quote the blanks up to the next item are skipped, so '"a"  ' keeps
            // no trailing blank.
            if (!inQuotes) skipBlanks();
        } else if (c == ',' && !inQuotes) {
            // Only an item with no quotes loses its trailing blanks; blanks inside quotes are
            // kept.
            if (!quoted) chopTrailing();
            items.push_back(current);
            current.clear();
            chopLimit = 0;
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            current += c;
            ++i;
        }
    }
    if (!quoted) chopTrailing();
    // No unquoted comma was seen, so the value is the single text.
    if (items.empty()) return current;
    items.push_back(current);
    if (items.size() == 1) return items[0];
    return std::nullopt;
}

// The file's lines as the settings library splits them: a newline inside
// quotes or after a backslash does not end one, a ';' outside quotes starts
// a comment.
std::vector<std::string> iniLines(const std::string& data) {
    // A line ends at CR or LF outside quotes. A backslash and the character after it are copied
    // raw, so unescapedValue still sees the escape. A CR LF or LF CR pair after the backslash is
    // copied whole.
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < data.size()) {
        std::string line;
        bool inQuotes = false;
        bool comment = false;
        for (; i < data.size(); ++i) {
            const char c = data[i];
            if ((c == '\n' || c == '\r') && !inQuotes) break;
            // Once a comment starts, inQuotes is false and is no longer toggled, so the line ends
            // at the next newline.
            if (comment) continue;
            if (c == '\\' && i + 1 < data.size()) {
                line += c;
                line += data[++i];
                if ((data[i] == '\n' && i + 1 < data.size() && data[i + 1] == '\r') ||
                    (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) {
                    line += data[++i];
                }
                continue;
            }
            if (c == '"') inQuotes = !inQuotes;
            if (c == ';' && !inQuotes) {
                comment = true;
                continue;
            }
            line += c;
        }
        // Steps over the break. For CR LF, the LF then ends an empty line at once, and the check
        // below drops that line.
        ++i;
        line = trimmed(line);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The text stored under `key` ("Group/Name") in the INI file's data.
std::optional<std::string> iniValue(const std::string& data, const std::string& key) {
    // Every matching line overwrites found, so the last one in the file wins; a later list value
    // overwrites an earlier text with nothing.
    std::string section;
    std::optional<std::string> found;
    for (const std::string& line : iniLines(data)) {
        // iniLines never returns an empty line, so line[0] exists.
        if (line[0] == '[') {
            const std::size_t end = line.find(']');
            const std::string name =
                trimmed(line.substr(1, end == std::string::npos ? end : end - 1));
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            // The top-level keys, and a group that is really called "general".
            if (lower == "general") {
                section.clear();
            } else if (lower == "%general") {
                section = "general/";
            } else {
                // Section names are unescaped too, so "[My%20Group]" becomes "My Group/".
                section = unescapedKey(name) + "/";
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // The key must match exactly and with case: "Ports/COM3" is found as "COM3=" under
        // "[Ports]".
        if (section + unescapedKey(trimmed(line.substr(0, equals))) != key) continue;
        found = unescapedValue(line.substr(equals + 1));
    }
    return found;
}

}  // namespace

// Without XDG_DATA_HOME this is ~/.local/share, normalized; empty when no home folder is known.
fs::path userDataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::string> storedPortDevice(int number) {
    // The settings file is <config>/<maker>/<product>.conf; no config folder means no stored
    // device.
    const fs::path config = xdgFolder("XDG_CONFIG_HOME", ".config");
    if (config.empty()) return std::nullopt;
    // A settings file is small; anything larger is not the program's.
    constexpr std::int64_t kLimit = 1024 * 1024;
    Bytes data;
    // A failed read, such as a missing file, means no stored device.
    if (!readFileHead(config / kMakerName / (std::string(kProductName) + ".conf"), kLimit, data))
        return std::nullopt;
    const std::optional<std::string> value =
        iniValue(std::string(asChars(data)), "Ports/" + userfolders::portKey(number));
    if (!value) return std::nullopt;
    // Example: "/dev/ttyUSB0" comes back as it is, "@@x" as "@x", and an empty value as nothing.
    return userfolders::storedText(*value);
}

}  // namespace melkaron
