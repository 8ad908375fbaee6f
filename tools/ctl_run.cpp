#include "tools/ctl_run.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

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
#include "melkaron/ui/settings.h"
#include "melkaron/core/transfer.h"
#include "melkaron/core/unitloads.h"
#include "senlink/senlink.h"
#include "tools/ctl_fleet.h"
#include "tools/ctl_params.h"
#include "tools/ctl_signals.h"
#include "tools/ctl_trace.h"

namespace melkaronctl {

namespace {

// The program's own texts for operations that report a flag, not a status.
const char kFailedToReadFromDevice[] = "Failed to read from device.";
const char kFailedToRefresh[] = "Failed to refresh program.";
const char kFailedToStore[] = "Failed to store program.";
const char kFailedToDelete[] = "Failed to delete pragrom.";
const char kFailedToDeleteAll[] = "Failed to delete all program. ";
const char kOperationFail[] = "Operation fail!";
const char kReceiveError[] = "Receive Error";
const char kReadLogoFail[] = "Read logo fail!";
const char kWrongPassword[] = "Wrong password.";

constexpr int kLogoLine = 20;

struct Outcome {
    int exit = kExitOk;
    QString error;       // the error line after "melkaronctl: "
    QStringList detail;  // further lines, as they are
    QByteArray output;
    QByteArray fileData;
    // What a load did to the unit, for whatever ends the command: a failed
    // step, a lost port or an interrupt.
    QStringList report;
    QStringList notes;  // for standard error, whatever the outcome

    bool ok() const { return exit == kExitOk; }
    static Outcome fail(int code, const QString& line, const QStringList& detail = {}) {
        Outcome o;
        o.exit = code;
        o.error = line;
        o.detail = detail;
        return o;
    }
};

// What the file commands read before the port is opened.
struct Inputs {
    QByteArray memoryImage;
    QByteArray presetFile;
    QByteArray codeTable;               // 48 infrared or 64 extended RS232 bytes
    std::unique_ptr<CQVDATA> document;  // send-doc
};

QString stepError(const Invocation& inv, const QString& text) {
    return inv.step + QStringLiteral(": ") + text;
}

Outcome deviceFailure(const Invocation& inv, const QString& text) {
    return Outcome::fail(kExitDevice, stepError(inv, text));
}

// How the last transaction ended, from the library.
int lastEnd() {
    SenlinkOutcome o;
    return SenlinkLastOutcome(&o) ? o.end : SENLINK_END_DONE;
}

}  // namespace

namespace {

// The operation's status, after why the exchange failed.
Outcome statusFailure(const Invocation& inv, int status) {
    const QString text = QString::fromLatin1(statusText(status));
    if (status == LINK_NOT_CONNECTED) return deviceFailure(inv, text);
    return deviceFailure(inv, englishCause(text, melkaron::failedExchangeFault()));
}

// The unit was told to act, but its answer did not come (or could not be
// read): whether it acted cannot be known, and the message says so.
bool unconfirmed() { return melkaron::lastAnswerMissing(); }

Outcome unconfirmedFailure(const Invocation& inv, const QString& what) {
    return deviceFailure(inv, QStringLiteral("the unit did not confirm; %1").arg(what));
}

// A failed flag operation: unconfirmed, or the text of the step that failed.
Outcome flagFailure(const Invocation& inv, const char* text, const QString& unknown) {
    if (unconfirmed()) return unconfirmedFailure(inv, unknown);
    switch (lastEnd()) {
        case SENLINK_END_NO_READY:
            return statusFailure(inv, LINK_NO_READY);
        case SENLINK_END_NOT_TAKEN:
            return statusFailure(inv, LINK_NO_ACK);
        default:
            // The answer came, and it was no.
            return deviceFailure(inv, QLatin1String(text));
    }
}

Outcome fileFailure(const Invocation& inv, const melkaron::FileResult& r) {
    if (r.error == melkaron::FileResult::Error::Io) {
        return Outcome::fail(kExitFile, stepError(inv, r.message()));
    }
    return Outcome::fail(kExitFile, stepError(inv, inv.file + QStringLiteral(": ") + r.message()));
}

QByteArray jsonLine(const QJsonDocument& doc) { return jsonText(doc); }

// A save that cannot land should fail before the unit is asked for anything.
Outcome checkWritable(const Invocation& inv) {
    if (const melkaron::FileResult r = melkaron::checkSaveTarget(inv.file); !r) {
        return Outcome::fail(kExitFile,
                             stepError(inv, r.message() + QStringLiteral("; nothing was read")));
    }
    return {};
}

Outcome readCodeFile(const Invocation& inv, bool infrared, Inputs* in) {
    melkaron::FileResult file;
    QStringList duplicates;
    in->codeTable = codeTableOf(inv.file, infrared, inv.english, &file, &duplicates);
    if (!file) return fileFailure(inv, file);
    if (in->codeTable.isEmpty()) {
        return Outcome::fail(
            kExitFile,
            stepError(inv,
                      QStringLiteral("%1 holds duplicate codes; nothing was sent:").arg(inv.file)),
            duplicates);
    }
    return {};
}

Outcome prepare(const Invocation& inv, Inputs* in) {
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
                    QString::fromLatin1(melkaron::kUnknownPresetFileFormat), in->presetFile);
                !r) {
                return fileFailure(inv, r);
            }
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
    return Outcome::fail(kExitDevice, stepError(inv, QStringLiteral("stopped")));
}

