// Whole-file reads and writes, temporary folders and byte helpers for the
// file-format tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "melkaron/core/bytes.h"
#include "melkaron/core/fileio.h"
#include "senlink/senlink.h"

namespace melkaron {

namespace fs = std::filesystem;

inline Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << pathText(path);
    out.write(charData(data), static_cast<std::streamsize>(data.size()));
    out.close();
    ASSERT_TRUE(out) << pathText(path);
}

inline void writeBytes(const fs::path& path, std::string_view text) {
    writeBytes(path, toBytes(text));
}

// A new empty folder, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir() {
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() /
                ("melkaron-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
            std::error_code ec;
            if (fs::create_directory(candidate, ec)) path_ = candidate;
        }
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ec;
        // Folders a test made read-only are opened again to be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool isValid() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }
    fs::path filePath(std::string_view name) const { return path_ / pathFromText(name); }

private:
    fs::path path_;
};

// Sets an environment variable (or, with nothing, removes it) for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        set(value);
    }
    ~ScopedEnv() { set(saved_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
#ifdef _WIN32
        _putenv_s(name_, value ? value->c_str() : "");
#else
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
#endif
    }

    const char* name_;
    std::optional<std::string> saved_;
};

// The first n bytes, the last n bytes, both of them joined, and whether one
// holds the other.
inline Bytes leftBytes(const Bytes& b, std::size_t n) { return midBytes(b, 0, n); }
inline Bytes rightBytes(const Bytes& b, std::size_t n) {
    return n >= b.size() ? b : midBytes(b, b.size() - n);
}
inline Bytes operator+(Bytes a, const Bytes& b) {
    appendBytes(a, b);
    return a;
}
inline bool containsBytes(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}
inline bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}
inline bool startsWith(const std::string& text, std::string_view start) {
    return text.compare(0, start.size(), start) == 0;
}
inline bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}
// data with `with` over its bytes from `at`.
inline Bytes replacedAt(Bytes data, std::size_t at, const Bytes& with) {
    std::copy(with.begin(), with.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    return data;
}

// A copy of the whole record, padding included (the record's assignment
// copies it as one block), to compare byte for byte after a refused load.
inline std::unique_ptr<CQVDATA> snapshot(const CQVDATA& d) {
    auto copy = std::make_unique<CQVDATA>();
    *copy = d;
    return copy;
}

inline bool sameRecord(const CQVDATA& a, const CQVDATA& b) {
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof a) == 0;
}

// A file that must be refused: its first fault names the value `member`,
// or (member null) is the file's size or mark.
struct RefusalCase {
    const char* what;
    Bytes file;
    const char* member;
};

// The file with a little-endian 32-bit value at `offset`.
inline Bytes withInt32(Bytes file, int offset, int32_t value) {
    for (int i = 0; i < 4; ++i)
        file[offset + i] = static_cast<std::uint8_t>((uint32_t(value) >> (8 * i)) & 0xFF);
    return file;
}

// A load refused as a format error of `kind`: its first fault names the value
// `member`, or (member null) is the file's size or mark; the record is as it
// was.
inline void expectRefused(const FileResult& r, FileKind kind, const char* member,
                          const CQVDATA& before, const CQVDATA& after, const char* what) {
    EXPECT_EQ(r.error, FileResult::Error::Format) << what;
    EXPECT_EQ(r.kind, kind) << what;
    ASSERT_FALSE(r.faults.empty()) << what;
    if (member) {
        EXPECT_EQ(r.faults[0].member, std::string(member)) << what;
        EXPECT_TRUE(contains(r.detail, member)) << what;
    } else {
        EXPECT_NE(r.faults[0].kind, FileFault::Kind::Value) << what;
    }
    EXPECT_TRUE(sameRecord(before, after)) << what;
}

// A memory image every check accepts, different for each variant: programs
// in the even slots, the odd ones empty.
inline Bytes validMemoryImage(int variant = 0) {
    Bytes image(kMemoryImageSize, 0);
    auto record = std::make_unique<CQVDATA>();
    for (int slot = 0; slot < kProgramSlots; slot += 2) {
        record->center_delay = (slot + variant) % 43;
        record->eff_ratio = (slot + variant) % 21;
        record->effsub_val[0] = (slot * 3 + variant) % 101;
        std::uint8_t* block = image.data() + slot * kMemoryBlockSize;
        block[0] = static_cast<std::uint8_t>(slot);
        block[1] = 1;
        record->EncodeProgramRecord(block + 2);
        std::memcpy(block + 66, "Program   ", 10);
        block[74] = static_cast<std::uint8_t>('0' + slot / 10);
        block[75] = static_cast<std::uint8_t>('0' + slot % 10);
    }
    return image;
}

}  // namespace melkaron
