// The names the program, its files and its stored settings go by.
#pragma once

namespace melkaron {

constexpr const char* kProductName = "Melkaron";
constexpr const char* kMakerName = "MORAVINTHELIC";
constexpr const char* kVersionString = "ZRN5.2B+ Version V2.0 ";
constexpr const char* kModelValueName = "FirmTypeV104R";
constexpr int kPortCount = 10;  // COM numbers offered by the RS232 dialog
// The devices COM 1..kPortCount stand for on Linux until the user picks
// others (the program's RS232 dialog, melkaronctl --com). Beyond COM1-COM4,
// the numbers go to the USB and ACM adapters a PC of today has instead of
// built-in ports.
inline constexpr const char* kDefaultPortDevices[kPortCount] = {
    "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3",   "/dev/ttyUSB0",
    "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB2", "/dev/ttyUSB3",
};

}  // namespace melkaron
