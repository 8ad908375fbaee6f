/*
 * Turns the link library's trace events into readable lines for the traffic log. readQueue drains
 * the trace queue in batches and hands them to add, which grows one open line while events
 * continue the same write or reply and closes it otherwise. finishOpen names a closed line in both
 * languages, blanks any password bytes, and pushes it into a bounded list that drops its oldest
 * lines. A line that nothing continues stays open until finishQuiet sees a reply pause of silence
 * or finishAll is called. Names come from checking the frame (framePayload) and decoding its
 * payload as a command or parameter write.
 */
#include "melkaron/core/traffic.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "melkaron/core/params.h"
#include "melkaron/core/textformat.h"
#include "melkaron/core/texts.h"
#include "senlink/wire.h"

namespace melkaron {

namespace {

// Trace stamps are in nanoseconds; times shown and the reply pause are in milliseconds.
constexpr uint64_t kNsPerMs = 1000000;
// A frame is laid out as header (0..2), address (3), payload length (4), payload (5..5+n-1),
// checksum (5+n), trailer (6+n..8+n) and end mark (9+n), so a 3-byte payload makes a 13-byte
// frame.
constexpr int kFrameOverhead = 10;  // header, address, length, checksum, trailer, end mark
constexpr uint8_t kFrameEnd = 0xA5;
// Any other address byte is shown after the name as "[address 0xNN]".
constexpr uint8_t kUsualAddress = 0x14;
// Frames of up to four payload bytes fit; the names of longer lines move
// right.
constexpr int kHexColumn = 14 * 3 - 1;

// First payload byte of a 4-byte effect write: type, which sub-parameter, value.
constexpr uint8_t kEffectGroup = 0x57;
// A 4-byte write in this group that matches no known parameter form is read as an effect
// sub-parameter under type 0.
constexpr uint8_t kOutputGroup = 0x53;
// 57, the old type, 00, the new type: SendMICEffsel.
constexpr uint8_t kEffectSelect = 0x00;

// No bounds check; every caller checks the length first.
uint8_t at(const Bytes& a, int i) { return a[static_cast<size_t>(i)]; }

// Only the low byte is printed, so codeText can pass a whole 16-bit code: 0x57FF gives "FF".
std::string hexByte(int b) { return printfText("%02X", b & 0xFF); }

// Indexes listed in hidden print as "**" instead of their value; bytes {0x57, 0x01} print as "57
// 01".
std::string hexBytes(const Bytes& bytes, const std::vector<int>& hidden) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (int i = 0; i < static_cast<int>(bytes.size()); ++i) {
        if (i) out += ' ';
        if (std::find(hidden.begin(), hidden.end(), i) != hidden.end()) {
            out += "**";
        } else {
            out += hexByte(at(bytes, i));
        }
    }
    return out;
}

// Whether the character at `at` of UTF-8 text is white space as Unicode has
// it (the table's and the unit's names hold ideographic spaces); its length.
size_t spaceAt(const std::string& text, size_t at) {
    const auto b = static_cast<unsigned char>(text[at]);
    // ASCII space and the controls \t..\r (0x09..0x0D).
    if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
    auto is = [&](std::string_view seq) { return text.compare(at, seq.size(), seq) == 0; };
    // U+0085 and U+00A0, two bytes each in UTF-8.
    if (is("\xC2\x85") || is("\xC2\xA0")) return 2;
    // U+1680, U+202F, U+205F and U+3000 (the ideographic space).
    if (is("\xE1\x9A\x80") || is("\xE2\x80\xAF") || is("\xE2\x81\x9F") || is("\xE3\x80\x80")) {
        return 3;
    }
    // U+2000..U+200A, U+2028, U+2029
    if (b == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80) {
        const auto c = static_cast<unsigned char>(text[at + 2]);
        if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9) return 3;
    }
    return 0;
}

