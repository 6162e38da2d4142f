// The ties of the program's detail window to the preview it works on: the preview side of
// the views' host (answered by the preview view) and the detail window as the preview's
// neighbour. One CDetailWindowLinks lives as a child of its detail window; it enters the
// window in the preview's neighbours and takes it out again when the window goes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QObject>
#include <QPointer>

#include "ui/preview/DetailView.h"
#include "ui/preview/PreviewNeighbours.h"

class CPreview;
class CRawCropDevelopment;
class ICaptureFlowLink;
class IPreviewWindowLink;
class TDetailWindow;

// What the detail views ask of the preview window, answered by the preview view.
class CPreviewDetailHost : public IDetailViewHost {
public:
    explicit CPreviewDetailHost(CPreview* preview);
    ~CPreviewDetailHost() override;

    CImageData* GetImageData() override;
    // The source's geometry; for a camera picture the preview size is the capture's (the
    // size the preview lays the picture out at), not the file source's preview request.
    CDetailSourceGeometry GetSourceGeometry(CImageData* data) override;
    bool HasPreviewWindow() override { return m_pPreview != nullptr; }
    bool IsImageDataEmpty() override;

    // --- The application's services ---
    bool IsStartupFinished() override;
    bool SuspendIcmPoll() override;
    void ResumeIcmPoll() override;
    bool IsIcmChanged() override;
    void ClearIcmChanged() override;
    void PostPendingRemoteEvents() override;
    void ShowErrorMessage(int number) override;
    std::string GetProgressCaption() override;
    int GetVignetteDebugEntry() override;

    // --- The preview window, its device and its capture flow ---
    bool SuppressesUpdates() override;
    bool HasCurrentDevice() override;
    bool HasCurrentCamera() override;
    bool IsCameraMode() override;
    void ReportNoDevice() override;
    bool HasCaptureFlow() override;
    CFileSpec GetCurrentFileSpec() override;
    int GetCurrentFileKind() override;
    std::int32_t GetFilmCurveType() override;
    int GetCaptureWidth() override;
    int GetCaptureHeight() override;
    void ColorTempToGains(std::int32_t temperature, double tint, float gains[3]) override;
    // The raw file of the capture flow's current file, read from the file itself; false
    // without a current file or when it is no readable raw file.
    bool FindCurrentRawFile(CDetailRawFile& file) override;
    // The current camera develops the region of the file in one piece through the host's
    // crop development (any thread).
    bool DevelopRawRegion(std::uint16_t* memory, const CDetailRawFile& file, const CDetailRawParams& params,
                          const CRect& region, const float gains[3]) override;

    // --- The preview's geometry, crop and tools ---
    CRect GetPreviewImageRect() override;
    int GetDetailImageWidth() override;
    CRect GetPreviewImageOnScreen() override;
    CRect GetCropTrackerRect() override;
    void SnapCropFrame(const CRect& rect) override;
    bool CurrentToolPicksColor() override;
    QCursor GetCurrentToolCursor() override;
    // The preview's picker size (the preferences', or its draw-settings neighbour's).
    int GetPickerSize() override;
    bool IsHiresActive() override;
    void GetReducedImageSize(int& width, int& height) override;
    float GetCameraPreviewScale() override;
    // The width of the preview's off-screen picture (no limit without one).
    int GetOffscreenWidth() override;
    // The off-screen picture a drag shows, with the preview image's size: in high-resolution
    // mode the reduced image's, of which the picture holds the visible part from the origin
    // (the renderer's view rectangle at the reduction) on.
    CImageDIB* GetDragPreviewImage(QSize& size) override;
    QPoint GetDragPreviewOrigin() override;
    void RedrawPreview() override;
    bool PreviewHasImage() override;
    QPoint GetPreviewScrollPos() override;
    QSize GetPreviewClientSize() override;
    QSize GetPreviewScrollSize() override;
    void ScrollPreviewTo(QPoint position) override;
    bool PlaceDetailView(int x, int y, int dx, int dy) override;
    void ShowPixelInfo(const std::array<std::uint16_t, 3>& colour) override;
    int GetCurrentToolSlot() override;
    bool IsPreviewPickActive() override;

private:
    IPreviewWindowLink* GetWindow();
    ICaptureFlowLink* GetCaptureFlow();

    QPointer<CPreview> m_pPreview;
    // The raw development behind the views' regions of capture files.
    std::unique_ptr<CRawCropDevelopment> m_pCropDevelopment;
};

// The detail window as the preview refreshes, stops and asks it.
class CDetailWindowNeighbour : public IPreviewDetailWindow {
public:
    explicit CDetailWindowNeighbour(TDetailWindow& window) : m_window(window) {}

    bool IsWindowVisible() override;
    bool HasView() override;
    void KillUpdate(std::uint32_t timeoutMs) override;
    void UpdateFeedbackAll(int first, int view, int mode) override;
    void UpdateCorrected_TS(int first, int flag) override;
    int RestartCancelledViews() override;
    bool IsFullRefreshMarked() override;
    void MarkFullRefresh() override;
    void ClearFullRefreshMark() override;
    bool IsViewTracking() override;
    void StopAllViews() override;
    void InvalidateCentreLimits() override;
    void ClearUnlockedViews() override;
    void ApplySetupToViews(std::int32_t setup) override;
    void DrawViewRects(QPainter* painter) override;
    bool IsPreviewPickPicking() override;
    bool EndPreviewPick() override;
    void PausePickTool() override;
    void ActivatePickTool(bool selectFirst) override;
    int GetFirstSelectedView() override;
    void SelectViewAgain(int view) override;

private:
    TDetailWindow& m_window;
};

class CDetailWindowLinks : public QObject {
public:
    explicit CDetailWindowLinks(CPreview* preview) : m_host(preview), m_pPreview(preview) {}
    ~CDetailWindowLinks() override;

    IDetailViewHost* GetHost() { return &m_host; }
    IPreviewDetailWindow* GetNeighbour() { return m_pNeighbour.get(); }
    // Becomes the window's child and enters it in the preview's neighbours.
    void Attach(TDetailWindow& window);

private:
    CPreviewDetailHost m_host;
    QPointer<CPreview> m_pPreview;
    std::unique_ptr<CDetailWindowNeighbour> m_pNeighbour;
};
