// Platform-free parts of the link: the exported globals, the port record and
// the COM-number-to-device map.
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "senlink/senlink.h"
#include "senlink/serial/port.h"

int rs232_port = 1;
int rs232_rate = 4;
int rs232_revstatus = 0;
// The one port record; null until CreateTTYInfo makes it, and every reader here checks for null.
tagTTYINFO* npTTYInfo = nullptr;

namespace senlink {

namespace {

std::mutex g_devices_mutex;
std::map<int, std::string> g_devices;
// GetPortDevice hands out a pointer; keep it valid until the next call.
std::string g_device_result;

// Atomics let a sink be swapped while the receive thread delivers, with no lock held around the
// call.
std::atomic<ByteSink> g_sink{nullptr};
std::atomic<LineLostSink> g_lost_sink{nullptr};
std::mutex g_lost_mutex;

}  // namespace

void SetByteSink(ByteSink sink) { g_sink.store(sink); }

void HandOverReceived(const uint8_t* bytes, int n) {
    // With no sink set, received bytes are dropped.
    if (ByteSink sink = g_sink.load()) sink(bytes, n);
}

void SetLineLostSink(LineLostSink sink) { g_lost_sink.store(sink); }

// Only the first loss is recorded; later reports return early. The sink runs only for the report
// that set the flag, and outside g_lost_mutex.
void ReportLineLost(int os_error) {
    tagTTYINFO* info = npTTYInfo;
    if (!info) return;
    {
        std::lock_guard<std::mutex> lock(g_lost_mutex);
        if (info->port_lost.load()) return;
        // The error first: whoever sees port_lost also sees why.
        info->lost_error.store(os_error);
        info->port_lost.store(1);
    }
    if (LineLostSink sink = g_lost_sink.load()) sink();
}

bool LinkLost() {
    tagTTYINFO* info = npTTYInfo;
    return info && info->port_lost.load() != 0;
}

std::string PortDevice(int number) {
    std::lock_guard<std::mutex> lock(g_devices_mutex);
    auto it = g_devices.find(number);
    // A number without an entry falls back to DefaultPortDevice.
    return it != g_devices.end() ? it->second : DefaultPortDevice(number);
}

}  // namespace senlink

extern "C" {

SENLINK_API int CreateTTYInfo(void) {
    // Repeat calls keep the existing record and still return 1; -1 only when allocation fails.
    if (npTTYInfo) return 1;
    tagTTYINFO* info = new (std::nothrow) tagTTYINFO{};
    if (!info) return -1;
    // -1 marks that no port is open.
    info->port_handle = -1;
    info->byte_size = 8;
    info->flow_control = 0;
    info->parity = 0;
    info->stop_bits = 0;
    npTTYInfo = info;
    return 1;
}

SENLINK_API int GetPortLost(int* os_error) {
    tagTTYINFO* info = npTTYInfo;
    const int lost = info ? info->port_lost.load() : 0;
    if (os_error) *os_error = lost ? info->lost_error.load() : 0;
    return lost;
}

SENLINK_API void SetPortDevice(int number, const char* path) {
    std::lock_guard<std::mutex> lock(senlink::g_devices_mutex);
    // A null or empty path removes the entry, so the number goes back to its default device.
    if (path && *path) {
        senlink::g_devices[number] = path;
    } else {
        senlink::g_devices.erase(number);
    }
}

SENLINK_API const char* GetPortDevice(int number) {
    // PortDevice takes g_devices_mutex itself, so it runs before the lock here; std::mutex is not
    // recursive.
    std::string device = senlink::PortDevice(number);
    std::lock_guard<std::mutex> lock(senlink::g_devices_mutex);
    senlink::g_device_result = device;
    return senlink::g_device_result.c_str();
}

}  // extern "C"
