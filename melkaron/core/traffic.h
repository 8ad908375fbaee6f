// The traffic log: Senlink's trace of the bytes on the line turned into
// lines a person can read. A frame the PC wrote is named by its command, a
// control byte by its meaning, and what the unit sent by the reply the
// running transaction waited for. The program's log window and melkaronctl
// --trace print the same lines.
#pragma once

#include "melkaron/core/bytes.h"
#include <string>
#include <cstdint>
#include <deque>
#include <vector>

#include "senlink/senlink.h"

namespace melkaron {

// Lines a log keeps unless told otherwise; older ones go.
constexpr int kTrafficLines = 5000;
// Bytes of one line at most: a longer reply, or a stream of noise, goes on
// over several lines, so a flood cannot grow one line without bound.
constexpr int kTrafficLineBytes = 256;

struct TrafficLine {
    // Dropped: came while nothing was awaited and was thrown away. Late: the
    // late reply to a step given up before (its state is that step's).
    enum class Kind { Sent, Received, NotShown, Dropped, Late };
    Kind kind = Kind::Sent;
    double ms = 0;  // since the log's first line
    int state = 0;  // sendstat when the bytes went or came
    Bytes bytes;
    // Positions in bytes of a password and its checksum: shown as "**" and
    // kept as 0.
    std::vector<int> hidden;
    // What the bytes were, in Chinese and in English: text() follows the
    // language of the moment.
    std::string name;
    std::string nameEnglish;
    uint64_t notShown = 0;  // NotShown: bytes the trace had to drop here

    // "    12.345 ms  TX  53 77 C0 ...  SendParam 53 D9 mic_vol = 0x1A (MIC volume)",
    // or "… N bytes not shown".
    std::string text() const;
};

// The payload of a well-formed frame: the header of one of the models, an
// address, the payload length, the payload, its checksum, the header again
// and 0xA5. False for anything else.
bool framePayload(const Bytes& bytes, Bytes* payload);

// The command a frame carries, from its payload: "ConnectDevice",
// "SendParam 53 D9 mic_vol = 0x1A (MIC volume)" ... An unknown code is named
// as such.
std::string commandName(const Bytes& payload);

// What the PC wrote while the transaction was in `state`: a frame by its
// command, a control byte by its meaning, anything else as a raw block.
std::string writtenName(const Bytes& bytes, int state);

// What the unit sent while the transaction was in `state`: the reply that
// state waits for.
std::string receivedName(int state);

class TrafficLog {
public:
    explicit TrafficLog(int maxLines = kTrafficLines);

    // Turns trace events into lines. Bytes of one write make one line; bytes
    // received in one state with no pause longer than kReplyPauseMs make
    // one. notShown: bytes the trace dropped just before these events.
    // Returns how many lines were finished: they are the last ones of
    // lines(). A line that may still grow is held back.
    int add(const SenlinkTraceEvent* events, int count, uint64_t notShown);
    // Reads everything Senlink's trace queue holds and adds it.
    int readQueue();
    // Finishes the held line once nothing came for it for a while (nowNs:
    // steady clock).
    int finishQuiet(uint64_t nowNs);
    // Finishes the held line now.
    int finishAll();

    // The newest lines, at most maxLines of them, oldest first.
    const std::deque<TrafficLine>& lines() const { return m_lines; }
    int maxLines() const { return m_maxLines; }
    // Lines that went because the log was full.
    uint64_t discarded() const { return m_discarded; }
    // Every line, one per text line.
    std::string text() const;
    // Forgets every line; the next one is at 0 ms again.
    void clear();

    static constexpr int kReplyPauseMs = 20;

private:
    struct Open {
        bool active = false;
        TrafficLine line;
        uint64_t firstNs = 0;
        uint64_t lastNs = 0;
        int lastChunk = 0;
    };
    bool continues(const SenlinkTraceEvent& e) const;
    void start(const SenlinkTraceEvent& e);
    int finishOpen();
    void push(TrafficLine line);
    double msAt(uint64_t ns);

    int m_maxLines;
    std::deque<TrafficLine> m_lines;
    Open m_open;
    bool m_haveOrigin = false;
    uint64_t m_originNs = 0;
    uint64_t m_lastNs = 0;
    uint64_t m_discarded = 0;
};

}  // namespace melkaron
