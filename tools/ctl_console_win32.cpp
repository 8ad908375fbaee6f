#include <windows.h>
// After windows.h.
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <string>

#include "senlink/senlink.h"
#include "tools/ctl_console.h"
#include "tools/ctl_signals.h"

namespace melkaronctl {

namespace {

// The thread inside a blocking read of standard input, for the console
// handler to cut it short; null while none reads.
std::atomic<HANDLE> g_reader{nullptr};

std::string utf8(const wchar_t* text, int size) {
    if (size <= 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

// Ctrl+C, Ctrl+Break and the console closed end the command as SIGINT does
// on POSIX: the operation is cancelled, the unit let go, exit 130.
BOOL WINAPI onConsoleEvent(DWORD event) {
    noteInterrupt(kSignalInterrupt);
    if (HANDLE reader = g_reader.load()) CancelSynchronousIo(reader);
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return TRUE;
        default:
            // The process ends once this returns: hold on until the tool
            // has let the unit go and returned from main, which ends it.
            Sleep(INFINITE);
            return TRUE;
    }
}

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileType(h) == FILE_TYPE_CHAR &&
           GetConsoleMode(h, &mode) != 0;
}

// Echo off on the console for as long as it lives; back on however the read
// ends, an interrupt included.
class NoEcho {
public:
    explicit NoEcho(HANDLE h) : m_h(h) {
        if (!isConsole(h) || !GetConsoleMode(h, &m_saved)) return;
        m_active = SetConsoleMode(h, m_saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    ~NoEcho() {
        if (m_active) SetConsoleMode(m_h, m_saved);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    HANDLE m_h;
    DWORD m_saved = 0;
    bool m_active = false;
};

// This thread as the reader the console handler may cancel.
class ReaderScope {
public:
    ReaderScope() {
        HANDLE self = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0,
                            FALSE, DUPLICATE_SAME_ACCESS)) {
            m_self = self;
            g_reader.store(self);
        }
    }
    ~ReaderScope() {
        g_reader.store(nullptr);
        if (m_self) CloseHandle(m_self);
    }
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

private:
    HANDLE m_self = nullptr;
};

}  // namespace

std::vector<std::string> commandLineArguments(int, char**) {
    // The arguments as typed, whatever the console's code page.
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 1; i < count; ++i)
        args.push_back(utf8(argv[i], static_cast<int>(wcslen(argv[i]))));
    LocalFree(argv);
    return args;
}

// A write to a pipe whose reader has gone fails with EPIPE or EINVAL; no
// signal ends the process.
void ignoreBrokenPipe() {}

bool installInterruptHandlers() { return SetConsoleCtrlHandler(&onConsoleEvent, TRUE) != 0; }

bool redrawsInPlace(std::FILE* stream) {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // A console of Windows 10 and later takes them once asked to.
    return isConsole(h) && GetConsoleMode(h, &mode) &&
           SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool standardInputIsTerminal() { return isConsole(GetStdHandle(STD_INPUT_HANDLE)); }

// A character at a time, so nothing after the line is taken from the input:
// the next password may follow on the next line.
std::optional<melkaron::Bytes> readHiddenLine(const std::string& prompt, std::size_t kept) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const bool console = isConsole(in);
    // Quiet before the prompt: whoever answers it is not echoed.
    NoEcho quiet(in);
    if (console && !prompt.empty()) {
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
    }
    ReaderScope reader;
    std::string line;
    bool any = false;
    bool ended = false;
    for (;;) {
        if (interruptSignal()) break;
        if (console) {
            wchar_t c = 0;
            DWORD n = 0;
            if (!ReadConsoleW(in, &c, 1, &n, nullptr)) break;
            if (n == 0) continue;  // an interrupt's wake-up
            any = true;
            if (c == L'\n') {
                ended = true;
                break;
            }
            if (c != L'\r' && line.size() < kept) line += utf8(&c, 1);
        } else {
            char c = 0;
            DWORD n = 0;
            if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) break;
            any = true;
            if (c == '\n') {
                ended = true;
                break;
            }
            if (line.size() < kept) line += c;
        }
    }
    // The Enter typed was not echoed; the prompt's line ends here.
    if (console && (ended || interruptSignal())) std::fputc('\n', stderr);
    if (interruptSignal() || !any) return std::nullopt;
    if (line.size() > kept) line.resize(kept);
    return melkaron::toBytes(line);
}

std::string defaultComDevice(int number) { return GetPortDevice(number); }

melkaron::Bytes environmentVariable(const char* name) {
    const std::wstring key = wide(name);
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    return melkaron::toBytes(utf8(value.data(), static_cast<int>(n)));
}

}  // namespace melkaronctl