QString unreliable(const QString& what) {
    return QStringLiteral("%1 could not be read: %2")
        .arg(what, melkaron::faultTextIn(melkaron::ReadFault::Disagreed, true));
}

// A read that gave nothing to take: why, or that no two reads agreed.
Outcome readFailure(const Invocation& inv, const melkaron::Device& device, const QString& what,
                    const QString& text) {
    if (device.lastReadFault() == melkaron::ReadFault::Disagreed) {
        QString line = unreliable(what);
        if (writesFile(inv.command)) line += QStringLiteral("; %1 was not written").arg(inv.file);
        return deviceFailure(inv, line);
    }
    return deviceFailure(inv, englishCause(text, device.lastReadFault()));
}

Outcome readState(const Invocation& inv, melkaron::Device& device) {
    if (device.readState()) return halted() ? haltedOutcome(inv) : Outcome{};
    return readFailure(
        inv, device, QStringLiteral("the unit's settings"),
        QStringLiteral("read state: %1").arg(QLatin1String(kFailedToReadFromDevice)));
}

// The values of the last state read outside their ranges, one line each.
QStringList outOfRange(const CQVDATA& d) {
    return melkaron::describeFaults(melkaron::checkUnitState(d), melkaron::FileKind::None, true);
}

const QString kOutOfRange = QStringLiteral("the unit reported values outside their ranges");

// A command that sends only what it is given goes on, noting them.
QStringList outOfRangeNotes(const CQVDATA& d) {
    QStringList notes;
    for (const QString& line : outOfRange(d)) notes << kOutOfRange + QStringLiteral(": ") + line;
    return notes;
}

Outcome lockedFailure(const Invocation& inv, const melkaron::EditResult& r) {
    return Outcome::fail(kExitUsage,
                         stepError(inv, QStringLiteral("%1 is locked on the unit; nothing was "
                                                       "changed (unlock it first)")
                                            .arg(QLatin1String(melkaron::lockItemName(r.lock)))));
}

// The program's edit path, refusing where the panel would clamp.
Outcome runSet(const Invocation& inv, melkaron::Device& device, melkaron::Editor& editor) {
    if (Outcome o = readState(inv, device); !o.ok()) return o;
    const QStringList notes = outOfRangeNotes(device.record());
    const Param& p = *inv.param;
    const melkaron::EditResult r = editor.edit(
        {p.def->id, inv.value, melkaron::Entry::Given, melkaron::OverRange::Refuse, nullptr});
    if (r.status == melkaron::EditResult::Status::Locked) return lockedFailure(inv, r);
    if (r.status == melkaron::EditResult::Status::Refused) {
        if (r.limit == melkaron::Limit::None) {
            return Outcome::fail(
                kExitUsage,
                stepError(
                    inv,
                    QStringLiteral("%1 is outside %2..%3").arg(inv.value).arg(p.min).arg(p.max)));
        }
        return Outcome::fail(
            kExitUsage,
            stepError(inv, QStringLiteral("%1 is above the unit's %2 (%3); nothing was changed")
                               .arg(inv.value)
                               .arg(QLatin1String(melkaron::limitName(r.limit)))
                               .arg(r.bound)));
    }
    Outcome o;
    if (const int st = editor.lastStatus(); st != LINK_OK) o = statusFailure(inv, st);
    o.notes = notes;
    return o;
}

