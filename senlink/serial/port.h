// The serial port backend. Each platform provides these in its own file
// (port_posix.cpp here); the rest of the library is platform-free.
#pragma once

#include <cstdint>
#include <string>

namespace senlink {

// Writes every byte, without waiting for the line to send them. Always 1.
int LinkWriteBlock(const uint8_t* bytes, int length);
// Reads what is waiting, at most `max` bytes, without blocking.
int LinkReadBlock(uint8_t* buffer, int max);

// The platform's name for COM `number` when no path was set for it.
std::string DefaultPortDevice(int number);

// The device path for COM `number` (a set path or the default).
std::string PortDevice(int number);

}  // namespace senlink
