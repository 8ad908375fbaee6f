/*
 * Converts the live effect settings to and from a fixed-size file of 32-bit integers: the effect
 * type, the sub-parameter selection, the ratio, a five-letter mark, three microphone EQ
 * frequencies, a fill run and the sub-parameter values. Decoding checks the size, then the mark,
 * and then every value against the parameter table. The record is written only after all checks
 * pass, so a refused file leaves it as it was. The save and load helpers wrap the encoder and
 * decoder with whole-file reads and writes.
 */
#include "melkaron/core/effectfile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "melkaron/core/lebytes.h"
#include "melkaron/core/recordcheck.h"

namespace melkaron {

namespace {

// Integer indexes. The byte offset is four times the index, so the values start at byte 128 and
// the mark covers bytes 12 to 31. Integers that no entry names stay zero when written and are
// never read back.
enum : int {
    kTypeAt = 0,
    kSelectionAt = 1,
    kRatioAt = 2,
    kLettersAt = 3,
    kFreq1At = 16,
    kFreq2At = 18,
    kFreq3At = 20,
    kFillAt = 22,
    kFillCount = 4,
    kValuesAt = 32,
};
static_assert(kValuesAt + kEffSubCount == kEffectFileInts);

constexpr std::array<int32_t, 5> kLetters = {'O', 'R', 'V', 'E', 'L'};

}  // namespace

Bytes encodeEffectFile(const CQVDATA& record) {
    // Zero-initialised, so every gap between the named positions is written as 0.
    std::array<int32_t, kEffectFileInts> ints{};
    ints[kTypeAt] = record.eff_type;
    ints[kSelectionAt] = record.effsub_sel;
    ints[kRatioAt] = record.eff_ratio;
    std::copy(kLetters.begin(), kLetters.end(), ints.begin() + kLettersAt);
    // Only frequencies 1 to 3 are stored; index 0 of mic_eq_freq is not part of the file.
    ints[kFreq1At] = record.mic_eq_freq[1];
    ints[kFreq2At] = record.mic_eq_freq[2];
    ints[kFreq3At] = record.mic_eq_freq[3];
    // Four integers set to 255 at indexes 22 to 25. The decoder skips them.
    std::fill_n(ints.begin() + kFillAt, kFillCount, 255);
    std::copy_n(record.effsub_val, kEffSubCount, ints.begin() + kValuesAt);

    Bytes out;
    out.reserve(kEffectFileSize);
    for (int32_t v : ints) appendI32(out, v);
    return out;
}

FileResult decodeEffectFile(const Bytes& data, CQVDATA& record) {
    auto refused = [](const std::vector<FileFault>& faults) {
        return FileResult::refused(FileKind::Effect, kEffectFileFormatError, faults);
    };
    // A wrong size is refused before any byte is read, which keeps every `at` below inside the
    // buffer.
    if (data.size() != kEffectFileSize) {
        return refused({sizeFault(static_cast<std::int64_t>(data.size()), kEffectFileSize)});
    }
    const uint8_t* bytes = data.data();
    auto at = [bytes](int index) { return loadI32(bytes + 4 * index); };

    std::vector<FileFault> faults;
    Bytes letters;
    for (int32_t v : kLetters) appendI32(letters, v);
    // Named as the letters they are, one to an integer.
    if (midBytes(data, 4 * kLettersAt, letters.size()) != letters) {
        // A wrong mark is refused on its own, without the value checks.
        return refused({markFault(toBytes("ORVEL"), 4 * kLettersAt)});
    }

    // Collects every bad value rather than stopping at the first, so the refusal lists them all.
    auto check = [&](ParamId id, int32_t value) {
        const ParamDef& p = param(id);
        if (!recordValueValid(p, value)) faults.push_back(valueFault(p, value));
    };
    if (!effectTypeValid(at(kTypeAt))) faults.push_back(effectTypeFault(at(kTypeAt)));
    if (at(kSelectionAt) < 0 || at(kSelectionAt) >= kEffSubCount) {
        faults.push_back(memberFault("effsub_sel", "Selected effect value", "所选效果参数",
                                     at(kSelectionAt), 0, kEffSubCount - 1));
    }
    check(ParamId::EffRatio, at(kRatioAt));
    check(ParamId::MicEqFreq1, at(kFreq1At));
    check(ParamId::MicEqFreq2, at(kFreq2At));
    check(ParamId::MicEqFreq3, at(kFreq3At));
    for (int i = 0; i < kEffSubCount; ++i) check(effectSubParam(i), at(kValuesAt + i));
    if (!faults.empty()) return refused(faults);

    // Reached only with no faults. The type has passed effectTypeValid before it is narrowed to a
    // byte.
    record.eff_type = static_cast<uint8_t>(at(kTypeAt));
    record.effsub_sel = at(kSelectionAt);
    record.eff_ratio = at(kRatioAt);
    record.mic_eq_freq[1] = at(kFreq1At);
    record.mic_eq_freq[2] = at(kFreq2At);
    record.mic_eq_freq[3] = at(kFreq3At);
    for (int i = 0; i < kEffSubCount; ++i) record.effsub_val[i] = at(kValuesAt + i);
    return FileResult::success();
}

FileResult saveEffectFile(const std::filesystem::path& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeEffectFile(record));
}

FileResult loadEffectFile(const std::filesystem::path& path, CQVDATA& record) {
    Bytes data;
    // A file that cannot be read or has the wrong size comes back as readFixedSizeFile's result,
    // without decoding.
    if (FileResult r = readFixedSizeFile(path, kEffectFileSize, FileKind::Effect,
                                         kEffectFileFormatError, data);
        !r) {
        return r;
    }
    return decodeEffectFile(data, record);
}

}  // namespace melkaron
