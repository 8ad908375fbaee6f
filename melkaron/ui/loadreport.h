// The one message after a load into the unit: where the backup of what it
// replaced is kept, or why nothing was loaded.
#pragma once

#include "melkaron/core/backups.h"

class QWidget;

namespace melkaron {

struct UnitLoad;

// successTextId: the text of a load that went through (1100 "OK", 1522 for
// the effect editor's Download).
void showUnitLoad(QWidget* parent, const UnitLoad& load, BackupKind kind, int successTextId);

}  // namespace melkaron
