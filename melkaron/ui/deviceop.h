// One blocking device operation as the user sees it: the window keeps
// painting and takes input meanwhile (the panel and its menus; commands that
// start something of their own wait for the end), and after about half a
// second a small window names the operation, counts the blocks of a
// multi-block transfer and, where the flow can stop, offers Cancel.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "melkaron/core/devicesession.h"

namespace melkaron {

class DeviceOperation {
public:
    DeviceOperation(QWidget* window, const QString& name);
    ~DeviceOperation();
    DeviceOperation(const DeviceOperation&) = delete;
    DeviceOperation& operator=(const DeviceOperation&) = delete;
};

// While it lives, the busy window offers Cancel (and Escape), which calls
// `stop` once: the flow under way stops after the transaction it waits on.
class StopOffer {
public:
    explicit StopOffer(std::function<void()> stop);
    ~StopOffer();
    StopOffer(const StopOffer&) = delete;
    StopOffer& operator=(const StopOffer&) = delete;

private:
    std::function<void()> m_stop;
};

// Shows the jobs of a device session as device operations, and keeps the
// window painting through the protocol's fixed pauses.
class SessionWait : public SessionObserver {
public:
    explicit SessionWait(QWidget* window);
    ~SessionWait() override;
    void jobStarted(const std::string& name) override;
    void jobFinished() override;
    void pause(int ms) override;

private:
    QPointer<QWidget> m_window;
    std::vector<std::unique_ptr<DeviceOperation>> m_operations;
};

// Whether a device operation is running (its wait may be processing timers).
bool deviceOperationRunning();

// Whether input is held back now: an operation runs, or the last one is
// winding up and handing out what arrived meanwhile.
bool waitActive();

// Called each time the last running device operation has ended (the test
// journal); null to stop.
void setWaitEndedListener(std::function<void()> listener);

// Runs `f` on the plain event loop once no device operation runs any more,
// in the order asked for; dropped if `context` has gone by then.
void runAfterWait(QObject* context, std::function<void()> f);

// Waits ms milliseconds with painting, timers and the panel's input going on.
void waitKeepingPaint(int ms);

// A command from the window (a menu item, a button that asks or opens a
// dialog): run now, or when it came during a wait for the unit, once that
// is over.
void runWhenIdle(QObject* context, std::function<void()> f);

// Installs Senlink's wait hook; once at start-up.
void installWaitHook();
// Removes it again (exit, tests).
void removeWaitHook();

// How far a multi-block transfer has come.
struct BlockProgress {
    int done = 0;
    int total = 0;  // 0: no block transfer runs
};

// Object name of the progress window, for finding it.
inline constexpr char kProgressWindowName[] = "melkaronDeviceProgress";

}  // namespace melkaron
