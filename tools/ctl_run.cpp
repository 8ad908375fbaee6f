/*
 * Runs one melkaronctl command against one unit; backup and restore go to runFleet instead. run()
 * first reads and checks every input file, and for saves checks the target, all before the port is
 * opened. It then opens the port and handshakes inside a DeviceSession job, where runCommand sends
 * control to one run* function through the handler table. Afterwards it disconnects, or cleans up
 * after an interrupt. Each run* returns an Outcome holding the exit code, error line, detail,
 * output, file bytes, notes and report. run() acts on it only after the port is closed, checking
 * in this order: lost port, interrupt, failed connect, failed command, then file, then output.
 * halted() is polled between steps so that nothing more is sent once the port is gone or a signal
 * came.
 */
#include "tools/ctl_run.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "melkaron/core/backups.h"
#include "melkaron/core/codefile.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/editor.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/params.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/recordcheck.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/transfer.h"
#include "melkaron/core/unitflows.h"
#include "melkaron/core/unitloads.h"
#include "melkaron/core/userfolders.h"
#include "senlink/senlink.h"
#include "tools/ctl_common.h"
#include "tools/ctl_console.h"
#include "tools/ctl_fleet.h"
#include "tools/ctl_json.h"
#include "tools/ctl_params.h"
#include "tools/ctl_signals.h"
#include "tools/ctl_trace.h"

namespace melkaronctl {

namespace {

using Lines = std::vector<std::string>;
using melkaron::Bytes;

// The program's own texts for operations that report a flag, not a status.
const char kFailedToReadFromDevice[] = "Failed to read from device.";
const char kFailedToRefresh[] = "Failed to refresh program.";
const char kFailedToStore[] = "Failed to store program.";
const char kFailedToDelete[] = "Failed to delete pragrom.";
const char kFailedToDeleteAll[] = "Failed to delete all program. ";
const char kReceiveError[] = "Receive Error";
const char kReadLogoFail[] = "Read logo fail!";
const char kWrongPassword[] = "Wrong password.";

// The logo is two lines of this many bytes each, 40 bytes in all.
constexpr int kLogoLine = 20;

struct Outcome {
    // ok() looks only at exit, so an Outcome can carry output and notes whether it succeeded or
    // failed.
    int exit = kExitOk;
    std::string error;  // the error line after "melkaronctl: "
    Lines detail;       // further lines, as they are
    std::string output;
    Bytes fileData;
    // What a load did to the unit, for whatever ends the command: a failed
    // step, a lost port or an interrupt.
    Lines report;
    Lines notes;  // for standard error, whatever the outcome

