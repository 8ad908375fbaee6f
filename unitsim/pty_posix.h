// The unit's end of the line: a pseudo-terminal whose slave the PC opens.
#pragma once

#include <string>

namespace unitsim {

struct Pty {
    int master = -1;  // non-blocking
    int slave = -1;   // held open so the master never sees a hang-up
    std::string path;
};

bool OpenPty(Pty* pty, std::string* error);
void ClosePty(Pty* pty);

}  // namespace unitsim
