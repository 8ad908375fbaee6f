/*
 * Runs the program's unit operations as jobs on the document's session and hands each outcome to a
 * callback. These cover connect, read, store, file load and save, lock and unlock, logo, code
 * tables, presets and panel send steps. runThen is the common path: a job that runs at once
 * reports straight away, and one queued behind another job reports through the Poster, outside
 * that job. Checks that need no unit, such as the open port, locks, file targets and logo
 * characters, answer before any job is queued. Connect and read keep the record aside, so a failed
 * or declined attempt leaves the panel as it was.
 */
#include "melkaron/core/unitflows.h"

#include <utility>

#include "melkaron/core/codefile.h"
#include "melkaron/core/editor.h"
#include "melkaron/core/edittarget.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"
#include "melkaron/core/recordcheck.h"
#include "melkaron/core/texts.h"
#include "melkaron/core/tovardoc.h"
#include "melkaron/core/transfer.h"

namespace melkaron {

namespace {

// Width of a stored program or preset name in GBK bytes; storedName cuts names to it.
constexpr std::size_t kStoredNameBytes = 16;

// Trailing blanks as a name field pads them: ASCII white space, the
// no-break space and the ideographic space GBK has.
std::string trimmedRight(std::string text) {
    // Strips one trailing blank per pass until none is left, so a name ending in a tab, a space
    // and an ideographic space comes back bare.
    for (;;) {
        if (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
            text.pop_back();
        } else if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\xC2\xA0") == 0) {
            text.resize(text.size() - 2);
        } else if (text.size() >= 3 && text.compare(text.size() - 3, 3, "\xE3\x80\x80") == 0) {
            text.resize(text.size() - 3);
        } else {
            return text;
        }
    }
}

// A password handed to a job: one copy, wiped when the job is done with it
// (or is dropped without running).
using Secret = std::shared_ptr<const Bytes>;
Secret keepSecret(Bytes& bytes) {
    // The deleter wipes the copy before freeing it, so the bytes are cleared when the last job or
    // completion holding the pointer lets go; a shared_ptr lets std::function copy the lambda
    // without copying the password.
    Secret secret(new Bytes(bytes), [](const Bytes* b) {
        wipeBytes(*const_cast<Bytes*>(b));
        delete b;
    });
    // The caller's buffer is cleared at once; only the held copy remains.
    wipeBytes(bytes);
    return secret;
}

}  // namespace

Poster inlinePoster() {
    // Runs the completion at once, in whatever context the job finished in.
    return [](std::function<void()> call) { call(); };
}

std::array<uint8_t, 2> lockMasks(const uint8_t unit[2], const uint8_t chosen[2]) {
    // The low kLockMicBits of byte 0 and the low kLockMusicBits of byte 1 come from the choice,
    // and the higher bits keep the unit's. For a 3-bit field the mask is 0x07: unit 0xA8 and
    // chosen 0x05 give (0xA8 & 0xF8) | 0x05 = 0xAD.
    constexpr uint8_t mic = (1u << kLockMicBits) - 1;
    constexpr uint8_t music = (1u << kLockMusicBits) - 1;
    return {static_cast<uint8_t>((unit[0] & ~mic) | (chosen[0] & mic)),
            static_cast<uint8_t>((unit[1] & ~music) | (chosen[1] & music))};
}

UnlockOutcome unlockPanel(Device& device, const Bytes& password) {
    CQVDATA& d = device.record();
    // A wrong password gets no answer, nor does a lost reply: the unit's
    // state tells them apart.
    const ChangeResult r = unlockPanelChecked(device, password);
    UnlockOutcome out;
    out.status = r.status;
    switch (r.outcome) {
        case ChangeOutcome::Done:
            out.end = UnlockEnd::Unlocked;
            break;
        case ChangeOutcome::CheckedDone:
            out.end = UnlockEnd::FoundUnlocked;
            break;
        case ChangeOutcome::CheckedNotDone:
            out.end = UnlockEnd::WrongPassword;
            break;
        case ChangeOutcome::Unknown:
            out.end = UnlockEnd::Unknown;
            break;
        // Any other outcome counts as Refused.
        default:
            out.end = UnlockEnd::Refused;
            break;
    }
    // Only an ok outcome clears the record's lock masks and marks the panel unlocked; every other
    // end marks it locked again.
    if (out.ok()) {
        d.lock_mask[0] = 0;
        d.lock_mask[1] = 0;
        d.panel_unlocked = 1;
    } else {
        d.panel_unlocked = 0;
    }
    return out;
}

