#include "melkaron/core/traffic.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "melkaron/core/params.h"
#include "melkaron/core/texts.h"

namespace melkaron {

namespace {

constexpr uint64_t kNsPerMs = 1000000;
constexpr int kFrameOverhead = 10;  // header, address, length, checksum, trailer, end mark
constexpr uint8_t kFrameEnd = 0xA5;
constexpr uint8_t kUsualAddress = 0x14;
// Frames of up to four payload bytes fit; the names of longer lines move
// right.
constexpr int kHexColumn = 14 * 3 - 1;

// Frame headers by model code. The unit's table; frames from any model are
// recognised, whatever model the program is set to.
constexpr uint8_t kHeaders[][3] = {
    {0x53, 0x6C, 0xC8}, {0x53, 0x6C, 0xC6}, {0x55, 0x6C, 0xD5}, {0x55, 0x6C, 0xD1},
    {0x55, 0x77, 0xD0}, {0x55, 0x6C, 0xB8}, {0x53, 0x77, 0xC0},
};

// How a command's arguments read.
enum class Args {
    None,
    Slot,      // one byte: the program slot
    Preset,    // preset number and one more byte
    Password,  // 00 00, then the password (not printed)
    Masks,     // two lock mask bytes, then the password (not printed)
};

struct Command {
    uint8_t code0;
    uint8_t code1;
    int length;  // payload bytes, code included
    const char* name;
    Args args;
};

// The unit's commands besides the live parameters, by their two code bytes
// and payload length.
constexpr Command kCommands[] = {
    {0x30, 0x51, 2, "ConnectDevice", Args::None},
    {0x30, 0x00, 2, "DisConnectDevice", Args::None},
    {0x50, 0x12, 2, "SendCurrentFromMCU", Args::None},
    {0x50, 0x2A, 3, "MCUSendToPC", Args::Slot},
    {0x51, 0xD6, 2, "MCUReadFromPC", Args::None},
    {0x52, 0xD2, 3, "SendMemoryErase", Args::Slot},
    {0x52, 0xB0, 2, "SendMemoryErase all", Args::None},
    {0x50, 0x31, 2, "SendMemoryRefresh", Args::None},
    {0x58, 0x06, 2, "START_LOAD", Args::None},
    {0x58, 0x0E, 2, "START_SAVE", Args::None},
    {0x58, 0x12, 4, "RecallPreset", Args::Preset},
    {0x58, 0x35, 2, "MEM_LOAD_FILE_PC_TO_MCU", Args::None},
    {0x58, 0x3C, 2, "MEM_SAVE_FILE_MCU_TO_PC", Args::None},
    {0x58, 0x17, 2, "UpdateDefaultEffectPreset", Args::None},
    {0x58, 0x2A, 2, "MCUToPCSaveEffectPreset", Args::None},
    {0x58, 0x15, 2, "PRESET_PC_TO_MCU_EFFECT", Args::None},
    {0x58, 0x52, 2, "ReceiveIRDA", Args::None},
    {0x58, 0x59, 2, "SendIRDA", Args::None},
    {0x58, 0x65, 2, "ReceiveCRS", Args::None},
    {0x58, 0x68, 2, "SendCRS", Args::None},
    {0x56, 0x29, 2, "ReadLogo", Args::None},
    {0x56, 0x3A, 8, "SysManLock", Args::Password},
    {0x56, 0x3E, 12, "SendSysManModify", Args::Password},
    {0x54, 0x7A, 8, "LockUnit", Args::Masks},
    {0x54, 0x9C, 8, "UNLockUnit", Args::Masks},
};

constexpr int kLogoCode = 0x5627;
constexpr int kLogoPayload = 42;
constexpr int kLockMasksCode = 0x5465;
constexpr uint8_t kEffectGroup = 0x57;
constexpr uint8_t kOutputGroup = 0x53;
constexpr uint8_t kEffectSelect = 0x00;
constexpr uint8_t kRatio = 0x0A;
constexpr uint8_t kEffectVolume = 0x17;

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
    const auto carriesPassword = [&](const Command& c) {
        return c.code0 == static_cast<uint8_t>(payload[0]) &&
               c.code1 == static_cast<uint8_t>(payload[1]) &&
               (c.args == Args::Password || c.args == Args::Masks);
    };
    if (std::none_of(std::begin(kCommands), std::end(kCommands), carriesPassword)) return {};
    // Everything after the code and its two leading bytes, whatever the
    // frame's length: a short or long frame hides its password too.
    std::vector<int> hidden;
    for (int i = 4; i < n; ++i) hidden.push_back(5 + i);
    hidden.push_back(5 + n);
    return hidden;
}

QString codeText(int code) { return hexByte(code >> 8) + QLatin1Char(' ') + hexByte(code); }

QString valueText(int v) { return QStringLiteral("0x") + hexByte(v); }

uint8_t at(const QByteArray& a, int i) { return static_cast<uint8_t>(a[i]); }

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
    auto pairOf = [](int s) {
        if (s >= 21 && s <= 27) return s + 17;
        if (s == 45 || s == 47 || s == 49) return s + 1;
        return -1;
    };
    for (int s : all) {
        const int phase = pairOf(s);
        for (int other : all) {
            if (other == phase) return {s, phase};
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
    if (code == kLogoCode && n == kLogoPayload) {
        const QByteArray line1 = payload.mid(2, 20);
        const QByteArray line2 = payload.mid(22, 20);
        return head + QStringLiteral("logo \"%1\" \"%2\"")
                          .arg(QString::fromLatin1(line1), QString::fromLatin1(line2));
    }
    if (n == 4 && b0 == kEffectGroup) {
        const uint8_t type = b1;
        const uint8_t which = at(payload, 2);
        const uint8_t value = at(payload, 3);
        if (which == kEffectSelect) {
            return QStringLiteral("SendMICEffsel effect %1 -> %2")
                .arg(valueText(type), valueText(value));
        }
        const QString typeText = QStringLiteral(" [effect %1]").arg(valueText(type));
        if (which == kRatio || which == kEffectVolume) {
            const int wire = (kEffectGroup << 8) | which;
            const ParamDef* p = paramForCode(wire, 0);
            return QStringLiteral("SendParam ") + codeText(wire) + QLatin1Char(' ') +
                   assignment(*p, valueText(value)) + typeText;
        }
        return effectSubName((kEffectGroup << 8) | which, type, value) + typeText;
    }
    if (n == 4 && code == kLockMasksCode) {
        const ParamDef* mic = paramForCode(code, 0);
        return head + QStringLiteral("%1 = %2, lock_mask_unit[1] = %3")
                          .arg(QLatin1String(mic->name), valueText(at(payload, 2)),
                               valueText(at(payload, 3)));
    }
    if (n == 4 && (code == 0x5315 || code == 0x5317 || code == 0x5515 || code == 0x5517)) {
        const ParamDef* p = paramForCode(code, at(payload, 2));
        if (!p) {
            return head + QStringLiteral("band %1 (no such band) = %2")
                              .arg(at(payload, 2))
                              .arg(valueText(at(payload, 3)));
        }
        return head + assignment(*p, valueText(at(payload, 3)));
    }
    if (n == 4 && b0 == kOutputGroup) {
        return effectSubName((b1 << 8) | at(payload, 2), 0, at(payload, 3));
    }
    if (n == 3 && (b0 == 0x53 || b0 == 0x55)) {
        if (const ParamDef* p = paramForCode(code, 0)) {
            return head + assignment(*p, valueText(at(payload, 2)));
        }
    }
    return QString();
}

QString argsText(const Command& c, const QByteArray& payload) {
    switch (c.args) {
        case Args::None:
        case Args::Password:
            return QString();
        case Args::Slot:
            return QStringLiteral(" slot %1").arg(at(payload, 2));
        case Args::Preset:
            return QStringLiteral(" preset %1").arg(at(payload, 2));
        case Args::Masks:
            return QStringLiteral(" masks %1 %2")
                .arg(valueText(at(payload, 2)), valueText(at(payload, 3)));
    }
    return QString();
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
    bool known = false;
    for (const auto& h : kHeaders) {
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
    if (n == 1 && at(payload, 0) == 0x58) return QStringLiteral("UpdatePreset");
    if (n >= 2) {
        for (const Command& c : kCommands) {
            if (at(payload, 0) != c.code0 || at(payload, 1) != c.code1) continue;
            if (n != c.length) {
                return QStringLiteral("%1 (%2 payload bytes, not %3)")
                    .arg(QLatin1String(c.name))
                    .arg(n)
                    .arg(c.length);
            }
            return QLatin1String(c.name) + argsText(c, payload);
        }
    }
    const QString param = paramName(payload);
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
        .arg(kind == Kind::Sent ? QStringLiteral("TX") : QStringLiteral("RX"), hex,
             isEnglish() ? nameEnglish : name);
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
    // Named in both languages before a password leaves the bytes.
    const APPLANG language = ver_lang;
    for (APPLANG named : {APPLANG_CHINESE, APPLANG_ENGLISH}) {
        ver_lang = named;
        (named == APPLANG_ENGLISH ? line.nameEnglish : line.name) =
            line.kind == TrafficLine::Kind::Sent ? writtenName(line.bytes, line.state)
                                                 : receivedName(line.state);
    }
    ver_lang = language;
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
