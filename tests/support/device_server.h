// Debian's ser2net as a serial device server on loopback, serving a
// pseudo-terminal raw or with the Telnet COM port option (RFC 2217), on free
// ports; and the helpers network tests need.
#pragma once

#include <string>

namespace testsupport {

class DeviceServer {
public:
    enum class Mode { kRaw, kRfc2217 };

    DeviceServer() = default;
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Serves `device` (at `line`, ser2net's notation, e.g. "9600n81") and
    // waits until it takes connections. False with LastError() on failure.
    bool Start(const std::string& device, Mode mode, const std::string& line = "38400n81");
    // Ends the server at once, as a pulled network cable would.
    void Stop();
    // "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    std::string Url() const;
    const std::string& LastError() const { return error_; }

private:
    int pid_ = -1;
    int port_ = 0;
    Mode mode_ = Mode::kRaw;
    std::string error_;
};

// A loopback port nothing listens on right now.
int FreeTcpPort();

// A loopback listener whose queue is full: a connection to it is never
// answered, as with an address that leads nowhere. Closed with the object.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    int fillers_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace testsupport
