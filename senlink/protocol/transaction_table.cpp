/*
 * Describes each device operation's exchange with the unit as a constant Transaction built from a
 * few step makers, and carries any of them out with Run. Run walks a transaction's steps in order.
 * Each step writes through Write (an attention byte, a frame, the execute byte or a raw block) and
 * then, unless its miss is kNone, waits for the reply on the calling thread's link. A missed kFail
 * reply sends the cancel byte and returns the step's failure value; otherwise the transaction ends
 * with EndTransaction. Both endings report a SenlinkOutcome through RecordOutcome.
 */
#include "senlink/protocol/transaction_table.h"

namespace senlink {

namespace {

// The connect's attention is asked up to 30 times with 160 ms each, so about 4.8 s of silence
// passes before it fails with LINK_NO_READY.
constexpr int kConnectTries = 30;
constexpr int kConnectReadyMs = 160;
constexpr int kConnectStatusMs = 4000;
constexpr int kReadProgramMs = 4000;
constexpr int kMemoryBlockAckMs = 3000;
// Used both as kNinePrograms' record count and to place its closing confirm's state just after
// those ten records.
constexpr int kNineProgramNames = 10;

// Status transactions end in kOk; flag transactions return 1 when every awaited reply came and 0
// when one was missed.
constexpr int kOk = LINK_OK;
constexpr int kFlagOk = 1;
constexpr int kFlagFailed = 0;

// The opening most operations share: attention and ready, then the frame
// and its acknowledge.
constexpr Step Attention(int state, int fail) {
    // Run never applies an attention step's state: it starts each try in the transaction's
    // base_state, which every entry below also passes here.
    return {Send::kAttention, state, kReplyTimeoutMs, Miss::kFail, fail};
}
constexpr Step Frame(int state, int fail, int ms = kReplyTimeoutMs) {
    return {Send::kFrame, state, ms, Miss::kFail, fail};
}
// The execute byte and the reply it must bring.
constexpr Step Execute(int state, int fail, int ms = kReplyTimeoutMs) {
    return {Send::kExecute, state, ms, Miss::kFail, fail};
}
// The execute byte and a reply whose absence changes nothing.
constexpr Step Confirm(int state, int ms = kReplyTimeoutMs) {
    // A missed reply only clears the outcome's confirmed flag; the transaction still ends normally
    // with its done value.
    return {Send::kExecute, state, ms, Miss::kGoOn, 0};
}
// A transfer's records, each asked for with the execute byte.
constexpr Step Records(int state, int count, int fail) {
    // Marks the step a transfer: it repeats count times, each reply is reported to
    // Request::received, and a miss reports which record failed. restart stays false, so each
    // accepted reply's state change carries into the next round.
    return {Send::kExecute, state, kReplyTimeoutMs, Miss::kFail, fail, count, 1, false, true};
}
// Raw blocks, each acknowledged.
constexpr Step Blocks(int state, int count, int fail, int ms = kReplyTimeoutMs) {
    // Blocks come from Request::block(k, ...) for k from 0 to count-1, each written raw and
    // awaited before the next.
    return {Send::kBlock, state, ms, Miss::kFail, fail, count, 1, false, true};
}

}  // namespace

namespace tx {

// Field order: name, base state, attention byte, done result, step count, steps; only the first
// step_count steps run, however many are listed up to kMaxSteps.
const Transaction kSendData = {
    "SendData",
    kStateSendData,
    LINK_ATTENTION,
    kOk,
    3,
    {Attention(kStateSendData, LINK_NO_READY), Frame(kStateSendDataFrame, LINK_NO_ACK),
     Confirm(kStateSendDataExecute)}};

// The only step with tries above 1: Run does not fail on each unanswered try but goes on asking,
// and owes one ready for every try left unanswered.
const Transaction kConnect = {"ConnectDevice",
                              kStateConnect,
                              LINK_CONNECT_ATTENTION,
                              kOk,
                              3,
                              {{Send::kAttention, kStateConnect, kConnectReadyMs, Miss::kFail,
                                LINK_NO_READY, 1, kConnectTries},
                               Frame(kStateConnectFrame, LINK_NO_ACK),
                               // The unit's status bytes carry nothing the PC uses; the handshake
                               // is done once the frame is acknowledged.
                               Confirm(kStateConnectStatus, kConnectStatusMs)}};

const Transaction kDisconnect = {
    "DisConnectDevice",
    kStateDisconnect,
    LINK_CONNECT_ATTENTION,
    kOk,
    3,
    {Attention(kStateDisconnect, LINK_NO_READY), Frame(kStateDisconnectFrame, LINK_NO_ACK),
     Confirm(kStateDisconnectExecute)}};

// Without the record the image holds some earlier effect's values.
const Transaction kEffectSelect = {
    "SendMICEffsel",
    kStateEffectSelect,
    LINK_ATTENTION,
    kOk,
    3,
    {Attention(kStateEffectSelect, LINK_NO_READY), Frame(kStateEffectSelectFrame, LINK_NO_ACK),
     Execute(kStateEffectSelectRecord, LINK_BLOCK_MISSING)}};

// Every step fails with kFlagFailed, so any missed reply returns 0 after the cancel byte.
const Transaction kCurrentState = {
    "SendCurrentFromMCU",
    kStateCurrentState,
    LINK_ATTENTION,
    kFlagOk,
    3,
    {Attention(kStateCurrentState, kFlagFailed), Frame(kStateCurrentStateFrame, kFlagFailed),
     Execute(kStateCurrentStateRecord, kFlagFailed)}};

// The opening byte and the key code sequence are both answered by "code
// accepted"; neither is framed.
const Transaction kApply = {
    "SendApply",
    kStateApply,
    0,
    kFlagOk,
    2,
    {Attention(kStateApply, kFlagFailed),
     {Send::kBlock, kStateApply, kReplyTimeoutMs, Miss::kFail, kFlagFailed, 1, 1, true}}};

// One name record is asked for per program slot. A missing record fails the whole refresh, while
// an unanswered closing confirm only clears confirmed.
const Transaction kRefresh = {
    "SendMemoryRefresh",
    kStateRefresh,
    LINK_ATTENTION,
    kFlagOk,
    4,
    {Attention(kStateRefresh, kFlagFailed), Frame(kStateRefreshFrame, kFlagFailed),
     Records(kStateRefreshName, kProgramSlots, kFlagFailed), Confirm(kStateRefreshEnd)}};

// The unit still has records to send; the next attention byte ends that.
const Transaction kNinePrograms = {
    "IsSaveNineProg",
    kStateRefresh,
    LINK_ATTENTION,
    kFlagOk,
    4,
    {Attention(kStateRefresh, kFlagFailed), Frame(kStateRefreshFrame, kFlagFailed),
     Records(kStateRefreshName, kNineProgramNames, kFlagFailed),
     Confirm(kStateRefreshName + kNineProgramNames)}};

// The record gets up to 4 s, and its absence is reported as LINK_PROGRAM_EMPTY, not as a missing
// acknowledge.
const Transaction kReadProgram = {
    "MCUSendToPC",
    kStateReadProgram,
    LINK_ATTENTION,
    kOk,
    3,
    {Attention(kStateReadProgram, LINK_NO_READY), Frame(kStateReadProgramFrame, LINK_NO_ACK),
     Execute(kStateReadProgramRecord, LINK_PROGRAM_EMPTY, kReadProgramMs)}};

// The frame's acknowledge gets only 300 ms; after the execute byte the single block comes from
// Request::block(0, ...).
const Transaction kStoreProgram = {"MCUReadFromPC",
                                   kStateStoreProgram,
                                   LINK_ATTENTION,
                                   kFlagOk,
                                   4,
                                   {Attention(kStateStoreProgram, kFlagFailed),
                                    Frame(kStateStoreProgramFrame, kFlagFailed, kShortAckTimeoutMs),
                                    Execute(kStateStoreProgramExecute, kFlagFailed),
                                    Blocks(kStateStoreProgramBlock, 1, kFlagFailed)}};

// The PC does not wait for an answer to the erase.
const Transaction kErase = {"SendMemoryErase",
                            kStateSendData,
                            LINK_ATTENTION,
                            kFlagOk,
                            3,
                            {Attention(kStateSendData, kFlagFailed),
                             Frame(kStateSendDataFrame, kFlagFailed),
                             {Send::kExecute, kStateSendDataExecute, 0, Miss::kNone, 0}}};

const Transaction kRecallPreset = {
    "RecallPreset",
    kStateRecallPreset,
    LINK_ATTENTION,
    kFlagOk,
    3,
    {Attention(kStateRecallPreset, kFlagFailed), Frame(kStateRecallPresetFrame, kFlagFailed),
     Execute(kStateRecallPresetRecord, kFlagFailed)}};

const Transaction kStartSave = {
    "START_SAVE",
    kStateStartSave,
    LINK_ATTENTION,
    kFlagOk,
    3,
    {Attention(kStateStartSave, kFlagFailed), Frame(kStateStartSaveFrame, kFlagFailed),
     Execute(kStateStartSaveExecute, kFlagFailed)}};

const Transaction kStartLoad = {
    "START_LOAD",
    kStateStartLoad,
    LINK_ATTENTION,
    kFlagOk,
    3,
    {Attention(kStateStartLoad, kFlagFailed), Frame(kStateStartLoadFrame, kFlagFailed),
     Execute(kStateStartLoadRecord, kFlagFailed)}};

// Every step, the frame included, fails with LINK_NO_READY, so the result alone does not tell
// which step missed; failed_step does.
const Transaction kUpdatePreset = {
    "UpdatePreset",
    kStateUpdatePreset,
    LINK_ATTENTION,
    kOk,
    4,
    {Attention(kStateUpdatePreset, LINK_NO_READY), Frame(kStateUpdatePresetFrame, LINK_NO_READY),
     Execute(kStateUpdatePresetBlockReady, LINK_NO_READY),
     Blocks(kStateUpdatePresetBlock, kUpdatePresetBlocks, LINK_NO_READY)}};

// Each of the kProgramSlots blocks gets 3 s for its acknowledge, the longest per-block wait in the
// table.
const Transaction kMemoryLoad = {
    "MEM_LOAD_FILE_PC_TO_MCU",
    kStateMemoryLoad,
    LINK_ATTENTION,
    kOk,
    4,
    {Attention(kStateMemoryLoad, LINK_NO_READY), Frame(kStateMemoryLoadFrame, LINK_NO_READY),
     Execute(kStateMemoryLoadBlockReady, LINK_NO_READY),
     Blocks(kStateMemoryLoadBlock, kProgramSlots, LINK_NO_READY, kMemoryBlockAckMs)}};

// If record 4 never comes the result is LINK_BLOCK_MISSING and the reported block is 4.
const Transaction kMemorySave = {
    "MEM_SAVE_FILE_MCU_TO_PC",
    kStateMemorySave,
    LINK_ATTENTION,
    kOk,
    4,
    {Attention(kStateMemorySave, LINK_NO_READY), Frame(kStateMemorySaveFrame, LINK_NO_ACK),
     Records(kStateMemorySaveBlock, kProgramSlots, LINK_BLOCK_MISSING),
     Confirm(kStateMemorySaveEnd)}};

const Transaction kWriteDefaultPresets = {
    "UpdateDefaultEffectPreset",
    kStateUpdateDefaultPreset,
    LINK_ATTENTION,
    kOk,
    4,
    {Attention(kStateUpdateDefaultPreset, LINK_NO_READY),
     Frame(kStateUpdateDefaultPresetFrame, LINK_NO_READY),
     Execute(kStateUpdateDefaultPresetBlockReady, LINK_NO_READY),
     Blocks(kStateUpdateDefaultPresetBlock, kUnitPresets, LINK_NO_READY)}};

const Transaction kReadPresets = {
    "MCUToPCSaveEffectPreset",
    kStateReadPresets,
    LINK_ATTENTION,
    kOk,
    4,
    {Attention(kStateReadPresets, LINK_NO_READY), Frame(kStateReadPresetsFrame, LINK_NO_ACK),
     Records(kStateReadPresetsRecord, kUnitPresets, LINK_BLOCK_MISSING),
     Confirm(kStateReadPresetsEnd)}};

// Like kStoreProgram: a 300 ms frame acknowledge, then the execute byte and one raw block.
const Transaction kStorePreset = {"PRESET_PC_TO_MCU_EFFECT",
                                  kStateStorePreset,
                                  LINK_ATTENTION,
                                  kFlagOk,
                                  4,
                                  {Attention(kStateStorePreset, kFlagFailed),
                                   Frame(kStateStorePresetFrame, kFlagFailed, kShortAckTimeoutMs),
                                   Execute(kStateStorePresetExecute, kFlagFailed),
                                   Blocks(kStateStorePresetBlock, 1, kFlagFailed)}};

const Transaction kReceiveIrda = {
    "ReceiveIRDA",
    kStateReceiveIrda,
    LINK_ATTENTION,
    kFlagOk,
    3,
    {Attention(kStateReceiveIrda, kFlagFailed), Frame(kStateReceiveIrdaFrame, kFlagFailed),
     Execute(kStateReceiveIrdaRecord, kFlagFailed)}};

const Transaction kReceiveCrs = {
    "ReceiveCRS",
    kStateReceiveCrs,
    LINK_ATTENTION,
    kFlagOk,
    3,
    {Attention(kStateReceiveCrs, kFlagFailed), Frame(kStateReceiveCrsFrame, kFlagFailed),
     Execute(kStateReceiveCrsRecord, kFlagFailed)}};

// Any byte after the table counts as its answer.
const Transaction kSendTable = {
    "SendIRDA/SendCRS",
    kStateSendTable,
    LINK_ATTENTION,
    kFlagOk,
    4,
    {Attention(kStateSendTable, kFlagFailed), Frame(kStateSendTableFrame, kFlagFailed),
     Execute(kStateSendTableExecute, kFlagFailed), Blocks(kStateSendTableBlock, 1, kFlagFailed)}};

// ReadLogo answers 0 for success and 1 for failure.
const Transaction kReadLogo = {"ReadLogo",
                               kStateReadLogo,
                               LINK_ATTENTION,
                               0,
                               3,
                               {Attention(kStateReadLogo, 1), Frame(kStateReadLogoFrame, 1),
                                Execute(kStateReadLogoRecord, 1)}};

// The frame's acknowledge and the final reply both fail with LINK_NO_ACK.
const Transaction kAdmin = {
    "SendSysManModify",
    kStateAdmin,
    LINK_ATTENTION,
    kOk,
    3,
    {Attention(kStateAdmin, LINK_NO_READY), Frame(kStateAdminFrame, LINK_NO_ACK),
     Execute(kStateAdminReply, LINK_NO_ACK)}};

// Same states, waits and result codes as kSendData; only the name differs.
const Transaction kLock = {
    "LockUnit",
    kStateSendData,
    LINK_ATTENTION,
    kOk,
    3,
    {Attention(kStateSendData, LINK_NO_READY), Frame(kStateSendDataFrame, LINK_NO_ACK),
     Confirm(kStateSendDataExecute)}};

// A wrong password gets no answer at all.
const Transaction kUnlock = {
    "UNLockUnit",
    kStateUnlock,
    LINK_ATTENTION,
    kOk,
    3,
    {Attention(kStateUnlock, LINK_NO_READY), Frame(kStateUnlockFrame, LINK_NO_ACK),
     Execute(kStateUnlockAccepted, LINK_UNLOCK_NOT_CONFIRMED)}};

}  // namespace tx

namespace {

// Writes what the step sends: repeat k of it.
void Write(CQVDATA& d, const Transaction& t, const Step& step, const Request& r, int k) {
    // The attention byte comes from the transaction, or from Request::opening when the transaction
    // has 0 there, as kApply does.
    switch (step.send) {
        case Send::kAttention:
            WriteControl(t.attention ? t.attention : r.opening);
            break;
        case Send::kFrame: {
            // The length is clamped to what one byte can carry: 300 goes out as 255, and -4 as 0.
            int n = r.length < 0 ? 0 : r.length > 255 ? 255 : r.length;
            d.SendToMCU(const_cast<uint8_t*>(r.payload), static_cast<uint8_t>(n));
            break;
        }
        case Send::kExecute:
            WriteControl(LINK_EXECUTE);
            break;
        case Send::kBlock: {
            int n = 0;
            // With no block callback, or a callback that returns null, zero bytes are transmitted;
            // NoteRawWrite is called either way.
            const uint8_t* bytes = r.block ? r.block(k, &n) : nullptr;
            NoteRawWrite();
            Transmit(bytes, bytes ? n : 0);
            break;
        }
    }
}

}  // namespace

namespace {

// What a missed reply of this step says about the unit.
int EndOf(Send send) {
    // Turns the kind of step whose reply was missed into the outcome's end code: attention means
    // no ready, frame means not taken, execute and block mean unconfirmed.
    switch (send) {
        case Send::kAttention:
            return SENLINK_END_NO_READY;
        case Send::kFrame:
            return SENLINK_END_NOT_TAKEN;
        default:
            return SENLINK_END_UNCONFIRMED;
    }
}

}  // namespace

Outcome Run(CQVDATA& d, const Transaction& t, const Request& r) {
    Outcome out;
    // Starts as the transaction's done value; only a kFail miss replaces it.
    out.result = t.done;
    SenlinkOutcome report{};
    // block stays -1 unless a transfer step fails; confirmed drops to 0 on any miss.
    report.block = -1;
    report.confirmed = 1;
    for (int i = 0; i < t.step_count; ++i) {
        const Step& step = t.steps[i];
        // Attention steps loop over their tries, every other step over its repeat count.
        const int rounds = step.send == Send::kAttention ? step.tries : step.repeat;
        bool answered = false;
        int tried = 0;
        for (int k = 0; k < rounds; ++k) {
            if (step.send == Send::kAttention) {
                // Each try starts the transaction afresh; once the waits are
                // aborted no more tries go out.
                if (step.tries > 1 && WaitsAborted()) break;
                BeginTransaction(t.base_state);
                // The expected slot is set again after each BeginTransaction, so every retry
                // carries it.
                if (r.expect_slot >= 0) ExpectSlot(r.expect_slot);
                ++tried;
            } else if (step.restart) {
                // Only a restart step sets its state itself before writing; in the table that is
                // kApply's key-code block, awaited in kStateApply.
                SetState(step.state);
            }
            // The wait is armed before the write, so a reply that comes back at once still counts.
            if (step.miss != Miss::kNone) ArmWait();
            Write(d, t, step, r, k);
            // Set once the execute byte is written, answered or not, since the unit may already
            // have acted on it.
            if (step.send == Send::kExecute) out.executed = true;
            // A kNone step counts as answered without any wait, which lets kErase end normally.
            if (step.miss == Miss::kNone) {
                answered = true;
                continue;
            }
            answered = WaitForReply(step.wait_ms) == 0;
            // The retried attention is one question asked again: any ready
            // answers it.
            if (step.send == Send::kAttention && step.tries > 1) {
                if (answered) break;
                continue;
            }
            // A miss stops the remaining rounds; index keeps the failing round, e.g. 2 when the
            // third record never came.
            if (!answered) {
                out.index = k;
                break;
            }
            // received(k) runs only after reply k has arrived, and only for transfer steps.
            if (step.transfer && r.received) r.received(k);
        }
        // With 5 tries and an answer on the fifth, tried is 5 and four readies are owed; with no
        // answer all five are.
        if (step.send == Send::kAttention && step.tries > 1) {
            // The tries not answered yet will be, one ready each.
            for (int k = answered ? 1 : 0; k < tried; ++k) OweReply(t.base_state);
        } else if (!answered && step.miss != Miss::kNone && LastWaitTimedOut()) {
            // A reply that timed out is registered as owed in the state the wait was in.
            OweReply(CurrentState());
        }
        // A kGoOn miss only clears confirmed; the next step still runs.
        if (!answered && step.miss == Miss::kGoOn) report.confirmed = 0;
        if (!answered && step.miss == Miss::kFail) {
            out.failed_step = i;
            out.result = step.fail;
            // The outcome is filled in before Cancel, so final_state and heard describe the failed
            // wait, not what Cancel leaves behind.
            out.final_state = CurrentState();
            report.end = EndOf(step.send);
            report.heard = LastWaitHeard() ? 1 : 0;
            report.block = step.transfer ? out.index : -1;
            report.executed = out.executed ? 1 : 0;
            report.confirmed = 0;
            Cancel();
            RecordOutcome(report);
            return out;
        }
    }
    // Read before EndTransaction sets the state back to 0.
    out.final_state = CurrentState();
    report.end = SENLINK_END_DONE;
    report.executed = out.executed ? 1 : 0;
    EndTransaction();
    RecordOutcome(report);
    return out;
}

}  // namespace senlink
