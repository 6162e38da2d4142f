// The windows around the preview view that it refreshes after a render and reports to: the
// main frame's status pane, the detail window, the navigator, the colour-info and histogram
// windows and the off-screen parameter window. Each is a small interface that its own
// window implements; the view reaches them through one record that the preview window
// fills (every entry may be null: that window does not exist).
#pragma once

#include <cstdint>
#include <string>

#include <QPoint>
#include <QSize>

#include "ui/kit/Rect.h"

class CImageDIB;
class CModeButton;
class CPreview;
class CToolHandler;
class ICameraNeutralHost;
class QCursor;
class QPainter;

class IPreviewStatusPane {
public:
    virtual ~IPreviewStatusPane() = default;
    virtual void SetStatusPaneText(int pane, const std::u16string& text) = 0;
    // The pane's preview progress: started with a text, stepped by the frame's timer.
    virtual void BeginStatusAnimation(int pane, const std::u16string& text) = 0;
    virtual void EndStatusAnimation(int pane) = 0;
};

class IPreviewDetailWindow {
public:
    virtual ~IPreviewDetailWindow() = default;
    virtual bool IsWindowVisible() = 0;
    virtual bool HasView() = 0;
    virtual void KillUpdate(std::uint32_t timeoutMs) = 0;
    virtual void UpdateFeedbackAll(int first, int view, int mode) = 0;
    virtual void UpdateCorrected_TS(int first, int flag) = 0;
    // The views whose last threaded update was cancelled start again; how many did.
    virtual int RestartCancelledViews() { return 0; }
    // The window's mark that it wants a full refresh, its setting and its clearing.
    virtual bool IsFullRefreshMarked() = 0;
    virtual void MarkFullRefresh() {}
    virtual void ClearFullRefreshMark() = 0;
    // The views' process-wide tracking flag (cleared around redraws that must leave them).
    virtual bool IsViewTracking() { return true; }
    // Its views refresh (the view has no image any more).
    virtual void RefreshViews() {}
    // Every view stops its update (another file is about to be shown, or none).
    virtual void StopAllViews() {}
    // The views' cached centre limits are computed afresh on their next use.
    virtual void InvalidateCentreLimits() {}
    // The views that are not locked drop their images (after the picture was turned).
    virtual void ClearUnlockedViews() {}
    // The views that are not locked take the setup of the id for their own renders (a
    // setup was loaded into the current image).
    virtual void ApplySetupToViews(std::int32_t setup) { (void)setup; }
    // Draws the rectangles of its views over the preview's paint (view coordinates).
    virtual void DrawViewRects(QPainter* painter) { (void)painter; }
    // Its preview pick tool: active and picking; the end of its pick (with the pick's
    // result); its pause while the preview pans; its switch on again (selecting its first
    // view when asked).
    virtual bool IsPreviewPickPicking() { return false; }
    virtual bool EndPreviewPick() { return false; }
    virtual void PausePickTool() {}
    virtual void ActivatePickTool(bool selectFirst) { (void)selectFirst; }
    // The number of the first selected view (-1 for none), and selecting that view again
    // after an operation dropped the selection on its way.
    virtual int GetFirstSelectedView() { return -1; }
    virtual void SelectViewAgain(int view) { (void)view; }
};

class IPreviewNavigator {
public:
    virtual ~IPreviewNavigator() = default;
    // The off-screen picture and the visible part of the image (view coordinates).
    virtual void UpdateNavigator(const CImageDIB& image, const CRect& visible, int mode, int value) = 0;
};

