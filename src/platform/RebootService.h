// Restarting or shutting down the machine on the user's request. The requests go out as
// argument vectors through SpawnProcess (never a shell); each waits for its program's exit
// status. Tests install a recording runner, so that nothing ever reboots.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs one request to its end: 0 when the program ran and succeeded.
using RebootRunner = std::function<int(const std::vector<std::string>& argv)>;
// Replaces the runner; an empty one puts the system's back.
void SetRebootRunner(RebootRunner runner);
// The places where the service manager is looked for, in order (never a search of PATH);
// an empty list puts the standard ones back (/usr/bin/systemctl, /bin/systemctl).
void SetServiceManagerPaths(std::vector<std::string> paths);

// Whether there is a way to ask for a restart: the service manager is at one of its places.
// Whether the user may restart is the system's decision when it is asked.
bool EnableShutdownPrivilege();
// Asks the service manager to restart ("reboot") or power off ("poweroff"); false without a
// service manager (nothing is asked) or when it refused.
bool RestartWindows();
bool ShutDownWindows();
// The fallback request ("shutdown -r now"); true when it accepted.
bool RunShutdownReboot();
