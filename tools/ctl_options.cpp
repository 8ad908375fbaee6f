#include "tools/ctl_options.h"

#include <QRegularExpression>

#include "melkaron/core/devicesession.h"
#include "melkaron/core/fileio.h"
#include "melkaron/core/gbk.h"
#include "tools/ctl_params.h"

#ifndef MELKARON_VERSION
#define MELKARON_VERSION "unknown"
#endif

namespace melkaronctl {

namespace {

constexpr int kPresetCount = 7;
constexpr int kEchoKinds = 5;
constexpr int kReverbKinds = 15;
constexpr int kProgramNameMax = 16;
constexpr int kProgramNameOnUnit = 10;
constexpr int kPresetNameMax = 16;
constexpr int kLogoWidth = 20;
constexpr int kMaxModel = 6;

QString controlFault(const QString& text, const QString& what) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return QStringLiteral("%1 holds a control character (%2)").arg(what, shownText(c));
        }
    }
    return {};
}

struct Parser {
    ParseResult result;
    Invocation& inv = result.invocation;

    bool fail(const QString& text) {
        if (result.error.isEmpty()) result.error = text;
        return false;
    }
    bool failStep(const QString& text) { return fail(inv.step + QStringLiteral(": ") + text); }

    bool number(const QString& text, int low, int high, const QString& what, int* out) {
        const auto v = parseDecimal(text);
        if (!v || *v < low || *v > high) {
            return failStep(QStringLiteral("%1 must be %2..%3, not \"%4\"")
                                .arg(what)
                                .arg(low)
                                .arg(high)
                                .arg(text));
        }
        *out = *v;
        return true;
    }

    bool count(const QStringList& args, int n, const QString& usage) {
        if (args.size() == n) return true;
        return fail(QStringLiteral("usage: melkaronctl [options] %1").arg(usage));
    }

    // A password argument: "-" reads it from standard input, the argument
    // itself is checked by the command's rule. Errors never quote it.
    bool password(const QString& text, QByteArray* out, PasswordSource* from) {
        if (text == QLatin1String("-")) {
            *from = PasswordSource::StandardInput;
            return true;
        }
        *from = PasswordSource::Argument;
        const QByteArray bytes = text.toUtf8();
        const QString why = passwordRuleError(inv.command, bytes);
        if (!why.isEmpty()) return failStep(QStringLiteral("the password ") + why);
        *out = bytes;
        return true;
    }

    // Not quoted: a password given in the wrong place must not be echoed.
    bool mask(const QString& text, const QString& what, uint8_t* out) {
        const auto v = parseByte(text);
        if (!v) return failStep(QStringLiteral("%1 must be a byte, decimal or 0x-hex").arg(what));
        *out = static_cast<uint8_t>(*v);
        return true;
    }

    bool noControls(const QString& text, const QString& what) {
        const QString why = controlFault(text, what);
        return why.isEmpty() || failStep(why);
    }

    static QString trimTrailingBlanks(QString text) {
        while (text.endsWith(QLatin1Char(' '))) text.chop(1);
        return text;
    }

    bool programName(const QString& raw) {
        const QString name = trimTrailingBlanks(raw);
        static const QRegularExpression re(QStringLiteral("^[\\x20-\\x7e]+$"));
        if (name.isEmpty() || name.size() > kProgramNameMax || !re.match(name).hasMatch()) {
            return failStep(QStringLiteral("NAME must be 1-%1 printable ASCII characters")
                                .arg(kProgramNameMax));
        }
        if (name.size() > kProgramNameOnUnit) {
            result.note =
                QStringLiteral("note: the unit keeps only the first %1 characters, \"%2\"")
                    .arg(kProgramNameOnUnit)
                    .arg(name.left(kProgramNameOnUnit));
        }
        inv.name = name.toLatin1();
        return true;
    }

    bool presetName(const QString& raw) {
        const QString name = trimTrailingBlanks(raw);
        if (!noControls(name, QStringLiteral("NAME"))) return false;
        const QByteArray gbk = melkaron::toGbk(name);
        if (name.isEmpty() || gbk.size() > kPresetNameMax) {
            return failStep(QStringLiteral("NAME must be 1-%1 bytes in GBK").arg(kPresetNameMax));
        }
        if (melkaron::fromGbk(gbk) != name) {
            return failStep(QStringLiteral("NAME holds characters that GBK cannot store"));
        }
        inv.name = gbk;
        return true;
    }

