/*
 * Builds the simulated unit's factory state and converts a UnitState to and from its versioned
 * text state file. DefaultUnitState fills the current-state record, the live and power-on
 * programs, five stored programs and the presets, taking its values from the factory preset table
 * through FactoryPreset and ProgramFrom. SerializeState writes each key as one line of hexadecimal
 * bytes. ParseState reads such text into a scratch state and copies it out only if every key
 * appeared exactly once with the right length. LoadStateFile and SaveStateFile wrap these in a
 * bounded whole-file read and a write-fsync-rename replacement of the target.
 */
#include "unitsim/unit_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

namespace unitsim {

namespace {

constexpr char kMagic[] = "melkaron-unitsim-state";
constexpr int kVersion = 1;
// Upper bound on the bytes LoadStateFile accepts, 1 << 20 = 1048576.
constexpr size_t kMaxFileSize = 1 << 20;

// Fills exactly `size` bytes: the text is copied, truncated if it is longer, and the rest is
// padded with spaces. For example, "0000" into 4 bytes leaves no padding.
void PutText(uint8_t* dst, size_t size, const char* text) {
    size_t n = std::strlen(text);
    for (size_t i = 0; i < size; ++i) dst[i] = i < n ? static_cast<uint8_t>(text[i]) : ' ';
}

// One row per preset slot. FactoryPreset spreads these fields into an effect record, and the
// remaining bytes are the same for every preset.
struct PresetValues {
    uint8_t type, ratio;
    uint8_t echo_time, echo_depth, echo_hdamp, echo_ldamp, echo_hp, echo_lp;
    uint8_t rev_time, rev_predelay, rev_hdamp, rev_hp, rev_lp;
    const char* name;
};

// Types and echo settings follow the PC's factory table; reverb filters are
// kept inside their ranges.
constexpr PresetValues kPresets[kPresetSlots] = {
    {42, 10, 25, 67, 73, 91, 1, 4, 36, 3, 86, 3, 0, "Studio Echo"},
    {46, 10, 20, 67, 81, 59, 0, 6, 30, 3, 90, 2, 1, "Warm Hall"},
    {46, 10, 24, 71, 70, 91, 1, 2, 38, 3, 85, 3, 0, "Concert Hall"},
    {6, 20, 0, 0, 0, 0, 0, 0, 36, 3, 97, 1, 0, "Small Hall"},
    {32, 0, 23, 60, 90, 91, 1, 6, 0, 0, 0, 0, 0, "Clean Echo"},
    {32, 0, 8, 30, 60, 80, 2, 5, 0, 0, 0, 0, 0, "Slap Echo"},
    {64, 0, 30, 55, 70, 85, 1, 4, 0, 0, 0, 0, 0, "Stereo Echo"},
};

constexpr uint8_t kDirectVolume = 71;
constexpr uint8_t kOutputVolume = 30;  // 0 dB

// Sets bytes 58-60 of a program record, which the first 58 bytes copied from an effect record
// never cover.
void SetLiveTail(uint8_t* record) {
    record[58] = 0xFF;
    record[59] = 0x11;
    record[60] = 0x22;
}

// Builds a stored program from a factory preset. Bytes 0-57 come from the effect record, the ratio
// is overridden, and the tail is set, while bytes 61-63 stay zero.
std::array<uint8_t, kProgramRecordSize> ProgramFrom(size_t preset, int gain_shift, uint8_t ratio) {
    std::array<uint8_t, kProgramRecordSize> rec{};
    auto fx = FactoryPreset(preset);
    std::copy(fx.begin(), fx.begin() + 58, rec.begin());
    rec[pr::kRatio] = ratio;
    // Tilts microphone EQ bands 1 and 3 in opposite directions around 9. A gain_shift of 2 gives
    // 11 and 7, and -1 gives 8 and 10.
    rec[pr::kMicEqGain1] = static_cast<uint8_t>(9 + gain_shift);
    rec[pr::kMicEqGain1 + 2] = static_cast<uint8_t>(9 - gain_shift);
    SetLiveTail(rec.data());
    return rec;
}

// Two lowercase digits per byte with no separators, so a byte 0x3A becomes "3a" and n bytes give
// 2n characters.
std::string Hex(const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs exactly 2n digits and accepts either case. A wrong length or any non-hex digit fails,
// possibly after part of `out` has already been written.
bool Unhex(const std::string& text, uint8_t* out, size_t n) {
    if (text.size() != 2 * n) return false;
    for (size_t i = 0; i < n; ++i) {
        int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// Used only for the '#' comment lines: any non-printable byte shows as '?', and the padding spaces
// are trimmed.
std::string Printable(const uint8_t* data, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(data[i] >= 0x20 && data[i] < 0x7F ? data[i] : '?');
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Splits on any run of whitespace, so extra spaces or tabs between values do no harm.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string f;
    while (in >> f) fields.push_back(f);
    return fields;
}

// Reads errno as it is now, so callers take this text before close or unlink can change errno.
std::string ErrnoText() { return std::generic_category().message(errno); }

constexpr char kNotRegular[] = "not a regular file";

// The name `path` stands for once symbolic links are followed, whether or
// not that file exists yet.
bool FollowLinks(const std::string& path, std::string* target, std::string* why) {
    // A limit on hops so that a loop of links ends with an error instead of spinning.
    constexpr int kMaxLinks = 40;
    std::string p = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat st {};
        // A path that does not exist, or is not a link, ends the walk. This lets a save create a
        // file that does not exist yet.
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = p;
            return true;
        }
        // One byte more than the link's reported length, so a result that fills the whole buffer
        // shows the link changed or was truncated between lstat and readlink.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0) {
            *why = ErrnoText();
            return false;
        }
        std::string next(buf.data(), static_cast<size_t>(n));
        if (next.empty() || static_cast<size_t>(n) == buf.size()) {
            *why = "unreadable symbolic link";
            return false;
        }
        // A relative link target is resolved against the directory of the link itself. For
        // example, "/a/b/state" pointing at "../s" becomes "/a/b/../s". A link name with no slash
        // keeps its target relative to the working directory.
        if (next[0] != '/') {
            const size_t slash = p.rfind('/');
            if (slash != std::string::npos) next = p.substr(0, slash + 1) + next;
        }
        p = next;
    }
    *why = "too many levels of symbolic links";
    return false;
}

}  // namespace

// The cast keeps the inverted mask at 8 bits, so only bit 5 of byte 53 is cleared.
void UnitState::SetPanelLocked(bool locked) {
    if (locked)
        current[cs::kFlags1] |= cs::kFlags1Locked;
    else
        current[cs::kFlags1] &= static_cast<uint8_t>(~cs::kFlags1Locked);
}

// Compares every member, including both passwords, so tests can check that a save followed by a
// load returns the same state.
bool UnitState::operator==(const UnitState& o) const {
    return current == o.current && programs == o.programs && presets == o.presets &&
           power_on == o.power_on && ir_codes == o.ir_codes && rs232_codes == o.rs232_codes &&
           logo == o.logo && admin_password == o.admin_password && lock_password == o.lock_password;
}

std::array<uint8_t, kEffectRecordSize> FactoryPreset(size_t slot) {
    std::array<uint8_t, kEffectRecordSize> r{};
    // A slot past the last preset gets an all-zero record rather than an error.
    if (slot >= kPresetSlots) return r;
    const PresetValues& p = kPresets[slot];
    r[pr::kType] = p.type;
    r[pr::kRatio] = p.ratio;
    r[2] = r[3] = r[4] = 9;  // microphone EQ at 0 dB
    r[5] = 10;
    r[6] = 20;
    r[7] = 0;
    r[pr::kMicEqGain4] = 9;
    r[pr::kMicEqFreq4] = 0;
    r[pr::kEchoOut] = r[pr::kRevOut] = r[pr::kDirOut] = kOutputVolume;
    r[pr::kDirectVolume] = kDirectVolume;
    r[pr::kRevTime] = p.rev_time;
    r[pr::kRevPreDelay] = p.rev_predelay;
    r[pr::kRevHdamp] = p.rev_hdamp;
    r[pr::kRevHighpass] = p.rev_hp;
    r[pr::kRevLowpass] = p.rev_lp;
    r[pr::kEchoHdamp] = p.echo_hdamp;
    r[pr::kEchoLdamp] = p.echo_ldamp;
    r[pr::kEchoHighpass] = p.echo_hp;
    r[pr::kEchoLowpass] = p.echo_lp;
    r[pr::kEchoDepth] = p.echo_depth;
    r[pr::kTapVolume] = 100;
    r[pr::kEchoTime] = p.echo_time;
    r[pr::kMarker] = 0xAA;
    // Nine bytes written over pr::kCenterDelay through pr::kSubwFreq (49-57): center delay,
    // balance, music EQ gains 2, 1, 3, then frequencies 2, 1, 3, then subwoofer frequency.
    const uint8_t music[9] = {0, 20, 12, 12, 12, 40, 0, 8, 0};
    std::copy(music, music + 9, r.begin() + pr::kCenterDelay);
    PutText(r.data() + pr::kEffectName, 16, p.name);
    return r;
}

void UseEveryProgramSlot(UnitState* state) {
    for (size_t i = 0; i < state->programs.size(); ++i) {
        // Slots 0-4 copy themselves, and slot i copies slot i % 5, so slot 7 repeats slot 2. The
        // first five slots must already hold programs before this runs.
        state->programs[i] = state->programs[i % 5];
        state->programs[i].used = true;
    }
}

UnitState DefaultUnitState() {
    UnitState s;
    auto& c = s.current;
    c[cs::kEffVol] = 24;
    c[cs::kMicVol] = 26;
    c[cs::kCenterVol] = 30;
    c[cs::kSubwVol] = 30;
    c[cs::kMusicVol] = 30;
    c[cs::kPitch] = 7;
    c[cs::kCenterEffVol] = 20;
    c[cs::kMusicEqGain1] = 12;
    c[cs::kMusicEqGain2] = 12;
    c[cs::kMusicBalance] = 20;
    c[cs::kSingSubwVol] = 30;
    c[cs::kDiscSubwVol] = 30;
    c[cs::kMusicInitVol] = 30;
    c[cs::kMusicMaxVol] = 30;
    c[cs::kSubwInitVol] = 30;
    c[cs::kSubwMaxVol] = 30;
    c[cs::kMicInitVol] = 26;
    c[cs::kMicMaxVol] = 32;
    c[cs::kEffInitVol] = 24;
    c[cs::kEffMaxVol] = 30;
    c[cs::kCenterTrimB] = 30;
    c[cs::kCenterTrimA] = 30;
    c[cs::kMusicEqFreq2] = 40;
    c[cs::kMusicEqFreq1] = 0;
    c[cs::kMusicEqGain3] = 12;
    c[cs::kMusicEqFreq3] = 8;

    // The live settings start from preset 4 (bytes 0-57), with the same tail as stored programs.
    // Power-on then takes the full 64 bytes, so the two start out identical.
    auto echo = FactoryPreset(4);
    std::copy(echo.begin(), echo.begin() + 58, s.Live());
    SetLiveTail(s.Live());
    std::copy(s.Live(), s.Live() + kProgramRecordSize, s.power_on.begin());

    struct Stored {
        const char* name;
        size_t preset;
        int gain_shift;
        uint8_t ratio;
    };
    // Each entry gives a name, a source preset, an EQ tilt and a ratio for program slots 0-4. The
    // remaining slots stay unused with zeroed bytes.
    const Stored stored[] = {{"Pop Vocal", 0, 2, 8},
                             {"Ballad", 1, 1, 12},
                             {"Rock Stage", 6, 3, 0},
                             {"Jazz Club", 3, -1, 20},
                             {"Duet", 2, 0, 10}};
    for (size_t i = 0; i < sizeof stored / sizeof stored[0]; ++i) {
        ProgramSlot& slot = s.programs[i];
        slot.used = true;
        slot.record = ProgramFrom(stored[i].preset, stored[i].gain_shift, stored[i].ratio);
        PutText(slot.name.data(), kProgramNameSize, stored[i].name);
    }
    for (size_t i = 0; i < kPresetSlots; ++i) s.presets[i] = FactoryPreset(i);

    // IR key codes are simply numbered 1-48.
    for (size_t i = 0; i < s.ir_codes.size(); ++i) s.ir_codes[i] = static_cast<uint8_t>(i + 1);
    for (size_t i = 0; i < s.rs232_codes.size(); ++i) {
        // The 16 extension bytes hold 1-16, and the 48 key codes after them start over at 1. Index
        // 16 gets 1 and index 63 gets 48.
        s.rs232_codes[i] = static_cast<uint8_t>(i < 16 ? i + 1 : i - 16 + 1);
    }
    PutText(s.logo.data(), 20, "MELKARON KARAOKE");
    PutText(s.logo.data() + 20, 20, "DEMO UNIT");
    PutText(s.admin_password.data(), 4, "0000");
    PutText(s.lock_password.data(), 4, "0000");
    return s;
}

// Output follows the layout in the header, and ParseState accepts exactly this. The '#' lines only
// help a human reader and are skipped when parsing.
std::string SerializeState(const UnitState& s) {
    std::ostringstream out;
    out << kMagic << ' ' << kVersion << '\n';
    out << "# Melkaron unit simulator state; values are hexadecimal bytes.\n";
    out << "current " << Hex(s.current.data(), s.current.size()) << '\n';
    for (size_t i = 0; i < kProgramSlots; ++i) {
        const ProgramSlot& p = s.programs[i];
        if (p.used) out << "# program " << i << ": " << Printable(p.name.data(), 10) << '\n';
        // Every slot is written, used or not, because the parser reports any program.N that is
        // missing.
        out << "program." << i << ' ' << (p.used ? 1 : 0) << ' '
            << Hex(p.record.data(), p.record.size()) << ' ' << Hex(p.name.data(), p.name.size())
            << '\n';
    }
    for (size_t i = 0; i < kPresetSlots; ++i) {
        out << "# preset " << i << ": " << Printable(s.presets[i].data() + pr::kEffectName, 16)
            << '\n';
        out << "preset." << i << ' ' << Hex(s.presets[i].data(), s.presets[i].size()) << '\n';
    }
    out << "power_on " << Hex(s.power_on.data(), s.power_on.size()) << '\n';
    out << "ir_codes " << Hex(s.ir_codes.data(), s.ir_codes.size()) << '\n';
    out << "rs232_codes " << Hex(s.rs232_codes.data(), s.rs232_codes.size()) << '\n';
    out << "logo " << Hex(s.logo.data(), s.logo.size()) << '\n';
    out << "admin_password " << Hex(s.admin_password.data(), 4) << '\n';
    out << "lock_password " << Hex(s.lock_password.data(), 4) << '\n';
    return out.str();
}

// All parsing goes into the local `s`, and *state is assigned only on success, so a failed parse
// leaves the caller's state untouched.
bool ParseState(const std::string& text, UnitState* state, std::string* error) {
    auto fail = [error](int line, const std::string& what) {
        if (error) *error = line > 0 ? "line " + std::to_string(line) + ": " + what : what;
        return false;
    };
    // `items` holds pointers into `s`, which stays in place for the whole call.
    UnitState s;
    struct Item {
        uint8_t* data;
        size_t size;
    };
    // Program keys are not listed here because they take three values each. They are handled
    // separately and their presence is checked at the end.
    std::map<std::string, Item> items = {
        {"current", {s.current.data(), s.current.size()}},
        {"power_on", {s.power_on.data(), s.power_on.size()}},
        {"ir_codes", {s.ir_codes.data(), s.ir_codes.size()}},
        {"rs232_codes", {s.rs232_codes.data(), s.rs232_codes.size()}},
        {"logo", {s.logo.data(), s.logo.size()}},
        {"admin_password", {s.admin_password.data(), 4}},
        {"lock_password", {s.lock_password.data(), 4}},
    };
    for (size_t i = 0; i < kPresetSlots; ++i)
        items["preset." + std::to_string(i)] = {s.presets[i].data(), kEffectRecordSize};
    std::map<std::string, bool> seen;

    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool header = false;
    while (std::getline(in, line)) {
        ++number;
        // Strips a trailing carriage return so files with CRLF line endings parse the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto f = Fields(line);
        if (f.empty() || f[0][0] == '#') continue;
        // The first line with content must be the magic line, so every key has to come after it.
        if (!header) {
            if (f.size() != 2 || f[0] != kMagic)
                return fail(number, std::string("not a unit simulator state file (expected \"") +
                                        kMagic + " " + std::to_string(kVersion) + "\")");
            if (f[1] != std::to_string(kVersion))
                return fail(number, "unsupported state file version \"" + f[1] + "\"");
            header = true;
            continue;
        }
        const std::string& key = f[0];
        // Any key seen before is refused, whether it is known or not. An unknown key fails anyway
        // at the lookup below.
        if (seen[key]) return fail(number, "\"" + key + "\" appears twice");
        if (key.rfind("program.", 0) == 0) {
            size_t slot = 0;
            const std::string idx = key.substr(8);
            // Accepts only canonical slot numbers. "07" fails the to_string check and "30" is out
            // of range, and the limit of two digits keeps stoul from ever overflowing.
            if (idx.empty() || idx.size() > 2 ||
                idx.find_first_not_of("0123456789") != std::string::npos ||
                (slot = std::stoul(idx)) >= kProgramSlots || std::to_string(slot) != idx)
                return fail(number, "unknown key \"" + key + "\"");
            if (f.size() != 4) return fail(number, "\"" + key + "\" needs 3 values");
            ProgramSlot& p = s.programs[slot];
            if (f[1] != "0" && f[1] != "1")
                return fail(number, "used flag of \"" + key + "\" must be 0 or 1");
            p.used = f[1] == "1";
            if (!Unhex(f[2], p.record.data(), p.record.size()))
                return fail(number, "record of \"" + key + "\" must be 64 hexadecimal bytes");
            if (!Unhex(f[3], p.name.data(), p.name.size()))
                return fail(number, "name of \"" + key + "\" must be 10 hexadecimal bytes");
            seen[key] = true;
            continue;
        }
        auto it = items.find(key);
        if (it == items.end()) return fail(number, "unknown key \"" + key + "\"");
        if (f.size() != 2) return fail(number, "\"" + key + "\" needs one value");
        if (!Unhex(f[1], it->second.data, it->second.size))
            return fail(number, "\"" + key + "\" must be " + std::to_string(it->second.size) +
                                    " hexadecimal bytes");
        seen[key] = true;
    }
    // A line number of 0 drops the "line N:" prefix, because an absent key or header has no line.
    if (!header) return fail(0, "empty file, not a unit simulator state file");
    for (const auto& item : items)
        if (!seen[item.first]) return fail(0, "\"" + item.first + "\" is missing");
    // An unused slot still needs its line, which keeps the file covering all 30 slots.
    for (size_t i = 0; i < kProgramSlots; ++i)
        if (!seen["program." + std::to_string(i)])
            return fail(0, "\"program." + std::to_string(i) + "\" is missing");
    *state = s;
    return true;
}

bool LoadStateFile(const std::string& path, UnitState* state, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = path + ": " + what;
        return false;
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(ErrnoText());
    struct stat st {};
    // A device, FIFO or directory is refused after opening but before any read that could block.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(kNotRegular);
    }
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string why = ErrnoText();
            ::close(fd);
            return fail(why);
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        // Checked after each chunk, so reading stops soon after the limit instead of loading an
        // unbounded file.
        if (text.size() > kMaxFileSize) {
            ::close(fd);
            return fail("too large for a unit simulator state file");
        }
    }
    ::close(fd);
    std::string why;
    if (!ParseState(text, state, &why)) return fail(why);
    return true;
}

