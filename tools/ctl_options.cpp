/*
 * Turns melkaronctl's argument list into an Invocation, or into the first error found.
 * parseCommandLine has Parser::options read the leading options up to the first other word or
 * "--", lifts --verify and --no-verify out of the words after it, and passes the rest to
 * Parser::command, which sets the command and checks each argument. The port options are then
 * checked against that command. Parser keeps everything in one ParseResult: the invocation, the
 * first error and a note, where the last note set wins. The password rules, the logo line check,
 * and the help and version texts live here too.
 */
#include "tools/ctl_options.h"

#include <algorithm>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/gbk.h"
#include "tools/ctl_common.h"
#include "tools/ctl_params.h"

#ifndef MELKARON_VERSION
// Without a version given at build time, the version line reads "melkaronctl unknown".
#define MELKARON_VERSION "unknown"
#endif

namespace melkaronctl {

namespace {

constexpr int kPresetCount = 7;
constexpr int kEchoKinds = 5;
constexpr int kReverbKinds = 15;
constexpr int kProgramNameMax = 16;
// A program name longer than this is still accepted up to kProgramNameMax, with a note instead of
// an error.
constexpr int kProgramNameOnUnit = 10;
constexpr int kPresetNameMax = 16;
constexpr int kLogoWidth = 20;
constexpr int kMaxModel = 6;

using Args = std::vector<std::string>;

bool startsWith(const std::string& text, std::string_view prefix) {
    // Also false when text is shorter than prefix, since compare then sees strings of different
    // lengths.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// UTF-8: every byte of a control character is one of its own.
std::string controlFault(const std::string& text, const std::string& what) {
    // Stops at the first byte below 0x20 or equal to 0x7F and names only that one; bytes from 0x80
    // up pass. An empty result means no such byte was found.
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            return what + " holds a control character (" + shownText(std::string(1, c)) + ")";
        }
    }
    return {};
}

bool printableAscii(const std::string& text, unsigned char lowest) {
    // True when every byte lies in lowest..0x7E, and also for an empty text; with lowest 0x20 the
    // space counts as printable.
    return std::all_of(text.begin(), text.end(), [lowest](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= lowest && b <= 0x7E;
    });
}

// Collects one parse. inv is a shorthand for result.invocation, so every field set through it ends
// up in the ParseResult that parseCommandLine returns.
struct Parser {
    ParseResult result;
    Invocation& inv = result.invocation;

    bool fail(const std::string& text) {
        // Only the first error is kept, so a later failure never hides the cause. It returns false
        // so that a check can end with return fail(...).
        if (result.error.empty()) result.error = text;
        return false;
    }
    // Prefixes the step being parsed: with step "effect" and ECHO "9" the message reads effect:
    // ECHO must be 0..4, not "9".
    bool failStep(const std::string& text) { return fail(inv.step + ": " + text); }

    bool number(const std::string& text, int low, int high, const std::string& what, int* out) {
        const auto v = parseDecimal(text);
        // On a non-number or a value outside low..high, *out keeps its old value and the error
        // quotes the text as given.
        if (!v || *v < low || *v > high) {
            return failStep(what + " must be " + std::to_string(low) + ".." + std::to_string(high) +
                            ", not " + inQuotes(text));
        }
        *out = *v;
        return true;
    }

    bool count(const Args& args, std::size_t n, const std::string& usage) {
        // n counts the command word too, so "recall 5" is 2 words. A wrong count gives the usage
        // line, without a step prefix.
        if (args.size() == n) return true;
        return fail("usage: melkaronctl [options] " + usage);
    }

    // A password argument: "-" reads it from standard input, the argument
    // itself is checked by the command's rule. Errors never quote it.
    bool password(const std::string& text, melkaron::Bytes* out, PasswordSource* from) {
        if (text == "-") {
            *from = PasswordSource::StandardInput;
            return true;
        }
        *from = PasswordSource::Argument;
        const melkaron::Bytes bytes = melkaron::toBytes(text);
        // passwordRuleError picks its rule by inv.command, which every caller sets beforehand.
        // *out is filled only once the rule holds.
        const std::string why = passwordRuleError(inv.command, bytes);
        if (!why.empty()) return failStep("the password " + why);
        *out = bytes;
        return true;
    }

