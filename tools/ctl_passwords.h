// The passwords of lock, unlock, admin and admin-password that are not on the
// command line: from standard input ("-") or from the environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "melkaron/core/bytes.h"
#include "tools/ctl_options.h"

namespace melkaronctl {

struct PasswordInput {
    // One line from standard input without its line end; nothing at the end
    // of the input, on an error or when interrupted.
    std::function<std::optional<melkaron::Bytes>(const std::string& prompt)> readLine;
    // The variable's value; empty when it is unset.
    std::function<melkaron::Bytes(const char* name)> variable;
    // Standard input is a terminal: a new password typed there is asked for
    // twice. Not set: it is not.
    std::function<bool()> terminal;
};

// Fills in the passwords the invocation does not carry yet, OLD before NEW,
// and checks them by the command's rule. A new password (lock's, and NEW of
// admin-password) typed on a terminal is asked for a second time and must
// match. Returns the error line (after "melkaronctl: "), empty on success;
// it never quotes a password.
std::string readPasswords(Invocation& inv, const PasswordInput& input);

// Standard input, without echo while it is a terminal (with a prompt on
// standard error then), and the process environment.
PasswordInput systemPasswordInput();

}  // namespace melkaronctl