UnitFlows::UnitFlows(CTovarDoc& doc, Poster post) : m_doc(doc), m_post(std::move(post)) {}

template <typename Result>
void UnitFlows::runThen(const std::string& name, std::function<Result(Device&)> job,
                        std::function<void(Result)> done) {
    // Result and flag are shared because a queued job runs after this call has returned.
    auto result = std::make_shared<Result>();
    auto inside = std::make_shared<bool>(true);
    // While run has not returned, inside is true, so a job run at once leaves the completion to
    // the direct call below; a job run later sees false and posts it.
    const bool ranNow = m_doc.session().run(name, [this, job, done, result, inside](Device& d) {
        *result = job(d);
        // Queued behind another job: the rest follows once that is over,
        // outside its wait.
        if (!*inside && done) m_post([done, result] { done(*result); });
    });
    *inside = false;
    // The job ran inside run: its result is ready and done is called here, on the caller's side.
    if (ranNow && done) done(*result);
}

void UnitFlows::setModel(int code) { m_doc.data().model = static_cast<uint8_t>(code); }

void UnitFlows::connect(int modelCode, std::function<UnsavedAnswer()> askUnsaved,
                        std::function<void(const ConnectOutcome&)> done) {
    // Without an open port there is nobody to ask.
    if (!npTTYInfo || npTTYInfo->port_handle < 0) {
        // No job is queued; the outcome comes back before this returns.
        ConnectOutcome out;
        out.end = ConnectOutcome::End::PortNotOpen;
        done(out);
        return;
    }
    // The connect resets the record before the unit answers: what the panel
    // held is kept aside, so that nothing of it is lost.
    auto kept = std::make_shared<const CQVDATA>(m_doc.data());
    // Read before the connect, whose reset would otherwise change the document's state.
    const bool unsaved = m_doc.isModified();
    runThen<ConnectResult>(
        loadText(1154), [modelCode](Device& device) { return device.connect(modelCode); },
        [this, kept, unsaved, askUnsaved, done](const ConnectResult& r) {
            finishConnect(r, kept, unsaved, askUnsaved, done);
        });
}

void UnitFlows::finishConnect(const ConnectResult& r, std::shared_ptr<const CQVDATA> kept,
                              bool unsaved, const std::function<UnsavedAnswer()>& askUnsaved,
                              const std::function<void(const ConnectOutcome&)>& done) {
    ConnectOutcome out;
    out.result = r;
    // End is Cancelled when stopped, otherwise NoAnswer.
    if (r.cancelled || !r.connected) {
        // A connect that failed or was stopped changes nothing: the panel's
        // values and the unsaved mark stay.
        m_doc.restoreRecord(*kept);
        out.end = r.cancelled ? ConnectOutcome::End::Cancelled : ConnectOutcome::End::NoAnswer;
        done(out);
        return;
    }
    auto unit = std::make_shared<const CQVDATA>(m_doc.data());
    out.unit = unit;
    // Only a state read can differ, and only a differing unsaved panel makes the user choose.
    const bool differs = r.stateRead && !differences(*unit, *kept).empty();
    if (unsaved && differs && askUnsaved) {
        const UnsavedAnswer answer = askUnsaved();
        if (answer == UnsavedAnswer::Cancel) {
            // Offline again, with the panel as it was.
            m_doc.session().run(loadText(1109), [](Device& device) { device.disconnect(); });
            m_doc.restoreRecord(*kept);
            out.end = ConnectOutcome::End::Declined;
            done(out);
            return;
        }
        // Any answer other than Cancel or SendPanel keeps the unit's values.
        out.sendPanel = answer == UnsavedAnswer::SendPanel;
    }
    // Without the unit's settings the connect's reset would leave neither
    // them nor the user's: the panel keeps its own, marked as not read.
    const bool keepPanel = out.sendPanel || !r.stateRead;
    // The panel's live values go back over the unit's when it is to be sent or the state could not
    // be read.
    if (keepPanel) copyLiveValues(*kept, m_doc.data());
    m_doc.editor().recordReplaced();
    // Until the send has gone through whole, the unit holds its own values.
    m_doc.setNotOnUnit(keepPanel);
    // An untitled document mirrors the unit now; one opened from a file
    // counts as changed where the unit's values differ from the file.
    if (!unsaved && (m_doc.path().empty() || !r.stateRead)) m_doc.markClean();
    out.unread = unreadParts(r);
    // When the panel is to be sent, its values replace the unit's, so the unit's out-of-range
    // findings are not reported.
    if (!out.sendPanel) out.outOfRange = r.outOfRange;
    out.end = ConnectOutcome::End::Connected;
    done(out);
}

