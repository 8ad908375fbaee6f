// The one message after a load into the unit: where the backup of what it
// replaced is kept, or why nothing was loaded.
#pragma once

#include <QString>

#include "melkaron/core/backups.h"

class QWidget;

namespace melkaron {

struct UnitLoad;

// successText: what a load that went through did.
void showUnitLoad(QWidget* parent, const UnitLoad& load, BackupKind kind,
                  const QString& successText);

}  // namespace melkaron
