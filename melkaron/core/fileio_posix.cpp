// Files through POSIX: reads that never wait, private mappings, and saves by
// rename that keep the owner and mode.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "melkaron/core/fileio_os.h"

namespace melkaron {

namespace fs = std::filesystem;

namespace {

// Without blocking: a FIFO or a device given as a file would otherwise
// hold the open (and the program) for ever.
int openForReading(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// Six letters and digits that differ between calls and processes.
std::string tempSuffix() {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long seed = static_cast<unsigned long long>(
                                  std::chrono::steady_clock::now().time_since_epoch().count()) ^
                              (static_cast<unsigned long long>(::getpid()) << 32) ^
                              (counter++ * 0x9E3779B97F4A7C15ull);
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += kChars[seed % 62];
        seed /= 62;
    }
    return text;
}

bool writeAll(int fd, const Bytes& data, int* error) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A short write is followed by one more, which reports the OS reason.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

namespace fileos {

// strerror's text, without its shared buffer: saves run on more than one thread.
std::string errorText(int error) { return std::generic_category().message(error); }

FileResult replaceWhole(const fs::path& target, const fs::path& shown, const Bytes& data,
                        bool exists) {
    struct stat st {};
    if (exists && ::stat(target.c_str(), &st) != 0) {
        return failure("Can't write file", shown, errorText(errno));
    }
    const std::string cantOpen = "Can't open file \"" + pathText(shown) + "\" for writing: ";
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        const std::string why = "Existing file " + pathText(target) + " is not writable";
        return FileResult::ioError(cantOpen + why, why);
    }
    // Until it has the old file's owner and mode, nobody else may read it.
    const mode_t mode = exists ? 0600 : 0666;
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target;
        temp += "." + tempSuffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const std::string why = errorText(errno);
        return FileResult::ioError(cantOpen + why, why);
    }
    auto abandon = [&](const FileResult& r) {
        ::close(fd);
        ::unlink(temp.c_str());
        return r;
    };
    int error = 0;
    if (!writeAll(fd, data, &error))
        return abandon(failure("Can't write file", shown, errorText(error)));
    // The replacement keeps the old file's owner and mode, or is not made;
    // after the writing, which would clear a set-group-ID bit.
    if (exists) {
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
            ::fchown(fd, st.st_uid, st.st_gid) != 0) {
            return abandon(failure("Can't write file", shown,
                                   "it belongs to another user or group, which the saved file "
                                   "could not keep; nothing was written"));
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0) {
            return abandon(failure("Can't write file", shown, errorText(errno)));
        }
    }
    // On disk before it takes the old file's name: a crash then leaves the
    // old file or the new one, never a short one.
    if (::fsync(fd) != 0) return abandon(failure("Can't write file", shown, errorText(errno)));
    const int closed = ::close(fd);
    if (closed != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        const int why = errno;
        ::unlink(temp.c_str());
        return failure("Can't write file", shown, errorText(why));
    }
    return FileResult::success();
}

bool mayWriteInto(const fs::path& dir) { return ::access(dir.c_str(), W_OK) == 0; }

Created createNewFile(const fs::path& path, std::string* why) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return Created::New;
    }
    if (errno == EEXIST) return Created::Taken;
    *why = errorText(errno);
    return Created::Failed;
}

}  // namespace fileos

FileResult readFileHead(const fs::path& path, std::int64_t maxBytes, Bytes& out,
                        std::int64_t* fileSize) {
    out.clear();
    if (fileSize) *fileSize = 0;
    const int fd = openForReading(path);
    if (fd < 0) return fileos::failure("Can't open file", path, fileos::errorText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (S_ISREG(st.st_mode) || st.st_mode == 0) {
            return fileos::failure("Can't open file", path, fileos::errorText(error));
        }
        return fileos::notRegular("Can't open file", path);
    }
    if (fileSize) *fileSize = st.st_size;
    // Never more than asked for: a user may pick any file, however large.
    out.resize(static_cast<std::size_t>(
        std::max<std::int64_t>(0, std::min<std::int64_t>(maxBytes, st.st_size))));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            out.clear();
            return fileos::failure("Can't read file", path, fileos::errorText(error));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    ::close(fd);
    return FileResult::success();
}

FileResult mapFile(const fs::path& path, MappedFile* out) {
    *out = MappedFile();
    const int fd = openForReading(path);
    if (fd < 0) return fileos::failure("Can't open file", path, fileos::errorText(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return fileos::notRegular("Can't open file", path);
    }
    void* address = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE, fd, 0);
    const int error = errno;
    ::close(fd);
    if (address == MAP_FAILED)
        return fileos::failure("Can't read file", path, fileos::errorText(error));
    out->data = static_cast<std::uint8_t*>(address);
    out->size = st.st_size;
    return FileResult::success();
}

void unmapFile(const MappedFile& file) {
    if (file.data) ::munmap(file.data, static_cast<std::size_t>(file.size));
}

}  // namespace melkaron
