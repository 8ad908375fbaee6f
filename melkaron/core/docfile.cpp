#include "melkaron/core/docfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "melkaron/core/edittarget.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/lebytes.h"
#include "melkaron/core/recordcheck.h"

namespace melkaron {

namespace {

constexpr char kSignature[4] = {'O', 'R', 'V', 'E'};
constexpr uint8_t kFormatByte = 1;

enum class Use { Restore, Discard };

class DocWriter {
public:
    QByteArray out;

    bool byte(const uint8_t& v, Use) {
        out.append(static_cast<char>(v));
        return true;
    }
    bool int32(const int32_t& v, Use) {
        appendI32(out, v);
        return true;
    }
    bool raw(const char* p, int n, Use) {
        out.append(p, n);
        return true;
    }
    bool formatByte() { return byte(kFormatByte, Use::Discard); }
    bool signature() { return raw(kSignature, 4, Use::Discard); }
};

// Reads field by field; a field that does not fit in what is left fails
// whole, so the record never takes part of one.
class DocReader {
public:
    explicit DocReader(const QByteArray& data) : data_(data) {}

    bool byte(uint8_t& v, Use use) {
        if (!has(1)) return false;
        if (use == Use::Restore) v = static_cast<uint8_t>(data_[pos_]);
        pos_ += 1;
        return true;
    }
    bool int32(int32_t& v, Use use) {
        if (!has(4)) return false;
        if (use == Use::Restore) v = loadI32(data_.constData() + pos_);
        pos_ += 4;
        return true;
    }
    bool raw(char* p, int n, Use use) {
        if (!has(n)) return false;
        if (use == Use::Restore) std::memcpy(p, data_.constData() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return true;
    }
    bool formatByte() {
        uint8_t ignored = 0;
        return byte(ignored, Use::Discard);
    }
    // Checked before the fields are read.
    bool signature() { return raw(nullptr, sizeof kSignature, Use::Discard); }
    qsizetype position() const { return pos_; }

private:
    bool has(qsizetype n) const { return data_.size() - pos_ >= n; }

    const QByteArray& data_;
    qsizetype pos_ = 0;
};

// The file's fields in order; R is CQVDATA or const CQVDATA to match the visitor.
template <class R, class V>
bool visitDocument(R& r, V& v) {
    constexpr Use keep = Use::Restore;
    constexpr Use drop = Use::Discard;
    bool ok = v.byte(r.model, keep) && v.byte(r.unit_addr, keep) && v.formatByte() &&
              v.formatByte() && v.signature() && v.byte(r.sys_flags1, keep);
    for (int i = 0; ok && i < kProgramSlots; ++i) {
        ok = v.int32(r.prog_used[i], drop) && v.raw(r.prog_name[i], 17, drop);
    }
    ok = ok && v.byte(r.prog_spare, keep) && v.int32(r.cur_prog, drop) &&
         v.int32(r.mic_vol, keep) && v.int32(r.mic_init_vol, keep) &&
         v.int32(r.mic_max_vol, keep) && v.int32(r.mic_gate, keep) && v.int32(r.eff_vol, keep) &&
         v.int32(r.eff_init_vol, keep) && v.int32(r.eff_max_vol, keep) &&
         v.byte(r.eff_type, keep) && v.int32(r.effsub_sel, keep) && v.int32(r.eff_ratio, keep);
    for (int i = 0; ok && i < kEffSubCount; ++i) ok = v.int32(r.effsub_val[i], keep);
    ok = ok && v.int32(r.mic_switch, keep) && v.int32(r.music_vol, keep) &&
         v.int32(r.music_init_vol, keep) && v.int32(r.music_max_vol, keep) &&
         v.int32(r.subw_vol, keep) && v.int32(r.subw_init_vol, keep) &&
         v.int32(r.subw_max_vol, keep) && v.int32(r.music_balance, keep) &&
         v.int32(r.music_eq_gain1, keep) && v.int32(r.music_eq_gain2, keep) &&
         v.int32(r.music_gate, keep) && v.int32(r.pitch, keep) && v.int32(r.subw_freq, keep) &&
         v.byte(r.sys_flags0, keep) && v.int32(r.center_trim_b, keep) &&
         v.int32(r.center_trim_a, keep);
    for (int i = 0; ok && i < 4; ++i) ok = v.int32(r.mic_eq_freq[i], keep);
    return ok;
}

constexpr int kSignatureOffset = 4;
constexpr int kLastModel = 6;

// Where each restored field of the original layout sits in the record.
class HeadFields {
public:
    explicit HeadFields(const CQVDATA& r) : base_(reinterpret_cast<const char*>(&r)) {}

    std::vector<int> offsets;

    bool byte(const uint8_t& v, Use use) { return note(&v, use); }
    bool int32(const int32_t& v, Use use) { return note(&v, use); }
    bool raw(const char* p, int, Use use) { return note(p, use); }
    bool formatByte() { return true; }
    bool signature() { return true; }

private:
    bool note(const void* p, Use use) {
        if (use == Use::Restore) {
            offsets.push_back(static_cast<int>(static_cast<const char*>(p) - base_));
        }
        return true;
    }