Outcome runEffect(const Invocation& inv, melkaron::Device& device, melkaron::Editor& editor) {
    if (Outcome o = readState(inv, device); !o.ok()) return o;
    CQVDATA& d = device.record();
    const QStringList notes = outOfRangeNotes(d);
    const int oldRatio = d.eff_ratio;
    const melkaron::EditResult r = editor.setEffect(inv.echo, inv.reverb);
    if (r.status == melkaron::EditResult::Status::Locked) return lockedFailure(inv, r);
    if (const int st = editor.lastStatus(); st != LINK_OK) {
        if (unconfirmed()) {
            return unconfirmedFailure(inv,
                                      QStringLiteral("the effect may or may not have changed"));
        }
        Outcome o = statusFailure(inv, st);
        o.notes = notes;
        // The ratio went first, under the old effect.
        if (editor.lastRatioStatus() == LINK_OK && d.eff_ratio != oldRatio) {
            o.error += QStringLiteral(" (the effect did not change, but its ratio is now %1)")
                           .arg(melkaron::ratioText(d.eff_ratio, inv.english));
        }
        return o;
    }

    Outcome o;
    o.notes = notes;
    const int echo = melkaron::echoKind(d.eff_type);
    const int reverb = melkaron::reverbKind(d.eff_type);
    const QString ratioText = melkaron::ratioText(d.eff_ratio, inv.english);
    if (inv.json) {
        QJsonObject j;
        j.insert(QStringLiteral("eff_type"), d.eff_type);
        j.insert(QStringLiteral("echo"), echo);
        j.insert(QStringLiteral("echo_name"), echoName(d, echo, inv.english));
        j.insert(QStringLiteral("reverb"), reverb);
        j.insert(QStringLiteral("reverb_name"), reverbName(d, reverb, inv.english));
        j.insert(QStringLiteral("eff_ratio"), d.eff_ratio);
        j.insert(QStringLiteral("ratio_text"), ratioText);
        o.output = jsonLine(QJsonDocument(j));
    } else {
        o.output = (shownText(QStringLiteral("%1 / %2  %3")
                                  .arg(echoName(d, echo, inv.english),
                                       reverbName(d, reverb, inv.english), ratioText)) +
                    QLatin1Char('\n'))
                       .toUtf8();
    }
    return o;
}

// A store keeps the live values the unit reported: not when they are out of
// range.
Outcome refuseOutOfRange(const Invocation& inv, const CQVDATA& d) {
    const QStringList bad = outOfRange(d);
    if (bad.isEmpty()) return {};
    Outcome o = deviceFailure(inv, kOutOfRange + QStringLiteral("; nothing was stored:"));
    o.detail = bad;
    return o;
}

Outcome runPrograms(const Invocation& inv, melkaron::Device& device) {
    if (!device.refreshPrograms()) {
        return readFailure(inv, device, QStringLiteral("the program list"),
                           QLatin1String(kFailedToRefresh));
    }
    const CQVDATA& d = device.record();
    Outcome o;
    if (inv.json) {
        QJsonArray a;
        for (int i = 0; i < kProgramSlots; ++i) {
            QJsonObject slot;
            slot.insert(QStringLiteral("slot"), i + 1);
            slot.insert(QStringLiteral("used"), d.prog_used[i] != 0);
            slot.insert(QStringLiteral("name"), programName(d.prog_name[i], sizeof d.prog_name[i]));
            a.append(slot);
        }
        o.output = jsonLine(QJsonDocument(a));
        return o;
    }
    QString text;
    for (int i = 0; i < kProgramSlots; ++i) {
        QString line = QStringLiteral("%1  %2")
                           .arg(i + 1, 2, 10, QLatin1Char('0'))
                           .arg(d.prog_used[i] ? QStringLiteral("used") : QStringLiteral("empty"));
        const QString name = programName(d.prog_name[i], sizeof d.prog_name[i]);
        if (!name.isEmpty()) line += QStringLiteral("  ") + shownText(name);
        text += line + QLatin1Char('\n');
    }
    o.output = text.toUtf8();
    return o;
}

Outcome runLogo(const Invocation& inv, melkaron::Device& device) {
    QByteArray buf;
    if (device.readLogo(&buf) != 0) {
        return readFailure(inv, device, QStringLiteral("the logo"), QLatin1String(kReadLogoFail));
    }
    const char* bytes = buf.constData();
    const QString line1 = melkaron::fromGbk(bytes, kLogoLine);
    const QString line2 = melkaron::fromGbk(bytes + kLogoLine, kLogoLine);
    Outcome o;
    if (inv.json) {
        QJsonObject j;
        j.insert(QStringLiteral("line1"), line1);
        j.insert(QStringLiteral("line2"), line2);
        o.output = jsonLine(QJsonDocument(j));
    } else {
        o.output = (shownText(programName(bytes, kLogoLine)) + QLatin1Char('\n') +
                    shownText(programName(bytes + kLogoLine, kLogoLine)) + QLatin1Char('\n'))
                       .toUtf8();
    }
    return o;
}

// What a block load did to the unit, from what the unit acknowledged.
struct LoadWords {
    const char* one;    // "slot"
    const char* many;   // "slots"
    const char* whole;  // "memory"
    const char* was;    // "is", "are"
};
constexpr LoadWords kMemoryWords{"slot", "slots", "memory", "is"};
constexpr LoadWords kPresetWords{"preset", "presets", "presets", "are"};

