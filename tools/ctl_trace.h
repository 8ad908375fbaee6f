// melkaronctl --trace: the bytes on the line, named, on standard error while
// the command runs.
#pragma once

#include <cstdio>

#include "melkaron/core/traffic.h"

namespace melkaronctl {

class TracePrinter {
public:
    // Turns Senlink's trace on; the tool's wait hook calls pump().
    explicit TracePrinter(std::FILE* err);
    // Prints what is left and turns the trace off.
    ~TracePrinter();
    TracePrinter(const TracePrinter&) = delete;
    TracePrinter& operator=(const TracePrinter&) = delete;

    // Prints the lines finished so far: from the wait hook and after each
    // operation.
    void pump();
    // Prints every line, the one still open included.
    void finish();

private:
    void print(int lines);

    std::FILE* m_err;
    melkaron::TrafficLog m_log;
    bool m_finished = false;
};

}  // namespace melkaronctl
