// A serial port of this machine: a COM port opened for overlapped I/O. A
// wait is a pending WaitCommEvent for arriving bytes; reads take what the
// driver holds and never block.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include "senlink/senlink.h"
#include "senlink/serial/common_win32.h"

namespace senlink {

namespace {

// A write may take this long beyond the line time of its bytes; what the line
// has not taken by then is given up, as on the POSIX side.
constexpr DWORD kWriteStallMs = 100;
constexpr DWORD kReadChunk = 512;
// How long closing waits for the port's pending wait to end.
constexpr DWORD kCancelWaitMs = 1000;

class ComStream : public Stream {
public:
    explicit ComStream(HANDLE port)
        : port_(port),
          comm_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          read_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          write_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!comm_event_ || !read_event_ || !write_event_) init_error_ = GetLastError();
    }

    ~ComStream() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_) {
                // A zero mask ends a pending WaitCommEvent; the OVERLAPPED
                // must outlive it.
                SetCommMask(port_, 0);
                CancelIoEx(port_, &comm_wait_);
                WaitForSingleObject(comm_event_, kCancelWaitMs);
                waiting_ = false;
            }
        }
        CloseHandle(port_);
        for (HANDLE h : {comm_event_, read_event_, write_event_}) {
            if (h) CloseHandle(h);
        }
    }

    bool ok(int* os_error) const {
        if (init_error_ != 0) *os_error = ErrnoFromWin32(init_error_);
        return init_error_ == 0 && stops_.ok(os_error);
    }

    WaitResult Wait(int timeout_ms, bool interruptible, int* os_error) override {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                Fill();
                if (!received_.empty() || lost_) return WaitResult::kReadable;
            }
            const int left = timeout_ms < 0 ? -1 : MillisecondsLeft(deadline);
            const WaitResult r = stops_.WaitFor(comm_event_, left, interruptible, os_error);
            // The port's event only means "look again".
            if (r != WaitResult::kReadable) return r;
        }
    }

    int Read(uint8_t* buffer, int max, int* os_error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Fill();
        if (received_.empty() && lost_) {
            *os_error = lost_error_;
            return -1;
        }
        int n = 0;
        while (n < max && !received_.empty()) {
            buffer[n++] = received_.front();
            received_.pop_front();
        }
        return n;
    }

    bool Write(const uint8_t* bytes, int n, int* os_error) override {
        OVERLAPPED ov{};
        ov.hEvent = write_event_;
        DWORD written = 0;
        if (!WriteFile(port_, bytes, static_cast<DWORD>(n), &written, &ov)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) return WriteFailed(error, os_error);
            // COMMTIMEOUTS bounds this wait.
            if (!GetOverlappedResult(port_, &ov, &written, TRUE)) {
                return WriteFailed(GetLastError(), os_error);
            }
        }
        return true;
    }

    void Interrupt() override { stops_.Interrupt(); }
    void Shutdown() override { stops_.Shutdown(); }

    bool Configure(const tagTTYINFO& info, int* os_error) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(port_, &dcb)) return Failed(os_error);
        dcb.BaudRate = info.baud_rate ? info.baud_rate : 38400;
        dcb.ByteSize = info.byte_size >= 5 && info.byte_size <= 8 ? info.byte_size : 8;
        // The record keeps the DCB's own codes: parity 0 none, 1 odd, 2 even;
        // stop bits 0 one, 1 one and a half, 2 two.
        dcb.Parity = info.parity <= 2 ? info.parity : NOPARITY;
        dcb.fParity = dcb.Parity != NOPARITY;
        dcb.StopBits = info.stop_bits <= 2 ? info.stop_bits : ONESTOPBIT;
        dcb.fBinary = TRUE;
        const bool dsr = info.flow_control & 0x01;
        const bool cts = info.flow_control & 0x02;
        const bool xon = info.flow_control & 0x04;
        dcb.fOutxDsrFlow = dsr;
        dcb.fDtrControl = dsr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutxCtsFlow = cts;
        dcb.fRtsControl = cts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        dcb.fOutX = xon;
        dcb.fInX = xon;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.XonLim = 2048;
        dcb.XoffLim = 512;
        dcb.fTXContinueOnXoff = TRUE;
        // Protocol bytes pass untouched: no NUL stripping, no replacement on
        // errors, and a line error must not stop every later read.
        dcb.fNull = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fAbortOnError = FALSE;
        if (!SetCommState(port_, &dcb)) return Failed(os_error);

        COMMTIMEOUTS t{};
        // A read returns at once with what the driver holds.
        t.ReadIntervalTimeout = MAXDWORD;
        // About a millisecond a byte covers 38400 and all slower rates the
        // record allows.
        t.WriteTotalTimeoutMultiplier = 1;
        t.WriteTotalTimeoutConstant = kWriteStallMs;
        if (!SetCommTimeouts(port_, &t)) return Failed(os_error);
        if (!SetCommMask(port_, EV_RXCHAR)) return Failed(os_error);

        DCB check{};
        check.DCBlength = sizeof check;
        if (!GetCommState(port_, &check)) return Failed(os_error);
        if (check.BaudRate != dcb.BaudRate || check.ByteSize != dcb.ByteSize ||
            check.Parity != dcb.Parity || check.StopBits != dcb.StopBits) {
            *os_error = EINVAL;
            return false;
        }
        return true;
    }

    void Purge() override {
        // Without PURGE_RXABORT: a pending wait stays, only the bytes go.
        PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR);
        std::lock_guard<std::mutex> lock(mutex_);
        received_.clear();
    }

    void SetModemLines(bool on) override {
        // Fails where a line is under handshake control; nothing to do then.
        EscapeCommFunction(port_, on ? SETDTR : CLRDTR);
        EscapeCommFunction(port_, on ? SETRTS : CLRRTS);
    }

    intptr_t Handle() const override { return reinterpret_cast<intptr_t>(port_); }