void UnitFlows::readFromUnit(std::function<bool()> confirm,
                             std::function<void(const ReadOutcome&)> done) {
    if (!m_doc.data().connected) {
        ReadOutcome out;
        // Not connected counts as declined, with no job queued.
        out.declined = true;
        done(out);
        return;
    }
    // Only values that are not on the unit are lost by a read; what is not
    // saved to a file stays unsaved.
    if (m_doc.notOnUnit() && confirm && !confirm()) {
        ReadOutcome out;
        out.declined = true;
        done(out);
        return;
    }
    // Taken before the read, which changes the record and its modified mark.
    const bool cleanUntitled = m_doc.path().empty() && !m_doc.isModified();
    // What the unit holds now, without the connect's reset: a read that
    // fails leaves the panel as it was.
    auto unit = std::make_shared<CQVDATA>(m_doc.data());
    struct StateRead {
        int ok = 0;
        ReadFault fault = ReadFault::None;
    };
    struct ListRead {
        ReadFault directory = ReadFault::None;
        ReadFault presets = ReadFault::None;
    };
    runThen<StateRead>(
        loadText(kTextReadingUnit),
        [unit](Device& device) {
            StateRead s;
            s.ok = device.readState(*unit);
            if (!s.ok) s.fault = device.lastReadFault();
            return s;
        },
        [this, unit, cleanUntitled, done](StateRead s) {
            // Shared so the second job's completion can finish the outcome the first one started.
            auto out = std::make_shared<ReadOutcome>();
            out->stateRead = s.ok != 0;
            if (s.ok) {
                // Out-of-range values are listed before clamping changes them.
                out->outOfRange = checkUnitState(*unit);
                clampUnitState(*unit);
                m_doc.restoreRecord(*unit);
                m_doc.session().noteStateTaken();
                m_doc.setNotOnUnit(false);
            }
            // The directory and presets are read even when the state read failed.
            runThen<ListRead>(
                loadText(kTextReadingUnit),
                [](Device& device) {
                    ListRead l;
                    if (!device.refreshPrograms()) l.directory = device.lastReadFault();
                    // Presets that the connect could not read are tried again too.
                    if (!device.presetsKnown() && device.readPresets() != LINK_OK) {
                        l.presets = device.lastReadFault();
                        // A failed preset read with no recorded fault is reported as NoReply, so
                        // it always shows as unread.
                        if (l.presets == ReadFault::None) l.presets = ReadFault::NoReply;
                    }
                    return l;
                },
                [this, out, s, cleanUntitled, done](ListRead l) {
                    // Only a document that was untitled and clean before the read is marked clean.
                    if (cleanUntitled) m_doc.markClean();
                    out->unread = unreadParts(s.fault, l.directory, l.presets);
                    done(*out);
                });
        });
}

void UnitFlows::disconnect(std::function<void()> done) {
    runThen<int>(
        loadText(1109), [](Device& device) { return device.disconnect(); },
        [done](int) {
            if (done) done();
        });
}

void UnitFlows::recallDefaultEffect(int k, std::function<void(bool)> done) {
    // A locked mic effect answers false with no job queued.
    if (isLocked(m_doc.data(), kLockMicEffect)) {
        done(false);
        return;
    }
    runThen<int>(
        loadText(1109),
        [this, k](Device& device) {
            device.recallDefaultEffect(k);
            // The editor learns that the record was replaced wholesale.
            m_doc.editor().recordReplaced();
            return 1;
        },
        [done](int) { done(true); });
}

