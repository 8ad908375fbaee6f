/*
 * Reads a window's pixels from the X server over its own Xlib connection: the constructor opens it
 * and sets the error handler, blackShare grabs a full image and samples it, and the destructor
 * closes the connection.
 */
#include "xframes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wintest {

namespace {

// A window that goes away while it is read is no failure of the check.
int ignoreErrors(::Display*, XErrorEvent*) { return 0; }

}  // namespace

WindowFrames::WindowFrames(const QString& display)
    : m_display(XOpenDisplay(display.toLocal8Bit().constData())) {
    // Xlib's handler is process-wide; by default an X error would end the process.
    XSetErrorHandler(ignoreErrors);
}

WindowFrames::~WindowFrames() {
    if (m_display) XCloseDisplay(static_cast<::Display*>(m_display));
}

double WindowFrames::blackShare(unsigned long window) {
    auto* display = static_cast<::Display*>(m_display);
    XWindowAttributes a;
    // Unmapped or unreadable windows return -1, apart from a true share of 0.
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return -1;
    XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return -1;
    long all = 0;
    long black = 0;
    for (int y = 0; y < a.height; y += 4) {
        for (int x = 0; x < a.width; x += 4) {
            ++all;
            // Only the low 24 colour bits count; a 40x8 window gives 10x2 = 20 samples.
            black += (XGetPixel(image, x, y) & 0xFFFFFF) == 0;
        }
    }
    XDestroyImage(image);
    return all ? double(black) / all : -1;
}

}  // namespace wintest
