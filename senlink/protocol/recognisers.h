// Reply recognisers: pure functions over the receive buffer, the transaction
// state and the receive image. The receive thread only reads and hands over.
#pragma once

#include <cstdint>

class CQVDATA;

namespace senlink {

constexpr int kRxBufferSize = 200;

// The receive thread's accumulation buffer, plus the spare byte that is
// cleared with it.
struct RxBuffer {
    uint8_t data[kRxBufferSize + 1] = {};
    int count = 0;

    void Clear();
    // Appends what fits; bytes beyond the 200 are dropped. Returns the
    // number of bytes kept.
    int Append(const uint8_t* bytes, int n);
};

enum class Recogniser {
    Idle,
    Ready,
    Acknowledge,
    BlockReady,
    CodeAccepted,
    UnlockAccepted,
    ConnectStatus,
    ProgramRecord,
    FixedRecord,
    ProgramName,
    MemoryBlock,
    AdminReply,
};

// How a fixed-length record goes into the receive image.
using RecordDecoder = void (*)(CQVDATA& image, const uint8_t* record, int state);

struct RecogniserEntry {
    int first_state;
    int last_state;
    Recogniser kind;
    int record_length;     // fixed records only
    RecordDecoder decode;  // fixed records only
    // One state per block of a multi-block transfer: the state counts the
    // blocks done.
    bool blocks = false;
    const char* record_name = nullptr;  // fixed records only
};

// What the recogniser of `entry` waits for, in words.
const char* ExpectedReplyName(const RecogniserEntry& entry);

// The recogniser entry for a transaction state; null for states without one
// (they are idle).
const RecogniserEntry* FindRecogniser(int state);

// While `state` belongs to a multi-block transfer (its block states or the
// one right after them): true, with the blocks done and the block count.
bool TransferProgress(int state, int* done, int* total);

// A fixed-length record counts only once the line has stayed quiet this long
// after it: a stray byte before a reply shifts the record, and then its last
// byte is still on the wire. 5 ms is about 19 characters at 38400 baud, well
// past a UART's receive FIFO timeout and a loaded machine's wake-up delay.
constexpr int kRecordQuietMs = 5;

// What the waiting side knows beyond the state.
struct RecogniseContext {
    // The preset slot a recall asked for (state 258), -1 when none.
    int expected_slot = -1;
    // Nothing has arrived for kRecordQuietMs since the buffer last grew.
    bool quiet = false;
};

struct RecogniseResult {
    int state;      // the transaction state afterwards
    bool complete;  // the awaited reply is complete: the wait may end
    // A record that cannot be right (bytes before or after it, a wrong slot,
    // no marker): the buffer is emptied and the wait fails as if nothing had
    // come.
    bool rejected = false;
    // A whole record, not yet taken: it counts when the recogniser runs again
    // with `quiet` set and nothing more in the buffer.
    bool needs_quiet = false;
};

// A reply awaited in `state` that comes only after its wait was given up: how
// many bytes from the start of `rx` it takes, up to and including it (a
// signal is found by scanning, a record starts at the first byte). 0 when it
// is not there; -1 when it may still be arriving (a record not yet whole).
int LateReplyLength(int state, const RxBuffer& rx);
// Whether the replies of two states look alike.
bool SameReplyKind(int a, int b);

// Runs the recogniser of `state` over `rx`. It may consume `rx`, write the
// receive image and advance the state.
RecogniseResult Recognise(int state, RxBuffer& rx, CQVDATA& image,
                          const RecogniseContext& context = {});

// Transaction states: what the running transaction waits for. An operation
// starts in its base state, waiting for ready, and each reply a recogniser
// accepts moves it on by one; a state without a recogniser is idle.
enum State : int {
    kStateIdle = 0,

    kStateSendData = 1,  // also SendParam, LockUnit, SendMemoryErase
    kStateSendDataFrame = 2,
    kStateSendDataExecute = 3,

    kStateConnect = 16,
    kStateConnectFrame = 17,
    kStateConnectStatus = 18,

    kStateDisconnect = 32,
    kStateDisconnectFrame = 33,
    kStateDisconnectExecute = 34,

    kStateReadProgram = 48,
    kStateReadProgramFrame = 49,
    kStateReadProgramRecord = 50,
    kStateReadProgramEmpty = 51,  // the unit said the slot is empty

    kStateReceiveIrda = 64,
    kStateReceiveIrdaFrame = 65,
    kStateReceiveIrdaRecord = 66,

    kStateSendTable = 80,  // SendIRDA and SendCRS
    kStateSendTableFrame = 81,
    kStateSendTableExecute = 82,
    kStateSendTableBlock = 83,  // idle: any byte answers the table

    kStateReceiveCrs = 96,
    kStateReceiveCrsFrame = 97,
    kStateReceiveCrsRecord = 98,

    kStateUnlock = 112,
    kStateUnlockFrame = 113,
    kStateUnlockAccepted = 114,

    kStateStartSave = 128,
    kStateStartSaveFrame = 129,
    kStateStartSaveExecute = 130,

    kStateEffectSelect = 144,
    kStateEffectSelectFrame = 145,
    kStateEffectSelectRecord = 146,

    kStateUpdatePreset = 160,
    kStateUpdatePresetFrame = 161,
    kStateUpdatePresetBlockReady = 162,
    kStateUpdatePresetBlock = 163,  // the first of kUpdatePresetBlocks

    kStateUpdateDefaultPreset = 176,
    kStateUpdateDefaultPresetFrame = 177,
    kStateUpdateDefaultPresetBlockReady = 178,
    kStateUpdateDefaultPresetBlock = 179,  // the first of kUnitPresets

    kStateReadPresets = 192,
    kStateReadPresetsFrame = 193,
    kStateReadPresetsRecord = 194,  // the first of kUnitPresets
    kStateReadPresetsEnd = 201,

    kStateStorePreset = 240,
    kStateStorePresetFrame = 241,
    kStateStorePresetExecute = 242,
    kStateStorePresetBlock = 243,

    kStateRecallPreset = 256,
    kStateRecallPresetFrame = 257,
    kStateRecallPresetRecord = 258,

    kStateStartLoad = 272,
    kStateStartLoadFrame = 273,
    kStateStartLoadRecord = 274,

    kStateReadLogo = 288,
    kStateReadLogoFrame = 289,
    kStateReadLogoRecord = 290,

    kStateAdmin = 304,
    kStateAdminFrame = 305,
    kStateAdminReply = 306,

    kStateApply = 320,  // the opening byte and the key code alike

    kStateRefresh = 512,  // also IsSaveNineProg
    kStateRefreshFrame = 513,
    kStateRefreshName = 514,  // the first of kProgramSlots
    kStateRefreshEnd = 544,

    kStateStoreProgram = 576,
    kStateStoreProgramFrame = 577,
    kStateStoreProgramExecute = 578,
    kStateStoreProgramBlock = 579,

    kStateCurrentState = 640,
    kStateCurrentStateFrame = 641,
    kStateCurrentStateRecord = 642,

    kStateMemoryLoad = 704,
    kStateMemoryLoadFrame = 705,
    kStateMemoryLoadBlockReady = 706,
    kStateMemoryLoadBlock = 707,  // the first of kProgramSlots

    kStateMemorySave = 768,
    kStateMemorySaveFrame = 769,
    kStateMemorySaveBlock = 770,  // the first of kProgramSlots
    kStateMemorySaveEnd = 800,
};

// Blocks and records of the transfers besides the 30 program slots.
constexpr int kUpdatePresetBlocks = 9;
constexpr int kUnitPresets = 7;

}  // namespace senlink
