// Ending another process: ask it to end (SIGTERM), wait up to a time-out, then kill it.
#pragma once

#include <cstdint>
#include <sys/types.h>

enum ECloseProcessResult : int {
    eCloseProcessFailed = 0,     // refused, not found, or it could not be killed
    eCloseProcessEnded = 1,      // it ended after it was asked to
    eCloseProcessTerminated = 2, // it had to be killed
};

// Refuses ids of 1 or less (init and process groups) and the calling process itself. The
// process is reached through a process file descriptor, so a reused id is never signalled.
int CloseProcess(pid_t pid, std::uint32_t timeoutMs);
