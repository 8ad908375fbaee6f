// Results and whole-file I/O shared by the readers and writers of the unit's
// and the program's files.
#pragma once

#include <QByteArray>
#include <QString>

namespace melkaron {

struct FileResult {
    enum class Error {
        None,
        Io,      // the OS refused: the file could not be opened, read or written
        Format,  // the file was read but is not of the expected kind
    };

    Error error = Error::None;
    // What to tell the user. For a refused file this is the system's own text
    // where it has one; for an OS failure it names the file and the OS reason.
    QString reason;
    // Sizes, offsets or the OS error text behind the reason.
    QString detail;

    bool ok() const { return error == Error::None; }
    explicit operator bool() const { return ok(); }
    // Reason and detail in one line, for the command-line tool and tests.
    QString message() const;

    static FileResult success() { return {}; }
    static FileResult ioError(const QString& reason, const QString& detail = {});
    static FileResult formatError(const QString& reason, const QString& detail = {});
};

// How a lenient reader found a file it accepted anyway, so callers can warn.
struct FileCheck {
    bool complete = true;       // the file held the whole table
    bool markerMatched = true;  // its marker (header, signature, letters) was the expected one
};

// Reads at most maxBytes from the start of the file; a shorter file gives
// what it has.
FileResult readFileHead(const QString& path, qint64 maxBytes, QByteArray& out);

// A regular file's bytes mapped into memory, private to the process:
// writing to them never reaches the file, and pages are read in as they are
// used, without a copy. For large files the program made itself (a kept
// picture).
struct MappedFile {
    uchar* data = nullptr;
    qint64 size = 0;
};
FileResult mapFile(const QString& path, MappedFile* out);
void unmapFile(const MappedFile& file);

// Writes data as the file's whole content. The data goes to a temporary file
// beside the target that replaces it only once everything is written, so a
// failed save leaves an existing file as it was.
FileResult writeWholeFile(const QString& path, const QByteArray& data);

// The path with "." + suffix appended when its file name has no extension,
// as the save dialogs do.
QString withDefaultSuffix(const QString& path, const QString& suffix);

}  // namespace melkaron
