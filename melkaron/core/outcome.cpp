/*
 * Turns the link library's report of how the last exchange ended into change outcomes and message
 * text. The two checked operations first try the change. When the unit's answer after the execute
 * byte is missing and the port still works, they run a check to settle the outcome: an admin login
 * with the new password, or a state read. The text helpers map each ReadFault to a text id and
 * fill templates, giving one line per unread part or a joined list of unknown parts.
 */
#include "melkaron/core/outcome.h"

#include <utility>

#include "melkaron/core/textformat.h"
#include "melkaron/core/texts.h"
#include "senlink/senlink.h"

namespace melkaron {

namespace {

// When the library has no last outcome to report, the exchange counts as ended normally.
int lastEnd() {
    SenlinkOutcome o;
    return SenlinkLastOutcome(&o) ? o.end : SENLINK_END_DONE;
}

// A check must not go to a port that is gone or whose waits were ended.
bool canCheck() { return GetPortLost(nullptr) == 0; }

}  // namespace

bool lastAnswerMissing() { return lastEnd() == SENLINK_END_UNCONFIRMED; }

ChangeResult changeAdminPasswordChecked(Device& device, const Bytes& oldPassword,
                                        const Bytes& newPassword) {
    const int status = device.changeAdminPassword(oldPassword, newPassword);
    if (status == LINK_OK) return {ChangeOutcome::Done, status};
    // With the answer present the outcome is already known, so no check is run.
    if (!lastAnswerMissing()) {
        // The answer came and was no: a refusal. Anything earlier: not sent.
        const bool refused = status == LINK_NO_ACK && lastEnd() == SENLINK_END_DONE;
        return {refused ? ChangeOutcome::Refused : ChangeOutcome::NotDone, status};
    }
    // A missing answer is settled only while the port is usable; otherwise it stays open.
    if (!canCheck()) return {ChangeOutcome::Unknown, status};
    // A successful login with the new password proves the change took effect.
    if (device.checkAdmin(newPassword)) return {ChangeOutcome::CheckedDone, status};
    // Only an answer that could be read says the new password is not set.
    if (lastEnd() == SENLINK_END_DONE) return {ChangeOutcome::CheckedNotDone, status};
    return {ChangeOutcome::Unknown, status};
}

ChangeResult unlockPanelChecked(Device& device, const Bytes& password) {
    const int status = device.unlockPanel(password);
    if (status == LINK_OK) return {ChangeOutcome::Done, status};
    // Only the not-confirmed status leaves the unlock open; every other failure means it was not
    // carried out.
    if (status != LINK_UNLOCK_NOT_CONFIRMED) return {ChangeOutcome::NotDone, status};
    // The state read refreshes the record, whose panel_unlocked flag then tells whether the unlock
    // took; a failed read leaves it open.
    if (!canCheck() || !device.readState()) return {ChangeOutcome::Unknown, status};
    return {
        device.record().panel_unlocked ? ChangeOutcome::CheckedDone : ChangeOutcome::CheckedNotDone,
        status};
}

namespace {

// NoReply, None and any value outside the listed cases all get the no-reply text.
int faultTextId(ReadFault fault) {
    switch (fault) {
        case ReadFault::Garbled:
            return kTextFaultGarbled;
        case ReadFault::TooSlow:
            return kTextFaultTooSlow;
        case ReadFault::Interrupted:
            return kTextFaultInterrupted;
        case ReadFault::PortLost:
            return kTextFaultPortLost;
        case ReadFault::ServerClosed:
            return kTextFaultServerClosed;
        case ReadFault::Disagreed:
            return kTextFaultDisagreed;
        case ReadFault::None:
        case ReadFault::NoReply:
            break;
    }
    return kTextFaultNoReply;
}

}  // namespace

std::string faultText(ReadFault fault) { return loadText(faultTextId(fault)); }

std::string faultTextIn(ReadFault fault, bool english) {
    return textIn(faultTextId(fault), english);
}

std::string causedText(const std::string& text, ReadFault fault) {
    return causedTextIn(text, fault, isEnglish());
}

std::string causedTextIn(const std::string& text, ReadFault fault, bool english) {
    if (fault == ReadFault::None) return text;
    // The template is filled with the fault's words first and the caller's text second.
    return fillText(textIn(kTextFaultAndText, english), {faultTextIn(fault, english), text});
}

ReadFault failedExchangeFault(const std::string& port) {
    // With the port still there and the last exchange ended normally, the failure was the unit's
    // own answer, so no link fault is reported.
    if (GetPortLost(nullptr) == 0 && lastEnd() == SENLINK_END_DONE) return ReadFault::None;
    return lastExchangeFault(port);
}

std::vector<std::string> unreadParts(ReadFault settings, ReadFault programs, ReadFault presets) {
    std::vector<std::string> lines;
    const std::pair<int, ReadFault> parts[] = {
        {kTextPartSettings, settings}, {kTextPartPrograms, programs}, {kTextPartPresets, presets}};
    // Lines come out in the fixed order settings, programs, presets, skipping parts whose fault is
    // None.
    for (const auto& [text, fault] : parts) {
        if (fault == ReadFault::None) continue;
        lines.push_back(fillText(loadText(kTextPartFault), {loadText(text), faultText(fault)}));
    }
    return lines;
}

std::vector<std::string> unreadParts(const ConnectResult& r) {
    // A failed connect lists nothing; presets count as read only when presetStatus is LINK_OK.
    if (!r.connected) return {};
    return unreadParts(r.stateRead ? ReadFault::None : r.stateFault,
                       r.directoryRead ? ReadFault::None : r.directoryFault,
                       r.presetStatus == LINK_OK ? ReadFault::None : r.presetFault);
}

std::string unknownParts(const DeviceSession& session) {
    std::vector<std::string> parts;
    if (!session.stateKnown()) parts.push_back(loadText(kTextPartSettings));
    if (!session.programsKnown()) parts.push_back(loadText(kTextPartPrograms));
    if (!session.presetsKnown()) parts.push_back(loadText(kTextPartPresets));
    return joinText(parts, loadText(kTextPartsSeparator));
}

}  // namespace melkaron
