/*
 * Turns the record into document bytes and back, using one field list, visitDocument, that drives
 * a writer, a bounds-checked reader and an offset recorder, so the save and load orders always
 * match and the set of head fields comes from the same list. Encoding writes the layout, then an
 * extension holding every live parameter the layout lacks, closed by a CRC-32 over all earlier
 * bytes. Decoding checks the frame first, reads into a reset copy, range-checks the head and
 * extension values, and writes the copy back only if every check passes. It also builds a
 * file-name suggestion from the selected program's GBK name.
 */
#include "melkaron/core/docfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "melkaron/core/edittarget.h"
#include "melkaron/core/gbk.h"
#include "melkaron/core/lebytes.h"
#include "melkaron/core/recordcheck.h"
#include "melkaron/core/textformat.h"

namespace melkaron {

namespace {

constexpr char kSignature[4] = {'O', 'R', 'V', 'E'};
// Written twice after the unit address; the reader skips both bytes without checking them.
constexpr uint8_t kFormatByte = 1;

// Restore fields are taken on read and noted by HeadFields. Discard fields are still written and
// take up their bytes, but they are skipped on read, so the record keeps the value InitData left.
enum class Use { Restore, Discard };

// Every method returns true, so visitDocument never stops early while writing.
class DocWriter {
public:
    Bytes out;

    bool byte(const uint8_t& v, Use) {
        out.push_back(v);
        return true;
    }
    bool int32(const int32_t& v, Use) {
        appendI32(out, v);
        return true;
    }
    bool raw(const char* p, int n, Use) {
        appendBytes(out, p, static_cast<std::size_t>(n));
        return true;
    }
    bool formatByte() { return byte(kFormatByte, Use::Discard); }
    bool signature() { return raw(kSignature, 4, Use::Discard); }
};

// Reads field by field; a field that does not fit in what is left fails
// whole, so the record never takes part of one.
class DocReader {
public:
    // Holds a reference, so the Bytes must outlive the reader.
    explicit DocReader(const Bytes& data) : data_(data) {}

    bool byte(uint8_t& v, Use use) {
        if (!has(1)) return false;
        if (use == Use::Restore) v = data_[pos_];
        pos_ += 1;
        return true;
    }
    bool int32(int32_t& v, Use use) {
        if (!has(4)) return false;
        if (use == Use::Restore) v = loadI32(data_.data() + pos_);
        pos_ += 4;
        return true;
    }
    bool raw(char* p, int n, Use use) {
        if (!has(n)) return false;
        if (use == Use::Restore) std::memcpy(p, data_.data() + pos_, static_cast<size_t>(n));
        pos_ += n;
        return true;
    }
    bool formatByte() {
        uint8_t ignored = 0;
        return byte(ignored, Use::Discard);
    }
    // Checked before the fields are read.
    bool signature() { return raw(nullptr, sizeof kSignature, Use::Discard); }
    std::size_t position() const { return pos_; }

private:
    // pos_ never exceeds the size, because each field advances it only after this check, so the
    // subtraction cannot wrap.
    bool has(int n) const { return data_.size() - pos_ >= static_cast<std::size_t>(n); }

