// Filling texts: the table's "%1".."%9" places and printf formats.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace melkaron {

// pattern with every "%n" (1..9) replaced by args[n - 1], in one pass, so
// that an argument holding "%2" stays as it is. A place without an argument
// stays too.
std::string fillText(std::string_view pattern, std::initializer_list<std::string_view> args);

// printf into a string (GCC and Clang, the compilers this builds with,
// check the format).
std::string printfText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace melkaron
