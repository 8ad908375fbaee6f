// What melkaronctl needs from the system it runs on: its arguments, whether
// a stream is a terminal, a password typed without echo, and interrupts
// caught so that the unit is let go cleanly. One implementation per system
// (ctl_console_posix.cpp, ctl_console_win32.cpp).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "melkaron/core/bytes.h"

namespace melkaronctl {

// The arguments after the program's name, as UTF-8 text.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// A write to a reader that has gone fails instead of ending the process.
void ignoreBrokenPipe();

// From here on an interrupt (POSIX: SIGINT, SIGTERM, SIGHUP, SIGQUIT;
// Windows: Ctrl+C, Ctrl+Break, the console closed) no longer ends the
// process at once but is noted (noteInterrupt). False when they could not
// be caught.
bool installInterruptHandlers();

// The stream is a terminal that takes the escapes which redraw lines in
// place (backup and restore's progress lines).
bool redrawsInPlace(std::FILE* stream);
bool standardInputIsTerminal();

// One line from standard input without its line end, not echoed while it
// is a terminal (with the prompt on standard error then); at most `kept`
// bytes of it are kept. Nothing at the end of the input, on an error or
// when interrupted.
std::optional<melkaron::Bytes> readHiddenLine(const std::string& prompt, std::size_t kept);

// The device of COM `number` when the program keeps none: the program's
// default on POSIX, Senlink's (\\.\COMn) on Windows.
std::string defaultComDevice(int number);

// The variable's value; empty when it is unset.
melkaron::Bytes environmentVariable(const char* name);

}  // namespace melkaronctl
