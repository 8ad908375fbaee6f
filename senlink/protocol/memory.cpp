// Program memory: directory, read, store, erase, power-on effect, preset
// recall and the whole memory image.
#include <cstring>

#include "senlink/link.h"
#include "senlink/protocol/exchange.h"
#include "senlink/protocol/transaction_table.h"

using namespace senlink;

namespace {

// A store block goes out as this many bytes: slot byte, encoded program record and the name padded
// to kNameOnWire. The callback clears txbuf first, so any bytes after the name are zeros.
constexpr int kStoreBlockSize = 75;
constexpr int kNameOnWire = 10;
// A used slot's memory block is sent as 76 bytes and an empty one as its first 2; the block's
// second byte tells which.
constexpr int kMemoryBlockOnWire = 76;

// Slots run from 0 to kProgramSlots - 1; cur_prog is checked with this before it becomes a frame
// byte.
bool ValidSlot(int slot) { return slot >= 0 && slot < kProgramSlots; }

// A frame of the two code bytes, from the record's transfer buffer.
Request Code(CQVDATA& d, uint8_t code0, uint8_t code1) {
    // The code bytes go into the record's txbuf, which the block callbacks below later overwrite.
    d.txbuf[0] = code0;
    d.txbuf[1] = code1;
    return Framed(d.txbuf, 2);
}

}  // namespace

// On a result of 1 the used flags and names that the name recogniser wrote into the image are
// copied here; a failed refresh leaves the old directory.
int CQVDATA::SendMemoryRefresh() {
    if (!connected) return 0;
    if (Run(*this, tx::kRefresh, Code(*this, 0x50, 0x31)).result != 1) return 0;
    const CQVDATA& image = UnitImage();
    std::memcpy(prog_used, image.prog_used, sizeof prog_used);
    std::memcpy(prog_name, image.prog_name, sizeof prog_name);
    return 1;
}

// Reads the used flags from the image without copying them here. It returns 1 only when slots 0 to
// 8 are all used: a zero flag in slot 4 gives 0.
int CQVDATA::IsSaveNineProg() {
    if (!connected) return 0;
    if (Run(*this, tx::kNinePrograms, Code(*this, 0x50, 0x31)).result != 1) return 0;
    const CQVDATA& image = UnitImage();
    int all = 1;
    for (int k = 0; k < 9; ++k) all = all && image.prog_used[k] != 0;
    return all;
}

int CQVDATA::MCUSendToPC() {
    if (!connected) return LINK_NOT_CONNECTED;
    if (!ValidSlot(cur_prog)) return LINK_PROGRAM_EMPTY;
    CQVDATA& image = UnitImage();
    // Set before the read, so ApplyProgramRecord sees these values wherever the received record's
    // decode leaves the fields unchanged.
    image.eff_ratio = 0;
    image.eff_type = 32;
    txbuf[0] = 0x50;
    txbuf[1] = 0x2A;
    txbuf[2] = static_cast<uint8_t>(cur_prog);
    const Outcome out = Run(*this, tx::kReadProgram, Framed(txbuf, 3));
    if (out.result != LINK_OK) return out.result;
    // The record recogniser ends in state 0; the empty-slot reply in its own.
    if (out.final_state == kStateReadProgramEmpty) return LINK_PROGRAM_EMPTY;
    ApplyProgramRecord(image);
    return LINK_OK;
}

int CQVDATA::MCUReadFromPC() {
    if (!connected || !ValidSlot(cur_prog)) return 0;
    Request r = Code(*this, 0x51, 0xD6);
    // Builds the one block in txbuf: cleared, slot byte, encoded record, then the new name
    // space-padded to 10 characters.
    r.block = [this](int, int* length) {
        std::memset(txbuf, 0, sizeof txbuf);
        txbuf[0] = static_cast<uint8_t>(cur_prog);
        EncodeProgramRecord(txbuf + 1);
        CopySpacePadded(txbuf + 1 + kProgramRecordSize, prog_new_name, kNameOnWire);
        *length = kStoreBlockSize;
        return txbuf;
    };
    if (Run(*this, tx::kStoreProgram, r).result != 1) return 0;
    // The directory changes only after a successful store. The name is kept up to 16 characters
    // here, though only 10 went on the wire: "Hall" gives 4 characters and a 0 at index 4.
    prog_used[cur_prog] = 1;
    std::memset(prog_name[cur_prog], ' ', 16);
    prog_name[cur_prog][16] = 0;
    size_t len = strnlen(prog_new_name, 16);
    std::memcpy(prog_name[cur_prog], prog_new_name, len);
    prog_name[cur_prog][len] = 0;
    return 1;
}

