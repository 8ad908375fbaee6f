// The Telnet COM port option (RFC 2217) over a raw connection to a device
// server: the unit's bytes travel with 0xFF doubled, and the server's serial
// port is set, purged and its lines raised by subnegotiation.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "senlink/senlink.h"
#include "senlink/serial/stream.h"

namespace senlink {

namespace {

// Telnet command bytes. In the unit's data a kIac byte is sent doubled, so the server never takes
// it for the start of a command.
enum : uint8_t {
    kSe = 240,
    kSb = 250,
    kWill = 251,
    kWont = 252,
    kDo = 253,
    kDont = 254,
    kIac = 255,
};

// The only options Wanted accepts; the server is refused every other option it asks for or offers.
enum : uint8_t {
    kBinary = 0,
    kSuppressGoAhead = 3,
    kComPort = 44,
};

// COM port option commands from the client; the server answers each with
// the same code plus 100.
enum : uint8_t {
    // The server answers a command with its code plus kServerOffset, and Subnegotiation subtracts
    // it to set one bit per command: an answer of 101 sets bit 1, kSetBaudRate.
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kPurgeData = 12,
    kServerOffset = 100,
};

// SET-CONTROL values.
enum : uint8_t {
    kFlowNone = 1,
    kFlowXonXoff = 2,
    kFlowHardware = 3,
    kDtrOn = 8,
    kDtrOff = 9,
    kRtsOn = 11,
    kRtsOff = 12,
};

// Configure sends odd for info.parity 1, even for 2, and none for any other value.
constexpr uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;
constexpr uint8_t kPurgeBoth = 3;

bool Wanted(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// Wraps a TCP stream. Write escapes the unit's bytes and Read strips the Telnet framing, answering
// the server's option requests along the way. The first Configure runs the option negotiation and
// waits for the settings to be confirmed. Later calls only send settings, and whoever reads then
// decodes the answers.
class Rfc2217Stream : public Stream {
public:
    Rfc2217Stream(std::unique_ptr<Stream> tcp, std::string where)
        : tcp_(std::move(tcp)), where_(std::move(where)) {}

    // Readiness of the raw connection: a readable Wait can be followed by a Read that returns 0
    // when all that came were Telnet commands.
    WaitResult Wait(int timeout_ms, bool interruptible, int* os_error) override {
        return tcp_->Wait(timeout_ms, interruptible, os_error);
    }

    // Decode writes at most one byte per input byte, so a raw buffer of `max` never overruns
    // `buffer`. A result of 0 or less from the connection is passed on unchanged.
    int Read(uint8_t* buffer, int max, int* os_error) override {
        std::vector<uint8_t> raw(static_cast<size_t>(max));
        const int n = tcp_->Read(raw.data(), max, os_error);
        if (n <= 0) return n;
        return Decode(raw.data(), n, buffer);
    }

    // Every 0xFF is doubled: {0x41, 0xFF} goes out as {0x41, 0xFF, 0xFF}. The reserve is only a
    // hint, and the vector grows past it.
    bool Write(const uint8_t* bytes, int n, int* os_error) override {
        std::vector<uint8_t> out;
        out.reserve(static_cast<size_t>(n) + 8);
        for (int i = 0; i < n; ++i) {
            out.push_back(bytes[i]);
            if (bytes[i] == kIac) out.push_back(kIac);
        }
        return Send(out, os_error);
    }

    void Interrupt() override { tcp_->Interrupt(); }
    void Shutdown() override { tcp_->Shutdown(); }
    intptr_t Handle() const override { return tcp_->Handle(); }

    bool Configure(const tagTTYINFO& info, int* os_error) override {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        // Only the first call offers the options. A single deadline covers both this wait and the
        // wait for the settings' answers.
        if (!negotiated_) {
            if (!Send({kIac, kWill, kBinary, kIac, kDo, kBinary, kIac, kWill, kSuppressGoAhead,
                       kIac, kDo, kSuppressGoAhead, kIac, kWill, kComPort},
                      os_error)) {
                return false;
            }
            // Negotiate sets com_port_ from the server's DO (1) or DONT (-1) for kComPort, so 0
            // means neither has arrived yet.
            if (!AwaitUntil(deadline, os_error, [this] { return com_port_ != 0; })) {
                return Fail(os_error, "does not offer the COM port option (RFC 2217)");
            }
            if (com_port_ < 0) {
                return Fail(os_error, "refused the COM port option (RFC 2217): is it a raw port?");
            }
        }
        const uint32_t baud = info.baud_rate;
        const uint8_t parity = info.parity == 1   ? kParityOdd
                               : info.parity == 2 ? kParityEven
                                                  : kParityNone;
        // When both flow bits are set, hardware flow control wins.
        const uint8_t flow = (info.flow_control & 0x02)   ? kFlowHardware
                             : (info.flow_control & 0x04) ? kFlowXonXoff
                                                          : kFlowNone;
        // Cleared so that only answers to this round of commands count toward `all`.
        answered_ = 0;
        const bool sent =
            Command(kSetBaudRate,
                    {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                     static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)},
                    os_error) &&
            Command(kSetDataSize, {info.byte_size ? info.byte_size : uint8_t{8}}, os_error) &&
            Command(kSetParity, {parity}, os_error) &&
            Command(kSetStopSize, {static_cast<uint8_t>(info.stop_bits == 2 ? 2 : 1)}, os_error) &&
            Command(kSetControl, {flow}, os_error);
        if (!sent) return false;
        // Once the link runs, its reader takes the server's answers.
        if (negotiated_) return true;
        // One bit per command code; bits 1 to 5 make 0x3E.
        const unsigned all = (1u << kSetBaudRate) | (1u << kSetDataSize) | (1u << kSetParity) |
                             (1u << kSetStopSize) | (1u << kSetControl);
        if (!AwaitUntil(deadline, os_error, [this, all] { return (answered_ & all) == all; })) {
            return Fail(os_error, "did not confirm the serial settings (38400 8N1)");
        }
        negotiated_ = true;
        int ignored = 0;
        // The purge is sent only after the settings are confirmed, and its failure is ignored.
        Command(kPurgeData, {kPurgeBoth}, &ignored);
        return true;
    }

    void Purge() override {
        int ignored = 0;
        Command(kPurgeData, {kPurgeBoth}, &ignored);
    }

    // DTR first. The && means RTS is not sent when the DTR write failed.
    void SetModemLines(bool on) override {
        int ignored = 0;
        Command(kSetControl, {on ? kDtrOn : kDtrOff}, &ignored) &&
            Command(kSetControl, {on ? kRtsOn : kRtsOff}, &ignored);
    }

    std::string Problem() const override { return problem_; }

private:
    // The lock keeps a Telnet answer, sent by whoever is decoding, from splitting a data write.
    // After negotiation a failed write only returns false and records no problem.
    bool Send(const std::vector<uint8_t>& bytes, int* os_error) {
        std::lock_guard<std::mutex> lock(write_mutex_);
        if (tcp_->Write(bytes.data(), static_cast<int>(bytes.size()), os_error)) return true;
        // A write fails only once the server has gone.
        if (!negotiated_) {
            if (*os_error == 0) *os_error = ECONNRESET;
            closed_ = true;
            problem_ = where_ + " closed the connection";
        }
        return false;
    }

    // Frames IAC SB COM-PORT command value IAC SE, doubling any 0xFF in the value. A baud of 38400
    // goes out big-endian as 00 00 96 00.
    bool Command(uint8_t command, std::vector<uint8_t> value, int* os_error) {
        std::vector<uint8_t> out = {kIac, kSb, kComPort, command};
        for (uint8_t b : value) {
            out.push_back(b);
            if (b == kIac) out.push_back(kIac);
        }
        out.push_back(kIac);
        out.push_back(kSe);
        return Send(out, os_error);
    }

    // Keeps the hang-up message when closed_ is set. Otherwise it records `what` and supplies
    // EPROTO if no error number was set.
    bool Fail(int* os_error, const std::string& what) {
        // A server that hung up has said why already.
        if (closed_) return false;
        problem_ = where_ + " " + what;
        if (*os_error == 0) *os_error = EPROTO;
        return false;
    }

    // Reads and answers the server until `done`, or the deadline or a lost
    // connection; the unit's bytes meanwhile are none of the settings'.
    template <typename Done>
    bool AwaitUntil(std::chrono::steady_clock::time_point deadline, int* os_error, Done done) {
        // data is the same size as raw because Decode never grows its input. The unit's bytes
        // decoded here are discarded.
        uint8_t raw[256];
        uint8_t data[256];
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                *os_error = ETIMEDOUT;
                return false;
            }
            // Not interruptible, and it waits only for the time left before the shared deadline.
            const WaitResult w = tcp_->Wait(static_cast<int>(left), false, os_error);
            if (w == WaitResult::kLost || w == WaitResult::kClosed) {
                if (*os_error == 0) *os_error = ECONNRESET;
                closed_ = true;
                problem_ = where_ + " closed the connection";
                return false;
            }
            // Any other result, such as a timeout, goes round to recheck `done` and the deadline.
            if (w != WaitResult::kReadable) continue;
            const int n = tcp_->Read(raw, sizeof raw, os_error);
            // A read of 0 is passed to Decode, which then does nothing.
            if (n < 0) {
                if (*os_error == 0) *os_error = ECONNRESET;
                closed_ = true;
                problem_ = where_ + " closed the connection";
                return false;
            }
            Decode(raw, n, data);
        }
        return true;
    }

