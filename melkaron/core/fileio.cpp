/*
 * Builds the results that file readers and writers return, and turns a refused file's faults into
 * lines of text in English or Chinese. readFixedSizeFile reads through readFileHead and turns a
 * wrong size into a size fault, so the caller gets either the whole file or a refused result. A
 * save goes through withDefaultSuffix and checkSaveTarget. writeWholeFile then follows symbolic
 * links, refuses anything but a regular file or an absent one, and refuses files with other hard
 * links before handing the bytes to fileos::replaceWhole. Every fault line ends up in
 * FileResult::refused's detail, in English, and in faultText for the panel's message box.
 */
#include "melkaron/core/fileio.h"

#include <algorithm>
#include <system_error>

#include "melkaron/core/fileio_os.h"
#include "melkaron/core/textformat.h"
#include "melkaron/core/texts.h"

namespace melkaron {

namespace fs = std::filesystem;

namespace {

// Any kind without its own caption, FileKind::None included, is named with the general word for a
// file.
int kindTextId(FileKind kind) {
    switch (kind) {
        case FileKind::Memory:
            return kTextKindMemory;
        case FileKind::Effect:
            return kTextKindEffect;
        case FileKind::PanelPresets:
            return kTextKindPanelPresets;
        case FileKind::EditorPresets:
            return kTextKindEditorPresets;
        case FileKind::InfraredCodes:
            return kTextKindInfraredCodes;
        case FileKind::SerialCodes:
            return kTextKindSerialCodes;
        case FileKind::Document:
            return kTextKindDocument;
        case FileKind::None:
            break;
    }
    return kTextKindFile;
}

// A mark as it reads: printable ASCII as it is, anything else in hex.
std::string markText(const Bytes& mark) {
    std::string text;
    for (const std::uint8_t u : mark) {
        text += u >= 0x20 && u < 0x7F ? std::string(1, static_cast<char>(u))
                                      : printfText("\\x%02x", unsigned{u});
    }
    return text;
}

// Size and Mark faults return their own lines at once; only Value faults go on to the code below
// the switch. Each text is filled in its template's order: size found, kind, size expected; or
// kind, offset, mark.
std::string faultLine(FileKind kind, const FileFault& f, bool english) {
    switch (f.kind) {
        case FileFault::Kind::Size:
            return fillText(textIn(kTextFileSize, english),
                            {std::to_string(f.actual), textIn(kindTextId(kind), english),
                             std::to_string(f.expected)});
        case FileFault::Kind::Mark:
            return fillText(
                textIn(kTextFileMark, english),
                {textIn(kindTextId(kind), english), std::to_string(f.expected), markText(f.mark)});
        case FileFault::Kind::Value:
            break;
    }
    // The caption in the chosen language, then the record member in parentheses, for example
    // "Delay (center_delay)".
    std::string what = (english ? f.labelEn : f.labelZh) + " (" + f.member + ")";
    // A fault inside a numbered program or preset is prefixed with that slot. The separator is ":
    // " in English and a full-width colon in Chinese.
    if (f.slot > 0) {
        what = fillText(textIn(f.presetSlot ? kTextPresetSlot : kTextProgramSlot, english),
                        {std::to_string(f.slot)}) +
               (english ? ": " : "：") + what;
    }
    return fillText(textIn(kTextFileValue, english),
                    {what, std::to_string(f.actual), english ? f.allowedEn : f.allowedZh});
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

// The file a link names, through any further links; empty when a link
// cannot be read. A link that leads nowhere gives the name it leads to.
fs::path linkTarget(const fs::path& link) {
    fs::path target = link;
    // Each hop resolves one link. A chain longer than 40 links, such as a loop, gives an empty
    // path, which writeWholeFile refuses as not a regular file.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec || next.empty()) return {};
        // A relative link is resolved against the directory of the link itself, not against the
        // current directory.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return {};
}

// The file name's text after its last dot, as the save dialogs see it (a
// leading dot counts, a trailing one gives nothing).
std::string fileSuffix(const fs::path& path) {
    const std::string name = pathText(path.filename());
    const std::size_t dot = name.rfind('.');
    // "take.ef" gives "ef", ".ef" gives "ef", and both "take." and "take" give an empty text.
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

namespace fileos {

FileResult failure(std::string_view what, const fs::path& path, const std::string& why) {
    return FileResult::ioError(std::string(what) + " \"" + pathText(path) + "\": " + why, why);
}

FileResult notRegular(std::string_view what, const fs::path& path) {
    return failure(what, path, "not a regular file");
}

}  // namespace fileos

// A successful result has no message, so callers can print this without checking ok() first.
std::string FileResult::message() const {
    if (ok()) return {};
    // A reason that already says the detail is not made to say it twice.
    if (detail.empty() || reason.find(detail) != std::string::npos) return reason;
    std::string head = reason;
    while (!head.empty() && head.back() == ' ') head.pop_back();
    return head + " (" + detail + ")";
}

FileResult FileResult::ioError(const std::string& reason, const std::string& detail) {
    return {Error::Io, reason, detail, FileKind::None, {}};
}

FileResult FileResult::formatError(const std::string& reason, const std::string& detail) {
    return {Error::Format, reason, detail, FileKind::None, {}};
}

// The faults stay in the result so the panel can spell them out in either language. The detail is
// always built in English, whatever the display language.
FileResult FileResult::refused(FileKind kind, const std::string& reason,
                               const std::vector<FileFault>& faults) {
    FileResult r{Error::Format, reason, std::string(), kind, faults};
    std::vector<std::string> lines = faultLines(r, true);
    if (!lines.empty()) lines.pop_back();  // "Nothing was loaded."
    for (std::string& line : lines) {
        // A trailing full stop is dropped from each line so that the lines read as one sentence:
        // "a; b; c".
        if (!line.empty() && line.back() == '.') line.pop_back();
    }
    r.detail = joined(lines, "; ");
    return r;
}

FileFault sizeFault(std::int64_t actual, std::int64_t expected) {
    FileFault f;
    f.kind = FileFault::Kind::Size;
    f.actual = actual;
    f.expected = expected;
    return f;
}

FileFault markFault(const Bytes& mark, std::int64_t offset) {
    FileFault f;
    f.kind = FileFault::Kind::Mark;
    f.mark = mark;
    f.expected = offset;
    return f;
}

bool checkMark(const Bytes& data, const Bytes& mark, std::int64_t offset,
               std::vector<FileFault>* faults) {
    // A negative offset is refused before it is converted to an unsigned size. On failure `faults`
    // is written to without a check, so it must not be null.
    if (offset >= 0 && midBytes(data, static_cast<std::size_t>(offset), mark.size()) == mark) {
        return true;
    }
    faults->push_back(markFault(mark, offset));
    return false;
}

std::vector<std::string> describeFaults(const std::vector<FileFault>& faults, FileKind kind,
                                        bool english) {
    std::vector<std::string> lines;
    // With 11 faults, the first 8 are spelt out and one more line says that 3 more were found.
    for (std::size_t i = 0; i < faults.size() && i < std::size_t{kFaultsShown}; ++i) {
        lines.push_back(faultLine(kind, faults[i], english));
    }
    if (faults.size() > std::size_t{kFaultsShown}) {
        lines.push_back(fillText(textIn(kTextMoreFaults, english),
                                 {std::to_string(faults.size() - kFaultsShown)}));
    }
    return lines;
}

std::vector<std::string> faultLines(const FileResult& r, bool english) {
    if (r.faults.empty()) return {};
    std::vector<std::string> lines = describeFaults(r.faults, r.kind, english);
    lines.push_back(textIn(kTextNothingLoaded, english));
    return lines;
}

std::string faultText(const FileResult& r, bool english) {
    const std::vector<std::string> lines = faultLines(r, english);
    if (lines.empty()) return {};
    // The leading two line breaks leave a blank line after the message box's main text. The lines
    // are joined with CRLF.
    return "\r\n\r\n" + joined(lines, "\r\n");
}

std::string pathText(const fs::path& path) {
    // u8string is std::string before C++20 and std::u8string after.
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path pathFromText(std::string_view utf8) { return fs::u8path(utf8.begin(), utf8.end()); }

FileResult readFixedSizeFile(const fs::path& path, std::int64_t size, FileKind kind,
                             const std::string& reason, Bytes& out) {
    // `whole` receives the file's size as fstat reported it, while `data` holds at most `size`
    // bytes. A 400-byte file read for 332 bytes therefore keeps 332 bytes but is refused as 400
    // against 332.
    std::int64_t whole = 0;
    Bytes data;
    if (FileResult r = readFileHead(path, size, data, &whole); !r) return r;
    const auto got = static_cast<std::int64_t>(data.size());
    // A file that changed while it was read is measured by what came.
    if (whole == size && got != size) whole = got;
    if (whole != size) return FileResult::refused(kind, reason, {sizeFault(whole, size)});
    // `out` is assigned only on success, so a refused read leaves the caller's buffer as it was.
    out = std::move(data);
    return FileResult::success();
}

FileResult writeWholeFile(const fs::path& path, const Bytes& data) {
    constexpr std::string_view what = "Can't write file";
    // A link to a file is saved through: the link stays, the file it names
    // is replaced whole. Anything but a regular file (or nothing) at the end
    // of the path is refused: a FIFO or device must never become a file.
    const fs::path target = linkTarget(path);
    if (target.empty()) return fileos::notRegular(what, path);
    std::error_code ec;
    const fs::file_status st = fs::status(target, ec);
    // fs::status sets an error code for a missing file as well. The error is therefore only
    // reported when something is actually there.
    const bool exists = st.type() != fs::file_type::not_found;
    if (exists && ec) return fileos::failure(what, path, ec.message());
    if (exists && !fs::is_regular_file(st)) return fileos::notRegular(what, path);
    // The new content arrives as a new file: other names of the old one
    // would go on showing the old content.
    if (exists) {
        // If the link count cannot be read, the save goes ahead. Only a known count above one
        // stops it.
        const std::uintmax_t links = fs::hard_link_count(target, ec);
        if (!ec && links > 1) {
            return fileos::failure(what, path,
                                   "it has " + std::to_string(links - 1) +
                                       " other hard links, which would keep the old content; "
                                       "nothing was written");
        }
    }
    // `exists` tells replaceWhole whether there is an old file whose owner and mode the new one
    // must keep.
    return fileos::replaceWhole(target, path, data, exists);
}

fs::path withDefaultSuffix(const fs::path& path, const std::string& suffix) {
    // A path that already has any extension, or an empty path, is returned unchanged. With suffix
    // "ef", "take" becomes "take.ef".
    if (path.empty() || !fileSuffix(path).empty()) return path;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) return path;
    fs::path out = path;
    out += pathFromText("." + suffix);
    return out;
}

FileResult checkSaveTarget(const fs::path& path) {
    constexpr std::string_view what = "Can't write file";
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Same rule as in writeWholeFile: the status error only counts when the path names something.
    if (st.type() != fs::file_type::not_found) {
        if (ec) return fileos::failure(what, path, ec.message());
        if (!fs::is_regular_file(st)) return fileos::notRegular(what, path);
    }
    // Made absolute first so that a bare name such as "take.ef" checks the current directory
    // rather than an empty parent.
    const fs::path dir = fs::absolute(path, ec).lexically_normal().parent_path();
    std::string why;
    if (!fs::is_directory(dir, ec)) {
        why = "there is no directory " + pathText(dir);
    } else if (!fileos::mayWriteInto(dir)) {
        why = "cannot write into " + pathText(dir);
    } else {
        return FileResult::success();
    }
    return fileos::failure(what, path, why);
}

}  // namespace melkaron
