// Restarting the machine on the user's request. The requests go out as argument vectors
// through SpawnProcess (never a shell); each waits for its program's exit status. Tests install
// a recording runner, so that nothing ever reboots.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs one request to its end: 0 when the program ran and succeeded.
using RebootRunner = std::function<int(const std::vector<std::string>& argv)>;
// Replaces the runner; an empty one puts the system's back.
void SetRebootRunner(RebootRunner runner);

// Asks the service manager to reboot ("systemctl reboot"); true when it accepted.
bool RebootWindows();
// The fallback request ("shutdown -r now"); true when it accepted.
bool RunShutdownReboot();
