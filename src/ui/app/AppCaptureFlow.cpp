#include "ui/app/AppCaptureFlow.h"

#include <string_view>

#include "settings/MessageFactory.h"
#include "tables/MessageGroups.h"
#include "tasks/TaskManager.h"

CAppCaptureFlow::CAppCaptureFlow(CImageData* data, CCamera* camera, ICaptureWindowSide* windows)
    : CCaptureFlowPC(data, camera, windows) {}

bool CAppCaptureFlow::HasPendingOrRunningTasks() {
    CTaskManager* manager = GetTaskManager();
    return manager != nullptr && manager->HasPendingTasks();
}

void CAppCaptureFlow::CancelAndStopTasks() {
    if (CTaskManager* manager = GetTaskManager())
        manager->CancelAllTasks();
}

void CAppCaptureFlow::ShowGroupMessage(const char* group, int index) {
    CMessageFactory* factory = GetMessageFactory();
    if (factory == nullptr || group == nullptr)
        return;
    for (const MessageGroupEntry& entry : kMessageGroups) {
        if (entry.name == std::string_view(group)) {
            factory->ShowMessageBox(static_cast<std::int16_t>(entry.id), index);
            return;
        }
        if (entry.isLast)
            break;
    }
}
