/*
 * Opens a pseudo-terminal pair for the simulated unit and closes it again. OpenPty makes the
 * master non-blocking and close-on-exec, unlocks it, opens the slave by name and sets it to raw
 * 38400-baud mode. Any failed step records the errno text and closes whatever was already opened.
 */
#include "unitsim/pty_posix.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace unitsim {

namespace {

// Reads errno when called, so it must run before anything else that could change errno.
std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::generic_category().message(errno);
}

// glibc's reentrant ptsname_r fills a local buffer; elsewhere a mutex guards ptsname's shared
// result until it is copied.
bool SlaveName(int master, std::string* name) {
#if defined(__GLIBC__)
    char buf[256];
    if (ptsname_r(master, buf, sizeof buf) != 0) return false;
    *name = buf;
    return true;
#else
    static std::mutex mu;  // ptsname() returns a static buffer
    std::lock_guard<std::mutex> lock(mu);
    const char* p = ptsname(master);
    if (!p) return false;
    *name = p;
    return true;
#endif
}

}  // namespace

bool OpenPty(Pty* pty, std::string* error) {
    auto fail = [&](const char* what) {
        // The error text is built before ClosePty, whose close calls could overwrite errno;
        // ClosePty only closes fields that are not -1.
        if (error) *error = ErrnoText(what);
        ClosePty(pty);
        return false;
    };
    pty->master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty->master < 0) return fail("posix_openpt");
    if (fcntl(pty->master, F_SETFD, FD_CLOEXEC) != 0) return fail("fcntl");
    const int flags = fcntl(pty->master, F_GETFL);
    if (flags < 0 || fcntl(pty->master, F_SETFL, flags | O_NONBLOCK) != 0) return fail("fcntl");
    if (grantpt(pty->master) != 0) return fail("grantpt");
    if (unlockpt(pty->master) != 0) return fail("unlockpt");
    if (!SlaveName(pty->master, &pty->path)) return fail("ptsname");
    pty->slave = open(pty->path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty->slave < 0) return fail("open slave");
    // Raw at once: with echo on, the unit's own replies would come back to it.
    termios t{};
    if (tcgetattr(pty->slave, &t) != 0) return fail("tcgetattr");
    cfmakeraw(&t);
    // CLOCAL ignores modem control lines and CREAD enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    if (tcsetattr(pty->slave, TCSANOW, &t) != 0) return fail("tcsetattr");
    return true;
}

void ClosePty(Pty* pty) {
    if (pty->master >= 0) close(pty->master);
    if (pty->slave >= 0) close(pty->slave);
    // Reset to -1 so a second call closes nothing.
    pty->master = pty->slave = -1;
}

}  // namespace unitsim
