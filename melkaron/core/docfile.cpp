#include "melkaron/core/docfile.h"

#include <cstring>
#include <memory>
#include <vector>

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

// The values the file carries, by the parameter table.
const std::vector<ParamId>& documentParams() {
    static const std::vector<ParamId> ids = [] {
        using P = ParamId;
        std::vector<ParamId> list = {
            P::MicVol,       P::MicInitVol,   P::MicMaxVol,   P::MicGate,    P::EffVol,
            P::EffInitVol,   P::EffMaxVol,    P::EffRatio,    P::MusicVol,   P::MusicInitVol,
            P::MusicMaxVol,  P::SubwVol,      P::SubwInitVol, P::SubwMaxVol, P::MusicBalance,
            P::MusicEqGain1, P::MusicEqGain2, P::MusicGate,   P::Pitch,      P::SubwFreq,
            P::CenterTrimB,  P::CenterTrimA,  P::MicEqFreq1,  P::MicEqFreq2, P::MicEqFreq3,
        };
        for (int i = 0; i < kEffSubCount; ++i) list.push_back(effectSubParam(i));
        return list;
    }();
    return ids;
}

QVector<FileFault> checkDocument(const CQVDATA& d) {
    QVector<FileFault> faults;
    if (d.model > kLastModel)
        faults << memberFault("model", "Unit model", "设备型号", d.model, 0, kLastModel);
    if (!effectTypeValid(d.eff_type)) faults << effectTypeFault(d.eff_type);
    if (d.effsub_sel < 0 || d.effsub_sel >= kEffSubCount) {
        faults << memberFault("effsub_sel", "Selected effect value", "所选效果参数", d.effsub_sel,
                              0, kEffSubCount - 1);
    }
    faults << checkParams(d, documentParams());
    return faults;
}

}  // namespace

QByteArray encodeDocument(const CQVDATA& record) {
    DocWriter writer;
    writer.out.reserve(kDocumentFileSize);
    visitDocument(record, writer);
    return writer.out;
}

FileResult decodeDocument(const QByteArray& data, CQVDATA& record) {
    auto refused = [](const QVector<FileFault>& faults) {
        return FileResult::refused(FileKind::Document, QString::fromLatin1(kUnexpectedFileFormat),
                                   faults);
    };
    QVector<FileFault> faults;
    if (data.size() != kDocumentFileSize) faults << sizeFault(data.size(), kDocumentFileSize);
    checkMark(data, QByteArray(kSignature, sizeof kSignature), kSignatureOffset, &faults);
    if (!faults.isEmpty()) return refused(faults);

    // Read aside: a refused file leaves the record as it was.
    auto loaded = std::make_unique<CQVDATA>(record);
    loaded->InitData();
    DocReader reader(data);
    visitDocument(*loaded, reader);
    faults = checkDocument(*loaded);
    if (!faults.isEmpty()) return refused(faults);
    record = *loaded;
    return FileResult::success();
}

FileResult saveDocument(const QString& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeDocument(record));
}

FileResult loadDocument(const QString& path, CQVDATA& record) {
    QByteArray data;
    if (FileResult r = readFixedSizeFile(path, kDocumentFileSize, FileKind::Document,
                                         QString::fromLatin1(kUnexpectedFileFormat), data);
        !r) {
        return r;
    }
    return decodeDocument(data, record);
}

}  // namespace melkaron