// The text without white space at its ends, and each run inside it one
// blank.
std::string simplified(const std::string& text) {
    // A blank is owed only once something was written, so leading space is dropped, and trailing
    // space never gets written; "  a \xE3\x80\x80 b " becomes "a b".
    std::string out;
    bool blank = false;
    for (size_t i = 0; i < text.size();) {
        if (const size_t n = spaceAt(text, i)) {
            blank = !out.empty();
            i += n;
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += text[i++];
    }
    return out;
}

// The bytes of a written frame that carry a password, and its checksum,
// which would give a short password away: never shown, never kept.
std::vector<int> secretBytes(const Bytes& payload) {
    // Indexes are frame indexes (payload byte i sits at 5+i). With an 8-byte payload frame bytes
    // 9..12 and the checksum at 13 are hidden; payload bytes 2 and 3 stay visible.
    const int n = static_cast<int>(payload.size());
    if (n < 2) return {};
    const SenlinkCommand* c = SenlinkFindCommand(at(payload, 0), at(payload, 1));
    if (!c || (c->args != SENLINK_ARGS_PASSWORD && c->args != SENLINK_ARGS_MASKS)) return {};
    // Everything after the code and its two leading bytes, whatever the
    // frame's length: a short or long frame hides its password too.
    std::vector<int> hidden;
    for (int i = 4; i < n; ++i) hidden.push_back(5 + i);
    hidden.push_back(5 + n);
    return hidden;
}

// Two bytes with a blank between: 0x5701 gives "57 01".
std::string codeText(int code) { return hexByte(code >> 8) + ' ' + hexByte(code); }

std::string valueText(int v) { return "0x" + hexByte(v); }

// "mic_vol = 0x1A (MIC volume)"
std::string assignment(const ParamDef& p, const std::string& value, bool english) {
    std::string text = std::string(p.name) + " = " + value;
    const std::string label = simplified(paramLabelIn(p, english));
    if (!label.empty() && label != p.name) text += " (" + label + ")";
    return text;
}

// The effect sub-parameters that the unit's code `code` stands for under
// effect type `type`: one, or a volume and the phase that rides in bit 7 of
// the same byte.
std::vector<int> subParamsOf(int code, uint8_t type) {
    // Any sub-parameter whose command in the catalogue record equals code is a candidate; the
    // const_cast lets InitEffectType be called on that record below.
    CQVDATA& c = const_cast<CQVDATA&>(catalogueRecord());
    std::vector<int> all;
    for (int s = 0; s < kEffSubCount; ++s) {
        if (c.effsub_cmd[s] == code) all.push_back(s);
    }
    // No match or one match needs no choice.
    if (all.size() <= 1) return all;
    // A volume whose phase partner also has this code yields {volume, phase}, in that order;
    // effectSubName relies on it, taking value & 0x7F for the first and value >> 7 for the second.
    for (int s : all) {
        int isPhase = 0;
        const int partner = SenlinkEffectSubPair(s, &isPhase, nullptr);
        if (partner < 0 || isPhase) continue;
        for (int other : all) {
            if (other == partner) return {s, partner};
        }
    }
    // The same code in two echo families: the one this type shows.
    int shown[kEffSubCount];
    // shown[s] >= 0 marks a sub-parameter this effect type displays; without one the first
    // candidate is taken.
    c.InitEffectType(type, shown);
    for (int s : all) {
        if (shown[s] >= 0) return {s};
    }
    return {all.front()};
}

// With a volume/phase pair, value 0x9A prints volume 0x1A and phase 1.
std::string effectSubName(int code, uint8_t type, uint8_t value, bool english) {
    const std::vector<int> subs = subParamsOf(code, type);
    const std::string head = "SendParam " + codeText(code) + ' ';
    if (subs.empty()) return head + "(no such effect parameter) = " + valueText(value);
    // Sub-parameters are looked up under the code 0x57FF with their index.
    const ParamDef* first = paramForCode(0x57FF, subs[0]);
    if (subs.size() == 1) return head + assignment(*first, valueText(value), english);
    const ParamDef* phase = paramForCode(0x57FF, subs[1]);
    return head + assignment(*first, valueText(value & 0x7F), english) + ", " +
           assignment(*phase, std::to_string(value >> 7), english);
}

// Names a parameter write from its payload, or returns empty when no known form matches, which
// commandNameIn then reports as an unknown command.
std::string paramName(const Bytes& payload, bool english) {
    const int n = static_cast<int>(payload.size());
    const uint8_t b0 = at(payload, 0);
    const uint8_t b1 = n > 1 ? at(payload, 1) : 0;
    const int code = (b0 << 8) | b1;
    const std::string head = "SendParam " + codeText(code) + ' ';
    // Payload 57 03 00 02 selects effect type 0x02 where type 0x03 was, and is shown as
    // SendMICEffsel.
    if (n == 4 && b0 == kEffectGroup) {
        const uint8_t type = b1;
        const uint8_t which = at(payload, 2);
        const uint8_t value = at(payload, 3);
        if (which == kEffectSelect) {
            return "SendMICEffsel effect " + valueText(type) + " -> " + valueText(value);
        }
        const std::string typeText = " [effect " + valueText(type) + "]";
        // The sub-parameter byte forms the wire code 0x57nn; a code the library lists as an effect
        // parameter is named directly, any other as a sub-parameter of the frame's type.
        const int wire = (kEffectGroup << 8) | which;
        const SenlinkParamCode* w = SenlinkFindParamCode(wire, 0);
        if (w && w->form == SENLINK_FORM_EFFECT) {
            const ParamDef* p = paramForCode(wire, 0);
            return "SendParam " + codeText(wire) + ' ' + assignment(*p, valueText(value), english) +
                   typeText;
        }
        return effectSubName(wire, type, value, english) + typeText;
    }
    // The third byte is passed as the index, which indexed forms such as bands need.
    const SenlinkParamCode* w = SenlinkFindParamCode(code, n > 2 ? at(payload, 2) : 0);
    switch (w ? w->form : -1) {
        case SENLINK_FORM_TEXT:
            // A logo is two text lines of w->size bytes each; any other length falls through to
            // the later checks.
            if (n == 2 + 2 * w->size) {
                const Bytes line1 = midBytes(payload, 2, w->size);
                const Bytes line2 = midBytes(payload, 2 + w->size, w->size);
                return head + "logo \"" + latin1Text(asChars(line1)) + "\" \"" +
                       latin1Text(asChars(line2)) + "\"";
            }
            break;
        case SENLINK_FORM_TWO_VALUES:
            if (n == 4) {
                return head + w->member + " = " + valueText(at(payload, 2)) + ", " + w->member2 +
                       " = " + valueText(at(payload, 3));
            }
            break;
        case SENLINK_FORM_INDEXED:
            if (n == 4) {
                const ParamDef* p = paramForCode(code, at(payload, 2));
                if (!p) {
                    return head + "band " + std::to_string(at(payload, 2)) +
                           " (no such band) = " + valueText(at(payload, 3));
                }
                return head + assignment(*p, valueText(at(payload, 3)), english);
            }
            break;
        case SENLINK_FORM_VALUE:
            if (n == 3) {
                if (const ParamDef* p = paramForCode(code, 0)) {
                    return head + assignment(*p, valueText(at(payload, 2)), english);
                }
            }
            break;
        default:
            break;
    }
    // Reached when no form matched; the code is built from bytes 1 and 2, not from the group byte.
    if (n == 4 && b0 == kOutputGroup) {
        return effectSubName((b1 << 8) | at(payload, 2), 0, at(payload, 3), english);
    }
    return std::string();
}

// Adds the slot, preset or the two mask bytes; the mask bytes are payload 2 and 3, which
// secretBytes leaves visible.
std::string argsText(const SenlinkCommand& c, const Bytes& payload) {
    switch (c.args) {
        case SENLINK_ARGS_SLOT:
            return " slot " + std::to_string(at(payload, 2));
        case SENLINK_ARGS_PRESET:
            return " preset " + std::to_string(at(payload, 2));
        case SENLINK_ARGS_MASKS:
            return " masks " + valueText(at(payload, 2)) + " " + valueText(at(payload, 3));
        default:
            return std::string();
    }
}

// Single link bytes that stand alone on the line; any other single byte shows as a raw block.
const char* controlName(uint8_t b) {
    switch (b) {
        case LINK_ATTENTION:
            return "attention";
        case LINK_CONNECT_ATTENTION:
            return "connection attention";
        case LINK_EXECUTE:
            return "execute";
        case LINK_CANCEL:
            return "cancel";
        default:
            return nullptr;
    }
}

// Every direction not listed here counts as received.
TrafficLine::Kind kindOf(const SenlinkTraceEvent& e) {
    switch (e.direction) {
        case SENLINK_TRACE_TX:
            return TrafficLine::Kind::Sent;
        case SENLINK_TRACE_DROPPED:
            return TrafficLine::Kind::Dropped;
        case SENLINK_TRACE_LATE:
            return TrafficLine::Kind::Late;
        default:
            return TrafficLine::Kind::Received;
    }
}

// Compared with trace stamps in finishQuiet when readQueue closes a quiet line.
uint64_t steadyNowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// A one-byte payload matches only one-byte commands and a longer one only multi-byte commands. A
// known command of the wrong length is named with both counts, such as "(3 payload bytes, not 4)";
// otherwise parameter names are tried, then "unknown command 57 01".
std::string commandNameIn(const Bytes& payload, bool english) {
    const int n = static_cast<int>(payload.size());
    if (n == 0) return "empty command";
    const SenlinkCommand* c = nullptr;
    if (n == 1) {
        c = SenlinkFindCommand(at(payload, 0), 0);
        if (c && c->length != 1) c = nullptr;
    } else {
        c = SenlinkFindCommand(at(payload, 0), at(payload, 1));
        // The lone code byte of UpdatePreset is no command with a second one.
        if (c && c->length == 1) c = nullptr;
    }
    if (c) {
        if (n != c->length) {
            return std::string(c->name) + " (" + std::to_string(n) + " payload bytes, not " +
                   std::to_string(c->length) + ")";
        }
        return c->name + argsText(*c, payload);
    }
    const std::string param = n >= 2 ? paramName(payload, english) : std::string();
    if (!param.empty()) return param;
    return "unknown command " +
           (n >= 2 ? codeText((at(payload, 0) << 8) | at(payload, 1)) : hexByte(at(payload, 0)));
}

std::string writtenNameIn(const Bytes& bytes, int state, bool english) {
    const std::string raw = "raw block, " + std::to_string(bytes.size()) + " bytes";
    // The extended RS232 key sequence goes out as it is, whatever it holds.
    if (std::strcmp(SenlinkExpectedReply(state), "code accepted") == 0) return raw;
    if (bytes.size() == 1) {
        if (const char* name = controlName(at(bytes, 0))) return name;
        return raw;
    }
    Bytes payload;
    // Bytes that fail any frame check show only their count.
    if (!framePayload(bytes, &payload)) return raw;
    std::string name = commandNameIn(payload, english);
    if (at(bytes, 3) != kUsualAddress) name += " [address " + valueText(at(bytes, 3)) + "]";
    return name;
}

}  // namespace