    bool logoLine(const QString& text, const QString& what, QByteArray* out) {
        if (const QString why = logoLineFault(text, what); !why.isEmpty()) {
            return failStep(why + QStringLiteral("; nothing was sent"));
        }
        const QByteArray gbk = melkaron::toGbk(text);
        if (gbk.size() > kLogoWidth) {
            result.note =
                QStringLiteral("note: logo lines are cut to %1 characters").arg(kLogoWidth);
        }
        *out = melkaron::logoLine(gbk);
        return true;
    }

    bool saveFile(const QString& path, const char* suffix) {
        if (path.isEmpty()) return failStep(QStringLiteral("FILE is empty"));
        inv.file = melkaron::withDefaultSuffix(path, QString::fromLatin1(suffix));
        return true;
    }

    bool loadFile(const QString& path) {
        if (path.isEmpty()) return failStep(QStringLiteral("FILE is empty"));
        inv.file = path;
        return true;
    }

    // "save FILE" / "load FILE" of a file command.
    bool fileVerb(const QStringList& args, const QString& word, Command save, Command load,
                  const char* suffix) {
        if (!count(args, 3, word + QStringLiteral(" save|load FILE"))) return false;
        inv.step = word + QLatin1Char(' ') + args[1];
        if (args[1] == QLatin1String("save")) {
            inv.command = save;
            return saveFile(args[2], suffix);
        }
        if (args[1] == QLatin1String("load")) {
            inv.command = load;
            return loadFile(args[2]);
        }
        return fail(QStringLiteral("usage: melkaronctl [options] %1 save|load FILE").arg(word));
    }

    bool command(const QStringList& args);
    bool options(const QStringList& args, int* first);
    bool readPortsFile(const QString& path);
};

// A list of ports is small; anything larger is no such list.
constexpr qint64 kPortsFileLimit = 64 * 1024;

// One port a line; blank lines and lines starting with # do not count.
bool Parser::readPortsFile(const QString& path) {
    QByteArray data;
    if (auto r = melkaron::readFileHead(path, kPortsFileLimit, data); !r) {
        return fail(QStringLiteral("--ports %1: %2").arg(path, r.message()));
    }
    for (const QByteArray& raw : data.split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (inv.portPath.isEmpty()) inv.portPath = line;
        inv.ports << line;
    }
    return true;
}

bool Parser::options(const QStringList& args, int* first) {
    int i = 0;
    auto value = [&](const QString& arg, const QString& option, QString* out) {
        if (arg.startsWith(option + QLatin1Char('='))) {
            *out = arg.mid(option.size() + 1);
            return true;
        }
        if (i + 1 >= args.size())
            return fail(QStringLiteral("option %1 needs a value").arg(option));
        *out = args[++i];
        return true;
    };
    auto is = [](const QString& arg, const char* option) {
        const QLatin1String o(option);
        return arg == o || arg.startsWith(o + QLatin1Char('='));
    };
    for (; i < args.size(); ++i) {
        const QString& arg = args[i];
        QString v;
        if (arg == QLatin1String("--")) {
            ++i;
            break;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            inv.help = true;
        } else if (arg == QLatin1String("--version") || arg == QLatin1String("-V")) {
            inv.version = true;
        } else if (arg == QLatin1String("--json")) {
            inv.json = true;
        } else if (arg == QLatin1String("--trace")) {
            inv.trace = true;
        } else if (arg == QLatin1String("--verify")) {
            inv.verify = true;
        } else if (arg == QLatin1String("--no-verify")) {
            inv.verify = false;
        } else if (arg == QLatin1String("--dry-run")) {
            inv.dryRun = true;
        } else if (is(arg, "--port")) {
            if (!value(arg, QStringLiteral("--port"), &v)) return false;
            if (v.isEmpty()) return fail(QStringLiteral("--port needs a device path"));
            if (inv.portPath.isEmpty()) inv.portPath = v;
            inv.ports << v;
        } else if (is(arg, "--ports")) {
            if (!value(arg, QStringLiteral("--ports"), &v)) return false;
            if (!readPortsFile(v)) return false;
        } else if (is(arg, "--com")) {
            if (!value(arg, QStringLiteral("--com"), &v)) return false;
            const auto n = parseDecimal(v);
            if (!n || *n < 1 || *n > kComCount) {
                return fail(
                    QStringLiteral("--com must be 1..%1, not \"%2\"").arg(kComCount).arg(v));
            }
            inv.com = *n;
        } else if (is(arg, "--model")) {
            if (!value(arg, QStringLiteral("--model"), &v)) return false;
            const auto n = parseDecimal(v);
            if (!n || *n < 0 || *n > kMaxModel) {
                return fail(
                    QStringLiteral("--model must be 0..%1, not \"%2\"").arg(kMaxModel).arg(v));
            }
            inv.model = *n;
        } else if (is(arg, "--lang")) {
            if (!value(arg, QStringLiteral("--lang"), &v)) return false;
            if (v == QLatin1String("en")) {
                inv.english = true;
            } else if (v == QLatin1String("zh")) {
                inv.english = false;
            } else {
                return fail(QStringLiteral("--lang must be zh or en, not \"%1\"").arg(v));
            }
        } else if (arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            return fail(QStringLiteral("unknown option %1").arg(arg));
        } else {
            break;
        }
    }
    *first = i;
    return true;
}

