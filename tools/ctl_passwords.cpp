/*
 * Reads the passwords an invocation left to standard input or the environment, and checks each by
 * the command's rule. readPasswords decides by command which passwords are needed and with which
 * prompt. It then calls fill for the old password before the new one, so a failure on the first
 * stops before the second is asked for. fill reads the text, drops a DOS line end and applies
 * passwordRuleError. For a new password typed on a terminal, it asks a second time. Every refusal
 * wipes what was read. The outside is reached only through PasswordInput's three functions, so
 * another PasswordInput can take the place of the console and environment.
 */
#include "tools/ctl_passwords.h"

#include <algorithm>

#include "tools/ctl_console.h"

namespace melkaronctl {

namespace {

// Longer lines are read to their end but kept only this far: no password
// rule takes more, and the rule then refuses them.
constexpr std::size_t kLineKept = 64;

// A password that is being set: on a terminal a typing error would lock the
// panel or lose the administrator password, so it is typed twice there.
enum class Kind { Existing, New };

// Every byte is overwritten with zero before the container is emptied.
void forget(melkaron::Bytes& secret) {
    std::fill(secret.begin(), secret.end(), 0);
    secret.clear();
}

// A line ended the DOS way.
void chopReturn(melkaron::Bytes& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

std::string fill(const Invocation& inv, PasswordSource from, const char* variable,
                 const std::string& prompt, Kind kind, const PasswordInput& input,
                 melkaron::Bytes* out) {
    // where names only the source, never the value, so error lines can quote it.
    const std::string where = from == PasswordSource::StandardInput
                                  ? "the password read from standard input"
                                  : std::string("the password in ") + variable;
    if (from == PasswordSource::StandardInput) {
        const std::optional<melkaron::Bytes> line = input.readLine(prompt);
        if (!line) return inv.step + ": no password on standard input";
        *out = *line;
        chopReturn(*out);
    } else {
        *out = input.variable(variable);
        // For the environment, an empty value and an unset variable are refused alike.
        if (out->empty()) return inv.step + ": no password: " + variable + " is not set or empty";
    }
    // The rule is checked before any confirmation, so a password that would be refused anyway is
    // not typed a second time.
    const std::string why = passwordRuleError(inv.command, *out);
    if (!why.empty()) {
        forget(*out);
        return inv.step + ": " + where + " " + why;
    }
    // The confirmation happens only when reading from standard input, the terminal function is
    // set, and it reports a terminal. Piped input is read once.
    if (kind == Kind::New && from == PasswordSource::StandardInput && input.terminal &&
        input.terminal()) {
        // "...: " asked again as "... again: ".
        std::optional<melkaron::Bytes> again =
            input.readLine(prompt.substr(0, prompt.size() - 2) + " again: ");
        if (again) chopReturn(*again);
        const bool same = again && *again == *out;
        if (again) forget(*again);
        if (!same) {
            forget(*out);
            // A second line that never came (end of input) is reported as no password rather than
            // as a mismatch.
            return inv.step + (again ? ": the two passwords typed differ; nothing was sent"
                                     : ": no password on standard input");
        }
    }
    return {};
}

}  // namespace

std::string readPasswords(Invocation& inv, const PasswordInput& input) {
    const bool change = inv.command == Command::AdminPassword;
    // Only lock, unlock, admin and admin-password carry passwords. Every other command returns
    // success without reading.
    if (inv.command != Command::Lock && inv.command != Command::Unlock &&
        inv.command != Command::Admin && !change) {
        return {};
    }
    if (inv.passwordFrom != PasswordSource::Argument) {
        const std::string prompt =
            change
                ? "Old administrator password: "
                : (inv.command == Command::Admin ? "Administrator password: " : "Panel password: ");
        // lock sets the panel password, so it counts as new and is confirmed on a terminal. unlock
        // and admin send an existing one.
        const Kind kind = inv.command == Command::Lock ? Kind::New : Kind::Existing;
        if (std::string e =
                fill(inv, inv.passwordFrom, kPasswordVariable, prompt, kind, input, &inv.password);
            !e.empty()) {
            return e;
        }
    }
    if (change && inv.newPasswordFrom != PasswordSource::Argument) {
        if (std::string e =
                fill(inv, inv.newPasswordFrom, kNewPasswordVariable,
                     "New administrator password: ", Kind::New, input, &inv.newPassword);
            !e.empty()) {
            return e;
        }
    }
    return {};
}

PasswordInput systemPasswordInput() {
    PasswordInput input;
    // Lines are capped at kLineKept bytes. A longer line is then refused by the rule instead of
    // being cut silently into a valid password.
    input.readLine = [](const std::string& prompt) { return readHiddenLine(prompt, kLineKept); };
    input.variable = &environmentVariable;
    input.terminal = &standardInputIsTerminal;
    return input;
}

}  // namespace melkaronctl