    // Not quoted: a password given in the wrong place must not be echoed.
    bool mask(const std::string& text, const std::string& what, uint8_t* out) {
        const auto v = parseByte(text);
        // parseByte takes decimal or 0x-hex; on failure *out is left alone.
        if (!v) return failStep(what + " must be a byte, decimal or 0x-hex");
        *out = static_cast<uint8_t>(*v);
        return true;
    }

    bool noControls(const std::string& text, const std::string& what) {
        const std::string why = controlFault(text, what);
        // True when the text is clean; otherwise failStep records why and the result is false.
        return why.empty() || failStep(why);
    }

    static std::string trimTrailingBlanks(std::string text) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

    bool programName(const std::string& raw) {
        const std::string name = trimTrailingBlanks(raw);
        // Checked after trimming: "Hall 1  " becomes "Hall 1", 6 characters. Tabs and any byte
        // outside 0x20..0x7E are refused.
        if (name.empty() || name.size() > kProgramNameMax || !printableAscii(name, 0x20)) {
            return failStep("NAME must be 1-" + std::to_string(kProgramNameMax) +
                            " printable ASCII characters");
        }
        // A name longer than 10 is kept whole in inv.name, and only the note shows the cut. For
        // "Vocal Hall Big" (14 characters) the note quotes "Vocal Hall".
        if (name.size() > kProgramNameOnUnit) {
            result.note = "note: the unit keeps only the first " +
                          std::to_string(kProgramNameOnUnit) + " characters, " +
                          inQuotes(name.substr(0, kProgramNameOnUnit));
        }
        inv.name = melkaron::toBytes(name);
        return true;
    }

    bool presetName(const std::string& raw) {
        const std::string name = trimTrailingBlanks(raw);
        // Control bytes are refused first, so the GBK checks below only see text without them.
        if (!noControls(name, "NAME")) return false;
        const melkaron::Bytes gbk = melkaron::toGbk(name);
        // The limit counts GBK bytes, not characters: a Chinese character takes two, so at most
        // eight fit, against sixteen ASCII letters. An empty name gets this message too.
        if (name.empty() || gbk.size() > kPresetNameMax) {
            return failStep("NAME must be 1-" + std::to_string(kPresetNameMax) + " bytes in GBK");
        }
        // Converting back and comparing catches characters that GBK has no code for. If the round
        // trip changes the text, the name is refused rather than stored altered.
        if (melkaron::fromGbk(gbk) != name) {
            return failStep("NAME holds characters that GBK cannot store");
        }
        inv.name = gbk;
        return true;
    }

    bool logoLine(const std::string& text, const std::string& what, melkaron::Bytes* out) {
        // logoLineFault refuses control characters and characters the display cannot show, and the
        // message ends by saying that nothing was sent.
        if (const std::string why = logoLineFault(text, what); !why.empty()) {
            return failStep(why + "; nothing was sent");
        }
        const melkaron::Bytes gbk = melkaron::toGbk(text);
        // A line longer than kLogoWidth GBK bytes is accepted with a note rather than refused.
        if (gbk.size() > kLogoWidth) {
            result.note =
                "note: logo lines are cut to " + std::to_string(kLogoWidth) + " characters";
        }
        *out = melkaron::logoLine(gbk);
        return true;
    }

    bool saveFile(const std::string& path, const char* suffix) {
        if (path.empty()) return failStep("FILE is empty");
        // withDefaultSuffix adds suffix to a name given without an extension, so only saves get
        // the extension added, as the help text says.
        inv.file = melkaron::withDefaultSuffix(melkaron::pathFromText(path), suffix);
        return true;
    }

    bool loadFile(const std::string& path) {
        if (path.empty()) return failStep("FILE is empty");
        // Loads take the path exactly as given, with no suffix added.
        inv.file = melkaron::pathFromText(path);
        return true;
    }

