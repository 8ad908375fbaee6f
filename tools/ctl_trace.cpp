/*
 * Mirrors a TrafficLog to the error stream while Senlink's trace is on. pump and finish hand print
 * the line count that readQueue or finishAll returns, and print writes that many lines from the
 * end of the log in one write. Once finish has run, pump does nothing.
 */
#include "tools/ctl_trace.h"

#include <string>

#include "senlink/senlink.h"

namespace melkaronctl {

TracePrinter::TracePrinter(std::FILE* err) : m_err(err) { SenlinkTraceEnable(1); }

TracePrinter::~TracePrinter() { finish(); }

void TracePrinter::print(int lines) {
    const auto& all = m_log.lines();
    const int total = static_cast<int>(all.size());
    std::string text;
    // A count above the total prints every line; a count of 0 or less prints none.
    for (int i = lines < total ? total - lines : 0; i < total; ++i) {
        text += all[static_cast<size_t>(i)].text();
        text += '\n';
    }
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), m_err);
    std::fflush(m_err);
}

void TracePrinter::pump() {
    if (!m_finished) print(m_log.readQueue());
}

void TracePrinter::finish() {
    if (m_finished) return;
    pump();
    print(m_log.finishAll());
    m_finished = true;
    SenlinkTraceEnable(0);
}

}  // namespace melkaronctl
