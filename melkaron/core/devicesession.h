// The one way to the unit. Every device sequence (connect, disconnect, a
// parameter send, the echo/reverb change, recall, store, erase, transfers)
// runs as a job of the session, one after the other: a job asked for while
// another one waits for the unit (a held control's repeat, a late click) is
// queued and runs when that one has ended, never inside its wait.
#pragma once

#include "melkaron/core/bytes.h"
#include <string>
#include <string>
#include <vector>
#include <deque>
#include <functional>

#include "melkaron/core/fileio.h"
#include "melkaron/core/panelrules.h"
#include "melkaron/core/params.h"
#include "senlink/senlink.h"

namespace melkaron {

// How the line to the unit stands, as the program tells the user.
enum class LinkHealth {
    NotConnected,  // the port may be open, but no handshake (or a disconnect)
    Connected,     // the last exchange was answered
    NotAnswering,  // connected, but the unit stopped answering
    PortLost,      // the port went away (cable or adapter pulled)
};

// Whoever shows that the unit is being waited for.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    virtual void jobStarted(const std::string& name) = 0;
    virtual void jobFinished() = 0;
    // A fixed pause of the protocol; the program keeps painting meanwhile.
    virtual void pause(int ms);
};

// Why an exchange with the unit gave nothing that could be taken, as the
// user is told (faultText).
enum class ReadFault : uint8_t {
    None,
    NoReply,       // silence
    Garbled,       // bytes came, but no reply could be made of them
    TooSlow,       // the reply came after the wait for it had ended
    Interrupted,   // the user stopped it (Cancel, an interrupt)
    PortLost,      // the port went away
    ServerClosed,  // the device server closed the connection
    Disagreed,     // every read came in, but no two agreed: the line is unreliable
};

// What the last exchange of the calling thread's link did wrong, from how
// it ended and the state of its port. `port`: the port's name, so that a
// device server's close is told from a lost serial port.
ReadFault lastExchangeFault(const std::string& port = std::string());

// How a checked read went.
struct VerifiedRead {
    int status = LINK_OK;  // the status of the read that failed; LINK_OK when all came in
    bool agreed = false;   // two reads gave the same data
    int reads = 0;         // reads made: 2 when the first two agree, at most 3
    ReadFault fault = ReadFault::None;  // why it failed
    bool ok() const { return status == LINK_OK && agreed; }
};

// A read is taken at most this often to find two that agree.
inline constexpr int kMostReads = 3;

// Calls read (LINK_OK or the failure status; the data in its argument) until
// two reads agree: twice, and a third time when those differ. On success
// *out holds the agreed data, which is also what the last read gave.
VerifiedRead readUntilTwoAgree(const std::function<int(Bytes*)>& read, Bytes* out);

struct ConnectResult {
    int connectStatus = LINK_NO_READY;      // ConnectDevice
    int presetStatus = LINK_NOT_CONNECTED;  // the preset read, where a failed connect shows
    bool connected = false;
    bool stateRead = false;      // live settings read (only tried when connected)
    bool directoryRead = false;  // program names read (only tried when connected)
    ReadFault presetFault = ReadFault::None;
    ReadFault stateFault = ReadFault::None;
    ReadFault directoryFault = ReadFault::None;
    // Set by the front end's Cancel: the connect stopped after the
    // transaction under way and the unit was let go again.
    bool cancelled = false;
    // Values of the state read outside their ranges, as the unit reported
    // them; the record holds them brought into range.
    std::vector<FileFault> outOfRange;
};

// A program as the unit's memory holds it, kept to be stored back later.
struct StoredProgram {
    int slot = -1;
    bool used = false;
    Bytes record;  // kProgramRecordSize bytes
    Bytes name;    // as the unit holds it, without trailing blanks
};

// Program `slot` of a memory image (kMemoryImageSize bytes); an empty
// program for a slot or image out of range.
StoredProgram programFromMemory(const Bytes& image, int slot);

// The device sequences. Reached only inside a job.
class Device {
public:
    explicit Device(CQVDATA& record) : m_d(record) {}
    CQVDATA& record() { return m_d; }

