/*
 * Drives the unit's link library through one shared CQVDATA record. Device wraps each exchange and
 * notes whether the unit answered. For reads the user relies on, it repeats the read until two
 * copies agree, and puts the record back when they do not. DeviceSession runs these sequences as
 * jobs one at a time, queuing any job asked for while one runs and folding repeated sends of a
 * parameter into one. After each job it derives the link health from the port, the record's
 * connected flag and what the job heard, and reports any change to a listener.
 */
#include "melkaron/core/devicesession.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "melkaron/core/portopen.h"
#include "melkaron/core/recordcheck.h"

namespace melkaron {

namespace {

// The unit needs a moment after the connect handshake before it answers
// the first read.
constexpr int kConnectSettleMs = 400;
// Index of the eff_list_cn entry the preset store takes its new name from.
constexpr int kPendingPresetName = 49;
// Field size with the terminator, so a name keeps at most 16 bytes.
constexpr int kStoreNameSize = 17;
constexpr int kMemoryNameSize = 10;

// Raw pointer into a buffer for the library calls that work through one.
uint8_t* bytes(Bytes& a) { return a.data(); }

// A name into a fixed field the way the store commands take it: spaces
// first, then the text with its terminator.
void putName(char* field, const Bytes& name) {
    // Example: "Vocal" makes bytes 0..15 spaces and byte 16 zero, then copies five bytes and
    // zeroes byte 5, leaving spaces after the terminator; a name over 16 bytes is cut to 16.
    std::memset(field, ' ', kStoreNameSize - 1);
    field[kStoreNameSize - 1] = 0;
    const size_t n = std::min<size_t>(name.size(), kStoreNameSize - 1);
    std::copy_n(name.begin(), n, field);
    field[n] = 0;
}

void putPassword(char* field, size_t size, const Bytes& password) {
    // The field is zeroed first, so a copy of at most size - 1 bytes always stays terminated.
    std::memset(field, 0, size);
    std::copy_n(password.begin(), std::min(password.size(), size - 1), field);
}

// The next character of UTF-8 text from `at`, and where the one after it
// starts. A byte that starts no character stands for U+FFFD, as it does once
// the text is shown.
char32_t nextCharacter(const std::string& text, size_t* at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(*at);
    size_t length = 0;
    char32_t c = 0;
    // The lead byte gives the length and its payload bits; 0x80..0xC1 and 0xF5..0xFF give length 0
    // and so U+FFFD.
    if (b < 0x80) {
        length = 1;
        c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        c = b & 0x07;
    }
    // A sequence cut off at the end of the text also consumes just one byte, so the scan goes on
    // with the next byte.
    if (length == 0 || *at + length > text.size()) {
        ++*at;
        return 0xFFFD;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(*at + i);
        if ((next & 0xC0) != 0x80) {
            ++*at;
            return 0xFFFD;
        }
        // Example: E2 82 AC gives 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C =
        // 0x20AC.
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and what lies beyond Unicode are no
    // characters either.
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: E0 80 80 decodes to 0, below the least value of 0x800 for three bytes, so it is
    // replaced and only one byte consumed.
    if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++*at;
        return 0xFFFD;
    }
    *at += length;
    return c;
}

}  // namespace

void SessionObserver::pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Without an observer the pause simply blocks this thread.
void Device::pause(int ms) {
    if (m_observer) {
        m_observer->pause(ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

int Device::handshake(int modelCode) {
    m_d.model = static_cast<uint8_t>(modelCode);
    m_d.reserved_b = 2;
    m_d.InitData();
    // All three known flags drop here, so no query reports known until the matching read succeeds
    // after this handshake.
    m_stateKnown = false;
    m_presetsKnown = false;
    m_programsKnown = false;
    // Any earlier link is dropped before a stop is honoured, so a cancelled handshake leaves the
    // unit disconnected.
    m_d.DisConnectDevice();
    if (m_stopRequested) return LINK_NO_READY;
    return m_d.ConnectDevice();
}

ReadFault lastExchangeFault(const std::string& port) {
    int osError = 0;
    if (GetPortLost(&osError)) {
        // A lost network port with no OS error counts as the server closing the connection; any
        // other lost port is PortLost.
        return osError == 0 && isNetworkPort(port) ? ReadFault::ServerClosed : ReadFault::PortLost;
    }
    SenlinkOutcome outcome{};
    if (!SenlinkLastOutcome(&outcome)) return ReadFault::NoReply;
    // A reply to a step given up before: the unit answers, but slower than
    // the wait for it.
    if (outcome.late_bytes) return ReadFault::TooSlow;
    // A reply that came but could not be taken (noise, a record of the wrong
    // length or out of shape) is garbled; nothing at all is silence.
    if (outcome.end == SENLINK_END_DONE || outcome.heard || outcome.dropped_bytes) {
        return ReadFault::Garbled;
    }
    return ReadFault::NoReply;
}

VerifiedRead readUntilTwoAgree(const std::function<int(Bytes*)>& read, Bytes* out) {
    VerifiedRead r;
    Bytes got[kMostReads];
    for (int i = 0; i < kMostReads; ++i) {
        ++r.reads;
        r.status = read(&got[i]);
        if (r.status != LINK_OK) return r;
        // Each new read is compared with every earlier one. Example: reads A and B differ and C
        // equals A, so the result is agreed with reads = 3.
        for (int j = 0; j < i; ++j) {
            if (got[j] == got[i]) {
                r.agreed = true;
                *out = got[i];
                return r;
            }
        }
    }
    // Three reads with no two equal leave status LINK_OK and agreed false, which callers turn into
    // a disagreement.
    return r;
}

namespace {

// Two records a read left: the record is copied whole (padding included)
// and a read writes members only, so equal bytes are equal data.
bool sameRecord(const CQVDATA& a, const CQVDATA& b) {
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof a) == 0;
}

}  // namespace

ReadFault Device::faultNow() const {
    // Not connected, a read never reached the line.
    return m_d.connected ? lastExchangeFault() : ReadFault::None;
}

template <typename Read>
int Device::retried(Read read) {
    int ok = 0;
    // Each failure overwrites m_lastFault, so the value left is that of the last attempt, and a
    // success clears it.
    for (int attempt = 0; attempt < kReadAttempts && !ok; ++attempt) {
        ok = read();
        if (ok) {
            m_lastFault = ReadFault::None;
        } else {
            m_lastFault = m_stopRequested ? ReadFault::Interrupted : faultNow();
            // A port that went away does not come back for a second try.
            if (GetPortLost(nullptr) || m_stopRequested) break;
        }
    }
    return ok;
}

template <typename Read>
int Device::checked(CQVDATA& record, bool retry, Read read) {
    // With retry, each verified try below is itself up to kReadAttempts reads, so one checked read
    // may take nine exchanges.
    auto once = [&] {
        if (retry) return retried(read);
        const int ok = read();
        m_lastFault = ok ? ReadFault::None : faultNow();
        return ok;
    };
    m_lastCheck = VerifiedRead{};
    // Unverified, one read decides. The read gives only a flag, so a failure is recorded as
    // LINK_NO_READY.
    if (!m_verify) {
        m_lastCheck.reads = 1;
        const int ok = once();
        m_lastCheck.agreed = ok != 0;
        if (!ok) {
            m_lastCheck.status = LINK_NO_READY;
            m_lastCheck.fault = m_lastFault;
        }
        return ok;
    }
    // The record before any read. Each later try starts again from it, so what an earlier try
    // wrote cannot pass into the next comparison.
    const auto start = std::make_unique<CQVDATA>(record);
    // Only the first two results are kept, because the third is only compared.
    std::unique_ptr<CQVDATA> got[kMostReads - 1];
    for (int i = 0; i < kMostReads; ++i) {
        ++m_lastCheck.reads;
        if (i > 0) record = *start;
        if (!once()) {
            // What an earlier read brought is not taken either.
            record = *start;
            m_lastCheck.status = LINK_NO_READY;
            m_lastCheck.fault = m_lastFault;
            return 0;
        }
        for (int j = 0; j < i; ++j) {
            // On agreement the record keeps this read, which equals an earlier one.
            if (sameRecord(*got[j], record)) {
                m_lastCheck.agreed = true;
                return 1;
            }
        }
        if (i < kMostReads - 1) got[i] = std::make_unique<CQVDATA>(record);
    }
    // No two alike: the record goes back to how it was and the fault is Disagreed.
    record = *start;
    m_lastFault = ReadFault::Disagreed;
    m_lastCheck.fault = m_lastFault;
    return 0;
}

int Device::checkedBytes(Bytes* out, const std::function<int(Bytes*)>& read) {
    auto once = [&](Bytes* data) {
        const int status = read(data);
        m_lastFault = status == LINK_OK ? ReadFault::None : faultNow();
        return status;
    };
    if (!m_verify) {
        m_lastCheck = VerifiedRead{};
        m_lastCheck.reads = 1;
        m_lastCheck.status = once(out);
        m_lastCheck.agreed = m_lastCheck.status == LINK_OK;
        m_lastCheck.fault = m_lastFault;
        return m_lastCheck.status;
    }
    Bytes agreed;
    // readUntilTwoAgree calls once, so m_lastFault follows each read; *out is written only when
    // two reads agree.
    m_lastCheck = readUntilTwoAgree(once, &agreed);
    if (!m_lastCheck.ok()) {
        // All reads came in but none matched: the fault becomes Disagreed and the caller gets
        // LINK_NO_READY. A failed read's own status is passed on.
        if (m_lastCheck.status == LINK_OK) m_lastFault = ReadFault::Disagreed;
        m_lastCheck.fault = m_lastFault;
        return m_lastCheck.status == LINK_OK ? LINK_NO_READY : m_lastCheck.status;
    }
    *out = agreed;
    return LINK_OK;
}

int Device::readState() {
    const int ok = noteFlag(checked(m_d, true, [this] { return m_d.SendCurrentFromMCU(); }));
    // Only a read into the panel record marks the state known; the overload below leaves
    // m_stateKnown alone.
    if (ok) m_stateKnown = true;
    return ok;
}

int Device::readState(CQVDATA& into) {
    // Starting from a copy, the read fills the same fields as the panel's record while the panel
    // record stays untouched.
    into = m_d;
    return noteFlag(checked(into, true, [&into] { return into.SendCurrentFromMCU(); }));
}

ConnectResult Device::connect(int modelCode) {
    // A stop left over from an earlier connect is cleared.
    m_stopRequested = false;
    ConnectResult r;
    auto stopped = [&] {
        if (!m_stopRequested) return false;
        // Let go of the unit: the panel stays as it was before the connect.
        if (m_d.connected) disconnect();
        r.cancelled = true;
        r.connected = false;
        return true;
    };
    r.connectStatus = handshake(modelCode);
    // A completed handshake counts as an answer for the health shown after the job.
    if (m_d.connected) m_heard = Heard::Answered;
    if (stopped()) return r;
    pause(kConnectSettleMs);
    if (stopped()) return r;
    auto readPresets = [&] {
        r.presetStatus = m_d.MCUToPCSaveEffectPreset();
        return r.presetStatus == LINK_OK ? 1 : 0;
    };
    // A unit that did not take the handshake gets no second try.
    if (m_d.connected) {
        // A failed verification whose last status was still LINK_OK is reported as LINK_NO_READY,
        // so presetStatus shows the failure.
        if (!checked(m_d, true, readPresets) && r.presetStatus == LINK_OK) {
            r.presetStatus = LINK_NO_READY;
        }
    } else if (!readPresets()) {
        // Taken from the line directly, because faultNow gives None while not connected.
        m_lastFault = lastExchangeFault();
    }
    m_presetsKnown = r.presetStatus == LINK_OK;
    if (!m_presetsKnown) r.presetFault = m_lastFault;
    r.connected = m_d.connected != 0;
    if (r.connected) {
        if (stopped()) return r;
        r.stateRead = readState() != 0;
        if (r.stateRead) {
            // Out-of-range values are listed before the clamp, so they are reported as the unit
            // gave them.
            r.outOfRange = checkUnitState(m_d);
            clampUnitState(m_d);
        } else {
            r.stateFault = m_lastFault;
        }
        if (stopped()) return r;
        r.directoryRead = refreshPrograms() != 0;
        if (!r.directoryRead) r.directoryFault = m_lastFault;
        if (stopped()) return r;
    }
    return r;
}

int Device::disconnect() {
    const int status = m_d.DisConnectDevice();
    // Cleared whatever DisConnectDevice returns, so the panel always treats the unit as let go.
    m_d.connected = 0;
    m_d.panel_unlocked = 1;
    return status;
}

int Device::sendParam(ParamId id) {
    const ParamDef& p = param(id);
    // A queued send of a sub-parameter goes out after others may have moved
    // the selection.
    if (p.text.kind == TextRule::Kind::EffectSub) {
        // Example: EffectSub0 + 2 sets effsub_sel to 2 right before its send.
        m_d.effsub_sel = static_cast<int>(id) - static_cast<int>(ParamId::EffectSub0);
    }
    return note(m_d.SendParam(p.code, p.index));
}

int Device::sendCode(int code, int index) {
    return note(m_d.SendParam(code, static_cast<uint8_t>(index)));
}

int Device::note(int status) {
    // A success sets Answered. A no-reply status sets Silent only if nothing has answered in this
    // job yet, so one answer outweighs later silences. Other statuses leave it as it was.
    if (status == LINK_OK) {
        m_heard = Heard::Answered;
    } else if (status == LINK_NO_READY || status == LINK_NO_ACK || status == LINK_BLOCK_MISSING) {
        if (m_heard != Heard::Answered) m_heard = Heard::Silent;
    }
    return status;
}

int Device::noteFlag(int ok) {
    if (ok) m_heard = Heard::Answered;
    return ok;
}

int Device::changeEffect(const EffectChoice& choice, bool echoChanged, int* ratioStatus) {
    m_d.eff_ratio = choice.ratio;
    // The ratio goes out under the old type; the unit takes the new type
    // with the effect selection right after.
    const int ratio = note(m_d.SendParam(0x570A, 0));
    if (ratioStatus) *ratioStatus = ratio;
    m_d.eff_prev_type = m_d.eff_type;
    m_d.eff_type = choice.type;
    m_d.InitEffectType(m_d.eff_type, m_d.effsub_pos);
    // With echoChanged, the library's fixed sub-selection for the new type is chosen; otherwise
    // selection 0.
    m_d.effsub_sel = echoChanged ? m_d.mic_GetSubFix(m_d.eff_type, 0) : 0;
    // The selection's record carries no effect volume; what the library
    // would copy is an old reading.
    const int32_t effectVolume = m_d.eff_vol;
    const int status = note(m_d.SendMICEffsel());
    m_d.eff_vol = effectVolume;
    return status;
}

int Device::recallDefaultEffect(int k) {
    // An out-of-range k returns LINK_NOT_CONNECTED and leaves the record as it was.
    if (k < 0 || k >= kPresetSlots) return LINK_NOT_CONNECTED;
    m_d.cur_preset = k;
    m_d.InitEffData(k);
    // The four preset EQ bands go to microphone bands 1..4; band 0 stays as it was.
    for (int b = 0; b < 4; ++b) {
        m_d.mic_eq_freq[b + 1] = m_d.preset_eq_freq[k][b];
        m_d.mic_eq_gain[b + 1] = m_d.preset_eq_gain[k][b];
    }
    // The ratio send's status counts only toward health; the recall's status is what the caller
    // gets.
    note(m_d.SendParam(0x570A, 0));
    return m_d.RecallPreset();
}

int Device::recallPreset() { return m_d.RecallPreset(); }

int Device::recallProgram(int slot) {
    m_d.cur_prog = slot;
    return note(m_d.MCUSendToPC());
}

int Device::storeProgram(int slot, const Bytes& name) {
    m_d.cur_prog = slot;
    putName(m_d.prog_new_name, name);
    return m_d.MCUReadFromPC();
}

int Device::storePreset(int slot, const Bytes& name) {
    m_d.cur_preset = slot;
    // The name goes into the entry at kPendingPresetName, not into the slot's own entry.
    putName(m_d.eff_list_cn[kPendingPresetName], name);
    return m_d.PRESET_PC_TO_MCU_EFFECT();
}

StoredProgram programFromMemory(const Bytes& image, int slot) {
    StoredProgram p;
    p.slot = slot;
    // A bad slot or image size gives the slot number with used false and an empty record and name.
    if (slot < 0 || slot >= kProgramSlots || image.size() != kMemoryImageSize) return p;
    // A block: slot number, used flag, the record, the name of 10 bytes.
    const uint8_t* block = image.data() + slot * kMemoryBlockSize;
    p.used = block[1] != 0;
    if (!p.used) return p;
    p.record = toBytes(block + 2, kProgramRecordSize);
    const uint8_t* name = block + 2 + kProgramRecordSize;
    // The name ends at the first zero or after 10 bytes, and trailing spaces are cut, so "Ballad
    // " gives "Ballad".
    Bytes kept(name, std::find(name, name + kMemoryNameSize, 0));
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    p.name = kept;
    return p;
}

int Device::restoreProgram(const StoredProgram& program) {
    const int slot = program.slot;
    if (slot < 0 || slot >= kProgramSlots || program.record.size() != kProgramRecordSize) return 0;
    // The store sends the record it encodes from live values: a copy takes
    // the program's, so the panel's stay.
    auto carrier = std::make_unique<CQVDATA>(m_d);
    carrier->DecodeProgramRecord(program.record.data(), kProgramRecordSize);
    carrier->cur_prog = slot;
    putName(carrier->prog_new_name, program.name);
    const int ok = noteFlag(carrier->MCUReadFromPC());
    // cur_prog moves to the slot whether or not the store succeeded.
    m_d.cur_prog = slot;
    if (ok) {
        // Only the slot's used flag and name are taken from the carrier; the rest of m_d is left
        // as it was.
        m_d.prog_used[slot] = carrier->prog_used[slot];
        std::memcpy(m_d.prog_name[slot], carrier->prog_name[slot], sizeof m_d.prog_name[slot]);
    }
    return ok;
}

int Device::eraseProgram(int slot) {
    m_d.cur_prog = slot;
    return m_d.SendMemoryErase(1);
}

int Device::eraseAllPrograms() { return m_d.SendMemoryErase(-1); }

int Device::refreshPrograms() {
    const int ok = noteFlag(checked(m_d, true, [this] { return m_d.SendMemoryRefresh(); }));
    // A failed refresh marks the list unknown again, even after an earlier success.
    m_programsKnown = ok != 0;
    return ok;
}

int Device::saveMemory(Bytes* image) {
    // On a failed verified read the image stays all zeros.
    image->assign(kMemoryImageSize, 0);
    return note(checkedBytes(image, [this](Bytes* data) {
        // Each try starts from a zeroed buffer, so bytes a short read left from the previous try
        // cannot make two tries match.
        data->assign(kMemoryImageSize, 0);
        return m_d.MEM_SAVE_FILE_MCU_TO_PC(bytes(*data));
    }));
}

int Device::loadMemory(const Bytes& image) {
    if (image.size() != kMemoryImageSize) return LINK_NO_READY;
    // The library gets a copy, so the caller's image is not written through the pointer.
    Bytes copy = image;
    return m_d.MEM_LOAD_FILE_PC_TO_MCU(bytes(copy));
}

int Device::readPresets() {
    int status = LINK_OK;
    // Verified but not retried. A failed check whose status is still LINK_OK becomes LINK_NO_READY
    // below, and a failure leaves m_presetsKnown as it was.
    const int ok = checked(m_d, false, [&] {
        status = m_d.MCUToPCSaveEffectPreset();
        return status == LINK_OK ? 1 : 0;
    });
    if (!ok && status == LINK_OK) status = LINK_NO_READY;
    note(status);
    if (status == LINK_OK) m_presetsKnown = true;
    return status;
}

int Device::writePresets() { return note(m_d.UpdateDefaultEffectPreset()); }

int Device::readInfrared() {
    return checked(m_d, false, [this] { return m_d.ReceiveIRDA(); });
}

int Device::writeInfrared(const Bytes& table48) {
    if (table48.size() != 48) return 0;
    Bytes copy = table48;
    return m_d.SendIRDA(bytes(copy));
}

int Device::readSerialCodes() {
    return checked(m_d, false, [this] { return m_d.ReceiveCRS(); });
}

int Device::writeSerialCodes(const Bytes& table64) {
    if (table64.size() != 64) return 0;
    Bytes copy = table64;
    return m_d.SendCRS(bytes(copy));
}

int Device::readLogo(Bytes* bytes40) {
    bytes40->assign(40, 0);
    // ReadLogo gives 0 on success.
    const int status = checkedBytes(bytes40, [this](Bytes* data) {
        data->assign(40, 0);
        // ReadLogo's zero success is mapped to LINK_OK for the comparison.
        return m_d.ReadLogo(bytes(*data)) == 0 ? LINK_OK : LINK_NO_READY;
    });
    // Back to the library's convention: 0 on success, 1 on failure.
    return status == LINK_OK ? 0 : 1;
}

Bytes logoLine(const Bytes& text) {
    Bytes line = midBytes(text, 0, 20);
    // Example: UTF-8 "é" (C3 A9) becomes 43 29; clearing bit 7 never changes the length.
    for (uint8_t& c : line) c = static_cast<uint8_t>(c & 0x7F);
    line.resize(20, ' ');
    return line;
}

std::vector<std::string> logoCharactersNotShown(const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t c = nextCharacter(text, &at);
        // Printable ASCII is skipped. Everything else is listed once, including bytes that decode
        // to nothing.
        if (c >= 0x20 && c < 0x7F) continue;
        // A genuine U+FFFD and every undecodable byte share one entry.
        const std::string one = c == 0xFFFD ? "\xEF\xBF\xBD" : text.substr(start, at - start);
        if (std::find(found.begin(), found.end(), one) == found.end()) found.push_back(one);
    }
    return found;
}

int Device::writeLogo(const Bytes& line1, const Bytes& line2) {
    std::memcpy(m_d.logo_line1, logoLine(line1).data(), 20);
    std::memcpy(m_d.logo_line2, logoLine(line2).data(), 20);
    // Each line fills 20 bytes exactly, and byte 20 ends it.
    m_d.logo_line1[20] = 0;
    m_d.logo_line2[20] = 0;
    return m_d.SendParam(0x5627, 0);
}

int Device::checkAdmin(const Bytes& password) {
    putPassword(m_d.sysman_pwd, sizeof m_d.sysman_pwd, password);
    const int ok = m_d.SysManLock();
    // The record keeps the password no longer than the check.
    std::memset(m_d.sysman_pwd, 0, sizeof m_d.sysman_pwd);
    return ok;
}

Bytes adminChangePayload(const Bytes& oldPassword, const Bytes& newPassword) {
    // Example: old "12" and new "abcde" give 56 3E 00 00, then '1' '2' and two spaces, then 'a'
    // 'b' 'c' 'd'. A zero byte inside a password also becomes a space.
    Bytes payload = {0x56, 0x3E, 0x00, 0x00};
    auto four = [](const Bytes& password) {
        Bytes p = midBytes(password, 0, 4);
        for (uint8_t& c : p) {
            if (c == 0) c = ' ';
        }
        p.resize(4, ' ');
        return p;
    };
    appendBytes(payload, four(oldPassword));
    appendBytes(payload, four(newPassword));
    return payload;
}

int Device::changeAdminPassword(const Bytes& oldPassword, const Bytes& newPassword) {
    Bytes payload = adminChangePayload(oldPassword, newPassword);
    const int status = m_d.SendSysManModify(bytes(payload), static_cast<int>(payload.size()));
    // The payload held both passwords, so it is zeroed once sent.
    std::fill(payload.begin(), payload.end(), 0);
    return status;
}

int Device::lockPanel(const Bytes& password, uint8_t micMask, uint8_t musicMask) {
    putPassword(m_d.lock_pwd, sizeof m_d.lock_pwd, password);
    const uint8_t kept[2] = {m_d.lock_mask[0], m_d.lock_mask[1]};
    m_d.lock_mask[0] = micMask;
    m_d.lock_mask[1] = musicMask;
    const int status = m_d.LockUnit();
    if (status != LINK_OK) {
        m_d.lock_mask[0] = kept[0];
        m_d.lock_mask[1] = kept[1];
    } else {
        m_d.lock_mask_unit[0] = micMask;
        m_d.lock_mask_unit[1] = musicMask;
    }
    return status;
}

int Device::unlockPanel(const Bytes& password) {
    putPassword(m_d.unlock_pwd, sizeof m_d.unlock_pwd, password);
    return m_d.UNLockUnit();
}

int Device::savePowerOnEffect() { return m_d.START_SAVE(); }

int Device::loadPowerOnEffect() { return m_d.START_LOAD(); }

DeviceSession::DeviceSession(CQVDATA& record) : m_device(record) {}

void DeviceSession::setObserver(SessionObserver* observer) {
    m_observer = observer;
    m_device.m_observer = observer;
}

void DeviceSession::execute(const std::string& name, const Job& job) {
    // While set, run and sendParam queue instead of nesting a job inside this one's wait for the
    // unit.
    m_busy = true;
    // Reset per job, so health reflects only what this job heard.
    m_device.m_heard = Device::Heard::Nothing;
    if (m_observer) m_observer->jobStarted(name);
    job(m_device);
    updateHealth();
    if (m_observer) m_observer->jobFinished();
    m_busy = false;
}

void DeviceSession::setHealthListener(HealthListener listener) {
    m_healthListener = std::move(listener);
}

// The listener fires only on a real change, with the old and new values.
void DeviceSession::setHealth(LinkHealth health) {
    if (health == m_health) return;
    const LinkHealth before = m_health;
    m_health = health;
    if (m_healthListener) m_healthListener(before, health);
}

void DeviceSession::updateHealth() {
    CQVDATA& d = record();
    int osError = 0;
    if (GetPortLost(&osError)) {
        // Nothing answers on a port that is gone; Connect must be offered.
        d.connected = 0;
        setHealth(LinkHealth::PortLost);
        return;
    }
    if (!d.connected) {
        setHealth(LinkHealth::NotConnected);
        return;
    }
    switch (m_device.m_heard) {
        case Device::Heard::Answered:
            setHealth(LinkHealth::Connected);
            break;
        case Device::Heard::Silent:
            setHealth(LinkHealth::NotAnswering);
            break;
        // A job that exchanged nothing keeps Connected or NotAnswering as they were, but lifts
        // NotConnected and PortLost, since the record says connected.
        case Device::Heard::Nothing:
            if (m_health == LinkHealth::NotConnected || m_health == LinkHealth::PortLost) {
                setHealth(LinkHealth::Connected);
            }
            break;
    }
}

void DeviceSession::checkPort() {
    // Skipped during a job; updateHealth looks at the port when the job ends.
    if (m_busy) return;
    int osError = 0;
    if (GetPortLost(&osError)) {
        record().connected = 0;
        setHealth(LinkHealth::PortLost);
    }
}

void DeviceSession::portReopened() {
    // Same record state as disconnect, without an exchange with the unit.
    record().connected = 0;
    record().panel_unlocked = 1;
    setHealth(LinkHealth::NotConnected);
}

bool DeviceSession::run(const std::string& name, Job job) {
    if (m_busy) {
        // A call made during a job only queues and returns false; the outer run drains the queue.
        m_queue.push_back({name, std::move(job), -1});
        return false;
    }
    execute(name, job);
    // What was asked for meanwhile follows, in order.
    while (!m_queue.empty()) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        execute(next.name, next.job);
    }
    return true;
}

void DeviceSession::sendParam(ParamId id, const std::string& name) {
    const int key = static_cast<int>(id);
    Job job = [id](Device& device) { device.sendParam(id); };
    if (m_busy) {
        // The record already holds the newest value; it goes out with the
        // send that is waiting.
        for (const Pending& p : m_queue) {
            // Example: three slider moves during a job queue one send, which reads the record when
            // it runs, so the last value goes out.
            if (p.paramKey == key) return;
        }
        m_queue.push_back({name, std::move(job), key});
        return;
    }
    // Not busy, the send runs at once through run.
    run(name, std::move(job));
}

}  // namespace melkaron
