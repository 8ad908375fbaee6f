// The names the program, its files and its stored settings go by.
#pragma once

namespace melkaron {

constexpr const char* kProductName = "Melkaron";
constexpr const char* kMakerName = "MORAVINTHELIC";
constexpr const char* kVersionString = "ZRN5.2B+ Version V2.0 ";
constexpr const char* kModelValueName = "FirmTypeV104R";
constexpr int kPortCount = 10;  // COM numbers offered by the RS232 dialog

}  // namespace melkaron
