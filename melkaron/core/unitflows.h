// The unit's flows: every sequence a front end starts (connect, read from
// the unit, restore a backup, send the panel, lock and unlock, programs and
// presets, the logo, passwords, code tables), with the rules of when to ask
// and what the record takes. A front end supplies the answers to the
// questions and shows the outcome; it runs no device sequence itself.
//
// Each flow runs as a job of the document's session. Its `done` is called
// once, on the owner's thread: at once when the job ran now, or through the
// poster when the job had to wait behind another one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "melkaron/core/bytes.h"
#include "melkaron/core/codefile.h"
#include "melkaron/core/devicesession.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/outcome.h"
#include "melkaron/core/transfer.h"
#include "melkaron/core/unitloads.h"
#include "senlink/senlink.h"

class CTovarDoc;

namespace melkaron {

// Hands a call to the owner's thread to run after the present one returns:
// the program posts into its event loop, a server into its executor; a tool
// with no loop runs it inline.
using Poster = std::function<void(std::function<void()>)>;
Poster inlinePoster();

// --- Sequences on a device, for every front end (melkaronctl runs these
// inside its one job).

// The front panel's items as the lock dialog offers them: the low
// kLockMicBits of the microphone mask and the low kLockMusicBits of the
// music mask. Bits above them are the unit's and never change with a lock.
inline constexpr int kLockMicBits = 5;    // MICVOL..MICEFFECT
inline constexpr int kLockMusicBits = 4;  // MUSVOL..MUSPITCH
// The masks a lock sends: `unit` (lock_mask_unit) with the offered items
// set as `chosen` says, every other bit as the unit has it.
std::array<uint8_t, 2> lockMasks(const uint8_t unit[2], const uint8_t chosen[2]);

enum class UnlockEnd {
    Unlocked,       // the unit confirmed
    FoundUnlocked,  // unconfirmed, but its state shows the panel unlocked
    WrongPassword,  // its state shows the panel still locked
    Refused,        // the unit refused or the exchange failed before the execute byte
    Unknown,        // the answer did not come and the state could not be read
};
struct UnlockOutcome {
    UnlockEnd end = UnlockEnd::Refused;
    int status = LINK_NOT_CONNECTED;
    bool ok() const { return end == UnlockEnd::Unlocked || end == UnlockEnd::FoundUnlocked; }
};
// The unlock and what the record keeps of it: the lock masks cleared and
// panel_unlocked set only when the panel is known to be unlocked.
UnlockOutcome unlockPanel(Device& device, const Bytes& password);

// --- The flows of the program's panel (and of any front end that shows one).

enum class UnsavedAnswer {
    TakeUnit,   // the panel takes what the unit holds
    SendPanel,  // the unit takes what the panel holds
    Cancel,     // offline again, the panel as it was
};

struct ConnectOutcome {
    enum class End {
        PortNotOpen,  // nothing was sent: no port
        Cancelled,    // the user stopped it; the unit was let go, the panel as it was
        NoAnswer,     // the unit did not answer; the panel as it was
        Declined,     // the user cancelled at the question; offline, the panel as it was
        Connected,
    };
    End end = End::PortNotOpen;
    ConnectResult result;
    // The user chose to send the panel: the front end sends what differs
    // from `unit` (sendDifferences).
    bool sendPanel = false;
    // What the unit held after the connect, beside the panel.
    std::shared_ptr<const CQVDATA> unit;
    // What could not be read, a line per part with why.
    std::vector<std::string> unread;
    // Values of the unit's state outside their ranges (none when the panel
    // was sent instead).
    std::vector<FileFault> outOfRange;
};

struct ReadOutcome {
    bool declined = false;  // the user kept the panel's values
    bool stateRead = false;
    std::vector<std::string> unread;
    std::vector<FileFault> outOfRange;
};

// Before a program is stored: what to ask first.
struct StoreChecks {
    bool stateUnknown = false;  // the panel's values may not be the unit's
    bool mayOverwrite = false;  // the slot is used, or the list was never read
    std::string proposedName;   // the slot's name, or "Memory"
};

enum class FileFlowEnd {
    Done,
    Locked,     // the lock holds it: nothing was asked of the unit
    FileFault,  // the file could not be read, or not written
    UnitFault,  // the unit's part failed (status)
};
struct FileFlowOutcome {
    FileFlowEnd end = FileFlowEnd::Done;
    FileResult file;
    int status = LINK_OK;
    ReadFault fault = ReadFault::None;
    LockBit lock = kNoLock;
    // A load into the unit: its backup and how far it got.
    UnitLoad load;
};

class UnitFlows {
public:
    UnitFlows(CTovarDoc& doc, Poster post);
    UnitFlows(const UnitFlows&) = delete;
    UnitFlows& operator=(const UnitFlows&) = delete;

    // The record carries the model code (models.h says which): it chooses
    // the frame header and some defaults.
    void setModel(int code);

