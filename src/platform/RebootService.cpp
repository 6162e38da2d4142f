#include "platform/RebootService.h"

#include <sys/wait.h>

#include <cerrno>

#include <utility>

#include "platform/ProcessSpawn.h"

namespace {

int RunRebootRequest(const std::vector<std::string>& argv) {
    pid_t child = 0;
    const int started = SpawnProcess(argv, &child);
    if (started != 0)
        return started;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RebootRunner& Runner() {
    static RebootRunner runner;
    return runner;
}

int RunReboot(const std::vector<std::string>& argv) {
    return Runner() ? Runner()(argv) : RunRebootRequest(argv);
}

} // namespace

void SetRebootRunner(RebootRunner runner) { Runner() = std::move(runner); }

bool RebootWindows() { return RunReboot({"systemctl", "reboot"}) == 0; }

bool RunShutdownReboot() { return RunReboot({"shutdown", "-r", "now"}) == 0; }
