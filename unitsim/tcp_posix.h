// The unit's end on a loopback TCP port, as a serial device server in raw
// mode would offer it.
#pragma once

#include <string>

namespace unitsim {

// Listens on 127.0.0.1:`port` (0: a free port). Returns the non-blocking
// listening socket, or -1 with *error; *bound gets the port.
int ListenLoopback(int port, int* bound, std::string* error);
// The next waiting client, non-blocking, or -1; *peer names it.
int AcceptClient(int listener, std::string* peer);

}  // namespace unitsim
