#include "melkaron/core/presetfile.h"

#include <cstring>
#include <memory>

namespace melkaron {

namespace {

static_assert(kPanelPresetNameSize <= kPanelPresetBlockSize - 64);
static_assert(kEditorPresetNameSize < sizeof(CQVDATA::eff_list[0]));

// Block offsets of the editor's file.
enum : int {
    kEdType = 0,
    kEdRatio = 1,
    kEdEq = 2,  // frequency, gain of band 1, then bands 2 and 3
    kEdName = 8,
    kEdZero = 30,
    kEdSlot = 31,
    kEdValues = 32,
};
static_assert(kEdValues + kEditorPresetValueCount == kEditorPresetBlockSize);

using EffectList = char[kPresetSlots][sizeof(CQVDATA::eff_list[0])];

EffectList& effectList(CQVDATA& record, APPLANG lang) {
    return lang == APPLANG_ENGLISH ? record.eff_list : record.eff_list_cn;
}

const EffectList& effectList(const CQVDATA& record, APPLANG lang) {
    return lang == APPLANG_ENGLISH ? record.eff_list : record.eff_list_cn;
}

// The data as the panel and the editor read it: a zeroed buffer of readSize
// bytes holding as much of the file as fits.
QByteArray zeroExtended(const QByteArray& data, int readSize) {
    QByteArray buf = data.left(readSize);
    if (buf.size() < readSize) buf.append(readSize - buf.size(), '\0');
    return buf;
}

FileResult checkTag(const QByteArray& buf, int offset, const QByteArray& tag, qsizetype size) {
    if (buf.mid(offset, kPresetFileTagSize) == tag) return FileResult::success();
    return FileResult::formatError(
        QString::fromLatin1(kUnknownPresetFileFormat),
        QStringLiteral("the file has %1 bytes and the 16 bytes at offset %2 are not \"%3\"")
            .arg(size)
            .arg(offset)
            .arg(QString::fromLatin1(tag)));
}

}  // namespace

QByteArray presetFileTag() {
    const QByteArray name = QByteArray(kProductName).left(kPresetFileTagSize);
    return name + QByteArray(" DEFAULT EFFECT").left(kPresetFileTagSize - name.size());
}

QByteArray encodePanelPresetFile(const CQVDATA& record) {
    // The record codec is not const; work on a copy.
    auto source = std::make_unique<CQVDATA>(record);
    QByteArray out(kPanelPresetFileSize, '\xFF');
    auto* base = reinterpret_cast<uint8_t*>(out.data());
    for (int s = 0; s < kPresetSlots; ++s) {
        source->PresetDataToBuf(base + s * kPanelPresetBlockSize, s);
    }
    out.replace(kPanelPresetTagOffset, kPresetFileTagSize, presetFileTag());
    return out;
}

FileResult decodePanelPresetFile(const QByteArray& data, CQVDATA& record) {
    const QByteArray buf = zeroExtended(data, kPanelPresetReadSize);
    if (FileResult tag = checkTag(buf, kPanelPresetTagOffset, presetFileTag(), data.size()); !tag) {
        return tag;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(buf.constData());
    for (int s = 0; s < kPresetSlots; ++s) {
        record.BufToPresetData(s, base + s * kPanelPresetBlockSize, kPanelPresetNameSize);
    }
    return FileResult::success();
}

FileResult savePanelPresetFile(const QString& path, const CQVDATA& record) {
    return writeWholeFile(path, encodePanelPresetFile(record));
}

FileResult loadPanelPresetFile(const QString& path, CQVDATA& record) {
    QByteArray data;
    if (FileResult opened = readFileHead(path, kPanelPresetReadSize, data); !opened) return opened;
    return decodePanelPresetFile(data, record);
}

QByteArray encodeEditorPresetFile(const CQVDATA& record, APPLANG lang) {
    QByteArray out(kEditorPresetFileSize, '\xFF');
    const auto& names = effectList(record, lang);
    for (int s = 0; s < kPresetSlots; ++s) {
        char* block = out.data() + s * kEditorPresetBlockSize;
        block[kEdType] = static_cast<char>(record.preset_type[s]);
        block[kEdRatio] = static_cast<char>(record.preset_ratio[s]);
        for (int band = 0; band < 3; ++band) {
            block[kEdEq + 2 * band] = static_cast<char>(record.preset_eq_freq[s][band]);
            block[kEdEq + 2 * band + 1] = static_cast<char>(record.preset_eq_gain[s][band]);
        }
        // Only the text: whatever follows its terminator in the entry stays out of the file.
        const char* name = names[s];
        const void* nul = std::memchr(name, 0, kEditorPresetNameSize);
        const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - name)
                                  : static_cast<size_t>(kEditorPresetNameSize);
        std::memset(block + kEdName, 0, kEditorPresetNameSize);
        std::memcpy(block + kEdName, name, length);
        block[kEdZero] = 0;
        block[kEdSlot] = static_cast<char>(s);
        for (int k = 0; k < kEditorPresetValueCount; ++k) {
            block[kEdValues + k] = static_cast<char>(record.preset_val[s][k] & 0xFF);
        }
    }
    out.replace(kEditorPresetTagOffset, kPresetFileTagSize, presetFileTag());
    return out;
}

FileResult decodeEditorPresetFile(const QByteArray& data, CQVDATA& record, APPLANG lang) {
    const QByteArray buf = zeroExtended(data, kEditorPresetReadSize);
    if (FileResult tag = checkTag(buf, kEditorPresetTagOffset, presetFileTag(), data.size());
        !tag) {
        return tag;
    }
    auto& names = effectList(record, lang);
    for (int s = 0; s < kPresetSlots; ++s) {
        const auto* block =
            reinterpret_cast<const uint8_t*>(buf.constData() + s * kEditorPresetBlockSize);
        record.preset_type[s] = block[kEdType];
        record.preset_ratio[s] = block[kEdRatio];
        for (int band = 0; band < 3; ++band) {
            record.preset_eq_freq[s][band] = block[kEdEq + 2 * band];
            record.preset_eq_gain[s][band] = block[kEdEq + 2 * band + 1];
        }
        // A name that fills all 22 bytes still ends inside the 30-byte entry.
        char* name = names[s];
        std::memset(name, 0, sizeof(record.eff_list[0]));
        std::memcpy(name, block + kEdName, kEditorPresetNameSize);
        for (int k = 0; k < kEditorPresetValueCount; ++k)
            record.preset_val[s][k] = block[kEdValues + k];
    }
    return FileResult::success();
}

FileResult saveEditorPresetFile(const QString& path, const CQVDATA& record, APPLANG lang) {
    return writeWholeFile(path, encodeEditorPresetFile(record, lang));
}

FileResult loadEditorPresetFile(const QString& path, CQVDATA& record, APPLANG lang) {
    QByteArray data;
    if (FileResult opened = readFileHead(path, kEditorPresetReadSize, data); !opened) return opened;
    return decodeEditorPresetFile(data, record, lang);
}

}  // namespace melkaron