// The colour-info window: its measuring points (at most five, image pixels at 100 %), the
// selected one, and what its pick tool asks of it.
class IPreviewColorInfo {
public:
    static constexpr int kMaxPoints = 5;
    virtual ~IPreviewColorInfo() = default;
    virtual void RefreshMeasuringPoints() = 0;
    virtual int GetPointCount() { return 0; }
    virtual bool GetPoint(int index, float& x, float& y) {
        (void)index, (void)x, (void)y;
        return false;
    }
    // -1 when none is selected.
    virtual int GetSelectedPoint() { return -1; }
    // Selects the point of the index (-1 none); the position is the click in document
    // coordinates.
    virtual void SelectPoint(int index, QPoint position) { (void)index, (void)position; }
    // Adds a point at the document position; the zoomed image size bounds it. Nothing when
    // five points exist.
    virtual void AddPoint(QPoint position, int imageWidth, int imageHeight) {
        (void)position, (void)imageWidth, (void)imageHeight;
    }
    // False when no point is selected.
    virtual bool DeleteSelectedPoint(bool repaint) { return (void)repaint, false; }
    // Removes every point (the window's Clear button).
    virtual void RemoveAllPoints() {}
    // Starts the window's own drag of its selected point inside the bounds.
    virtual void BeginDrag(QPoint position, QSize bounds) { (void)position, (void)bounds; }
    virtual void SetLastClickedPoint(QPoint position) { (void)position; }
    // The read-out rows of the pixel under the mouse: source and output values (three
    // 16-bit channels each) at the document position of the zoomed image size.
    virtual void UpdateReadout(QPoint position, QSize imageSize, const std::uint16_t* source,
                               const std::uint16_t* output) {
        (void)position, (void)imageSize, (void)source, (void)output;
    }
    // The preview renders through these three 256-entry display tables (a drag's live
    // feedback): the points' readings follow them.
    virtual void RefreshThroughTables(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) {
        (void)red, (void)green, (void)blue;
    }
};

// The colour-correction window: the colour its pick tool picked (three 16-bit channels).
class IPreviewColorCorrection {
public:
    virtual ~IPreviewColorCorrection() = default;
    virtual void SetPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) = 0;
};

// The gradation window as its pick tool uses it.
class IPreviewGradation {
public:
    virtual ~IPreviewGradation() = default;
    virtual bool IsWindowVisible() = 0;
    // The curve input of a colour (channels already divided by 64).
    virtual int ColorToCurveInput(int red, int green, int blue) = 0;
    virtual void AddOrSelectCurvePoint(int input) = 0;
    // The under-cursor marker (-1 none).
    virtual int GetMarker() = 0;
    virtual void SetMarker(int input) = 0;
    // Repaints the window (at once when asked).
    virtual void Repaint(bool now) = 0;
};

// A part of a correction tool window that the preview's pickers report to (the colour
// correction window for kind 3, the gradation curve view for kind 4): it makes the pick tool of
// its kind.
class IPreviewPickTarget {
public:
    virtual ~IPreviewPickTarget() = default;
    // The pick tool of `kind` over the preview, its mode shown on `button`; null for another
    // kind.
    virtual CToolHandler* CreatePreviewPickTool(int kind, const QCursor& cursor, CPreview* view,
                                                CModeButton* button) = 0;
};

// The spacing of the guide grid: explicit cell sizes in pixels, or (off) a cell that
// follows the grid line count.
struct CGridSpacing {
    bool useXYGridPixels = false;
    int xGridPixels = 0;
    int yGridPixels = 0;
};
class IPreviewGridSpacing {
public:
    virtual ~IPreviewGridSpacing() = default;
    virtual CGridSpacing GetGridSpacing() = 0;
    virtual void SetGridSpacing(const CGridSpacing& spacing) = 0;
};

// What the paint reads of the preferences and of the preview window beyond its link.
struct CPreviewDrawSettings {
    // Colours as 0x00BBGGRR.
    std::uint32_t cropMaskColour = 0xF8F8F8;
    std::uint32_t gridColour = 0x0000FF;
    bool dimOutsideCrop = false;
    int gridLines = 2;
    // The radius of the colour sample square (signed byte; negative samples one pixel).
    int pickerSize = 0;
    bool gridShown = false;
    bool realTimeUpdaterActive = false;
    // A newly drawn crop frame runs the automatic corrections (Ctrl inverts it).
    bool autoAuto = false;
};
class IPreviewDrawSettings {
public:
    virtual ~IPreviewDrawSettings() = default;
    virtual CPreviewDrawSettings GetDrawSettings() = 0;
};

class IPreviewHistogram {
public:
    virtual ~IPreviewHistogram() = default;
    virtual bool ShowsLiveHistogram() = 0;
    virtual void UpdateHistograms() = 0;
    // Whether it shows the output histogram; the mark of the values under the mouse.
    virtual bool ShowsOutput() { return true; }
    virtual void MarkValues(const std::uint16_t* values) { (void)values; }
    // Its tool button follows the preview's active pick tool.
    virtual void SyncToolButton() {}
    // Re-reads the shadow and highlight levels of the correction; aligns the master levels.
    virtual void ReadLevels() {}
    virtual void SyncMasterLevels(bool flag) { (void)flag; }
};

