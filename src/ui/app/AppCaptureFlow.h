// CAppCaptureFlow: the application's camera capture flow. The desktop capture flow over the
// application's image data and a camera, answering the windows through ICaptureFlowLink: the
// preview window's camera shot reaches CaptureShot here, the exit asks for its tasks, the
// colour temperature panel for the current file's neutral and white balance. Its messages
// are shown from the message catalogue.
#pragma once

#include <cstdint>
#include <string>

#include "camera/capture/CaptureFlowPC.h"
#include "ui/frame/PreviewLinks.h"

class CAppCaptureFlow : public CCaptureFlowPC, public ICaptureFlowLink {
public:
    // None of the three is owned; the camera and the window side may be null.
    CAppCaptureFlow(CImageData* data, CCamera* camera, ICaptureWindowSide* windows);

    int CaptureShot(bool liveVideo) override { return CCaptureFlowPC::CaptureShot(liveVideo); }
    bool HasPendingOrRunningTasks() override;
    void RefuseTasks() override { m_tasksRefused = true; }
    void CancelAndStopTasks() override;
    bool IsTaskListRefused() const { return m_tasksRefused; }
    int GetSourceKind() override { return CCaptureFlowPC::GetSourceKind(); }
    bool HasCurrentFile() override { return !GetCurrentFile().GetName().empty(); }
    CFileSpec GetCurrentFileSpec() override { return GetCurrentFile(); }
    int GetPreviewWidth() override { return CCaptureFlowPC::GetPreviewWidth(); }
    int GetPreviewHeight() override { return CCaptureFlowPC::GetPreviewHeight(); }
    bool GetCurrentFileNeutral(float gains[3]) override { return CCaptureFlowPC::GetCurrentFileNeutral(gains); }
    void GetAutoColorTemp(std::int32_t& kelvin, std::int32_t& tint) override {
        GetAutoColorTemperature(kelvin, tint);
    }
    std::string AskPresetName(const std::string& defaultName) override {
        return CCaptureFlowPC::AskPresetName(defaultName);
    }

protected:
    // The message of the catalogue group (by its name), in a message box.
    void ShowGroupMessage(const char* group, int index) override;

private:
    bool m_tasksRefused = false;
};
