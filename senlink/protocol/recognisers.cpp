/*
 * Turns the bytes received during a transaction into protocol steps. kTable maps each transaction
 * state, or a range of numbered block states, to the kind of reply awaited there. Recognise looks
 * up the current state's entry and does one of four things: waits, accepts (moving to the next
 * state with the buffer emptied), rejects, or asks for the line to stay quiet before a whole
 * record is decoded into the link's image. Fixed-length records pass through TakeRecord, which
 * relies on RecordBytesFit and RecordLength. LateReplyLength and SameReplyKind let the exchange
 * pick out replies to steps it gave up on, and TransferProgress reads block counts from the same
 * table.
 */
#include "senlink/protocol/recognisers.h"

#include <cstring>
#include <iterator>

#include "senlink/senlink.h"

namespace senlink {

// Zeroes all the bytes as well as the count; Accept below resets only the count.
void RxBuffer::Clear() {
    std::memset(data, 0, sizeof data);
    count = 0;
}

// Keeps what fits and returns how many bytes were kept. With 190 of 200 bytes held, appending 20
// keeps 10, and TakeReceived traces the other 10 as dropped. An n of 0 or less keeps nothing.
int RxBuffer::Append(const uint8_t* bytes, int n) {
    if (n <= 0) return 0;
    int room = kRxBufferSize - count;
    int kept = n < room ? n : room;
    if (kept > 0) {
        std::memcpy(data + count, bytes, static_cast<size_t>(kept));
        count += kept;
    }
    return kept;
}

namespace {

constexpr uint8_t kReady1 = 0x9E;
constexpr uint8_t kAck = 0x51;
constexpr uint8_t kCodeAccepted = 0x7A;
constexpr uint8_t kUnlockAccepted = 0x57;
constexpr uint8_t kConnectStatus = 0x15;
// A connect status runs 7 bytes from its 0x15 and must end in 0x51.
constexpr int kConnectStatusLength = 7;
// A name reply is 12 bytes: a leading byte, the used flag, then 10 name bytes, as StoreProgramName
// reads it.
constexpr int kProgramNameLength = 12;
constexpr int kMemoryBlockWire = 76;

void DecodeIrda(CQVDATA& image, const uint8_t* rec, int) { std::memcpy(image.ir_code, rec, 48); }

// The 64-byte record splits into 16 bytes for crs_ext and then 48 for crs_code.
void DecodeCrs(CQVDATA& image, const uint8_t* rec, int) {
    std::memcpy(image.crs_ext, rec, 16);
    std::memcpy(image.crs_code, rec + 16, 48);
}

void DecodeEffectSelect(CQVDATA& image, const uint8_t* rec, int) {
    image.DecodeProgramRecord(rec, 48);
}

// The record's slot byte has been checked against its place in the stream.
void DecodePresetRecord(CQVDATA& image, const uint8_t* rec, int) {
    image.BufToPresetData(rec[0], rec + 1, 16);
}

void DecodeRecalledPreset(CQVDATA& image, const uint8_t* rec, int) {
    // A slot at or past kPresetSlots is not stored, which keeps the preset arrays in bounds.
    if (rec[0] < kPresetSlots) image.BufToPresetData(rec[0], rec + 1, 0);
}

void DecodeProgram(CQVDATA& image, const uint8_t* rec, int) {
    image.DecodeProgramRecord(rec, kProgramRecordSize);
}

void CopyLogo(CQVDATA& image, const uint8_t* rec, int) { std::memcpy(image.txbuf, rec, 40); }

void DecodeCurrent(CQVDATA& image, const uint8_t* rec, int) { image.DecodeCurrentState(rec); }

using R = Recogniser;

// State-to-recogniser table; states not listed are idle.
constexpr RecogniserEntry kTable[] = {
    {kStateSendData, kStateSendData, R::Ready, 0, nullptr},
    {kStateSendDataFrame, kStateSendDataExecute, R::Acknowledge, 0, nullptr},
    {kStateConnect, kStateConnect, R::Ready, 0, nullptr},
    {kStateConnectFrame, kStateConnectFrame, R::Acknowledge, 0, nullptr},
    {kStateConnectStatus, kStateConnectStatus, R::ConnectStatus, 0, nullptr},
    {kStateDisconnect, kStateDisconnect, R::Ready, 0, nullptr},
    {kStateDisconnectFrame, kStateDisconnectExecute, R::Acknowledge, 0, nullptr},
    {kStateReadProgram, kStateReadProgram, R::Ready, 0, nullptr},
    {kStateReadProgramFrame, kStateReadProgramFrame, R::Acknowledge, 0, nullptr},
    {kStateReadProgramRecord, kStateReadProgramRecord, R::ProgramRecord, kProgramRecordSize,
     nullptr},
    {kStateReceiveIrda, kStateReceiveIrda, R::Ready, 0, nullptr},
    {kStateReceiveIrdaFrame, kStateReceiveIrdaFrame, R::Acknowledge, 0, nullptr},
    {kStateReceiveIrdaRecord, kStateReceiveIrdaRecord, R::FixedRecord, 48, DecodeIrda, false,
     "infrared code table"},
    {kStateSendTable, kStateSendTable, R::Ready, 0, nullptr},
    {kStateSendTableFrame, kStateSendTableExecute, R::Acknowledge, 0, nullptr},
    {kStateReceiveCrs, kStateReceiveCrs, R::Ready, 0, nullptr},
    {kStateReceiveCrsFrame, kStateReceiveCrsFrame, R::Acknowledge, 0, nullptr},
    {kStateReceiveCrsRecord, kStateReceiveCrsRecord, R::FixedRecord, 64, DecodeCrs, false,
     "RS232 code table"},
    {kStateUnlock, kStateUnlock, R::Ready, 0, nullptr},
    {kStateUnlockFrame, kStateUnlockFrame, R::Acknowledge, 0, nullptr},
    {kStateUnlockAccepted, kStateUnlockAccepted, R::UnlockAccepted, 0, nullptr},
    {kStateStartSave, kStateStartSave, R::Ready, 0, nullptr},
    {kStateStartSaveFrame, kStateStartSaveExecute, R::Acknowledge, 0, nullptr},
    {kStateEffectSelect, kStateEffectSelect, R::Ready, 0, nullptr},
    {kStateEffectSelectFrame, kStateEffectSelectFrame, R::Acknowledge, 0, nullptr},
    {kStateEffectSelectRecord, kStateEffectSelectRecord, R::FixedRecord, 48, DecodeEffectSelect,
     false, "effect selection record"},
    {kStateUpdatePreset, kStateUpdatePreset, R::Ready, 0, nullptr},
    {kStateUpdatePresetFrame, kStateUpdatePresetFrame, R::Acknowledge, 0, nullptr},
    {kStateUpdatePresetBlockReady, kStateUpdatePresetBlockReady, R::BlockReady, 0, nullptr},
    {kStateUpdatePresetBlock, kStateUpdatePresetBlock + kUpdatePresetBlocks - 1, R::Acknowledge, 0,
     nullptr, true},
    {kStateUpdateDefaultPreset, kStateUpdateDefaultPreset, R::Ready, 0, nullptr},
    {kStateUpdateDefaultPresetFrame, kStateUpdateDefaultPresetFrame, R::Acknowledge, 0, nullptr},
    {kStateUpdateDefaultPresetBlockReady, kStateUpdateDefaultPresetBlockReady, R::BlockReady, 0,
     nullptr},
    {kStateUpdateDefaultPresetBlock, kStateUpdateDefaultPresetBlock + kUnitPresets - 1,
     R::Acknowledge, 0, nullptr, true},
    {kStateReadPresets, kStateReadPresets, R::Ready, 0, nullptr},
    {kStateReadPresetsFrame, kStateReadPresetsFrame, R::Acknowledge, 0, nullptr},
    {kStateReadPresetsRecord, kStateReadPresetsRecord + kUnitPresets - 1, R::FixedRecord, 81,
     DecodePresetRecord, true, "effect preset record"},
    {kStateReadPresetsEnd, kStateReadPresetsEnd, R::Acknowledge, 0, nullptr},
    {kStateStorePreset, kStateStorePreset, R::Ready, 0, nullptr},
    {kStateStorePresetFrame, kStateStorePresetBlock, R::Acknowledge, 0, nullptr},
    {kStateRecallPreset, kStateRecallPreset, R::Ready, 0, nullptr},
    {kStateRecallPresetFrame, kStateRecallPresetFrame, R::Acknowledge, 0, nullptr},
    {kStateRecallPresetRecord, kStateRecallPresetRecord, R::FixedRecord, 65, DecodeRecalledPreset,
     false, "recalled preset record"},
    {kStateStartLoad, kStateStartLoad, R::Ready, 0, nullptr},
    {kStateStartLoadFrame, kStateStartLoadFrame, R::Acknowledge, 0, nullptr},
    {kStateStartLoadRecord, kStateStartLoadRecord, R::FixedRecord, kProgramRecordSize,
     DecodeProgram, false, "program record"},
    {kStateReadLogo, kStateReadLogo, R::Ready, 0, nullptr},
    {kStateReadLogoFrame, kStateReadLogoFrame, R::Acknowledge, 0, nullptr},
    {kStateReadLogoRecord, kStateReadLogoRecord, R::FixedRecord, 40, CopyLogo, false, "logo"},
    {kStateAdmin, kStateAdmin, R::Ready, 0, nullptr},
    {kStateAdminFrame, kStateAdminFrame, R::Acknowledge, 0, nullptr},
    {kStateAdminReply, kStateAdminReply, R::AdminReply, 0, nullptr},
    {kStateApply, kStateApply, R::CodeAccepted, 0, nullptr},
    {kStateRefresh, kStateRefresh, R::Ready, 0, nullptr},
    {kStateRefreshFrame, kStateRefreshFrame, R::Acknowledge, 0, nullptr},
    {kStateRefreshName, kStateRefreshName + kProgramSlots - 1, R::ProgramName, 0, nullptr, true},
    {kStateRefreshEnd, kStateRefreshEnd, R::Acknowledge, 0, nullptr},
    {kStateStoreProgram, kStateStoreProgram, R::Ready, 0, nullptr},
    {kStateStoreProgramFrame, kStateStoreProgramBlock, R::Acknowledge, 0, nullptr},
    {kStateCurrentState, kStateCurrentState, R::Ready, 0, nullptr},
    {kStateCurrentStateFrame, kStateCurrentStateFrame, R::Acknowledge, 0, nullptr},
    {kStateCurrentStateRecord, kStateCurrentStateRecord, R::FixedRecord, kCurrentStateSize,
     DecodeCurrent, false, "current-state record"},
    {kStateMemoryLoad, kStateMemoryLoad, R::Ready, 0, nullptr},
    {kStateMemoryLoadFrame, kStateMemoryLoadFrame, R::Acknowledge, 0, nullptr},
    {kStateMemoryLoadBlockReady, kStateMemoryLoadBlockReady, R::BlockReady, 0, nullptr},
    {kStateMemoryLoadBlock, kStateMemoryLoadBlock + kProgramSlots - 1, R::Acknowledge, 0, nullptr,
     true},
    {kStateMemorySave, kStateMemorySave, R::Ready, 0, nullptr},
    {kStateMemorySaveFrame, kStateMemorySaveFrame, R::Acknowledge, 0, nullptr},
    {kStateMemorySaveBlock, kStateMemorySaveBlock + kProgramSlots - 1, R::MemoryBlock, 0, nullptr,
     true},
    {kStateMemorySaveEnd, kStateMemorySaveEnd, R::Acknowledge, 0, nullptr},
};

// Position of the first such byte anywhere in the buffer, or -1; bytes ahead of it are allowed.
int FindByte(const RxBuffer& rx, uint8_t byte) {
    const void* p = std::memchr(rx.data, byte, static_cast<size_t>(rx.count));
    return p ? static_cast<int>(static_cast<const uint8_t*>(p) - rx.data) : -1;
}

// The first 0x51 that stands alone: not the end of a ready (9E 51) or of a
// block ready (55 AA 51), which answer other steps.
int FindAck(const RxBuffer& rx) {
    // With 9E 51 51 the 0x51 at 1 follows 9E and is skipped; the one at 2 follows 51, so 2 is
    // returned.
    for (int p = 0; p < rx.count; ++p) {
        if (rx.data[p] != kAck) continue;
        if (p >= 1 && rx.data[p - 1] == kReady1) continue;
        if (p >= 2 && rx.data[p - 2] == 0x55 && rx.data[p - 1] == 0xAA) continue;
        return p;
    }
    return -1;
}

// The end of the first ready (9E 51) in the buffer, 0 when there is none.
int ReadyEnd(const RxBuffer& rx) {
    // A match always ends at 2 or more, so 0 cannot be mistaken for one. Bytes before the ready
    // count into the length, so a late ready takes them with it.
    for (int p = 0; p + 1 < rx.count; ++p) {
        if (rx.data[p] == kReady1 && rx.data[p + 1] == kAck) return p + 2;
    }
    return 0;
}

// The same for 55 AA 51: the index past its 0x51, or 0.
int BlockReadyEnd(const RxBuffer& rx) {
    for (int p = 0; p + 2 < rx.count; ++p) {
        if (rx.data[p] == 0x55 && rx.data[p + 1] == 0xAA && rx.data[p + 2] == kAck) return p + 3;
    }
    return 0;
}

RecogniseResult Accept(int state, RxBuffer& rx) {
    // Moves to the next state, which is how block ranges are stepped through, and empties the
    // buffer by count only.
    rx.count = 0;
    return {state + 1, true};
}

// State unchanged and not complete: the waiter keeps reading.
RecogniseResult Waiting(int state) { return {state, false}; }

RecogniseResult Rejected(int state, RxBuffer& rx) {
    // Keeps the state. RunRecogniser then marks the exchange rejected and throws away further
    // bytes until ResetExchange.
    rx.Clear();
    return {state, false, true};
}

// The slot byte plus 48 effect bytes puts the marker at index 49.
constexpr int kPresetMarkerAt = 1 + 48;  // the effect record's 0xAA, after the slot byte
constexpr uint8_t kPresetMarker = 0xAA;
constexpr int kEffectSelectWhole = kProgramRecordSize;  // the unit may send all 64 bytes

// What a record of this state must carry besides its length: the slot the
// stream is at, the slot asked for, the effect record's marker. False as soon
// as a byte present contradicts it.
bool RecordBytesFit(const RecogniserEntry& e, int state, const RxBuffer& rx,
                    const RecogniseContext& context) {
    switch (e.kind) {
        case R::FixedRecord:
            // In the preset stream the first byte must be the record's place. At
            // kStateReadPresetsRecord + 3 it must be 3, and the marker is checked once byte 49 has
            // arrived.
            if (e.first_state == kStateReadPresetsRecord) {
                if (rx.count > 0 && rx.data[0] != state - kStateReadPresetsRecord) return false;
                if (rx.count > kPresetMarkerAt && rx.data[kPresetMarkerAt] != kPresetMarker) {
                    return false;
                }
            }
            if (e.first_state == kStateRecallPresetRecord && rx.count > 0) {
                // With no expected slot (negative) any slot below kPresetSlots fits; otherwise
                // only that slot does.
                return context.expected_slot < 0 ? rx.data[0] < kPresetSlots
                                                 : rx.data[0] == context.expected_slot;
            }
            return true;
        case R::MemoryBlock:
            // The first byte must be the block's index, so the third block starts with 2; the used
            // flag must be 0 or 1.
            if (rx.count > 0 && rx.data[0] != state - e.first_state) return false;
            return rx.count < 2 || rx.data[1] <= 1;
        default:
            return true;
    }
}

// The length the record in `rx` must have; 0 while that is not known yet.
int RecordLength(const RecogniserEntry& e, const RxBuffer& rx) {
    switch (e.kind) {
        case R::MemoryBlock:
            // Unknown until the used flag arrives: a used slot's block is 76 bytes, an empty one's
            // 2.
            if (rx.count < 2) return 0;
            return rx.data[1] ? kMemoryBlockWire : 2;
        case R::ProgramName:
            return kProgramNameLength;
        case R::AdminReply:
            return 2;
        case R::ProgramRecord:
            return kProgramRecordSize;
        case R::FixedRecord:
            // The unit's first 48 bytes are all that is used, but it may send
            // the whole program record.
            if (e.first_state == kStateEffectSelectRecord && rx.count > e.record_length) {
                return kEffectSelectWhole;
            }
            return e.record_length;
        default:
            return 0;
    }
}

// A fixed-length record starts at the first byte and must be alone: more
// bytes than the record, or a byte that contradicts it, rejects it; a whole
// record waits for the line to stay quiet before `take` stores it.
template <typename Take>
RecogniseResult TakeRecord(const RecogniserEntry& e, int state, RxBuffer& rx,
                           const RecogniseContext& context, Take take) {
    // The checks run in a fixed order. A contradicting byte rejects, a short record waits, and an
    // overlong one rejects. A whole record that is not quiet asks for quiet time. WaitForReply
    // then calls again with quiet set after kRecordQuiet, and any byte arriving before that makes
    // the record too long, so it is rejected.
    if (!RecordBytesFit(e, state, rx, context)) return Rejected(state, rx);
    const int length = RecordLength(e, rx);
    if (length == 0 || rx.count < length) return Waiting(state);
    if (rx.count > length) return Rejected(state, rx);
    if (!context.quiet) return {state, false, false, true};
    return take();
}

void StoreProgramName(CQVDATA& image, const uint8_t* rec, int slot) {
    // The used flag decides the name. Only 10 bytes are copied, so characters 10 to 15 keep what
    // they held, and index 16 always ends the name.
    image.prog_used[slot] = rec[1];
    char* name = image.prog_name[slot];
    if (rec[1]) {
        std::memcpy(name, rec + 2, 10);
    } else {
        name[0] = 0;
    }
    name[16] = 0;
}

}  // namespace

const RecogniserEntry* FindRecogniser(int state) {
    // Returns the first entry whose inclusive range holds the state. Some entries span two named
    // states, such as Frame through Execute, which then share one recogniser; nullptr is treated
    // as idle.
    for (const RecogniserEntry& e : kTable) {
        if (state >= e.first_state && state <= e.last_state) return &e;
    }
    return nullptr;
}

const char* ExpectedReplyName(const RecogniserEntry& e) {
    // Names the awaited reply for messages; FixedRecord uses the table's record_name when one is
    // given.
    switch (e.kind) {
        case R::Idle:
            break;
        case R::Ready:
            return "ready";
        case R::Acknowledge:
            return "acknowledge";
        case R::BlockReady:
            return "block ready";
        case R::CodeAccepted:
            return "code accepted";
        case R::UnlockAccepted:
            return "unlock accepted";
        case R::ConnectStatus:
            return "connect status";
        case R::ProgramRecord:
            return "program record or empty program";
        case R::FixedRecord:
            return e.record_name ? e.record_name : "record";
        case R::ProgramName:
            return "program name";
        case R::MemoryBlock:
            return "memory block";
        case R::AdminReply:
            return "administrator reply";
    }
    return "idle";
}

bool TransferProgress(int state, int* done, int* total) {
    // Only entries flagged as blocks count. At first_state + 2, done is 2; at last_state + 1,
    // after the last block is accepted, done equals total.
    for (const RecogniserEntry& e : kTable) {
        if (e.blocks && state >= e.first_state && state <= e.last_state + 1) {
            *done = state - e.first_state;
            *total = e.last_state - e.first_state + 1;
            return true;
        }
    }
    return false;
}

int LateReplyLength(int state, const RxBuffer& rx) {
    // Returns the length of a late reply at the start of the buffer, counting any bytes ahead of
    // it. It returns -1 for a record begun but unfinished and 0 when nothing fits. For a state
    // with no recogniser, any byte answers it.
    const RecogniserEntry* e = FindRecogniser(state);
    if (!e || e->kind == R::Idle) return rx.count > 0 ? 1 : 0;  // any byte answered it
    int whole = 0;
    switch (e->kind) {
        case R::Ready:
            return ReadyEnd(rx);
        case R::Acknowledge: {
            const int p = FindAck(rx);
            return p >= 0 ? p + 1 : 0;
        }
        case R::BlockReady:
            return BlockReadyEnd(rx);
        case R::CodeAccepted: {
            const int p = FindByte(rx, kCodeAccepted);
            return p >= 0 ? p + 1 : 0;
        }
        case R::UnlockAccepted: {
            const int p = FindByte(rx, kUnlockAccepted);
            return p >= 0 ? p + 1 : 0;
        }
        case R::ConnectStatus: {
            const int p = FindByte(rx, kConnectStatus);
            if (p < 0) return 0;
            // A 0x15 at p = 2 with 8 bytes in needs 9, so -1; a status whose seventh byte is not
            // 0x51 gives 0.
            if (p + kConnectStatusLength > rx.count) return -1;
            return rx.data[p + kConnectStatusLength - 1] == kAck ? p + kConnectStatusLength : 0;
        }
        case R::ProgramRecord:
            // The empty-program reply is E0 62 and one more byte, 3 in all; anything else is taken
            // as a full program record.
            if (rx.count >= 2 && rx.data[0] == 0xE0 && rx.data[1] == 0x62) {
                whole = 3;
            } else {
                whole = kProgramRecordSize;
            }
            break;
        case R::MemoryBlock:
            // Whether it is a used slot's block shows in its second byte.
            if (rx.count < 2) return rx.count > 0 ? -1 : 0;
            whole = rx.data[1] ? kMemoryBlockWire : 2;
            break;
        case R::FixedRecord:
        case R::ProgramName:
        case R::AdminReply:
            whole = RecordLength(*e, rx);
            break;
        case R::Idle:
            break;
    }
    if (whole <= 0 || rx.count == 0) return 0;
    // Records must start at byte 0; bytes past the record stay in the buffer for later.
    return rx.count >= whole ? whole : -1;
}

bool SameReplyKind(int a, int b) {
    const RecogniserEntry* ea = FindRecogniser(a);
    const RecogniserEntry* eb = FindRecogniser(b);
    // Two unknown states count as the same kind, and one unknown with one known as different.
    // TakeLateReplies leaves a reply of the same kind in place, where it may be the awaited one.
    if (!ea || !eb) return ea == eb;
    return ea->kind == eb->kind && ea->record_length == eb->record_length;
}

RecogniseResult Recognise(int state, RxBuffer& rx, CQVDATA& image,
                          const RecogniseContext& context) {
    const RecogniserEntry* entry = FindRecogniser(state);
    // A state with no recogniser clears the buffer and completes at once.
    if (!entry) {
        rx.Clear();
        return {state, true};
    }
    switch (entry->kind) {
        case R::Idle:
            rx.Clear();
            return {state, true};
        case R::Ready: {
            if (rx.count < 2) return Waiting(state);
            // Only the first 9E is tried: 9E 00 9E 51 finds p = 0, sees 00 next and keeps waiting.
            int p = FindByte(rx, kReady1);
            if (p >= 0 && p + 1 < rx.count && rx.data[p + 1] == kAck) return Accept(state, rx);
            return Waiting(state);
        }
        case R::Acknowledge:
            return FindAck(rx) >= 0 ? Accept(state, rx) : Waiting(state);
        case R::BlockReady:
            if (rx.count < 3) return Waiting(state);
            // A block ready must open the buffer; 3 or more bytes that do not match are dropped,
            // so a later one starts fresh.
            if (rx.data[0] == 0x55 && rx.data[1] == 0xAA && rx.data[2] == kAck) {
                return Accept(state, rx);
            }
            rx.count = 0;
            return Waiting(state);
        case R::CodeAccepted:
            return FindByte(rx, kCodeAccepted) >= 0 ? Accept(state, rx) : Waiting(state);
        case R::UnlockAccepted:
            if (FindByte(rx, kUnlockAccepted) >= 0) return Accept(state, rx);
            // Bytes without 0x57 are dropped rather than kept.
            rx.count = 0;
            return Waiting(state);
        case R::ConnectStatus: {
            if (rx.count < kConnectStatusLength) return Waiting(state);
            int p = FindByte(rx, kConnectStatus);
            // The 0x51 must sit six bytes after the first 0x15, with at least 7 bytes in.
            if (p >= 0 && p + 6 < rx.count && rx.data[p + 6] == kAck) return Accept(state, rx);
            return Waiting(state);
        }
        case R::ProgramRecord:
            // The empty reply completes in kStateReadProgramEmpty, which MCUSendToPC checks; a
            // decoded record completes in state 0 instead of state + 1.
            if (rx.count >= 3 && rx.data[0] == 0xE0 && rx.data[1] == 0x62) {
                rx.count = 0;
                return {kStateReadProgramEmpty, true};
            }
            return TakeRecord(*entry, state, rx, context, [&]() -> RecogniseResult {
                image.DecodeProgramRecord(rx.data, kProgramRecordSize);
                rx.count = 0;
                return {0, true};
            });
        case R::FixedRecord:
            return TakeRecord(*entry, state, rx, context, [&] {
                // The decoder gets the state as its third argument; the decoders in this file
                // ignore it.
                entry->decode(image, rx.data, state);
                return Accept(state, rx);
            });
        case R::ProgramName:
            return TakeRecord(*entry, state, rx, context, [&] {
                StoreProgramName(image, rx.data, state - entry->first_state);
                return Accept(state, rx);
            });
        case R::MemoryBlock:
            return TakeRecord(*entry, state, rx, context, [&] {
                // Copies 76 bytes even for a 2-byte block; the MEM_SAVE_FILE_MCU_TO_PC callback
                // takes only 2 in that case.
                std::memcpy(image.txbuf, rx.data, kMemoryBlockWire);
                return Accept(state, rx);
            });
        case R::AdminReply:
            return TakeRecord(*entry, state, rx, context, [&] {
                // sysman_ok is 1 only when the first byte is 0x57.
                image.sysman_ok = rx.data[0] == kUnlockAccepted ? 1 : 0;
                return Accept(state, rx);
            });
    }
    return Waiting(state);
}

}  // namespace senlink
