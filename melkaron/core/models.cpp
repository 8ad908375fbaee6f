/*
 * Maps model list positions to names and codes and picks a record's code from a stored code.
 * Connects go through modelPosition, so a code no offered model has falls back to the first model.
 */
#include "melkaron/core/models.h"

namespace melkaron {

namespace {

constexpr int kListSize = 15;
// Only the first entry is named; the other pointers are null, which modelName turns into an empty
// string.
constexpr const char* kModelNames[kListSize] = {"ZRN5.2B"};
// The list keeps the size of the old model table; only kModelCount entries
// are offered.
constexpr int kModelCodeAt[kListSize] = {6, 6, 6, 6, 6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0};

bool offered(int position) { return position >= 0 && position < kModelCount; }

}  // namespace

const char* modelName(int position) {
    if (position < 0 || position >= kListSize) return "";
    return kModelNames[position] ? kModelNames[position] : "";
}

int modelCodeAt(int position) { return kModelCodeAt[offered(position) ? position : 0]; }

int modelPosition(std::optional<int> storedCode) {
    if (!storedCode) return 0;
    for (int i = 0; i < kModelCount; ++i) {
        if (kModelCodeAt[i] == *storedCode) return i;
    }
    return 0;
}

int connectModelCode(std::optional<int> storedCode) {
    return modelCodeAt(modelPosition(storedCode));
}

// Unlike connectModelCode, a stored code that no offered model has is kept as it stands.
int setUpModelCode(std::optional<int> storedCode) { return storedCode.value_or(modelCodeAt(0)); }

}  // namespace melkaron