QString loadProgress(const LoadWords& w) {
    int done = 0;
    int total = 0;
    if (!GetLastTransferProgress(&done, &total)) {
        return QStringLiteral("nothing was written; the unit's %1 %2 as before")
            .arg(QLatin1String(w.whole), QLatin1String(w.was));
    }
    if (done >= total) {
        return QStringLiteral("all %1 %2 were written").arg(total).arg(QLatin1String(w.many));
    }
    QString written;
    if (done == 0) {
        written = QStringLiteral("no %1 was written").arg(QLatin1String(w.one));
    } else if (done == 1) {
        written = QStringLiteral("%1 1 of %2 was written").arg(QLatin1String(w.one)).arg(total);
    } else {
        written = QStringLiteral("%1 1-%2 of %3 were written")
                      .arg(QLatin1String(w.many))
                      .arg(done)
                      .arg(total);
    }
    // The block not acknowledged may have been stored all the same.
    const QString mixed =
        done == 0 ? QStringLiteral("may now be") : QLatin1String(w.was) + QStringLiteral(" now");
    return QStringLiteral("%1; %2 %3 was not acknowledged; the unit's %4 %5 mixed")
        .arg(written, QLatin1String(w.one))
        .arg(done + 1)
        .arg(QLatin1String(w.whole), mixed);
}

}  // namespace

QString memoryLoadProgress() { return loadProgress(kMemoryWords); }