bool framePayload(const Bytes& bytes, Bytes* payload) {
    const int size = static_cast<int>(bytes.size());
    if (size < kFrameOverhead) return false;
    const int n = at(bytes, 4);
    if (size != n + kFrameOverhead) return false;
    // Frames from any model are recognised, whatever model the program is set to.
    bool known = false;
    for (int model = 0; model < kSenlinkModels; ++model) {
        const uint8_t* h = SenlinkFrameHeader(model);
        if (at(bytes, 0) == h[0] && at(bytes, 1) == h[1] && at(bytes, 2) == h[2]) known = true;
    }
    if (!known) return false;
    uint8_t sum = 0;
    // An 8-bit sum that wraps: 0xF0 + 0x20 gives 0x10.
    for (int i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + at(bytes, 5 + i));
    if (at(bytes, 5 + n) != sum) return false;
    for (int i = 0; i < 3; ++i) {
        if (at(bytes, 6 + n + i) != at(bytes, i)) return false;
    }
    if (at(bytes, 9 + n) != kFrameEnd) return false;
    if (payload) *payload = midBytes(bytes, 5, static_cast<size_t>(n));
    return true;
}

// Named in the program's current language.
std::string commandName(const Bytes& payload) { return commandNameIn(payload, isEnglish()); }