// The counter keeps temporary names unique between threads of one process, and the pid keeps them
// apart between processes.
bool SaveStateFile(const std::string& path, const UnitState& state, std::string* error) {
    static std::atomic<unsigned> counter{0};
    auto fail = [&](const std::string& what) {
        if (error) *error = path + ": " + what;
        return false;
    };
    // Through a symbolic link the file it names is replaced; the link stays.
    std::string target, why_not;
    // The temporary file goes beside the resolved target, so the final rename stays within one
    // directory and replaces the file the link names.
    if (!FollowLinks(path, &target, &why_not)) return fail(why_not);
    struct stat st {};
    // A target that does not exist yet is allowed, but an existing non-regular target is refused.
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(kNotRegular);
    const std::string text = SerializeState(state);
    const std::string tmp =
        target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // The state holds the unit's passwords: owner only, whatever the umask.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot create " + tmp + ": " + ErrnoText());
    // The mode passed to open is reduced by the umask, so it is set again explicitly on the
    // descriptor.
    if (::fchmod(fd, 0600) != 0) {
        std::string why = ErrnoText();
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail("cannot set the mode of " + tmp + ": " + why);
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string why = ErrnoText();
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail("cannot write " + tmp + ": " + why);
        }
        done += static_cast<size_t>(n);
    }
    // The data is synced before the rename so the replaced file is never visible with contents
    // that have not reached storage. An error from close is also counted, but only if fsync
    // succeeded, which keeps the first cause.
    bool synced = ::fsync(fd) == 0;
    std::string why = synced ? "" : ErrnoText();
    if (::close(fd) != 0 && synced) {
        synced = false;
        why = ErrnoText();
    }
    if (!synced) {
        ::unlink(tmp.c_str());
        return fail("cannot write " + tmp + ": " + why);
    }
    // On failure the old target is left as it was and the temporary file is removed.
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        std::string why = ErrnoText();
        ::unlink(tmp.c_str());
        return fail("cannot replace the file: " + why);
    }
    return true;
}

}  // namespace unitsim