    // "save FILE" / "load FILE" of a file command.
    bool fileVerb(const Args& args, const std::string& word, Command save, Command load,
                  const char* suffix) {
        // Exactly three words are needed, as in "memory save all.mf". The step becomes "memory
        // save", so later errors read "memory save: FILE is empty".
        if (!count(args, 3, word + " save|load FILE")) return false;
        inv.step = word + " " + args[1];
        if (args[1] == "save") {
            inv.command = save;
            return saveFile(args[2], suffix);
        }
        if (args[1] == "load") {
            inv.command = load;
            return loadFile(args[2]);
        }
        return fail("usage: melkaronctl [options] " + word + " save|load FILE");
    }

    bool command(const Args& args);
    bool options(const Args& args, std::size_t* first);
    bool readPortsFile(const std::string& path);
    void addPort(const std::string& port) {
        // The first port given, by --port or from a ports file, is also the single port of the
        // commands that take one. Every port is kept in order in ports for backup and restore, and
        // parseCommandLine refuses duplicates later.
        if (inv.portPath.empty()) inv.portPath = port;
        inv.ports.push_back(port);
    }
};

// A list of ports is small; anything larger is no such list.
constexpr std::int64_t kPortsFileLimit = 64 * 1024;

std::string trimmed(std::string_view text) {
    // A line of blanks only yields an empty string. "  /dev/ttyUSB0\r" yields "/dev/ttyUSB0", so
    // files with CRLF line ends read the same.
    const char* blanks = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// One port a line; blank lines and lines starting with # do not count.
bool Parser::readPortsFile(const std::string& path) {
    melkaron::Bytes data;
    if (auto r = melkaron::readFileHead(melkaron::pathFromText(path), kPortsFileLimit, data); !r) {
        // The error names the file as given plus the reason from readFileHead, with no step
        // prefix.
        return fail("--ports " + path + ": " + r.message());
    }
    const std::string_view all = melkaron::asChars(data);
    // start may equal the size, so a last line without a line end is still read. After a final
    // '\n' that last piece is empty and skipped, and start then passes the size. "a\n#b\n\nc"
    // gives the ports a and c.
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        const std::string line = trimmed(all.substr(start, end - start));
        start = end + 1;
        // The # test comes after trimming, so an indented "  # note" is a comment too.
        if (line.empty() || line[0] == '#') continue;
        addPort(line);
    }
    return true;
}

bool Parser::options(const Args& args, std::size_t* first) {
    std::size_t i = 0;
    // value takes an option's value from the same word, as in "--port=/dev/ttyS0", or else from
    // the next word, moving i past it. The next word is taken even when it starts with '-', so
    // "--port --json" uses "--json" as the port.
    auto value = [&](const std::string& arg, const std::string& option, std::string* out) {
        if (startsWith(arg, option + "=")) {
            *out = arg.substr(option.size() + 1);
            return true;
        }
        if (i + 1 >= args.size()) return fail("option " + option + " needs a value");
        *out = args[++i];
        return true;
    };
    auto is = [](const std::string& arg, const std::string& option) {
        // Matches the bare option or its =value form only, so "--portx" is not --port but an
        // unknown option.
        return arg == option || startsWith(arg, option + "=");
    };
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string v;
        // "--" ends the options and is skipped, so the word after it is the command even if it
        // begins with '-'.
        if (arg == "--") {
            ++i;
            break;
        }
        // Flags are only recorded: --help does not stop the scan, and of --verify and --no-verify
        // the last one given wins.
        if (arg == "--help" || arg == "-h") {
            inv.help = true;
        } else if (arg == "--version" || arg == "-V") {
            inv.version = true;
        } else if (arg == "--json") {
            inv.json = true;
        } else if (arg == "--trace") {
            inv.trace = true;
        } else if (arg == "--verify") {
            inv.verify = true;
        } else if (arg == "--no-verify") {
            inv.verify = false;
        } else if (arg == "--dry-run") {
            inv.dryRun = true;
        } else if (is(arg, "--port")) {
            if (!value(arg, "--port", &v)) return false;
            // Also catches "--port=" with nothing after the sign.
            if (v.empty()) return fail("--port needs a device path");
            addPort(v);
        } else if (is(arg, "--ports")) {
            if (!value(arg, "--ports", &v)) return false;
            // The file's ports join after any --port given before it and before any given after
            // it, in command-line order.
            if (!readPortsFile(v)) return false;
        } else if (is(arg, "--com")) {
            if (!value(arg, "--com", &v)) return false;
            const auto n = parseDecimal(v);
            // The COM number must lie in 1..kComCount; "0" is refused, with the text quoted.
            if (!n || *n < 1 || *n > kComCount) {
                return fail("--com must be 1.." + std::to_string(kComCount) + ", not " +
                            inQuotes(v));
            }
            inv.com = *n;
        } else if (is(arg, "--model")) {
            if (!value(arg, "--model", &v)) return false;
            const auto n = parseDecimal(v);
            if (!n || *n < 0 || *n > kMaxModel) {
                return fail("--model must be 0.." + std::to_string(kMaxModel) + ", not " +
                            inQuotes(v));
            }
            inv.model = *n;
        } else if (is(arg, "--lang")) {
            if (!value(arg, "--lang", &v)) return false;
            if (v == "en") {
                inv.english = true;
            } else if (v == "zh") {
                inv.english = false;
            } else {
                return fail("--lang must be zh or en, not " + inQuotes(v));
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return fail("unknown option " + arg);
        } else {
            break;
        }
    }
    *first = i;
    return true;
}

bool Parser::command(const Args& args) {
    const std::string word = args[0];
    // step starts as the bare word, so errors read like "recall: N must be ...". Branches with a
    // subcommand widen it.
    inv.step = word;

    if (word == "backup" || word == "restore") {
        const bool backup = word == "backup";
        inv.command = backup ? Command::Backup : Command::Restore;
        if (!count(args, 2, word + " DIR")) return false;
        // DIR is taken as given here; parseCommandLine checks the fleet's port options afterwards.
        inv.file = melkaron::pathFromText(args[1]);
        return true;
    }

    if (word == "state") {
        inv.command = Command::State;
        return count(args, 1, "state");
    }
    if (word == "set") {
        inv.command = Command::Set;
        if (!count(args, 3, "set NAME VALUE")) return false;
        std::string why;
        // resolveParam returns no param for a name it does not accept and puts the reason in why.
        // The step then takes the parameter's own name for any later error.
        inv.param = resolveParam(args[1], &why);
        if (!inv.param) return failStep(why);
        inv.step = "set " + inv.param->name;
        const auto v = parseDecimal(args[2]);
        if (!v) return failStep("VALUE must be a decimal number, not " + inQuotes(args[2]));
        // The range is the parameter's own min..max.
        if (*v < inv.param->min || *v > inv.param->max) {
            return failStep(std::to_string(*v) + " is outside " + std::to_string(inv.param->min) +
                            ".." + std::to_string(inv.param->max));
        }
        inv.value = *v;
        return true;
    }
    if (word == "effect") {
        inv.command = Command::Effect;
        if (!count(args, 3, "effect ECHO REVERB")) return false;
        if (!number(args[1], 0, kEchoKinds - 1, "ECHO", &inv.echo)) return false;
        if (!number(args[2], 0, kReverbKinds - 1, "REVERB", &inv.reverb)) return false;
        // Each number is range-checked first, and only then is 0 0 refused as a pair; "effect 0 3"
        // is accepted.
        if (inv.echo == 0 && inv.reverb == 0) {
            return failStep("echo and reverb cannot both be off");
        }
        return true;
    }
    if (word == "programs") {
        inv.command = Command::Programs;
        return count(args, 1, "programs");
    }
    if (word == "recall") {
        inv.command = Command::Recall;
        if (!count(args, 2, "recall N")) return false;
        return number(args[1], 1, kProgramSlots, "N", &inv.number);
    }
    if (word == "store") {
        inv.command = Command::Store;
        if (!count(args, 3, "store N NAME")) return false;
        if (!number(args[1], 1, kProgramSlots, "N", &inv.number)) return false;
        return programName(args[2]);
    }
    if (word == "erase") {
        inv.command = Command::Erase;
        if (!count(args, 2, "erase N|all")) return false;
        // The word "all" sets all and leaves number untouched; any other second word must be a
        // slot number.
        if (args[1] == "all") {
            inv.all = true;
            return true;
        }
        return number(args[1], 1, kProgramSlots, "N", &inv.number);
    }
    if (word == "memory")
        return fileVerb(args, word, Command::MemorySave, Command::MemoryLoad, "mf");
    if (word == "presets") {
        return fileVerb(args, word, Command::PresetsSave, Command::PresetsLoad, "epf");
    }
    if (word == "ir") return fileVerb(args, word, Command::IrSave, Command::IrLoad, "icd");
    if (word == "rs232") return fileVerb(args, word, Command::Rs232Save, Command::Rs232Load, "scd");
    if (word == "preset") {
        const std::string usage = "preset recall N | preset store N NAME";
        // With no subcommand given, count(args, 3, ...) cannot succeed, so it reports the usage
        // line.
        if (args.size() < 2) return count(args, 3, usage);
        inv.step = word + " " + args[1];
        if (args[1] == "recall") {
            inv.command = Command::PresetRecall;
            if (!count(args, 3, "preset recall N")) return false;
            return number(args[2], 1, kPresetCount, "N", &inv.number);
        }
        if (args[1] == "store") {
            inv.command = Command::PresetStore;
            if (!count(args, 4, "preset store N NAME")) return false;
            if (!number(args[2], 1, kPresetCount, "N", &inv.number)) return false;
            return presetName(args[3]);
        }
        return fail("usage: melkaronctl [options] " + usage);
    }
    if (word == "logo") {
        // A bare "logo" prints the logo; anything longer must be exactly "logo set LINE1 LINE2".
        if (args.size() == 1) {
            inv.command = Command::Logo;
            return true;
        }
        inv.command = Command::LogoSet;
        inv.step = "logo set";
        if (args[1] != "set" || args.size() != 4) {
            return fail("usage: melkaronctl [options] logo [set LINE1 LINE2]");
        }
        // && stops at the first bad line, so LINE2 is not checked when LINE1 fails.
        return logoLine(args[2], "LINE1", &inv.logo1) && logoLine(args[3], "LINE2", &inv.logo2);
    }
    if (word == "lock") {
        inv.command = Command::Lock;
        const std::string usage = "lock [PASSWORD|-] MICMASK MUSICMASK";
        // Takes three words (the masks only, with the password from the environment) or four; any
        // other count gives the usage line.
        if (args.size() != 3 && !count(args, 4, usage)) return false;
        // masks is the index of MICMASK: 2 for "lock 1234 0x1F 0x0F", and 1 for "lock 0x1F 0x0F".
        const std::size_t masks = args.size() - 2;
        if (args.size() == 4 && !password(args[1], &inv.password, &inv.passwordFrom)) return false;
        if (args.size() == 3) inv.passwordFrom = PasswordSource::Environment;
        return mask(args[masks], "MICMASK", &inv.micMask) &&
               mask(args[masks + 1], "MUSICMASK", &inv.musicMask);
    }
    if (word == "unlock" || word == "admin") {
        const bool unlock = word == "unlock";
        inv.command = unlock ? Command::Unlock : Command::Admin;
        // With no argument the password comes from the environment; one argument is either the
        // password or "-".
        if (args.size() == 1) {
            inv.passwordFrom = PasswordSource::Environment;
            return true;
        }
        if (!count(args, 2, word + " [PASSWORD|-]")) return false;
        return password(args[1], &inv.password, &inv.passwordFrom);
    }
    if (word == "admin-password") {
        inv.command = Command::AdminPassword;
        if (args.size() == 1) {
            inv.passwordFrom = PasswordSource::Environment;
            inv.newPasswordFrom = PasswordSource::Environment;
            return true;
        }
        // OLD and NEW are given both or neither: two words in all fails the count, so one cannot
        // come from the command line while the other comes from the environment.
        if (!count(args, 3, "admin-password [OLD|- NEW|-]")) return false;
        // OLD is checked before NEW, and both against the administrator rule, since the command is
        // AdminPassword.
        return password(args[1], &inv.password, &inv.passwordFrom) &&
               password(args[2], &inv.newPassword, &inv.newPasswordFrom);
    }
    if (word == "send-doc") {
        inv.command = Command::SendDoc;
        Args rest(args.begin() + 1, args.end());
        // --dry-run may stand anywhere among send-doc's words: remove moves every copy of it to
        // the end, where its presence sets dryRun before it is cut off. Exactly one word, FILE,
        // must remain.
        const auto dry = std::remove(rest.begin(), rest.end(), "--dry-run");
        if (dry != rest.end()) inv.dryRun = true;
        rest.erase(dry, rest.end());
        if (rest.size() != 1) return fail("usage: melkaronctl [options] send-doc [--dry-run] FILE");
        return loadFile(rest[0]);
    }
    if (word == "power-on-effect") {
        const std::string usage = "power-on-effect save|load";
        if (!count(args, 2, usage)) return false;
        inv.step = word + " " + args[1];
        if (args[1] == "save") {
            inv.command = Command::PowerOnSave;
            return true;
        }
        if (args[1] == "load") {
            inv.command = Command::PowerOnLoad;
            return true;
        }
        return fail("usage: melkaronctl [options] " + usage);
    }
    inv.step.clear();
    return fail("unknown command " + inQuotes(word) + "; see melkaronctl --help");
}

bool hasDuplicates(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Compares each entry with those after it, as exact strings, so two spellings of the same
        // device count as different ports.
        if (std::find(texts.begin() + static_cast<std::ptrdiff_t>(i) + 1, texts.end(), texts[i]) !=
            texts.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string logoLineFault(const std::string& text, const std::string& what) {
    // Control characters are reported before characters the display lacks, so text holding both
    // names only the control character.
    if (std::string why = controlFault(text, what); !why.empty()) return why;
    // The characters found are joined by spaces and passed through shownText for the message.
    if (const std::vector<std::string> bad = melkaron::logoCharactersNotShown(text); !bad.empty()) {
        return what +
               " holds characters the unit's display cannot show: " + shownText(joined(bad, " ")) +
               " (it shows printable ASCII only)";
    }
    return {};
}

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    Parser p;
    std::size_t first = 0;
    if (!p.options(args, &first)) {
        // --help still wins over a broken option after it.
        if (p.inv.help || p.inv.version) p.result.error.clear();
        return p.result;
    }
    // Help and version skip the command entirely, so "--help" alone needs no port.
    if (p.inv.help || p.inv.version) return p.result;
    if (first >= args.size()) {
        p.fail("no command given; see melkaronctl --help");
        return p.result;
    }
    // "memory save --verify FILE" reads as well as "--verify memory save FILE";
    // the last of the two words holds.
    Args words{args[first]};
    // Every --verify or --no-verify after the command word is dropped from words, so it never
    // counts as an argument; it still sets verify, and the last one wins.
    for (std::size_t i = first + 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--verify" || word == "--no-verify") {
            p.inv.verify = word == "--verify";
        } else {
            words.push_back(word);
        }
    }
    // The port checks below run only once a command has parsed, so a bad command reports its own
    // error first.
    if (!p.command(words)) return p.result;
    // Checked after the command, because send-doc may set dryRun from its own words; a --dry-run
    // given before the command is accepted for it too.
    if (p.inv.dryRun && p.inv.command != Command::SendDoc) {
        p.fail("--dry-run goes with send-doc only");
        return p.result;
    }
    const bool fleet = p.inv.command == Command::Backup || p.inv.command == Command::Restore;
    // Only the first failing check is reported; "--port a --port b state" fails the first. Backup
    // and restore need at least one port and refuse --com, so the last two checks matter for the
    // single-port commands.
    if (p.inv.ports.size() > 1 && !fleet) {
        p.fail("only backup and restore take more than one port");
    } else if (hasDuplicates(p.inv.ports)) {
        p.fail("a port is given twice");
    } else if (fleet && p.inv.com != 0) {
        p.fail("backup and restore take --port or --ports, not --com");
    } else if (fleet && p.inv.ports.empty()) {
        p.fail("no port: give --port PATH (more than once) or --ports FILE");
    } else if (!p.inv.portPath.empty() && p.inv.com != 0) {
        p.fail("give either --port or --com, not both");
    } else if (p.inv.portPath.empty() && p.inv.com == 0) {
        p.fail("no port: give --port PATH or --com N");
    }
    return p.result;
}

bool writesFile(Command command) {
    // True only for the four save commands, whose FILE is written rather than read.
    switch (command) {
        case Command::MemorySave:
        case Command::PresetsSave:
        case Command::IrSave:
        case Command::Rs232Save:
            return true;
        default:
            return false;
    }
}

std::string passwordRuleError(Command command, const melkaron::Bytes& password) {
    // Both rules need 1 to 4 bytes, so an empty password is refused.
    const bool sized = !password.empty() && password.size() <= 4;
    // lock and unlock use the panel rule; any other command gets the administrator rule below.
    if (command == Command::Lock || command == Command::Unlock) {
        // Letters or digits only, as the lock dialog takes them.
        const bool ok =
            sized && std::all_of(password.begin(), password.end(), [](uint8_t b) {
                return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
            });
        return ok ? std::string() : "must be 1-4 letters or digits";
    }
    // A space would be indistinguishable from the padding on the wire.
    const bool ok = sized && std::all_of(password.begin(), password.end(),
                                         [](uint8_t b) { return b >= 0x21 && b <= 0x7E; });
    return ok ? std::string() : "must be 1-4 printable ASCII characters without blanks";
}

// String literal concatenation puts the build's version into the line.
std::string versionText() { return "melkaronctl " MELKARON_VERSION "\n"; }

std::string helpText() {
    std::string text =
        ("Usage: melkaronctl (--port PATH | --com N) [--model N] [--json] [--lang zh|en]\n"
         "                   [--trace] [--no-verify] [--dry-run] COMMAND [ARGS...]\n"
         "       melkaronctl (--port PATH)... [--ports FILE] [--json] backup|restore DIR\n"
         "       melkaronctl --help | --version\n"
         "\n"
         "Remote-controls the karaoke processor over its serial port, as the Melkaron\n"
         "program does. Every command connects, runs its operations and disconnects.\n"
         "\n"
         "Options:\n"
         "  --ports FILE    the ports of backup and restore, one a line (# comments)\n"
         "  --port PATH     serial device (tty, USB adapter, simulator pseudo-terminal),\n"
         "                  or a device server: tcp://HOST:PORT (raw TCP) or\n"
         "                  rfc2217://HOST:PORT (Telnet COM port option)\n"
         "  --com N         COM number 1-10, mapped to a device as the program maps it\n"
         "  --model N       unit model code 0-6 (default 6)\n"
         "  --json          machine-readable output where a command prints data\n"
         "  --lang zh|en    language of the names printed (default en)\n"
         "  --no-verify     read the unit once: faster, but a bit flipped on the line\n"
         "                  goes unnoticed. By default every read is taken twice and\n"
         "                  compared, a third time when they differ, and nothing is\n"
         "                  written or printed unless two reads agree (--verify).\n"
         "                  Backups are checked all the same\n"
         "  --dry-run       send-doc: print the differences only and send nothing\n"
         "  --trace         print every byte sent and received on standard error, one\n"
         "                  line per write or reply: time in ms, TX or RX, the bytes in\n"
         "                  hex and what they are (command, control byte, awaited reply)\n"
         "  -h, --help      show this text\n"
         "  -V, --version   show the version\n"
         "\n"
         "Commands:\n"
         "  state                          print the unit's live settings as JSON\n"
         "  set NAME VALUE                 change one live setting (names below)\n"
         "  effect ECHO REVERB             echo kind 0-4, reverb kind 0-14, not both 0\n"
         "  programs                       list the 30 program memories\n"
         "  recall N                       recall program N (1-30)\n"
         "  store N NAME                   store the live settings as program N\n"
         "  erase N | erase all            erase program N or all programs\n"
         "  memory save|load FILE          all programs to or from a memory file (.mf)\n"
         "  presets save|load FILE         the 7 effect presets to or from a file (.epf)\n"
         "  preset recall N                make effect preset N (1-7) active\n"
         "  preset store N NAME            store the live effect as preset N\n"
         "  ir save|load FILE              infrared code table (.icd)\n"
         "  rs232 save|load FILE           extended RS232 code table (.scd)\n"
         "  logo                           print the two display logo lines\n"
         "  logo set LINE1 LINE2           change the logo (20 characters per line)\n"
         "  lock PASSWORD MICMASK MUSICMASK  lock the front panel\n"
         "  unlock PASSWORD                unlock the front panel\n"
         "  admin PASSWORD                 check the administrator password\n"
         "  admin-password OLD NEW         change the administrator password\n"
         "  power-on-effect save|load      store or recall the power-on effect\n"
         "  send-doc [--dry-run] FILE      send every live setting of a document (.dm)\n"
         "                                 to the unit, maxima first; first prints\n"
         "                                 where the unit differs (unit -> document)\n"
         "  backup DIR                     memory, presets, both code tables and the logo\n"
         "                                 of every unit into DIR/<port>/, all at once\n"
         "  restore DIR                    write them back (the memory is backed up first)\n"
         "\n"
         "Lock masks are bytes (decimal or 0x-hex). MIC: 0x01 MICVOL, 0x02 MICPARA,\n"
         "0x04 MICPROG, 0x08 MICFDBK, 0x10 MICEFFECT. MUSIC: 0x01 MUSVOL, 0x02 MUSPARA,\n"
         "0x04 MUSPROG, 0x08 MUSPITCH.\n"
         "\n"
         "Passwords: give - for PASSWORD, OLD or NEW to read it from standard input,\n"
         "one line each, OLD before NEW (not shown on a terminal, where a password\n"
         "being set, lock's and NEW, is asked for twice). Leave PASSWORD out,\n"
         "or both OLD and NEW, to take it from the environment: MELKARON_PASSWORD, and\n"
         "MELKARON_NEW_PASSWORD for NEW. Prefer either to the command line, where every\n"
         "local user sees it in the process list and the shell keeps it in its\n"
         "history. Panel passwords are 1-4 letters or digits, administrator passwords\n"
         "1-4 printable ASCII characters without blanks.\n"
         "\n"
         "memory load and presets load first keep what the unit holds in a dated file\n"
         "(memory-*.mf, presets-*.epf) in ~/.local/share/MORAVINTHELIC/Melkaron/backups\n"
         "(under $XDG_DATA_HOME when set; the newest 20 of each are kept) and name it;\n"
         "the backup is read twice and compared, and nothing is loaded unless two reads\n"
         "agree. A failed load says which slots were written. Loads take FILE as given;\n"
         "only saves add the extension to a name without one.\n"
         "\n"
         "set and effect refuse a value whose lock item is locked on the unit.\n"
         "\n"
         "Names for set (range; a value above the unit's current limit is refused):\n");
    // Each line from paramHelpLines is indented by two spaces and falls between the fixed text
    // above and the exit statuses below.
    for (const std::string& line : paramHelpLines()) text += "  " + line + "\n";
    text +=
        ("\n"
         "Exit status:\n"
         "  0    success\n"
         "  1    bad usage or a value out of range (no change was sent)\n"
         "  2    the serial port cannot be opened, or went away during the command\n"
         "  3    a device operation failed\n"
         "  4    a file cannot be read or written, or has a wrong format\n"
         "  5    backup or restore: one unit or more failed (the others went on)\n"
         "  130  interrupted (SIGINT): the unit was told to cancel and disconnected\n"
         "  143  terminated (SIGTERM), 129 hung up (SIGHUP: the terminal or session\n"
         "       closed), 131 quit (SIGQUIT): likewise\n"
         "  141  the output's reader went away (SIGPIPE): after the command, quietly\n");
    return text;
}

}  // namespace melkaronctl
