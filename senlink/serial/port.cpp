// The port of a link: the exported port globals and calls of the default
// link, the COM-number-to-device map, open and close, the receive thread and
// the hand-over of what it reads.
#include "senlink/serial/port.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <system_error>

#include "senlink/link.h"
#include "senlink/senlink.h"
#include "senlink/serial/stream.h"

int rs232_port = 1;
int rs232_rate = 4;
int rs232_revstatus = 0;
tagTTYINFO* npTTYInfo = nullptr;

namespace senlink {

namespace {

constexpr int kReadChunk = 200;

// Most operations end within this; the receive thread then finds the claim
// released by itself, and back-to-back operations cost it no wake-ups. A
// claim that lasts longer wakes it at its release.
constexpr auto kStandAside = std::chrono::milliseconds(5);

std::mutex g_devices_mutex;
std::map<int, std::string> g_devices;
// GetPortDevice hands out a pointer; keep it valid until the next call.
std::string g_device_result;

std::atomic<uint32_t> g_next_thread_id{1};

void ReceiveThread(SenlinkLink* link, Stream* stream, tagTTYINFO* info) {
    PortReader& port = link->port;
    uint8_t raw[kReadChunk];
    bool lost = false;
    int lost_error = 0;
    std::unique_lock<std::mutex> lock(port.mutex);
    while (info->connected.load() && !lost) {
        if (port.claimed) {
            // An operation reads its own replies meanwhile.
            const uint64_t claim = port.claim_number;
            auto over = [&port, claim, info] {
                return !port.claimed || port.claim_number != claim || port.closing ||
                       !info->connected.load();
            };
            if (!port.release_cv.wait_for(lock, kStandAside, over)) {
                port.rx_awaits_release = true;
                port.release_cv.wait(lock, over);
                port.rx_awaits_release = false;
            }
            continue;
        }
        port.rx_waiting = true;
        lock.unlock();
        int error = 0;
        const WaitResult waited = stream->Wait(-1, true, &error);
        lock.lock();
        port.rx_waiting = false;
        if (waited == WaitResult::kClosed) break;
        if (waited == WaitResult::kLost) {
            lost = true;
            lost_error = error;
            break;
        }
        // Bytes that come once a claim began are the operation's.
        if (waited != WaitResult::kReadable || port.claimed) continue;
        // Keep reading while data keeps coming, as the unit streams records.
        for (;;) {
            const int n = stream->Read(raw, kReadChunk, &error);
            if (n < 0) {
                lost = true;
                lost_error = error;
                break;
            }
            if (n == 0) break;
            DeliverReceived(*link, raw, n);
        }
    }
    lock.unlock();
    info->thread_handle = nullptr;
    info->thread_id.store(0);
    // Last: whoever learns of the loss may rely on the thread having ended.
    if (lost) ReportLineLost(*link, lost_error);
}

}  // namespace

bool LinkIsOpen(SenlinkLink& link) {
    std::lock_guard<std::mutex> lock(link.port.mutex);
    return link.port.stream != nullptr;
}

bool LinkOpen(SenlinkLink& link, const std::string& name) {
    tagTTYINFO* info = link.Info();
    if (!info) return false;
    if (LinkIsOpen(link)) LinkClose(link);
    info->baud_rate = 38400;
    info->port_lost.store(0);
    info->lost_error.store(0);
    link.port_name = name;
    link.open_detail.clear();

    OpenFailure failure;
    std::unique_ptr<Stream> stream = OpenStream(name, &failure);
    if (!stream) {
        info->open_error = failure.os_error ? failure.os_error : EIO;
        link.open_detail = failure.detail;
        return false;
    }
    int error = 0;
    if (!stream->Configure(*info, &error)) {
        info->open_error = error ? error : EINVAL;
        link.open_detail = stream->Problem();
        info->connected.store(0);
        return false;
    }
    Stream* raw = stream.get();
    {
        std::lock_guard<std::mutex> lock(link.port.mutex);
        std::lock_guard<std::mutex> write_lock(link.port.write_mutex);
        link.port.stream = std::move(stream);
    }
    info->port_handle = raw->Handle();
    info->connected.store(1);
    // Set before the start: a thread that finds the line gone at once clears them.
    info->thread_handle = &link.receive_thread;
    info->thread_id.store(g_next_thread_id.fetch_add(1));
    try {
        link.receive_thread = std::thread(ReceiveThread, &link, raw, info);
    } catch (const std::system_error& e) {
        LinkClose(link);
        info->open_error = e.code().value();
        return false;
    }
    raw->SetModemLines(true);
    info->open_error = 0;
    return true;
}

void LinkClose(SenlinkLink& link) {
    tagTTYINFO* info = link.Info();
    if (!info) return;
    info->connected.store(0);
    PortReader& port = link.port;
    {
        std::lock_guard<std::mutex> lock(port.mutex);
        if (!port.stream) return;
        port.closing = true;
        // Wakes the receive thread and any operation in LinkReadWait.
        port.stream->Shutdown();
    }
    port.release_cv.notify_all();
    if (link.receive_thread.joinable()) link.receive_thread.join();
    std::unique_ptr<Stream> stream;
    {
        // An operation on another thread may still be inside a read.
        std::unique_lock<std::mutex> lock(port.mutex);
        port.readers_done.wait(lock, [&port] { return port.readers == 0; });
        std::lock_guard<std::mutex> write_lock(port.write_mutex);
        stream = std::move(port.stream);
        port.closing = false;
    }
    info->thread_handle = nullptr;
    info->thread_id.store(0);
    stream->SetModemLines(false);
    stream->Purge();
    stream.reset();
    info->port_handle = -1;
}

void LinkWriteBlock(SenlinkLink& link, const uint8_t* bytes, int length) {
    if (length <= 0 || LinkLost(link)) return;
    int error = 0;
    bool gone = false;
    {
        std::lock_guard<std::mutex> lock(link.port.write_mutex);
        if (Stream* stream = link.port.stream.get()) gone = !stream->Write(bytes, length, &error);
    }
    // A lost write otherwise shows up as a missing reply.
    if (gone) ReportLineLost(link, error);
}

void ReportLineLost(SenlinkLink& link, int os_error) {
    tagTTYINFO* info = link.Info();
    if (!info) return;
    {
        std::lock_guard<std::mutex> lock(link.lost_mutex);
        if (info->port_lost.load()) return;
        // The error first: whoever sees port_lost also sees why.
        info->lost_error.store(os_error);
        info->port_lost.store(1);
    }
    NotifyLineLost(link);
}

bool LinkLost(SenlinkLink& link) {
    tagTTYINFO* info = link.is_default ? npTTYInfo : link.Info();
    return info && info->port_lost.load() != 0;
}

void ClaimReceive(SenlinkLink& link) {
    PortReader& port = link.port;
    std::lock_guard<std::mutex> lock(port.mutex);
    if (port.claimed) return;
    port.claimed = true;
    ++port.claim_number;
    Stream* stream = port.stream.get();
    if (!stream || port.closing) return;
    // Out of its wait now rather than at the reply, which the operation reads.
    if (port.rx_waiting) stream->Interrupt();
    // What came since the last operation and was not read yet is traffic
    // between operations, as if the receive thread had read it.
    uint8_t raw[kReadChunk];
    int error = 0;
    for (;;) {
        const int n = stream->Read(raw, kReadChunk, &error);
        if (n <= 0) break;
        DeliverReceived(link, raw, n);
    }
}

void ReleaseReceive(SenlinkLink& link) {
    PortReader& port = link.port;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(port.mutex);
        if (!port.claimed) return;
        port.claimed = false;
        wake = port.rx_awaits_release;
    }
    if (wake) port.release_cv.notify_all();
}

