// The transaction machinery shared by every device operation: control bytes,
// the reply wait, the receive image and the hand-over from the receive
// thread. Each call works on the calling thread's link (CurrentLink).
#pragma once

#include <cstdint>
#include <mutex>

#include "senlink/protocol/recognisers.h"
#include "senlink/senlink.h"

namespace senlink {

// The link's receive image: recognisers decode replies into it.
CQVDATA& UnitImage();
// Holds off the receive thread while an operation copies from the image in
// the middle of an exchange.
std::unique_lock<std::mutex> LockImage();

// Starts a transaction: sendstat 0, bwait 1, then sendstat = base. Also drops
// what a cancelled transaction left in the receive buffer.
void BeginTransaction(int base_state);
// The preset slot the record of this transaction must name (a recall).
void ExpectSlot(int slot);
// Sets the state of a running transaction.
void SetState(int state);
// Arms the next wait: bwait 1. Done before writing what the reply answers.
void ArmWait();
// Waits until the awaited reply has arrived (returns 0), or timeout_ms have
// passed, a record was refused, the port went away or AbortWaits is on
// (returns the nonzero bwait). A record counts only after the line stayed
// quiet behind it. Calls the wait hook about every 20 ms.
int WaitForReply(int timeout_ms);
// The reply awaited in `state` was given up on; if it comes later it is
// taken as what it is, never as the answer to a later step.
void OweReply(int state);
// The last wait ended at its deadline (not lost, aborted or refused).
bool LastWaitTimedOut();
// Bytes came for the last wait, or a record was refused.
bool LastWaitHeard();
// How the transaction ended, for SenlinkLastOutcome.
void RecordOutcome(const SenlinkOutcome& outcome);
// The transaction state now.
int CurrentState();
// Raw bytes are about to go out in this transaction: a cancel then needs the
// unit to drop a half block first.
void NoteRawWrite();
// Writes the cancel byte and ends the transaction.
void Cancel();
// Ends the transaction: sendstat 0.
void EndTransaction();

void WriteControl(uint8_t byte);
// Every byte the protocol sends goes through here.
void Transmit(const uint8_t* bytes, int n);

// True while AbortWaits is on: loops that retry a failed wait stop.
bool WaitsAborted();

constexpr int kReplyTimeoutMs = 1000;
constexpr int kShortAckTimeoutMs = 300;

// Copies a fixed-width text field for the wire: the text up to its end,
// then spaces, so a 0 and whatever a shorter text left behind it both go out
// as spaces.
void CopySpacePadded(uint8_t* out, const char* text, int width);

template <typename T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace senlink
