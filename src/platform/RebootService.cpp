#include "platform/RebootService.h"

#include <sys/stat.h>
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

std::vector<std::string> StandardServiceManagerPaths() { return {"/usr/bin/systemctl", "/bin/systemctl"}; }

std::vector<std::string>& ServiceManagerPaths() {
    static std::vector<std::string> paths = StandardServiceManagerPaths();
    return paths;
}

std::string FindServiceManager() {
    for (const std::string& path : ServiceManagerPaths()) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return path;
    }
    return {};
}

int RunReboot(const std::vector<std::string>& argv) {
    return Runner() ? Runner()(argv) : RunRebootRequest(argv);
}

bool RunPowerCommand(const char* verb) {
    const std::string manager = FindServiceManager();
    if (manager.empty())
        return false;
    return RunReboot({manager, verb}) == 0;
}

} // namespace

void SetRebootRunner(RebootRunner runner) { Runner() = std::move(runner); }

void SetServiceManagerPaths(std::vector<std::string> paths) {
    ServiceManagerPaths() = paths.empty() ? StandardServiceManagerPaths() : std::move(paths);
}

bool EnableShutdownPrivilege() { return !FindServiceManager().empty(); }

bool RestartWindows() { return EnableShutdownPrivilege() && RunPowerCommand("reboot"); }

bool ShutDownWindows() { return EnableShutdownPrivilege() && RunPowerCommand("poweroff"); }

bool RunShutdownReboot() { return RunReboot({"shutdown", "-r", "now"}) == 0; }