    void Answer(uint8_t verb, uint8_t option) {
        int ignored = 0;
        Send({kIac, verb, option}, &ignored);
    }

    // DO and DONT for kComPort decide com_port_. A DO or WILL for an unwanted option is refused
    // with WONT or DONT, and WONT is ignored.
    void Negotiate(uint8_t verb, uint8_t option) {
        switch (verb) {
            case kDo:
                if (option == kComPort) com_port_ = 1;
                // Offered already where wanted; anything else is refused.
                if (!Wanted(option)) Answer(kWont, option);
                break;
            case kDont:
                if (option == kComPort) com_port_ = -1;
                break;
            case kWill:
                if (!Wanted(option)) Answer(kDont, option);
                break;
            default:
                break;
        }
    }

    // Counts only COM-PORT answers whose code is 101 to 131, so the shift stays within 32 bits.
    // Every other subnegotiation is dropped.
    void Subnegotiation() {
        if (sub_.size() >= 2 && sub_[0] == kComPort && sub_[1] > kServerOffset &&
            sub_[1] - kServerOffset < 32) {
            answered_ |= 1u << (sub_[1] - kServerOffset);
        }
        sub_.clear();
    }

    // Takes what came over the connection apart: the unit's bytes into
    // `out`, Telnet commands answered. Returns the unit's bytes.
    int Decode(const uint8_t* raw, int n, uint8_t* out) {
        int count = 0;
        for (int i = 0; i < n; ++i) {
            const uint8_t b = raw[i];
            // state_ persists across calls, so a command split between two reads is still decoded
            // correctly.
            switch (state_) {
                case State::kData:
                    if (b == kIac) {
                        state_ = State::kIac;
                    } else {
                        out[count++] = b;
                    }
                    break;
                case State::kIac:
                    if (b == kIac) {
                        out[count++] = b;
                        state_ = State::kData;
                    } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                        verb_ = b;
                        state_ = State::kOption;
                    } else if (b == kSb) {
                        sub_.clear();
                        state_ = State::kSub;
                    } else {
                        // Any other command byte is dropped along with its IAC.
                        state_ = State::kData;  // a command without an option
                    }
                    break;
                case State::kOption:
                    Negotiate(verb_, b);
                    state_ = State::kData;
                    break;
                case State::kSub:
                    if (b == kIac) {
                        state_ = State::kSubIac;
                    } else if (sub_.size() < 64) {
                        sub_.push_back(b);
                    }
                    break;
                case State::kSubIac:
                    if (b == kSe) {
                        Subnegotiation();
                        state_ = State::kData;
                    } else {
                        // IAC IAC inside a subnegotiation stores one 0xFF. An IAC followed by
                        // anything other than SE or IAC is dropped, and the body continues.
                        if (b == kIac && sub_.size() < 64) sub_.push_back(b);
                        state_ = State::kSub;
                    }
                    break;
            }
        }
        return count;
    }

    enum class State { kData, kIac, kOption, kSub, kSubIac };

    std::unique_ptr<Stream> tcp_;
    const std::string where_;
    // The decoder may send answers from the reading thread while the writer sends data, hence this
    // lock.
    std::mutex write_mutex_;  // Telnet answers from the reader, data from the writer
    // The decoder belongs to whoever reads: one reader at a time.
    State state_ = State::kData;
    uint8_t verb_ = 0;
    std::vector<uint8_t> sub_;
    // Atomic because Decode sets it on whichever thread reads, while Configure tests it.
    std::atomic<int> com_port_{0};  // 1 accepted, -1 refused
    // One bit per confirmed command, set by Subnegotiation.
    std::atomic<unsigned> answered_{0};
    // Set once the first Configure has its answers. From then on Configure does not wait, and Send
    // no longer records a hang-up.
    bool negotiated_ = false;
    std::string problem_;
    bool closed_ = false;  // the server hung up during the negotiation
};

}  // namespace

// Takes ownership of the connection. No negotiation happens here; the first Configure does it.
std::unique_ptr<Stream> OpenRfc2217Stream(std::unique_ptr<Stream> tcp, const std::string& where) {
    return std::make_unique<Rfc2217Stream>(std::move(tcp), where);
}

}  // namespace senlink
