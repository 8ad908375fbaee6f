#include "melkaron/core/traffic.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "melkaron/core/params.h"
#include "melkaron/core/texts.h"
#include "senlink/wire.h"

namespace melkaron {

namespace {

constexpr uint64_t kNsPerMs = 1000000;
constexpr int kFrameOverhead = 10;  // header, address, length, checksum, trailer, end mark
constexpr uint8_t kFrameEnd = 0xA5;
constexpr uint8_t kUsualAddress = 0x14;
// Frames of up to four payload bytes fit; the names of longer lines move
// right.
constexpr int kHexColumn = 14 * 3 - 1;

constexpr uint8_t kEffectGroup = 0x57;
constexpr uint8_t kOutputGroup = 0x53;
// 57, the old type, 00, the new type: SendMICEffsel.
constexpr uint8_t kEffectSelect = 0x00;

uint8_t at(const QByteArray& a, int i) { return static_cast<uint8_t>(a[i]); }

QString hexByte(int b) {
    return QStringLiteral("%1").arg(b & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

QString hexBytes(const QByteArray& bytes, const std::vector<int>& hidden) {
    QString out;
    out.reserve(bytes.size() * 3);
    for (int i = 0; i < bytes.size(); ++i) {
        if (i) out += QLatin1Char(' ');
        if (std::find(hidden.begin(), hidden.end(), i) != hidden.end()) {
            out += QStringLiteral("**");
        } else {
            out += hexByte(static_cast<uint8_t>(bytes[i]));
        }
    }
    return out;
}

// The bytes of a written frame that carry a password, and its checksum,
// which would give a short password away: never shown, never kept.
std::vector<int> secretBytes(const QByteArray& payload) {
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

QString codeText(int code) { return hexByte(code >> 8) + QLatin1Char(' ') + hexByte(code); }

QString valueText(int v) { return QStringLiteral("0x") + hexByte(v); }

// "mic_vol = 0x1A (MIC volume)"
QString assignment(const ParamDef& p, const QString& value) {
    QString text = QString::fromLatin1(p.name) + QStringLiteral(" = ") + value;
    const QString label = paramLabel(p).simplified();
    if (!label.isEmpty() && label != QLatin1String(p.name))
        text += QStringLiteral(" (%1)").arg(label);
    return text;
}

// The effect sub-parameters that the unit's code `code` stands for under
// effect type `type`: one, or a volume and the phase that rides in bit 7 of
// the same byte.
std::vector<int> subParamsOf(int code, uint8_t type) {
    CQVDATA& c = const_cast<CQVDATA&>(catalogueRecord());
    std::vector<int> all;
    for (int s = 0; s < kEffSubCount; ++s) {
        if (c.effsub_cmd[s] == code) all.push_back(s);
    }
    if (all.size() <= 1) return all;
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
    c.InitEffectType(type, shown);
    for (int s : all) {
        if (shown[s] >= 0) return {s};
    }
    return {all.front()};
}

QString effectSubName(int code, uint8_t type, uint8_t value) {
    const std::vector<int> subs = subParamsOf(code, type);
    const QString head = QStringLiteral("SendParam ") + codeText(code) + QLatin1Char(' ');
    if (subs.empty())
        return head + QStringLiteral("(no such effect parameter) = ") + valueText(value);
    const ParamDef* first = paramForCode(0x57FF, subs[0]);
    if (subs.size() == 1) return head + assignment(*first, valueText(value));
    const ParamDef* phase = paramForCode(0x57FF, subs[1]);
    return head + assignment(*first, valueText(value & 0x7F)) + QStringLiteral(", ") +
           assignment(*phase, QString::number(value >> 7));
}

QString paramName(const QByteArray& payload) {
    const int n = static_cast<int>(payload.size());
    const uint8_t b0 = at(payload, 0);
    const uint8_t b1 = n > 1 ? at(payload, 1) : 0;
    const int code = (b0 << 8) | b1;
    const QString head = QStringLiteral("SendParam ") + codeText(code) + QLatin1Char(' ');
    if (n == 4 && b0 == kEffectGroup) {
        const uint8_t type = b1;
        const uint8_t which = at(payload, 2);
        const uint8_t value = at(payload, 3);
        if (which == kEffectSelect) {
            return QStringLiteral("SendMICEffsel effect %1 -> %2")
                .arg(valueText(type), valueText(value));
        }
        const QString typeText = QStringLiteral(" [effect %1]").arg(valueText(type));
        const int wire = (kEffectGroup << 8) | which;
        const SenlinkParamCode* w = SenlinkFindParamCode(wire, 0);
        if (w && w->form == SENLINK_FORM_EFFECT) {
            const ParamDef* p = paramForCode(wire, 0);
            return QStringLiteral("SendParam ") + codeText(wire) + QLatin1Char(' ') +
                   assignment(*p, valueText(value)) + typeText;
        }
        return effectSubName(wire, type, value) + typeText;
    }
    const SenlinkParamCode* w = SenlinkFindParamCode(code, n > 2 ? at(payload, 2) : 0);
    switch (w ? w->form : -1) {
        case SENLINK_FORM_TEXT:
            if (n == 2 + 2 * w->size) {
                const QByteArray line1 = payload.mid(2, w->size);
                const QByteArray line2 = payload.mid(2 + w->size, w->size);
                return head + QStringLiteral("logo \"%1\" \"%2\"")
                                  .arg(QString::fromLatin1(line1), QString::fromLatin1(line2));
            }
            break;
        case SENLINK_FORM_TWO_VALUES:
            if (n == 4) {
                return head + QStringLiteral("%1 = %2, %3 = %4")
                                  .arg(QLatin1String(w->member), valueText(at(payload, 2)),
                                       QLatin1String(w->member2), valueText(at(payload, 3)));
            }
            break;
        case SENLINK_FORM_INDEXED:
            if (n == 4) {
                const ParamDef* p = paramForCode(code, at(payload, 2));
                if (!p) {
                    return head + QStringLiteral("band %1 (no such band) = %2")
                                      .arg(at(payload, 2))
                                      .arg(valueText(at(payload, 3)));
                }
                return head + assignment(*p, valueText(at(payload, 3)));
            }
            break;
        case SENLINK_FORM_VALUE:
            if (n == 3) {
                if (const ParamDef* p = paramForCode(code, 0)) {
                    return head + assignment(*p, valueText(at(payload, 2)));
                }
            }
            break;
        default:
            break;
    }
    if (n == 4 && b0 == kOutputGroup) {
        return effectSubName((b1 << 8) | at(payload, 2), 0, at(payload, 3));
    }
    return QString();
}

QString argsText(const SenlinkCommand& c, const QByteArray& payload) {
    switch (c.args) {
        case SENLINK_ARGS_SLOT:
            return QStringLiteral(" slot %1").arg(at(payload, 2));
        case SENLINK_ARGS_PRESET:
            return QStringLiteral(" preset %1").arg(at(payload, 2));
        case SENLINK_ARGS_MASKS:
            return QStringLiteral(" masks %1 %2")
                .arg(valueText(at(payload, 2)), valueText(at(payload, 3)));
        default:
            return QString();
    }
}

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

uint64_t steadyNowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

bool framePayload(const QByteArray& bytes, QByteArray* payload) {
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
    for (int i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + at(bytes, 5 + i));
    if (at(bytes, 5 + n) != sum) return false;
    for (int i = 0; i < 3; ++i) {
        if (at(bytes, 6 + n + i) != at(bytes, i)) return false;
    }
    if (at(bytes, 9 + n) != kFrameEnd) return false;
    if (payload) *payload = bytes.mid(5, n);
    return true;
}

QString commandName(const QByteArray& payload) {
    const int n = static_cast<int>(payload.size());
    if (n == 0) return QStringLiteral("empty command");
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
            return QStringLiteral("%1 (%2 payload bytes, not %3)")
                .arg(QLatin1String(c->name))
                .arg(n)
                .arg(c->length);
        }
        return QLatin1String(c->name) + argsText(*c, payload);
    }
    const QString param = n >= 2 ? paramName(payload) : QString();
    if (!param.isEmpty()) return param;
    return QStringLiteral("unknown command %1")
        .arg(n >= 2 ? codeText((at(payload, 0) << 8) | at(payload, 1)) : hexByte(at(payload, 0)));
}

QString writtenName(const QByteArray& bytes, int state) {
    const QString raw = QStringLiteral("raw block, %1 bytes").arg(bytes.size());
    // The extended RS232 key sequence goes out as it is, whatever it holds.
    if (std::strcmp(SenlinkExpectedReply(state), "code accepted") == 0) return raw;
    if (bytes.size() == 1) {
        if (const char* name = controlName(at(bytes, 0))) return QLatin1String(name);
        return raw;
    }
    QByteArray payload;
    if (!framePayload(bytes, &payload)) return raw;
    QString name = commandName(payload);
    if (at(bytes, 3) != kUsualAddress)
        name += QStringLiteral(" [address %1]").arg(valueText(at(bytes, 3)));
    return name;
}

QString receivedName(int state) {
    const char* expected = SenlinkExpectedReply(state);
    if (std::strcmp(expected, "idle") == 0) return QStringLiteral("not awaited (idle)");
    return QLatin1String(expected);
}

QString TrafficLine::text() const {
    if (kind == Kind::NotShown) {
        return QString(13, QLatin1Char(' ')) + QStringLiteral("      ") +
               formatText(textIn(kTextBytesNotShown, isEnglish()),
                          static_cast<int>(qMin<uint64_t>(notShown, INT32_MAX)));
    }
    QString hex = hexBytes(bytes, hidden);
    if (hex.size() < kHexColumn) hex = hex.leftJustified(kHexColumn);
    return QStringLiteral("%1 ms  %2  %3  %4")
        .arg(ms, 10, 'f', 3)
        .arg(kind == Kind::Sent ? QStringLiteral("TX") : QStringLiteral("RX"), hex, name);
}

TrafficLog::TrafficLog(int maxLines) : m_maxLines(maxLines > 0 ? maxLines : 1) {}

double TrafficLog::msAt(uint64_t ns) {
    if (!m_haveOrigin) {
        m_haveOrigin = true;
        m_originNs = ns;
    }
    m_lastNs = ns;
    return ns >= m_originNs ? static_cast<double>(ns - m_originNs) / kNsPerMs : 0.0;
}

void TrafficLog::push(TrafficLine line) {
    m_lines.push_back(std::move(line));
    while (static_cast<int>(m_lines.size()) > m_maxLines) {
        m_lines.pop_front();
        ++m_discarded;
    }
}

bool TrafficLog::continues(const SenlinkTraceEvent& e) const {
    if (!m_open.active || e.state != m_open.line.state) return false;
    if (m_open.line.bytes.size() + e.length > kTrafficLineBytes) return false;
    if (e.direction == 0) {
        // The rest of one write: the library splits long ones into events
        // of 64 bytes, all stamped alike.
        return m_open.line.kind == TrafficLine::Kind::Sent && e.time_ns == m_open.lastNs &&
               m_open.lastChunk == static_cast<int>(sizeof e.bytes);
    }
    return m_open.line.kind == TrafficLine::Kind::Received && e.time_ns >= m_open.lastNs &&
           e.time_ns - m_open.lastNs <= static_cast<uint64_t>(kReplyPauseMs) * kNsPerMs;
}

void TrafficLog::start(const SenlinkTraceEvent& e) {
    m_open.active = true;
    m_open.line = TrafficLine();
    m_open.line.kind = e.direction == 0 ? TrafficLine::Kind::Sent : TrafficLine::Kind::Received;
    m_open.line.state = e.state;
    m_open.line.ms = msAt(e.time_ns);
    m_open.firstNs = e.time_ns;
    m_open.lastNs = e.time_ns;
    m_open.lastChunk = e.length;
    m_open.line.bytes = QByteArray(reinterpret_cast<const char*>(e.bytes), e.length);
}

int TrafficLog::finishOpen() {
    if (!m_open.active) return 0;
    m_open.active = false;
    TrafficLine& line = m_open.line;
    line.name = line.kind == TrafficLine::Kind::Sent ? writtenName(line.bytes, line.state)
                                                     : receivedName(line.state);
    QByteArray payload;
    if (line.kind == TrafficLine::Kind::Sent && framePayload(line.bytes, &payload)) {
        line.hidden = secretBytes(payload);
        for (int i : line.hidden) line.bytes[i] = 0;
    }
    push(std::move(line));
    return 1;
}

int TrafficLog::add(const SenlinkTraceEvent* events, int count, uint64_t notShown) {
    int finished = 0;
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
        if (e.length <= 0 || e.length > static_cast<int>(sizeof e.bytes)) continue;
        if (continues(e)) {
            m_open.line.bytes.append(reinterpret_cast<const char*>(e.bytes), e.length);
            m_open.lastNs = e.time_ns;
            m_open.lastChunk = e.length;
            m_lastNs = e.time_ns;
            continue;
        }
        finished += finishOpen();
        start(e);
        // A write shorter than a full event has ended.
        if (e.direction == 0 && e.length < static_cast<int>(sizeof e.bytes))
            finished += finishOpen();
    }
    return finished;
}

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
    return finished + finishQuiet(steadyNowNs());
}

int TrafficLog::finishQuiet(uint64_t nowNs) {
    if (!m_open.active) return 0;
    if (nowNs < m_open.lastNs ||
        nowNs - m_open.lastNs < static_cast<uint64_t>(kReplyPauseMs) * kNsPerMs) {
        return 0;
    }
    return finishOpen();
}

int TrafficLog::finishAll() { return finishOpen(); }

QString TrafficLog::text() const {
    QString out;
    for (const TrafficLine& line : m_lines) {
        out += line.text();
        out += QLatin1Char('\n');
    }
    return out;
}

void TrafficLog::clear() {
    m_lines.clear();
    m_open = Open();
    m_haveOrigin = false;
    m_originNs = 0;
    m_lastNs = 0;
    m_discarded = 0;
}

}  // namespace melkaron