StoreChecks UnitFlows::programStoreChecks(int slot) const {
    const CQVDATA& d = m_doc.data();
    StoreChecks c;
    // A slot out of range gives default checks.
    if (slot < 0 || slot >= kProgramSlots) return c;
    // stateUnknown is set when the session does not know the unit's state.
    c.stateUnknown = !m_doc.session().stateKnown();
    // A list the unit did not give may hide a program in any slot.
    c.mayOverwrite = d.prog_used[slot] || !m_doc.session().programsKnown();
    c.proposedName = trimmedRight(fromGbk(d.prog_name[slot], sizeof d.prog_name[slot]));
    // An empty stored name proposes the default name instead.
    if (c.proposedName.empty()) c.proposedName = "Memory";
    return c;
}

Bytes UnitFlows::storedName(const std::string& name, bool preset) {
    std::string trimmed = trimmedRight(name);
    // A blank name is replaced by a default; toGbk fits the result to the stored width.
    if (trimmed.empty()) trimmed = preset ? "Preset" : "Memory";
    return toGbk(trimmed, kStoredNameBytes);
}

void UnitFlows::storeProgram(int slot, const std::string& name, std::function<void(bool)> done) {
    const Bytes gbk = storedName(name, false);
    runThen<int>(
        loadText(1156), [slot, gbk](Device& device) { return device.storeProgram(slot, gbk); },
        [done](int ok) { done(ok != 0); });
}

std::string UnitFlows::presetNameToStore(int slot) {
    if (slot < 0 || slot >= kPresetSlots) return "Preset";
    CQVDATA& d = m_doc.data();
    char* chinese = d.eff_list_cn[slot];
    // The slot's Chinese name is trimmed and written back into its field, which holds
    // kStoredNameBytes + 1 bytes.
    const std::string cut = trimmedRight(fromGbk(chinese, kStoredNameBytes));
    copyGbkToField(cut.empty() ? fromGbk(chinese, 1) : cut, chinese, kStoredNameBytes + 1);
    // The proposal follows the current language.
    const char* current = isEnglish() ? d.eff_list[slot] : d.eff_list_cn[slot];
    std::string proposed = trimmedRight(fromGbk(current, sizeof d.eff_list[slot]));
    return proposed.empty() ? std::string("Preset") : proposed;
}

void UnitFlows::storePreset(int slot, const std::string& name, std::function<void(bool)> done) {
    const Bytes gbk = storedName(name, true);
    runThen<int>(
        loadText(1156), [slot, gbk](Device& device) { return device.storePreset(slot, gbk); },
        [done](int ok) { done(ok != 0); });
}

void UnitFlows::eraseAllPrograms(std::function<void(bool)> done) {
    runThen<int>(
        loadText(1158), [](Device& device) { return device.eraseAllPrograms(); },
        [done](int ok) { done(ok != 0); });
}

void UnitFlows::saveFromUnit(const std::filesystem::path& path, int textId,
                             std::function<int(Device&)> read, std::function<FileResult()> write,
                             std::function<void(const FileFlowOutcome&)> done) {
    // A target that cannot be written is said before the unit is read.
    if (FileResult r = checkSaveTarget(path); !r) {
        FileFlowOutcome out;
        out.end = FileFlowEnd::FileFault;
        out.file = std::move(r);
        done(out);
        return;
    }
    runThen<FileFlowOutcome>(
        loadText(textId),
        [read, write](Device& device) {
            FileFlowOutcome out;
            // The unit first: a failed transfer never touches the file.
            out.status = read(device);
            if (out.status != LINK_OK) {
                out.end = FileFlowEnd::UnitFault;
                // The unit's read fault goes with the status, and the file is not written.
                out.fault = device.lastReadFault();
                return out;
            }
            out.file = write();
            // A write failure sets FileFault; the end otherwise keeps its default.
            if (!out.file) out.end = FileFlowEnd::FileFault;
            return out;
        },
        done);
}