    bool ok() const { return exit == kExitOk; }
    // This builds a failed Outcome from an exit code, an error line and optional detail lines.
    static Outcome fail(int code, const std::string& line, const Lines& detail = {}) {
        Outcome o;
        o.exit = code;
        o.error = line;
        o.detail = detail;
        return o;
    }
};

// What the file commands read before the port is opened.
struct Inputs {
    // prepare fills these before the port opens. Each run* reads only the member its command
    // needs.
    Bytes memoryImage;
    Bytes presetFile;
    Bytes codeTable;                    // 48 infrared or 64 extended RS232 bytes
    std::unique_ptr<CQVDATA> document;  // send-doc
};

std::string fileText(const Invocation& inv) { return melkaron::pathText(inv.file); }

std::string stepError(const Invocation& inv, const std::string& text) {
    return inv.step + ": " + text;
}

Outcome deviceFailure(const Invocation& inv, const std::string& text) {
    return Outcome::fail(kExitDevice, stepError(inv, text));
}

// How the last transaction ended, from the library.
int lastEnd() {
    SenlinkOutcome o;
    // When the library has no outcome to give, it counts as done. flagFailure then treats the
    // failure as a plain refusal.
    return SenlinkLastOutcome(&o) ? o.end : SENLINK_END_DONE;
}

// The operation's status, after why the exchange failed.
Outcome statusFailure(const Invocation& inv, int status) {
    const std::string text = statusText(status);
    // "Not connected" is printed as it is. Every other status gets the cause of the failed
    // exchange appended.
    if (status == LINK_NOT_CONNECTED) return deviceFailure(inv, text);
    return deviceFailure(inv, englishCause(text, melkaron::failedExchangeFault()));
}

// The unit was told to act, but its answer did not come (or could not be
// read): whether it acted cannot be known, and the message says so.
bool unconfirmed() { return melkaron::lastAnswerMissing(); }

Outcome unconfirmedFailure(const Invocation& inv, const std::string& what) {
    return deviceFailure(inv, "the unit did not confirm; " + what);
}

// A failed flag operation: unconfirmed, or the text of the step that failed.
Outcome flagFailure(const Invocation& inv, const char* text, const std::string& unknown) {
    // Order matters here. A missing answer wins, because whether the unit acted is unknown. Next,
    // no ready and not taken are reported by their status texts. Only an answer that came and said
    // no gets the step's own text.
    if (unconfirmed()) return unconfirmedFailure(inv, unknown);
    switch (lastEnd()) {
        case SENLINK_END_NO_READY:
            return statusFailure(inv, LINK_NO_READY);
        case SENLINK_END_NOT_TAKEN:
            return statusFailure(inv, LINK_NO_ACK);
        default:
            // The answer came, and it was no.
            return deviceFailure(inv, text);
    }
}

Outcome fileFailure(const Invocation& inv, const melkaron::FileResult& r) {
    // An I/O error's message stands alone. Every other error is prefixed with the file's path.
    if (r.error == melkaron::FileResult::Error::Io) {
        return Outcome::fail(kExitFile, stepError(inv, r.message()));
    }
    return Outcome::fail(kExitFile, stepError(inv, fileText(inv) + ": " + r.message()));
}

// A save that cannot land should fail before the unit is asked for anything.
Outcome checkWritable(const Invocation& inv) {
    // Every command that writes a file checks its target here, before any device read, so a failed
    // save costs no transfer. An empty Outcome means success.
    if (const melkaron::FileResult r = melkaron::checkSaveTarget(inv.file); !r) {
        return Outcome::fail(kExitFile, stepError(inv, r.message() + "; nothing was read"));
    }
    return {};
}

Outcome readCodeFile(const Invocation& inv, bool infrared, Inputs* in) {
    melkaron::FileResult file;
    Lines duplicates;
    in->codeTable = codeTableOf(inv.file, infrared, inv.english, &file, &duplicates);
    if (!file) return fileFailure(inv, file);
    // A file that read correctly but yields no table holds duplicate codes. Its lines become the
    // detail, and nothing goes to the unit.
    if (in->codeTable.empty()) {
        return Outcome::fail(
            kExitFile, stepError(inv, fileText(inv) + " holds duplicate codes; nothing was sent:"),
            duplicates);
    }
    return {};
}

Outcome prepare(const Invocation& inv, Inputs* in) {
    // Saves only check their target. Loads read and decode their whole file here, so a bad file
    // stops the command before the port is opened.
    if (writesFile(inv.command)) return checkWritable(inv);
    switch (inv.command) {
        case Command::MemoryLoad:
            if (auto r = melkaron::loadMemoryFile(inv.file, in->memoryImage); !r) {
                return fileFailure(inv, r);
            }
            return {};
        case Command::PresetsLoad: {
            if (auto r = melkaron::readFixedSizeFile(
                    inv.file, melkaron::kPanelPresetFileSize, melkaron::FileKind::PanelPresets,
                    melkaron::kUnknownPresetFileFormat, in->presetFile);
                !r) {
                return fileFailure(inv, r);
            }
            // This decode only checks the file. runPresetsLoad decodes it again onto the connected
            // record.
            auto scratch = std::make_unique<CQVDATA>();
            if (auto r = melkaron::decodePanelPresetFile(in->presetFile, *scratch); !r) {
                return fileFailure(inv, r);
            }
            return {};
        }
        case Command::SendDoc: {
            in->document = std::make_unique<CQVDATA>();
            // A file that is no document is refused whole: nothing is sent.
            if (auto r = melkaron::loadDocument(inv.file, *in->document); !r) {
                return fileFailure(inv, r);
            }
            return {};
        }
        case Command::IrLoad:
            return readCodeFile(inv, true, in);
        case Command::Rs232Load:
            return readCodeFile(inv, false, in);
        default:
            return {};
    }
}

// The port went away or the user interrupted: no further step goes out.
bool halted() { return interruptSignal() != 0 || GetPortLost(nullptr) != 0; }

// run() tells why; this only stops the command.
Outcome haltedOutcome(const Invocation& inv) {
    return Outcome::fail(kExitDevice, stepError(inv, "stopped"));
}

std::string unreliable(const std::string& what) {
    return what +
           " could not be read: " + melkaron::faultTextIn(melkaron::ReadFault::Disagreed, true);
}

// A read that gave nothing to take: why, or that no two reads agreed.
Outcome readFailure(const Invocation& inv, const melkaron::Device& device, const std::string& what,
                    const std::string& text) {
    // Disagreed means the verified reads differed. That gets its own wording, and saves add that
    // their file was not written.
    if (device.lastReadFault() == melkaron::ReadFault::Disagreed) {
        std::string line = unreliable(what);
        if (writesFile(inv.command)) line += "; " + fileText(inv) + " was not written";
        return deviceFailure(inv, line);
    }
    return deviceFailure(inv, englishCause(text, device.lastReadFault()));
}

Outcome readState(const Invocation& inv, melkaron::Device& device) {
    // A read that worked is still turned into a stop if a signal or a port loss came during it.
    if (device.readState()) return halted() ? haltedOutcome(inv) : Outcome{};
    return readFailure(inv, device, "the unit's settings",
                       std::string("read state: ") + kFailedToReadFromDevice);
}

// The values of the last state read outside their ranges, one line each.
Lines outOfRange(const CQVDATA& d) {
    return melkaron::describeFaults(melkaron::checkUnitState(d), melkaron::FileKind::None, true);
}

const char kOutOfRange[] = "the unit reported values outside their ranges";

// A command that sends only what it is given goes on, noting them.
Lines outOfRangeNotes(const CQVDATA& d) {
    // set, effect and send-doc send only what they are given, so bad live values become notes
    // instead of errors.
    Lines notes;
    for (const std::string& line : outOfRange(d)) notes.push_back(kOutOfRange + (": " + line));
    return notes;
}

// A store keeps the live values the unit reported: not when they are out of
// range.
Outcome refuseOutOfRange(const Invocation& inv, const CQVDATA& d) {
    // store and preset store would keep the live values, so any value out of range refuses the
    // store. The bad values are listed as detail.
    const Lines bad = outOfRange(d);
    if (bad.empty()) return {};
    Outcome o = deviceFailure(inv, kOutOfRange + std::string("; nothing was stored:"));
    o.detail = bad;
    return o;
}

Outcome lockedFailure(const Invocation& inv, const melkaron::EditResult& r) {
    // A locked item is reported with the usage exit code, not as a device failure.
    return Outcome::fail(kExitUsage, stepError(inv, std::string(melkaron::lockItemName(r.lock)) +
                                                        " is locked on the unit; nothing was "
                                                        "changed (unlock it first)"));
}

std::string backupLine(const LoadWords& w, const std::filesystem::path& path) {
    return std::string("backup of the unit's ") + w.whole +
           " before the load: " + melkaron::pathText(path);
}

// A load after the backup of what it replaces; nothing is loaded without one.
Outcome reportLoad(const Invocation& inv, const melkaron::UnitLoad& load, const LoadWords& w) {
    // notRemoved notes are collected on both paths.
    const melkaron::UnitBackup& backup = load.backup;
    const std::string whose = std::string("the unit's ") + w.whole;
    const Lines untouched{"nothing was loaded; " + whose + " " + w.was + " as before"};
    Lines notes;
    for (const std::filesystem::path& old : backup.file.notRemoved) {
        notes.push_back("an old backup could not be deleted: " + melkaron::pathText(old));
    }
    // The load never ran. The cause is chosen in this order: halted, backup read failed, backup
    // reads disagreed, and otherwise the backup file could not be written. The report says nothing
    // was loaded, and gives the backup's path when one was written.
    if (!load.ran) {
        Outcome o;
        if (halted()) {
            o = haltedOutcome(inv);
        } else if (backup.read.status != LINK_OK) {
            o = deviceFailure(inv, whose + " could not be read for the backup: " +
                                       statusText(backup.read.status));
        } else if (!backup.read.agreed) {
            o = deviceFailure(inv, unreliable(whose) + ", so no backup was made");
        } else {
            o = Outcome::fail(kExitFile,
                              stepError(inv, "the backup of " + whose + " could not be written: " +
                                                 backup.file.file.message()));
        }
        o.report = untouched;
        if (!backup.file.path.empty()) o.report.push_back(backupLine(w, backup.file.path));
        o.detail = o.report;
        o.notes = notes;
        return o;
    }
    // The load ran. Its progress and backup path go to report, and on failure to detail too. On
    // success, the backup path is printed as output in text or JSON.
    Lines report{loadProgress(w)};
    if (!backup.file.path.empty()) report.push_back(backupLine(w, backup.file.path));
    Outcome o = load.status == LINK_OK ? Outcome{} : statusFailure(inv, load.status);
    if (!o.ok()) o.detail = report;
    o.report = report;
    o.notes = notes;
    if (o.ok() && !backup.file.path.empty()) {
        if (inv.json) {
            o.output = jsonText(Json::object({{"backup", melkaron::pathText(backup.file.path)}}));
        } else {
            o.output = backupLine(w, backup.file.path) + "\n";
        }
    }
    return o;
}

Json differenceJson(const CQVDATA& unit, const CQVDATA& doc, const melkaron::Difference& x) {
    // x.panel is the document's value and x.unit the unit's. The *_text fields render each through
    // its own record.
    return Json::object({
        {"name", melkaron::targetKey(x.target)},
        {"unit", x.unit},
        {"document", x.panel},
        {"unit_text", melkaron::targetText(unit, x.target, x.unit)},
        {"document_text", melkaron::targetText(doc, x.target, x.panel)},
    });
}

std::string differenceLine(const CQVDATA& unit, const CQVDATA& doc, const melkaron::Difference& x) {
    return shownText(melkaron::targetKey(x.target) + "  " + std::to_string(x.unit) + " (" +
                     melkaron::targetText(unit, x.target, x.unit) + ") -> " +
                     std::to_string(x.panel) + " (" + melkaron::targetText(doc, x.target, x.panel) +
                     ")");
}

// What a command works with once the unit is connected.
struct Context {
    // d is the same record the session and editor were built on. A read through device updates
    // what d holds.
    const Invocation& inv;
    melkaron::Device& device;
    melkaron::Editor& editor;
    Inputs& in;
    CQVDATA& d;
};

// ---- The commands, one function each ----

Outcome runState(Context& c) {
    if (Outcome o = readState(c.inv, c.device); !o.ok()) return o;
    // The state as the unit reported it, and what in it is wrong.
    Outcome o;
    // Out-of-range values fail the command, but output is still set. run() prints it before the
    // error line.
    if (const Lines bad = outOfRange(c.d); !bad.empty()) {
        o = deviceFailure(c.inv, kOutOfRange + std::string(":"));
        o.detail = bad;
    }
    o.output = jsonText(stateJson(c.d));
    return o;
}

// The program's edit path, refusing where the panel would clamp.
Outcome runSet(Context& c) {
    const Invocation& inv = c.inv;
    // The state is read first so that the editor edits against the unit's live values.
    if (Outcome o = readState(inv, c.device); !o.ok()) return o;
    const Lines notes = outOfRangeNotes(c.d);
    const Param& p = *inv.param;
    // OverRange::Refuse makes the editor refuse a value outside its range instead of clamping it
    // as the panel would.
    const melkaron::EditResult r = c.editor.edit(
        {p.def->id, inv.value, melkaron::Entry::Given, melkaron::OverRange::Refuse, nullptr});
    if (r.status == melkaron::EditResult::Status::Locked) return lockedFailure(inv, r);
    if (r.status == melkaron::EditResult::Status::Refused) {
        // With no limit involved, the value broke the typed range p.min..p.max. Otherwise it
        // passed that range but was above the unit's limit, whose bound is reported.
        if (r.limit == melkaron::Limit::None) {
            return Outcome::fail(
                kExitUsage,
                stepError(inv, std::to_string(inv.value) + " is outside " + std::to_string(p.min) +
                                   ".." + std::to_string(p.max)));
        }
        return Outcome::fail(
            kExitUsage, stepError(inv, std::to_string(inv.value) + " is above the unit's " +
                                           melkaron::limitName(r.limit) + " (" +
                                           std::to_string(r.bound) + "); nothing was changed"));
    }
    Outcome o;
    // The edit was accepted locally. lastStatus tells whether sending it to the unit worked.
    if (const int st = c.editor.lastStatus(); st != LINK_OK) o = statusFailure(inv, st);
    o.notes = notes;
    return o;
}

Outcome runEffect(Context& c) {
    const Invocation& inv = c.inv;
    if (Outcome o = readState(inv, c.device); !o.ok()) return o;
    CQVDATA& d = c.d;
    const Lines notes = outOfRangeNotes(d);
    // oldRatio is kept so that a failed effect change can still report a ratio that did change.
    const int oldRatio = d.eff_ratio;
    const melkaron::EditResult r = c.editor.setEffect(inv.echo, inv.reverb);
    if (r.status == melkaron::EditResult::Status::Locked) return lockedFailure(inv, r);
    if (const int st = c.editor.lastStatus(); st != LINK_OK) {
        if (unconfirmed()) {
            return unconfirmedFailure(inv, "the effect may or may not have changed");
        }
        Outcome o = statusFailure(inv, st);
        o.notes = notes;
        // The ratio went first, under the old effect.
        if (c.editor.lastRatioStatus() == LINK_OK && d.eff_ratio != oldRatio) {
            o.error += " (the effect did not change, but its ratio is now " +
                       melkaron::ratioText(d.eff_ratio, inv.english) + ")";
        }
        return o;
    }

    Outcome o;
    o.notes = notes;
    // The kinds are derived again from the eff_type the unit now holds, not from the numbers that
    // were asked for.
    const int echo = melkaron::echoKind(d.eff_type);
    const int reverb = melkaron::reverbKind(d.eff_type);
    const std::string ratioText = melkaron::ratioText(d.eff_ratio, inv.english);
    if (inv.json) {
        o.output = jsonText(Json::object({
            {"eff_type", d.eff_type},
            {"echo", echo},
            {"echo_name", echoName(d, echo, inv.english)},
            {"reverb", reverb},
            {"reverb_name", reverbName(d, reverb, inv.english)},
            {"eff_ratio", d.eff_ratio},
            {"ratio_text", ratioText},
        }));
    } else {
        o.output = shownText(echoName(d, echo, inv.english) + " / " +
                             reverbName(d, reverb, inv.english) + "  " + ratioText) +
                   "\n";
    }
    return o;
}

Outcome runPrograms(Context& c) {
    if (!c.device.refreshPrograms()) {
        // This reads the program list into d.prog_used and d.prog_name.
        return readFailure(c.inv, c.device, "the program list", kFailedToRefresh);
    }
    const CQVDATA& d = c.d;
    Outcome o;
    if (c.inv.json) {
        Json a = Json::array();
        for (int i = 0; i < kProgramSlots; ++i) {
            a.push_back(Json::object({
                {"slot", i + 1},
                {"used", d.prog_used[i] != 0},
                {"name", programName(d.prog_name[i], sizeof d.prog_name[i])},
            }));
        }
        o.output = jsonText(a);
        return o;
    }
    for (int i = 0; i < kProgramSlots; ++i) {
        char number[8];
        // Slots print 1-based and zero-padded: slot index 2 prints as "03".
        std::snprintf(number, sizeof number, "%02d", i + 1);
        std::string line = std::string(number) + "  " + (d.prog_used[i] ? "used" : "empty");
        const std::string name = programName(d.prog_name[i], sizeof d.prog_name[i]);
        if (!name.empty()) line += "  " + shownText(name);
        o.output += line + "\n";
    }
    return o;
}

Outcome runRecall(Context& c) {
    const Invocation& inv = c.inv;
    // The user's number is 1-based and the device's is 0-based.
    const int st = c.device.recallProgram(inv.number - 1);
    const std::string program = "program " + std::to_string(inv.number);
    // An empty-program status is only believed when the answer arrived. Without an answer, the
    // recall's effect is unknown.
    if (st == LINK_PROGRAM_EMPTY && unconfirmed()) {
        return unconfirmedFailure(inv, program + " may or may not have been recalled");
    }
    if (st == LINK_PROGRAM_EMPTY) return deviceFailure(inv, program + " is empty");
    if (st != LINK_OK) return statusFailure(inv, st);
    return {};
}

Outcome runStore(Context& c) {
    const Invocation& inv = c.inv;
    if (Outcome o = readState(inv, c.device); !o.ok()) return o;
    // Out-of-range live values refuse the store before anything is sent.
    if (Outcome o = refuseOutOfRange(inv, c.d); !o.ok()) return o;
    if (!c.device.storeProgram(inv.number - 1, inv.name)) {
        return flagFailure(inv, kFailedToStore,
                           "program " + std::to_string(inv.number) + " may or may not be stored");
    }
    return {};
}

Outcome runErase(Context& c) {
    // Erase reports failures with fixed texts. It does not tell an unconfirmed answer from a
    // refusal.
    if (c.inv.all) {
        if (!c.device.eraseAllPrograms()) return deviceFailure(c.inv, kFailedToDeleteAll);
    } else if (!c.device.eraseProgram(c.inv.number - 1)) {
        return deviceFailure(c.inv, kFailedToDelete);
    }
    return {};
}

Outcome runMemorySave(Context& c) {
    Bytes image;
    if (const int st = c.device.saveMemory(&image); st != LINK_OK) {
        return readFailure(c.inv, c.device, "the unit's memory", statusText(st));
    }
    Outcome o;
    // The encoded file is only held here. run() writes it after the port is closed and every step
    // has succeeded.
    o.fileData = melkaron::encodeMemoryFile(image);
    return o;
}

Outcome runMemoryLoad(Context& c) {
    // halted is passed in so the load can stop between its steps.
    return reportLoad(c.inv, melkaron::loadMemoryIntoUnit(c.device, c.in.memoryImage, &halted),
                      kMemoryWords);
}

Outcome runPresetsSave(Context& c) {
    if (const int st = c.device.readPresets(); st != LINK_OK) {
        return readFailure(c.inv, c.device, "the unit's presets", statusText(st));
    }
    Outcome o;
    o.fileData = melkaron::encodePanelPresetFile(c.d);
    return o;
}

Outcome runPresetsLoad(Context& c) {
    // After the connect: InitData has reset the slots.
    auto file = std::make_unique<CQVDATA>(c.d);
    if (auto r = melkaron::decodePanelPresetFile(c.in.presetFile, *file); !r) {
        return fileFailure(c.inv, r);
    }
    return reportLoad(c.inv, melkaron::loadPresetsIntoUnit(c.device, *file, &halted), kPresetWords);
}

Outcome runPresetRecall(Context& c) {
    // recallPreset takes no slot, so the 0-based slot is placed in the record first.
    c.d.cur_preset = c.inv.number - 1;
    if (!c.device.recallPreset()) {
        return flagFailure(c.inv, kOperationFail,
                           "preset " + std::to_string(c.inv.number) + " may or may not be active");
    }
    return {};
}

Outcome runPresetStore(Context& c) {
    const Invocation& inv = c.inv;
    if (Outcome o = readState(inv, c.device); !o.ok()) return o;
    if (Outcome o = refuseOutOfRange(inv, c.d); !o.ok()) return o;
    if (!c.device.storePreset(inv.number - 1, inv.name)) {
        return flagFailure(inv, kFailedToStore,
                           "preset " + std::to_string(inv.number) + " may or may not be stored");
    }
    return {};
}

Outcome runIrSave(Context& c) {
    if (!c.device.readInfrared()) {
        return readFailure(c.inv, c.device, "the unit's infrared codes", kReceiveError);
    }
    Outcome o;
    o.fileData = melkaron::encodeInfraredCodeFile(c.d);
    return o;
}

Outcome runIrLoad(Context& c) {
    if (!c.device.writeInfrared(c.in.codeTable)) {
        return flagFailure(c.inv, kOperationFail,
                           "the infrared code table may or may not be written");
    }
    return {};
}

Outcome runRs232Save(Context& c) {
    if (!c.device.readSerialCodes()) {
        return readFailure(c.inv, c.device, "the unit's RS232 codes", kReceiveError);
    }
    Outcome o;
    o.fileData = melkaron::encodeSerialCodeFile(c.d);
    return o;
}

Outcome runRs232Load(Context& c) {
    if (!c.device.writeSerialCodes(c.in.codeTable)) {
        return flagFailure(c.inv, kOperationFail,
                           "the extended RS232 code table may or may not be written");
    }
    return {};
}

Outcome runLogo(Context& c) {
    Bytes buf;
    if (c.device.readLogo(&buf) != 0) {
        return readFailure(c.inv, c.device, "the logo", kReadLogoFail);
    }
    // Resizing to two lines means reading both 20-byte halves stays within the buffer whatever
    // length came back.
    buf.resize(2 * kLogoLine);
    const char* bytes = melkaron::charData(buf);
    Outcome o;
    if (c.inv.json) {
        o.output = jsonText(Json::object({
            {"line1", melkaron::fromGbk(bytes, kLogoLine)},
            {"line2", melkaron::fromGbk(bytes + kLogoLine, kLogoLine)},
        }));
    } else {
        // The text form drops trailing blanks and escapes control characters. The JSON form keeps
        // each 20-byte line as decoded.
        o.output = shownText(programName(bytes, kLogoLine)) + "\n" +
                   shownText(programName(bytes + kLogoLine, kLogoLine)) + "\n";
    }
    return o;
}

Outcome runLogoSet(Context& c) {
    if (const int st = c.device.writeLogo(c.inv.logo1, c.inv.logo2); st != LINK_OK) {
        return statusFailure(c.inv, st);
    }
    return {};
}

Outcome runLock(Context& c) {
    const Invocation& inv = c.inv;
    if (const int st = c.device.lockPanel(inv.password, inv.micMask, inv.musicMask);
        st != LINK_OK) {
        return statusFailure(inv, st);
    }
    return {};
}

Outcome runUnlock(Context& c) {
    const Invocation& inv = c.inv;
    const melkaron::UnlockOutcome r = melkaron::unlockPanel(c.device, inv.password);
    Outcome o;
    // Only Refused falls through to the status text. Each other end has its own message.
    switch (r.end) {
        case melkaron::UnlockEnd::Unlocked:
            return {};
        case melkaron::UnlockEnd::FoundUnlocked:
            o.notes.push_back(
                "the unit did not confirm the unlock, but its state shows the panel unlocked");
            return o;
        case melkaron::UnlockEnd::WrongPassword:
            return deviceFailure(
                inv, std::string(kOperationFail) + " (the panel is still locked: wrong password?)");
        case melkaron::UnlockEnd::Unknown:
            return unconfirmedFailure(inv,
                                      "the panel may or may not be unlocked (a wrong "
                                      "password gets no answer either)");
        case melkaron::UnlockEnd::Refused:
            break;
    }
    // This is reached only for Refused, through the break above.
    return statusFailure(inv, r.status);
}

Outcome runAdmin(Context& c) {
    // A false result alone does not mean a wrong password. That counts only when the answer could
    // be read.
    if (!c.device.checkAdmin(c.inv.password)) {
        // Only an answer that could be read is a refusal.
        if (unconfirmed()) {
            return deviceFailure(c.inv,
                                 "the unit's answer did not come or could not be "
                                 "read; the password was neither accepted nor refused");
        }
        return flagFailure(c.inv, kWrongPassword, std::string());
    }
    return {};
}

Outcome runAdminPassword(Context& c) {
    const Invocation& inv = c.inv;
    const melkaron::ChangeResult r =
        melkaron::changeAdminPasswordChecked(c.device, inv.password, inv.newPassword);
    Outcome o;
    // When the unit gave no confirmation, a check with the new password decides between
    // CheckedDone, a success with a note, and CheckedNotDone.
    switch (r.outcome) {
        case melkaron::ChangeOutcome::Done:
            return {};
        case melkaron::ChangeOutcome::CheckedDone:
            o.notes.push_back(
                "the unit did not confirm the change, but a check with the new password found "
                "it set");
            return o;
        case melkaron::ChangeOutcome::CheckedNotDone:
            return unconfirmedFailure(inv, "a check with the new password found it not set");
        case melkaron::ChangeOutcome::Refused:
            return deviceFailure(
                inv, std::string(kOperationFail) + " (the unit refused: wrong old password?)");
        case melkaron::ChangeOutcome::Unknown:
            return unconfirmedFailure(inv, "the new password may or may not be set");
        default:
            return statusFailure(inv, r.status);
    }
}

Outcome runPowerOnSave(Context& c) {
    if (!c.device.savePowerOnEffect()) {
        return flagFailure(c.inv, kOperationFail, "the power-on effect may or may not be stored");
    }
    return {};
}

Outcome runPowerOnLoad(Context& c) {
    if (!c.device.loadPowerOnEffect()) {
        return flagFailure(c.inv, kOperationFail,
                           "the power-on effect may or may not have been loaded");
    }
    return {};
}

// The document's live settings onto the unit, as the program's "Send Panel
// to Unit" does: every one, maxima before what they cap, the unit read first
// so that the output says what changes.
Outcome runSendDoc(Context& c) {
    const Invocation& inv = c.inv;
    if (Outcome o = readState(inv, c.device); !o.ok()) return o;
    CQVDATA& d = c.d;
    const CQVDATA& doc = *c.in.document;
    // This keeps a snapshot of the unit before the transfer, which writes into d. The differences,
    // their texts and the unit's effect type all come from the snapshot.
    const auto unit = std::make_unique<CQVDATA>(d);
    const std::vector<melkaron::Difference> diffs = melkaron::differences(*unit, doc);
    Outcome o;
    Json list = Json::array();
    std::string text;
    for (const melkaron::Difference& x : diffs) {
        list.push_back(differenceJson(*unit, doc, x));
        text += differenceLine(*unit, doc, x) + "\n";
    }
    // A dry run returns the differences without sending anything, with sent set to 0.
    if (inv.dryRun) {
        o.output = inv.json ? jsonText(Json::object({{"differences", list}, {"sent", 0}})) : text;
        return o;
    }
    // Mode Every sends each live value of the document, not only the differences.
    melkaron::ValueTransfer transfer(d, melkaron::liveValues(doc),
                                     melkaron::ValueTransfer::Mode::Every);
    transfer.setUnitEffectType(unit->eff_type);
    const std::string total = std::to_string(transfer.total());
    // halted is checked before each step, so a signal or port loss stops the transfer between
    // settings. position() says how many settings went out.
    while (!transfer.done()) {
        if (halted()) {
            Outcome h = haltedOutcome(inv);
            h.report = {std::to_string(transfer.position()) + " of " + total +
                        " settings were sent"};
            return h;
        }
        const melkaron::TargetValue next = transfer.next();
        if (const int st = transfer.step(c.device); st != LINK_OK) {
            Outcome f =
                deviceFailure(inv, melkaron::targetKey(next.target) + ": " + statusText(st));
            // The failed setting is counted in position(), so one is subtracted to give the number
            // sent before it.
            f.detail = {std::to_string(transfer.position() - 1) + " of " + total +
                        " settings were sent; the rest were not"};
            f.report = f.detail;
            return f;
        }
    }
    Lines locked;
    // Settings locked on the unit are skipped by the transfer and listed as a note. They are not
    // an error.
    for (const melkaron::EditTarget& t : transfer.locked())
        locked.push_back(melkaron::targetKey(t));
    if (!locked.empty()) o.notes.push_back("locked on the unit, not sent: " + joined(locked, ", "));
    if (inv.json) {
        o.output = jsonText(Json::object(
            {{"differences", list}, {"sent", transfer.sent()}, {"locked", Json(locked)}}));
    } else {
        o.output = text;
    }
    return o;
}

// Every command that runs on one connected unit.
using Handler = Outcome (*)(Context&);
const std::map<Command, Handler>& handlers() {
    // The table is built once. Backup, Restore and None have no handler; run() sends the first two
    // to runFleet before this point.
    static const std::map<Command, Handler> table{
        {Command::State, &runState},
        {Command::Set, &runSet},
        {Command::Effect, &runEffect},
        {Command::SendDoc, &runSendDoc},
        {Command::Programs, &runPrograms},
        {Command::Recall, &runRecall},
        {Command::Store, &runStore},
        {Command::Erase, &runErase},
        {Command::MemorySave, &runMemorySave},
        {Command::MemoryLoad, &runMemoryLoad},
        {Command::PresetsSave, &runPresetsSave},
        {Command::PresetsLoad, &runPresetsLoad},
        {Command::PresetRecall, &runPresetRecall},
        {Command::PresetStore, &runPresetStore},
        {Command::IrSave, &runIrSave},
        {Command::IrLoad, &runIrLoad},
        {Command::Rs232Save, &runRs232Save},
        {Command::Rs232Load, &runRs232Load},
        {Command::Logo, &runLogo},
        {Command::LogoSet, &runLogoSet},
        {Command::Lock, &runLock},
        {Command::Unlock, &runUnlock},
        {Command::Admin, &runAdmin},
        {Command::AdminPassword, &runAdminPassword},
        {Command::PowerOnSave, &runPowerOnSave},
        {Command::PowerOnLoad, &runPowerOnLoad},
    };
    return table;
}

Outcome runCommand(Context& c) {
    const auto it = handlers().find(c.inv.command);
    // This catches Command::None, and any command without a handler.
    if (it == handlers().end()) return Outcome::fail(kExitUsage, "no command given");
    return it->second(c);
}

void printError(std::FILE* err, const std::string& line, const Lines& detail = {}) {
    std::string text = "melkaronctl: " + line + "\n";
    // detail lines are printed under the prefixed error line, without the prefix.
    for (const std::string& d : detail) text += d + "\n";
    writeText(err, text);
}

struct Watch {
    TracePrinter* trace = nullptr;  // --trace: its lines are printed as they come
    InterruptWatch interrupt;
};

// Called about every 20 ms while an operation waits for the unit.
void watchWait(void* context) {
    auto* watch = static_cast<Watch*>(context);
    // While an operation waits, trace lines are printed as they come and the interrupt watch gets
    // its turn.
    if (watch->trace) watch->trace->pump();
    watch->interrupt.onWait();
}

std::string portLostReason(const std::string& device) {
    int osError = 0;
    // Called with a pointer, GetPortLost also gives the system's error code for the reason text.
    GetPortLost(&osError);
    return melkaron::portLostReason(device, osError);
}

// The device of COM `number`: the one the program keeps, else its default.
std::string comDevice(int number) {
    if (const std::optional<std::string> stored = melkaron::storedPortDevice(number))
        return *stored;
    return defaultComDevice(number);
}

}  // namespace

int run(const Invocation& inv, std::FILE* out, std::FILE* err) {
    // The names and values printed follow --lang (the tool's own lines are
    // English).
    melkaron::setEnglish(inv.english);
    if (inv.command == Command::Backup || inv.command == Command::Restore) {
        return runFleet(inv, out, err);
    }

    auto interrupted = [&](const std::string& what, const Lines& detail = {}) {
        const int signal = interruptSignal();
        printError(err, stepError(inv, interruptWord(signal) + what), detail);
        return interruptExitCode(signal);
    };

    Inputs inputs;
    // Input files are read and save targets checked before the port is touched.
    if (Outcome o = prepare(inv, &inputs); !o.ok()) {
        printError(err, o.error, o.detail);
        return o.exit;
    }
    // A signal during prepare stops the command before the port is opened.
    if (interruptSignal()) return interrupted("; nothing was sent");

    if (CreateTTYInfo() != 1) {
        printError(err, "out of memory");
        return kExitPort;
    }
    // With --port, COM 1 is used as the number and the given path as its device. SetPortDevice
    // binds the two, and rs232_port selects that number for OpenConnection.
    const int com = inv.com != 0 ? inv.com : 1;
    const std::string device = inv.com != 0 ? comDevice(inv.com) : inv.portPath;
    SetPortDevice(com, device.c_str());
    rs232_port = com;
    if (!OpenConnection()) {
        const std::string why =
            melkaron::portFailureDetail(npTTYInfo->open_error, device, melkaron::lastOpenDetail());
        printError(err, why.empty() ? "cannot open " + device : why);
        return kExitPort;
    }

    auto d = std::make_unique<CQVDATA>();
    melkaron::DeviceSession session(*d);
    // verify off (--no-verify) makes each read happen once, without the comparison.
    session.setVerifiesReads(inv.verify);
    melkaron::Editor editor(*d, session);
    std::unique_ptr<TracePrinter> trace;
    if (inv.trace) trace = std::make_unique<TracePrinter>(err);
    auto traceNow = [&] {
        if (trace) trace->pump();
    };
    Watch watch;
    watch.trace = trace.get();
    // The hook's context is the local watch, so the hook is removed below before watch goes out of
    // scope.
    SetWaitHook(&watchWait, &watch);
    Outcome o;
    bool connected = false;
    // The command's own operations all succeeded: what goes wrong after them
    // (a port lost during the disconnect) does not undo that.
    bool finished = false;
    int status = LINK_NO_READY;
    melkaron::ReadFault connectFault = melkaron::ReadFault::None;
    // The handshake, the command, and the disconnect or cleanup all run in this one session job.
    session.run(inv.step, [&](melkaron::Device& unit) {
        status = unit.handshake(inv.model);
        traceNow();
        connected = d->connected != 0;
        // The cause of a failed connect is captured here, while the failed exchange is still the
        // last one.
        if (!connected) connectFault = melkaron::lastExchangeFault(device);
        // A stop that came during the handshake skips the command, but the unit is still
        // disconnected or cleaned up below.
        if (connected && !halted()) {
            // This job is the session's only one: edits go out at once.
            editor.sendThrough(&unit);
            Context context{inv, unit, editor, inputs, *d};
            o = runCommand(context);
            editor.sendThrough(nullptr);
            // finished records that every operation of the command succeeded. A port lost
            // afterwards then only earns a note.
            finished = o.ok();
            traceNow();
        }
        // Nothing more goes to a port that is gone.
        if (GetPortLost(nullptr)) return;
        if (interruptSignal()) {
            // After an interrupt, cleanUp handles the unit instead of the plain disconnect.
            watch.interrupt.cleanUp(unit);
        } else if (connected) {
            unit.disconnect();
        }
    });
    // The hook is removed and waits are ended before the port is closed. The trace printer is
    // released last, after its final lines.
    SetWaitHook(nullptr, nullptr);
    AbortWaits(0);
    CloseConnection();
    trace.reset();

    // Notes are printed first, whatever the outcome.
    for (const std::string& note : o.notes) printError(err, "note: " + note);
    const bool lost = GetPortLost(nullptr) != 0;
    // A port lost before the command finished ends with the port exit code and the report of what
    // a load had done.
    if (lost && !finished) {
        printError(err, "the port " + device + " went away (" + portLostReason(device) + ")",
                   o.report);
        return kExitPort;
    }
    if (interruptSignal()) {
        // An interrupt is reported after a port loss, with the same report. For saves, it also
        // says the file was not written.
        return interrupted(
            writesFile(inv.command) ? "; " + fileText(inv) + " was not written" : std::string(),
            o.report);
    }
    // The handshake failed. The message is the handshake status with the cause captured in the
    // job.
    if (!connected) {
        printError(err, "connect: " + englishCause(statusText(status), connectFault));
        return kExitDevice;
    }
    if (!o.ok()) {
        // What the unit reported still goes out (state), before the error.
        writeText(out, o.output);
        printError(err, o.error, o.detail);
        return o.exit;
    }
    // The port went away only after the command finished. The command still counts as done.
    if (lost) {
        printError(err, "note: the port " + device + " went away (" + portLostReason(device) +
                            ") after the command");
    }
    // The file is written only here, after the port is closed and every step has succeeded, so a
    // failure never leaves a partial save.
    if (writesFile(inv.command)) {
        if (auto r = melkaron::writeWholeFile(inv.file, o.fileData); !r) {
            const Outcome f = fileFailure(inv, r);
            printError(err, f.error);
            return f.exit;
        }
    }
    if (!writeText(out, o.output)) {
        // The reader has gone (a closed pipe): nothing to tell it.
        if (errno == EPIPE) return interruptExitCode(kSignalPipe);
        printError(err, std::string("cannot write the output: ") + std::strerror(errno));
        return kExitFile;
    }
    return kExitOk;
}

}  // namespace melkaronctl
