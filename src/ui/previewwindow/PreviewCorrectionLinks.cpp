// What the correction tool windows ask of the preview window: the camera behind the f-stop
// display, the open file's kind and sensor type, and the neutral picker's button.
#include <utility>

#include "camera/capture/Camera.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowParts.h"

CCamera* CPreviewWindow::GetStopsCamera() const {
    if (auto* camera = dynamic_cast<CCamera*>(GetCurrentCamera()))
        return camera;
    return m_pCamera ? dynamic_cast<CCamera*>(m_pCamera->GetDeviceCamera()) : nullptr;
}

bool CPreviewWindow::HasStopsCamera() {
    return GetStopsCamera() != nullptr;
}

double CPreviewWindow::LevelToStops(double fraction) {
    return CCamera::LevelToStops(fraction, GetStopsCamera());
}

double CPreviewWindow::StopsToLevel(double stops) {
    return CCamera::StopsToLevel(stops, GetStopsCamera());
}

int CPreviewWindow::GetOpenFileKind() {
    return m_pCaptureFlow ? m_pCaptureFlow->GetFileKind() : kCaptureFileNone;
}

void CPreviewWindow::SetOpenFileKind(int kind) {
    if (m_pCaptureFlow)
        m_pCaptureFlow->SetFileKind(kind);
}

int CPreviewWindow::GetOpenFileSensorType() {
    // Raw files keep no sensor type of their own here: the camera's describes them.
    CCamera* camera = GetStopsCamera();
    return camera ? camera->GetSensorType() : -1;
}

CModeButton* CPreviewWindow::GetNeutralPickButton() {
    return std::as_const(*this).GetNeutralPickButton();
}
