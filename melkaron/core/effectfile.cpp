#include "melkaron/core/effectfile.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "melkaron/core/lebytes.h"

namespace melkaron {

namespace {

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

QByteArray encodeEffectFile(const CQVDATA& record) {
    std::array<int32_t, kEffectFileInts> ints{};
    ints[kTypeAt] = record.eff_type;
    ints[kSelectionAt] = record.effsub_sel;
    ints[kRatioAt] = record.eff_ratio;
    std::copy(kLetters.begin(), kLetters.end(), ints.begin() + kLettersAt);
    ints[kFreq1At] = record.mic_eq_freq[1];
    ints[kFreq2At] = record.mic_eq_freq[2];
    ints[kFreq3At] = record.mic_eq_freq[3];
    std::fill_n(ints.begin() + kFillAt, kFillCount, 255);
    std::copy_n(record.effsub_val, kEffSubCount, ints.begin() + kValuesAt);

    QByteArray out;
    out.reserve(kEffectFileSize);
    for (int32_t v : ints) appendI32(out, v);
    return out;
}

void decodeEffectFile(const QByteArray& data, CQVDATA& record, FileCheck* check) {
    char bytes[kEffectFileSize] = {};
    const qsizetype used = std::min<qsizetype>(data.size(), kEffectFileSize);
    std::memcpy(bytes, data.constData(), static_cast<size_t>(used));
    auto at = [&bytes](int index) { return loadI32(bytes + 4 * index); };

    record.eff_type = static_cast<uint8_t>(at(kTypeAt) & 0xFF);
    record.effsub_sel = std::clamp<int32_t>(at(kSelectionAt), 0, kEffSubCount - 1);
    record.eff_ratio = at(kRatioAt);
    record.mic_eq_freq[1] = at(kFreq1At);
    record.mic_eq_freq[2] = at(kFreq2At);
    record.mic_eq_freq[3] = at(kFreq3At);
    for (int i = 0; i < kEffSubCount; ++i) record.effsub_val[i] = at(kValuesAt + i);

    if (check) {
        check->complete = used == kEffectFileSize;
        check->markerMatched = true;
        for (size_t i = 0; i < kLetters.size(); ++i) {
            if (at(kLettersAt + static_cast<int>(i)) != kLetters[i]) check->markerMatched = false;
        }
    }
}

FileResult saveEffectFile(const QString& path, const CQVDATA& record) {
    return writeWholeFile(path, encodeEffectFile(record));
}

FileResult loadEffectFile(const QString& path, CQVDATA& record, FileCheck* check) {
    QByteArray data;
    if (FileResult opened = readFileHead(path, kEffectFileSize, data); !opened) return opened;
    decodeEffectFile(data, record, check);
    return FileResult::success();
}

}  // namespace melkaron
