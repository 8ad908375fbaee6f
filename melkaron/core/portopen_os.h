// What opening a port asks of the system it runs on: portopen_posix.cpp and
// portopen_win32.cpp.
#pragma once

#include <string>

namespace melkaron::detail {

// Why `device` refused us (EACCES, EPERM) and how to fix it.
std::string permissionDetail(const std::string& device);

// ttyS2 before ttyS10, COM2 before COM10.
bool naturalLess(const std::string& a, const std::string& b);

}  // namespace melkaron::detail
