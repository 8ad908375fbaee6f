#include "melkaron/core/unitloads.h"

#include <cstring>

#include "melkaron/core/presetfile.h"

namespace melkaron {

namespace {

constexpr int kMostReads = 3;

template <class T>
void copyMember(const T& from, T& to) {
    std::memcpy(&to, &from, sizeof to);
}

UnitLoad notLoaded(const UnitBackup& backup) {
    UnitLoad load;
    load.backup = backup;
    return load;
}

}  // namespace

VerifiedRead readUntilTwoAgree(const std::function<int(QByteArray*)>& read, QByteArray* out) {
    VerifiedRead r;
    QByteArray got[kMostReads];
    for (int i = 0; i < kMostReads; ++i) {
        ++r.reads;
        r.status = read(&got[i]);
        if (r.status != LINK_OK) return r;
        for (int j = 0; j < i; ++j) {
            if (got[j] == got[i]) {
                r.agreed = true;
                *out = got[i];
                return r;
            }
        }
    }
    return r;
}

VerifiedRead readMemoryVerified(Device& device, QByteArray* image) {
    return readUntilTwoAgree([&device](QByteArray* data) { return device.saveMemory(data); },
                             image);
}

VerifiedRead readProgramVerified(Device& device, int slot, StoredProgram* program) {
    QByteArray image;
    const VerifiedRead r = readMemoryVerified(device, &image);
    if (r.ok()) *program = programFromMemory(image, slot);
    return r;
}

VerifiedRead readPresetsVerified(Device& device, CQVDATA* unit) {
    CQVDATA& d = device.record();
    auto kept = std::make_unique<CQVDATA>();
    copyPresetSlots(d, *kept);
    QByteArray agreed;
    // Every read starts from the same slots: a slot the unit leaves out (type
    // 0) keeps what it had in each of them.
    const VerifiedRead r = readUntilTwoAgree(
        [&](QByteArray* data) {
            copyPresetSlots(*kept, d);
            const int status = device.readPresets();
            if (status == LINK_OK) *data = encodePanelPresetFile(d);
            return status;
        },
        &agreed);
    *unit = d;
    copyPresetSlots(*kept, d);
    return r;
}

VerifiedRead readInfraredVerified(Device& device) {
    CQVDATA& d = device.record();
    QByteArray agreed;
    return readUntilTwoAgree(
        [&](QByteArray* data) {
            if (!device.readInfrared()) return LINK_NO_READY;
            *data = QByteArray(reinterpret_cast<const char*>(d.ir_code), sizeof d.ir_code);
            return LINK_OK;
        },
        &agreed);
}

VerifiedRead readSerialCodesVerified(Device& device) {
    CQVDATA& d = device.record();
    QByteArray agreed;
    return readUntilTwoAgree(
        [&](QByteArray* data) {
            if (!device.readSerialCodes()) return LINK_NO_READY;
            *data = QByteArray(reinterpret_cast<const char*>(d.crs_ext), sizeof d.crs_ext) +
                    QByteArray(reinterpret_cast<const char*>(d.crs_code), sizeof d.crs_code);
            return LINK_OK;
        },
        &agreed);
}

VerifiedRead readLogoVerified(Device& device, QByteArray* bytes40) {
    return readUntilTwoAgree(
        [&device](QByteArray* data) {
            return device.readLogo(data) == 0 ? LINK_OK : LINK_NO_READY;
        },
        bytes40);
}

UnitBackup backupMemory(Device& device) {
    UnitBackup b;
    QByteArray image;
    b.read = readMemoryVerified(device, &image);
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

UnitLoad loadMemoryIntoUnit(Device& device, const QByteArray& image, const StopCheck& stop) {
    const UnitBackup backup = backupMemory(device);
    if (!backup.ok() || (stop && stop())) return notLoaded(backup);
    UnitLoad load = notLoaded(backup);
    load.ran = true;
    load.status = device.loadMemory(image);
    return load;
}

UnitLoad loadPresetsIntoUnit(Device& device, const CQVDATA& presets, const StopCheck& stop) {
    if (!device.record().connected) {
        // Nothing on a unit to replace: the slots still take the file.
        UnitLoad load;
        copyPresetSlots(presets, device.record());
        load.ran = true;
        load.status = device.writePresets();
        return load;
    }
    const UnitBackup backup = backupPresets(device);
    if (!backup.ok() || (stop && stop())) return notLoaded(backup);
    copyPresetSlots(presets, device.record());
    UnitLoad load = notLoaded(backup);
    load.ran = true;
    load.status = device.writePresets();
    return load;
}

UnitLoad downloadPresets(Device& device, const StopCheck& stop) {
    const UnitBackup backup = backupPresets(device);
    if (!backup.ok() || (stop && stop())) return notLoaded(backup);
    UnitLoad load = notLoaded(backup);
    load.ran = true;
    load.status = device.writePresets();
    return load;
}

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
