// One link to one unit: the port and its receive thread, the reply
// recogniser's state, the receive image, the wait hook, the progress of a
// transfer, the trace and why the port went away. Nothing of a link is
// process-wide; the old interface reaches the default link.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "senlink/protocol/recognisers.h"
#include "senlink/protocol/trace.h"
#include "senlink/senlink.h"
#include "senlink/serial/stream.h"

namespace senlink {

using Clock = std::chrono::steady_clock;

// Who reads the port. The receive thread reads only while no operation has
// claimed it, holding `mutex` for each read and hand-over, so a claim never
// lands in the middle of one.
struct PortReader {
    std::mutex mutex;
    std::condition_variable release_cv;    // the receive thread's: claim released, closing
    std::condition_variable readers_done;  // the closer's: the last reader has left
    bool claimed = false;
    uint64_t claim_number = 0;       // counts claims, so the receive thread can tell them apart
    bool rx_waiting = false;         // the receive thread waits on the port
    bool rx_awaits_release = false;  // it sleeps until the claim's release wakes it
    bool closing = false;            // a close is under way: no new reader
    int readers = 0;                 // operations inside ReadWait
    // The open port; changed only with both mutexes held and no reader
    // inside. Writers hold write_mutex.
    std::unique_ptr<Stream> stream;
    std::mutex write_mutex;
};

// The state of the running exchange, guarded by `mutex`: the receive
// buffer, the receive image and every change of the transaction state and
// the wait flag, so a recogniser never sees a half-started transaction and
// an operation never reads the image while a late reply is being decoded.
struct Exchange {
    std::mutex mutex;
    std::condition_variable replied;
    RxBuffer rx;
    RecogniseContext context;
    // A whole record waits for the line to stay quiet until quiet_at.
    bool record_waiting = false;
    Clock::time_point quiet_at;
    // A record of this transaction was refused; its waits fail at once.
    bool rejected = false;
    void (*hook)(void*) = nullptr;
    void* hook_context = nullptr;
    // AbortWaits: every wait fails at once while it is set.
    std::atomic<bool> aborted{false};
    // The blocks of the last multi-block transfer, kept from its end until
    // the next transaction begins.
    int last_done = 0;
    int last_total = 0;
    bool last_transfer = false;
    // The unit may not take a new attention before this.
    std::atomic<Clock::time_point> settled_at{Clock::time_point{}};
    // Raw bytes went out in this transaction.
    std::atomic<bool> raw_written{false};
};

}  // namespace senlink

struct SenlinkLink {
    // The default link keeps its transaction state in the exported sendstat
    // and bwait and its port record in npTTYInfo.
    explicit SenlinkLink(bool is_default);
    ~SenlinkLink();
    SenlinkLink(const SenlinkLink&) = delete;
    SenlinkLink& operator=(const SenlinkLink&) = delete;

    // The port record: npTTYInfo for the default link (created when missing),
    // a record of its own for any other.
    tagTTYINFO* Info();

    const bool is_default;
    std::atomic<int>& sendstat;
    std::atomic<int>& bwait;

    senlink::PortReader port;
    std::thread receive_thread;
    std::mutex lost_mutex;
    // The name the port was opened with, for messages.
    std::string port_name;
    // What the last failed open said beyond its error number.
    std::string open_detail;

    senlink::Exchange exchange;
    senlink::TraceQueue trace;
    // The library's receive image of this link: recognisers decode replies
    // into it.
    CQVDATA image;

private:
    tagTTYINFO own_info_{};
    std::atomic<int> own_sendstat_{0};
    std::atomic<int> own_bwait_{0};
};

namespace senlink {

// The link the calling thread works on: the one SenlinkUseLink chose, else
// the default link.
SenlinkLink& CurrentLink();
SenlinkLink& DefaultLink();

// Where the port hands over: every block of bytes read (appended to the
// receive buffer, then the recogniser of the current state runs), and the
// news that the port went away (the running wait ends).
void DeliverReceived(SenlinkLink& link, const uint8_t* bytes, int n);
void NotifyLineLost(SenlinkLink& link);

}  // namespace senlink
