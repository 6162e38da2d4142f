#include "ui/kit/SystemUtilities.h"

#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

#include <QWidget>

#include "core/TraceLog.h"
#include "platform/ProcessSpawn.h"
#include "ui/kit/Rect.h"

namespace {

const char* const kServiceManagers[] = {"/usr/bin/systemctl", "/bin/systemctl"};

std::string FindServiceManager() {
    for (const char* path : kServiceManagers) {
        std::error_code error;
        if (std::filesystem::exists(path, error))
            return path;
    }
    return {};
}

int RunAndWait(const std::vector<std::string>& argv) {
    pid_t child = 0;
    if (SpawnProcess(argv, &child) != 0 || child <= 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PowerCommandRunner& Runner() {
    static PowerCommandRunner runner = RunAndWait;
    return runner;
}

bool RunPowerCommand(const char* verb) {
    if (!EnableShutdownPrivilege())
        return false;
    const std::string manager = FindServiceManager();
    return Runner()({manager, verb}) == 0;
}

bool IsInvalidHandle(void* thread) {
    return thread == nullptr || thread == reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
}

} // namespace

bool EnableShutdownPrivilege() {
    return !FindServiceManager().empty();
}

bool RestartWindows() {
    return RunPowerCommand("reboot");
}

bool ShutDownWindows() {
    return RunPowerCommand("poweroff");
}

void SetPowerCommandRunner(PowerCommandRunner runner) {
    Runner() = runner ? std::move(runner) : PowerCommandRunner(RunAndWait);
}

bool SuspendThreadByHandle(void* thread) {
    if (IsInvalidHandle(thread))
        return false;
    TraceLog(0xFFFFFFFF, "SuspendThreadByHandle: threads cannot be suspended here");
    return false;
}

bool ResumeThreadByHandle(void* thread) {
    if (IsInvalidHandle(thread))
        return false;
    TraceLog(0xFFFFFFFF, "ResumeThreadByHandle: threads cannot be resumed here");
    return false;
}

void FitWindowToParent(QWidget* child, bool vertical, int horizontalMargin, int verticalMargin) {
    if (!child || !child->parentWidget())
        return;
    const CRect current(child->geometry());
    const QRect client = child->parentWidget()->rect();
    CRect wanted(0, current.top, client.width(), current.bottom);
    if (vertical) {
        wanted.top = 0;
        wanted.bottom = client.height();
    }
    wanted.left += horizontalMargin;
    wanted.right -= horizontalMargin;
    if (vertical) {
        wanted.top += verticalMargin;
        wanted.bottom -= verticalMargin;
    }
    if (wanted == current)
        return;
    child->setGeometry(wanted.ToQRect());
    child->update();
}
