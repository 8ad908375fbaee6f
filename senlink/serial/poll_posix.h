// What the POSIX streams share: a descriptor waited on with poll() beside
// two pipes, one that cuts a wait short once and one that closes for good.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "senlink/serial/stream.h"

namespace senlink {

class PollStream : public Stream {
public:
    // Takes the descriptor, which must be non-blocking. Check ok() afterwards.
    explicit PollStream(int fd);
    ~PollStream() override;
    PollStream(const PollStream&) = delete;
    PollStream& operator=(const PollStream&) = delete;

    // False when the pipes could not be made (*os_error).
    bool ok(int* os_error) const;
    int fd() const { return fd_; }

    WaitResult Wait(int timeout_ms, bool interruptible, int* os_error) override;
    int Read(uint8_t* buffer, int max, int* os_error) override;
    bool Write(const uint8_t* bytes, int n, int* os_error) override;
    void Interrupt() override;
    void Shutdown() override;
    intptr_t Handle() const override { return fd_; }

protected:
    // Errors of a write that mean the line itself is gone.
    virtual bool LineGone(int error) const;
    // One write of what fits; as write(2).
    virtual ssize_t WriteSome(const uint8_t* bytes, size_t n);

private:
    int fd_;
    int init_error_ = 0;
    int interrupt_[2] = {-1, -1};
    int shutdown_[2] = {-1, -1};
};

}  // namespace senlink
