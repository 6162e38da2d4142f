#include "platform/ProcessClose.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

int OpenProcess(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int SignalProcess(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// True when the process ended (its descriptor became readable) within the time-out.
bool WaitForEnd(int pidfd, std::uint32_t timeoutMs) {
    pollfd entry{pidfd, POLLIN, 0};
    int timeout = timeoutMs > 0x7FFFFFFFu ? -1 : static_cast<int>(timeoutMs);
    for (;;) {
        int ready = poll(&entry, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

} // namespace

int CloseProcess(pid_t pid, std::uint32_t timeoutMs) {
    if (pid <= 1 || pid == getpid())
        return eCloseProcessFailed;
    int pidfd = OpenProcess(pid);
    if (pidfd < 0)
        return eCloseProcessFailed;
    int result = eCloseProcessFailed;
    if (SignalProcess(pidfd, SIGTERM) == 0 && WaitForEnd(pidfd, timeoutMs)) {
        result = eCloseProcessEnded;
    } else if (SignalProcess(pidfd, SIGKILL) == 0 || errno == ESRCH) {
        // A process that ended between the two signals counts as ended by force.
        result = WaitForEnd(pidfd, 5000) ? eCloseProcessTerminated : eCloseProcessFailed;
    }
    close(pidfd);
    return result;
}
