// melkaronctl's command line: options, the command and its arguments, all
// checked before the port is touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "melkaron/core/bytes.h"
#include "tools/ctl_params.h"

namespace melkaronctl {

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 1,
    kExitPort = 2,
    kExitDevice = 3,
    kExitFile = 4,
    kExitSomeUnitsFailed = 5,  // backup and restore: not every unit succeeded
};

enum class Command {
    None,
    State,
    Set,
    Effect,
    Programs,
    Recall,
    Store,
    Erase,
    MemorySave,
    MemoryLoad,
    PresetsSave,
    PresetsLoad,
    PresetRecall,
    PresetStore,
    IrSave,
    IrLoad,
    Rs232Save,
    Rs232Load,
    Logo,
    LogoSet,
    Lock,
    Unlock,
    Admin,
    AdminPassword,
    PowerOnSave,
    PowerOnLoad,
    SendDoc,
    Backup,  // several units at once, into a folder each
    Restore,
};

// Where a password comes from. Only the argument is visible to other users
// (in the process list) and kept in the shell's history.
enum class PasswordSource {
    Argument,
    StandardInput,  // "-": one line, not echoed on a terminal
    Environment,    // left out: kPasswordVariable, kNewPasswordVariable
};

inline const char kPasswordVariable[] = "MELKARON_PASSWORD";
inline const char kNewPasswordVariable[] = "MELKARON_NEW_PASSWORD";

constexpr int kDefaultModel = 6;
constexpr int kComCount = 10;

struct Invocation {
    bool help = false;
    bool version = false;
    std::string portPath;  // --port (the first one), UTF-8
    // Every --port and the lines of --ports FILE, in order: the units of
    // backup and restore.
    std::vector<std::string> ports;
    int com = 0;  // --com, 0 when not given
    int model = kDefaultModel;
    bool json = false;
    bool english = true;
    bool trace = false;   // the bytes on the line, named, on standard error
    bool verify = true;   // reads are taken twice and compared (--no-verify: once)
    bool dryRun = false;  // send-doc: the differences only, nothing sent

    Command command = Command::None;
    std::string step;  // the command as error lines name it ("memory save")

    int number = 0;              // slot or preset number, 1-based
    bool all = false;            // erase all
    std::filesystem::path file;  // for saves, with the default suffix already added
    melkaron::Bytes name;        // store and preset store names, GBK
    std::optional<Param> param;
    int value = 0;
    int echo = 0;
    int reverb = 0;
    melkaron::Bytes logo1;  // 20 bytes each
    melkaron::Bytes logo2;
    melkaron::Bytes password;  // 1-4 bytes, once read
    melkaron::Bytes newPassword;
    PasswordSource passwordFrom = PasswordSource::Argument;
    PasswordSource newPasswordFrom = PasswordSource::Argument;
    uint8_t micMask = 0;
    uint8_t musicMask = 0;
};

struct ParseResult {
    Invocation invocation;
    std::string error;  // bad usage when not empty
    // A remark for standard error that does not stop the command.
    std::string note;
    bool ok() const { return error.empty(); }
};

// args without the program name, as UTF-8 text.
ParseResult parseCommandLine(const std::vector<std::string>& args);

// Whether the command writes a file after its device operations.
bool writesFile(Command command);

// What is wrong with a password by the command's rule ("must be ..."), or
// empty when it may be sent. Never quotes the password.
std::string passwordRuleError(Command command, const melkaron::Bytes& password);

// What is wrong with a line of the display logo, or empty when it may be
// sent: no control characters, nothing the display cannot show (printable
// ASCII only). `logo set` and `restore` both ask; `what` names the line.
std::string logoLineFault(const std::string& text, const std::string& what);

std::string helpText();
std::string versionText();

}  // namespace melkaronctl
