// The capture flow's background work and its image lists: the task servers of its task
// manager, the reads of thumbnails and folder listings, the polling of the tasks, saves
// queued from raw files, and the settings of the current file as the list holds it.
#include <memory>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageData.h"
#include "pipeline/RawColorParams.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tasks/TaskContextSaveFromRuvo.h"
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

void CCaptureFlow::ReleaseFileLock() {
    if (CRawColorParams* params = PeekRawColorParams(); params != nullptr && params->GetLock() != nullptr &&
                                                        (params->GetLock() == m_ownFileLock || params->GetLock() == m_fileLock))
        params->SetLock(nullptr);
    delete m_ownFileLock;
    m_ownFileLock = nullptr;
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
    }
    CRawColorParams* params = GetRawColorParams();
    if (params != nullptr && GetFileLock() != nullptr)
        params->SetLock(GetFileLock());
    return params;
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
    // A manager whose polling is off (its tasks cancelled, the quit question up) is left alone.
    if (manager == nullptr || !manager->IsPollingEnabled())
        return;
    const bool changed = manager->TakeChanged();
    if (manager->PollTasks() || changed)
        UpdateTaskWindow();
    if (m_thumbnailHandler != nullptr && !manager->HasPendingTasks())
        m_thumbnailHandler->RequestThumbnails(kThumbnailsPerPoll);
}

CImageSetting* CCaptureFlow::GetCurrentImageSetting(int index) {
    if (m_currentFile.GetName().empty() || m_thumbnailHandler == nullptr)
        return nullptr;
    CRawImageFile* raw = m_thumbnailHandler->FindImage(m_currentFile, true);
    if (raw == nullptr)
        return nullptr;
    return raw->GetSetting(index == -1 ? m_flowSettingIndex : index);
}

void CCaptureFlow::AddCurrentFileToList() {
    if (m_secondImageList == nullptr || m_currentFile.GetName().empty())
        return;
    m_secondImageList->InsertImage(new CRawImageFile(m_currentFile), 0);
    m_secondImageList->UpdateView();
    m_secondImageList->RefreshView();
}

int CCaptureFlow::StoreCurrentSetting() {
    if (m_currentFile.GetName().empty() || m_thumbnailHandler == nullptr)
        return -1;
    CRawImageFile* raw = m_thumbnailHandler->FindImage(m_currentFile, true);
    if (raw == nullptr)
        return -1;
    const int result = StoreCurrentSettingIn(*raw);
    if (raw->IsRaw()) {
        m_thumbnailHandler->RefreshImage(m_currentFile);
        m_thumbnailHandler->RedrawImage(m_currentFile);
    }
    return result;
}

int CCaptureFlow::StoreCurrentSettingIn(CRawImageFile& raw) {
    if (m_imageData == nullptr || !raw.IsRaw())
        return -1;
    CImageSetting* setting = m_imageData->MakeImageSetting(m_imageData->GetCorrection(), nullptr,
                                                           m_imageData->GetDescription());
    if (setting == nullptr)
        return -1;
    const CDateTime now = GetCurrentDate();
    setting->SetCreated(now);
    setting->SetModified(now);
    CMutexProtector lock(GetFileLock());
    const std::int32_t index = raw.GetCurrentSettingIndex();
    CImageSetting* current = raw.GetSetting(index);
    if (current == nullptr) {
        delete setting;
        return -1;
    }
    CSourceInfo* source = raw.GetSourceInfo();
    CImageDescription* description = setting->GetImageDescription();
    if (description != nullptr && current->GetImageDescription() != nullptr && raw.GetImageKind() == 0 &&
        (source == nullptr || source->GetKind() == 0)) {
        description->m_frame = current->GetImageDescription()->m_frame;
        description->m_framePosition = 0xFF;
    }
    setting->SetName(current->GetName());
    raw.ReplaceSetting(index, setting);
    return raw.Save() == 0 ? 0 : -1;
}

int CCaptureFlow::QueueSaveFromRaw(CImageSetting* setting, CFileSpec target, const CFileSpec& source,
                                   bool openResult, bool storeSetting, std::int16_t option, CExportJob* job) {
    if (setting == nullptr && m_imageData != nullptr)
        setting = m_imageData->MakeImageSetting(m_imageData->GetCorrection(), nullptr, m_imageData->GetDescription());
    target.SetType(0x54494646);    // 'TIFF'
    target.SetCreator(0x3842494D); // '8BIM'
    // The output goes beside the target and takes its name when the export succeeds; the
    // target itself is not made or touched before then.
    auto* context = new CTaskContextSaveFromRuvo(source, target, nullptr, setting, openResult, storeSetting, job);
    if (!context->OpenOutput()) {
        delete context;
        return -1;
    }
    context->SetJpegQuality(option);
    QueueTask(context, source.GetDisplayName(true).c_str());
    return 0;
}