    // Model code into the record, reset to the defaults, then the unit's
    // handshake; the status of ConnectDevice.
    int handshake(int modelCode);
    // The panel's connect: the handshake, the unit's presets, then (when
    // connected) its live settings and program names.
    ConnectResult connect(int modelCode);
    // The unit's live settings into the record; nonzero on success.
    int readState();
    // The same into another record (what the unit holds, beside the
    // panel's): a copy of this one read over. A read that fails is tried
    // again, kReadAttempts in all. The record's settings stay unknown until
    // the caller takes the copy (DeviceSession::noteStateTaken).
    int readState(CQVDATA& into);
    // Why the last read that failed gave nothing.
    ReadFault lastReadFault() const { return m_lastFault; }
    int disconnect();

    // SendParam with the entry's code and index.
    int sendParam(ParamId id);
    // SendParam of a code the table does not list (the logo).
    int sendCode(int code, int index);

    // The echo/reverb change: the ratio under the old type, then the new
    // type with its parameters read back from the unit. The effect volume is
    // the unit's, which the change does not touch.
    // *ratioStatus (if not null): how the ratio's send ended.
    int changeEffect(const EffectChoice& choice, bool echoChanged, int* ratioStatus = nullptr);
    // Default effect k (0..6): the preset slot into the live effect, its
    // microphone EQ, the ratio, then the unit recalls it.
    int recallDefaultEffect(int k);

    // The unit switches to its preset cur_preset.
    int recallPreset();
    int recallProgram(int slot);
    // Stores the live settings as program `slot` under `name` (GBK, at most
    // 16 bytes). Nonzero on success.
    int storeProgram(int slot, const Bytes& name);
    // Stores the live effect as preset `slot` under `name` (GBK).
    int storePreset(int slot, const Bytes& name);
    // A program read before stored back into its slot under its name; the
    // live settings stay as they are. Nonzero on success.
    int restoreProgram(const StoredProgram& program);
    int eraseProgram(int slot);
    int eraseAllPrograms();
    // The program names; tried again when a read fails, kReadAttempts in all.
    int refreshPrograms();
    // Whether the program list in the record is the unit's: false until a
    // read of it succeeded, so an empty-looking slot is not taken for empty.
    bool programsKnown() const { return m_programsKnown; }
    // The same for the live settings and the presets: false from the
    // handshake until a read of them succeeded, so that defaults are never
    // taken for the unit's.
    bool stateKnown() const { return m_stateKnown; }
    bool presetsKnown() const { return m_presetsKnown; }
    // A connect asked to stop (the front end's Cancel): checked between the
    // connect's transactions.
    void requestStop() { m_stopRequested = true; }

    // The unit's records carry no checksum, so a read the user takes as the
    // unit's (the settings, presets, program list and names, memory, code
    // tables, logo) is taken twice and compared, a third time when the two
    // differ, and nothing is taken unless two agree. On by default; off, each
    // is read once.
    void setVerifiesReads(bool on) { m_verify = on; }
    bool verifiesReads() const { return m_verify; }
    // How the last of those reads went.
    const VerifiedRead& lastCheck() const { return m_lastCheck; }

    int saveMemory(Bytes* image);
    int loadMemory(const Bytes& image);
    int readPresets();
    int writePresets();

    int readInfrared();
    int writeInfrared(const Bytes& table48);
    int readSerialCodes();
    int writeSerialCodes(const Bytes& table64);
    int readLogo(Bytes* bytes40);
    // Both lines go out by the logo rule (logoLine).
    int writeLogo(const Bytes& line1, const Bytes& line2);
    int checkAdmin(const Bytes& password);
    int changeAdminPassword(const Bytes& oldPassword, const Bytes& newPassword);
    // Locks the front panel items of the two masks. The lock frame carries
    // them as lock_mask; a lock that succeeds keeps them as lock_mask_unit
    // too, one that fails leaves both as they were.
    int lockPanel(const Bytes& password, uint8_t micMask, uint8_t musicMask);
    int unlockPanel(const Bytes& password);
    int savePowerOnEffect();
    int loadPowerOnEffect();