private:
    bool Failed(int* os_error) {
        *os_error = ErrnoFromWin32(GetLastError());
        return false;
    }

    bool WriteFailed(DWORD error, int* os_error) {
        // A timeout drops the rest; anything else means the port is gone.
        if (error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT) return true;
        *os_error = ErrnoFromWin32(error);
        return false;
    }

    // With mutex_ held: takes what the driver holds; when that is nothing,
    // keeps a wait for arriving bytes pending, whose event wakes Wait().
    void Fill() {
        if (lost_ || !received_.empty()) return;
        if (waiting_ && HasOverlappedIoCompleted(&comm_wait_)) {
            // Whatever it says (Wine ends it as aborted), the bytes tell.
            DWORD unused = 0;
            GetOverlappedResult(port_, &comm_wait_, &unused, FALSE);
            waiting_ = false;
        }
        ReadHeld();
        if (lost_ || !received_.empty() || waiting_) return;
        std::memset(&comm_wait_, 0, sizeof comm_wait_);
        comm_wait_.hEvent = comm_event_;
        if (WaitCommEvent(port_, &comm_mask_, &comm_wait_)) {
            // Signalled already: Wait() comes straight back here.
        } else if (GetLastError() == ERROR_IO_PENDING) {
            waiting_ = true;
        } else {
            Lose(GetLastError());
            return;
        }
        // Bytes that came between the read and the start of the wait signal
        // nothing.
        ReadHeld();
    }

    void ReadHeld() {
        // Only what is there is asked for: an overlapped read of an empty
        // port does not return at once everywhere (Wine keeps it pending).
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(port_, &errors, &status)) {
            Lose(GetLastError());
            return;
        }
        if (status.cbInQue == 0) return;
        OVERLAPPED ov{};
        ov.hEvent = read_event_;
        DWORD n = 0;
        const DWORD want = status.cbInQue < kReadChunk ? status.cbInQue : kReadChunk;
        if (!ReadFile(port_, chunk_, want, &n, &ov)) {
            DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING || !GetOverlappedResult(port_, &ov, &n, TRUE)) {
                if (error == ERROR_IO_PENDING) error = GetLastError();
                Lose(error);
                return;
            }
        }
        received_.insert(received_.end(), chunk_, chunk_ + n);
    }

    void Lose(DWORD error) {
        lost_ = true;
        lost_error_ = ErrnoFromWin32(error);
    }

    HANDLE port_;
    HANDLE comm_event_;
    HANDLE read_event_;
    HANDLE write_event_;
    DWORD init_error_ = 0;
    StopEvents stops_;

    std::mutex mutex_;
    OVERLAPPED comm_wait_{};
    DWORD comm_mask_ = 0;
    bool waiting_ = false;
    uint8_t chunk_[kReadChunk];
    std::deque<uint8_t> received_;
    bool lost_ = false;
    int lost_error_ = 0;
};

// "COM7" and "com12" name ports; so does anything under \\.\ already.
std::string DevicePath(const std::string& name) {
    if (name.size() > 3 && _strnicmp(name.c_str(), "COM", 3) == 0 &&
        name.find_first_not_of("0123456789", 3) == std::string::npos) {
        return "\\\\.\\" + name;
    }
    return name;
}

}  // namespace

std::string DefaultPortDevice(int number) { return "\\\\.\\COM" + std::to_string(number); }

std::unique_ptr<Stream> OpenTtyStream(const std::string& path, OpenFailure* failure) {
    const std::wstring wide = WidenUtf8(DevicePath(path));
    if (wide.empty()) {
        failure->os_error = ENOENT;
        return nullptr;
    }
    // No sharing: the port belongs to this link alone.
    const HANDLE port = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        failure->os_error = ErrnoFromWin32(error);
        if (failure->os_error == EIO) failure->detail = Win32Message(error);
        return nullptr;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        CloseHandle(port);
        failure->os_error = ENOTTY;
        return nullptr;
    }
    PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    auto stream = std::make_unique<ComStream>(port);
    if (!stream->ok(&failure->os_error)) return nullptr;
    return stream;
}

}  // namespace senlink
