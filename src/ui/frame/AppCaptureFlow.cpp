#include "ui/frame/AppCaptureFlow.h"

#include <atomic>
#include <string_view>

#include "camera/capture/ActiveCapture.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CaptureExportLinks.h"
#include "camera/capture/CapturePreviewRendering.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/commands/CameraHW.h"
#include "color/ICMColorManager.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageDataPC.h"
#include "raw/develop/RawCropDevelopment.h"
#include "settings/MessageFactory.h"
#include "tables/MessageGroups.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerSaveFromRuvo.h"
#include "ui/frame/AppLink.h"

namespace {

std::atomic<TaskDoneCallback> gTaskDoneNotifier{nullptr};

} // namespace

void CAppCaptureFlow::SetTaskDoneNotifier(TaskDoneCallback notifier) {
    gTaskDoneNotifier.store(notifier);
}

SAppCaptureWindowSideHolder::SAppCaptureWindowSideHolder() = default;
SAppCaptureWindowSideHolder::SAppCaptureWindowSideHolder(std::unique_ptr<ICaptureWindowSide> windows)
    : m_ownWindowSide(std::move(windows)) {}
SAppCaptureWindowSideHolder::~SAppCaptureWindowSideHolder() {
    // The flow's destruction ended the manager already; should it not have, its server
    // threads still end before the export camera they call goes.
    m_ownTaskManager.reset();
}

CAppCaptureFlow::CAppCaptureFlow(CImageData* data, CCamera* camera, ICaptureWindowSide* windows)
    : CCaptureFlowPC(data, camera, windows) {}

CAppCaptureFlow::CAppCaptureFlow(CImageData* data, CCamera* camera, std::unique_ptr<ICaptureWindowSide> windows)
    : SAppCaptureWindowSideHolder(std::move(windows)), CCaptureFlowPC(data, camera, m_ownWindowSide.get()) {}

CAppCaptureFlow::~CAppCaptureFlow() {
    // No preview renders through this flow's development side and camera any more.
    RemoveCapturePreviewRenderer(this);
    // A capture still developing through this flow's development side ends before it goes.
    if (CActiveCapture* capture = GetCurrentCapture(); capture != nullptr && m_cropDevelopment)
        capture->WaitForCompletion();
    // The tasks end next, while everything they work with is still whole: this flow (the
    // export's links), its camera, the export camera and the development side.
    EndOwnTasks();
    SetCropDevelopment(nullptr);
    // The list keeps no pointer to a flow that is gone.
    if (CThumbnailHandler* list = GetThumbnailHandler(); list != nullptr && list->GetFlow() == this)
        list->SetFlow(nullptr);
    if (CThumbnailHandler* card = GetCardImageList(); card != nullptr && card->GetFlow() == this)
        card->SetFlow(nullptr);
    // The folder list goes with this object; the flow's last steps have no list to tell.
    SetImageList(nullptr);
}

void CAppCaptureFlow::EndOwnTasks() {
    CTaskManagerPC* manager = m_ownTaskManager.get();
    if (manager == nullptr)
        return;
    // Nobody reaches the manager any more: the camera, the task window, this flow.
    if (CCamera* camera = GetCamera(); camera != nullptr && camera->GetTaskManager() == manager)
        camera->SetTaskManager(nullptr);
    if (ICaptureWindowSide* windows = GetWindowSide())
        windows->ReleaseTaskListSource(manager);
    if (GetTaskManager() == manager)
        SetTaskManager(nullptr);
    // Its destruction returns once no task of it runs any more.
    m_ownTaskManager.reset();
}