    const char* base_;
};

bool inHead(const ParamDef& p) {
    static const std::vector<int> offsets = [] {
        const auto record = std::make_unique<CQVDATA>();
        HeadFields fields(*record);
        visitDocument(static_cast<const CQVDATA&>(*record), fields);
        return fields.offsets;
    }();
    return std::find(offsets.begin(), offsets.end(), int{p.field.offset}) != offsets.end();
}

// The values the original layout carries and checks, by the parameter table.
const std::vector<ParamId>& headParams() {
    static const std::vector<ParamId> ids = [] {
        std::vector<ParamId> list;
        for (const ParamDef& p : allParams()) {
            if (inHead(p) && !onWhenNonzero(p.id)) list.push_back(p.id);
        }
        return list;
    }();
    return ids;
}

QVector<FileFault> checkHead(const CQVDATA& d) {
    QVector<FileFault> faults;
    if (d.model > kLastModel)
        faults << memberFault("model", "Unit model", "设备型号", d.model, 0, kLastModel);
    if (!effectTypeValid(d.eff_type)) faults << effectTypeFault(d.eff_type);
    if (d.effsub_sel < 0 || d.effsub_sel >= kEffSubCount) {
        faults << memberFault("effsub_sel", "Selected effect value", "所选效果参数", d.effsub_sel,
                              0, kEffSubCount - 1);
    }
    faults << checkParams(d, headParams());
    return faults;
}

uint16_t loadU16(const char* p) {
    const auto b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

void appendU16(QByteArray& out, uint16_t v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

const ParamDef* extensionParam(int code, int index) {
    for (ParamId id : documentExtensionParams()) {
        const ParamDef& p = param(id);
        if (p.code == code && p.index == index) return &p;
    }
    return nullptr;
}

QString tagText(int code, int index) {
    return QStringLiteral("0x%1/%2").arg(code, 4, 16, QLatin1Char('0')).arg(index);
}

FileFault extensionFault(const QString& member, const char* labelEn, const char* labelZh,
                         qint64 value, const QString& allowedEn, const QString& allowedZh) {
    FileFault f;
    f.kind = FileFault::Kind::Value;
    f.actual = value;
    f.member = member;
    f.labelEn = QString::fromUtf8(labelEn);
    f.labelZh = QString::fromUtf8(labelZh);
    f.allowedEn = allowedEn;
    f.allowedZh = allowedZh;
    return f;
}

struct ExtensionValue {
    const ParamDef* param;
    int32_t value;
};

// The extension after the original layout: faults of its frame (size,
// version, checksum) are returned, and nothing is read past them; faults of
// its entries go to entryFaults, to be told with the layout's own.
QVector<FileFault> readExtension(const QByteArray& data, std::vector<ExtensionValue>* values,
                                 QVector<FileFault>* entryFaults) {
    const qint64 size = data.size();
    const QByteArray mark(kDocumentExtensionMark, 4);
    // Bytes after the layout that are not ours: not a document of any kind.
    if (data.mid(kDocumentFileSize, mark.size()) != mark) {
        return {sizeFault(size, kDocumentFileSize)};
    }
    const qint64 least = kDocumentFileSize + kDocumentExtensionHead + kDocumentExtensionCheck;
    if (size < least) return {sizeFault(size, least)};
    const char* head = data.constData() + kDocumentFileSize;
    // A later version may lay its entries out otherwise: nothing more is read.
    const uint16_t version = loadU16(head + 4);
    if (version != kDocumentExtensionVersion) {
        const QString known = QString::number(kDocumentExtensionVersion);
        return {extensionFault(QStringLiteral("extension version"), "Document extension version",
                               "文档扩展版本", version, known, known)};
    }
    const int count = loadU16(head + 6);
    const qint64 expected = least + qint64{count} * kDocumentExtensionEntry;
    if (size != expected) return {sizeFault(size, expected)};
    const qsizetype checked = data.size() - kDocumentExtensionCheck;
    const auto stored = static_cast<uint32_t>(loadI32(data.constData() + checked));
    const uint32_t sum = crc32(QByteArrayView(data).first(checked));
    if (stored != sum) {
        const QString allowed = QStringLiteral("0x%1").arg(sum, 8, 16, QLatin1Char('0'));
        return {extensionFault(QStringLiteral("extension checksum"), "Document checksum",
                               "文档校验和", stored, allowed, allowed)};
    }

    QVector<FileFault>& faults = *entryFaults;
    const char* entry = head + kDocumentExtensionHead;
    for (int i = 0; i < count; ++i, entry += kDocumentExtensionEntry) {
        const int code = loadU16(entry);
        const int index = loadU16(entry + 2);
        const int32_t value = loadI32(entry + 4);
        const ParamDef* p = extensionParam(code, index);
        if (!p) {
            faults << extensionFault(tagText(code, index), "Unknown setting", "未知设置", value,
                                     QStringLiteral("a setting of this program's panel"),
                                     QStringLiteral("本程序面板上的设置"));
            continue;
        }
        const bool twice = std::any_of(values->begin(), values->end(),
                                       [p](const ExtensionValue& v) { return v.param == p; });
        if (twice) {
            faults << extensionFault(QString::fromLatin1(p->name), "Setting stored twice",
                                     "重复存储的设置", value, QStringLiteral("once"),
                                     QStringLiteral("一次"));
            continue;
        }
        if (!onWhenNonzero(p->id) && !recordValueValid(*p, value)) {
            faults << valueFault(*p, value);
        }
        values->push_back({p, value});
    }
    return {};
}

}  // namespace

const std::vector<ParamId>& documentExtensionParams() {
    static const std::vector<ParamId> ids = [] {
        std::vector<ParamId> list;
        for (const EditTarget& t : liveTargets()) {
            if (t.isParam() && !inHead(param(t.param()))) list.push_back(t.param());
        }
        return list;
    }();
    return ids;
}

uint32_t crc32(QByteArrayView data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray encodeDocument(const CQVDATA& record) {
    const std::vector<ParamId>& extension = documentExtensionParams();
    DocWriter writer;
    writer.out.reserve(kDocumentFileSize + kDocumentExtensionHead +
                       static_cast<int>(extension.size()) * kDocumentExtensionEntry +
                       kDocumentExtensionCheck);
    visitDocument(record, writer);
    QByteArray& out = writer.out;
    out.append(kDocumentExtensionMark, 4);
    appendU16(out, kDocumentExtensionVersion);
    appendU16(out, static_cast<uint16_t>(extension.size()));
    for (ParamId id : extension) {
        const ParamDef& p = param(id);
        appendU16(out, static_cast<uint16_t>(p.code));
        appendU16(out, p.index);
        appendI32(out, paramValue(record, p));
    }
    appendI32(out, static_cast<int32_t>(crc32(out)));
    return out;
}

FileResult decodeDocument(const QByteArray& data, CQVDATA& record) {
    auto refused = [](const QVector<FileFault>& faults) {
        return FileResult::refused(FileKind::Document, QString::fromLatin1(kUnexpectedFileFormat),
                                   faults);
    };
    QVector<FileFault> faults;
    if (data.size() < kDocumentFileSize) faults << sizeFault(data.size(), kDocumentFileSize);
    checkMark(data, QByteArray(kSignature, sizeof kSignature), kSignatureOffset, &faults);
    std::vector<ExtensionValue> extension;
    QVector<FileFault> entryFaults;
    if (faults.isEmpty() && data.size() > kDocumentFileSize) {
        faults << readExtension(data, &extension, &entryFaults);
    }
    if (!faults.isEmpty()) return refused(faults);

    // Read aside: a refused file leaves the record as it was.
    auto loaded = std::make_unique<CQVDATA>(record);
    loaded->InitData();
    DocReader reader(data);
    visitDocument(*loaded, reader);
    faults = checkHead(*loaded) + entryFaults;
    if (!faults.isEmpty()) return refused(faults);
    for (const ExtensionValue& v : extension) writeField(*loaded, v.param->field, v.value);
    record = *loaded;
    return FileResult::success();
}

FileResult saveDocument(const QString& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeDocument(record));
}

FileResult loadDocument(const QString& path, CQVDATA& record) {
    QByteArray data;
    qint64 whole = 0;
    if (FileResult r = readFileHead(path, kDocumentMaxSize, data, &whole); !r) return r;
    if (whole > kDocumentMaxSize) {
        return FileResult::refused(FileKind::Document, QString::fromLatin1(kUnexpectedFileFormat),
                                   {sizeFault(whole, kDocumentFileSize)});
    }
    return decodeDocument(data, record);
}

QString suggestedDocumentName(const CQVDATA& record, const QDate& today) {
    QString name;
    const int slot = record.cur_prog;
    if (slot >= 0 && slot < kProgramSlots && record.prog_used[slot] != 0) {
        name = fromGbk(record.prog_name[slot], sizeof record.prog_name[slot]);
    }
    // Letters and digits of any script, and a few signs every system takes.
    QString safe;
    for (const QChar c : name) {
        const bool keep = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
                          c == QLatin1Char('.') || c == QLatin1Char('(') || c == QLatin1Char(')');
        safe += keep ? c : QLatin1Char(' ');
    }
    safe = safe.simplified();
    // No hidden file, and no name ending in a dot (Windows drops it).
    while (safe.startsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char('.'))) {
        safe = safe.startsWith(QLatin1Char('.')) ? safe.mid(1) : safe.chopped(1);
        safe = safe.trimmed();
    }
    if (safe.isEmpty()) {
        return QStringLiteral("Melkaron %1").arg(today.toString(Qt::ISODate));
    }
    return safe;
}

}  // namespace melkaron