namespace {

QString backupLine(const LoadWords& w, const QString& path) {
    return QStringLiteral("backup of the unit's %1 before the load: ").arg(QLatin1String(w.whole)) +
           path;
}

// A load after the backup of what it replaces; nothing is loaded without one.
Outcome reportLoad(const Invocation& inv, const melkaron::UnitLoad& load, const LoadWords& w) {
    const melkaron::UnitBackup& backup = load.backup;
    const QString whose = QStringLiteral("the unit's ") + QLatin1String(w.whole);
    const QStringList untouched{
        QStringLiteral("nothing was loaded; %1 %2 as before").arg(whose, QLatin1String(w.was))};
    QStringList notes;
    for (const QString& old : backup.file.notRemoved) {
        notes << QStringLiteral("an old backup could not be deleted: ") + old;
    }
    if (!load.ran) {
        Outcome o;
        if (halted()) {
            o = haltedOutcome(inv);
        } else if (backup.read.status != LINK_OK) {
            o = deviceFailure(inv, QStringLiteral("%1 could not be read for the backup: %2")
                                       .arg(whose, QLatin1String(statusText(backup.read.status))));
        } else if (!backup.read.agreed) {
            o = deviceFailure(inv, unreliable(whose) + QStringLiteral(", so no backup was made"));
        } else {
            o = Outcome::fail(kExitFile,
                              stepError(inv, QStringLiteral("the backup of %1 could not be "
                                                            "written: ")
                                                     .arg(whose) +
                                                 backup.file.file.message()));
        }
        o.report = untouched;
        if (!backup.file.path.isEmpty()) o.report << backupLine(w, backup.file.path);
        o.detail = o.report;
        o.notes = notes;
        return o;
    }
    QStringList report{loadProgress(w)};
    if (!backup.file.path.isEmpty()) report << backupLine(w, backup.file.path);
    Outcome o = load.status == LINK_OK ? Outcome{} : statusFailure(inv, load.status);
    if (!o.ok()) o.detail = report;
    o.report = report;
    o.notes = notes;
    if (o.ok() && !backup.file.path.isEmpty()) {
        if (inv.json) {
            QJsonObject j;
            j.insert(QStringLiteral("backup"), backup.file.path);
            o.output = jsonLine(QJsonDocument(j));
        } else {
            o.output = (backupLine(w, backup.file.path) + QLatin1Char('\n')).toUtf8();
        }
    }
    return o;
}

Outcome runUnlock(const Invocation& inv, melkaron::Device& device) {
    const melkaron::ChangeResult r = melkaron::unlockPanelChecked(device, inv.password);
    Outcome o;
    switch (r.outcome) {
        case melkaron::ChangeOutcome::Done:
            return {};
        case melkaron::ChangeOutcome::CheckedDone:
            o.notes << QStringLiteral(
                "the unit did not confirm the unlock, but its state shows the panel unlocked");
            return o;
        case melkaron::ChangeOutcome::CheckedNotDone:
            return deviceFailure(inv,
                                 QStringLiteral("%1 (the panel is still locked: wrong password?)")
                                     .arg(QLatin1String(kOperationFail)));
        case melkaron::ChangeOutcome::Unknown:
            return unconfirmedFailure(
                inv, QStringLiteral("the panel may or may not be unlocked (a wrong "
                                    "password gets no answer either)"));
        default:
            return statusFailure(inv, r.status);
    }
}

Outcome runAdminPassword(const Invocation& inv, melkaron::Device& device) {
    const melkaron::ChangeResult r =
        melkaron::changeAdminPasswordChecked(device, inv.password, inv.newPassword);
    Outcome o;
    switch (r.outcome) {
        case melkaron::ChangeOutcome::Done:
            return {};
        case melkaron::ChangeOutcome::CheckedDone:
            o.notes << QStringLiteral(
                "the unit did not confirm the change, but a check with the new password found "
                "it set");
            return o;
        case melkaron::ChangeOutcome::CheckedNotDone:
            return unconfirmedFailure(
                inv, QStringLiteral("a check with the new password found it not set"));
        case melkaron::ChangeOutcome::Refused:
            return deviceFailure(inv, QStringLiteral("%1 (the unit refused: wrong old password?)")
                                          .arg(QLatin1String(kOperationFail)));
        case melkaron::ChangeOutcome::Unknown:
            return unconfirmedFailure(inv,
                                      QStringLiteral("the new password may or may not be set"));
        default:
            return statusFailure(inv, r.status);
    }
}

QJsonObject differenceJson(const CQVDATA& unit, const CQVDATA& doc, const melkaron::Difference& x) {
    QJsonObject j;
    j.insert(QStringLiteral("name"), melkaron::targetKey(x.target));
    j.insert(QStringLiteral("unit"), x.unit);
    j.insert(QStringLiteral("document"), x.panel);
    j.insert(QStringLiteral("unit_text"), melkaron::targetText(unit, x.target, x.unit));
    j.insert(QStringLiteral("document_text"), melkaron::targetText(doc, x.target, x.panel));
    return j;
}

QString differenceLine(const CQVDATA& unit, const CQVDATA& doc, const melkaron::Difference& x) {
    return shownText(QStringLiteral("%1  %2 (%3) -> %4 (%5)")
                         .arg(melkaron::targetKey(x.target))
                         .arg(x.unit)
                         .arg(melkaron::targetText(unit, x.target, x.unit))
                         .arg(x.panel)
                         .arg(melkaron::targetText(doc, x.target, x.panel)));
}

// The document's live settings onto the unit, as the program's "Send Panel
// to Unit" does: every one, maxima before what they cap, the unit read first
// so that the output says what changes.
Outcome runSendDoc(const Invocation& inv, melkaron::Device& device, const Inputs& in) {
    if (Outcome o = readState(inv, device); !o.ok()) return o;
    CQVDATA& d = device.record();
    const CQVDATA& doc = *in.document;
    const auto unit = std::make_unique<CQVDATA>(d);
    const std::vector<melkaron::Difference> diffs = melkaron::differences(*unit, doc);
    Outcome o;
    QJsonArray list;
    QString text;
    for (const melkaron::Difference& x : diffs) {
        list.append(differenceJson(*unit, doc, x));
        text += differenceLine(*unit, doc, x) + QLatin1Char('\n');
    }
    if (inv.dryRun) {
        if (inv.json) {
            QJsonObject j;
            j.insert(QStringLiteral("differences"), list);
            j.insert(QStringLiteral("sent"), 0);
            o.output = jsonLine(QJsonDocument(j));
        } else {
            o.output = text.toUtf8();
        }
        return o;
    }
    melkaron::ValueTransfer transfer(d, melkaron::liveValues(doc),
                                     melkaron::ValueTransfer::Mode::Every);
    transfer.setUnitEffectType(unit->eff_type);
    while (!transfer.done()) {
        if (halted()) {
            Outcome h = haltedOutcome(inv);
            h.report = QStringList{QStringLiteral("%1 of %2 settings were sent")
                                       .arg(transfer.position())
                                       .arg(transfer.total())};
            return h;
        }
        const melkaron::TargetValue next = transfer.next();
        if (const int st = transfer.step(device); st != LINK_OK) {
            Outcome f =
                deviceFailure(inv, QStringLiteral("%1: %2").arg(melkaron::targetKey(next.target),
                                                                QLatin1String(statusText(st))));
            f.detail = QStringList{QStringLiteral("%1 of %2 settings were sent; the rest were not")
                                       .arg(transfer.position() - 1)
                                       .arg(transfer.total())};
            f.report = f.detail;
            return f;
        }
    }
    QStringList locked;
    for (const melkaron::EditTarget& t : transfer.locked()) locked << melkaron::targetKey(t);
    if (!locked.isEmpty()) {
        o.notes << QStringLiteral("locked on the unit, not sent: ") +
                       locked.join(QStringLiteral(", "));
    }
    if (inv.json) {
        QJsonObject j;
        j.insert(QStringLiteral("differences"), list);
        j.insert(QStringLiteral("sent"), transfer.sent());
        j.insert(QStringLiteral("locked"), QJsonArray::fromStringList(locked));
        o.output = jsonLine(QJsonDocument(j));
    } else {
        o.output = text.toUtf8();
    }
    return o;
}

Outcome runCommand(const Invocation& inv, melkaron::Device& device, melkaron::Editor& editor,
                   Inputs& in) {
    CQVDATA& d = device.record();
    switch (inv.command) {
        case Command::State: {
            if (Outcome o = readState(inv, device); !o.ok()) return o;
            // The state as the unit reported it, and what in it is wrong.
            Outcome o;
            if (const QStringList bad = outOfRange(d); !bad.isEmpty()) {
                o = deviceFailure(inv, kOutOfRange + QLatin1Char(':'));
                o.detail = bad;
            }
            o.output = jsonLine(QJsonDocument(stateJson(d)));
            return o;
        }
        case Command::Set:
            return runSet(inv, device, editor);
        case Command::Effect:
            return runEffect(inv, device, editor);
        case Command::SendDoc:
            return runSendDoc(inv, device, in);
        case Command::Programs:
            return runPrograms(inv, device);
        case Command::Recall: {
            const int st = device.recallProgram(inv.number - 1);
            if (st == LINK_PROGRAM_EMPTY && unconfirmed()) {
                return unconfirmedFailure(
                    inv,
                    QStringLiteral("program %1 may or may not have been recalled").arg(inv.number));
            }
            if (st == LINK_PROGRAM_EMPTY) {
                return deviceFailure(inv, QStringLiteral("program %1 is empty").arg(inv.number));
            }
            if (st != LINK_OK) return statusFailure(inv, st);
            return {};
        }
        case Command::Store:
            if (Outcome o = readState(inv, device); !o.ok()) return o;
            if (Outcome o = refuseOutOfRange(inv, d); !o.ok()) return o;
            if (!device.storeProgram(inv.number - 1, inv.name)) {
                return flagFailure(
                    inv, kFailedToStore,
                    QStringLiteral("program %1 may or may not be stored").arg(inv.number));
            }
            return {};
        case Command::Erase:
            if (inv.all) {
                if (!device.eraseAllPrograms())
                    return deviceFailure(inv, QLatin1String(kFailedToDeleteAll));
            } else if (!device.eraseProgram(inv.number - 1)) {
                return deviceFailure(inv, QLatin1String(kFailedToDelete));
            }
            return {};
        case Command::MemorySave: {
            QByteArray image;
            if (const int st = device.saveMemory(&image); st != LINK_OK) {
                return readFailure(inv, device, QStringLiteral("the unit's memory"),
                                   QLatin1String(statusText(st)));
            }
            Outcome o;
            o.fileData = melkaron::encodeMemoryFile(image);
            return o;
        }
        case Command::MemoryLoad:
            return reportLoad(inv, melkaron::loadMemoryIntoUnit(device, in.memoryImage, &halted),
                              kMemoryWords);
        case Command::PresetsSave: {
            Outcome o;
            if (const int st = device.readPresets(); st != LINK_OK) {
                return readFailure(inv, device, QStringLiteral("the unit's presets"),
                                   QLatin1String(statusText(st)));
            }
            o.fileData = melkaron::encodePanelPresetFile(d);
            return o;
        }
        case Command::PresetsLoad: {
            // After the connect: InitData has reset the slots.
            auto file = std::make_unique<CQVDATA>();
            *file = d;
            if (auto r = melkaron::decodePanelPresetFile(in.presetFile, *file); !r)
                return fileFailure(inv, r);
            return reportLoad(inv, melkaron::loadPresetsIntoUnit(device, *file, &halted),
                              kPresetWords);
        }
        case Command::PresetRecall:
            d.cur_preset = inv.number - 1;
            if (!device.recallPreset()) {
                return flagFailure(
                    inv, kOperationFail,
                    QStringLiteral("preset %1 may or may not be active").arg(inv.number));
            }
            return {};
        case Command::PresetStore:
            if (Outcome o = readState(inv, device); !o.ok()) return o;
            if (Outcome o = refuseOutOfRange(inv, d); !o.ok()) return o;
            if (!device.storePreset(inv.number - 1, inv.name)) {
                return flagFailure(
                    inv, kFailedToStore,
                    QStringLiteral("preset %1 may or may not be stored").arg(inv.number));
            }
            return {};
        case Command::IrSave: {
            if (!device.readInfrared()) {
                return readFailure(inv, device, QStringLiteral("the unit's infrared codes"),
                                   QLatin1String(kReceiveError));
            }
            Outcome o;
            o.fileData = melkaron::encodeInfraredCodeFile(d);
            return o;
        }
        case Command::IrLoad:
            if (!device.writeInfrared(in.codeTable)) {
                return flagFailure(
                    inv, kOperationFail,
                    QStringLiteral("the infrared code table may or may not be written"));
            }
            return {};
        case Command::Rs232Save: {
            if (!device.readSerialCodes()) {
                return readFailure(inv, device, QStringLiteral("the unit's RS232 codes"),
                                   QLatin1String(kReceiveError));
            }
            Outcome o;
            o.fileData = melkaron::encodeSerialCodeFile(d);
            return o;
        }
        case Command::Rs232Load:
            if (!device.writeSerialCodes(in.codeTable)) {
                return flagFailure(
                    inv, kOperationFail,
                    QStringLiteral("the extended RS232 code table may or may not be written"));
            }
            return {};
        case Command::Logo:
            return runLogo(inv, device);
        case Command::LogoSet:
            if (const int st = device.writeLogo(inv.logo1, inv.logo2); st != LINK_OK) {
                return statusFailure(inv, st);
            }
            return {};
        case Command::Lock:
            if (const int st = device.lockPanel(inv.password, inv.micMask, inv.musicMask);
                st != LINK_OK) {
                return statusFailure(inv, st);
            }
            return {};
        case Command::Unlock:
            return runUnlock(inv, device);
        case Command::Admin:
            if (!device.checkAdmin(inv.password)) {
                // Only an answer that could be read is a refusal.
                if (unconfirmed()) {
                    return deviceFailure(
                        inv, QStringLiteral("the unit's answer did not come or could not be "
                                            "read; the password was neither accepted nor refused"));
                }
                return flagFailure(inv, kWrongPassword, QString());
            }
            return {};
        case Command::AdminPassword:
            return runAdminPassword(inv, device);
        case Command::PowerOnSave:
            if (!device.savePowerOnEffect()) {
                return flagFailure(inv, kOperationFail,
                                   QStringLiteral("the power-on effect may or may not be stored"));
            }
            return {};
        case Command::PowerOnLoad:
            if (!device.loadPowerOnEffect()) {
                return flagFailure(
                    inv, kOperationFail,
                    QStringLiteral("the power-on effect may or may not have been loaded"));
            }
            return {};
        case Command::Backup:
        case Command::Restore:  // runFleet
        case Command::None:
            break;
    }
    return Outcome::fail(kExitUsage, QStringLiteral("no command given"));
}

void printError(std::FILE* err, const QString& line, const QStringList& detail = {}) {
    QByteArray text = QByteArrayLiteral("melkaronctl: ") + line.toUtf8() + '\n';
    for (const QString& d : detail) text += d.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), err);
    std::fflush(err);
}

}  // namespace