int LinkReadWait(SenlinkLink& link, uint8_t* buffer, int max, int timeout_ms) {
    PortReader& port = link.port;
    Stream* stream;
    {
        std::lock_guard<std::mutex> lock(port.mutex);
        // Only the claimer reads; two readers could hand bytes over out of order.
        if (!port.claimed || !port.stream || port.closing) return kLinkClosed;
        if (LinkLost(link)) return kLinkLost;
        stream = port.stream.get();
        ++port.readers;
    }
    int result = 0;
    bool lost = false;
    int error = 0;
    switch (stream->Wait(timeout_ms < 0 ? 0 : timeout_ms, false, &error)) {
        case WaitResult::kReadable: {
            const int n = stream->Read(buffer, max, &error);
            if (n < 0) {
                lost = true;
            } else {
                result = n;
            }
            break;
        }
        case WaitResult::kLost:
            lost = true;
            break;
        case WaitResult::kClosed:
            result = kLinkClosed;
            break;
        case WaitResult::kTimedOut:
        case WaitResult::kInterrupted:
            break;
    }
    bool last_out;
    {
        std::lock_guard<std::mutex> lock(port.mutex);
        last_out = --port.readers == 0 && port.closing;
    }
    if (last_out) port.readers_done.notify_all();
    if (lost) {
        ReportLineLost(link, error);
        return kLinkLost;
    }
    return result;
}

