// The ranges a record may hold, checked wherever values come from outside:
// the files the program and the tool load, and the state the unit reports.
// Ranges are the parameter table's; a value found outside becomes a
// FileFault that names the slot, the member and what it may be.
#pragma once

#include <vector>
#include <cstdint>
#include <vector>

#include "melkaron/core/fileio.h"
#include "melkaron/core/params.h"
#include "senlink/senlink.h"

namespace melkaron {

// An effect type code whose echo kind (bits 7-5) and reverb kind (bits 4-0)
// the unit has, or one the program's own factory presets hold.
bool effectTypeValid(int type);
// Effect sub-parameter `index` may be `value`: its catalogue range, or a
// value the program's factory presets themselves hold there.
bool effectValueValid(int index, int value);

// What a record may hold for p: the table's range, wider where the unit
// reports more than the panel offers (the microphone EQ frequencies).
Range recordRange(const ParamDef& p);
// p may hold value in a record.
bool recordValueValid(const ParamDef& p, int value);
// A switch the unit reports as a bit of its byte (0x40, 0x80): on when
// nonzero, so any value is one.
bool onWhenNonzero(ParamId id);

// Faults for a value outside its range. slot is 1-based, 0 for none.
FileFault valueFault(const ParamDef& p, int value, int slot = 0, bool presetSlot = false);
FileFault effectTypeFault(int type, int slot = 0, bool presetSlot = false);
// A member that is no parameter: its name, captions and range.
FileFault memberFault(const char* member, const char* labelEn, const char* labelZh, int value,
                      int lo, int hi, int slot = 0, bool presetSlot = false);

// The 64-byte program record, which is also the head of the 80-byte effect
// record: type, ratio, microphone EQ, every effect value it carries and the
// music values.
std::vector<FileFault> checkProgramRecord(const uint8_t* record, int slot, bool presetSlot);

// The members of these parameters as the record holds them.
std::vector<FileFault> checkParams(const CQVDATA& d, const std::vector<ParamId>& ids);

// The live state the unit reports: effect type, selection and every value
// the current-state read fills.
std::vector<FileFault> checkUnitState(const CQVDATA& d);
// Brings every value of checkUnitState back into its range (the type's kinds
// to the last the unit has).
void clampUnitState(CQVDATA& d);

}  // namespace melkaron