void UnitFlows::loadIntoUnit(std::function<FileResult()> readFile,
                             std::function<UnitLoad(Device&)> load,
                             std::function<void(const FileFlowOutcome&)> done) {
    FileFlowOutcome out;
    // A lock and an unreadable file both fail before any job is queued; the lock is checked first.
    if (const LockBit lock = loadBlockedBy(); lock != kNoLock) {
        out.end = FileFlowEnd::Locked;
        out.lock = lock;
        done(out);
        return;
    }
    if (FileResult r = readFile(); !r) {
        out.end = FileFlowEnd::FileFault;
        out.file = std::move(r);
        done(out);
        return;
    }
    runThen<FileFlowOutcome>(
        loadText(1250),
        [this, load](Device& device) {
            FileFlowOutcome o;
            // What the unit holds now is kept first, so a wrong file can be undone.
            o.load = load(device);
            // The editor is told only when the load ran.
            if (o.load.ran) m_doc.editor().recordReplaced();
            return o;
        },
        done);
}

LockBit UnitFlows::loadBlockedBy() const {
    // Only the mic program lock blocks a file load.
    return isLocked(m_doc.data(), kLockMicProg) ? kLockMicProg : kNoLock;
}

void UnitFlows::saveMemoryFile(const std::filesystem::path& path,
                               std::function<void(const FileFlowOutcome&)> done) {
    // Shared by both lambdas: the read fills the image and the write saves it.
    auto image = std::make_shared<Bytes>();
    saveFromUnit(
        path, 1251, [image](Device& device) { return device.saveMemory(image.get()); },
        [path, image] { return melkaron::saveMemoryFile(path, *image); }, std::move(done));
}

void UnitFlows::loadMemoryFile(const std::filesystem::path& path,
                               std::function<void(const FileFlowOutcome&)> done) {
    // The file fills the image before the job; the job then loads it into the unit.
    auto image = std::make_shared<Bytes>();
    loadIntoUnit([path, image] { return melkaron::loadMemoryFile(path, *image); },
                 [image](Device& device) { return loadMemoryIntoUnit(device, *image); },
                 std::move(done));
}

void UnitFlows::savePresetsFile(const std::filesystem::path& path,
                                std::function<void(const FileFlowOutcome&)> done) {
    saveFromUnit(
        path, 1251, [](Device& device) { return device.readPresets(); },
        [this, path] { return savePanelPresetFile(path, m_doc.data()); }, std::move(done));
}

void UnitFlows::loadPresetsFile(const std::filesystem::path& path,
                                std::function<void(const FileFlowOutcome&)> done) {
    // Read aside: the record takes the file only with the load.
    auto file = std::make_shared<CQVDATA>(m_doc.data());
    loadIntoUnit([path, file] { return loadPanelPresetFile(path, *file); },
                 [file](Device& device) { return loadPresetsIntoUnit(device, *file); },
                 std::move(done));
}

void UnitFlows::lock(Bytes password, const uint8_t chosen[2], std::function<void(int)> done) {
    // Built from the unit's current masks, so only the chosen bits change.
    const std::array<uint8_t, 2> masks = lockMasks(m_doc.data().lock_mask_unit, chosen);
    // The password is moved into the held copy; the caller's bytes are wiped.
    const Secret secret = keepSecret(password);
    runThen<int>(
        loadText(1166),
        [secret, masks](Device& device) {
            // The lock frame carries the items chosen; the record keeps them
            // only when the lock succeeded.
            return device.lockPanel(*secret, masks[0], masks[1]);
        },
        done);
}

void UnitFlows::unlock(Bytes password, std::function<void(const UnlockOutcome&)> done) {
    const Secret secret = keepSecret(password);
    runThen<UnlockOutcome>(
        loadText(1168), [secret](Device& device) { return unlockPanel(device, *secret); }, done);
}

void UnitFlows::checkAdmin(Bytes password, std::function<void(bool)> done) {
    const Secret secret = keepSecret(password);
    // Nonzero from checkAdmin means accepted.
    runThen<int>(
        loadText(1545), [secret](Device& device) { return device.checkAdmin(*secret); },
        [done](int accepted) { done(accepted != 0); });
}

