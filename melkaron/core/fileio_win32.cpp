// Files through Windows: reads of disk files only, copy-on-write mappings,
// and saves that put a finished file in the old one's place.
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "melkaron/core/fileio_os.h"

namespace melkaron {

namespace fs = std::filesystem;

namespace {

// Reads the thread's last error, so it must run straight after the failing call, before any other
// call can set it again.
std::string lastErrorText() { return fileos::errorText(static_cast<int>(GetLastError())); }

// Disk files only, read while others may go on using them.
HANDLE openForReading(const fs::path& path) {
    // The share flags let other programs keep reading, writing, renaming or deleting the file
    // while it is open here; OPEN_EXISTING makes a missing file fail rather than be created.
    return CreateFileW(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A path whose attributes can't be read counts as no directory, so the open that follows reports
// the real error.
bool isDirectory(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// An open handle that is a disk file, and its size.
bool diskFileSize(HANDLE file, std::int64_t* size) {
    // Pipes, consoles and other devices are refused here; only a disk file has a size worth
    // reading or mapping.
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER bytes{};
    if (!GetFileSizeEx(file, &bytes)) return false;
    *size = bytes.QuadPart;
    return true;
}

// Six base-36 characters follow a dot, taken from the low end of seed: a seed of 37 gives 'b' (37
// % 36 = 1), then 1 gives 'b', then four 'a', so ".bbaaaa". The atomic counter keeps two calls in
// one tick, even from two threads, from sharing a seed, and the process id keeps processes apart.
std::wstring tempSuffix() {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long seed = GetTickCount64() ^
                              (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                              (counter++ * 0x9E3779B97F4A7C15ull);
    static const wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring text = L".";
    for (int i = 0; i < 6; ++i) {
        text += kChars[seed % 36];
        seed /= 36;
    }
    return text;
}

}  // namespace

namespace fileos {

// ALLOCATE_BUFFER makes the system allocate the text and store its address through &buffer, hence
// the cast and the LocalFree. The first WideCharToMultiByte only measures, the second fills.
// Trailing line breaks and spaces are cut, and an unknown code gives "error N".
std::string errorText(int error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr,
                                             0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(std::max(size, 0)));
        if (size > 0) {
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), &text[0], size,
                                nullptr, nullptr);
        }
    }
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(error) : text;
}

FileResult replaceWhole(const fs::path& target, const fs::path& shown, const Bytes& data,
                        bool exists) {
    const std::string cantOpen = "Can't open file \"" + pathText(shown) + "\" for writing: ";
    fs::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW never opens an existing file, so a taken name only costs a retry with a new
    // suffix, up to 100 tries; any other error ends the loop at once.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target;
        temp += tempSuffix();
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        const std::string why = lastErrorText();
        return FileResult::ioError(cantOpen + why, why);
    }
    // The target stays untouched until the final swap; a failure closes the temporary file if
    // still open and deletes it.
    auto abandon = [&](const std::string& why) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileW(temp.c_str());
        return failure("Can't write file", shown, why);
    };
    std::size_t done = 0;
    while (done < data.size()) {
        // WriteFile takes a DWORD count, so at most 1 GiB (1 << 30) goes per call: 3 GiB of data
        // takes three writes. A write of zero bytes counts as failure so the loop can't spin.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, data.data() + done, chunk, &written, nullptr) || written == 0) {
            return abandon(lastErrorText());
        }
        done += written;
    }
    // On disk before it takes the old file's name.
    if (!FlushFileBuffers(file)) return abandon(lastErrorText());
    const BOOL closed = CloseHandle(file);
    // Marked closed before the check, so abandon doesn't close the handle a second time.
    file = INVALID_HANDLE_VALUE;
    if (!closed) return abandon(lastErrorText());
    // ReplaceFileW keeps the old file's attributes, owner and permissions.
    const BOOL replaced = exists ? ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                 : MoveFileExW(temp.c_str(), target.c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!replaced) return abandon(lastErrorText());
    return FileResult::success();
}

// Only checks that dir exists and is a directory; whether files may be created there is not
// tested.
bool mayWriteInto(const fs::path& dir) {
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// CREATE_NEW makes the check and the creation one step, so two callers can't both get New for one
// name; the file is left empty, and why is written only on Failed.
Created createNewFile(const fs::path& path, std::string* why) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return Created::New;
    }
    if (GetLastError() == ERROR_FILE_EXISTS) return Created::Taken;
    *why = lastErrorText();
    return Created::Failed;
}

}  // namespace fileos

// out is cleared and *fileSize zeroed first, so a failure leaves both empty. *fileSize gets the
// whole size even when less is read: maxBytes 4096 on a 1 MiB file gives 4096 bytes and 1048576; a
// negative maxBytes reads nothing.
FileResult readFileHead(const fs::path& path, std::int64_t maxBytes, Bytes& out,
                        std::int64_t* fileSize) {
    out.clear();
    if (fileSize) *fileSize = 0;
    if (isDirectory(path)) return fileos::notRegular("Can't open file", path);
    const HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return fileos::failure("Can't open file", path, lastErrorText());
    std::int64_t size = 0;
    if (!diskFileSize(file, &size)) {
        CloseHandle(file);
        return fileos::notRegular("Can't open file", path);
    }
    if (fileSize) *fileSize = size;
    // Never more than asked for: a user may pick any file, however large.
    out.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(maxBytes, size))));
    std::size_t done = 0;
    while (done < out.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, out.data() + done, chunk, &got, nullptr)) {
            const std::string why = lastErrorText();
            CloseHandle(file);
            out.clear();
            return fileos::failure("Can't read file", path, why);
        }
        // Zero bytes means the file ended early, for instance after it shrank since its size was
        // taken; out is then cut to what was read.
        if (got == 0) break;
        done += got;
    }
    out.resize(done);
    CloseHandle(file);
    return FileResult::success();
}

FileResult mapFile(const fs::path& path, MappedFile* out) {
    *out = MappedFile();
    if (isDirectory(path)) return fileos::notRegular("Can't open file", path);
    const HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return fileos::failure("Can't open file", path, lastErrorText());
    std::int64_t size = 0;
    // An empty file is refused as well, since Windows can't map a file of zero length.
    if (!diskFileSize(file, &size) || size <= 0) {
        CloseHandle(file);
        return fileos::notRegular("Can't open file", path);
    }
    // Copy on write: what the program changes never reaches the file.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
    void* address = mapping ? MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, 0) : nullptr;
    // The error is taken before the CloseHandle calls below can change it; closing both handles
    // here is allowed because the view keeps the mapping alive until unmapFile.
    const std::string why = address ? std::string() : lastErrorText();
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
    if (!address) return fileos::failure("Can't read file", path, why);
    out->data = static_cast<std::uint8_t*>(address);
    out->size = size;
    return FileResult::success();
}

// Does nothing for a MappedFile without data, such as the one a failed mapFile leaves.
void unmapFile(const MappedFile& file) {
    if (file.data) UnmapViewOfFile(file.data);
}

}  // namespace melkaron
