// Opening the serial port through Senlink and telling the user exactly why it
// failed: the one English message of the unit's program, plus what the system
// said and how to fix it.
#pragma once

#include <string>
#include <string>
#include <vector>

namespace melkaron {

inline const char kPortFailedText[] = "RS232 Connection failed.\r\nPlease select another port.";

struct PortOpenResult {
    bool ok = false;
    int number = 0;  // COM number tried
    std::string device;  // its device path
    int error = 0;   // errno of the failed open
    std::string detail;  // the library's words for a network port
};

// Opens the port numbered rs232_port.
PortOpenResult openPort();

// What went wrong and how to fix it, in one or two English sentences; empty
// when there is nothing to add. For a network port (tcp://, rfc2217://)
// `detail` is the library's account, which names the host.
std::string portFailureDetail(int error, const std::string& device, const std::string& detail = std::string());
// Whether the name is a device server's address rather than a device path.
bool isNetworkPort(const std::string& device);
// Why the open port went away, in a few words: the OS error, or for a
// network port a connection the device server closed.
std::string portLostReason(const std::string& device, int osError);
// What the library said beyond the error number about the default link's
// last failed open.
std::string lastOpenDetail();
// The whole message of a failed open.
std::string portFailureText(const PortOpenResult& result);

// "COM1 (/dev/ttyS0)": the COM number and the device it stands for.
std::string portDescription(int number);

// Serial devices present on this machine, for choosing a path.
std::vector<std::string> serialDevicesPresent();

}  // namespace melkaron