QByteArray codeTableOf(const QString& path, bool infrared, bool english, melkaron::FileResult* file,
                       QStringList* duplicates) {
    auto scratch = std::make_unique<CQVDATA>();
    *file = infrared ? melkaron::loadInfraredCodeFile(path, *scratch)
                     : melkaron::loadSerialCodeFile(path, *scratch);
    if (!*file) return {};
    const uint8_t* codes = infrared ? scratch->ir_code : scratch->crs_code;
    *duplicates = duplicateLines(codes, infrared, *scratch, english);
    if (!duplicates->isEmpty()) return {};
    if (infrared) {
        return QByteArray(reinterpret_cast<const char*>(scratch->ir_code), melkaron::kCodeCount);
    }
    return QByteArray(reinterpret_cast<const char*>(scratch->crs_ext), melkaron::kSerialExtSize) +
           QByteArray(reinterpret_cast<const char*>(scratch->crs_code), melkaron::kCodeCount);
}

const char* statusText(int status) {
    switch (status) {
        case LINK_OK:
            return "OK";
        case LINK_NOT_CONNECTED:
            return "Please connect first.";
        case LINK_NO_READY:
            return "No respond.";
        case LINK_NO_ACK:
        case LINK_BLOCK_MISSING:
            return "Wrong command.";
        default:
            return kOperationFail;
    }
}

