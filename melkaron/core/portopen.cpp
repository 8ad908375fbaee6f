#include "melkaron/core/portopen.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "melkaron/core/portopen_os.h"
#include "melkaron/core/textformat.h"
#include "senlink/senlink.h"

namespace melkaron {

namespace detail {

// Splits each name into the text before its trailing digits and those digits as a number, then
// compares the pairs: the text first, then the number. "ttyS2" gives ("ttyS", 2) and "ttyS10"
// gives ("ttyS", 10), so 2 sorts first. A name without trailing digits gets -1, so "ttyS" sorts
// before "ttyS0".
bool naturalLess(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
        long long number = -1;
        if (i < s.size()) {
            // Too many digits for a number count as 0.
            const auto r = std::from_chars(s.data() + i, s.data() + s.size(), number);
            if (r.ec != std::errc()) number = 0;
        }
        return std::make_pair(std::string_view(s).substr(0, i), number);
    };
    return split(a) < split(b);
}

}  // namespace detail

namespace {

// A device name as the library has it: the bytes as they are.
std::string deviceName(const char* device) { return device ? device : ""; }

}  // namespace

std::string portDescription(int number) {
    return fillText("COM%1 (%2)", {std::to_string(number), deviceName(GetPortDevice(number))});
}

PortOpenResult openPort() {
    PortOpenResult result;
    result.number = rs232_port;
    result.device = deviceName(GetPortDevice(rs232_port));
    result.ok = OpenConnection() != 0;
    if (!result.ok) {
        // With no npTTYInfo the error stays 0, which portFailureDetail treats as nothing to add.
        result.error = npTTYInfo ? npTTYInfo->open_error : 0;
        result.detail = lastOpenDetail();
    }
    return result;
}

bool isNetworkPort(const std::string& device) {
    return device.rfind("tcp://", 0) == 0 || device.rfind("rfc2217://", 0) == 0;
}

std::string lastOpenDetail() {
    char detail[512];
    SenlinkLinkOpenError(SenlinkDefaultLink(), detail, sizeof detail);
    return detail;
}

std::string portLostReason(const std::string& device, int osError) {
    // A nonzero OS error is reported whatever kind of device it is.
    if (osError != 0) return std::strerror(osError);
    return isNetworkPort(device) ? "the device server closed the connection" : "hang-up";
}

namespace {

std::string networkDetail(int error, const std::string& device, const std::string& detail) {
    // The library's account names the host, so it replaces the bare device name when there is one.
    const std::string what = detail.empty() ? device : detail;
    switch (error) {
        case ECONNREFUSED:
            return fillText("%1: is the device server running, and is this its port?", {what});
        case ETIMEDOUT:
            return fillText("%1: check the address and the network.", {what});
        case EPROTO:
            return what + '.';
        default:
            // Without the library's words, falls back to the device name and the system's text for
            // the errno.
            return detail.empty() ? fillText("%1: %2", {device, std::strerror(error)}) : what + '.';
    }
}

}  // namespace

std::string portFailureDetail(int error, const std::string& device, const std::string& detail) {
    // Network wording is used only for a nonzero error; error 0 gives empty text for every device.
    if (error != 0 && isNetworkPort(device)) return networkDetail(error, device, detail);
    switch (error) {
        case 0:
            return {};
        case EACCES:
        case EPERM:
            return detail::permissionDetail(device);
        case EBUSY:
            return fillText(
                "%1 is in use by another program. Close that program or select another "
                "port.",
                {device});
        case ENOENT:
            return fillText("There is no device %1.", {device});
        case ENOTTY:
            return fillText("%1 is not a serial port.", {device});
        case ENXIO:
        case ENODEV:
            return fillText("No device answers at %1; is the adapter plugged in?", {device});
        default:
            return fillText("%1: %2", {device, std::strerror(error)});
    }
}

std::string portFailureText(const PortOpenResult& result) {
    const std::string detail = portFailureDetail(result.error, result.device, result.detail);
    std::string text = kPortFailedText;
    // A blank line, written as CRLF pairs like those in kPortFailedText, separates the fixed text
    // from the detail.
    if (!detail.empty()) text += "\r\n\r\n" + detail;
    return text;
}

}  // namespace melkaron
