// Program memory: directory, read, store, erase, power-on effect, preset
// recall and the whole memory image.
#include <cstring>

#include "senlink/link.h"
#include "senlink/protocol/transaction.h"

using namespace senlink;

namespace {

constexpr int kReadProgramMs = 4000;
constexpr int kMemoryBlockAckMs = 3000;
constexpr int kStoreBlockSize = 75;
constexpr int kNameOnWire = 10;
constexpr int kMemoryBlockOnWire = 76;

bool ValidSlot(int slot) { return slot >= 0 && slot < kProgramSlots; }

// The directory read of SendMemoryRefresh and IsSaveNineProg: `records` name
// records, each asked for with the execute byte, then one more wait.
bool ReadDirectory(CQVDATA& d, int records) {
    d.txbuf[0] = 0x50;
    d.txbuf[1] = 0x31;
    if (OpenExchange(d, kStateRefresh, LINK_ATTENTION, d.txbuf, 2, kReplyTimeoutMs) != LINK_OK) {
        return false;
    }
    for (int k = 0; k < records; ++k) {
        if (!WriteAndWait(LINK_EXECUTE, kReplyTimeoutMs)) {
            Cancel();
            return false;
        }
    }
    WriteAndWait(LINK_EXECUTE, kReplyTimeoutMs);
    return true;
}

// The request of a fixed-record exchange: frame `code`, execute, and the
// record. Returns true when the record has arrived.
bool RequestRecord(CQVDATA& d, int base_state, uint8_t code_hi, uint8_t code_lo, int timeout_ms) {
    d.txbuf[0] = code_hi;
    d.txbuf[1] = code_lo;
    if (OpenExchange(d, base_state, LINK_ATTENTION, d.txbuf, 2, kReplyTimeoutMs) != LINK_OK) {
        return false;
    }
    if (!WriteAndWait(LINK_EXECUTE, timeout_ms)) {
        Cancel();
        return false;
    }
    EndTransaction();
    return true;
}

}  // namespace

int CQVDATA::SendMemoryRefresh() {
    if (!connected) return 0;
    if (!ReadDirectory(*this, kProgramSlots)) return 0;
    EndTransaction();
    const CQVDATA& image = UnitImage();
    std::memcpy(prog_used, image.prog_used, sizeof prog_used);
    std::memcpy(prog_name, image.prog_name, sizeof prog_name);
    return 1;
}

int CQVDATA::IsSaveNineProg() {
    if (!connected) return 0;
    // The unit still has records to send; the next attention byte ends that.
    if (!ReadDirectory(*this, 10)) return 0;
    EndTransaction();
    const CQVDATA& image = UnitImage();
    int all = 1;
    for (int k = 0; k < 9; ++k) all = all && image.prog_used[k] != 0;
    return all;
}

int CQVDATA::MCUSendToPC() {
    if (!connected) return LINK_NOT_CONNECTED;
    if (!ValidSlot(cur_prog)) return LINK_PROGRAM_EMPTY;
    CQVDATA& image = UnitImage();
    image.eff_ratio = 0;
    image.eff_type = 32;
    txbuf[0] = 0x50;
    txbuf[1] = 0x2A;
    txbuf[2] = static_cast<uint8_t>(cur_prog);
    int status = OpenExchange(*this, kStateReadProgram, LINK_ATTENTION, txbuf, 3, kReplyTimeoutMs);
    if (status != LINK_OK) return status;
    if (!WriteAndWait(LINK_EXECUTE, kReadProgramMs)) {
        Cancel();
        return LINK_PROGRAM_EMPTY;
    }
    // The record recogniser ends in state 0; the empty-slot reply in base + 3.
    bool empty = CurrentLink().sendstat.load() == kStateReadProgram + 3;
    EndTransaction();
    if (empty) return LINK_PROGRAM_EMPTY;
    ApplyProgramRecord(image);
    return LINK_OK;
}

