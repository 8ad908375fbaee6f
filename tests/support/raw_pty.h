// A bare pseudo-terminal whose far end the test drives byte by byte: for
// link-level tests that script the unit's side exactly.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class RawPty {
public:
    RawPty();
    ~RawPty();
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return path_; }

    void Write(const std::vector<uint8_t>& bytes);
    // Reads until `count` bytes have arrived or `timeout` has passed.
    std::vector<uint8_t> Read(size_t count, std::chrono::milliseconds timeout);
    // Reads everything that arrives until the line stays quiet for `quiet`.
    std::vector<uint8_t> ReadUntilQuiet(std::chrono::milliseconds quiet);
    // Closes the unit's end, as a pulled cable.
    void Hangup();

private:
    int master_ = -1;
    int slave_keep_ = -1;  // keeps the line up while the PC side reopens
    std::string path_;
};

// Points COM1 at `path` and opens it through the library.
bool OpenLinkOn(const std::string& path);

// CPU time this process has used, in milliseconds.
double ProcessCpuMs();

}  // namespace testsupport
