// What melkaronctl knows about the record without a port: the parameters
// `set` can change (the program's parameter table), the read-back as JSON,
// names in both languages.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "melkaron/core/params.h"
#include "senlink/senlink.h"

namespace melkaronctl {

// A parameter `set` can change, with the range a user may give it.
struct Param {
    const melkaron::ParamDef* def = nullptr;
    QString name;
    int code = 0;
    uint8_t index = 0;
    int min = 0;
    int max = 0;
    melkaron::Limit cap = melkaron::Limit::None;

    int load(const CQVDATA& d) const { return melkaron::paramValue(d, *def); }
};

// Null when the name is no parameter; error then says why (unknown member,
// index out of range).
std::optional<Param> resolveParam(const QString& name, QString* error);

// Every name `set` accepts with its range, one per line, for --help.
QStringList paramHelpLines();

// Decimal integer with an optional sign and nothing else.
std::optional<int> parseDecimal(const QString& text);
// A byte as decimal or 0x-hex (0..255).
std::optional<int> parseByte(const QString& text);

// The live record as `state` prints it.
QJsonObject stateJson(const CQVDATA& d);

// Names in the language chosen with --lang, as UTF-8 text.
QString echoName(const CQVDATA& d, int kind, bool english);
QString reverbName(const CQVDATA& d, int kind, bool english);

// A program name as printed: GBK decoded, trailing blanks removed.
QString programName(const char* field, int size);

// Text from the unit or a file as printed: control characters (C0, DEL, C1)
// as \xNN, so that a terminal shows them instead of acting on them.
QString shownText(const QString& text);
// A JSON document as printed. Qt escapes the C0 controls and leaves DEL and
// C1 raw; these go out as \u escapes too.
QByteArray jsonText(const QJsonDocument& doc);

// The duplicate-code lines of the code pages, one per pair, in the
// language chosen; empty when there is none.
QStringList duplicateLines(const uint8_t* codes, bool infrared, const CQVDATA& names, bool english);

}  // namespace melkaronctl