void UnitFlows::changeAdminPassword(Bytes oldPassword, Bytes newPassword,
                                    std::function<void(const ChangeResult&)> done) {
    const Secret oldSecret = keepSecret(oldPassword);
    // Both passwords get their own wiped-on-release copy.
    const Secret newSecret = keepSecret(newPassword);
    runThen<ChangeResult>(
        loadText(1545),
        [oldSecret, newSecret](Device& device) {
            return changeAdminPasswordChecked(device, *oldSecret, *newSecret);
        },
        done);
}

void UnitFlows::readLogo(std::function<void(int, const Bytes&)> done) {
    struct LogoRead {
        // Status stays LINK_NOT_CONNECTED unless readLogo sets it.
        int status = LINK_NOT_CONNECTED;
        Bytes bytes;
    };
    runThen<LogoRead>(
        loadText(1542),
        [](Device& device) {
            LogoRead l;
            l.status = device.readLogo(&l.bytes);
            return l;
        },
        [done](const LogoRead& l) { done(l.status, l.bytes); });
}

void UnitFlows::writeLogo(const std::string& line1, const std::string& line2,
                          std::function<void(int, const std::vector<std::string>&)> done) {
    // Text the display cannot show would arrive as other characters.
    const std::vector<std::string> notShown = logoCharactersNotShown(line1 + line2);
    if (!notShown.empty()) {
        // The status and the list of characters are reported with no job queued.
        done(LINK_NOT_CONNECTED, notShown);
        return;
    }
    // Each line is converted to GBK on its own.
    const Bytes first = toGbk(line1);
    const Bytes second = toGbk(line2);
    runThen<int>(
        loadText(1538), [first, second](Device& device) { return device.writeLogo(first, second); },
        [done](int status) { done(status, {}); });
}

void UnitFlows::readCodes(CodeTable table, std::function<void(bool)> done) {
    runThen<int>(
        loadText(table == CodeTable::Infrared ? kTextIrdaPage : kTextSerialPage),
        [table](Device& device) {
            return table == CodeTable::Infrared ? device.readInfrared() : device.readSerialCodes();
        },
        [done](int ok) { done(ok != 0); });
}

void UnitFlows::writeCodes(CodeTable table, const Bytes& bytes, std::function<void(bool)> done) {
    runThen<int>(
        loadText(table == CodeTable::Infrared ? kTextIrdaPage : kTextSerialPage),
        [table, bytes](Device& device) {
            return table == CodeTable::Infrared ? device.writeInfrared(bytes)
                                                : device.writeSerialCodes(bytes);
        },
        [done](int ok) { done(ok != 0); });
}

void UnitFlows::readPresets(std::function<void(int, ReadFault)> done) {
    struct PresetRead {
        int status = LINK_NOT_CONNECTED;
        ReadFault fault = ReadFault::None;
    };
    runThen<PresetRead>(
        loadText(1109),
        [](Device& device) {
            PresetRead p;
            p.status = device.readPresets();
            // The fault is taken only when the read failed.
            if (p.status != LINK_OK) p.fault = device.lastReadFault();
            return p;
        },
        [done](const PresetRead& p) { done(p.status, p.fault); });
}

void UnitFlows::downloadPresets(std::function<void(const UnitLoad&)> done) {
    runThen<UnitLoad>(
        loadText(1109), [](Device& device) { return melkaron::downloadPresets(device); }, done);
}

void UnitFlows::powerOnEffect(bool load, std::function<void(int)> done) {
    // Title 1272 is used for a load, 1273 for a save.
    runThen<int>(
        loadText(load ? 1272 : 1273),
        [this, load](Device& device) {
            const int status = load ? device.loadPowerOnEffect() : device.savePowerOnEffect();
            // The unit's live settings are its power-on effect now.
            if (load) m_doc.editor().recordReplaced();
            return status;
        },
        done);
}

void UnitFlows::sendStep(std::shared_ptr<ValueTransfer> transfer, std::function<void(int)> done) {
    runThen<int>(
        loadText(kTextSendPanelTitle),
        [transfer](Device& device) { return transfer->step(device); }, done);
}

void UnitFlows::readUnitState(std::shared_ptr<CQVDATA> unit, std::function<void(bool)> done) {
    // The state goes into the caller's record, not the document's.
    runThen<int>(
        loadText(kTextReadingUnit), [unit](Device& device) { return device.readState(*unit); },
        [done](int ok) { done(ok != 0); });
}

}  // namespace melkaron
