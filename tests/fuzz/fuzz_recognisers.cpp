// Feeds arbitrary reply bytes, in arbitrary chunks, to the recogniser of an
// arbitrary transaction state, the way the receive thread does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "senlink/protocol/recognisers.h"
#include "senlink/senlink.h"

namespace {

// Every state a transaction reaches, plus idle ones.
constexpr int kStates[] = {0,   1,   2,   3,   4,   16,  17,  18,  32,  34,  48,  49,  50,  51,
                           64,  66,  80,  82,  83,  96,  98,  112, 114, 128, 130, 144, 146, 160,
                           162, 165, 176, 178, 180, 192, 194, 197, 200, 201, 240, 243, 256, 258,
                           272, 274, 288, 290, 304, 306, 320, 512, 514, 530, 543, 544, 576, 579,
                           640, 642, 704, 706, 720, 768, 770, 790, 799, 800};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static CQVDATA* image = new CQVDATA;
    int state = kStates[data[0] % (sizeof kStates / sizeof kStates[0])];
    size_t chunk = 1 + data[1] % 64;
    // Bit 7: the line goes quiet after each chunk; the rest a recall's slot.
    const bool quiet_after_chunks = data[2] & 0x80;
    senlink::RecogniseContext context;
    context.expected_slot = (data[2] & 0x7F) == 0x7F ? -1 : data[2] & 0x7F;
    data += 3;
    size -= 3;
    senlink::RxBuffer rx;
    for (size_t at = 0; at < size; at += chunk) {
        size_t n = size - at < chunk ? size - at : chunk;
        rx.Append(data + at, static_cast<int>(n));
        context.quiet = false;
        senlink::RecogniseResult r = senlink::Recognise(state, rx, *image, context);
        if (r.needs_quiet && quiet_after_chunks) {
            const int whole = rx.count;
            context.quiet = true;
            r = senlink::Recognise(r.state, rx, *image, context);
            // A record taken after the quiet time is taken whole.
            if (!r.complete || rx.count != 0 || whole == 0) std::abort();
        }
        if (rx.count < 0 || rx.count > senlink::kRxBufferSize) std::abort();
        if (r.rejected && (r.complete || rx.count != 0)) std::abort();
        state = r.state;
    }
    return 0;
}
