#include "melkaron/core/codefile.h"

#include <cstring>

#include "melkaron/core/gbk.h"
#include "melkaron/core/texts.h"

namespace melkaron {

namespace {

static_assert(sizeof(kInfraredCodeMarker) == kCodeMarkerSize + 1);
static_assert(sizeof(kSerialCodeMarker) == kCodeMarkerSize + 1);
static_assert(sizeof(CQVDATA::crs_ext) == kSerialExtSize);
static_assert(sizeof(CQVDATA::ir_code) >= kCodeCount && sizeof(CQVDATA::crs_code) >= kCodeCount);
static_assert(sizeof(CQVDATA::key_name) / sizeof(CQVDATA::key_name[0]) == kCodeCount);

constexpr int kInfraredUnchecked = 32;

// Key-function names of the code tables in English, after the meanings of
// the record's Chinese key_name entries.
const char* const kKeyNamesEnglish[kCodeCount] = {
    "User code",
    "Mic volume +",
    "Mic volume -",
    "Effect volume +",
    "Effect volume -",
    "Center volume +",
    "Center volume -",
    "Next effect",
    "Effect reset",
    "Previous effect",
    "Music volume +",
    "Music volume -",
    "Subwoofer +",
    "Subwoofer -",
    "Key up",
    "Key down",
    "b7",
    "b6",
    "b5",
    "b4",
    "b3",
    "b2",
    "b1",
    "0",
    "#1",
    "#2",
    "#3",
    "#4",
    "#5",
    "#6",
    "#7",
    "Music mute",
    "Power-on effect",
    "User program 1",
    "User program 2",
    "User program 3",
    "User program 4",
    "User program 5",
    "User program 6",
    "User program 7",
    "User program 8",
    "User program 9",
    "User program 10",
    "Effect preset 1",
    "Effect preset 2",
    "Effect preset 3",
    "Effect preset 4",
    "Effect preset 5",
};

FileResult checkCodeFile(const QByteArray& data, FileKind kind, const char* marker, int size) {
    QVector<FileFault> faults;
    if (data.size() != size) faults << sizeFault(data.size(), size);
    checkMark(data, QByteArray(marker, kCodeMarkerSize), 0, &faults);
    if (faults.isEmpty()) return FileResult::success();
    return FileResult::refused(kind, QString::fromLatin1(kCodeFileFormatError), faults);
}

}  // namespace

QByteArray encodeInfraredCodeFile(const CQVDATA& record) {
    QByteArray out(kInfraredCodeMarker, kCodeMarkerSize);
    out.append(reinterpret_cast<const char*>(record.ir_code), kCodeCount);
    return out;
}

QByteArray encodeSerialCodeFile(const CQVDATA& record) {
    QByteArray out(kSerialCodeMarker, kCodeMarkerSize);
    out.append(reinterpret_cast<const char*>(record.crs_ext), kSerialExtSize);
    out.append(reinterpret_cast<const char*>(record.crs_code), kCodeCount);
    return out;
}

FileResult decodeInfraredCodeFile(const QByteArray& data, CQVDATA& record) {
    if (FileResult r = checkCodeFile(data, FileKind::InfraredCodes, kInfraredCodeMarker,
                                     kInfraredCodeFileSize);
        !r) {
        return r;
    }
    std::memcpy(record.ir_code, data.constData() + kCodeMarkerSize, kCodeCount);
    return FileResult::success();
}

FileResult decodeSerialCodeFile(const QByteArray& data, CQVDATA& record) {
    if (FileResult r =
            checkCodeFile(data, FileKind::SerialCodes, kSerialCodeMarker, kSerialCodeFileSize);
        !r) {
        return r;
    }
    std::memcpy(record.crs_ext, data.constData() + kCodeMarkerSize, kSerialExtSize);
    std::memcpy(record.crs_code, data.constData() + kCodeMarkerSize + kSerialExtSize, kCodeCount);
    return FileResult::success();
}

FileResult saveInfraredCodeFile(const QString& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeInfraredCodeFile(record));
}

FileResult saveSerialCodeFile(const QString& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeSerialCodeFile(record));
}

FileResult loadInfraredCodeFile(const QString& path, CQVDATA& record) {
    QByteArray data;
    if (FileResult r = readFixedSizeFile(path, kInfraredCodeFileSize, FileKind::InfraredCodes,
                                         QString::fromLatin1(kCodeFileFormatError), data);
        !r) {
        return r;
    }
    return decodeInfraredCodeFile(data, record);
}

FileResult loadSerialCodeFile(const QString& path, CQVDATA& record) {
    QByteArray data;
    if (FileResult r = readFixedSizeFile(path, kSerialCodeFileSize, FileKind::SerialCodes,
                                         QString::fromLatin1(kCodeFileFormatError), data);
        !r) {
        return r;
    }
    return decodeSerialCodeFile(data, record);
}

QVector<DuplicateCode> findDuplicateCodes(const uint8_t* codes, CodeTable table) {
    QVector<DuplicateCode> found;
    if (!codes) return found;
    auto checked = [table](int i) {
        return !(table == CodeTable::Infrared && i == kInfraredUnchecked);
    };
    for (int i = 1; i < kCodeCount; ++i) {
        if (!checked(i)) continue;
        for (int j = i + 1; j < kCodeCount; ++j) {
            if (checked(j) && codes[i] == codes[j]) found.append({i, j});
        }
    }
    return found;
}

uint8_t parseHexByte(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    auto digit = [&text, n](qsizetype at) {
        if (at >= n) return -1;
        const char16_t c = text[at].unicode();
        if (c >= u'0' && c <= u'9') return int(c - u'0');
        if (c >= u'a' && c <= u'f') return int(c - u'a' + 10);
        if (c >= u'A' && c <= u'F') return int(c - u'A' + 10);
        return -1;
    };
    if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        digit(i + 2) >= 0) {
        i += 2;
    }
    // The low 8 bits of a number depend only on the low 8 bits of its
    // prefix, so overlong input cannot overflow.
    unsigned value = 0;
    for (int d; (d = digit(i)) >= 0; ++i) value = (value * 16 + unsigned(d)) & 0xFF;
    if (negative) value = (0x100 - value) & 0xFF;
    return static_cast<uint8_t>(value);
}

QString keyName(const CQVDATA& record, int code, bool english) {
    if (code < 0 || code >= kCodeCount) return {};
    if (english) return QString::fromLatin1(kKeyNamesEnglish[code]);
    return fromGbk(record.key_name[code], sizeof record.key_name[code]);
}

QString duplicateCodesText(const QVector<DuplicateCode>& duplicates, const CQVDATA& record) {
    if (duplicates.isEmpty()) return {};
    const bool english = isEnglish();
    QString text = textIn(kTextDuplicateCodes, english);
    for (qsizetype n = 0; n < duplicates.size(); ++n) {
        text += QStringLiteral("%1:(%2)  (%3)\r\n")
                    .arg(n)
                    .arg(keyName(record, duplicates[n].first, english),
                         keyName(record, duplicates[n].second, english));
    }
    return text;
}

}  // namespace melkaron
