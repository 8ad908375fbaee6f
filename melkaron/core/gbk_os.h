// The system's GBK converter behind gbk.cpp: one implementation per system.
#pragma once

#include <cstddef>
#include <string>

#include "melkaron/core/bytes.h"

namespace melkaron::gbkos {

// UTF-8 text of GBK bytes (no NUL among them). A lead byte without its second
// byte at the end is dropped; invalid bytes elsewhere become U+FFFD.
std::string decode(const char* bytes, std::size_t size);

// GBK bytes of UTF-8 text; a character GBK lacks (or a byte that is not
// UTF-8) becomes '?'.
Bytes encode(const std::string& text);

}  // namespace melkaron::gbkos