std::string writtenName(const Bytes& bytes, int state) {
    return writtenNameIn(bytes, state, isEnglish());
}

std::string receivedName(int state) {
    const char* expected = SenlinkExpectedReply(state);
    // A reply that arrives while nothing was awaited.
    if (std::strcmp(expected, "idle") == 0) return "not awaited (idle)";
    return expected;
}

std::string TrafficLine::text() const {
    if (kind == Kind::NotShown) {
        // Nineteen blanks match the width of "<time> ms  RX  " (10 + 5 + 2 + 2), so the gap line's
        // text lines up with the hex of other lines; the count is capped to fit %d.
        return std::string(13, ' ') + "      " +
               formatText(textIn(kTextBytesNotShown, isEnglish()),
                          static_cast<int>(std::min<uint64_t>(notShown, INT32_MAX)));
    }
    std::string hex = hexBytes(bytes, hidden);
    // Padded to 41 characters so names line up; a frame longer than 14 bytes pushes its name
    // right.
    if (hex.size() < kHexColumn) hex.resize(kHexColumn, ' ');
    std::string time = decimalText(ms, 3);
    // Times are right-aligned in ten characters: "12.345" gets four leading blanks.
    if (time.size() < 10) time.insert(0, 10 - time.size(), ' ');
    return time + " ms  " + (kind == Kind::Sent ? "TX" : "RX") + "  " + hex + "  " +
           (isEnglish() ? nameEnglish : name);
}

