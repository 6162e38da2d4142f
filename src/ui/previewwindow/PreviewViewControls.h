// The preview window as the view's window controls: what the view's keys, picks and
// high-resolution path ask of the window that owns it (the main frame in front, the zoom to
// 100 %, the capture-now flag and the final scan of the capture keys, the setup controls, the
// fixed output size, the compact layout's column, the camera and its black reference).
#pragma once

#include <cstdint>

#include <QObject>

#include "ui/preview/PreviewNeighbours.h"

class CPreviewWindow;

// Owned by the window (a child object); the window takes it off its view before the view goes.
class CPreviewWindowViewControls : public QObject, public IPreviewWindowControls {
public:
    explicit CPreviewWindowViewControls(CPreviewWindow* window);

    bool IsMainFrameForeground() override;
    void ZoomTo100() override;
    bool GetCaptureNow() override;
    void SetCaptureNow(bool on) override;
    void RefreshCaptureControls() override;
    bool IsReadyToCapture() override;
    void OnScanFinal() override;
    void UpdateSetupControls(int mask) override;
    bool HasCamera() override;
    bool IsFixedOutputSize() override;
    void SetFixedOutputSize(bool on) override;
    void FillResolutionCombo() override;
    bool IsCompactLayout() override;
    void RefreshHiresControls() override;
    int GetSelectedCameraKind() override;
    void TakeDiagnosticShot() override;
    int GetSidePanelWidth() override;
    bool IsImageDockedToPanel() override;
    void ShowSidePanel(bool show) override;
    bool GetCaptureCameraFlag() override;
    std::uint16_t GetCameraBodyCode() override;
    bool RenderCapture(const CRect& rect, int a, int b, CImageDIB& target) override;

private:
    CPreviewWindow* m_pWindow;
};
