// The window's pixels as the X server holds them, read over and over (the
// start check's look for a black window). Xlib stays in its own file: its
// names (Display, None, Bool) clash with the checks' own.
#pragma once

#include <QString>

namespace wintest {

class WindowFrames {
public:
    explicit WindowFrames(const QString& display);
    ~WindowFrames();
    WindowFrames(const WindowFrames&) = delete;
    WindowFrames& operator=(const WindowFrames&) = delete;

    bool ok() const { return m_display != nullptr; }
    // Share of black pixels (every fourth pixel of every fourth row) in the
    // window now; -1 when it cannot be read (not mapped yet, or gone).
    double blackShare(unsigned long window);

private:
    void* m_display;
};

}  // namespace wintest
