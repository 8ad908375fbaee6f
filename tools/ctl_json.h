// The JSON melkaronctl prints: objects with their keys in order, indented by
// four spaces, the layout scripts already read from it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace melkaronctl {

using Json = nlohmann::json;

// The document as printed, ending with a line end. Not Json::dump(): scripts
// read today's layout, and control characters, DEL and C1 among them, go out
// as \u escapes, so that a terminal never acts on text from the unit or a file.
std::string jsonText(const Json& document);

}  // namespace melkaronctl