namespace {

struct Watch {
    TracePrinter* trace = nullptr;  // --trace: its lines are printed as they come
    InterruptWatch interrupt;
};

// Called about every 20 ms while an operation waits for the unit.
void watchWait(void* context) {
    auto* watch = static_cast<Watch*>(context);
    if (watch->trace) watch->trace->pump();
    watch->interrupt.onWait();
}

QString portLostReason(const QString& device) {
    int osError = 0;
    GetPortLost(&osError);
    return melkaron::portLostReason(device, osError);
}

}  // namespace

int run(const Invocation& inv, std::FILE* out, std::FILE* err) {
    ver_lang = inv.english ? APPLANG_ENGLISH : APPLANG_CHINESE;
    if (inv.command == Command::Backup || inv.command == Command::Restore) {
        return runFleet(inv, out, err);
    }

    auto interrupted = [&](const QString& what, const QStringList& detail = {}) {
        const int signal = interruptSignal();
        printError(err, stepError(inv, QLatin1String(interruptWord(signal)) + what), detail);
        return interruptExitCode(signal);
    };

    Inputs inputs;
    if (Outcome o = prepare(inv, &inputs); !o.ok()) {
        printError(err, o.error, o.detail);
        return o.exit;
    }
    if (interruptSignal()) return interrupted(QStringLiteral("; nothing was sent"));

    if (CreateTTYInfo() != 1) {
        printError(err, QStringLiteral("out of memory"));
        return kExitPort;
    }
    const int com = inv.com != 0 ? inv.com : 1;
    const QString device = inv.com != 0 ? melkaron::Settings::portDevice(inv.com) : inv.portPath;
    SetPortDevice(com, QFile::encodeName(device).constData());
    rs232_port = com;
    if (!OpenConnection()) {
        const QString why =
            melkaron::portFailureDetail(npTTYInfo->open_error, device, melkaron::lastOpenDetail());
        printError(err, why.isEmpty() ? QStringLiteral("cannot open %1").arg(device) : why);
        return kExitPort;
    }

    auto d = std::make_unique<CQVDATA>();
    melkaron::DeviceSession session(*d);
    session.setVerifiesReads(inv.verify);
    melkaron::Editor editor(*d, session);
    std::unique_ptr<TracePrinter> trace;
    if (inv.trace) trace = std::make_unique<TracePrinter>(err);
    auto traceNow = [&] {
        if (trace) trace->pump();
    };
    Watch watch;
    watch.trace = trace.get();
    SetWaitHook(&watchWait, &watch);
    Outcome o;
    bool connected = false;
    // The command's own operations all succeeded: what goes wrong after them
    // (a port lost during the disconnect) does not undo that.
    bool finished = false;
    int status = LINK_NO_READY;
    melkaron::ReadFault connectFault = melkaron::ReadFault::None;
    const QString portName = device;
    session.run(inv.step, [&](melkaron::Device& device) {
        status = device.handshake(inv.model);
        traceNow();
        connected = d->connected != 0;
        if (!connected) connectFault = melkaron::lastExchangeFault(portName);
        if (connected && !halted()) {
            // This job is the session's only one: edits go out at once.
            editor.sendThrough(&device);
            o = runCommand(inv, device, editor, inputs);
            editor.sendThrough(nullptr);
            finished = o.ok();
            traceNow();
        }
        // Nothing more goes to a port that is gone.
        if (GetPortLost(nullptr)) return;
        if (interruptSignal()) {
            watch.interrupt.cleanUp(device);
        } else if (connected) {
            device.disconnect();
        }
    });
    SetWaitHook(nullptr, nullptr);
    AbortWaits(0);
    CloseConnection();
    trace.reset();

    for (const QString& note : o.notes) printError(err, QStringLiteral("note: ") + note);
    const bool lost = GetPortLost(nullptr) != 0;
    if (lost && !finished) {
        printError(err,
                   QStringLiteral("the port %1 went away (%2)").arg(device, portLostReason(device)),
                   o.report);
        return kExitPort;
    }
    if (interruptSignal()) {
        return interrupted(writesFile(inv.command)
                               ? QStringLiteral("; %1 was not written").arg(inv.file)
                               : QString(),
                           o.report);
    }
    if (!connected) {
        printError(err, QStringLiteral("connect: %1")
                            .arg(englishCause(QLatin1String(statusText(status)), connectFault)));
        return kExitDevice;
    }
    if (!o.ok()) {
        // What the unit reported still goes out (state), before the error.
        std::fwrite(o.output.constData(), 1, static_cast<size_t>(o.output.size()), out);
        std::fflush(out);
        printError(err, o.error, o.detail);
        return o.exit;
    }
    if (lost) {
        printError(err, QStringLiteral("note: the port %1 went away (%2) after the command")
                            .arg(device, portLostReason(device)));
    }
    if (writesFile(inv.command)) {
        if (auto r = melkaron::writeWholeFile(inv.file, o.fileData); !r) {
            const Outcome f = fileFailure(inv, r);
            printError(err, f.error);
            return f.exit;
        }
    }
    const size_t written =
        std::fwrite(o.output.constData(), 1, static_cast<size_t>(o.output.size()), out);
    if (std::fflush(out) != 0 || written != static_cast<size_t>(o.output.size())) {
        // The reader has gone (a closed pipe): nothing to tell it.
        if (errno == EPIPE) return interruptExitCode(SIGPIPE);
        printError(err, QStringLiteral("cannot write the output: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return kExitFile;
    }
    return kExitOk;
}

}  // namespace melkaronctl
