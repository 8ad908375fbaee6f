/*
 * Turns a port name into either a device path or a network host and port, and builds the messages
 * for failed connections. OpenStream parses the name, then sends it to the tty opener or to the
 * TCP opener. For rfc2217 names the connected TCP stream is handed on to the RFC 2217 layer.
 */
#include "senlink/serial/stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace senlink {

namespace {

constexpr char kTcpScheme[] = "tcp://";
constexpr char kRfc2217Scheme[] = "rfc2217://";

bool StartsWith(const std::string& s, const char* prefix) {
    // A name shorter than the prefix compares unequal.
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

bool ParsePortName(const std::string& name, PortName* out, std::string* error) {
    *out = PortName{};
    std::string rest;
    if (StartsWith(name, kTcpScheme)) {
        out->kind = PortKind::kTcp;
        // sizeof counts the terminating NUL, hence the -1.
        rest = name.substr(sizeof kTcpScheme - 1);
    } else if (StartsWith(name, kRfc2217Scheme)) {
        out->kind = PortKind::kRfc2217;
        rest = name.substr(sizeof kRfc2217Scheme - 1);
    } else {
        // Anything else, the empty name included, is a device path with the default kind kTty.
        out->path = name;
        return true;
    }
    std::string host;
    std::string port;
    // "[::1]:502" gives host "::1" and port "502"; the ':' must follow ']' directly.
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            *error = name + ": an IPv6 address goes in brackets, followed by :PORT";
            return false;
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        // Splits at the last colon, so "host:502" gives "host" and "502".
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            *error = name + ": no port (HOST:PORT)";
            return false;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty() || host.find_first_of("/ ") != std::string::npos) {
        *error = name + ": no host (HOST:PORT)";
        return false;
    }
    char* end = nullptr;
    const long number = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
    // end must reach the string's end: "502x", "0" and "65536" are all rejected.
    if (port.empty() || *end != '\0' || number < 1 || number > 65535) {
        *error = name + ": the port must be a number from 1 to 65535";
        return false;
    }
    out->host = host;
    out->port = static_cast<int>(number);
    return true;
}

std::string NetworkWhere(const std::string& host, int port) {
    // Any colon marks an IPv6 address: "::1" and 502 give "[::1]:502".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ConnectProblem(const std::string& where, int error, int timeout_ms) {
    switch (error) {
        case ECONNREFUSED:
            return where + " refused the connection";
        case ETIMEDOUT:
            return where + " did not answer in time (no connection within " +
                   std::to_string(timeout_ms / 1000) + " s)";
        case EHOSTUNREACH:
        case ENETUNREACH:
            return where + " cannot be reached";
        default:
            return where + " " + std::strerror(error);
    }
}

std::unique_ptr<Stream> OpenStream(const std::string& name, OpenFailure* failure) {
    PortName port;
    if (!ParsePortName(name, &port, &failure->detail)) {
        failure->os_error = EINVAL;
        return nullptr;
    }
    if (port.kind == PortKind::kTty) return OpenTtyStream(port.path, failure);
    std::unique_ptr<Stream> tcp = OpenTcpStream(port.host, port.port, kConnectTimeoutMs, failure);
    // On failure OpenTcpStream has already filled *failure; a raw tcp stream is returned as it is.
    if (!tcp || port.kind == PortKind::kTcp) return tcp;
    return OpenRfc2217Stream(std::move(tcp), name);
}

}  // namespace senlink
