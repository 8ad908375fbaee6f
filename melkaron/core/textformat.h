// Filling texts: the table's "%1".."%9" places and printf formats.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace melkaron {

// pattern with every "%n" (1..9) replaced by args[n - 1], in one pass, so
// that an argument holding "%2" stays as it is. A place without an argument
// stays too.
std::string fillText(std::string_view pattern, std::initializer_list<std::string_view> args);

// The parts with sep between them.
std::string joinText(const std::vector<std::string>& parts, std::string_view sep);

// printf into a string (GCC and Clang, the compilers this builds with,
// check the format).
std::string printfText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// value as "%.<decimals>f" gives it in the C locale. Not through printf: the
// program runs in the user's locale (Qt sets it), which may write a comma.
std::string decimalText(double value, int decimals);

// Latin-1 bytes (a byte per character) as UTF-8.
std::string latin1Text(std::string_view latin1);

}  // namespace melkaron
