// What melkaronctl knows about the record without a port: the parameters
// `set` can change (the program's parameter table), the read-back as JSON,
// names in both languages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "melkaron/core/params.h"
#include "senlink/senlink.h"
#include "tools/ctl_json.h"

namespace melkaronctl {

// A parameter `set` can change, with the range a user may give it.
struct Param {
    const melkaron::ParamDef* def = nullptr;
    std::string name;
    int code = 0;
    uint8_t index = 0;
    int min = 0;
    int max = 0;
    melkaron::Limit cap = melkaron::Limit::None;

    int load(const CQVDATA& d) const { return melkaron::paramValue(d, *def); }
};

// Null when the name is no parameter; error then says why (unknown member,
// index out of range).
std::optional<Param> resolveParam(const std::string& name, std::string* error);

// Every name `set` accepts with its range, one per line, for --help.
std::vector<std::string> paramHelpLines();

// Decimal integer with an optional sign and nothing else.
std::optional<int> parseDecimal(const std::string& text);
// A byte as decimal or 0x-hex (0..255).
std::optional<int> parseByte(const std::string& text);

// The live record as `state` prints it.
Json stateJson(const CQVDATA& d);

// Names in the language chosen with --lang, as UTF-8 text.
std::string echoName(const CQVDATA& d, int kind, bool english);
std::string reverbName(const CQVDATA& d, int kind, bool english);

// A program name as printed: GBK decoded, trailing blanks removed.
std::string programName(const char* field, int size);

// Text from the unit or a file as printed: control characters (C0, DEL, C1)
// as \xNN, so that a terminal shows them instead of acting on them.
std::string shownText(const std::string& text);

// The duplicate-code lines of the code pages, one per pair, in the
// language chosen; empty when there is none.
std::vector<std::string> duplicateLines(const uint8_t* codes, bool infrared, const CQVDATA& names,
                                        bool english);

}  // namespace melkaronctl
