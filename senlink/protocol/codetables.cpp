// Remote-control code tables, logo, administrator password and panel lock.
#include <cstring>

#include "senlink/protocol/exchange.h"
#include "senlink/protocol/transaction_table.h"

using namespace senlink;

namespace {

constexpr int kIrdaTableSize = 48;
constexpr int kCrsTableSize = 64;
constexpr int kLogoSize = 40;

// The frame of a table or logo command.
Request Code(CQVDATA& d, uint8_t code0, uint8_t code1) {
    d.txbuf[0] = code0;
    d.txbuf[1] = code1;
    return Framed(d.txbuf, 2);
}

// Frame `code`, execute, the raw table, and any byte in answer.
bool WriteTable(CQVDATA& d, uint8_t code_lo, const uint8_t* table, int n) {
    // Only 0x58 and the table code go into txbuf. The block lambda hands over the caller's table
    // itself, so the table must stay valid for the run. Success is a result of exactly 1.
    Request r = Code(d, 0x58, code_lo);
    r.block = [table, n](int, int* length) {
        *length = n;
        return table;
    };
    return Run(d, tx::kSendTable, r).result == 1;
}

// The lock and unlock frames: code, the two masks, four password bytes.
void BuildLockPayload(CQVDATA& d, uint8_t code_lo, const char* password) {
    d.txbuf[0] = 0x54;
    d.txbuf[1] = code_lo;
    d.txbuf[2] = d.lock_mask[0];
    d.txbuf[3] = d.lock_mask[1];
    CopySpacePadded(d.txbuf + 4, password, 4);
}

}  // namespace

int CQVDATA::ReceiveIRDA() {
    if (!connected) return 1;
    if (Run(*this, tx::kReceiveIrda, Code(*this, 0x58, 0x52)).result != 1) return 0;
    // The table is read from UnitImage only after the exchange returned 1.
    std::memcpy(ir_code, UnitImage().ir_code, kIrdaTableSize);
    return 1;
}

int CQVDATA::SendIRDA(uint8_t* table48) {
    if (!connected) return 0;
    if (!WriteTable(*this, 0x59, table48, kIrdaTableSize)) return 0;
    // The local copy changes only after the unit accepted the table.
    std::memcpy(ir_code, table48, kIrdaTableSize);
    return 1;
}

int CQVDATA::ReceiveCRS() {
    if (!connected) return 1;
    if (Run(*this, tx::kReceiveCrs, Code(*this, 0x58, 0x65)).result != 1) return 0;
    const CQVDATA& image = UnitImage();
    // The 64-byte table splits into 16 extension bytes and 48 codes, the same split SendCRS uses.
    std::memcpy(crs_ext, image.crs_ext, 16);
    std::memcpy(crs_code, image.crs_code, 48);
    return 1;
}

int CQVDATA::SendCRS(uint8_t* table64) {
    if (!connected) return 0;
    if (!WriteTable(*this, 0x68, table64, kCrsTableSize)) return 0;
    std::memcpy(crs_ext, table64, 16);
    std::memcpy(crs_code, table64 + 16, 48);
    return 1;
}

int CQVDATA::ReadLogo(uint8_t* buf40) {
    if (!connected) return 1;
    if (Run(*this, tx::kReadLogo, Code(*this, 0x56, 0x29)).result != 0) return 1;
    std::memcpy(buf40, UnitImage().txbuf, kLogoSize);
    return 0;
}

int CQVDATA::SendSysManModify(uint8_t* payload, int n) {
    if (!connected) return LINK_NOT_CONNECTED;
    CQVDATA& image = UnitImage();
    // Cleared before the run, so only a sysman_ok of 1 found after this exchange counts. A LINK_OK
    // result without it gives LINK_NO_ACK.
    image.sysman_ok = 0;
    const int status = Run(*this, tx::kAdmin, Framed(payload, n)).result;
    if (status != LINK_OK) return status;
    return image.sysman_ok == 1 ? LINK_OK : LINK_NO_ACK;
}

int CQVDATA::SysManLock() {
    txbuf[0] = 0x56;
    txbuf[1] = 0x3A;
    txbuf[2] = 0;
    txbuf[3] = 0;
    // Frame: 0x56, 0x3A, two zero bytes, then four password bytes. sysman_ok becomes 1 only on
    // LINK_OK.
    CopySpacePadded(txbuf + 4, sysman_pwd, 4);
    sysman_ok = SendSysManModify(txbuf, 8) == LINK_OK ? 1 : 0;
    return sysman_ok;
}

int CQVDATA::LockUnit() {
    if (!connected) return LINK_NOT_CONNECTED;
    panel_unlocked = 1;
    BuildLockPayload(*this, 0x7A, lock_pwd);
    const int status = Run(*this, tx::kLock, Framed(txbuf, 8)).result;
    if (status != LINK_OK) return status;
    // panel_unlocked drops to 0 only when the lock frame returns LINK_OK.
    panel_unlocked = 0;
    return LINK_OK;
}

int CQVDATA::UNLockUnit() {
    if (!connected) return LINK_NOT_CONNECTED;
    BuildLockPayload(*this, 0x9C, unlock_pwd);
    const int status = Run(*this, tx::kUnlock, Framed(txbuf, 8)).result;
    // Statuses other than these two leave panel_unlocked unchanged.
    if (status == LINK_UNLOCK_NOT_CONFIRMED) panel_unlocked = 0;
    if (status == LINK_OK) panel_unlocked = 1;
    return status;
}
