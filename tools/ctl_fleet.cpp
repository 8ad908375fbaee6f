/*
 * Backs up or restores several units at once, with one thread and one link per port. The main
 * thread redraws one progress line per unit every 100 ms until all have finished, then prints a
 * summary or JSON and lists the failures. Each Unit is shared between its thread and the main
 * thread, guarded by its mutex. A restore reads and checks every file before the port is opened. A
 * backup reads every part until two reads agree before it writes any file.
 */
#include "tools/ctl_fleet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "melkaron/core/backups.h"
#include "melkaron/core/codefile.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/portopen.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/unitloads.h"
#include "senlink/senlink.h"
#include "tools/ctl_common.h"
#include "tools/ctl_console.h"
#include "tools/ctl_json.h"
#include "tools/ctl_params.h"
#include "tools/ctl_signals.h"

namespace melkaronctl {

namespace {

namespace fs = std::filesystem;
using melkaron::Bytes;
using Lines = std::vector<std::string>;

// Bytes in one logo line. The logo file is two such lines, each ended by '\n', so 42 bytes.
constexpr int kLogoLine = 20;
constexpr auto kRedraw = std::chrono::milliseconds(100);

// What one unit's run has to say, read by the main thread for the progress
// lines while the unit's thread writes it.
struct Unit {
    std::string port;
    fs::path folder;  // DIR/<its folder>
    // Guards step, finished, ok, error, files and notes while the unit's thread runs and the main
    // thread reads them.
    std::mutex mutex;
    std::string step;  // what it does now
    bool finished = false;
    bool ok = false;
    std::string error;
    // Also what stoppedWords names as already restored when a restore stops midway.
    Lines files;  // written (backup) or written back (restore)
    Lines notes;
    // Created in runFleet and destroyed there only after every thread has joined.
    SenlinkLink* link = nullptr;
    InterruptWatch watch;  // on the unit's thread only
};

// Returns a copy, so the caller never holds the lock while using the text.
std::string stepOf(Unit& u) {
    std::lock_guard<std::mutex> lock(u.mutex);
    return u.step;
}

void setStep(Unit& u, const std::string& step) {
    std::lock_guard<std::mutex> lock(u.mutex);
    u.step = step;
}

// Interrupts end every link's wait; its operation then cancels.
void watchWait(void* context) { static_cast<Unit*>(context)->watch.onWait(); }

// A file in a folder as a message names it; an empty folder is the current
// one.
fs::path inFolder(const fs::path& folder, const std::string& name) {
    // The name goes through pathFromText, so it is turned from text into a path the same way on
    // every system.
    return (folder.empty() ? fs::path(".") : folder) / melkaron::pathFromText(name);
}

// The files of a restore, read and checked before the unit is asked for
// anything.
struct Files {
    Bytes memory;
    Bytes presets;
    Bytes infrared;
    Bytes serial;
    Bytes logo;  // 40 bytes
};

// A logo line as text for its check; fromGbk would stop at a NUL.
std::string logoText(const Bytes& line) {
    // Example: the bytes "AB", NUL, "C" become fromGbk("AB"), then '\0', then fromGbk("C"). A NUL
    // thus stays in the text for logoLineFault to see.
    std::string text;
    std::size_t start = 0;
    for (;;) {
        const auto nul =
            std::find(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(), 0);
        const auto end = static_cast<std::size_t>(nul - line.begin());
        text += melkaron::fromGbk(melkaron::midBytes(line, start, end - start));
        if (nul == line.end()) break;
        text += '\0';
        start = end + 1;
    }
    return text;
}

// Checks memory, presets, the infrared codes, the RS232 codes and the logo, in that order. The
// first failure stops the check and *why names that file's path.
bool readFiles(const Invocation& inv, const fs::path& folder, Files* f, std::string* why) {
    auto path = [&folder](const char* name) { return inFolder(folder, name); };
    auto failed = [&](const char* name, const std::string& text) {
        *why = melkaron::pathText(path(name)) + ": " + text;
        return false;
    };
    if (auto r = melkaron::loadMemoryFile(path(kMemoryFileName), f->memory); !r) {
        return failed(kMemoryFileName, r.message());
    }
    auto scratch = std::make_unique<CQVDATA>();
    if (auto r = melkaron::loadPanelPresetFile(path(kPresetsFileName), *scratch); !r) {
        return failed(kPresetsFileName, r.message());
    }
    // The presets kept are re-encoded from the parsed record, not the file's raw bytes.
    f->presets = melkaron::encodePanelPresetFile(*scratch);
    for (const bool infrared : {true, false}) {
        const char* name = infrared ? kInfraredFileName : kSerialFileName;
        melkaron::FileResult file;
        Lines duplicates;
        Bytes& table = infrared ? f->infrared : f->serial;
        table = codeTableOf(path(name), infrared, inv.english, &file, &duplicates);
        if (!file) return failed(name, file.message());
        if (table.empty())
            return failed(name, "holds duplicate codes: " + joined(duplicates, "; "));
    }
    Bytes logo;
    // Asks for one byte more than a valid file holds: a longer file then reads 43 bytes and fails
    // the size check below.
    if (auto r = melkaron::readFileHead(path(kLogoFileName), 2 * (kLogoLine + 1) + 1, logo); !r) {
        return failed(kLogoFileName, r.message());
    }
    // The byte right after the first line and the last byte must both be '\n'.
    if (logo.size() != 2 * (kLogoLine + 1) || logo[kLogoLine] != '\n' || logo.back() != '\n') {
        return failed(kLogoFileName, "must hold two lines of 20 bytes");
    }
    f->logo = melkaron::midBytes(logo, 0, kLogoLine);
    melkaron::appendBytes(f->logo, melkaron::midBytes(logo, kLogoLine + 1, kLogoLine));
    // The rule of `logo set`: what the display cannot show never reaches it.
    for (const int line : {0, 1}) {
        const std::string why =
            logoLineFault(logoText(melkaron::midBytes(f->logo, line * kLogoLine, kLogoLine)),
                          "line " + std::to_string(line + 1));
        if (!why.empty()) return failed(kLogoFileName, why);
    }
    return true;
}

// A failed step's words: the operation's status, or what could not be read.
std::string statusWords(const std::string& what, int status) {
    const std::string text = statusText(status);
    // OK and not-connected are not failed exchanges, so they take the plain text. Any other status
    // gets the cause appended.
    if (status == LINK_OK || status == LINK_NOT_CONNECTED) return what + ": " + text;
    return what + ": " + englishCause(text, melkaron::failedExchangeFault());
}

// A failed flag operation's words, from how its transaction ended.
std::string flagWords(const std::string& what) {
    // Reads the outcome of the last transaction, so it must come right after the flag operation
    // that failed.
    SenlinkOutcome o{};
    SenlinkLastOutcome(&o);
    switch (o.end) {
        case SENLINK_END_NO_READY:
            return statusWords(what, LINK_NO_READY);
        case SENLINK_END_NOT_TAKEN:
            return statusWords(what, LINK_NO_ACK);
        default:
            return what + ": the unit's answer did not come or could not be read";
    }
}

// A verified read's failure: the step's status, or reads that never agreed.
std::string readWords(const std::string& what, const melkaron::VerifiedRead& r, bool flag) {
    // A status of OK on a failed read means the reads ran but never agreed. The flag choice picks
    // the words for parts read by flag operations (infrared, RS232, logo).
    if (r.status != LINK_OK) return flag ? flagWords(what) : statusWords(what, r.status);
    return what +
           ": could not be read: " + melkaron::faultTextIn(melkaron::ReadFault::Disagreed, true);
}

// These files are a venue's way back: each part is read until two reads
// agree, as the backups before a load are.
bool backUp(melkaron::Device& device, Unit& u, std::string* why) {
    // The verified reads of the infrared and RS232 codes hand back no bytes here, so those two
    // files are encoded from this record.
    CQVDATA& d = device.record();
    // The folder's old files stay as they are until every part is in.
    auto failed = [why](const std::string& what, const melkaron::VerifiedRead& r, bool flag) {
        *why = readWords(what, r, flag) + "; no file was written";
        return false;
    };
    Bytes image;
    setStep(u, "memory");
    if (const auto r = melkaron::readMemoryVerified(device, &image); !r.ok()) {
        return failed("memory", r, false);
    }
    setStep(u, "presets");
    // The presets go into a separate record, not the device's own.
    auto unit = std::make_unique<CQVDATA>();
    if (const auto r = melkaron::readPresetsVerified(device, unit.get()); !r.ok()) {
        return failed("presets", r, false);
    }
    const Bytes presets = melkaron::encodePanelPresetFile(*unit);
    setStep(u, "infrared codes");
    if (const auto r = melkaron::readInfraredVerified(device); !r.ok()) {
        return failed("infrared codes", r, true);
    }
    setStep(u, "RS232 codes");
    if (const auto r = melkaron::readSerialCodesVerified(device); !r.ok()) {
        return failed("RS232 codes", r, true);
    }
    setStep(u, "logo");
    Bytes logo;
    if (const auto r = melkaron::readLogoVerified(device, &logo); !r.ok()) {
        return failed("logo", r, true);
    }
    // Interrupted after the last read: still no file.
    if (interruptSignal()) return false;
    // All read: now the files, each whole or not at all.
    Bytes logoFile = melkaron::midBytes(logo, 0, kLogoLine);
    logoFile.push_back('\n');
    melkaron::appendBytes(logoFile, melkaron::midBytes(logo, kLogoLine, kLogoLine));
    logoFile.push_back('\n');
    // Every file is encoded before the folder is touched, so a failed read never leaves part of a
    // backup.
    const std::pair<const char*, Bytes> files[] = {
        {kMemoryFileName, melkaron::encodeMemoryFile(image)},
        {kPresetsFileName, presets},
        {kInfraredFileName, melkaron::encodeInfraredCodeFile(d)},
        {kSerialFileName, melkaron::encodeSerialCodeFile(d)},
        {kLogoFileName, logoFile},
    };
    setStep(u, "writing");
    std::error_code ec;
    // The error code is ignored here: is_directory decides whether the folder is usable.
    fs::create_directories(u.folder, ec);
    if (!fs::is_directory(u.folder, ec)) {
        *why = "cannot make the folder " + melkaron::pathText(u.folder);
        return false;
    }
    for (const auto& [name, data] : files) {
        const fs::path path = inFolder(u.folder, name);
        // A failed write stops the loop. Files written before it stay on disk and are listed in
        // u.files.
        if (auto r = melkaron::writeWholeFile(path, data); !r) {
            *why = melkaron::pathText(path) + ": " + r.message();
            return false;
        }
        std::lock_guard<std::mutex> lock(u.mutex);
        u.files.push_back(melkaron::pathText(path));
    }
    return true;
}

bool restore(melkaron::Device& device, const Files& files, Unit& u, std::string* why) {
    // The order is a memory backup, then memory, presets, infrared, RS232 and logo. Each part that
    // succeeds is recorded through done, so a stop midway can name what went back.
    CQVDATA& d = device.record();
    auto done = [&u](const std::string& what) {
        std::lock_guard<std::mutex> lock(u.mutex);
        u.files.push_back(what);
    };
    // The unit's memory as it is goes into a backup of its own first.
    setStep(u, "memory backup");
    Bytes before;
    if (const auto r = melkaron::readMemoryVerified(device, &before); !r.ok()) {
        *why = readWords("the memory could not be read for the backup", r, false) +
               "; nothing was written";
        return false;
    }
    // The pre-restore backups go into a subfolder of the backup folder named from the port, so
    // units do not share one.
    const fs::path backups = inFolder(melkaron::backupFolder(), unitFolderName(u.port));
    const melkaron::BackupResult backup = melkaron::writeMemoryBackup(before, backups);
    if (!backup.ok()) {
        *why = "the backup of the memory could not be written: " + backup.file.message() +
               "; nothing was written";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        u.notes.push_back("backup of the memory before the restore: " +
                          melkaron::pathText(backup.path));
    }
    setStep(u, "memory");
    if (const int st = device.loadMemory(files.memory); st != LINK_OK) {
        *why = statusWords("memory", st) + " (" + memoryLoadProgress() + ")";
        return false;
    }
    done("memory");
    setStep(u, "presets");
    // After the connect: InitData has reset the slots.
    melkaron::decodePanelPresetFile(files.presets, d);
    if (const int st = device.writePresets(); st != LINK_OK) {
        *why = statusWords("presets", st);
        return false;
    }
    done("presets");
    setStep(u, "infrared codes");
    if (!device.writeInfrared(files.infrared)) {
        *why = flagWords("infrared codes");
        return false;
    }
    done("infrared codes");
    setStep(u, "RS232 codes");
    if (!device.writeSerialCodes(files.serial)) {
        *why = flagWords("RS232 codes");
        return false;
    }
    done("RS232 codes");
    setStep(u, "logo");
    // Checked as `logo set` checks it: it goes out the same way.
    if (const int st = device.writeLogo(melkaron::midBytes(files.logo, 0, kLogoLine),
                                        melkaron::midBytes(files.logo, kLogoLine));
        st != LINK_OK) {
        *why = statusWords("logo", st);
        return false;
    }
    done("logo");
    return true;
}

// What a unit stopped midway (an interrupt, a lost port: `words`) has done:
// a backup writes nothing unless it got to writing; a restore names the
// parts that went back.
std::string stoppedWords(const Invocation& inv, Unit& u, const std::string& step,
                         std::string words) {
    // `step` is the step that was running when the unit stopped, such as "memory" or "logo".
    if (!step.empty()) words += " during " + step;
    if (inv.command == Command::Backup) return words + "; no file was written";
    std::lock_guard<std::mutex> lock(u.mutex);
    if (u.files.empty()) {
        words += "; nothing was restored";
    } else {
        words += "; restored: " + joined(u.files, ", ");
    }
    // Only a stop during the memory step adds the load's progress, since the memory step is the
    // block load that progress counts.
    if (step == "memory") words += " (" + memoryLoadProgress() + ")";
    return words;
}

// One unit, start to end, on the calling thread and the unit's own link.
void runUnit(const Invocation& inv, Unit& u) {
    // why stays empty when ok ends true. Every path sets ok and why, and they are published
    // together at the end.
    std::string why;
    bool ok = false;
    Files files;
    if (inv.command == Command::Restore && !readFiles(inv, u.folder, &files, &why)) {
        why += "; nothing was sent";
    } else if (interruptSignal()) {
        why = std::string(interruptWord(interruptSignal())) + "; nothing was sent";
    } else {
        setStep(u, "opening the port");
        // The open's error code and detail feed portFailureDetail. If that yields nothing, a plain
        // "cannot open" text is used.
        if (!SenlinkLinkOpen(u.link, u.port.c_str())) {
            char detail[512];
            const int error = SenlinkLinkOpenError(u.link, detail, sizeof detail);
            why = melkaron::portFailureDetail(error, u.port, detail);
            if (why.empty()) why = "cannot open " + u.port;
        } else {
            SenlinkLinkScope scope(u.link);
            // The hook receives this Unit, so each wait of the link goes through watchWait to the
            // unit's InterruptWatch.
            SenlinkLinkSetWaitHook(u.link, &watchWait, &u);
            auto d = std::make_unique<CQVDATA>();
            melkaron::Device device(*d);
            setStep(u, "connecting");
            const int status = device.handshake(inv.model);
            // The record's connected flag, not the returned status, decides whether the handshake
            // worked.
            if (!d->connected) {
                why = statusWords("connect", status);
            } else {
                ok = inv.command == Command::Backup ? backUp(device, u, &why)
                                                    : restore(device, files, u, &why);
            }
            // Captured before the clean-up or disconnect, so the words below name the step that
            // was running.
            const std::string step = stepOf(u);
            // Nothing more goes to a port that is gone; an interrupted unit
            // is disconnected all the same, as far as it answers.
            if (!SenlinkLinkGetPortLost(u.link, nullptr)) {
                if (interruptSignal()) {
                    u.watch.cleanUp(device);
                } else if (d->connected) {
                    device.disconnect();
                }
            }
            int osError = 0;
            // A lost port takes precedence over an interrupt. Neither rewrites why when the unit
            // succeeded.
            if (SenlinkLinkGetPortLost(u.link, &osError) && !ok) {
                why = stoppedWords(
                    inv, u, step,
                    "the port went away (" + melkaron::portLostReason(u.port, osError) + ")");
            } else if (interruptSignal() && !ok) {
                why = stoppedWords(inv, u, step, interruptWord(interruptSignal()));
            }
            // The hook is cleared before the link closes because its context is this Unit.
            SenlinkLinkSetWaitHook(u.link, nullptr, nullptr);
            SenlinkLinkClose(u.link);
        }
    }
    // finished is set under the same lock as the result, so the main thread never sees finished
    // without ok and error.
    std::lock_guard<std::mutex> lock(u.mutex);
    u.ok = ok;
    u.error = why;
    u.finished = true;
    u.step = ok ? "done" : "failed";
}

// The progress lines on a terminal: one a unit, redrawn in place.
class Progress {
public:
    // m_on is decided once: off a terminal, draw does nothing at all.
    Progress(std::FILE* err, std::vector<std::unique_ptr<Unit>>& units)
        : m_err(err), m_units(units), m_on(redrawsInPlace(err)) {}

