// Results and whole-file I/O shared by the readers and writers of the unit's
// and the program's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "melkaron/core/bytes.h"

namespace melkaron {

// The files the program and the tool read.
enum class FileKind {
    None,
    Memory,         // ".mf"
    Effect,         // ".ef"
    PanelPresets,   // ".epf" of the panel and melkaronctl
    EditorPresets,  // ".epf" of the effect editor
    InfraredCodes,  // ".icd"
    SerialCodes,    // ".scd"
    Document,       // ".dm"
};

// One thing that makes a file unusable, kept as data so that it can be said
// in either language.
struct FileFault {
    enum class Kind { Size, Mark, Value };
    Kind kind = Kind::Value;
    // Size: the file's bytes and the format's. Mark: the mark's offset (in
    // `expected`). Value: the value found.
    std::int64_t actual = 0;
    std::int64_t expected = 0;
    Bytes mark;  // Mark: the bytes expected there
    // Value: the record member ("center_delay", "effsub_val[36]"), the slot
    // (1-based program or preset number, 0 for none), the value's caption
    // and what it may be, in both languages.
    std::string member;
    int slot = 0;
    bool presetSlot = false;
    std::string labelEn, labelZh;
    std::string allowedEn, allowedZh;
};

struct FileResult {
    enum class Error {
        None,
        Io,      // the OS refused: the file could not be opened, read or written
        Format,  // the file was read but is not of the expected kind
    };

    Error error = Error::None;
    // What to tell the user. For a refused file this is the system's own text
    // where it has one; for an OS failure it names the file and the OS reason.
    std::string reason;
    // Sizes, offsets or the OS error text behind the reason.
    std::string detail;
    // For a refused file: its kind and everything found wrong with it.
    FileKind kind = FileKind::None;
    std::vector<FileFault> faults;

    bool ok() const { return error == Error::None; }
    explicit operator bool() const { return ok(); }
    // Reason and detail in one line, for the command-line tool and tests.
    std::string message() const;

    static FileResult success() { return {}; }
    static FileResult ioError(const std::string& reason, const std::string& detail = {});
    static FileResult formatError(const std::string& reason, const std::string& detail = {});
    // A file refused for these faults; the detail says them in English.
    static FileResult refused(FileKind kind, const std::string& reason,
                              const std::vector<FileFault>& faults);
};

FileFault sizeFault(std::int64_t actual, std::int64_t expected);
FileFault markFault(const Bytes& mark, std::int64_t offset);
// A mark fault when data does not hold mark at offset.
bool checkMark(const Bytes& data, const Bytes& mark, std::int64_t offset,
               std::vector<FileFault>* faults);

// At most this many faults are spelt out; the rest are counted.
constexpr int kFaultsShown = 8;

// One line per fault, the first kFaultsShown of them and how many more.
std::vector<std::string> describeFaults(const std::vector<FileFault>& faults, FileKind kind, bool english);
// The faults of a refused file, one line each, ending with a line that
// nothing was loaded. Empty when the result names no faults.
std::vector<std::string> faultLines(const FileResult& r, bool english);
// The same as one text for a message box, after a blank line.
std::string faultText(const FileResult& r, bool english);

// A path as UTF-8 text, for messages and the files that name paths; and back.
std::string pathText(const std::filesystem::path& path);
std::filesystem::path pathFromText(std::string_view utf8);

// Reads at most maxBytes from the start of the file; a shorter file gives
// what it has. fileSize (optional) gets the whole file's size.
FileResult readFileHead(const std::filesystem::path& path, std::int64_t maxBytes, Bytes& out,
                        std::int64_t* fileSize = nullptr);
// A file of a fixed size: read whole when it has `size` bytes, refused as
// `kind` with `reason` and the size it has otherwise.
FileResult readFixedSizeFile(const std::filesystem::path& path, std::int64_t size, FileKind kind, const std::string& reason,
                             Bytes& out);

// A regular file's bytes mapped into memory, private to the process:
// writing to them never reaches the file, and pages are read in as they are
// used, without a copy. For large files the program made itself (a kept
// picture).
struct MappedFile {
    std::uint8_t* data = nullptr;
    std::int64_t size = 0;
};
FileResult mapFile(const std::filesystem::path& path, MappedFile* out);
void unmapFile(const MappedFile& file);

// Writes data as the file's whole content. The data goes to a temporary file
// beside the target that replaces it only once everything is written, so a
// failed save leaves an existing file as it was.
FileResult writeWholeFile(const std::filesystem::path& path, const Bytes& data);

// The path with "." + suffix appended when its file name has no extension,
// as the save dialogs do; a name that is an existing file other than a
// regular one (a device such as /dev/null, a FIFO, a directory) is kept as it
// is, so that it is refused rather than becoming a new file beside it.
std::filesystem::path withDefaultSuffix(const std::filesystem::path& path, const std::string& suffix);

// Whether a save can replace `path`, asked before anything is read from the
// unit: it is a regular file or nothing yet, in a directory that exists and
// may be written into.
FileResult checkSaveTarget(const std::filesystem::path& path);

}  // namespace melkaron
