#include "tools/ctl_params.h"

#include <QJsonArray>
#include <QRegularExpression>

#include "melkaron/core/codefile.h"
#include "melkaron/core/gbk.h"

namespace melkaronctl {

namespace {

// A user gives what the dialogs let him type where that is narrower than the
// spin's range (the subwoofer maximum).
Param paramOf(const melkaron::ParamDef& def) {
    Param p;
    p.def = &def;
    p.name = QString::fromLatin1(def.name);
    p.code = def.code;
    p.index = def.index;
    const melkaron::Range typed = melkaron::typedRange(melkaron::catalogueRecord(), def);
    const bool narrower = def.typed.kind != melkaron::TypedRule::Kind::None &&
                          (typed.lo > def.min || typed.hi < def.max) &&
                          def.limit == melkaron::Limit::None;
    p.min = narrower ? typed.lo : def.min;
    p.max = narrower ? typed.hi : def.max;
    p.cap = def.limit;
    return p;
}

}  // namespace

std::optional<Param> resolveParam(const QString& name, QString* error) {
    const QByteArray latin = name.toLatin1();
    if (const melkaron::ParamDef* def =
            melkaron::findParam(std::string_view(latin.constData(), latin.size()))) {
        return paramOf(*def);
    }
    // An indexed member with an index it does not have.
    static const QRegularExpression indexed(QStringLiteral("^([a-z_]+)\\[([0-9]{1,3})\\]$"));
    if (const auto m = indexed.match(name); m.hasMatch()) {
        const QString base = m.captured(1);
        int lo = -1;
        int hi = -1;
        for (const melkaron::ParamDef& p : melkaron::allParams()) {
            const QString n = QString::fromLatin1(p.name);
            const auto pm = indexed.match(n);
            if (!pm.hasMatch() || pm.captured(1) != base) continue;
            const int i = pm.captured(2).toInt();
            lo = lo < 0 ? i : std::min(lo, i);
            hi = std::max(hi, i);
        }
        if (lo >= 0) {
            if (error) {
                *error = QStringLiteral("%1: index %2 is outside %3..%4")
                             .arg(base, m.captured(2))
                             .arg(lo)
                             .arg(hi);
            }
            return std::nullopt;
        }
    }
    if (error) *error = QStringLiteral("%1 is not a member with a parameter code").arg(name);
    return std::nullopt;
}

QStringList paramHelpLines() {
    static const QRegularExpression indexed(QStringLiteral("^([a-z_]+)\\[([0-9]+)\\]$"));
    QStringList lines;
    const auto& all = melkaron::allParams();
    for (size_t i = 0; i < all.size();) {
        const QString name = QString::fromLatin1(all[i].name);
        const auto m = indexed.match(name);
        if (!m.hasMatch()) {
            const Param p = paramOf(all[i]);
            QString line = QStringLiteral("%1 %2..%3").arg(name).arg(p.min).arg(p.max);
            if (p.cap != melkaron::Limit::None) {
                line +=
                    QStringLiteral(", at most %1").arg(QLatin1String(melkaron::limitName(p.cap)));
            }
            lines << line;
            ++i;
            continue;
        }
        // One line for a family of indexed members.
        const QString base = m.captured(1);
        const int first = m.captured(2).toInt();
        int last = first;
        QStringList ranges;
        size_t j = i;
        for (; j < all.size(); ++j) {
            const auto mj = indexed.match(QString::fromLatin1(all[j].name));
            if (!mj.hasMatch() || mj.captured(1) != base) break;
            last = mj.captured(2).toInt();
            const Param p = paramOf(all[j]);
            const QString range = QStringLiteral("%1..%2").arg(p.min).arg(p.max);
            if (!ranges.contains(range)) ranges << range;
        }
        const QString letter = base == QLatin1String("effsub_val")       ? QStringLiteral("S")
                               : base == QLatin1String("lock_mask_unit") ? QStringLiteral("B")
                                                                         : QStringLiteral("N");
        const QString range = base == QLatin1String("effsub_val")
                                  ? QStringLiteral("the sub-parameter's range")
                                  : ranges.join(QStringLiteral(", "));
        lines << QStringLiteral("%1[%2] %3 (%2 = %4-%5)")
                     .arg(base, letter, range)
                     .arg(first)
                     .arg(last);
        i = j;
    }
    return lines;
}

std::optional<int> parseDecimal(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    return text.toInt();
}

std::optional<int> parseByte(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^0[xX]([0-9a-fA-F]{1,2})$"));
    static const QRegularExpression dec(QStringLiteral("^[0-9]{1,3}$"));
    if (const auto m = hex.match(text); m.hasMatch()) return m.captured(1).toInt(nullptr, 16);
    if (dec.match(text).hasMatch()) {
        const int v = text.toInt();
        if (v <= 255) return v;
    }
    return std::nullopt;
}

QJsonObject stateJson(const CQVDATA& d) {
    QJsonObject o;
    // Every plain member of the parameter table...
    for (const melkaron::ParamDef& def : melkaron::allParams()) {
        const QString name = QString::fromLatin1(def.name);
        if (def.field.type != melkaron::FieldRef::Type::Int || name.contains(QLatin1Char('[')) ||
            name.contains(QLatin1Char('.'))) {
            continue;
        }
        o.insert(name, melkaron::paramValue(d, def));
    }
    // ...and the state the table does not send.
    o.insert(QStringLiteral("eff_type"), d.eff_type);
    o.insert(QStringLiteral("eff_prev_type"), d.eff_prev_type);
    o.insert(QStringLiteral("effsub_sel"), d.effsub_sel);
    o.insert(QStringLiteral("cur_preset"), d.cur_preset);
    o.insert(QStringLiteral("music_eq_gain3_copy"), d.music_eq_gain3_copy);
    o.insert(QStringLiteral("sys_flags0"), d.sys_flags0);
    o.insert(QStringLiteral("sys_flags1"), d.sys_flags1);
    o.insert(QStringLiteral("panel_unlocked"), d.panel_unlocked);
    auto array = [](const auto* values, int count) {
        QJsonArray a;
        for (int i = 0; i < count; ++i) a.append(static_cast<int>(values[i]));
        return a;
    };
    o.insert(QStringLiteral("effsub_val"), array(d.effsub_val, kEffSubCount));
    o.insert(QStringLiteral("mic_eq_gain"), array(d.mic_eq_gain, 5));
    o.insert(QStringLiteral("mic_eq_freq"), array(d.mic_eq_freq, 5));
    o.insert(QStringLiteral("lock_mask"), array(d.lock_mask, 2));
    o.insert(QStringLiteral("lock_mask_unit"), array(d.lock_mask_unit, 2));
    return o;
}

QString echoName(const CQVDATA& d, int kind, bool english) {
    if (kind < 0 || kind >= 50) return {};
    return melkaron::fromGbk(english ? d.echo_name[kind] : d.echo_name_cn[kind], 30);
}

QString reverbName(const CQVDATA& d, int kind, bool english) {
    if (kind < 0 || kind >= 50) return {};
    return melkaron::fromGbk(english ? d.rev_name[kind] : d.rev_name_cn[kind], 30);
}

QString programName(const char* field, int size) {
    QString name = melkaron::fromGbk(field, size);
    while (name.endsWith(QLatin1Char(' '))) name.chop(1);
    return name;
}

QString shownText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

QByteArray jsonText(const QJsonDocument& doc) {
    const QByteArray raw = doc.toJson(QJsonDocument::Indented);
    QByteArray out;
    out.reserve(raw.size());
    // Outside strings JSON has only printable ASCII: every such byte is
    // inside one, where the escape means the same character.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        const auto next = i + 1 < raw.size() ? static_cast<unsigned char>(raw[i + 1]) : 0;
        if (b == 0x7F) {
            out += "\\u007f";
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += "\\u00" + QByteArray::number(next, 16).rightJustified(2, '0');
            ++i;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

QStringList duplicateLines(const uint8_t* codes, bool infrared, const CQVDATA& names,
                           bool english) {
    const auto pairs = melkaron::findDuplicateCodes(
        codes, infrared ? melkaron::CodeTable::Infrared : melkaron::CodeTable::Serial);
    QStringList lines;
    for (qsizetype n = 0; n < pairs.size(); ++n) {
        lines << QStringLiteral("%1:(%2)  (%3)")
                     .arg(n)
                     .arg(melkaron::keyName(names, pairs[n].first, english),
                          melkaron::keyName(names, pairs[n].second, english));
    }
    return lines;
}

}  // namespace melkaronctl
