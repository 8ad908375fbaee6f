// backup and restore of several units at once: each unit on a link of its
// own, on a thread of its own, its files in a folder of its own under DIR.
#pragma once

#include <cstdio>
#include <string>

#include "tools/ctl_options.h"

namespace melkaronctl {

// The files of one unit, in DIR/<its folder>/.
inline const char kMemoryFileName[] = "memory.mf";
inline const char kPresetsFileName[] = "presets.epf";
inline const char kInfraredFileName[] = "codes.icd";
inline const char kSerialFileName[] = "codes.scd";
inline const char kLogoFileName[] = "logo.txt";

// The folder name of a port: its name with every character that is no
// letter, digit, '.' or '-' made '_' ("/dev/ttyUSB0" -> "dev_ttyUSB0",
// "tcp://10.0.0.7:4001" -> "tcp_10.0.0.7_4001").
std::string unitFolderName(const std::string& port);

// Runs backup or restore; the exit code: 0 when every unit succeeded,
// kExitSomeUnitsFailed when any did not (the summary names each and why).
int runFleet(const Invocation& invocation, std::FILE* out, std::FILE* err);

}  // namespace melkaronctl
