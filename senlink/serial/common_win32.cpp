/*
 * Windows helpers shared by the streams. StopEvents pairs a manual-reset shutdown event with an
 * auto-reset interrupt event and waits on them beside a stream's own ready handle, so a wait ends
 * on data, a one-off interrupt, a final close or a timeout. Win32 and Winsock error codes are
 * folded into errno values, the system's message text is fetched as UTF-8, and UTF-8 names are
 * widened for the wide-character API. A failed event creation is kept in init_error_ rather than
 * thrown, so ok() must be checked before waiting.
 */
#include "senlink/serial/common_win32.h"

#include <winsock2.h>

#include <cerrno>

namespace senlink {

StopEvents::StopEvents()
    : shutdown_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      interrupt_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    // Either creation failing records the last error; a handle that was made is still closed by
    // the destructor.
    if (!shutdown_ || !interrupt_) init_error_ = GetLastError();
}

StopEvents::~StopEvents() {
    if (shutdown_) CloseHandle(shutdown_);
    if (interrupt_) CloseHandle(interrupt_);
}

bool StopEvents::ok(int* os_error) const {
    // The error goes out as an errno value through ErrnoFromWin32, and only when os_error is
    // given.
    if (init_error_ != 0 && os_error) *os_error = ErrnoFromWin32(init_error_);
    return init_error_ == 0;
}

WaitResult StopEvents::WaitFor(HANDLE ready, int timeout_ms, bool interruptible, int* os_error) {
    // The stop event first: a closing stream ends the wait whatever else is
    // signalled.
    const HANDLE handles[3] = {shutdown_, ready, interrupt_};
    // With interruptible false the count of 2 leaves interrupt_ out, so a pending interrupt stays
    // set for the next interruptible wait. A negative timeout becomes INFINITE: -1 waits without
    // limit, 250 waits 250 ms.
    const DWORD r =
        WaitForMultipleObjects(interruptible ? 3 : 2, handles, FALSE,
                               timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    // The result is WAIT_OBJECT_0 plus the index of the signalled handle in `handles`, so +1 is
    // `ready`; any other value, such as WAIT_FAILED, is taken as a lost line.
    switch (r) {
        case WAIT_OBJECT_0:
            return WaitResult::kClosed;
        case WAIT_OBJECT_0 + 1:
            return WaitResult::kReadable;
        case WAIT_OBJECT_0 + 2:
            return WaitResult::kInterrupted;
        case WAIT_TIMEOUT:
            return WaitResult::kTimedOut;
        default:
            *os_error = ErrnoFromWin32(GetLastError());
            return WaitResult::kLost;
    }
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    // Rounding up keeps a deadline 0.2 ms away at 1 rather than 0; a past deadline gives 0, which
    // turns the wait into a check.
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

int ErrnoFromWin32(DWORD error) {
    // Codes not listed become EIO, so callers can only tell apart the groups named here.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        // Windows gives a COM port to one program at a time and answers
        // "access denied" to the next.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:  // Wine: a Unix program holds the device exclusively
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEV_NOT_EXIST:
            return ENODEV;
        case ERROR_NOT_READY:
            return ENXIO;
        case ERROR_BROKEN_PIPE:
            return EPIPE;
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAETIMEDOUT:
        case ERROR_SEM_TIMEOUT:
            return ETIMEDOUT;
        case WSAEHOSTUNREACH:
            return EHOSTUNREACH;
        case WSAENETUNREACH:
        case WSAENETDOWN:
            return ENETUNREACH;
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENETRESET:
            return ECONNRESET;
        case WSAENOTCONN:
        case WSAESHUTDOWN:
            return ENOTCONN;
        default:
            return EIO;
    }
}

std::string Win32Message(DWORD error) {
    wchar_t* text = nullptr;
    // ALLOCATE_BUFFER makes the system allocate the text and store its address in `text`, hence
    // the cast of &text; that buffer is released with LocalFree below.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (n > 0 && text) {
        // The first call, with no output buffer, asks for the UTF-8 byte count and the second
        // fills the string. Passing n rather than -1 keeps any terminating null out of the result.
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0,
                                             nullptr, nullptr);
        result.resize(size > 0 ? size : 0);
        if (size > 0) {
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), result.data(), size, nullptr,
                                nullptr);
        }
    }
    if (text) LocalFree(text);
    // Trailing line breaks, spaces and periods go: "The system cannot find the file
    // specified.\r\n" ends as "...file specified".
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    // When the lookup or conversion yields nothing, the number stands in, e.g. "Windows error
    // 1234".
    if (result.empty()) result = "Windows error " + std::to_string(error);
    return result;
}

std::wstring WidenUtf8(const std::string& utf8) {
    if (utf8.empty()) return {};
    // MB_ERR_INVALID_CHARS makes this size query return 0 on invalid UTF-8, so no replacement
    // characters are produced.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), size);
    return wide;
}

}  // namespace senlink