int CQVDATA::SendMemoryErase(int which) {
    if (!connected) return 0;
    int n;
    txbuf[0] = 0x52;
    // Any which of 0 or more erases only cur_prog, and -1 erases every slot; any other negative
    // value returns 0 unsent.
    if (which >= 0) {
        if (!ValidSlot(cur_prog)) return 0;
        txbuf[1] = 0xD2;
        txbuf[2] = static_cast<uint8_t>(cur_prog);
        n = 3;
    } else if (which == -1) {
        txbuf[1] = 0xB0;
        n = 2;
    } else {
        return 0;
    }
    if (Run(*this, tx::kErase, Framed(txbuf, n)).result != 1) return 0;
    int first = which >= 0 ? cur_prog : 0;
    int last = which >= 0 ? cur_prog : kProgramSlots - 1;
    for (int k = first; k <= last; ++k) {
        prog_used[k] = 0;
        prog_name[k][0] = 0;
    }
    return 1;
}

int CQVDATA::RecallPreset() {
    if (!connected) return 1;
    txbuf[0] = 0x58;
    txbuf[1] = 0x12;
    txbuf[2] = static_cast<uint8_t>(cur_preset);
    // txbuf[3] goes out as the previous frame left it, the byte units in the
    // field have always been sent here: the program sends the ratio frame
    // (57 type 0A ratio) just before, so the unit sees the ratio.
    Request r = Framed(txbuf, 4);
    // The recalled record's first byte must equal this slot, or RecordBytesFit rejects it.
    r.expect_slot = static_cast<uint8_t>(cur_preset);
    return Run(*this, tx::kRecallPreset, r).result;
}

int CQVDATA::Preset_MCU_TO_PC_EFFECT() { return RecallPreset(); }

int CQVDATA::START_SAVE() {
    if (!connected) return 1;
    return Run(*this, tx::kStartSave, Code(*this, 0x58, 0x0E)).result;
}

int CQVDATA::START_LOAD() {
    if (!connected) return 1;
    if (Run(*this, tx::kStartLoad, Code(*this, 0x58, 0x06)).result != 1) return 0;
    ApplyProgramRecord(UnitImage());
    return 1;
}

int CQVDATA::UpdatePreset(uint8_t* src) {
    if (!connected) return LINK_NOT_CONNECTED;
    if (IsSaveNineProg() != 1) return LINK_PRESETS_NOT_STORED;
    txbuf[0] = 0x58;
    Request r = Framed(txbuf, 1);
    // Block i is the 48 bytes at 16 + 48 * i in src: block 2 is bytes 112 to 159.
    r.block = [this, src](int i, int* length) {
        std::memcpy(txbuf, src + 16 + 48 * i, 48);
        *length = 48;
        return txbuf;
    };
    return Run(*this, tx::kUpdatePreset, r).result;
}

int CQVDATA::MEM_LOAD_FILE_PC_TO_MCU(uint8_t* src) {
    if (!connected) return LINK_NOT_CONNECTED;
    Request r = Code(*this, 0x58, 0x35);
    // Block k starts at kMemoryBlockSize * k; its second byte picks 76 bytes or 2.
    r.block = [src](int k, int* length) {
        const uint8_t* block = src + kMemoryBlockSize * k;
        *length = block[1] ? kMemoryBlockOnWire : 2;
        return block;
    };
    const int status = Run(*this, tx::kMemoryLoad, r).result;
    if (status != LINK_OK) return status;
    // The directory is rebuilt from the same blocks: a used block's name is the 10 bytes at offset
    // 66.
    for (int k = 0; k < kProgramSlots; ++k) {
        const uint8_t* block = src + kMemoryBlockSize * k;
        prog_used[k] = block[1];
        if (block[1]) {
            std::memcpy(prog_name[k], block + 66, kNameOnWire);
            prog_name[k][kNameOnWire] = 0;
        } else {
            prog_name[k][0] = 0;
        }
        prog_name[k][16] = 0;
    }
    return LINK_OK;
}

int CQVDATA::MEM_SAVE_FILE_MCU_TO_PC(uint8_t* dst) {
    if (!connected) return LINK_NOT_CONNECTED;
    const CQVDATA& image = UnitImage();
    Request r = Code(*this, 0x58, 0x3C);
    // Runs once per received block k. The lock holds off the recogniser, which writes image.txbuf
    // under the same mutex. The block is cleared first, so an empty slot is 2 bytes and then
    // zeros.
    r.received = [dst, &image](int k) {
        uint8_t* block = dst + kMemoryBlockSize * k;
        std::memset(block, 0, kMemoryBlockSize);
        auto lock = LockImage();
        std::memcpy(block, image.txbuf, image.txbuf[1] ? kMemoryBlockOnWire : 2);
    };
    return Run(*this, tx::kMemorySave, r).result;
}
