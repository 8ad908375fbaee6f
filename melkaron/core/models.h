// The unit models the program offers, and the rule that picks the model code
// the record carries (it chooses the frame header and some defaults).
#pragma once

#include <optional>

namespace melkaron {

constexpr int kModelCount = 1;

// Name of a model list position; "" off the list.
const char* modelName(int position);
// Code of a model list position; off the list, the first model's.
int modelCodeAt(int position);
// The list position a stored code names: its first entry; any other code,
// or none, names the first model.
int modelPosition(std::optional<int> storedCode);
// The code a connect uses and stores, and the configuration dialog settles
// on: the model the stored code names. With one model on offer that is it,
// whatever was stored.
int connectModelCode(std::optional<int> storedCode);
// The record's model at panel set-up: the stored code as it stands, the
// first model's when nothing is stored.
int setUpModelCode(std::optional<int> storedCode);

}  // namespace melkaron
