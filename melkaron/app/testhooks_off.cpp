/*
 * In this build installTestHooks does nothing and installs no test switches.
 */
#include "melkaron/app/testhooks.h"

namespace melkaron {

void installTestHooks(QApplication&) {}

}  // namespace melkaron