class IOffscreenParamWindow {
public:
    virtual ~IOffscreenParamWindow() = default;
    virtual bool IsWindowVisible() = 0;
    virtual void Refresh() = 0;
    virtual void Log(const std::string& line) = 0;
    // The destination and source rectangle of a blit of the paint, with its clip box.
    virtual void ReportBlit(const CRect& destination, const CRect& source, const CRect& clip) {
        (void)destination, (void)source, (void)clip;
    }
};

// The camera capture of the preview window, as the crop frame and the picks use it.
class IPreviewCameraCapture {
public:
    virtual ~IPreviewCameraCapture() = default;
    // The pixel size of the captured camera image.
    virtual int GetImageWidth() = 0;
    virtual int GetImageHeight() = 0;
};

// What the preview's keys and picks ask of the preview window beyond its link.
class IPreviewWindowControls {
public:
    virtual ~IPreviewWindowControls() = default;
    // The main frame is the foreground window.
    virtual bool IsMainFrameForeground() { return true; }
    virtual void ZoomTo100() {}
    // The capture-now flag of the final scan keys.
    virtual bool GetCaptureNow() { return false; }
    virtual void SetCaptureNow(bool on) { (void)on; }
    // The setup controls after a capture type change (and the exposure control's enabling).
    virtual void RefreshCaptureControls() {}
    // The current camera is connected and able, or the scanner is idle.
    virtual bool IsReadyToCapture() { return false; }
    virtual void OnScanFinal() {}
    // The setup controls of the window after a setup was applied (the mask of controls).
    virtual void UpdateSetupControls(int mask) { (void)mask; }
    // The current device has a camera; the capture flow's flag that the image is a fresh
    // capture of the connected camera back.
    virtual bool HasCamera() { return false; }
    // The fixed output size mode of the crop; the resolution choices after a zoom change.
    virtual bool IsFixedOutputSize() { return false; }
    virtual void SetFixedOutputSize(bool on) { (void)on; }
    virtual void FillResolutionCombo() {}
    // The compact layout: the width of the side panel's strip at the preview's left edge,
    // whether the image's left edge is docked to the panel, and the panel's show or hide.
    virtual bool IsCompactLayout() { return false; }
    // The controls that depend on the high-resolution mode.
    virtual void RefreshHiresControls() {}
    // The kind of the selected camera (-1 without one) and its diagnostic shot.
    virtual int GetSelectedCameraKind() { return -1; }
    virtual void TakeDiagnosticShot() {}
    virtual int GetSidePanelWidth() { return 0; }
    virtual bool IsImageDockedToPanel() { return false; }
    virtual void ShowSidePanel(bool show) { (void)show; }
    // Renders a part of the capture file (capture pixels at the view's reduction) at full
    // resolution into the picture; false when it could not.
    virtual bool RenderCapture(const CRect& rect, int a, int b, CImageDIB& target) {
        (void)rect, (void)a, (void)b, (void)target;
        return false;
    }
    virtual bool GetCaptureCameraFlag() { return false; }
    // The body code the current camera uses (99 when it is unknown).
    virtual std::uint16_t GetCameraBodyCode() { return 99; }
};

struct CPreviewNeighbours {
    IPreviewStatusPane* statusPane = nullptr;
    IPreviewDetailWindow* detailWindow = nullptr;
    IPreviewNavigator* navigator = nullptr;
    IPreviewColorInfo* colorInfo = nullptr;
    IPreviewHistogram* histogram = nullptr;
    IOffscreenParamWindow* offscreenParams = nullptr;
    IPreviewColorCorrection* colorCorrection = nullptr;
    IPreviewGradation* gradation = nullptr;
    IPreviewGridSpacing* gridSpacing = nullptr;
    // Without one the preferences of the application and the defaults above count.
    IPreviewDrawSettings* drawSettings = nullptr;
    // Null while the window has no camera capture.
    IPreviewCameraCapture* cameraCapture = nullptr;
    IPreviewWindowControls* windowControls = nullptr;
    // What a camera white balance needs of the window, the capture flow, the preferences
    // and the camera (the view answers the rest itself).
    ICameraNeutralHost* cameraNeutral = nullptr;
    // The threaded detail views switch (kThreadedDetailKey).
    bool threadedDetail = true;
};