    // The handshake and the reads of the panel's connect. Asks only when the
    // document has unsaved edits and the unit's state differs from them.
    // A closed port or a silent unit comes back as the outcome's end. A Cancel of the
    // front end goes to session().requestStop().
    void connect(int modelCode, std::function<UnsavedAnswer()> askUnsaved,
                 std::function<void(const ConnectOutcome&)> done);
    // Reads the unit's settings, program list and (where not yet known)
    // presets into the panel. Asks first when the panel holds values that
    // are not on the unit (confirm: true to go on).
    void readFromUnit(std::function<bool()> confirm, std::function<void(const ReadOutcome&)> done);
    void disconnect(std::function<void()> done = {});

    // Default effect k (0..6); refused without a word to the unit while the
    // effect is locked (done gets false).
    void recallDefaultEffect(int k, std::function<void(bool ran)> done);

    StoreChecks programStoreChecks(int slot) const;
    // The name as the user gave it: trailing blanks go, an empty one becomes
    // "Memory" (programs) or "Preset" (presets); GBK, at most 16 bytes.
    static Bytes storedName(const std::string& name, bool preset);
    void storeProgram(int slot, const std::string& name, std::function<void(bool ok)> done);
    // The name a preset store proposes: the slot's, in the language shown.
    // The record's Chinese name is cut as the list shows it (16 bytes, no
    // trailing blanks) first.
    std::string presetNameToStore(int slot);
    void storePreset(int slot, const std::string& name, std::function<void(bool ok)> done);
    void eraseAllPrograms(std::function<void(bool ok)> done);

    // What keeps a memory or presets file from being loaded into the unit
    // (kNoLock: nothing); a load refuses it too.
    LockBit loadBlockedBy() const;
    // Program memory and presets to and from files. A save reads the unit
    // first, so a failed transfer never touches the file; a load keeps the
    // unit's own first as a backup (restore backup comes here too).
    void saveMemoryFile(const std::filesystem::path& path,
                        std::function<void(const FileFlowOutcome&)> done);
    void loadMemoryFile(const std::filesystem::path& path,
                        std::function<void(const FileFlowOutcome&)> done);
    void savePresetsFile(const std::filesystem::path& path,
                         std::function<void(const FileFlowOutcome&)> done);
    void loadPresetsFile(const std::filesystem::path& path,
                         std::function<void(const FileFlowOutcome&)> done);

    // Passwords are handed over: the flow keeps one copy and wipes it once
    // the unit has had it.
    // The lock with the items chosen (lockMasks of what the dialog shows);
    // done gets the status. The record takes the masks only on success.
    void lock(Bytes password, const uint8_t chosen[2], std::function<void(int status)> done);
    void unlock(Bytes password, std::function<void(const UnlockOutcome&)> done);

    void checkAdmin(Bytes password, std::function<void(bool accepted)> done);
    void changeAdminPassword(Bytes oldPassword, Bytes newPassword,
                             std::function<void(const ChangeResult&)> done);

    // The logo: 40 bytes, two lines of 20; a write refuses characters the
    // display cannot show before anything goes out (done gets them).
    void readLogo(std::function<void(int status, const Bytes& bytes40)> done);
    void writeLogo(const std::string& line1, const std::string& line2,
                   std::function<void(int status, const std::vector<std::string>& notShown)> done);

    // The remote-control code tables.
    void readCodes(CodeTable table, std::function<void(bool ok)> done);
    // infrared: 48 codes; serial: 16 ext bytes then 48 codes.
    void writeCodes(CodeTable table, const Bytes& bytes, std::function<void(bool ok)> done);

    // The effect editor's presets: read, and load into the unit (backed up
    // first).
    void readPresets(std::function<void(int status, ReadFault fault)> done);
    void downloadPresets(std::function<void(const UnitLoad&)> done);

    // The unit's power-on effect: stored from, or loaded into, the live
    // settings; a load replaces the panel's values.
    void powerOnEffect(bool load, std::function<void(int status)> done);

    // One step of sending the panel; done gets its status.
    void sendStep(std::shared_ptr<ValueTransfer> transfer, std::function<void(int status)> done);
    // The unit's settings into `unit` (beside the panel), for what a send
    // would change.
    void readUnitState(std::shared_ptr<CQVDATA> unit, std::function<void(bool ok)> done);

private:
    template <typename Result>
    void runThen(const std::string& name, std::function<Result(Device&)> job,
                 std::function<void(Result)> done);
    void saveFromUnit(const std::filesystem::path& path, int textId,
                      std::function<int(Device&)> read, std::function<FileResult()> write,
                      std::function<void(const FileFlowOutcome&)> done);
    void loadIntoUnit(std::function<FileResult()> readFile, std::function<UnitLoad(Device&)> load,
                      std::function<void(const FileFlowOutcome&)> done);
    void finishConnect(const ConnectResult& r, std::shared_ptr<const CQVDATA> kept, bool unsaved,
                       const std::function<UnsavedAnswer()>& askUnsaved,
                       const std::function<void(const ConnectOutcome&)>& done);

    CTovarDoc& m_doc;
    Poster m_post;
};

}  // namespace melkaron
