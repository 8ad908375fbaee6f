/*
 * Encodes and decodes the two presets files. In the panel file each slot's block is written by
 * PresetDataToBuf and read back by BufToPresetData. In the editor file this code lays the fields
 * out itself from preset_type, preset_ratio, preset_eq_freq, preset_eq_gain, the effect list of
 * one language and preset_val. Each decoder checks the size and tag first, then every block's
 * values, and writes into the record only when no fault was found, so a refused file leaves the
 * record untouched. The load and save functions pair readFixedSizeFile and writeWholeFile with
 * these codecs.
 */
#include "melkaron/core/presetfile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "melkaron/core/recordcheck.h"

namespace melkaron {

namespace {

// The 22-byte name must fit in the 128-byte block with at least 64 bytes to spare.
static_assert(kPanelPresetNameSize <= kPanelPresetBlockSize - 64);
// A 22-byte name copied into an eff_list entry must leave room for a terminator.
static_assert(kEditorPresetNameSize < sizeof(CQVDATA::eff_list[0]));

// Block offsets of the editor's file.
enum : int {
    kEdType = 0,
    kEdRatio = 1,
    kEdEq = 2,  // frequency, gain of band 1, then bands 2 and 3
    // The name takes bytes 8-29, so the zero byte at 30 follows it.
    kEdName = 8,
    kEdZero = 30,
    kEdSlot = 31,
    // The values take bytes 32-79; the assertion below checks that 32 + 48 = 80.
    kEdValues = 32,
};
static_assert(kEdValues + kEditorPresetValueCount == kEditorPresetBlockSize);

using EffectList = char[kPresetSlots][sizeof(CQVDATA::eff_list[0])];

// APPLANG_ENGLISH selects eff_list; every other language selects eff_list_cn.
EffectList& effectList(CQVDATA& record, APPLANG lang) {
    return lang == APPLANG_ENGLISH ? record.eff_list : record.eff_list_cn;
}

const EffectList& effectList(const CQVDATA& record, APPLANG lang) {
    return lang == APPLANG_ENGLISH ? record.eff_list : record.eff_list_cn;
}

// Every refused presets file reports the same format text, together with its list of faults.
FileResult refused(FileKind kind, const std::vector<FileFault>& faults) {
    return FileResult::refused(kind, kUnknownPresetFileFormat, faults);
}

void append(std::vector<FileFault>& faults, const std::vector<FileFault>& more) {
    faults.insert(faults.end(), more.begin(), more.end());
}

// The tag where it belongs in a file of exactly `size` bytes.
std::vector<FileFault> checkShape(const Bytes& data, int size, int tagOffset) {
    // Collects both the size fault and the tag fault instead of stopping at the first.
    std::vector<FileFault> faults;
    if (data.size() != static_cast<std::size_t>(size)) {
        faults.push_back(sizeFault(static_cast<std::int64_t>(data.size()), size));
    }
    checkMark(data, presetFileTag(), tagOffset, &faults);
    return faults;
}

// The editor keeps bands 1-3 as frequency/gain pairs.
constexpr ParamId kEditorFreq[3] = {ParamId::MicEqFreq1, ParamId::MicEqFreq2, ParamId::MicEqFreq3};
// Editor bands 1-3 are checked against the ranges of the MIC EQ parameters 1-3.
constexpr ParamId kEditorGain[3] = {ParamId::MicEqGain1, ParamId::MicEqGain2, ParamId::MicEqGain3};

// slot is 1-based, as the callers pass s + 1, and is used only to name the slot in the faults.
std::vector<FileFault> checkEditorBlock(const uint8_t* block, int slot) {
    std::vector<FileFault> faults;
    auto check = [&](ParamId id, int value) {
        const ParamDef& p = param(id);
        if (!recordValueValid(p, value)) faults.push_back(valueFault(p, value, slot, true));
    };
    if (!effectTypeValid(block[kEdType])) {
        faults.push_back(effectTypeFault(block[kEdType], slot, true));
    }
    check(ParamId::EffRatio, block[kEdRatio]);
    for (int band = 0; band < 3; ++band) {
        check(kEditorFreq[band], block[kEdEq + 2 * band]);
        check(kEditorGain[band], block[kEdEq + 2 * band + 1]);
    }
    // Only sub-values 0-47 are in the file, so sub-parameters 48-50 are never checked here.
    for (int k = 0; k < kEditorPresetValueCount; ++k)
        check(effectSubParam(k), block[kEdValues + k]);
    return faults;
}

}  // namespace

Bytes presetFileTag() {
    // Cuts the product name to 16 bytes, then appends only as much of " DEFAULT EFFECT" as the
    // remaining room allows.
    const std::string name = std::string(kProductName).substr(0, kPresetFileTagSize);
    return toBytes(name +
                   std::string(" DEFAULT EFFECT").substr(0, kPresetFileTagSize - name.size()));
}

// The tag over the bytes at `offset`.
void putTag(Bytes& out, int offset) {
    // The caller must leave 16 bytes at offset; both encoders size the file as the tag offset plus
    // 16.
    const Bytes tag = presetFileTag();
    std::copy(tag.begin(), tag.end(), out.begin() + offset);
}

Bytes encodePanelPresetFile(const CQVDATA& record) {
    // The record codec is not const; work on a copy.
    auto source = std::make_unique<CQVDATA>(record);
    // Bytes the codec leaves unwritten stay 0xFF.
    Bytes out(kPanelPresetFileSize, 0xFF);
    uint8_t* base = out.data();
    for (int s = 0; s < kPresetSlots; ++s) {
        // Slot s goes to byte 128 * s, so the fifty blocks end exactly at the tag offset 6400.
        source->PresetDataToBuf(base + s * kPanelPresetBlockSize, s);
    }
    putTag(out, kPanelPresetTagOffset);
    return out;
}

FileResult decodePanelPresetFile(const Bytes& data, CQVDATA& record) {
    // The blocks are read only from data of exactly the right size; a shape fault is returned on
    // its own.
    std::vector<FileFault> faults = checkShape(data, kPanelPresetFileSize, kPanelPresetTagOffset);
    if (!faults.empty()) return refused(FileKind::PanelPresets, faults);
    const uint8_t* base = data.data();
    for (int s = 0; s < kPresetSlots; ++s) {
        append(faults, checkProgramRecord(base + s * kPanelPresetBlockSize, s + 1, true));
    }
    // All fifty blocks are checked before any is stored, so a fault in slot 50 also leaves slots
    // 1-49 unchanged.
    if (!faults.empty()) return refused(FileKind::PanelPresets, faults);
    for (int s = 0; s < kPresetSlots; ++s) {
        // The name size tells BufToPresetData to read 22 bytes of name from each block.
        record.BufToPresetData(s, base + s * kPanelPresetBlockSize, kPanelPresetNameSize);
    }
    return FileResult::success();
}

FileResult savePanelPresetFile(const std::filesystem::path& path, const CQVDATA& record) {
    return writeWholeFile(path, encodePanelPresetFile(record));
}

FileResult loadPanelPresetFile(const std::filesystem::path& path, CQVDATA& record) {
    Bytes data;
    // A failed read is returned as it is, before any decoding.
    if (FileResult r = readFixedSizeFile(path, kPanelPresetFileSize, FileKind::PanelPresets,
                                         kUnknownPresetFileFormat, data);
        !r) {
        return r;
    }
    return decodePanelPresetFile(data, record);
}

Bytes encodeEditorPresetFile(const CQVDATA& record, APPLANG lang) {
    Bytes out(kEditorPresetFileSize, 0xFF);
    const auto& names = effectList(record, lang);
    for (int s = 0; s < kPresetSlots; ++s) {
        char* block = reinterpret_cast<char*>(out.data()) + s * kEditorPresetBlockSize;
        // Each record value is stored as one byte, so only its low byte reaches the file.
        block[kEdType] = static_cast<char>(record.preset_type[s]);
        block[kEdRatio] = static_cast<char>(record.preset_ratio[s]);
        for (int band = 0; band < 3; ++band) {
            block[kEdEq + 2 * band] = static_cast<char>(record.preset_eq_freq[s][band]);
            block[kEdEq + 2 * band + 1] = static_cast<char>(record.preset_eq_gain[s][band]);
        }
        // Only the text: whatever follows its terminator in the entry stays out of the file.
        const char* name = names[s];
        // The terminator is searched for within 22 bytes only; a longer name is cut to 22 bytes
        // with no terminator inside the field.
        const void* nul = std::memchr(name, 0, kEditorPresetNameSize);
        const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - name)
                                  : static_cast<size_t>(kEditorPresetNameSize);
        // Zero-filling first makes the bytes after a short name 0 instead of 0xFF.
        std::memset(block + kEdName, 0, kEditorPresetNameSize);
        std::memcpy(block + kEdName, name, length);
        block[kEdZero] = 0;
        // The slot number is stored 0-based here, while faults name slots from 1.
        block[kEdSlot] = static_cast<char>(s);
        for (int k = 0; k < kEditorPresetValueCount; ++k) {
            block[kEdValues + k] = static_cast<char>(record.preset_val[s][k] & 0xFF);
        }
    }
    putTag(out, kEditorPresetTagOffset);
    return out;
}