bool Parser::command(const QStringList& args) {
    const QString word = args[0];
    inv.step = word;

    if (word == QLatin1String("backup") || word == QLatin1String("restore")) {
        const bool backup = word == QLatin1String("backup");
        inv.command = backup ? Command::Backup : Command::Restore;
        if (!count(args, 2, word + QStringLiteral(" DIR"))) return false;
        inv.file = args[1];
        return true;
    }

    if (word == QLatin1String("state")) {
        inv.command = Command::State;
        return count(args, 1, QStringLiteral("state"));
    }
    if (word == QLatin1String("set")) {
        inv.command = Command::Set;
        if (!count(args, 3, QStringLiteral("set NAME VALUE"))) return false;
        QString why;
        inv.param = resolveParam(args[1], &why);
        if (!inv.param) return failStep(why);
        inv.step = QStringLiteral("set ") + inv.param->name;
        const auto v = parseDecimal(args[2]);
        if (!v)
            return failStep(
                QStringLiteral("VALUE must be a decimal number, not \"%1\"").arg(args[2]));
        if (*v < inv.param->min || *v > inv.param->max) {
            return failStep(QStringLiteral("%1 is outside %2..%3")
                                .arg(*v)
                                .arg(inv.param->min)
                                .arg(inv.param->max));
        }
        inv.value = *v;
        return true;
    }
    if (word == QLatin1String("effect")) {
        inv.command = Command::Effect;
        if (!count(args, 3, QStringLiteral("effect ECHO REVERB"))) return false;
        if (!number(args[1], 0, kEchoKinds - 1, QStringLiteral("ECHO"), &inv.echo)) return false;
        if (!number(args[2], 0, kReverbKinds - 1, QStringLiteral("REVERB"), &inv.reverb))
            return false;
        if (inv.echo == 0 && inv.reverb == 0) {
            return failStep(QStringLiteral("echo and reverb cannot both be off"));
        }
        return true;
    }
    if (word == QLatin1String("programs")) {
        inv.command = Command::Programs;
        return count(args, 1, QStringLiteral("programs"));
    }
    if (word == QLatin1String("recall")) {
        inv.command = Command::Recall;
        if (!count(args, 2, QStringLiteral("recall N"))) return false;
        return number(args[1], 1, kProgramSlots, QStringLiteral("N"), &inv.number);
    }
    if (word == QLatin1String("store")) {
        inv.command = Command::Store;
        if (!count(args, 3, QStringLiteral("store N NAME"))) return false;
        if (!number(args[1], 1, kProgramSlots, QStringLiteral("N"), &inv.number)) return false;
        return programName(args[2]);
    }
    if (word == QLatin1String("erase")) {
        inv.command = Command::Erase;
        if (!count(args, 2, QStringLiteral("erase N|all"))) return false;
        if (args[1] == QLatin1String("all")) {
            inv.all = true;
            return true;
        }
        return number(args[1], 1, kProgramSlots, QStringLiteral("N"), &inv.number);
    }
    if (word == QLatin1String("memory")) {
        return fileVerb(args, word, Command::MemorySave, Command::MemoryLoad, "mf");
    }
    if (word == QLatin1String("presets")) {
        return fileVerb(args, word, Command::PresetsSave, Command::PresetsLoad, "epf");
    }
    if (word == QLatin1String("ir")) {
        return fileVerb(args, word, Command::IrSave, Command::IrLoad, "icd");
    }
    if (word == QLatin1String("rs232")) {
        return fileVerb(args, word, Command::Rs232Save, Command::Rs232Load, "scd");
    }
    if (word == QLatin1String("preset")) {
        const QString usage = QStringLiteral("preset recall N | preset store N NAME");
        if (args.size() < 2) return count(args, 3, usage);
        inv.step = word + QLatin1Char(' ') + args[1];
        if (args[1] == QLatin1String("recall")) {
            inv.command = Command::PresetRecall;
            if (!count(args, 3, QStringLiteral("preset recall N"))) return false;
            return number(args[2], 1, kPresetCount, QStringLiteral("N"), &inv.number);
        }
        if (args[1] == QLatin1String("store")) {
            inv.command = Command::PresetStore;
            if (!count(args, 4, QStringLiteral("preset store N NAME"))) return false;
            if (!number(args[2], 1, kPresetCount, QStringLiteral("N"), &inv.number)) return false;
            return presetName(args[3]);
        }
        return fail(QStringLiteral("usage: melkaronctl [options] %1").arg(usage));
    }
    if (word == QLatin1String("logo")) {
        if (args.size() == 1) {
            inv.command = Command::Logo;
            return true;
        }
        inv.command = Command::LogoSet;
        inv.step = QStringLiteral("logo set");
        if (args[1] != QLatin1String("set") || args.size() != 4) {
            return fail(QStringLiteral("usage: melkaronctl [options] logo [set LINE1 LINE2]"));
        }
        return logoLine(args[2], QStringLiteral("LINE1"), &inv.logo1) &&
               logoLine(args[3], QStringLiteral("LINE2"), &inv.logo2);
    }
    if (word == QLatin1String("lock")) {
        inv.command = Command::Lock;
        const QString usage = QStringLiteral("lock [PASSWORD|-] MICMASK MUSICMASK");
        if (args.size() != 3 && !count(args, 4, usage)) return false;
        const int masks = args.size() - 2;
        if (args.size() == 4 && !password(args[1], &inv.password, &inv.passwordFrom)) return false;
        if (args.size() == 3) inv.passwordFrom = PasswordSource::Environment;
        return mask(args[masks], QStringLiteral("MICMASK"), &inv.micMask) &&
               mask(args[masks + 1], QStringLiteral("MUSICMASK"), &inv.musicMask);
    }
    if (word == QLatin1String("unlock") || word == QLatin1String("admin")) {
        const bool unlock = word == QLatin1String("unlock");
        inv.command = unlock ? Command::Unlock : Command::Admin;
        if (args.size() == 1) {
            inv.passwordFrom = PasswordSource::Environment;
            return true;
        }
        if (!count(args, 2, word + QStringLiteral(" [PASSWORD|-]"))) return false;
        return password(args[1], &inv.password, &inv.passwordFrom);
    }
    if (word == QLatin1String("admin-password")) {
        inv.command = Command::AdminPassword;
        if (args.size() == 1) {
            inv.passwordFrom = PasswordSource::Environment;
            inv.newPasswordFrom = PasswordSource::Environment;
            return true;
        }
        if (!count(args, 3, QStringLiteral("admin-password [OLD|- NEW|-]"))) return false;
        return password(args[1], &inv.password, &inv.passwordFrom) &&
               password(args[2], &inv.newPassword, &inv.newPasswordFrom);
    }
    if (word == QLatin1String("send-doc")) {
        inv.command = Command::SendDoc;
        QStringList rest = args.mid(1);
        if (rest.removeAll(QStringLiteral("--dry-run")) > 0) inv.dryRun = true;
        if (rest.size() != 1) {
            return fail(QStringLiteral("usage: melkaronctl [options] send-doc [--dry-run] FILE"));
        }
        return loadFile(rest[0]);
    }
    if (word == QLatin1String("power-on-effect")) {
        const QString usage = QStringLiteral("power-on-effect save|load");
        if (!count(args, 2, usage)) return false;
        inv.step = word + QLatin1Char(' ') + args[1];
        if (args[1] == QLatin1String("save")) {
            inv.command = Command::PowerOnSave;
            return true;
        }
        if (args[1] == QLatin1String("load")) {
            inv.command = Command::PowerOnLoad;
            return true;
        }
        return fail(QStringLiteral("usage: melkaronctl [options] %1").arg(usage));
    }
    inv.step.clear();
    return fail(QStringLiteral("unknown command \"%1\"; see melkaronctl --help").arg(word));
}

}  // namespace