// A limit of zero or less keeps one line.
TrafficLog::TrafficLog(int maxLines) : m_maxLines(maxLines > 0 ? maxLines : 1) {}

// The first stamp seen becomes time zero; a stamp before it shows as 0 rather than wrapping.
double TrafficLog::msAt(uint64_t ns) {
    if (!m_haveOrigin) {
        m_haveOrigin = true;
        m_originNs = ns;
    }
    m_lastNs = ns;
    return ns >= m_originNs ? static_cast<double>(ns - m_originNs) / kNsPerMs : 0.0;
}

// Oldest lines go first; m_discarded counts them.
void TrafficLog::push(TrafficLine line) {
    m_lines.push_back(std::move(line));
    while (static_cast<int>(m_lines.size()) > m_maxLines) {
        m_lines.pop_front();
        ++m_discarded;
    }
}

bool TrafficLog::continues(const SenlinkTraceEvent& e) const {
    // A line holds one state's traffic and never more than kTrafficLineBytes.
    if (!m_open.active || e.state != m_open.line.state) return false;
    if (m_open.line.bytes.size() + e.length > kTrafficLineBytes) return false;
    if (e.direction == SENLINK_TRACE_TX) {
        // The rest of one write: the library splits long ones into events
        // of 64 bytes, all stamped alike.
        return m_open.line.kind == TrafficLine::Kind::Sent && e.time_ns == m_open.lastNs &&
               m_open.lastChunk == static_cast<int>(sizeof e.bytes);
    }
    // Received, dropped or late bytes join the line when they are of the same kind and come within
    // the reply pause; an earlier stamp always starts a new line.
    return m_open.line.kind == kindOf(e) && e.time_ns >= m_open.lastNs &&
           e.time_ns - m_open.lastNs <= static_cast<uint64_t>(kReplyPauseMs) * kNsPerMs;
}

void TrafficLog::start(const SenlinkTraceEvent& e) {
    // The open line gets its time from msAt, so the first event ever traced sets the origin.
    m_open.active = true;
    m_open.line = TrafficLine();
    m_open.line.kind = kindOf(e);
    m_open.line.state = e.state;
    m_open.line.ms = msAt(e.time_ns);
    m_open.firstNs = e.time_ns;
    m_open.lastNs = e.time_ns;
    m_open.lastChunk = e.length;
    m_open.line.bytes = toBytes(e.bytes, static_cast<size_t>(e.length));
}

