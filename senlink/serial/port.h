// A link's port: open and close, the receive thread, writes, and who reads
// the replies. Platform-free; the streams (stream.h) do the platform's I/O.
#pragma once

#include <cstdint>
#include <string>

struct SenlinkLink;

namespace senlink {

// Opens the port `name` on the link (closing what was open) and starts its
// receive thread. False with the record's open_error (and the link's
// open_detail) set.
bool LinkOpen(SenlinkLink& link, const std::string& name);
// Stops the receive thread and closes the port.
void LinkClose(SenlinkLink& link);
bool LinkIsOpen(SenlinkLink& link);

// Writes every byte, without waiting for the line to send them.
void LinkWriteBlock(SenlinkLink& link, const uint8_t* bytes, int length);

// The open port went away with `os_error` (0 for a hang-up or end of file).
// Only the first report counts; it ends the running wait.
void ReportLineLost(SenlinkLink& link, int os_error);
// True once the open port has gone away, until it is opened again.
bool LinkLost(SenlinkLink& link);

// While an operation runs it reads its own replies (LinkReadWait) and the
// receive thread stands aside, so a reply reaches the waiting operation with
// one wake-up; between operations the receive thread reads as before. Claims
// do not nest: the first release ends the claim.
void ClaimReceive(SenlinkLink& link);
void ReleaseReceive(SenlinkLink& link);

enum : int {
    kLinkClosed = -1,  // no port open, or it is being closed
    kLinkLost = -2,    // the port went away (reported through ReportLineLost)
};
// For the claimer: waits up to timeout_ms for bytes and reads what is there,
// at most `max`. Returns the count, 0 when the time passed, or kLinkClosed /
// kLinkLost.
int LinkReadWait(SenlinkLink& link, uint8_t* buffer, int max, int timeout_ms);

// The device path for COM `number` (a set path or the platform's default).
std::string PortDevice(int number);

}  // namespace senlink
