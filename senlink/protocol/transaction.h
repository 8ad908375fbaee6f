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
// Arms, writes one control byte and waits. Returns true when the reply came.
bool WriteAndWait(uint8_t control, int timeout_ms);
// Arms, writes raw bytes and waits. Returns true when the reply came.
bool WriteBlockAndWait(const uint8_t* bytes, int n, int timeout_ms);
// Writes the cancel byte and ends the transaction.
void Cancel();
// Ends the transaction: sendstat 0.
void EndTransaction();

void WriteControl(uint8_t byte);
// Every byte the protocol sends goes through here.
void Transmit(const uint8_t* bytes, int n);

// True while AbortWaits is on: loops that retry a failed wait stop.
bool WaitsAborted();

// Milliseconds, for the few fixed pauses of the protocol.
void PauseMs(int ms);

constexpr int kReplyTimeoutMs = 1000;
constexpr int kShortAckTimeoutMs = 300;

}  // namespace senlink

namespace senlink {
// The common opening of an exchange: attention and ready, then the frame of
// `payload` and its acknowledge. Returns 0, or status 2 or 3 after the cancel
// byte.
int OpenExchange(CQVDATA& d, int base_state, uint8_t attention, uint8_t* payload, int n,
                 int ack_timeout_ms);
}  // namespace senlink

namespace senlink {
// Copies a fixed-width text field for the wire: the text up to its end,
// then spaces, so a 0 and whatever a shorter text left behind it both go out
// as spaces.
void CopySpacePadded(uint8_t* out, const char* text, int width);

template <typename T>
T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace senlink
