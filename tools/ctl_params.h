// What melkaronctl knows about the record without a port: the members that
// `set` can change, the read-back as JSON, the echo/reverb change, names in
// both languages and the byte layouts of names, logo and passwords.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "senlink/senlink.h"

namespace melkaronctl {

// The record member that caps a value besides its own range; known only
// after the unit's state was read.
enum class Cap { None, MicMaxVol, EffMaxVol, MusicMaxVol, SubwMaxVol, CenterTrimA, ExcGain };

// One member `set` can change, resolved from its name.
struct Param {
    QString name;  // as the user wrote it, normalised ("mic_eq_gain[2]")
    int code = 0;
    uint8_t index = 0;
    int min = 0;
    int max = 0;
    Cap cap = Cap::None;
    // Stores the value into the record in the form SendParam reads it.
    std::function<void(CQVDATA&, int)> store;
    // The value as the record holds it now (for read-back checks).
    std::function<int(const CQVDATA&)> load;
};

// Null when the name is not a member with a parameter code; error then says
// why (unknown member, index out of range).
std::optional<Param> ResolveParam(const QString& name, QString* error);

// Every name `set` accepts with its range, one per line, for --help.
QStringList ParamHelpLines();

// The cap's current value in the record and its member name; nullopt for
// Cap::None.
std::optional<int> CapValue(const CQVDATA& d, Cap cap);
QString CapName(Cap cap);

// Decimal integer with an optional sign and nothing else.
std::optional<int> ParseDecimal(const QString& text);
// A byte as decimal or 0x-hex (0..255).
std::optional<int> ParseByte(const QString& text);

// The live record as `state` prints it.
QJsonObject StateJson(const CQVDATA& d);

// The panel's echo/reverb change to the kinds echo and reverb, taken one
// combo at a time in an order that never passes "both off".
struct EffectChange {
    uint8_t type;
    int ratio;
    bool echoChanged;
};
EffectChange PlanEffectChange(uint8_t oldType, int oldRatio, int echo, int reverb);

// Names in the language chosen with --lang, as UTF-8 text.
QString EchoName(const CQVDATA& d, int kind, bool english);
QString ReverbName(const CQVDATA& d, int kind, bool english);
QString KeyName(const CQVDATA& d, int code, bool english);

// A program name as printed: GBK decoded, trailing blanks removed.
QString ProgramName(const char* field, int size);

// The duplicate-code lines of the code pages, one per pair, in the
// language chosen; empty when there is none.
QStringList DuplicateLines(const uint8_t* codes, bool infrared, const CQVDATA& names, bool english);

// A logo line as the system page sends it: at most 20 bytes, bit 7 cleared,
// padded with spaces to 20.
QByteArray LogoLine(const QByteArray& gbk);

// The administrator password change payload: 56 3E 00 00, old and new
// password of 4 bytes each, missing characters as spaces.
QByteArray AdminChangePayload(const QByteArray& oldPassword, const QByteArray& newPassword);

}  // namespace melkaronctl
