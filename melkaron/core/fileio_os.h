// What fileio.cpp and backups.cpp ask of the system: one implementation per
// system (fileio_posix.cpp, fileio_win32.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "melkaron/core/fileio.h"

namespace melkaron::fileos {

// "<what> "<path>": <why>", with why as the detail.
FileResult failure(std::string_view what, const std::filesystem::path& path,
                   const std::string& why);
FileResult notRegular(std::string_view what, const std::filesystem::path& path);

// The system's text for an error number (errno, or GetLastError on Windows).
std::string errorText(int error);

// Writes data to a new file beside `target` and puts it in target's place
// once it is whole and on disk; an existing target keeps its owner and mode.
// `shown` is the path the user gave, for the messages.
FileResult replaceWhole(const std::filesystem::path& target, const std::filesystem::path& shown,
                        const Bytes& data, bool exists);

// Whether files may be created in an existing directory.
bool mayWriteInto(const std::filesystem::path& dir);

// Creates an empty file only the user may read, failing if the name is
// taken.
enum class Created { New, Taken, Failed };
Created createNewFile(const std::filesystem::path& path, std::string* why);

}  // namespace melkaron::fileos
