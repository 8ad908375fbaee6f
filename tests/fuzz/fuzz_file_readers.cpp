// Arbitrary bytes as each of the files the program reads. The first byte
// picks the reader; the record must come out without reads or writes outside
// it, the memory image keeps its size, and a refused file leaves the record
// as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "melkaron/core/bytes.h"
#include "melkaron/core/codefile.h"
#include "melkaron/core/docfile.h"
#include "melkaron/core/effectfile.h"
#include "melkaron/core/memoryfile.h"
#include "melkaron/core/presetfile.h"
#include "senlink/senlink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static CQVDATA* record = new CQVDATA;
    const melkaron::Bytes file(data + 1, data + size);
    static CQVDATA* before = new CQVDATA;
    *before = *record;
    melkaron::FileResult result;
    switch (data[0] % 8) {
        case 0:
            result = melkaron::decodeDocument(file, *record);
            break;
        case 1: {
            melkaron::Bytes image;
            result = melkaron::decodeMemoryFile(file, image);
            if (result.ok() && image.size() != kMemoryImageSize) std::abort();
            break;
        }
        case 2:
            result = melkaron::decodeEffectFile(file, *record);
            break;
        case 3:
            result = melkaron::decodePanelPresetFile(file, *record);
            break;
        case 4:
            result = melkaron::decodeEditorPresetFile(file, *record, APPLANG_CHINESE);
            break;
        case 5:
            result = melkaron::decodeEditorPresetFile(file, *record, APPLANG_ENGLISH);
            break;
        case 6:
            result = melkaron::decodeInfraredCodeFile(file, *record);
            break;
        case 7:
            result = melkaron::decodeSerialCodeFile(file, *record);
            break;
    }
    // A refused file changes nothing.
    if (!result.ok() && std::memcmp(static_cast<const void*>(before),
                                    static_cast<const void*>(record), sizeof(CQVDATA)) != 0) {
        std::abort();
    }
    // Whatever a file held, the record's texts stay terminated and its indices
    // usable.
    if (record->effsub_sel < 0 || record->effsub_sel > 50) std::abort();
    for (int s = 0; s < kPresetSlots; ++s) {
        if (!std::memchr(record->eff_list[s], 0, sizeof record->eff_list[s])) std::abort();
        if (!std::memchr(record->eff_list_cn[s], 0, sizeof record->eff_list_cn[s])) std::abort();
    }
    return 0;
}