    void pause(int ms);

private:
    friend class DeviceSession;
    // What this job learnt about the unit: it answered, or an exchange got
    // no reply.
    enum class Heard { Nothing, Answered, Silent };
    int note(int status);
    int noteFlag(int ok);
    // Runs a read until it succeeds, kReadAttempts in all; why it failed
    // goes to m_lastFault.
    // Why the read that just failed did: from the line, if it went there.
    ReadFault faultNow() const;
    template <typename Read>
    int retried(Read read);
    // A read into `record` (the flag of `read`), checked as verifiesReads
    // says: each try starts from the record as it was, which changes only
    // when two tries agree. `retry`: each try is retried as well.
    template <typename Read>
    int checked(CQVDATA& record, bool retry, Read read);
    // The same for a read whose data is its own (a status and bytes).
    int checkedBytes(Bytes* out, const std::function<int(Bytes*)>& read);

    CQVDATA& m_d;
    SessionObserver* m_observer = nullptr;
    Heard m_heard = Heard::Nothing;
    bool m_programsKnown = false;
    bool m_stateKnown = false;
    bool m_presetsKnown = false;
    bool m_stopRequested = false;
    bool m_verify = true;
    VerifiedRead m_lastCheck;
    ReadFault m_lastFault = ReadFault::None;
};

// A read that fails (noise on the line, a reply cut short) is tried this
// often before the user is told.
inline constexpr int kReadAttempts = 3;

// A logo line as the unit takes it: at most 20 bytes, bit 7 cleared, padded
// with spaces to 20.
Bytes logoLine(const Bytes& text);
// The characters of a logo line the unit's display cannot show (it shows
// printable 7-bit ASCII), each once, in order; empty when it shows them all.
// Whoever sends a logo refuses it first by this.
std::vector<std::string> logoCharactersNotShown(const std::string& text);

// The administrator password change payload: 56 3E 00 00, old and new
// password of 4 bytes each, missing characters as spaces.
Bytes adminChangePayload(const Bytes& oldPassword, const Bytes& newPassword);

class DeviceSession {
public:
    explicit DeviceSession(CQVDATA& record);
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    CQVDATA& record() { return m_device.record(); }

    using Job = std::function<void(Device&)>;
    // Runs the job now, or after the running one when asked during its wait.
    // True when it ran now.
    bool run(const std::string& name, Job job);
    // Sends the parameter's value as the record holds it when the send goes
    // out: one pending send per parameter, however often it is asked for
    // meanwhile.
    void sendParam(ParamId id, const std::string& name = std::string());

    bool busy() const { return m_busy; }
    bool programsKnown() const { return m_device.programsKnown(); }
    bool stateKnown() const { return m_device.stateKnown(); }
    bool presetsKnown() const { return m_device.presetsKnown(); }
    // Asks a running connect to stop after the transaction under way.
    void requestStop() { m_device.requestStop(); }
    void setVerifiesReads(bool on) { m_device.setVerifiesReads(on); }
    bool verifiesReads() const { return m_device.verifiesReads(); }
    // The record holds the unit's settings now: a read taken into it, or the
    // whole panel sent.
    void noteStateTaken() { m_device.m_stateKnown = true; }
    int pendingJobs() const { return static_cast<int>(m_queue.size()); }
    void setObserver(SessionObserver* observer);
    SessionObserver* observer() const { return m_observer; }

    LinkHealth health() const { return m_health; }
    // Called with (before, now) whenever the health changes.
    using HealthListener = std::function<void(LinkHealth, LinkHealth)>;
    void setHealthListener(HealthListener listener);
    // Looks at the port between jobs: the receive thread notices a lost line
    // while nothing runs.
    void checkPort();
    // The port was closed and opened again (another port chosen, or the
    // lost one is back): no connection until the user connects.
    void portReopened();

private:
    struct Pending {
        std::string name;
        Job job;
        int paramKey;  // -1: not a coalescing parameter send
    };
    void execute(const std::string& name, const Job& job);
    void setHealth(LinkHealth health);
    void updateHealth();

    Device m_device;
    HealthListener m_healthListener;
    LinkHealth m_health = LinkHealth::NotConnected;
    SessionObserver* m_observer = nullptr;
    bool m_busy = false;
    std::deque<Pending> m_queue;
};

}  // namespace melkaron