int CQVDATA::MCUReadFromPC() {
    if (!connected || !ValidSlot(cur_prog)) return 0;
    txbuf[0] = 0x51;
    txbuf[1] = 0xD6;
    if (OpenExchange(*this, kStateStoreProgram, LINK_ATTENTION, txbuf, 2, kShortAckTimeoutMs) !=
        LINK_OK) {
        return 0;
    }
    if (!WriteAndWait(LINK_EXECUTE, kReplyTimeoutMs)) {
        Cancel();
        return 0;
    }
    std::memset(txbuf, 0, sizeof txbuf);
    txbuf[0] = static_cast<uint8_t>(cur_prog);
    EncodeProgramRecord(txbuf + 1);
    CopySpacePadded(txbuf + 1 + kProgramRecordSize, prog_new_name, kNameOnWire);
    if (!WriteBlockAndWait(txbuf, kStoreBlockSize, kReplyTimeoutMs)) {
        Cancel();
        return 0;
    }
    EndTransaction();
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
    if (OpenExchange(*this, kStateSendData, LINK_ATTENTION, txbuf, n, kReplyTimeoutMs) != LINK_OK) {
        return 0;
    }
    WriteControl(LINK_EXECUTE);
    int first = which >= 0 ? cur_prog : 0;
    int last = which >= 0 ? cur_prog : kProgramSlots - 1;
    for (int k = first; k <= last; ++k) {
        prog_used[k] = 0;
        prog_name[k][0] = 0;
    }
    EndTransaction();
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
    if (OpenExchange(*this, kStateRecallPreset, LINK_ATTENTION, txbuf, 4, kReplyTimeoutMs) !=
        LINK_OK) {
        return 0;
    }
    ExpectSlot(static_cast<uint8_t>(cur_preset));
    if (!WriteAndWait(LINK_EXECUTE, kReplyTimeoutMs)) {
        Cancel();
        return 0;
    }
    EndTransaction();
    return 1;
}

int CQVDATA::Preset_MCU_TO_PC_EFFECT() { return RecallPreset(); }

int CQVDATA::START_SAVE() {
    if (!connected) return 1;
    return RequestRecord(*this, kStateStartSave, 0x58, 0x0E, kReplyTimeoutMs) ? 1 : 0;
}

int CQVDATA::START_LOAD() {
    if (!connected) return 1;
    if (!RequestRecord(*this, kStateStartLoad, 0x58, 0x06, kReplyTimeoutMs)) return 0;
    ApplyProgramRecord(UnitImage());
    return 1;
}

int CQVDATA::UpdatePreset(uint8_t* src) {
    if (!connected) return LINK_NOT_CONNECTED;
    if (IsSaveNineProg() != 1) return LINK_PRESETS_NOT_STORED;
    txbuf[0] = 0x58;
    if (OpenExchange(*this, kStateUpdatePreset, LINK_ATTENTION, txbuf, 1, kReplyTimeoutMs) !=
        LINK_OK) {
        return LINK_NO_READY;
    }
    if (!WriteAndWait(LINK_EXECUTE, kReplyTimeoutMs)) {
        Cancel();
        return LINK_NO_READY;
    }
    for (int i = 0; i < 9; ++i) {
        std::memcpy(txbuf, src + 16 + 48 * i, 48);
        if (!WriteBlockAndWait(txbuf, 48, kReplyTimeoutMs)) {
            Cancel();
            return LINK_NO_READY;
        }
    }
    EndTransaction();
    return LINK_OK;
}

int CQVDATA::MEM_LOAD_FILE_PC_TO_MCU(uint8_t* src) {
    if (!connected) return LINK_NOT_CONNECTED;
    txbuf[0] = 0x58;
    txbuf[1] = 0x35;
    if (OpenExchange(*this, kStateMemoryLoad, LINK_ATTENTION, txbuf, 2, kReplyTimeoutMs) !=
        LINK_OK) {
        return LINK_NO_READY;
    }
    if (!WriteAndWait(LINK_EXECUTE, kReplyTimeoutMs)) {
        Cancel();
        return LINK_NO_READY;
    }
    for (int k = 0; k < kProgramSlots; ++k) {
        const uint8_t* block = src + kMemoryBlockSize * k;
        int length = block[1] ? kMemoryBlockOnWire : 2;
        if (!WriteBlockAndWait(block, length, kMemoryBlockAckMs)) {
            Cancel();
            return LINK_NO_READY;
        }
    }
    EndTransaction();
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
    txbuf[0] = 0x58;
    txbuf[1] = 0x3C;
    int status = OpenExchange(*this, kStateMemorySave, LINK_ATTENTION, txbuf, 2, kReplyTimeoutMs);
    if (status != LINK_OK) return status;
    const CQVDATA& image = UnitImage();
    ArmWait();
    WriteControl(LINK_EXECUTE);
    for (int k = 0; k < kProgramSlots; ++k) {
        if (WaitForReply(kReplyTimeoutMs) != 0) {
            Cancel();
            return LINK_BLOCK_MISSING;
        }
        uint8_t* block = dst + kMemoryBlockSize * k;
        std::memset(block, 0, kMemoryBlockSize);
        {
            auto lock = LockImage();
            std::memcpy(block, image.txbuf, image.txbuf[1] ? kMemoryBlockOnWire : 2);
        }
        ArmWait();
        WriteControl(LINK_EXECUTE);
    }
    WaitForReply(kReplyTimeoutMs);
    EndTransaction();
    return LINK_OK;
}