void CAppCaptureFlow::LinkCaptureFolderList(CThumbnailHandler* list, IThumbnailListLink* link) {
    if (CThumbnailHandler* previous = GetThumbnailHandler(); previous != nullptr && previous != list)
        UnlinkCaptureFolderList(previous);
    SetThumbnailHandler(list);
    m_pFolderListLink = list != nullptr ? link : nullptr;
    m_folderList.SetList(list);
    SetImageList(&m_folderList);
    if (list == nullptr)
        return;
    // The capture folder's list reads files, never the camera back: a camera would make its
    // browser a card browser (import on open, only card files followed by the folder watch).
    list->SetFlow(this);
    list->SetCamera(nullptr);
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
        m_ownTaskManager->SetTaskDoneCallback(gTaskDoneNotifier.load(), 0);
        SetTaskManager(m_ownTaskManager.get());
        if (ICaptureWindowSide* windows = GetWindowSide())
            windows->SetTaskListSource(m_ownTaskManager.get());
        // The export server renders through an image data of its own reading the developed
        // files with a file scanner, with a colour manager of its own.
        auto* source = new CCaptureExportFileSource;
        auto imageData = std::make_unique<CImageDataPC>(source);
        imageData->SetColorManager(new CICMColorManager);
        imageData->SetOwnsColorManager(true);
        imageData->SetCameraPixelCorrectionEnabled(true);
        m_cropDevelopment = std::make_shared<CRawCropDevelopment>();
        SetSharedCropDevelopment(m_cropDevelopment);
        // The previews of raw captures (the file check's, the camera's redevelopment) render
        // through this development side.
        InstallCapturePreviewRenderer(this);
        m_exportCamera = std::make_unique<CCaptureExportCamera>(this, m_cropDevelopment.get());
        auto* server = new CTaskServerSaveFromRuvoPC(imageData.get(), source, this, m_exportCamera.get());
        imageData.release();
        m_ownTaskManager->AddServer(server);
        RegisterTaskServers();
    } catch (...) {
        // Without a task manager the flow exports and reads nothing in the background.
        SetTaskManager(nullptr);
        RemoveCapturePreviewRenderer(this);
        SetCropDevelopment(nullptr);
        if (ICaptureWindowSide* windows = GetWindowSide(); windows != nullptr && m_ownTaskManager)
            windows->ReleaseTaskListSource(m_ownTaskManager.get());
        m_ownTaskManager.reset();
    }
}

void CAppCaptureFlow::LinkCardImageList(CThumbnailHandler* list, bool cameraDevice) {
    if (CThumbnailHandler* previous = GetCardImageList(); previous != nullptr && previous != list)
        UnlinkCardImageList(previous);
    SetCardImageList(list);
    if (list == nullptr)
        return;
    list->SetCardList(true);
    list->SetFlow(this);
    CCamera* camera = cameraDevice ? GetCamera() : nullptr;
    list->SetCamera(camera);
    CCameraHW* hw = camera != nullptr ? camera->GetHW() : nullptr;
    list->SetCardDirectory(hw != nullptr ? hw->GetImageDirectory() : nullptr);
    list->RefreshView();
}

void CAppCaptureFlow::UnlinkCardImageList(CThumbnailHandler* list) {
    if (list == nullptr || list != GetCardImageList())
        return;
    if (list->GetFlow() == this)
        list->SetFlow(nullptr);
    list->SetCamera(nullptr);
    list->SetCardDirectory(nullptr);
    SetCardImageList(nullptr);
}

bool CAppCaptureFlow::GetCurrentRawImageSize(int& width, int& height) {
    CThumbnailHandler* list = GetThumbnailHandler();
    CRawImageFile* raw = list != nullptr && HasCurrentFile() ? list->FindImage(GetCurrentFile(), true) : nullptr;
    if (raw == nullptr || raw->GetWidth() == 0 || raw->GetHeight() == 0)
        return false;
    width = static_cast<int>(raw->GetWidth());
    height = static_cast<int>(raw->GetHeight());
    return true;
}

void CAppCaptureFlow::UnlinkCaptureFolderList(CThumbnailHandler* list) {
    if (list == nullptr || list != GetThumbnailHandler())
        return;
    if (list->GetFlow() == this)
        list->SetFlow(nullptr);
    SetThumbnailHandler(nullptr);
    m_pFolderListLink = nullptr;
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

bool CAppCaptureFlow::ConfirmQuit() {
    CTaskManager* manager = GetTaskManager();
    return manager == nullptr || manager->ConfirmQuit();
}

void CAppCaptureFlow::UpdateNeutralizationPresets() {
    if (IAppLink* app = GetAppLink())
        app->RebuildNeutralizationMenu();
}

namespace {

// The catalogue section of a message group named by the capture flow; -1 for an unknown name.
int MessageGroupSection(const char* group) {
    if (group == nullptr)
        return -1;
    for (const MessageGroupEntry& entry : kMessageGroups) {
        if (entry.name == std::string_view(group))
            return entry.id;
        if (entry.isLast)
            break;
    }
    return -1;
}

} // namespace

void CAppCaptureFlow::ShowGroupMessage(const char* group, int index) {
    CMessageFactory* factory = GetMessageFactory();
    const int section = MessageGroupSection(group);
    if (factory != nullptr && section >= 0)
        factory->ShowMessageBox(static_cast<std::int16_t>(section), index);
}

bool CAppCaptureFlow::AskGroupQuestion(const char* group, int index) {
    const int section = MessageGroupSection(group);
    return section >= 0 && AskMessageQuestion(static_cast<std::int16_t>(section), index);
}
