// Every device operation's exchange with the unit as data: what each step
// writes, the state its reply is awaited in, how long, and what a missed
// reply means. One runner carries them out.
#pragma once

#include <cstdint>
#include <functional>

#include "senlink/protocol/exchange.h"
#include "senlink/protocol/recognisers.h"
#include "senlink/senlink.h"

namespace senlink {

// What a step writes before it waits.
enum class Send : uint8_t {
    kAttention,  // the transaction's attention byte; each try starts the transaction afresh
    kFrame,      // the command frame of the request's payload
    kExecute,    // the execute byte
    kBlock,      // the request's next raw block (no frame)
};

// What a reply that does not come in time means.
enum class Miss : uint8_t {
    kFail,  // the cancel byte, and the step's failure value
    kGoOn,  // nothing: the outcome does not change the result
    kNone,  // no reply is awaited at all
};

struct Step {
    Send send;
    int state;  // the state its reply is awaited in
    int wait_ms;
    Miss miss;
    int fail;        // the operation's result when the reply is missed
    int repeat = 1;  // a transfer's records or blocks: the step runs this often
    int tries = 1;   // the attention of the connect is retried
    // The state is set anew before the step writes; otherwise each accepted
    // reply has already moved it on.
    bool restart = false;
    // A transfer's records or blocks: the request hears of each reply.
    bool transfer = false;
};

constexpr int kMaxSteps = 5;

struct Transaction {
    const char* name;
    int base_state;
    uint8_t attention;  // 0: the request brings the opening byte
    int done;           // the result when every awaited reply came
    int step_count;
    Step steps[kMaxSteps];
};

// The exchanges. Status results use LinkStatus, flag results 1 and 0.
namespace tx {
extern const Transaction kSendData;  // also SendParam
extern const Transaction kConnect;
extern const Transaction kDisconnect;
extern const Transaction kEffectSelect;
extern const Transaction kCurrentState;
extern const Transaction kApply;
extern const Transaction kRefresh;
extern const Transaction kNinePrograms;
extern const Transaction kReadProgram;
extern const Transaction kStoreProgram;
extern const Transaction kErase;
extern const Transaction kRecallPreset;
extern const Transaction kStartSave;
extern const Transaction kStartLoad;
extern const Transaction kUpdatePreset;
extern const Transaction kMemoryLoad;
extern const Transaction kMemorySave;
extern const Transaction kWriteDefaultPresets;
extern const Transaction kReadPresets;
extern const Transaction kStorePreset;
extern const Transaction kReceiveIrda;
extern const Transaction kReceiveCrs;
extern const Transaction kSendTable;
extern const Transaction kReadLogo;
extern const Transaction kAdmin;
extern const Transaction kLock;
extern const Transaction kUnlock;
}  // namespace tx

// What one run of a transaction needs beyond its description.
struct Request {
    const uint8_t* payload = nullptr;  // the frame's payload
    int length = 0;
    uint8_t opening = 0;  // the opening byte of a transaction that has no attention of its own
    // Raw block k of a kBlock step: its bytes and length.
    std::function<const uint8_t*(int k, int* length)> block;
    // Called once the reply to block k of a transfer has come (record k is
    // in the image).
    std::function<void(int k)> received;
    // The preset slot a recalled record must name; -1 for none.
    int expect_slot = -1;
};

// A request whose frame carries `payload`.
inline Request Framed(const uint8_t* payload, int length) {
    Request r;
    r.payload = payload;
    r.length = length;
    return r;
}

struct Outcome {
    int result = 0;
    int failed_step = -1;   // the step whose reply did not come, -1 when none
    int index = 0;          // which try, record or block of it
    int final_state = 0;    // the state when the transaction ended
    bool executed = false;  // the execute byte went out: the unit may have acted
};

// Runs `t` on the calling thread's link, from the first attention to the
// end (or the cancel byte).
Outcome Run(CQVDATA& d, const Transaction& t, const Request& request);

}  // namespace senlink
