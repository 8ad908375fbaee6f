// Switches for the checks that drive the program from outside (the window
// tests, the start-up benchmark). Only the testing build of the program has
// them (testhooks_on.cpp); the one that is installed links testhooks_off.cpp.
#pragma once

class QApplication;

namespace melkaron {

void installTestHooks(QApplication& app);

}  // namespace melkaron
