#include "senlink/protocol/recognisers.h"

#include <cstring>
#include <iterator>

#include "senlink/senlink.h"

namespace senlink {

void RxBuffer::Clear() {
    std::memset(data, 0, sizeof data);
    count = 0;
}

int RxBuffer::Append(const uint8_t* bytes, int n) {
    if (n <= 0) return 0;
    int room = kRxBufferSize - count;
    int kept = n < room ? n : room;
    if (kept > 0) {
        std::memcpy(data + count, bytes, static_cast<size_t>(kept));
        count += kept;
    }
    return kept;
}

namespace {

constexpr uint8_t kReady1 = 0x9E;
constexpr uint8_t kAck = 0x51;
constexpr uint8_t kCodeAccepted = 0x7A;
constexpr uint8_t kUnlockAccepted = 0x57;
constexpr uint8_t kConnectStatus = 0x15;
constexpr int kConnectStatusLength = 7;
constexpr int kProgramNameLength = 12;
constexpr int kMemoryBlockWire = 76;

void DecodeIrda(CQVDATA& image, const uint8_t* rec, int) { std::memcpy(image.ir_code, rec, 48); }

void DecodeCrs(CQVDATA& image, const uint8_t* rec, int) {
    std::memcpy(image.crs_ext, rec, 16);
    std::memcpy(image.crs_code, rec + 16, 48);
}

void DecodeEffectSelect(CQVDATA& image, const uint8_t* rec, int) {
    image.DecodeProgramRecord(rec, 48);
}

// The unit names the slot in byte 0; a number outside the seven presets
// falls back to the record's position in the stream.
void DecodePresetRecord(CQVDATA& image, const uint8_t* rec, int state) {
    int slot = rec[0] <= 6 ? rec[0] : state - (kStateReadPresets + 2);
    image.BufToPresetData(slot, rec + 1, 16);
}

void DecodeRecalledPreset(CQVDATA& image, const uint8_t* rec, int) {
    if (rec[0] < kPresetSlots) image.BufToPresetData(rec[0], rec + 1, 0);
}

void DecodeProgram(CQVDATA& image, const uint8_t* rec, int) {
    image.DecodeProgramRecord(rec, kProgramRecordSize);
}

void CopyLogo(CQVDATA& image, const uint8_t* rec, int) { std::memcpy(image.txbuf, rec, 40); }

void DecodeCurrent(CQVDATA& image, const uint8_t* rec, int) { image.DecodeCurrentState(rec); }

using R = Recogniser;

// State-to-recogniser table; states not listed are idle.
constexpr RecogniserEntry kTable[] = {
    {1, 1, R::Ready, 0, nullptr},
    {2, 3, R::Acknowledge, 0, nullptr},
    {16, 16, R::Ready, 0, nullptr},
    {17, 17, R::Acknowledge, 0, nullptr},
    {18, 18, R::ConnectStatus, 0, nullptr},
    {32, 32, R::Ready, 0, nullptr},
    {33, 34, R::Acknowledge, 0, nullptr},
    {48, 48, R::Ready, 0, nullptr},
    {49, 49, R::Acknowledge, 0, nullptr},
    {50, 50, R::ProgramRecord, kProgramRecordSize, nullptr},
    {64, 64, R::Ready, 0, nullptr},
    {65, 65, R::Acknowledge, 0, nullptr},
    {66, 66, R::FixedRecord, 48, DecodeIrda},
    {80, 80, R::Ready, 0, nullptr},
    {81, 82, R::Acknowledge, 0, nullptr},
    {96, 96, R::Ready, 0, nullptr},
    {97, 97, R::Acknowledge, 0, nullptr},
    {98, 98, R::FixedRecord, 64, DecodeCrs},
    {112, 112, R::Ready, 0, nullptr},
    {113, 113, R::Acknowledge, 0, nullptr},
    {114, 114, R::UnlockAccepted, 0, nullptr},
    {128, 128, R::Ready, 0, nullptr},
    {129, 130, R::Acknowledge, 0, nullptr},
    {144, 144, R::Ready, 0, nullptr},
    {145, 145, R::Acknowledge, 0, nullptr},
    {146, 146, R::FixedRecord, 48, DecodeEffectSelect},
    {160, 160, R::Ready, 0, nullptr},
    {161, 161, R::Acknowledge, 0, nullptr},
    {162, 162, R::BlockReady, 0, nullptr},
    {163, 171, R::Acknowledge, 0, nullptr, true},
    {176, 176, R::Ready, 0, nullptr},
    {177, 177, R::Acknowledge, 0, nullptr},
    {178, 178, R::BlockReady, 0, nullptr},
    {179, 185, R::Acknowledge, 0, nullptr, true},
    {192, 192, R::Ready, 0, nullptr},
    {193, 193, R::Acknowledge, 0, nullptr},
    {194, 200, R::FixedRecord, 81, DecodePresetRecord, true},
    {201, 201, R::Acknowledge, 0, nullptr},
    {240, 240, R::Ready, 0, nullptr},
    {241, 243, R::Acknowledge, 0, nullptr},
    {256, 256, R::Ready, 0, nullptr},
    {257, 257, R::Acknowledge, 0, nullptr},
    {258, 258, R::FixedRecord, 65, DecodeRecalledPreset},
    {272, 272, R::Ready, 0, nullptr},
    {273, 273, R::Acknowledge, 0, nullptr},
    {274, 274, R::FixedRecord, kProgramRecordSize, DecodeProgram},
    {288, 288, R::Ready, 0, nullptr},
    {289, 289, R::Acknowledge, 0, nullptr},
    {290, 290, R::FixedRecord, 40, CopyLogo},
    {304, 304, R::Ready, 0, nullptr},
    {305, 305, R::Acknowledge, 0, nullptr},
    {306, 306, R::AdminReply, 0, nullptr},
    {320, 320, R::CodeAccepted, 0, nullptr},
    {512, 512, R::Ready, 0, nullptr},
    {513, 513, R::Acknowledge, 0, nullptr},
    {514, 543, R::ProgramName, 0, nullptr, true},
    {544, 544, R::Acknowledge, 0, nullptr},
    {576, 576, R::Ready, 0, nullptr},
    {577, 579, R::Acknowledge, 0, nullptr},
    {640, 640, R::Ready, 0, nullptr},
    {641, 641, R::Acknowledge, 0, nullptr},
    {642, 642, R::FixedRecord, kCurrentStateSize, DecodeCurrent},
    {704, 704, R::Ready, 0, nullptr},
    {705, 705, R::Acknowledge, 0, nullptr},
    {706, 706, R::BlockReady, 0, nullptr},
    {707, 736, R::Acknowledge, 0, nullptr, true},
    {768, 768, R::Ready, 0, nullptr},
    {769, 769, R::Acknowledge, 0, nullptr},
    {770, 799, R::MemoryBlock, 0, nullptr, true},
    {800, 800, R::Acknowledge, 0, nullptr},
};

int FindByte(const RxBuffer& rx, uint8_t byte) {
    const void* p = std::memchr(rx.data, byte, static_cast<size_t>(rx.count));
    return p ? static_cast<int>(static_cast<const uint8_t*>(p) - rx.data) : -1;
}

RecogniseResult Accept(int state, RxBuffer& rx) {
    rx.count = 0;
    return {state + 1, true};
}

RecogniseResult Waiting(int state) { return {state, false}; }

void StoreProgramName(CQVDATA& image, const uint8_t* rec, int slot) {
    image.prog_used[slot] = rec[1];
    char* name = image.prog_name[slot];
    if (rec[1]) {
        std::memcpy(name, rec + 2, 10);
    } else {
        name[0] = 0;
    }
    name[16] = 0;
}

}  // namespace

const RecogniserEntry* FindRecogniser(int state) {
    for (const RecogniserEntry& e : kTable) {
        if (state >= e.first_state && state <= e.last_state) return &e;
    }
    return nullptr;
}

bool TransferProgress(int state, int* done, int* total) {
    for (const RecogniserEntry& e : kTable) {
        if (e.blocks && state >= e.first_state && state <= e.last_state + 1) {
            *done = state - e.first_state;
            *total = e.last_state - e.first_state + 1;
            return true;
        }
    }
    return false;
}

RecogniseResult Recognise(int state, RxBuffer& rx, CQVDATA& image) {
    const RecogniserEntry* entry = FindRecogniser(state);
    if (!entry) {
        rx.Clear();
        return {state, true};
    }
    switch (entry->kind) {
        case R::Idle:
            rx.Clear();
            return {state, true};
        case R::Ready: {
            if (rx.count < 2) return Waiting(state);
            int p = FindByte(rx, kReady1);
            if (p >= 0 && p + 1 < rx.count && rx.data[p + 1] == kAck) return Accept(state, rx);
            return Waiting(state);
        }
        case R::Acknowledge:
            return FindByte(rx, kAck) >= 0 ? Accept(state, rx) : Waiting(state);
        case R::BlockReady:
            if (rx.count < 3) return Waiting(state);
            if (rx.data[0] == 0x55 && rx.data[1] == 0xAA && rx.data[2] == kAck) {
                return Accept(state, rx);
            }
            rx.count = 0;
            return Waiting(state);
        case R::CodeAccepted:
            return FindByte(rx, kCodeAccepted) >= 0 ? Accept(state, rx) : Waiting(state);
        case R::UnlockAccepted:
            if (FindByte(rx, kUnlockAccepted) >= 0) return Accept(state, rx);
            rx.count = 0;
            return Waiting(state);
        case R::ConnectStatus: {
            if (rx.count < kConnectStatusLength) return Waiting(state);
            int p = FindByte(rx, kConnectStatus);
            if (p >= 0 && p + 6 < rx.count && rx.data[p + 6] == kAck) return Accept(state, rx);
            return Waiting(state);
        }
        case R::ProgramRecord:
            if (rx.count >= 3 && rx.data[0] == 0xE0 && rx.data[1] == 0x62) {
                rx.count = 0;
                return {entry->first_state + 1, true};  // base + 3: the slot is empty
            }
            if (rx.count < kProgramRecordSize) return Waiting(state);
            image.DecodeProgramRecord(rx.data, kProgramRecordSize);
            rx.count = 0;
            return {0, true};
        case R::FixedRecord:
            if (rx.count < entry->record_length) return Waiting(state);
            entry->decode(image, rx.data, state);
            return Accept(state, rx);
        case R::ProgramName:
            if (rx.count < kProgramNameLength) return Waiting(state);
            StoreProgramName(image, rx.data, state - entry->first_state);
            return Accept(state, rx);
        case R::MemoryBlock: {
            bool empty_block = rx.count >= 2 && rx.data[1] == 0;
            bool used_block = rx.count >= kMemoryBlockWire && rx.data[1] == 1;
            if (!empty_block && !used_block) return Waiting(state);
            std::memcpy(image.txbuf, rx.data, kMemoryBlockWire);
            return Accept(state, rx);
        }
        case R::AdminReply:
            if (rx.count < 2) return Waiting(state);
            image.sysman_ok = rx.data[0] == kUnlockAccepted ? 1 : 0;
            return Accept(state, rx);
    }
    return Waiting(state);
}

}  // namespace senlink
