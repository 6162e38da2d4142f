#include "ui/app/AppCaptureFlow.h"

#include <string_view>

#include "camera/capture/Camera.h"
#include "camera/storage/ThumbnailHandler.h"
#include "settings/MessageFactory.h"
#include "tables/MessageGroups.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskManagerPC.h"

CAppCaptureFlow::CAppCaptureFlow(CImageData* data, CCamera* camera, ICaptureWindowSide* windows)
    : CCaptureFlowPC(data, camera, windows) {}

CAppCaptureFlow::CAppCaptureFlow(CImageData* data, CCamera* camera, std::unique_ptr<ICaptureWindowSide> windows)
    : SAppCaptureWindowSideHolder{std::move(windows)}, CCaptureFlowPC(data, camera, m_ownWindowSide.get()) {}

CAppCaptureFlow::~CAppCaptureFlow() {
    // The list keeps no pointer to a flow that is gone, the camera none to its task manager.
    if (CThumbnailHandler* list = GetThumbnailHandler(); list != nullptr && list->GetFlow() == this)
        list->SetFlow(nullptr);
    if (CCamera* camera = GetCamera(); camera != nullptr && m_ownTaskManager &&
                                       camera->GetTaskManager() == m_ownTaskManager.get())
        camera->SetTaskManager(nullptr);
}

void CAppCaptureFlow::LinkCaptureFolderList(CThumbnailHandler* list) {
    if (CThumbnailHandler* previous = GetThumbnailHandler(); previous != nullptr && previous != list)
        UnlinkCaptureFolderList(previous);
    SetThumbnailHandler(list);
    m_folderList.SetList(list);
    SetImageList(&m_folderList);
    if (list == nullptr)
        return;
    list->SetFlow(this);
    list->SetCamera(GetCamera());
    if (!list->GetFolder().GetPath().empty())
        SetCaptureFolder(list->GetFolder());
    else if (!GetCaptureFolder().GetPath().empty())
        list->SetFolder(GetCaptureFolder());
}

void CAppCaptureFlow::CreateTaskServer() {
    if (GetTaskManager() != nullptr)
        return;
    try {
        m_ownTaskManager = std::make_unique<CTaskManagerPC>();
        SetTaskManager(m_ownTaskManager.get());
        RegisterTaskServers();
    } catch (...) {
        // Without a task manager the flow reads nothing in the background.
        SetTaskManager(nullptr);
        m_ownTaskManager.reset();
    }
}

void CAppCaptureFlow::UnlinkCaptureFolderList(CThumbnailHandler* list) {
    if (list == nullptr || list != GetThumbnailHandler())
        return;
    if (list->GetFlow() == this)
        list->SetFlow(nullptr);
    SetThumbnailHandler(nullptr);
    m_folderList.SetList(nullptr);
}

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