QString logoLineFault(const QString& text, const QString& what) {
    if (QString why = controlFault(text, what); !why.isEmpty()) return why;
    if (const QStringList bad = melkaron::logoCharactersNotShown(text); !bad.isEmpty()) {
        return QStringLiteral(
                   "%1 holds characters the unit's display cannot show: %2 (it shows "
                   "printable ASCII only)")
            .arg(what, shownText(bad.join(QLatin1Char(' '))));
    }
    return {};
}

ParseResult parseCommandLine(const QStringList& args) {
    Parser p;
    int first = 0;
    if (!p.options(args, &first)) {
        // --help still wins over a broken option after it.
        if (p.inv.help || p.inv.version) p.result.error.clear();
        return p.result;
    }
    if (p.inv.help || p.inv.version) return p.result;
    const QStringList rest = args.mid(first);
    if (rest.isEmpty()) {
        p.fail(QStringLiteral("no command given; see melkaronctl --help"));
        return p.result;
    }
    // "memory save --verify FILE" reads as well as "--verify memory save FILE";
    // the last of the two words holds.
    QStringList words = rest.mid(0, 1);
    for (const QString& word : rest.mid(1)) {
        if (word == QLatin1String("--verify") || word == QLatin1String("--no-verify")) {
            p.inv.verify = word == QLatin1String("--verify");
        } else {
            words << word;
        }
    }
    if (!p.command(words)) return p.result;
    if (p.inv.dryRun && p.inv.command != Command::SendDoc) {
        p.fail(QStringLiteral("--dry-run goes with send-doc only"));
        return p.result;
    }
    const bool fleet = p.inv.command == Command::Backup || p.inv.command == Command::Restore;
    if (p.inv.ports.size() > 1 && !fleet) {
        p.fail(QStringLiteral("only backup and restore take more than one port"));
    } else if (p.inv.ports.removeDuplicates() > 0) {
        p.fail(QStringLiteral("a port is given twice"));
    } else if (fleet && p.inv.com != 0) {
        p.fail(QStringLiteral("backup and restore take --port or --ports, not --com"));
    } else if (fleet && p.inv.ports.isEmpty()) {
        p.fail(QStringLiteral("no port: give --port PATH (more than once) or --ports FILE"));
    } else if (!p.inv.portPath.isEmpty() && p.inv.com != 0) {
        p.fail(QStringLiteral("give either --port or --com, not both"));
    } else if (p.inv.portPath.isEmpty() && p.inv.com == 0) {
        p.fail(QStringLiteral("no port: give --port PATH or --com N"));
    }
    return p.result;
}

bool writesFile(Command command) {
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

QString passwordRuleError(Command command, const QByteArray& password) {
    if (command == Command::Lock || command == Command::Unlock) {
        // Letters or digits only, as the lock dialog takes them.
        static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{1,4}$"));
        if (!re.match(QString::fromLatin1(password)).hasMatch()) {
            return QStringLiteral("must be 1-4 letters or digits");
        }
        return {};
    }
    // A space would be indistinguishable from the padding on the wire.
    static const QRegularExpression re(QStringLiteral("^[\\x21-\\x7e]{1,4}$"));
    if (!re.match(QString::fromLatin1(password)).hasMatch()) {
        return QStringLiteral("must be 1-4 printable ASCII characters without blanks");
    }
    return {};
}

QString versionText() { return QStringLiteral("melkaronctl " MELKARON_VERSION "\n"); }

QString helpText() {
    QString text = QStringLiteral(
        "Usage: melkaronctl (--port PATH | --com N) [--model N] [--json] [--lang zh|en]\n"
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
    for (const QString& line : paramHelpLines())
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    text += QStringLiteral(
        "\n"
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
