// CAppCaptureFlow: the application's camera capture flow. The desktop capture flow over the
// application's image data and a camera, answering the windows through ICaptureFlowLink: the
// preview window's camera shot reaches CaptureShot here, the exit asks for its tasks, the
// colour temperature panel for the current file's neutral and white balance. Its messages
// are shown from the message catalogue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "camera/capture/CaptureFlowPC.h"
#include "camera/capture/CaptureWindowSide.h"
#include "tasks/Task.h"
#include "ui/frame/AppCaptureFolderList.h"
#include "ui/frame/PreviewLinks.h"

class CCaptureExportCamera;
class CRawCropDevelopment;
class CTaskManagerPC;
class CThumbnailHandler;

// Keeps what the flow owns alive until the flow itself has gone: a window side, the export
// server's camera, and the task manager that its export and reading tasks run on (the flow's
// destruction ends it first, before the flow's own parts go: its tasks work with them).
struct SAppCaptureWindowSideHolder {
    SAppCaptureWindowSideHolder();
    explicit SAppCaptureWindowSideHolder(std::unique_ptr<ICaptureWindowSide> windows);
    ~SAppCaptureWindowSideHolder();
    std::unique_ptr<ICaptureWindowSide> m_ownWindowSide;
    // The raw development the export server's camera develops captures with (shared with the
    // capture workers, which may outlive the flow).
    std::shared_ptr<CRawCropDevelopment> m_cropDevelopment;
    std::unique_ptr<CCaptureExportCamera> m_exportCamera;
    std::unique_ptr<CTaskManagerPC> m_ownTaskManager;
};

class CAppCaptureFlow : private SAppCaptureWindowSideHolder, public CCaptureFlowPC, public ICaptureFlowLink {
public:
    // None of the three is owned; the camera and the window side may be null.
    CAppCaptureFlow(CImageData* data, CCamera* camera, ICaptureWindowSide* windows);
    // The flow owns this window side.
    CAppCaptureFlow(CImageData* data, CCamera* camera, std::unique_ptr<ICaptureWindowSide> windows);
    ~CAppCaptureFlow() override;

    // The capture folder's list (the image browser's; null: none): the flow lists its shots
    // there and the list reads through the flow, the capture folder is the list's folder (or
    // the list takes the flow's when it has none). A list linked before is let go. `link` is
    // the list as the windows reach it (its browser's): the flow's camera-back thumbnail list,
    // which the main window's Modify Selected Images runs on.
    void LinkCaptureFolderList(CThumbnailHandler* list, IThumbnailListLink* link = nullptr);
    // Lets the list go when it is the linked one (its window is closing).
    void UnlinkCaptureFolderList(CThumbnailHandler* list);
    // The card browser's list of the camera back's images: marked as a card list and linked
    // with the flow both ways; it gets the flow's camera and the back's card directory when
    // `cameraDevice` (the current device is a camera). A list linked before is let go.
    void LinkCardImageList(CThumbnailHandler* list, bool cameraDevice);
    void UnlinkCardImageList(CThumbnailHandler* list);
    // Once: the flow's own task manager with the export server (over an image data of its own
    // reading through a file scanner) and the file and calibration readers (folder reads,
    // thumbnails); the task window lists its tasks. Nothing when the flow has a task manager.
    void CreateTaskServer();
    // Told on any thread when a task of a flow's own task manager finishes (the task window's
    // refresh, installed by the application); none by default.
    static void SetTaskDoneNotifier(TaskDoneCallback notifier);
    CCaptureExportCamera* GetExportCamera() const { return m_exportCamera.get(); }

    IThumbnailListLink* GetThumbnailList() override { return m_pFolderListLink; }
    int CaptureShot(bool liveVideo) override { return CCaptureFlowPC::CaptureShot(liveVideo); }
    int GetCaptureSizeMode() override { return GetCaptureMode(); }
    void SetCaptureSizeMode(int mode) override { SetCaptureMode(mode); }
    bool HasPendingOrRunningTasks() override;
    void RefuseTasks() override { m_tasksRefused = true; }
    void CancelAndStopTasks() override;
    // The task manager's question (CTaskManager::ConfirmQuit); true without a manager.
    bool ConfirmQuit() override;
    bool IsTaskListRefused() const { return m_tasksRefused; }
    bool RequestCaptureWorkerStop() override { return CCaptureFlowPC::RequestCaptureWorkerStop(); }
    int GetSourceKind() override { return CCaptureFlowPC::GetSourceKind(); }
    void SetCameraFlag(bool camera) override { CCaptureFlowPC::SetCameraFlag(camera); }
    bool HasCurrentFile() override { return !GetCurrentFile().GetName().empty(); }
    CFileSpec GetCurrentFileSpec() override { return GetCurrentFile(); }
    int StoreCurrentFileSetting() override { return StoreCurrentSetting(); }
    bool CheckCurrentFile() override { return RateExposure(); }
    // The pixel size of the open capture file's raw image file when the capture folder's list
    // holds it (the preview's zoom-in limit); false otherwise.
    bool GetCurrentRawImageSize(int& width, int& height) override;
    int GetPreviewWidth() override { return CCaptureFlowPC::GetPreviewWidth(); }
    int GetPreviewHeight() override { return CCaptureFlowPC::GetPreviewHeight(); }
    bool GetCurrentFileNeutral(float gains[3]) override { return CCaptureFlowPC::GetCurrentFileNeutral(gains); }
    void GetAutoColorTemp(std::int32_t& kelvin, std::int32_t& tint) override {
        GetAutoColorTemperature(kelvin, tint);
    }
    const CColorTempConversion* GetColorTempConversion() override {
        return CCaptureFlowPC::GetColorTempConversion();
    }
    std::string AskPresetName(const std::string& defaultName) override {
        return CCaptureFlowPC::AskPresetName(defaultName);
    }
    bool SaveNeutralizationPreset(CRawImageFile* raw) override { return CCaptureFlowPC::SaveNeutralizationPreset(raw); }
    // The windows' film-curve kind is the flow's own (one answer for the link and the image
    // data's capture link).
    int GetFilmCurveType() override { return CCaptureFlowPC::GetFilmCurveType(); }

protected:
    // The message of the catalogue group (by its name), in a message box.
    void ShowGroupMessage(const char* group, int index) override;
    // The yes/no question of the catalogue group (by its name); no for an unknown group.
    bool AskGroupQuestion(const char* group, int index) override;
    // A preset was added: the application's presets menu is rebuilt and copied into the
    // image browser's menu.
    void UpdateNeutralizationPresets() override;

private:
    // Unhooks the flow's own task manager from the camera, the window side and the flow, and
    // destroys it, which waits for its tasks; nothing without one.
    void EndOwnTasks();

    bool m_tasksRefused = false;
    IThumbnailListLink* m_pFolderListLink = nullptr;
    CAppCaptureFolderList m_folderList{*this, nullptr};
};
