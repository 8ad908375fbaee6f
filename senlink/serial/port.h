// The serial port backend. Each platform provides these in its own file
// (port_posix.cpp here); the rest of the library is platform-free.
#pragma once

#include <cstdint>
#include <string>

namespace senlink {

// Writes every byte, without waiting for the line to send them. Always 1.
int LinkWriteBlock(const uint8_t* bytes, int length);
// Reads what is waiting, at most `max` bytes, without blocking.
int LinkReadBlock(uint8_t* buffer, int max);

// Where the receive thread hands every block of bytes it reads. The protocol
// registers its sink; the port knows nothing of what the bytes mean. Without
// a sink the bytes are dropped.
using ByteSink = void (*)(const uint8_t* bytes, int n);
void SetByteSink(ByteSink sink);
// Called by the backend's receive thread with each block read.
void HandOverReceived(const uint8_t* bytes, int n);

// Told once when the open port goes away, from whichever thread found out.
using LineLostSink = void (*)();
void SetLineLostSink(LineLostSink sink);
// For the backend: the open port went away with `os_error` (0 for a hang-up
// or end of file). Only the first report counts.
void ReportLineLost(int os_error);
// True once the open port has gone away, until it is opened again.
bool LinkLost();

// While an operation runs it reads its own replies (LinkReadWait) and the
// receive thread stands aside, so a reply reaches the waiting operation with
// one wake-up; between operations the receive thread reads as before. Claims
// do not nest: the first release ends the claim.
void ClaimReceive();
void ReleaseReceive();

enum : int {
    kLinkClosed = -1,  // no port open, or it is being closed
    kLinkLost = -2,    // the port went away (reported through ReportLineLost)
};
// For the claimer: waits up to timeout_ms for bytes and reads what is there,
// at most `max`. Returns the count, 0 when the time passed, or kLinkClosed /
// kLinkLost.
int LinkReadWait(uint8_t* buffer, int max, int timeout_ms);

// The platform's name for COM `number` when no path was set for it.
std::string DefaultPortDevice(int number);

// The device path for COM `number` (a set path or the default).
std::string PortDevice(int number);

}  // namespace senlink
