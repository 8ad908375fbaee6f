/*
 * Turns the program's parameter table into what `set` accepts and `--help` lists, and shapes the
 * unit's record for printing. resolveParam finds a definition by exact name and gives it, through
 * paramOf, the range a user may type; when that fails, indexedName splits "base[digits]" so that
 * an index a family lacks gets its own message. paramHelpLines walks the same table in order, with
 * paramOf giving each range, and folds each run of indexed members into one line. parseDecimal and
 * parseByte check number text strictly before converting it. stateJson, the name helpers and
 * shownText turn the record into JSON or printable text.
 */
#include "tools/ctl_params.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "melkaron/core/codefile.h"
#include "melkaron/core/gbk.h"

namespace melkaronctl {

namespace {

// A user gives what the dialogs let him type where that is narrower than the
// spin's range (the subwoofer maximum).
Param paramOf(const melkaron::ParamDef& def) {
    Param p;
    p.def = &def;
    p.name = def.name;
    p.code = def.code;
    p.index = def.index;
    const melkaron::Range typed = melkaron::typedRange(melkaron::catalogueRecord(), def);
    // The typed range replaces min/max only when three things hold: the definition has a typed
    // rule, that range is tighter on at least one side, and no unit limit applies. Example: def
    // 0..20 with typed 0..15 and no limit gives p.min 0 and p.max 15. With a limit, the full range
    // stays and the limit is carried in cap.
    const bool narrower = def.typed.kind != melkaron::TypedRule::Kind::None &&
                          (typed.lo > def.min || typed.hi < def.max) &&
                          def.limit == melkaron::Limit::None;
    p.min = narrower ? typed.lo : def.min;
    p.max = narrower ? typed.hi : def.max;
    p.cap = def.limit;
    return p;
}

// An empty view counts as all digits, since all_of over nothing is true, so each caller rejects
// empty text itself.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "base[index]" with base of a-z and '_' and index of 1..maxDigits digits.
struct Indexed {
    std::string base;
    std::string index;
};
// An empty name fails the npos test before back() is read. open == 0 refuses "[3]", which has no
// base.
std::optional<Indexed> indexedName(std::string_view name, std::size_t maxDigits) {
    const std::size_t open = name.find('[');
    if (open == 0 || open == std::string_view::npos || name.back() != ']') return std::nullopt;
    const std::string_view base = name.substr(0, open);
    // This takes the text between '[' and the final ']'. Example: "eq_gain[12]" has open 7 and
    // size 11, so the index is substr(8, 2) = "12". "a[]" gives an empty index, which the next
    // check refuses.
    const std::string_view index = name.substr(open + 1, name.size() - open - 2);
    const bool baseOk = std::all_of(base.begin(), base.end(),
                                    [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
    if (!baseOk || index.empty() || index.size() > maxDigits || !allDigits(index)) {
        return std::nullopt;
    }
    return Indexed{std::string(base), std::string(index)};
}

}  // namespace

std::optional<Param> resolveParam(const std::string& name, std::string* error) {
    // An exact match wins. Only names missing from the table go on to the indexed check and the
    // error text.
    if (const melkaron::ParamDef* def = melkaron::findParam(name)) return paramOf(*def);
    // An indexed member with an index it does not have.
    if (const auto m = indexedName(name, 3)) {
        int lo = -1;
        int hi = -1;
        // This scans the whole table for members with the same base and finds the lowest and
        // highest index they use. When none exists, lo stays -1 and the generic message follows.
        for (const melkaron::ParamDef& p : melkaron::allParams()) {
            const auto pm = indexedName(p.name, 3);
            if (!pm || pm->base != m->base) continue;
            const int i = std::atoi(pm->index.c_str());
            // -1 marks "none seen", so the first match sets lo directly; std::min would otherwise
            // keep the -1.
            lo = lo < 0 ? i : std::min(lo, i);
            hi = std::max(hi, i);
        }
        if (lo >= 0) {
            // error may be null. The caller then gets only the empty result.
            if (error) {
                *error = m->base + ": index " + m->index + " is outside " + std::to_string(lo) +
                         ".." + std::to_string(hi);
            }
            return std::nullopt;
        }
    }
    if (error) *error = name + " is not a member with a parameter code";
    return std::nullopt;
}

std::vector<std::string> paramHelpLines() {
    // npos as the digit limit means indexedName never refuses a member for the length of its
    // index.
    constexpr std::size_t kAnyDigits = std::string::npos;
    std::vector<std::string> lines;
    const auto& all = melkaron::allParams();
    // i moves one step for a plain name, or jumps to j past a run of members with the same base.
    // Only members that are next to each other in the table are folded into one line.
    for (size_t i = 0; i < all.size();) {
        const std::string name = all[i].name;
        const auto m = indexedName(name, kAnyDigits);
        if (!m) {
            const Param p = paramOf(all[i]);
            std::string line = name + " " + std::to_string(p.min) + ".." + std::to_string(p.max);
            if (p.cap != melkaron::Limit::None) {
                line += std::string(", at most ") + melkaron::limitName(p.cap);
            }
            lines.push_back(line);
            ++i;
            continue;
        }
        // One line for a family of indexed members.
        const int first = std::atoi(m->index.c_str());
        int last = first;
        std::vector<std::string> ranges;
        size_t j = i;
        for (; j < all.size(); ++j) {
            const auto mj = indexedName(all[j].name, kAnyDigits);
            if (!mj || mj->base != m->base) break;
            // last is the index of the last member in the run, and first is the index of the
            // first. Neither is a computed minimum or maximum.
            last = std::atoi(mj->index.c_str());
            const Param p = paramOf(all[j]);
            const std::string range = std::to_string(p.min) + ".." + std::to_string(p.max);
            // Distinct ranges are kept in the order first seen, so a family whose members share
            // one range prints it once.
            if (std::find(ranges.begin(), ranges.end(), range) == ranges.end()) {
                ranges.push_back(range);
            }
        }
        const std::string letter = m->base == "effsub_val"       ? "S"
                                   : m->base == "lock_mask_unit" ? "B"
                                                                 : "N";
        std::string range;
        // The members of this family have ranges that differ by sub-parameter, so words are
        // printed instead of a list.
        if (m->base == "effsub_val") {
            range = "the sub-parameter's range";
        } else {
            for (std::size_t r = 0; r < ranges.size(); ++r) range += (r ? ", " : "") + ranges[r];
        }
        // Example: members x[1]..x[5], all 0..30, give the line "x[N] 0..30 (N = 1-5)".
        lines.push_back(m->base + "[" + letter + "] " + range + " (" + letter + " = " +
                        std::to_string(first) + "-" + std::to_string(last) + ")");
        i = j;
    }
    return lines;
}

std::optional<int> parseDecimal(const std::string& text) {
    const std::string_view digits = !text.empty() && (text[0] == '+' || text[0] == '-')
                                        ? std::string_view(text).substr(1)
                                        : std::string_view(text);
    // The 9-digit cap keeps atoi within int, since 999999999 is below 2^31. A sign alone ("+" or
    // "-") leaves no digits and is refused.
    if (digits.empty() || digits.size() > 9 || !allDigits(digits)) return std::nullopt;
    return std::atoi(text.c_str());
}

std::optional<int> parseByte(const std::string& text) {
    // Hex is "0x" plus one or two hex digits (size 3 or 4), so it never exceeds 0xFF. "0x" alone
    // is refused. Example: "0x1F" gives 31.
    if (text.size() >= 3 && text.size() <= 4 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X') && std::all_of(text.begin() + 2, text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return static_cast<int>(std::strtol(text.c_str() + 2, nullptr, 16));
    }
    // Decimal takes 1 to 3 digits, and leading zeros are allowed ("007" gives 7). "300" passes the
    // digit test but fails v <= 255, so it is refused. A sign is never accepted.
    if (!text.empty() && text.size() <= 3 && allDigits(text)) {
        const int v = std::atoi(text.c_str());
        if (v <= 255) return v;
    }
    return std::nullopt;
}

Json stateJson(const CQVDATA& d) {
    Json o = Json::object();
    // Every plain member of the parameter table...
    for (const melkaron::ParamDef& def : melkaron::allParams()) {
        const std::string_view name = def.name;
        // Only Int-typed members whose names have neither '[' nor '.' go into the loop. The
        // indexed families are added whole as arrays below.
        if (def.field.type != melkaron::FieldRef::Type::Int ||
            name.find_first_of("[.") != std::string_view::npos) {
            continue;
        }
        o[def.name] = melkaron::paramValue(d, def);
    }
    // ...and the state the table does not send.
    o["eff_type"] = d.eff_type;
    o["eff_prev_type"] = d.eff_prev_type;
    o["effsub_sel"] = d.effsub_sel;
    o["cur_preset"] = d.cur_preset;
    o["music_eq_gain3_copy"] = d.music_eq_gain3_copy;
    o["sys_flags0"] = d.sys_flags0;
    o["sys_flags1"] = d.sys_flags1;
    o["panel_unlocked"] = d.panel_unlocked;
    // Each element is cast to int, so every entry becomes a JSON number whatever the element type
    // of the array is.
    auto array = [](const auto* values, int count) {
        Json a = Json::array();
        for (int i = 0; i < count; ++i) a.push_back(static_cast<int>(values[i]));
        return a;
    };
    o["effsub_val"] = array(d.effsub_val, kEffSubCount);
    o["mic_eq_gain"] = array(d.mic_eq_gain, 5);
    o["mic_eq_freq"] = array(d.mic_eq_freq, 5);
    o["lock_mask"] = array(d.lock_mask, 2);
    o["lock_mask_unit"] = array(d.lock_mask_unit, 2);
    return o;
}

std::string echoName(const CQVDATA& d, int kind, bool english) {
    // A kind outside 0..49 gives an empty name instead of an index into the name tables.
    if (kind < 0 || kind >= 50) return {};
    return melkaron::fromGbk(english ? d.echo_name[kind] : d.echo_name_cn[kind], 30);
}

std::string reverbName(const CQVDATA& d, int kind, bool english) {
    if (kind < 0 || kind >= 50) return {};
    return melkaron::fromGbk(english ? d.rev_name[kind] : d.rev_name_cn[kind], 30);
}

std::string programName(const char* field, int size) {
    std::string name = melkaron::fromGbk(field, static_cast<std::size_t>(size));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

std::string shownText(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    auto escaped = [&shown](unsigned code) {
        shown += "\\x";
        shown += hex[code >> 4];
        shown += hex[code & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // At the last byte, next is 0, so a lone trailing 0xC2 is copied as it is.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (b < 0x20 || b == 0x7F) {
            escaped(b);
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // C1, U+0080..U+009F.
            escaped(next);
            ++i;
        } else {
            shown += static_cast<char>(b);
        }
    }
    return shown;
}

std::vector<std::string> duplicateLines(const uint8_t* codes, bool infrared, const CQVDATA& names,
                                        bool english) {
    const auto pairs = melkaron::findDuplicateCodes(
        codes, infrared ? melkaron::CodeTable::Infrared : melkaron::CodeTable::Serial);
    std::vector<std::string> lines;
    // Pairs are numbered from 0. Each line names both keys in the chosen language.
    for (std::size_t n = 0; n < pairs.size(); ++n) {
        lines.push_back(std::to_string(n) + ":(" +
                        melkaron::keyName(names, pairs[n].first, english) + ")  (" +
                        melkaron::keyName(names, pairs[n].second, english) + ")");
    }
    return lines;
}

}  // namespace melkaronctl
