// What the unit did with a change whose answer may be missing. A reply that
// did not come (or could not be read) after the execute byte leaves the
// outcome open; where the protocol allows, a check afterwards settles it.
// The program and melkaronctl word their messages from these.
#pragma once

#include "melkaron/core/bytes.h"
#include <string>
#include <string>
#include <vector>

#include "melkaron/core/devicesession.h"

namespace melkaron {

enum class ChangeOutcome {
    Done,            // the unit confirmed it
    NotDone,         // it never reached the execute byte: nothing was carried out
    Refused,         // the unit answered no (a wrong password)
    Unknown,         // the answer after the execute byte did not come or could not be read
    CheckedDone,     // unconfirmed, but a check afterwards found it done
    CheckedNotDone,  // unconfirmed, and a check afterwards found it not done
};

struct ChangeResult {
    ChangeOutcome outcome;
    int status;  // the operation's own result
};

// The last transaction went as far as the execute byte, but its answer did
// not come or could not be read: the unit may or may not have acted.
bool lastAnswerMissing();

// The administrator password change; a change the unit did not confirm is
// checked with the new password.
ChangeResult changeAdminPasswordChecked(Device& device, const Bytes& oldPassword,
                                        const Bytes& newPassword);
// The unlock. A wrong password gets no answer at all, so a missing answer is
// settled by reading the unit's state.
ChangeResult unlockPanelChecked(Device& device, const Bytes& password);

// Why an exchange failed, in a few words ("the unit did not reply"): in the
// current language, or the given one.
std::string faultText(ReadFault fault);
std::string faultTextIn(ReadFault fault, bool english);
// A failure's own text after why the exchange failed: "the unit did not
// reply (No respond.)"; the text alone for ReadFault::None.
std::string causedText(const std::string& text, ReadFault fault);
std::string causedTextIn(const std::string& text, ReadFault fault, bool english);
// Why the last exchange of the calling thread's link failed, or
// ReadFault::None when its answer came: a refusal says what it says.
ReadFault failedExchangeFault(const std::string& port = std::string());

// What a connect could not take from the unit, a line per part with why
// ("settings: the unit did not reply"); empty when everything was read.
std::vector<std::string> unreadParts(const ConnectResult& r);
// The same for a read from the unit (a failed part has its fault, the rest
// ReadFault::None).
std::vector<std::string> unreadParts(ReadFault settings, ReadFault programs, ReadFault presets);
// The parts of the unit the panel has not read ("settings, program list"),
// for the status line; empty while connected with everything read.
std::string unknownParts(const DeviceSession& session);

}  // namespace melkaron