// Returns the number of lines added (0 or 1), which callers sum to tell how many lines were
// completed.
int TrafficLog::finishOpen() {
    if (!m_open.active) return 0;
    m_open.active = false;
    TrafficLine& line = m_open.line;
    // Named in both languages before a password leaves the bytes.
    for (const bool english : {false, true}) {
        std::string& name = english ? line.nameEnglish : line.name;
        switch (line.kind) {
            case TrafficLine::Kind::Sent:
                name = writtenNameIn(line.bytes, line.state, english);
                break;
            case TrafficLine::Kind::Dropped:
                name = "dropped: nothing awaited it";
                break;
            case TrafficLine::Kind::Late:
                name = "late " + receivedName(line.state) + ", its step was given up";
                break;
            default:
                name = receivedName(line.state);
                break;
        }
    }
    // Naming reads the real bytes, so it runs before the password bytes are zeroed; text() then
    // prints those indexes as "**".
    Bytes payload;
    if (line.kind == TrafficLine::Kind::Sent && framePayload(line.bytes, &payload)) {
        line.hidden = secretBytes(payload);
        for (int i : line.hidden) line.bytes[static_cast<size_t>(i)] = 0;
    }
    push(std::move(line));
    return 1;
}

int TrafficLog::add(const SenlinkTraceEvent* events, int count, uint64_t notShown) {
    int finished = 0;
    // The open line is closed first, so bytes on either side of the gap are never joined; the gap
    // is stamped at the last time seen.
    if (notShown != 0) {
        finished += finishOpen();
        TrafficLine gap;
        gap.kind = TrafficLine::Kind::NotShown;
        gap.notShown = notShown;
        gap.ms = m_haveOrigin ? static_cast<double>(m_lastNs - m_originNs) / kNsPerMs : 0.0;
        push(std::move(gap));
        ++finished;
    }
    for (int i = 0; i < count; ++i) {
        const SenlinkTraceEvent& e = events[i];
        // An event whose length is zero, negative or larger than its buffer is skipped.
        if (e.length <= 0 || e.length > static_cast<int>(sizeof e.bytes)) continue;
        if (continues(e)) {
            appendBytes(m_open.line.bytes, e.bytes, static_cast<size_t>(e.length));
            m_open.lastNs = e.time_ns;
            m_open.lastChunk = e.length;
            m_lastNs = e.time_ns;
            continue;
        }
        // Whatever was open is closed before this event starts a line of its own.
        finished += finishOpen();
        start(e);
        // A write shorter than a full event has ended.
        if (e.direction == SENLINK_TRACE_TX && e.length < static_cast<int>(sizeof e.bytes))
            finished += finishOpen();
    }
    return finished;
}

// Each call reads at most 8192 events in batches of 256, stops when the queue is empty, and
// reports lost bytes even in a pass that returns no events.
int TrafficLog::readQueue() {
    constexpr int kBatch = 256;
    // More than the queue holds, so a flood cannot keep the caller here.
    constexpr int kMostEvents = 4 * 2048;
    std::array<SenlinkTraceEvent, kBatch> batch;
    int finished = 0;
    for (int read = 0; read < kMostEvents;) {
        uint64_t dropped = 0;
        const int n = SenlinkTraceRead(batch.data(), kBatch, &dropped);
        if (n <= 0 && dropped == 0) break;
        finished += add(batch.data(), n > 0 ? n : 0, dropped);
        if (n <= 0) break;
        read += n;
    }
    // Lines left open that have been quiet long enough are closed at the current time.
    return finished + finishQuiet(steadyNowNs());
}

int TrafficLog::finishQuiet(uint64_t nowNs) {
    if (!m_open.active) return 0;
    // A clock behind the last stamp, or less than the reply pause since it, leaves the line open.
    if (nowNs < m_open.lastNs ||
        nowNs - m_open.lastNs < static_cast<uint64_t>(kReplyPauseMs) * kNsPerMs) {
        return 0;
    }
    return finishOpen();
}

// Closes the open line however recent its bytes are.
int TrafficLog::finishAll() { return finishOpen(); }

std::string TrafficLog::text() const {
    std::string out;
    for (const TrafficLine& line : m_lines) {
        out += line.text();
        out += '\n';
    }
    return out;
}

// The origin is forgotten, so the next event becomes time zero again.
void TrafficLog::clear() {
    m_lines.clear();
    m_open = Open();
    m_haveOrigin = false;
    m_originNs = 0;
    m_lastNs = 0;
    m_discarded = 0;
}

}  // namespace melkaron
