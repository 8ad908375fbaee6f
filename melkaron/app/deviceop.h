// One blocking device operation as the user sees it: no user input reaches
// the program while it runs, the window keeps painting, and after about half
// a second a small modal window names the operation and counts the blocks of
// a multi-block transfer.
#pragma once

#include <QString>

class QWidget;

namespace melkaron {

class DeviceOperation {
public:
    DeviceOperation(QWidget* window, const QString& name);
    ~DeviceOperation();
    DeviceOperation(const DeviceOperation&) = delete;
    DeviceOperation& operator=(const DeviceOperation&) = delete;
};

// Installs Senlink's wait hook; once at start-up.
void InstallWaitHook();
// Removes it again (exit, tests).
void RemoveWaitHook();

// How far a multi-block transfer has come, read from the transaction state.
struct BlockProgress {
    int done = 0;
    int total = 0;  // 0: the state is not inside a block transfer
};
BlockProgress BlockProgressOf(int state);

// Object name of the progress window, for finding it.
inline constexpr char kProgressWindowName[] = "melkaronDeviceProgress";

}  // namespace melkaron
