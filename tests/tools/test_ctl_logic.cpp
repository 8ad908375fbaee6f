// melkaronctl's logic without a port: names and ranges of `set`, the command
// line, the echo/reverb change, byte layouts and the port failure texts.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "tools/ctl_json.h"
#include "tools/ctl_options.h"
#include "tools/ctl_params.h"
#include "tools/ctl_passwords.h"

using namespace melkaronctl;

namespace {

// Copies a braced list of C strings into an Args container, so each case can write its command
// line as plain literals and pass it to parseCommandLine or Join.
Args words(const std::vector<const char*>& list) { return Args(list.begin(), list.end()); }

// Converts a literal with melkaron::toBytes so expectations compare directly with the Bytes fields
// of an invocation; bytes("") is the expectation for a password still to be read.
melkaron::Bytes bytes(const char* text) { return melkaron::toBytes(text); }

// One expected row for resolveParam: the name as a user types it, then the code, index, range and
// cap it must resolve to.
struct ParamCase {
    const char* name;
    int code;
    int index;
    int min;
    int max;
    // The Limit that resolveParam must report for the name; rows use None where the member takes
    // no cap.
    melkaron::Limit cap;
};

// gtest finds this overload by argument-dependent lookup, so a failing case prints its parameter
// name instead of a raw byte dump of the struct.
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class ResolveParamTest : public ::testing::TestWithParam<ParamCase> {};

// Checks all five outputs of one resolution. ASSERT_TRUE stops the case before p is dereferenced
// and prints the text resolveParam left in error.
TEST_P(ResolveParamTest, CodeIndexAndRange) {
    const ParamCase& c = GetParam();
    std::string error;
    const auto p = resolveParam(std::string(c.name), &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->code, c.code);
    EXPECT_EQ(p->index, c.index);
    EXPECT_EQ(p->min, c.min);
    EXPECT_EQ(p->max, c.max);
    EXPECT_EQ(p->cap, c.cap);
}

// Array members are named two ways, with a digit suffix (music_eq_gain3) and with brackets
// (mic_eq_gain[1]); either way they share one code and differ in index. The range can depend on
// the index: mic_eq_freq allows 0..30, 0..32, 0..55 and 0..40 for indices 1 to 4. Every effsub_val
// slot reports code 0x57FF and index 0, yet slot 0 allows 0..100, slot 5 allows 0..19 and slot 50
// allows 0..1. Each sys_flags bit gets its own code.
INSTANTIATE_TEST_SUITE_P(
    Members, ResolveParamTest,
    ::testing::Values(ParamCase{"mic_vol", 0x53D9, 0, 0, 32, melkaron::Limit::MicMaxVol},
                      ParamCase{"subw_vol", 0x55E7, 0, -30, 0, melkaron::Limit::SubwMaxVol},
                      ParamCase{"subw_max_vol", 0x55EE, 0, -15, 0, melkaron::Limit::None},
                      ParamCase{"sing_subw_vol", 0x55F5, 0, -30, 0, melkaron::Limit::SubwMaxVol},
                      ParamCase{"music_eq_gain1", 0x5515, 1, 0, 24, melkaron::Limit::None},
                      ParamCase{"music_eq_gain3", 0x5515, 3, 0, 24, melkaron::Limit::None},
                      ParamCase{"music_eq_freq1", 0x5517, 1, 0, 65, melkaron::Limit::None},
                      ParamCase{"mic_gate", 0x5308, 0, 0, 8, melkaron::Limit::None},
                      ParamCase{"mic_hpf", 0x5312, 0, 0, 10, melkaron::Limit::None},
                      ParamCase{"exc_level", 0x5559, 0, 0, 14, melkaron::Limit::ExcGain},
                      ParamCase{"center_vol", 0x5332, 0, 0, 30, melkaron::Limit::CenterTrimA},
                      ParamCase{"eff_vol", 0x5717, 0, 0, 30, melkaron::Limit::EffMaxVol},
                      ParamCase{"eff_ratio", 0x570A, 0, 0, 20, melkaron::Limit::None},
                      ParamCase{"mic_eq_gain[1]", 0x5315, 1, 0, 18, melkaron::Limit::None},
                      ParamCase{"mic_eq_freq[1]", 0x5317, 1, 0, 30, melkaron::Limit::None},
                      ParamCase{"mic_eq_freq[2]", 0x5317, 2, 0, 32, melkaron::Limit::None},
                      ParamCase{"mic_eq_freq[3]", 0x5317, 3, 0, 55, melkaron::Limit::None},
                      ParamCase{"mic_eq_freq[4]", 0x5317, 4, 0, 40, melkaron::Limit::None},
                      ParamCase{"effsub_val[0]", 0x57FF, 0, 0, 100, melkaron::Limit::None},
                      ParamCase{"effsub_val[5]", 0x57FF, 0, 0, 19, melkaron::Limit::None},
                      ParamCase{"effsub_val[50]", 0x57FF, 0, 0, 1, melkaron::Limit::None},
                      ParamCase{"lock_mask_unit[1]", 0x5465, 0, 0, 255, melkaron::Limit::None},
                      ParamCase{"sys_flags1.bit3", 0x533B, 0, 0, 1, melkaron::Limit::None},
                      ParamCase{"sys_flags1.bit7", 0x533C, 0, 0, 1, melkaron::Limit::None},
                      ParamCase{"sys_flags0.bit5", 0x533D, 0, 0, 1, melkaron::Limit::None},
                      ParamCase{"sys_flags0.bit6", 0x533E, 0, 0, 1, melkaron::Limit::None}),
    [](const ::testing::TestParamInfo<ParamCase>& info) {
        // gtest accepts only letters, digits and underscores in test names, so every other
        // character becomes an underscore: "mic_eq_gain[1]" becomes "mic_eq_gain_1_" and
        // "sys_flags1.bit3" becomes "sys_flags1_bit3".
        std::string n = info.param.name;
        for (char& ch : n) {
            // The cast is needed because passing a negative char to std::isalnum is undefined
            // behaviour.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

// The refusals cover names with no code (eff_type, logo_line1), indices just outside the accepted
// range at both ends (mic_eq_gain 0 and 5, effsub_val 51, lock_mask_unit 2), an index on a scalar,
// a bit that has no entry, a near-miss suffix, the empty name and upper case. Every refusal must
// also leave a non-empty message.
TEST(resolveParam, RefusesNamesWithoutCodeAndBadIndices) {
    for (const char* name : {"eff_type", "logo_line1", "mic_eq_gain[0]", "mic_eq_gain[5]",
                             "effsub_val[51]", "lock_mask_unit[2]", "mic_vol[1]", "sys_flags1.bit4",
                             "music_eq_gain3_copy", "", "MIC_VOL"}) {
        std::string error;
        EXPECT_FALSE(resolveParam(std::string(name), &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

// Writes go through setParamValue with the resolved def and are read back from the raw CQVDATA
// fields, so the test sees the stored form directly and does not depend on load alone.
TEST(resolveParam, StoresInTheFormSendParamReads) {
    auto d = std::make_unique<CQVDATA>();
    d->sys_flags1 = 0x81;
    // Bit writes change only the named bit. Setting bit 3 in 0x81 gives 0x81|0x08 = 0x89, and
    // clearing bit 7 then gives 0x09. A null error pointer is passed because each of these names
    // resolves.
    melkaron::setParamValue(*d, *resolveParam("sys_flags1.bit3", nullptr)->def, 1);
    EXPECT_EQ(d->sys_flags1, 0x89);
    melkaron::setParamValue(*d, *resolveParam("sys_flags1.bit7", nullptr)->def, 0);
    EXPECT_EQ(d->sys_flags1, 0x09);

    // Writing one effsub slot also sets effsub_sel to that slot's number, here 22, beside storing
    // the value.
    melkaron::setParamValue(*d, *resolveParam("effsub_val[22]", nullptr)->def, 77);
    EXPECT_EQ(d->effsub_sel, 22);
    EXPECT_EQ(d->effsub_val[22], 77);

    // A negative value within range is stored as it is, with no offset applied.
    melkaron::setParamValue(*d, *resolveParam("subw_vol", nullptr)->def, -10);
    EXPECT_EQ(d->subw_vol, -10);
    melkaron::setParamValue(*d, *resolveParam("mic_eq_freq[3]", nullptr)->def, 40);
    EXPECT_EQ(d->mic_eq_freq[3], 40);
    // load reads the field that setParamValue wrote, so a set followed by a read gives back the
    // same 40.
    EXPECT_EQ(resolveParam("mic_eq_freq[3]", nullptr)->load(*d), 40);
}

// parseDecimal takes one optional sign followed by digits only. It refuses fractions, surrounding
// blanks, a hex prefix, letters, a sign on its own and the ten-digit "1234567890".
TEST(ParseNumbers, DecimalAndByte) {
    EXPECT_EQ(parseDecimal("-10"), -10);
    EXPECT_EQ(parseDecimal("+7"), 7);
    for (const char* bad : {"", "1.5", " 1", "1 ", "0x10", "abc", "1234567890", "-"}) {
        EXPECT_FALSE(parseDecimal(std::string(bad))) << bad;
    }
    // parseByte takes decimal, or hex after 0x or 0X, within 0..255. It refuses 256 and 0x100,
    // negatives, hex digits without the prefix, a bare prefix and a 0b prefix.
    EXPECT_EQ(parseByte("0x1f"), 0x1F);
    EXPECT_EQ(parseByte("0X0"), 0);
    EXPECT_EQ(parseByte("255"), 255);
    for (const char* bad : {"256", "0x100", "-1", "1f", "0x", "", "0b1"}) {
        EXPECT_FALSE(parseByte(std::string(bad))) << bad;
    }
}

// One refused command line paired with a fragment its error must contain. Matching a fragment
// leaves the rest of the wording free to change.
struct UsageCase {
    std::vector<const char*> args;
    const char* errorPart;  // expected in the error text
};

// The cases include --port and --com given together, --com outside 1..10, a store name that is all
// blanks, 17 characters long or non-ASCII, and a preset name with a tab or a character the GBK
// check refuses. They also include lock passwords that are too long or contain a hyphen, and a
// mask above a byte.
TEST(ParseCommandLine, RefusesBadUsage) {
    const UsageCase cases[] = {
        {{}, "no command"},
        {{"state"}, "no port"},
        {{"--port", "/x", "--com", "2", "state"}, "not both"},
        {{"--com", "11", "state"}, "--com must be 1..10"},
        {{"--model", "7", "--port", "/x", "state"}, "--model"},
        {{"--lang", "fr", "--port", "/x", "state"}, "--lang"},
        {{"--bogus", "--port", "/x", "state"}, "unknown option --bogus"},
        {{"--port"}, "needs a value"},
        {{"--port", "/x", "dance"}, "unknown command"},
        {{"--port", "/x", "state", "extra"}, "usage:"},
        {{"--port", "/x", "set", "mic_vol", "33"}, "set mic_vol: 33 is outside 0..32"},
        {{"--port", "/x", "set", "subw_vol", "-31"}, "outside -30..0"},
        {{"--port", "/x", "set", "mic_vol", "2x"}, "decimal"},
        {{"--port", "/x", "set", "eff_type", "3"}, "not a member"},
        {{"--port", "/x", "effect", "0", "0"}, "both be off"},
        {{"--port", "/x", "effect", "5", "1"}, "ECHO must be 0..4"},
        {{"--port", "/x", "effect", "1", "15"}, "REVERB must be 0..14"},
        {{"--port", "/x", "recall", "0"}, "N must be 1..30"},
        {{"--port", "/x", "erase", "31"}, "N must be 1..30"},
        {{"--port", "/x", "store", "3", "   "}, "printable ASCII"},
        {{"--port", "/x", "store", "3", "seventeen chars!!"}, "printable ASCII"},
        {{"--port", "/x", "store", "3", "caf\xc3\xa9"}, "printable ASCII"},
        {{"--port", "/x", "preset", "recall", "8"}, "N must be 1..7"},
        {{"--port", "/x", "preset", "store", "2", "a\tb"}, "control character"},
        {{"--port", "/x", "preset", "store", "2", "\xe2\x98\x83"}, "GBK"},
        {{"--port", "/x", "memory", "copy", "f"}, "usage:"},
        {{"--port", "/x", "logo", "set", "one"}, "usage:"},
        {{"--port", "/x", "lock", "12345", "0", "0"}, "1-4 letters or digits"},
        {{"--port", "/x", "lock", "a-b", "0", "0"}, "1-4 letters or digits"},
        {{"--port", "/x", "lock", "ab", "0x100", "0"}, "MICMASK"},
        {{"--port", "/x", "unlock", ""}, "1-4 letters or digits"},
        {{"--port", "/x", "admin", "a b"}, "without blanks"},
        {{"--port", "/x", "admin-password", "0000", "12345"}, "1-4 printable"},
        {{"--port", "/x", "power-on-effect", "store"}, "usage:"},
    };
    // Every case must fail, and its message must contain the fragment. Join rebuilds the command
    // line so a failing case shows what was typed.
    for (const UsageCase& c : cases) {
        const ParseResult r = parseCommandLine(words(c.args));
        EXPECT_FALSE(r.ok()) << Join(words(c.args), " ");
        EXPECT_TRUE(Contains(r.error, std::string(c.errorPart)))
            << r.error << " lacks " << c.errorPart;
    }
}

TEST(ParseCommandLine, AcceptsCommandsAndNormalisesArguments) {
    {
        // The value of set is parsed to an int, and step names both the command and the member.
        const ParseResult r =
            parseCommandLine(words({"--port", "/dev/x", "set", "subw_vol", "-10"}));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.invocation.command, Command::Set);
        EXPECT_EQ(r.invocation.value, -10);
        EXPECT_EQ(r.invocation.step, "set subw_vol");
    }
    {
        // Options are also accepted as --name=value. --lang=zh clears english. Trailing blanks of
        // a store name are trimmed ("Duet  " becomes "Duet") without a note, because nothing
        // visible was dropped.
        const ParseResult r = parseCommandLine(
            words({"--port=/dev/x", "--lang=zh", "--json", "store", "3", "Duet  "}));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_FALSE(r.invocation.english);
        EXPECT_TRUE(r.invocation.json);
        EXPECT_EQ(r.invocation.name, bytes("Duet"));
        EXPECT_EQ(r.invocation.number, 3);
        EXPECT_TRUE(r.note.empty());
    }
    {
        // --com replaces --port. The 12-character name is cut to its first ten, "Twelve cha", and
        // the note quotes the part that was kept.
        const ParseResult r = parseCommandLine(words({"--com", "3", "store", "1", "Twelve chars"}));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.invocation.com, 3);
        EXPECT_TRUE(Contains(r.note, "\"Twelve cha\"")) << r.note;
    }
    {
        // Save targets given as a bare name get ".mf" appended, so "backup" becomes "backup.mf".
        const ParseResult r = parseCommandLine(words({"--port", "/x", "memory", "save", "backup"}));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.invocation.command, Command::MemorySave);
        EXPECT_EQ(r.invocation.file, "backup.mf");
        EXPECT_EQ(r.invocation.step, "memory save");
    }
    {
        const ParseResult r = parseCommandLine(words({"--port", "/x", "ir", "load", "codes"}));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.invocation.file, "codes");  // loads take the path as given
    }
    {
        // The mic mask is given in hex (0x1F) and the music mask in decimal (3); both reach the
        // invocation as numbers.
        const ParseResult r = parseCommandLine(words({"--port", "/x", "lock", "Ab1", "0x1F", "3"}));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.invocation.password, bytes("Ab1"));
        EXPECT_EQ(r.invocation.micMask, 0x1F);
        EXPECT_EQ(r.invocation.musicMask, 3);
    }
    {
        // "erase all" sets the all flag in place of a program number.
        const ParseResult r = parseCommandLine(words({"--port", "/x", "erase", "all"}));
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(r.invocation.all);
    }
    {
        // Preset names accept Chinese text, and the invocation holds the re-encoded bytes rather
        // than the UTF-8 of the argument.
        const ParseResult r =
            parseCommandLine(words({"--port", "/x", "preset", "store", "2", "回声"}));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.invocation.name, bytes("\xbb\xd8\xc9\xf9"));  // 回声
    }
    // Reads are checked unless told otherwise, before or after the command;
    // the last word holds.
    const struct {
        std::vector<const char*> args;
        bool verify;
    } checks[] = {
        {{"--port", "/x", "state"}, true},
        {{"--port", "/x", "--no-verify", "state"}, false},
        {{"--port", "/x", "state", "--no-verify"}, false},
        {{"--port", "/x", "--verify", "memory", "save", "m"}, true},
        {{"--port", "/x", "memory", "save", "--no-verify", "m"}, false},
        {{"--port", "/x", "--no-verify", "programs", "--verify"}, true},
    };
    // c.args[2] is the first word after "--port /x" and labels the failure. Each line must still
    // parse to a real command wherever the verify flag stands, so the flag is never taken as an
    // argument of the command.
    for (const auto& c : checks) {
        const ParseResult r = parseCommandLine(words(c.args));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.invocation.verify, c.verify) << c.args[2];
        EXPECT_NE(r.invocation.command, Command::None);
    }
    // Help and version flags succeed alone, without a port or a command.
    for (const char* flag : {"--help", "-h", "--version", "-V"}) {
        const ParseResult r = parseCommandLine(words({flag}));
        EXPECT_TRUE(r.ok()) << flag;
        EXPECT_TRUE(r.invocation.help || r.invocation.version) << flag;
    }
}

// One password command line, with the source and the carried text expected for the old and the new
// password.
struct PasswordParseCase {
    std::vector<const char*> command;
    // Argument means the text was on the command line; StandardInput comes from "-"; Environment
    // is used when the word is left out.
    PasswordSource from;
    const char* password;  // as carried, empty when still to be read
    PasswordSource newFrom;
    const char* newPassword;
};

// When a password is given as a word it is carried as typed. "-" defers it to standard input and
// carries nothing yet. Leaving it out defers it to the environment. Commands with one password
// leave newPasswordFrom at Argument with empty text.
TEST(ParseCommandLine, PasswordsFromTheArgumentStandardInputOrEnvironment) {
    using S = PasswordSource;
    const PasswordParseCase cases[] = {
        {{"lock", "12a", "0x1f", "3"}, S::Argument, "12a", S::Argument, ""},
        {{"lock", "-", "0x1f", "3"}, S::StandardInput, "", S::Argument, ""},
        {{"lock", "0x1f", "3"}, S::Environment, "", S::Argument, ""},
        {{"unlock", "12a"}, S::Argument, "12a", S::Argument, ""},
        {{"unlock", "-"}, S::StandardInput, "", S::Argument, ""},
        {{"unlock"}, S::Environment, "", S::Argument, ""},
        {{"admin", "a!b"}, S::Argument, "a!b", S::Argument, ""},
        {{"admin", "-"}, S::StandardInput, "", S::Argument, ""},
        {{"admin"}, S::Environment, "", S::Argument, ""},
        {{"admin-password", "0000", "ab"}, S::Argument, "0000", S::Argument, "ab"},
        {{"admin-password", "-", "-"}, S::StandardInput, "", S::StandardInput, ""},
        {{"admin-password", "0000", "-"}, S::Argument, "0000", S::StandardInput, ""},
        {{"admin-password"}, S::Environment, "", S::Environment, ""},
    };
    // Each command is preceded by a port so that parsing reaches the command and its passwords.
    for (const PasswordParseCase& c : cases) {
        std::vector<const char*> args{"--port", "/x"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        const ParseResult r = parseCommandLine(words(args));
        const std::string what = Join(words(c.command), " ");
        ASSERT_TRUE(r.ok()) << what << ": " << r.error;
        EXPECT_EQ(r.invocation.passwordFrom, c.from) << what;
        EXPECT_EQ(r.invocation.password, bytes(c.password)) << what;
        EXPECT_EQ(r.invocation.newPasswordFrom, c.newFrom) << what;
        EXPECT_EQ(r.invocation.newPassword, bytes(c.newPassword)) << what;
    }
    // Lock tells the two forms apart by word count: with only two words after it, both are masks,
    // so 0x1f and 3 move into the mask fields.
    const ParseResult lock = parseCommandLine(words({"--port", "/x", "lock", "0x1f", "3"}));
    EXPECT_EQ(lock.invocation.micMask, 0x1F);
    EXPECT_EQ(lock.invocation.musicMask, 3);
}

// Each case fails in a different way: too long, a password where a mask belongs, a password
// repeated as a mask, a bad character, or an extra word. Every password in the cases contains
// "Pw9x", so one substring check catches each of them in the message.
TEST(ParseCommandLine, ErrorsNeverQuoteAPassword) {
    const std::vector<const char*> cases[] = {
        {"lock", "Pw9x7", "0", "0"},
        {"lock", "0x1f", "3", "Pw9x"},  // the password where a mask belongs
        {"lock", "Pw9x", "Pw9x", "0"},
        {"unlock", "Pw9x!"},
        {"admin", "Pw9x7"},
        {"admin-password", "Pw9x", "Pw9x7"},
        {"admin-password", "Pw9x"},
        {"unlock", "Pw9x", "extra"},
    };
    for (const auto& command : cases) {
        std::vector<const char*> args{"--port", "/x"};
        args.insert(args.end(), command.begin(), command.end());
        const ParseResult r = parseCommandLine(words(args));
        EXPECT_FALSE(r.ok()) << Join(words(command), " ");
        EXPECT_FALSE(Contains(r.error, "Pw9x")) << r.error;
    }
}

// Standard input and the environment, scripted.
struct FakeInput {
    // Lines queued as standard input, consumed from the front. What is left over shows how many
    // lines readPasswords read.
    Args lines;
    // The environment seen by readPasswords; a name absent here reads as empty.
    std::map<std::string, std::string> variables;
    // Every prompt passed to readLine, in order, including one that then found no line.
    Args prompts;
    // What the terminal callback reports; false stands for a pipe, so a password is asked for
    // once.
    bool terminal = false;

    // The callbacks capture this, so the FakeInput must outlive the PasswordInput it returns. The
    // tests keep both in one scope.
    PasswordInput input() {
        PasswordInput in;
        // The prompt is recorded before the queue is checked, so a read that meets end of input
        // still appears in prompts.
        in.readLine = [this](const std::string& prompt) -> std::optional<melkaron::Bytes> {
            prompts.push_back(prompt);
            // nullopt stands for end of input, which readPasswords reports as no password on
            // standard input.
            if (lines.empty()) return std::nullopt;
            const std::string line = lines.front();
            lines.erase(lines.begin());
            return melkaron::toBytes(line);
        };
        // An unset variable and one set to the empty string both give empty Bytes, which matches
        // the single message "is not set or empty".
        in.variable = [this](const char* name) {
            const auto it = variables.find(name);
            return it == variables.end() ? melkaron::Bytes() : melkaron::toBytes(it->second);
        };
        in.terminal = [this] { return terminal; };
        return in;
    }
};

// One readPasswords scenario: the command, the queued lines and the variables, the passwords
// expected afterwards or an error fragment, and how many lines must stay unread.
struct ReadCase {
    const char* name;
    std::vector<const char*> command;
    Args lines;
    std::map<std::string, std::string> variables;
    const char* password;  // afterwards
    const char* newPassword;
    const char* errorPart;  // empty: no error
    // Lines that must remain queued, which proves readPasswords reads no more than the command
    // needs.
    int linesLeft;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadPasswords : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPasswords, FillsThemInOrderAndNeverQuotesThem) {
    const ReadCase& c = GetParam();
    std::vector<const char*> args{"--port", "/x"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    ParseResult parsed = parseCommandLine(words(args));
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    // terminal is left at its default of false, so a new password is read once in these cases.
    FakeInput fake{c.lines, c.variables, {}};
    const std::string error = readPasswords(parsed.invocation, fake.input());
    // A non-empty errorPart means failure is expected. No queued line and no variable value may
    // then appear in the message. Empty values are skipped because every string contains the empty
    // string.
    if (*c.errorPart) {
        EXPECT_TRUE(Contains(error, std::string(c.errorPart))) << error;
        Args secrets = c.lines;
        for (const auto& [name, value] : c.variables) secrets.push_back(value);
        for (const std::string& secret : secrets) {
            if (!secret.empty()) {
                EXPECT_FALSE(Contains(error, std::string(secret))) << error;
            }
        }
    } else {
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(parsed.invocation.password, bytes(c.password));
        EXPECT_EQ(parsed.invocation.newPassword, bytes(c.newPassword));
    }
    // Checked whether or not an error occurred, so a failure that reads ahead is caught too.
    EXPECT_EQ(static_cast<int>(fake.lines.size()), c.linesLeft);
}

// Both variables are set so that each case shows which one a command reads: unlock and admin take
// only MELKARON_PASSWORD.
const std::map<std::string, std::string> kBoth{{"MELKARON_PASSWORD", "Old7"},
                                               {"MELKARON_NEW_PASSWORD", "New8"}};

// The cases also show that a trailing carriage return is stripped, that a blank line counts as no
// password and fails the length rule, and that each command's rule applies to text read from input
// or the environment. An argument, or a command without passwords, leaves the queued line unread.
INSTANTIATE_TEST_SUITE_P(
    Sources, ReadPasswords,
    ::testing::Values(
        ReadCase{"lock_from_input", {"lock", "-", "1", "2"}, {"Q7x9"}, {}, "Q7x9", "", "", 0},
        ReadCase{"unlock_from_environment", {"unlock"}, {}, kBoth, "Old7", "", "", 0},
        ReadCase{"admin_from_input_leaves_the_rest",
                 {"admin", "-"},
                 {"a!b", "more"},
                 {},
                 "a!b",
                 "",
                 "",
                 1},
        ReadCase{"change_reads_old_then_new",
                 {"admin-password", "-", "-"},
                 {"Old7", "New8"},
                 {},
                 "Old7",
                 "New8",
                 "",
                 0},
        ReadCase{"change_new_only",
                 {"admin-password", "Old7", "-"},
                 {"New8"},
                 {},
                 "Old7",
                 "New8",
                 "",
                 0},
        ReadCase{"change_from_environment", {"admin-password"}, {}, kBoth, "Old7", "New8", "", 0},
        ReadCase{"argument_reads_nothing", {"unlock", "12a"}, {"Q7x9"}, kBoth, "12a", "", "", 1},
        ReadCase{"other_commands_read_nothing", {"state"}, {"Q7x9"}, kBoth, "", "", "", 1},
        ReadCase{"input_at_its_end",
                 {"unlock", "-"},
                 {},
                 {},
                 "",
                 "",
                 "unlock: no password on standard input",
                 0},
        ReadCase{"new_password_missing",
                 {"admin-password", "-", "-"},
                 {"Old7"},
                 {},
                 "",
                 "",
                 "no password on standard input",
                 0},
        ReadCase{"variable_unset",
                 {"unlock"},
                 {},
                 {},
                 "",
                 "",
                 "unlock: no password: MELKARON_PASSWORD is not set or empty",
                 0},
        ReadCase{"variable_empty",
                 {"admin"},
                 {},
                 {{"MELKARON_PASSWORD", ""}},
                 "",
                 "",
                 "MELKARON_PASSWORD is not set or empty",
                 0},
        ReadCase{"new_variable_unset",
                 {"admin-password"},
                 {},
                 {{"MELKARON_PASSWORD", "Old7"}},
                 "",
                 "",
                 "MELKARON_NEW_PASSWORD is not set or empty",
                 0},
        ReadCase{"lock_rule_applies_to_input",
                 {"lock", "-", "1", "2"},
                 {"Q7-9"},
                 {},
                 "",
                 "",
                 "lock: the password read from standard input must be 1-4 letters or digits",
                 0},
        ReadCase{"admin_rule_applies_to_the_environment",
                 {"admin"},
                 {},
                 {{"MELKARON_PASSWORD", "Q7x9z"}},
                 "",
                 "",
                 "admin: the password in MELKARON_PASSWORD must be 1-4 printable ASCII",
                 0},
        ReadCase{"a_blank_line_is_no_password",
                 {"admin", "-"},
                 {""},
                 {},
                 "",
                 "",
                 "must be 1-4 printable",
                 0},
        ReadCase{"carriage_return_is_no_part_of_it",
                 {"unlock", "-"},
                 {"Q7x9\r"},
                 {},
                 "Q7x9",
                 "",
                 "",
                 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// With both passwords from input, the old one is asked for first and the new one second, and each
// prompt says which it is.
TEST(ReadPasswords, PromptsNameThePassword) {
    ParseResult parsed = parseCommandLine(words({"--port", "/x", "admin-password", "-", "-"}));
    FakeInput fake{{"Old7", "New8"}, {}, {}};
    ASSERT_TRUE(readPasswords(parsed.invocation, fake.input()).empty());
    EXPECT_EQ(fake.prompts, (Args{"Old administrator password: ", "New administrator password: "}));
}

// A password being set, typed on a terminal, is asked for twice; one that
// is only checked, or one from a pipe or the environment, once.
TEST(ReadPasswords, NewPasswordsOnATerminalAreTypedTwice) {
    // Each case gives the command, the typed lines, whether input is a terminal, the exact error
    // expected and the exact prompts.
    const struct {
        const char* name;
        std::vector<const char*> command;
        Args lines;
        bool terminal;
        const char* error;  // empty: none
        Args prompts;
    } cases[] = {
        {"lock, the same twice",
         {"lock", "-", "1", "2"},
         {"Q7x9", "Q7x9"},
         true,
         "",
         {"Panel password: ", "Panel password again: "}},
        {"lock, a typing error",
         {"lock", "-", "1", "2"},
         {"Q7x9", "Q7x8"},
         true,
         "lock: the two passwords typed differ; nothing was sent",
         {"Panel password: ", "Panel password again: "}},
        {"lock, no second line",
         {"lock", "-", "1", "2"},
         {"Q7x9"},
         true,
         "lock: no password on standard input",
         {"Panel password: ", "Panel password again: "}},
        {"lock from a pipe", {"lock", "-", "1", "2"}, {"Q7x9"}, false, "", {"Panel password: "}},
        {"unlock only checks", {"unlock", "-"}, {"Q7x9"}, true, "", {"Panel password: "}},
        {"change: old once, new twice",
         {"admin-password", "-", "-"},
         {"Old7", "New8", "New8"},
         true,
         "",
         {"Old administrator password: ", "New administrator password: ",
          "New administrator password again: "}},
        {"change: new differs",
         {"admin-password", "-", "-"},
         {"Old7", "New8", "New9"},
         true,
         "admin-password: the two passwords typed differ; nothing was sent",
         {"Old administrator password: ", "New administrator password: ",
          "New administrator password again: "}},
    };
    for (const auto& c : cases) {
        std::vector<const char*> args{"--port", "/x"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        ParseResult parsed = parseCommandLine(words(args));
        ASSERT_TRUE(parsed.ok()) << c.name;
        // The fourth field sets terminal, which is what makes a new password be asked for twice.
        FakeInput fake{c.lines, {}, {}, c.terminal};
        const std::string error = readPasswords(parsed.invocation, fake.input());
        EXPECT_EQ(error, std::string(c.error)) << c.name;
        EXPECT_EQ(fake.prompts, c.prompts) << c.name;
        // After a failure, at least one of the two passwords is left empty, and none of the typed
        // lines, including a mistyped second entry, appears in the message.
        if (*c.error) {
            EXPECT_TRUE(parsed.invocation.password.empty() || parsed.invocation.newPassword.empty())
                << c.name;
            for (const std::string& secret : c.lines) {
                EXPECT_FALSE(Contains(error, std::string(secret))) << c.name;
            }
        }
    }
}

// Logo lines are cut to 20 characters ("A line that is far t" is 20) and short ones are padded
// with blanks to 20. The cut leaves a note.
TEST(ParseCommandLine, LogoLinesAreCutClearedAndPadded) {
    const ParseResult r = parseCommandLine(
        words({"--port", "/x", "logo", "set", "A line that is far too long", "ok"}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.invocation.logo1, bytes("A line that is far t"));
    EXPECT_EQ(r.invocation.logo2, bytes("ok                  "));
    EXPECT_FALSE(r.note.empty());
}

// Text from the unit reaches a terminal as characters, never as commands to
// it; --json carries it as escapes that decode to the same text.
TEST(PrintedText, ControlCharactersAreEscaped) {
    // The string is built from pieces because a '\0' inside one literal would end the const char*
    // at that point.
    const std::string raw = std::string("a\x1b[2Jb\x07") + '\0' +
                            "\x7f\xc2\x9b"
                            "中\t";
    // ESC, BEL, NUL, DEL and tab appear as \x escapes. The two-byte sequence "\xc2\x9b" appears as
    // \x9b, the value of its one character. The Chinese character and the printable ASCII pass
    // through unchanged.
    EXPECT_EQ(shownText(raw), std::string("a\\x1b[2Jb\\x07\\x00\\x7f\\x9b中\\x09"));
    // A backslash in plain text is not doubled, so printable ASCII is shown exactly as it stands.
    EXPECT_EQ(shownText("Sing \\o/ ~"), "Sing \\o/ ~");

    const std::string json = jsonText(Json::object({{"line1", raw}}));
    for (const char c : json) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 0x20 || b == '\n') << int(b);
        EXPECT_NE(b, 0x7F);
    }
    EXPECT_FALSE(Contains(json, "\xc2\x9b"));
    EXPECT_TRUE(Contains(json, "\\u007f\\u009b"));
    EXPECT_EQ(ParseJson(json).at("line1").get<std::string>(), raw);
}

// The layout scripts read: keys in order, four spaces a level, an empty list
// still on two lines, a line end after the document.
TEST(PrintedJson, KeepsItsLayout) {
    // The keys are inserted as b, a, c, and the expected text has a, b, c with j before k, so the
    // output order is sorted rather than the insertion order.
    const Json doc = Json::object({
        {"b", Json::array({1, Json::object({{"k", true}, {"j", -3}})})},
        {"a", Json::array()},
        {"c", "say \"hi\"\\"},
    });
    EXPECT_EQ(jsonText(doc),
              "{\n"
              "    \"a\": [\n"
              "    ],\n"
              "    \"b\": [\n"
              "        1,\n"
              "        {\n"
              "            \"j\": -3,\n"
              "            \"k\": true\n"
              "        }\n"
              "    ],\n"
              "    \"c\": \"say \\\"hi\\\"\\\\\"\n"
              "}\n");
    // An empty array on its own also takes two lines and ends with a line end.
    EXPECT_EQ(jsonText(Json::array()), "[\n]\n");
}

// `logo set` and `restore` refuse the same lines.
TEST(logoLineFault, ControlsAndWhatTheDisplayCannotShow) {
    EXPECT_EQ(logoLineFault(" ~Sing! #1 @ 9:30~", "LINE1"), std::string());
    EXPECT_EQ(logoLineFault("a\x1b[31m", "LINE1"), "LINE1 holds a control character (\\x1b)");
    EXPECT_EQ(logoLineFault("\xc2\x9b", "line 2"),
              std::string("line 2 holds characters the unit's display cannot show: \\x9b (it "
                          "shows printable ASCII only)"));
}

// A fresh CQVDATA holds 20 in mic_eq_freq[2], so the defaults of the structure are not all zero.
TEST(StateJson, HoldsTheListedMembers) {
    auto d = std::make_unique<CQVDATA>();
    d->subw_vol = -12;
    d->lock_mask_unit[1] = 0x80;
    const Json o = stateJson(*d);
    for (const char* key :
         {"mic_vol", "oper_mode", "eff_type", "eff_ratio", "panel_unlocked", "sys_flags0",
          "sys_flags1", "center_eff_vol", "mic_hpf", "music_hpf", "subw_max_vol", "pitch"}) {
        EXPECT_TRUE(o.contains(key)) << key;
    }
    EXPECT_EQ(o.at("subw_vol").get<std::int64_t>(), -12);
    // The array sizes agree with the index ranges accepted by resolveParam: effsub_val 0..50 gives
    // 51 entries.
    EXPECT_EQ(o.at("effsub_val").size(), 51u);
    EXPECT_EQ(o.at("mic_eq_gain").size(), 5u);
    EXPECT_EQ(o.at("mic_eq_freq").at(2).get<std::int64_t>(), 20);
    EXPECT_EQ(o.at("lock_mask_unit").at(1).get<std::int64_t>(), 0x80);
    EXPECT_EQ(o.at("lock_mask").size(), 2u);
}

// The 48 codes start distinct (100 to 147), then three repeats are made. On the infrared table,
// pairs 0/5 and 7/32 are allowed and only 1/2 is reported. On the serial table the 7/32 pair is
// reported as well.
TEST(duplicateLines, CodePageRulesAndLanguages) {
    auto d = std::make_unique<CQVDATA>();
    uint8_t codes[48];
    for (int i = 0; i < 48; ++i) codes[i] = static_cast<uint8_t>(i + 100);
    codes[2] = codes[1];   // a real duplicate
    codes[0] = codes[5];   // the user code may repeat
    codes[32] = codes[7];  // so may the power-on effect key, on the infrared table only
    const Args ir = duplicateLines(codes, true, *d, true);
    ASSERT_EQ(ir.size(), 1u);
    // The prefix counts reported pairs from 0 rather than giving a position: pair 1/2 is "0:"
    // here, and 7/32 is "1:" on the serial list.
    EXPECT_EQ(ir[0], "0:(Mic volume +)  (Mic volume -)");
    const Args serial = duplicateLines(codes, false, *d, true);
    ASSERT_EQ(serial.size(), 2u);
    EXPECT_EQ(serial[1], "1:(Next effect)  (Power-on effect)");
    const Args chinese = duplicateLines(codes, true, *d, false);
    ASSERT_EQ(chinese.size(), 1u);
    EXPECT_EQ(chinese[0], "0:(话筒音量+)  (话筒音量-)");
}

// The last argument picks English or Chinese. programName drops trailing blanks but keeps leading
// ones.
TEST(Names, FollowTheLanguage) {
    auto d = std::make_unique<CQVDATA>();
    EXPECT_EQ(echoName(*d, 1, true), "Echo");
    EXPECT_EQ(echoName(*d, 1, false), "回声");
    EXPECT_EQ(reverbName(*d, 8, true), "Large Hall A");
    EXPECT_EQ(reverbName(*d, 8, false), "大厅A");
    EXPECT_EQ(programName("Duet      ", 17), "Duet");
    EXPECT_EQ(programName("  Lead", 17), "  Lead");
}

// Each fragment is matched as a substring, so the layout of the help text may change while every
// command, option, variable and exit code is still listed.
TEST(helpText, ListsEveryCommandAndExitCode) {
    const std::string help = helpText();
    for (const char* part : {"--port PATH",
                             "--com N",
                             "state",
                             "set NAME VALUE",
                             "effect ECHO REVERB",
                             "programs",
                             "recall N",
                             "store N NAME",
                             "erase N",
                             "memory save|load",
                             "presets save|load",
                             "preset recall N",
                             "preset store N NAME",
                             "ir save|load",
                             "rs232 save|load",
                             "logo set LINE1 LINE2",
                             "lock PASSWORD",
                             "unlock PASSWORD",
                             "admin PASSWORD",
                             "admin-password OLD NEW",
                             "power-on-effect save|load",
                             "mic_eq_freq[N]",
                             "subw_vol -30..0",
                             "MELKARON_PASSWORD",
                             "MELKARON_NEW_PASSWORD",
                             "give - for PASSWORD",
                             "MORAVINTHELIC/Melkaron/backups",
                             "130  interrupted",
                             "143  terminated",
                             "Exit status"}) {
        EXPECT_TRUE(Contains(help, std::string(part))) << part;
    }
}

}  // namespace
