// Reads of the unit that must be right, and the loads that overwrite the
// unit, each after a backup of what it replaces. The protocol carries no
// checksum: a backup, the user's way back from a wrong load, is read twice
// and compared, a third time when the two differ, and refused when no two
// reads agree, whether or not the device checks its other reads. The
// program, melkaronctl and the restore of a backup all go through these.
#pragma once

#include "melkaron/core/bytes.h"
#include <functional>
#include <memory>

#include "melkaron/core/backups.h"
#include "melkaron/core/devicesession.h"
#include "senlink/senlink.h"

namespace melkaron {

// The unit's program memory, 3840 bytes.
VerifiedRead readMemoryVerified(Device& device, Bytes* image);
// One program out of it, read as carefully: it may be the only copy left.
VerifiedRead readProgramVerified(Device& device, int slot, StoredProgram* program);
// The unit's seven presets into slots 0-6 and their names of *unit, which
// starts as a copy of the record; the record keeps its own slots.
VerifiedRead readPresetsVerified(Device& device, CQVDATA* unit);
// The code tables into the record (ir_code; crs_ext and crs_code).
VerifiedRead readInfraredVerified(Device& device);
VerifiedRead readSerialCodesVerified(Device& device);
// The display logo, 40 bytes.
VerifiedRead readLogoVerified(Device& device, Bytes* bytes40);

// A backup of what a load replaces: the verified read, then the file.
struct UnitBackup {
    VerifiedRead read;
    BackupResult file;  // written only after a verified read
    bool ok() const { return read.ok() && file.ok(); }
};
UnitBackup backupMemory(Device& device);
UnitBackup backupPresets(Device& device);

// A load into the unit after the backup of what it replaces. Nothing is
// sent when the backup could not be made, or when `stop` (optional) says so
// after it.
struct UnitLoad {
    UnitBackup backup;
    bool ran = false;      // the load itself was started
    int status = LINK_OK;  // its status, when it ran
    ReadFault fault = ReadFault::None;  // why it failed
    bool ok() const { return backup.ok() && ran && status == LINK_OK; }
};
using StopCheck = std::function<bool()>;
// The 3840-byte image into the unit's program memory.
UnitLoad loadMemoryIntoUnit(Device& device, const Bytes& image, const StopCheck& stop = {});
// All 50 slots of `presets` into the record, slots 0-6 as the unit's presets.
// Not connected, the record takes them all the same and the load reports
// LINK_NOT_CONNECTED.
UnitLoad loadPresetsIntoUnit(Device& device, const CQVDATA& presets, const StopCheck& stop = {});
// Slots 0-6 of the record as the unit's presets (the effect editor's
// Download).
UnitLoad downloadPresets(Device& device, const StopCheck& stop = {});

// The slots, their extra bytes and both name lists, all 50 slots.
void copyPresetSlots(const CQVDATA& from, CQVDATA& to);

}  // namespace melkaron
