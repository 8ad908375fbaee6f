/*
 * Runs the unit reads that are checked whatever the device's setting, the backups made from them,
 * and the loads into the unit that back up first. Each verified read turns checking on through
 * AlwaysChecked and returns the device's lastCheck(). A backup writes its file only after an ok
 * read. A connected load sends nothing when the backup failed or stop() says to end; otherwise it
 * marks ran, keeps the write's status, and turns any failure other than LINK_NOT_CONNECTED into
 * failedExchangeFault().
 */
#include "melkaron/core/unitloads.h"

#include <cstring>

#include "melkaron/core/outcome.h"
#include "melkaron/core/presetfile.h"

namespace melkaron {

namespace {

// The device's check for the time of one read, whatever it is set to for
// the others.
class AlwaysChecked {
public:
    // The earlier setting is kept so the destructor can restore it on every way out of the read's
    // scope, early returns included.
    explicit AlwaysChecked(Device& device) : m_device(device), m_was(device.verifiesReads()) {
        device.setVerifiesReads(true);
    }
    ~AlwaysChecked() { m_device.setVerifiesReads(m_was); }
    AlwaysChecked(const AlwaysChecked&) = delete;
    AlwaysChecked& operator=(const AlwaysChecked&) = delete;

private:
    Device& m_device;
    bool m_was;
};

// Copies the member's whole storage byte for byte, so T must be trivially copyable for the memcpy
// to be valid.
template <class T>
void copyMember(const T& from, T& to) {
    std::memcpy(&to, &from, sizeof to);
}

// Only the backup is set; every other field keeps UnitLoad's defaults, which is how the caller
// sees that the load never ran.
UnitLoad notLoaded(const UnitBackup& backup) {
    UnitLoad load;
    load.backup = backup;
    return load;
}

}  // namespace

VerifiedRead readMemoryVerified(Device& device, Bytes* image) {
    AlwaysChecked checked(device);
    Bytes agreed;
    // The caller's image is replaced only on LINK_OK; on failure it stays as it was, and the
    // returned check explains why.
    if (device.saveMemory(&agreed) == LINK_OK) *image = agreed;
    return device.lastCheck();
}

VerifiedRead readProgramVerified(Device& device, int slot, StoredProgram* program) {
    Bytes image;
    const VerifiedRead r = readMemoryVerified(device, &image);
    // The slot is taken from the whole memory image, and only when the check passed.
    if (r.ok()) *program = programFromMemory(image, slot);
    return r;
}

VerifiedRead readPresetsVerified(Device& device, CQVDATA* unit) {
    AlwaysChecked checked(device);
    CQVDATA& d = device.record();
    // readPresets overwrites the record's preset slots, so they are saved here and put back below.
    // The panel keeps its presets, and the unit's presets reach the caller only through *unit.
    auto kept = std::make_unique<CQVDATA>();
    copyPresetSlots(d, *kept);
    const int status = device.readPresets();
    VerifiedRead r = device.lastCheck();
    // When the two reads disagreed, the check's own status stands; any other failure puts the link
    // status in.
    if (status != LINK_OK && device.lastReadFault() != ReadFault::Disagreed) r.status = status;
    *unit = d;
    copyPresetSlots(*kept, d);
    return r;
}

VerifiedRead readInfraredVerified(Device& device) {
    AlwaysChecked checked(device);
    device.readInfrared();
    return device.lastCheck();
}

VerifiedRead readSerialCodesVerified(Device& device) {
    AlwaysChecked checked(device);
    device.readSerialCodes();
    return device.lastCheck();
}

VerifiedRead readLogoVerified(Device& device, Bytes* bytes40) {
    AlwaysChecked checked(device);
    Bytes agreed;
    if (device.readLogo(&agreed) == 0) *bytes40 = agreed;
    return device.lastCheck();
}

UnitBackup backupMemory(Device& device) {
    UnitBackup b;
    Bytes image;
    b.read = readMemoryVerified(device, &image);
    // A failed read leaves b.file as UnitBackup defaults it, so no backup file is written from an
    // unchecked image.
    if (b.read.ok()) b.file = writeMemoryBackup(image);
    return b;
}

UnitBackup backupPresets(Device& device) {
    UnitBackup b;
    auto unit = std::make_unique<CQVDATA>();
    b.read = readPresetsVerified(device, unit.get());
    if (b.read.ok()) b.file = writePresetsBackup(*unit);
    return b;
}

UnitLoad loadMemoryIntoUnit(Device& device, const Bytes& image, const StopCheck& stop) {
    const UnitBackup backup = backupMemory(device);
    if (!backup.ok() || (stop && stop())) return notLoaded(backup);
    UnitLoad load = notLoaded(backup);
    load.ran = true;
    load.status = device.loadMemory(image);
    // LINK_NOT_CONNECTED keeps its status but gets no exchange fault.
    if (load.status != LINK_OK && load.status != LINK_NOT_CONNECTED) {
        load.fault = failedExchangeFault();
    }
    return load;
}

UnitLoad loadPresetsIntoUnit(Device& device, const CQVDATA& presets, const StopCheck& stop) {
    // With no unit connected there is nothing to read back, so no backup is taken before the
    // write.
    if (!device.record().connected) {
        // Nothing on a unit to replace: the slots still take the file.
        UnitLoad load;
        copyPresetSlots(presets, device.record());
        load.ran = true;
        load.status = device.writePresets();
        if (load.status != LINK_OK && load.status != LINK_NOT_CONNECTED) {
            load.fault = failedExchangeFault();
        }
        return load;
    }
    const UnitBackup backup = backupPresets(device);
    if (!backup.ok() || (stop && stop())) return notLoaded(backup);
    // The file's slots enter the record only after the backup, so the backup holds the unit's
    // presets rather than the file's.
    copyPresetSlots(presets, device.record());
    UnitLoad load = notLoaded(backup);
    load.ran = true;
    load.status = device.writePresets();
    if (load.status != LINK_OK && load.status != LINK_NOT_CONNECTED) {
        load.fault = failedExchangeFault();
    }
    return load;
}

UnitLoad downloadPresets(Device& device, const StopCheck& stop) {
    const UnitBackup backup = backupPresets(device);
    if (!backup.ok() || (stop && stop())) return notLoaded(backup);
    UnitLoad load = notLoaded(backup);
    load.ran = true;
    // The record's presets go out as the panel holds them; unlike loadPresetsIntoUnit, no file is
    // copied in first.
    load.status = device.writePresets();
    if (load.status != LINK_OK && load.status != LINK_NOT_CONNECTED) {
        load.fault = failedExchangeFault();
    }
    return load;
}

// Only the preset members and both effect name lists move; the rest of the record stays as it was.
void copyPresetSlots(const CQVDATA& from, CQVDATA& to) {
    copyMember(from.preset_val, to.preset_val);
    copyMember(from.preset_type, to.preset_type);
    copyMember(from.preset_ratio, to.preset_ratio);
    copyMember(from.preset_eq_freq, to.preset_eq_freq);
    copyMember(from.preset_eq_gain, to.preset_eq_gain);
    copyMember(from.preset_ext, to.preset_ext);
    copyMember(from.eff_list, to.eff_list);
    copyMember(from.eff_list_cn, to.eff_list_cn);
}

}  // namespace melkaron