std::string PortDevice(int number) {
    std::lock_guard<std::mutex> lock(g_devices_mutex);
    auto it = g_devices.find(number);
    return it != g_devices.end() ? it->second : DefaultPortDevice(number);
}

}  // namespace senlink

using senlink::DefaultLink;

extern "C" {

SENLINK_API int CreateTTYInfo(void) {
    if (npTTYInfo) return 1;
    tagTTYINFO* info = new (std::nothrow) tagTTYINFO{};
    if (!info) return -1;
    info->port_handle = -1;
    info->byte_size = 8;
    info->flow_control = 0;
    info->parity = 0;
    info->stop_bits = 0;
    npTTYInfo = info;
    return 1;
}

SENLINK_API int OpenConnection(void) {
    if (!npTTYInfo && CreateTTYInfo() != 1) return 0;
    npTTYInfo->port_number = static_cast<uint8_t>(rs232_port & 0xFF);
    return senlink::LinkOpen(DefaultLink(), senlink::PortDevice(npTTYInfo->port_number)) ? 1 : 0;
}

SENLINK_API int SetupConnection(void) {
    SenlinkLink& link = DefaultLink();
    tagTTYINFO* info = npTTYInfo;
    if (!info) return 0;
    std::lock_guard<std::mutex> lock(link.port.write_mutex);
    senlink::Stream* stream = link.port.stream.get();
    int error = 0;
    if (!stream || !stream->Configure(*info, &error)) {
        errno = error ? error : EBADF;
        return 0;
    }
    return 1;
}

SENLINK_API int CloseConnection(void) {
    senlink::LinkClose(DefaultLink());
    return 1;
}

SENLINK_API int GetPortLost(int* os_error) {
    return SenlinkLinkGetPortLost(&senlink::CurrentLink(), os_error);
}

SENLINK_API void SetPortDevice(int number, const char* path) {
    std::lock_guard<std::mutex> lock(senlink::g_devices_mutex);
    if (path && *path) {
        senlink::g_devices[number] = path;
    } else {
        senlink::g_devices.erase(number);
    }
}

SENLINK_API const char* GetPortDevice(int number) {
    std::string device = senlink::PortDevice(number);
    std::lock_guard<std::mutex> lock(senlink::g_devices_mutex);
    senlink::g_device_result = device;
    return senlink::g_device_result.c_str();
}

SENLINK_API int SenlinkLinkOpen(SenlinkLink* link, const char* name) {
    if (!link || !name || !*name) return 0;
    return senlink::LinkOpen(*link, name) ? 1 : 0;
}

SENLINK_API int SenlinkLinkClose(SenlinkLink* link) {
    if (link) senlink::LinkClose(*link);
    return 1;
}

SENLINK_API int SenlinkLinkIsOpen(SenlinkLink* link) {
    return link && senlink::LinkIsOpen(*link) ? 1 : 0;
}

SENLINK_API int SenlinkLinkOpenError(SenlinkLink* link, char* detail, int size) {
    if (detail && size > 0) detail[0] = 0;
    if (!link) return 0;
    tagTTYINFO* info = link->Info();
    if (!info) return 0;
    if (detail && size > 0 && info->open_error != 0) {
        const std::string& text = link->open_detail;
        const size_t n = text.size() < static_cast<size_t>(size - 1)
                             ? text.size()
                             : static_cast<size_t>(size - 1);
        text.copy(detail, n);
        detail[n] = 0;
    }
    return info->open_error;
}

SENLINK_API tagTTYINFO* SenlinkLinkInfo(SenlinkLink* link) { return link ? link->Info() : nullptr; }

SENLINK_API int SenlinkLinkGetPortLost(SenlinkLink* link, int* os_error) {
    tagTTYINFO* info = !link ? nullptr : link->is_default ? npTTYInfo : link->Info();
    const int lost = info ? info->port_lost.load() : 0;
    if (os_error) *os_error = lost ? info->lost_error.load() : 0;
    return lost;
}

}  // extern "C"
