// What the system keeps for the user, found the way each system does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace melkaron {

// The user's data folder: XDG_DATA_HOME, or ~/.local/share (a relative
// XDG_DATA_HOME is ignored, as the XDG rules say); on Windows the local
// application data folder. Empty when the system has none.
std::filesystem::path userDataHome();

// The device path the desktop program keeps for COM `number` ("Ports",
// "COMn" in its settings), or nothing when it keeps none.
std::optional<std::string> storedPortDevice(int number);

}  // namespace melkaron