FileResult decodeEditorPresetFile(const Bytes& data, CQVDATA& record, APPLANG lang) {
    std::vector<FileFault> faults = checkShape(data, kEditorPresetFileSize, kEditorPresetTagOffset);
    if (!faults.empty()) return refused(FileKind::EditorPresets, faults);
    const uint8_t* base = data.data();
    for (int s = 0; s < kPresetSlots; ++s) {
        append(faults, checkEditorBlock(base + s * kEditorPresetBlockSize, s + 1));
    }
    // As in the panel file, every block is checked before the record is touched.
    if (!faults.empty()) return refused(FileKind::EditorPresets, faults);
    auto& names = effectList(record, lang);
    for (int s = 0; s < kPresetSlots; ++s) {
        const uint8_t* block = base + s * kEditorPresetBlockSize;
        // Block bytes are unsigned, so each stored value lies in 0-255.
        record.preset_type[s] = block[kEdType];
        record.preset_ratio[s] = block[kEdRatio];
        for (int band = 0; band < 3; ++band) {
            record.preset_eq_freq[s][band] = block[kEdEq + 2 * band];
            record.preset_eq_gain[s][band] = block[kEdEq + 2 * band + 1];
        }
        // A name that fills all 22 bytes still ends inside the 30-byte entry.
        char* name = names[s];
        std::memset(name, 0, sizeof(record.eff_list[0]));
        // The zero byte and the slot number byte are not read back; a block's slot comes from its
        // position in the file.
        std::memcpy(name, block + kEdName, kEditorPresetNameSize);
        // Only values 0-47 are written, so values 48-50 of every slot keep what they held.
        for (int k = 0; k < kEditorPresetValueCount; ++k)
            record.preset_val[s][k] = block[kEdValues + k];
    }
    return FileResult::success();
}

FileResult saveEditorPresetFile(const std::filesystem::path& path, const CQVDATA& record,
                                APPLANG lang) {
    return writeWholeFile(path, encodeEditorPresetFile(record, lang));
}

FileResult loadEditorPresetFile(const std::filesystem::path& path, CQVDATA& record, APPLANG lang) {
    Bytes data;
    if (FileResult r = readFixedSizeFile(path, kEditorPresetFileSize, FileKind::EditorPresets,
                                         kUnknownPresetFileFormat, data);
        !r) {
        return r;
    }
    return decodeEditorPresetFile(data, record, lang);
}

}  // namespace melkaron
