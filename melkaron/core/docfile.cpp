#include "melkaron/core/docfile.h"

#include <algorithm>
#include <cstring>

#include "melkaron/core/lebytes.h"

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

    bool signatureMatched = true;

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
    // Compares every byte but reads all four, like the rest of the file.
    bool signature() {
        for (char expected : kSignature) {
            if (!has(1)) return false;
            if (data_[pos_] != expected) signatureMatched = false;
            pos_ += 1;
        }
        return true;
    }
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

// effsub_sel indexes the 51 sub-parameter arrays; a file must not steer it
// outside them.
void makeSelectionSafe(CQVDATA& record) {
    record.effsub_sel = std::clamp<int32_t>(record.effsub_sel, 0, kEffSubCount - 1);
}

}  // namespace

QByteArray encodeDocument(const CQVDATA& record) {
    DocWriter writer;
    writer.out.reserve(kDocumentFileSize);
    visitDocument(record, writer);
    return writer.out;
}

FileResult decodeDocument(const QByteArray& data, CQVDATA& record, FileCheck* check) {
    record.InitData();
    DocReader reader(data);
    const bool complete = visitDocument(record, reader);
    makeSelectionSafe(record);
    if (check) *check = {complete, reader.signatureMatched};
    if (!complete) {
        return FileResult::formatError(
            QString::fromLatin1(kUnexpectedFileFormat),
            QStringLiteral("the file ends after %1 bytes; a document file has %2 (field at "
                           "offset %3 missing)")
                .arg(data.size())
                .arg(kDocumentFileSize)
                .arg(reader.position()));
    }
    if (!reader.signatureMatched) record.InitData();
    return FileResult::success();
}

FileResult saveDocument(const QString& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeDocument(record));
}

FileResult loadDocument(const QString& path, CQVDATA& record, FileCheck* check) {
    QByteArray data;
    if (FileResult opened = readFileHead(path, kDocumentFileSize, data); !opened) return opened;
    return decodeDocument(data, record, check);
}

}  // namespace melkaron