    const Bytes& data_;
    std::size_t pos_ = 0;
};

// The file's fields in order; R is CQVDATA or const CQVDATA to match the visitor.
template <class R, class V>
bool visitDocument(R& r, V& v) {
    // The calls are chained with &&, so with DocReader the first field that does not fit ends the
    // walk and later fields keep their prior values; the loops test ok for the same reason.
    constexpr Use keep = Use::Restore;
    constexpr Use drop = Use::Discard;
    bool ok = v.byte(r.model, keep) && v.byte(r.unit_addr, keep) && v.formatByte() &&
              v.formatByte() && v.signature() && v.byte(r.sys_flags1, keep);
    // Program slots are written for the original readers but never read back: their used flags,
    // 17-byte names and cur_prog are all Discard.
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

// Equals the four single bytes written before the signature: model, unit address and the two
// format bytes.
constexpr int kSignatureOffset = 4;
// Highest model checkHead accepts; model is read through a uint8_t, so it needs no lower bound.
constexpr int kLastModel = 6;

// Where each restored field of the original layout sits in the record.
class HeadFields {
public:
    // Offsets are taken relative to this record, so only field addresses matter, never the values
    // it holds.
    explicit HeadFields(const CQVDATA& r) : base_(reinterpret_cast<const char*>(&r)) {}

    std::vector<int> offsets;

    bool byte(const uint8_t& v, Use use) { return note(&v, use); }
    bool int32(const int32_t& v, Use use) { return note(&v, use); }
    bool raw(const char* p, int, Use use) { return note(p, use); }
    // The format bytes and the signature have no record field, so they add no offset.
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
    // Built once, from a value-initialised record visited as const so that the const-reference
    // methods of HeadFields match; it holds the byte offset of each Restore field.
    static const std::vector<int> offsets = [] {
        const auto record = std::make_unique<CQVDATA>();
        HeadFields fields(*record);
        visitDocument(static_cast<const CQVDATA&>(*record), fields);
        return fields.offsets;
    }();
    // A parameter is in the head only when its field offset is one of these, so fields read with
    // Discard count as outside it.
    return std::find(offsets.begin(), offsets.end(), int{p.field.offset}) != offsets.end();
}

// The values the original layout carries and checks, by the parameter table.
const std::vector<ParamId>& headParams() {
    static const std::vector<ParamId> ids = [] {
        std::vector<ParamId> list;
        for (const ParamDef& p : allParams()) {
            // Parameters for which onWhenNonzero holds are left out of this range check, as
            // readExtension also does for its entries.
            if (inHead(p) && !onWhenNonzero(p.id)) list.push_back(p.id);
        }
        return list;
    }();
    return ids;
}

void append(std::vector<FileFault>& faults, const std::vector<FileFault>& more) {
    faults.insert(faults.end(), more.begin(), more.end());
}

// Makes three checks the parameter table lacks (model, effect type and selected effect index),
// then checks every headParams value; all faults are gathered rather than stopping at the first.
std::vector<FileFault> checkHead(const CQVDATA& d) {
    std::vector<FileFault> faults;
    if (d.model > kLastModel)
        faults.push_back(memberFault("model", "Unit model", "设备型号", d.model, 0, kLastModel));
    if (!effectTypeValid(d.eff_type)) faults.push_back(effectTypeFault(d.eff_type));
    if (d.effsub_sel < 0 || d.effsub_sel >= kEffSubCount) {
        faults.push_back(memberFault("effsub_sel", "Selected effect value", "所选效果参数",
                                     d.effsub_sel, 0, kEffSubCount - 1));
    }
    append(faults, checkParams(d, headParams()));
    return faults;
}

// Little-endian: bytes {0x34, 0x12} give 0x1234; appendU16 writes the low byte first to match.
uint16_t loadU16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

void appendU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Linear search over the extension list only, so an entry that names a head parameter, or no
// parameter at all, yields null and is reported as unknown.
const ParamDef* extensionParam(int code, int index) {
    for (ParamId id : documentExtensionParams()) {
        const ParamDef& p = param(id);
        if (p.code == code && p.index == index) return &p;
    }
    return nullptr;
}

// For example, code 0x1f and index 2 give "0x001f/2".
std::string tagText(int code, int index) { return printfText("0x%04x/%d", code, index); }

FileFault extensionFault(const std::string& member, const char* labelEn, const char* labelZh,
                         std::int64_t value, const std::string& allowedEn,
                         const std::string& allowedZh) {
    FileFault f;
    f.kind = FileFault::Kind::Value;
    f.actual = value;
    f.member = member;
    f.labelEn = labelEn;
    f.labelZh = labelZh;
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
std::vector<FileFault> readExtension(const Bytes& data, std::vector<ExtensionValue>* values,
                                     std::vector<FileFault>* entryFaults) {
    const auto size = static_cast<std::int64_t>(data.size());
    const Bytes mark = toBytes(kDocumentExtensionMark, 4);
    // Bytes after the layout that are not ours: not a document of any kind.
    if (midBytes(data, kDocumentFileSize, mark.size()) != mark) {
        return {sizeFault(size, kDocumentFileSize)};
    }
    // The smallest valid extension is a head and a checksum with no entries: 962 + 8 + 4 = 974
    // bytes.
    const std::int64_t least = kDocumentFileSize + kDocumentExtensionHead + kDocumentExtensionCheck;
    if (size < least) return {sizeFault(size, least)};
    const uint8_t* head = data.data() + kDocumentFileSize;
    // A later version may lay its entries out otherwise: nothing more is read.
    const uint16_t version = loadU16(head + 4);
    if (version != kDocumentExtensionVersion) {
        const std::string known = std::to_string(kDocumentExtensionVersion);
        return {extensionFault("extension version", "Document extension version", "文档扩展版本",
                               version, known, known)};
    }
    const int count = loadU16(head + 6);
    // With count 3 the file must be exactly 974 + 3 * 8 = 998 bytes; any extra or missing byte is
    // a size fault.
    const std::int64_t expected = least + std::int64_t{count} * kDocumentExtensionEntry;
    if (size != expected) return {sizeFault(size, expected)};
    // The checksum covers every byte before it, the layout included, so damage inside the head is
    // caught here too.
    const std::size_t checked = data.size() - kDocumentExtensionCheck;
    const auto stored = static_cast<uint32_t>(loadI32(data.data() + checked));
    const uint32_t sum =
        crc32(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(checked)));
    if (stored != sum) {
        const std::string allowed = printfText("0x%08x", static_cast<unsigned>(sum));
        return {extensionFault("extension checksum", "Document checksum", "文档校验和", stored,
                               allowed, allowed)};
    }

    // The frame checks have passed, so entry faults now collect without returning and every entry
    // gets reported; entryFaults and values must be non-null.
    std::vector<FileFault>& faults = *entryFaults;
    const uint8_t* entry = head + kDocumentExtensionHead;
    for (int i = 0; i < count; ++i, entry += kDocumentExtensionEntry) {
        const int code = loadU16(entry);
        const int index = loadU16(entry + 2);
        const int32_t value = loadI32(entry + 4);
        const ParamDef* p = extensionParam(code, index);
        if (!p) {
            faults.push_back(extensionFault(tagText(code, index), "Unknown setting", "未知设置",
                                            value, "a setting of this program's panel",
                                            "本程序面板上的设置"));
            continue;
        }
        // The first occurrence wins; a later entry for the same parameter is reported and not
        // stored.
        const bool twice = std::any_of(values->begin(), values->end(),
                                       [p](const ExtensionValue& v) { return v.param == p; });
        if (twice) {
            faults.push_back(extensionFault(p->name, "Setting stored twice", "重复存储的设置",
                                            value, "once", "一次"));
            continue;
        }
        // An out-of-range value is still stored, but decodeDocument refuses the file whenever
        // entryFaults is non-empty.
        if (!onWhenNonzero(p->id) && !recordValueValid(*p, value)) {
            faults.push_back(valueFault(*p, value));
        }
        values->push_back({p, value});
    }
    return {};
}

// Bytes of the UTF-8 character at i (1 for a byte that starts none).
std::size_t utf8Width(const std::string& text, std::size_t i) {
    const auto c = static_cast<uint8_t>(text[i]);
    // The lead byte gives the expected length, and the loop counts the continuation bytes
    // (10xxxxxx) that follow. A short sequence, such as 0xE4 followed by one continuation byte,
    // returns 1, and codePoint then maps that lone byte to U+FFFD.
    const std::size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::size_t width = 1;
    while (width < want && i + width < text.size() &&
           (static_cast<uint8_t>(text[i + width]) & 0xC0) == 0x80) {
        ++width;
    }
    return width == want ? width : 1;
}

char32_t codePoint(const std::string& text, std::size_t i, std::size_t width) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (width == 1) return c < 0x80 ? c : 0xFFFD;
    // The lead byte carries 7 - width payload bits: mask 0x1F for width 2, 0x0F for 3 and 0x07 for
    // 4; each continuation byte adds six more.
    char32_t code = c & (0x7F >> width);
    for (std::size_t k = 1; k < width; ++k) {
        code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    return code;
}

// Letters (including modifier letters) and numbers of the scripts a GBK
// name can hold: Latin with the pinyin tones, Greek, Cyrillic, kana,
// bopomofo, the ideographs, and the numbered and full-width forms.
bool isLetterOrNumber(char32_t c) {
    struct Span {
        char32_t first, last;
    };
    static constexpr Span kSpans[] = {
        {U'0', U'9'},     {U'A', U'Z'},     {U'a', U'z'},     {0x00AA, 0x00AA}, {0x00B2, 0x00B3},
        {0x00B5, 0x00B5}, {0x00B9, 0x00BA}, {0x00BC, 0x00BE}, {0x00C0, 0x00D6}, {0x00D8, 0x00F6},
        {0x00F8, 0x02C1}, {0x02C6, 0x02D1}, {0x02E0, 0x02E4}, {0x0386, 0x0386}, {0x0388, 0x03F5},
        {0x03F7, 0x0481}, {0x048A, 0x052F}, {0x1E00, 0x1FBC}, {0x2070, 0x2079}, {0x2080, 0x2089},
        {0x2160, 0x2188}, {0x2460, 0x249B}, {0x24EA, 0x24FF}, {0x2776, 0x2793}, {0x3005, 0x3007},
        {0x3021, 0x3029}, {0x3031, 0x3035}, {0x3038, 0x303C}, {0x3041, 0x3096}, {0x309D, 0x309F},
        {0x30A1, 0x30FA}, {0x30FC, 0x30FF}, {0x3105, 0x312F}, {0x3131, 0x318E}, {0x3220, 0x3229},
        {0x3280, 0x3289}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAD9},
        {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, {0xFF66, 0xFFBE},
    };
    // Linear scan; each span includes both of its ends.
    for (const Span& s : kSpans) {
        if (c >= s.first && c <= s.last) return true;
    }
    return false;
}

}  // namespace

// Built once from liveTargets in their order, which is also the order encodeDocument writes the
// entries in; only parameter targets whose field lies outside the head are kept.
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

uint32_t crc32(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t c : data) {
        crc ^= c;
        // Bitwise reflected CRC: 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is XORed in only then, with no branch. The start value and
        // the final inversion are all ones.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Bytes encodeDocument(const CQVDATA& record) {
    const std::vector<ParamId>& extension = documentExtensionParams();
    DocWriter writer;
    // Reserved to the exact final size: the layout, the extension head, eight bytes per entry and
    // the checksum.
    writer.out.reserve(kDocumentFileSize + kDocumentExtensionHead +
                       extension.size() * kDocumentExtensionEntry + kDocumentExtensionCheck);
    visitDocument(record, writer);
    Bytes& out = writer.out;
    appendBytes(out, kDocumentExtensionMark, 4);
    appendU16(out, kDocumentExtensionVersion);
    // Entries follow in list order, each holding its code and index as uint16 and the record's
    // current value as int32.
    appendU16(out, static_cast<uint16_t>(extension.size()));
    for (ParamId id : extension) {
        const ParamDef& p = param(id);
        appendU16(out, static_cast<uint16_t>(p.code));
        appendU16(out, p.index);
        appendI32(out, paramValue(record, p));
    }
    // The CRC covers everything written so far and is stored as an int32; readExtension reads it
    // back as a uint32.
    appendI32(out, static_cast<int32_t>(crc32(out)));
    return out;
}

FileResult decodeDocument(const Bytes& data, CQVDATA& record) {
    auto refused = [](const std::vector<FileFault>& faults) {
        return FileResult::refused(FileKind::Document, kUnexpectedFileFormat, faults);
    };
    const auto size = static_cast<std::int64_t>(data.size());
    std::vector<FileFault> faults;
    // Frame faults come first, and a short file and a wrong signature may both be reported. The
    // extension is examined only when these pass and bytes remain after the layout.
    if (size < kDocumentFileSize) faults.push_back(sizeFault(size, kDocumentFileSize));
    checkMark(data, toBytes(kSignature, sizeof kSignature), kSignatureOffset, &faults);
    std::vector<ExtensionValue> extension;
    std::vector<FileFault> entryFaults;
    if (faults.empty() && size > kDocumentFileSize) {
        append(faults, readExtension(data, &extension, &entryFaults));
    }
    if (!faults.empty()) return refused(faults);

    // Read aside: a refused file leaves the record as it was.
    auto loaded = std::make_unique<CQVDATA>(record);
    // Reset before reading, so Discard fields and values the file lacks take InitData's defaults
    // rather than what the caller's record held.
    loaded->InitData();
    DocReader reader(data);
    visitDocument(*loaded, reader);
    // Head faults are listed first, then the extension's entry faults, all in one refusal.
    faults = checkHead(*loaded);
    append(faults, entryFaults);
    if (!faults.empty()) return refused(faults);
    // Extension values go in only after every check has passed, and last, on fields outside the
    // layout.
    for (const ExtensionValue& v : extension) writeField(*loaded, v.param->field, v.value);
    record = *loaded;
    return FileResult::success();
}

FileResult saveDocument(const std::filesystem::path& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeDocument(record));
}

FileResult loadDocument(const std::filesystem::path& path, CQVDATA& record) {
    Bytes data;
    std::int64_t whole = 0;
    // readFileHead reads at most kDocumentMaxSize bytes and reports the full size in whole, so an
    // oversized file is refused without being read in full.
    if (FileResult r = readFileHead(path, kDocumentMaxSize, data, &whole); !r) return r;
    if (whole > kDocumentMaxSize) {
        return FileResult::refused(FileKind::Document, kUnexpectedFileFormat,
                                   {sizeFault(whole, kDocumentFileSize)});
    }
    return decodeDocument(data, record);
}

std::string suggestedDocumentName(const CQVDATA& record, const CivilDate& today) {
    std::string name;
    // A name is taken only for an in-range slot whose used flag is set; otherwise safe stays empty
    // and the dated fallback is used.
    const int slot = record.cur_prog;
    if (slot >= 0 && slot < kProgramSlots && record.prog_used[slot] != 0) {
        name = fromGbk(record.prog_name[slot], sizeof record.prog_name[slot]);
    }
    // Letters and digits of any script, and a few signs every system takes;
    // anything else is a blank, and blanks are run together.
    std::string safe;
    bool blank = false;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t width = utf8Width(name, i);
        // Only the lead byte is compared with the ASCII signs, and the lead byte of a multibyte
        // character is never one of them.
        const char c = name[i];
        const bool keep = isLetterOrNumber(codePoint(name, i, width)) || c == '-' || c == '_' ||
                          c == '.' || c == '(' || c == ')';
        if (keep) {
            // A space is added only before a kept character and never at the start, so each run of
            // dropped characters becomes one space and none lead or trail.
            if (blank && !safe.empty()) safe += ' ';
            safe.append(name, i, width);
        }
        blank = !keep;
        i += width;
    }
    // No hidden file, and no name ending in a dot (Windows drops it).
    while (!safe.empty() && (safe.front() == '.' || safe.back() == '.')) {
        if (safe.front() == '.') {
            safe.erase(0, 1);
        } else {
            safe.pop_back();
        }
        const std::size_t first = safe.find_first_not_of(' ');
        safe = first == std::string::npos
                   ? std::string()
                   : safe.substr(first, safe.find_last_not_of(' ') - first + 1);
    }
    if (safe.empty()) {
        // The fallback is "Melkaron" followed by the zero-padded year, month and day.
        return printfText("Melkaron %04d-%02d-%02d", today.year, today.month, today.day);
    }
    return safe;
}

}  // namespace melkaron
