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

// Runs the recogniser of `state` over `rx`. It may consume `rx`, write the
// receive image and advance the state.
RecogniseResult Recognise(int state, RxBuffer& rx, CQVDATA& image,
                          const RecogniseContext& context = {});

// Base states of the operations.
enum BaseState : int {
    kStateSendData = 1,
    kStateConnect = 16,
    kStateDisconnect = 32,
    kStateReadProgram = 48,
    kStateReceiveIrda = 64,
    kStateSendTable = 80,
    kStateReceiveCrs = 96,
    kStateUnlock = 112,
    kStateStartSave = 128,
    kStateEffectSelect = 144,
    kStateUpdatePreset = 160,
    kStateUpdateDefaultPreset = 176,
    kStateReadPresets = 192,
    kStateStorePreset = 240,
    kStateRecallPreset = 256,
    kStateStartLoad = 272,
    kStateReadLogo = 288,
    kStateAdmin = 304,
    kStateApply = 320,
    kStateRefresh = 512,
    kStateStoreProgram = 576,
    kStateCurrentState = 640,
    kStateMemoryLoad = 704,
    kStateMemorySave = 768,
};

}  // namespace senlink