    void draw() {
        if (!m_on) return;
        std::string text;
        // After the first drawing, the cursor moves up one line per unit to overwrite the old
        // block: three units give "\033[3A".
        if (m_drawn) text += "\033[" + std::to_string(m_units.size()) + "A";
        for (auto& u : m_units) {
            std::string line = u->port + "  " + stepOf(*u);
            int done = 0, total = 0;
            // A block count is shown only while the link reports a transfer with a total above
            // zero.
            if (SenlinkLinkGetTransferProgress(u->link, &done, &total) && total > 0) {
                line += " " + std::to_string(done) + "/" + std::to_string(total);
            }
            // Return to the line's start and clear it, so a shorter step text leaves no leftovers.
            text += "\r\033[K" + line + "\n";
        }
        writeText(m_err, text);
        m_drawn = true;
    }

private:
    std::FILE* m_err;
    std::vector<std::unique_ptr<Unit>>& m_units;
    const bool m_on;
    bool m_drawn = false;
};

std::string doneLine(const Invocation& inv, const Unit& u) {
    return u.port + (inv.command == Command::Backup ? ": backed up into " : ": restored from ") +
           melkaron::pathText(u.folder) + "\n";
}

}  // namespace

std::string unitFolderName(const std::string& port) {
    std::string name;
    for (const char c : port) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-';
        // A run of others is one '_'; none leads ("/dev/ttyUSB0" is
        // "dev_ttyUSB0", "tcp://h:1" "tcp_h_1").
        if (keep) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    // An empty name or one starting with '.' gets the prefix "port": "/" becomes "port" and ".x"
    // becomes "port.x".
    if (name.empty() || name[0] == '.') name = "port" + name;
    return name;
}

int runFleet(const Invocation& inv, std::FILE* out, std::FILE* err) {
    std::vector<std::unique_ptr<Unit>> units;
    std::vector<fs::path> folders;
    for (const std::string& port : inv.ports) {
        auto u = std::make_unique<Unit>();
        u->port = port;
        u->folder = inFolder(inv.file, unitFolderName(port));
        // Distinct ports can map to the same folder, as "/dev/ttyUSB0" and "dev/ttyUSB0" both do.
        // That is a usage error, raised before any thread starts.
        if (std::find(folders.begin(), folders.end(), u->folder) != folders.end()) {
            writeText(err, "melkaronctl: " + inv.step + ": two ports would share the folder " +
                               melkaron::pathText(u->folder) + "\n");
            return kExitUsage;
        }
        folders.push_back(u->folder);
        u->link = SenlinkLinkCreate();
        if (!u->link) {
            writeText(err, "melkaronctl: out of memory\n");
            return kExitPort;
        }
        units.push_back(std::move(u));
    }
    if (inv.command == Command::Backup) {
        std::error_code ec;
        // A backup needs a folder to write into. An empty path fails, as does one that cannot be
        // made a directory.
        if (!inv.file.empty()) fs::create_directories(inv.file, ec);
        if (inv.file.empty() || !fs::is_directory(inv.file, ec)) {
            writeText(err, "melkaronctl: backup: cannot make the folder " +
                               melkaron::pathText(inv.file) + "\n");
            return kExitFile;
        }
    }

    std::vector<std::thread> threads;
    // Each thread holds a reference to its unique_ptr in units, so units must not change while
    // threads run.
    for (auto& u : units) threads.emplace_back([&inv, &u] { runUnit(inv, *u); });
    Progress progress(err, units);
    // The loop draws once more after all units have finished, so the last lines show "done" or
    // "failed".
    for (;;) {
        bool all = true;
        for (auto& u : units) {
            std::lock_guard<std::mutex> lock(u->mutex);
            all = all && u->finished;
        }
        progress.draw();
        if (all) break;
        std::this_thread::sleep_for(kRedraw);
    }
    for (std::thread& t : threads) t.join();

    int failed = 0;
    Json json = Json::array();
    std::string summary;
    for (auto& u : units) {
        for (const std::string& note : u->notes) {
            writeText(err, "melkaronctl: note: " + u->port + ": " + note + "\n");
        }
        if (!u->ok) ++failed;
        Json o = Json::object({
            {"port", u->port},
            {"folder", melkaron::pathText(u->folder)},
            {"ok", u->ok},
            {inv.command == Command::Backup ? "files" : "restored", Json(u->files)},
        });
        if (!u->ok) o["error"] = u->error;
        json.push_back(o);
        if (u->ok) summary += doneLine(inv, *u);
    }
    // Safe to destroy only now: every thread has joined, and the progress lines no longer query
    // the links.
    for (auto& u : units) SenlinkLinkDestroy(u->link);

    // Standard output gets either the JSON of every unit or the done lines of the units that
    // succeeded.
    writeText(out, inv.json ? jsonText(json) : summary);
    // An interrupt decides the exit code ahead of any failure count, and every unit is reported.
    if (const int signal = interruptSignal()) {
        // Every unit, as the single commands say what an interrupt left.
        std::string lines = "melkaronctl: " + inv.step + ": " + interruptWord(signal) + "\n";
        for (auto& u : units) {
            lines += "  " + (u->ok ? doneLine(inv, *u) : u->port + ": " + u->error + "\n");
        }
        writeText(err, lines);
        return interruptExitCode(signal);
    }
    if (failed > 0) {
        std::string lines = "melkaronctl: " + inv.step + ": " + std::to_string(failed) + " of " +
                            std::to_string(units.size()) + " units failed:\n";
        for (auto& u : units) {
            if (!u->ok) lines += "  " + u->port + ": " + u->error + "\n";
        }
        writeText(err, lines);
    }
    return failed > 0 ? kExitSomeUnitsFailed : kExitOk;
}

}  // namespace melkaronctl
