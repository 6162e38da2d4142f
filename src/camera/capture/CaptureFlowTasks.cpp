// The capture flow's background work: the task servers of its task manager, the reads of
// thumbnails and folder listings for the image lists, and the polling of the tasks.
#include <memory>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/storage/ThumbnailHandler.h"
#include "core/Mutex.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "raw/corrections/RawColorParams.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskServerImageFileReader.h"
#include "tasks/TaskServerReadCalibrations.h"

namespace {

// How many thumbnails one poll asks for.
constexpr std::int16_t kThumbnailsPerPoll = 4;

} // namespace

CXMutex* CCaptureFlow::GetFileLock() {
    if (m_fileLock == nullptr && m_ownFileLock == nullptr) {
        if (CTaskManager* manager = GetTaskManager())
            m_ownFileLock = manager->CreateMutex();
    }
    return m_fileLock != nullptr ? m_fileLock : m_ownFileLock;
}

CRawColorParams* CCaptureFlow::RegisterTaskServers() {
    CTaskManager* manager = GetTaskManager();
    if (manager != nullptr) {
        auto reader = std::make_unique<CTaskServerImageFileReader>();
        if (manager->AddServer(reader.get()) != 0)
            reader.release();
        auto calibrations = std::make_unique<CTaskServerReadCalibrations>();
        if (manager->AddServer(calibrations.get()) != 0)
            calibrations.release();
        if (m_camera != nullptr)
            m_camera->SetTaskManager(manager);
        GetFileLock();
    }
    return GetRawColorParams();
}

std::uint32_t CCaptureFlow::QueueTask(CTaskContext* context, const char* name) {
    CTaskManager* manager = GetTaskManager();
    if (context == nullptr)
        return 0;
    if (manager == nullptr) {
        delete context;
        return 0;
    }
    const char* shown = name != nullptr ? name : "";
    if (*shown == ':')
        ++shown;
    const std::int32_t kind = context->fType;
    const std::uint32_t id = manager->AddTask(context, shown);
    if (id == 0) {
        delete context;
        return 0;
    }
    if (kind != kTaskContextImageFileReader && kind != kTaskContextRawCorrection)
        ShowTaskWindow(true);
    return id;
}

std::uint32_t CCaptureFlow::QueueThumbnailRead(CImageFileList* list, const CFileSpec& file) {
    if (list == nullptr)
        return 0;
    CRawImageFile* record = list->FindImage(file);
    if (record == nullptr || record->IsThumbnailRequested())
        return 0;
    record->SetThumbnailRequested(true);
    CColorManager* colors = m_imageData != nullptr ? m_imageData->GetColorManager() : nullptr;
    return QueueTask(new CTaskContextImageFileReader(list, colors, kReadThumbnail, file), "Read thumbnail");
}

std::uint32_t CCaptureFlow::QueueDirectoryRead(const CFileSpec& folder, CImageFileList* list) {
    return QueueTask(new CTaskContextImageFileReader(list, nullptr, kReadFolder, folder), "Read directory");
}

void CCaptureFlow::PollTasks() {
    CTaskManager* manager = GetTaskManager();
    if (manager == nullptr)
        return;
    const bool changed = manager->TakeChanged();
    if (manager->PollTasks() || changed)
        UpdateTaskWindow();
    if (m_thumbnailHandler != nullptr && !manager->HasPendingTasks())
        m_thumbnailHandler->RequestThumbnails(kThumbnailsPerPoll);
}
