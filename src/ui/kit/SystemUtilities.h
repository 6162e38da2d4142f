// Restarting and shutting down the computer (a service command restarts it after a driver
// change), suspending and resuming a thread by handle, and fitting a child window to its
// parent's client area.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

// Asks the system to restart or power off through its service manager. Whether the user
// may do so is the system's decision; the check only tells whether there is a way to ask.
bool EnableShutdownPrivilege();
bool RestartWindows();
bool ShutDownWindows();
// The runner of the power commands (argument vector; 0 when the command ran and
// succeeded); tests replace it so that nothing is restarted.
using PowerCommandRunner = std::function<int(const std::vector<std::string>&)>;
void SetPowerCommandRunner(PowerCommandRunner runner);

// Threads cannot be suspended from outside here: a null or invalid (-1) handle answers
// false at once, and any other handle false after a trace line.
bool SuspendThreadByHandle(void* thread);
bool ResumeThreadByHandle(void* thread);

// Fits the child to its parent's client width (and height when `vertical`), minus the
// margins; moves and repaints only when the rectangle changes.
void FitWindowToParent(QWidget* child, bool vertical, int horizontalMargin, int verticalMargin);
