// TDetailView: one magnified, fully corrected region of the current image in the detail
// window. The region is read from the image source at output resolution, resized, corrected,
// sharpened and colour-mapped into the view's picture. An update runs either directly on the
// user-interface thread or on the view's feedback thread; the accessors below answer the live
// objects on the user-interface thread and the thread's own copies (the parameter block) on
// the feedback thread, so that the same update code serves both.
//
// The view's class, accessors and small operations live in DetailView.cpp, the feedback thread
// in DetailViewThread.cpp, the updates (region, read, correction, mapping) in
// DetailViewUpdate.cpp. The detail window, the preview window and the application are reached
// through IDetailViewHost.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCursor>
#include <QPointer>

#include "core/FileSpec.h"
#include "platform/WorkerThread.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/kit/Rect.h"

class CColorManager;
class CImageCorrection;
class CImageData;
class CImageDataPC;
class CImageDescription;
class CImageDIB;
class CRotatedImageDIB;
class CStream;
class CWindowMessageEvent;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class TDetailView;
namespace ANIMATION {
class CGifAnimation;
}

// Messages the feedback thread posts to its view (wParam the view, lParam the result).
inline constexpr unsigned cmdFinishUpdatePreview = 30336;
inline constexpr unsigned cmdCancelledUpdatePreview = 30337;
// Marks a started thread in m_ThreadResult and m_LastResult; never posted.
inline constexpr int kDetailThreadStarted = 30324;
// Control id of the busy picture in the detail window.
inline constexpr int kDetailBusyControlId = 889;
// Icons of the lock buttons.
inline constexpr int kDetailLockedIcon = 370;
inline constexpr int kDetailUnlockedIcon = 371;
// The trace category of the detail views.
inline constexpr std::uint32_t kDetailTraceMask = 0x4000;
// The largest detail buffer side.
inline constexpr int kMaxDetailBufferSize = 0x3FFF;
// The detail buffer size and minimum a process starts with (the settings may raise them).
inline constexpr int kStartDetailBufferSize = 900;
inline constexpr int kStartDetailBufferMinimum = 80;

// What a view reads of the image source to place its region in the preview.
struct CDetailSourceGeometry {
    bool hasSource = false;
    // The source's preview size in pixels.
    int previewWidth = 0;
    int previewHeight = 0;
    // The source's resolution (pixels per inch) and its scale values for the preview and for
    // full resolution.
    double resolution = 0.0;
    double previewScale = 1.0;
    double fullScale = 1.0;
    // The source's scale after a read and the block the read delivered (width, height, and
    // where the region begins inside it).
    float readScale = 1.0f;
    int readWidth = 0;
    int readHeight = 0;
    int readOffsetX = 0;
    int readOffsetY = 0;
};

// An unprocessed camera raw file the region can be developed from.
struct CDetailRawFile {
    int width = 0;
    int height = 0;
    CFileSpec spec;
    // 1: an unprocessed camera capture.
    int kind = 0;
    bool cameraCapture = false;
    float captureGains[3] = {1.0f, 1.0f, 1.0f};
};

// The raw parameter set a view copies from the correction record.
struct CDetailRawParams {
    std::int32_t colorTemperature = 0;
    double tint = 0.0;
    double ev = 1.0; // the correction's exposure factor
    std::int32_t lensCorrection = 0;
    std::int32_t vignetteAmount = 0;
    std::int32_t colorModel = 0;
    std::int32_t filmCurve = 6;
    std::int32_t colorNoiseRadius = 0;
    std::int16_t noiseFilterBias = 0;
};

// The detail window, the preview window, the capture flow and the application as the detail
// views use them. User-interface thread only, except ReadRegion and DevelopRawRegion, which a
// feedback thread calls too.
class IDetailViewHost {
public:
    virtual ~IDetailViewHost() = default;

    // --- Application ---
    virtual bool IsClosing();
    virtual bool HasPreviewWindow() { return true; }
    virtual CImageData* GetImageData() = 0;
    virtual bool IsImageDataEmpty() { return false; }
    virtual bool IsStartupFinished() { return true; }
    // The path of the program's "Misc.ini"; empty when unknown.
    virtual std::u16string GetMiscIniPath();
    // True when the monitor-profile poll was suspended (and must be resumed).
    virtual bool SuspendIcmPoll() { return false; }
    virtual void ResumeIcmPoll() {}
    // The application colour manager's ICM-changed flag.
    virtual bool IsIcmChanged() { return false; }
    virtual void ClearIcmChanged() {}
    virtual void PostPendingRemoteEvents() {}
    // The error message of section 20 with the number.
    virtual void ShowErrorMessage(int number) { (void)number; }
    // The progress caption of a read (message 3 of section 21).
    virtual std::string GetProgressCaption();
    // Entry 36 of the camera-processing debug settings.
    virtual int GetVignetteDebugEntry() { return 1; }
    // The radius of the colour sample square (the preferences' picker size, a signed byte).
    virtual int GetPickerSize() { return 0; }

    // --- Preview ---
    virtual bool IsHiresActive() { return false; }
    virtual void GetReducedImageSize(int& width, int& height) { width = height = 0; }
    virtual float GetCameraPreviewScale() { return 1.0f; }
    // The width of the preview's off-screen picture (no limit without one).
    virtual int GetOffscreenWidth() { return 0x7FFFFFFF; }
    virtual void RedrawPreview() {}
    virtual CDetailSourceGeometry GetSourceGeometry(CImageData* data);

    // --- Preview window and capture flow ---
    // Bit 31 of the window's state flags.
    virtual bool SuppressesUpdates() { return false; }
    virtual bool HasCurrentDevice() { return false; }
    virtual bool HasCurrentCamera() { return false; }
    // The current source is a camera (an open capture file decides by its kind).
    virtual bool IsCameraMode() { return false; }
    virtual void ReportNoDevice() {}
    virtual bool HasCaptureFlow() { return false; }
    virtual CFileSpec GetCurrentFileSpec() { return {}; }
    // The kind of the current capture file: 0 scan, 1 camera capture, -1 none.
    virtual int GetCurrentFileKind() { return -1; }
    virtual std::int32_t GetFilmCurveType() { return 2; }
    // The capture's image size (0 without a capture).
    virtual int GetCaptureWidth() { return 0; }
    virtual int GetCaptureHeight() { return 0; }
    // The raw file of the current capture file (from the thumbnail list, or opened); false
    // when there is none.
    virtual bool FindCurrentRawFile(CDetailRawFile& file) { return (void)file, false; }
    // The white-balance gains of a colour temperature and tint.
    virtual void ColorTempToGains(std::int32_t temperature, double tint, float gains[3]);
    // Develops the region of the raw file into 16-bit RGB values; false on failure.
    virtual bool DevelopRawRegion(std::uint16_t* memory, const CDetailRawFile& file, const CDetailRawParams& params,
                                  const CRect& region, const float gains[3]) {
        (void)memory, (void)file, (void)params, (void)region, (void)gains;
        return false;
    }
    // Reads the description's crop of the source into the stream: -1 complete, 1 cancelled,
    // else the source's error (the image data's own read by default).
    virtual std::int16_t ReadRegion(CImageData* data, CStream* stream, const char* caption);

    // --- Detail window ---
    virtual QWidget* GetDetailWindow() { return nullptr; }
    virtual bool IsDetailWindowVisible() { return false; }
    virtual int GetZoom() { return 100; }
    virtual int GetViewCount() { return 0; }
    virtual TDetailView* GetView(int index) { return (void)index, nullptr; }
    virtual bool HasLockButton(int index) { return (void)index, false; }
    virtual bool IsLockButtonChecked(int index) { return (void)index, false; }
    virtual void SetLockButtonChecked(int index, bool checked) { (void)index, (void)checked; }
    virtual void SetLockButtonIcon(int index, int icon) { (void)index, (void)icon; }
    // The lock button's rectangle in the detail window; empty without one.
    virtual CRect GetLockButtonRect(int index) { return (void)index, CRect(); }
    virtual void SetLabelText(int index, const std::u16string& text) { (void)index, (void)text; }
    // The preview's image: whether it shows one, its rectangle (view coordinates, the image
    // at the preview's zoom) and the width of the picture the detail regions are measured in
    // (the off-screen picture's, or in hires the full width over the hires factor).
    virtual bool PreviewHasImage() { return false; }
    virtual CRect GetPreviewImageRect() { return {}; }
    virtual int GetDetailImageWidth() { return 0; }
    // The preview's image rectangle in screen coordinates, limited to its client area.
    virtual CRect GetPreviewImageOnScreen() { return {}; }
    // The preview's scroll position, client size and scroll range (the zoomed image), its
    // scroll, and its placing of the detail view at a client point (scrolled by dx, dy).
    virtual QPoint GetPreviewScrollPos() { return {}; }
    virtual QSize GetPreviewClientSize() { return {}; }
    virtual QSize GetPreviewScrollSize() { return {}; }
    virtual void ScrollPreviewTo(QPoint position) { (void)position; }
    virtual bool PlaceDetailView(int x, int y, int dx, int dy) { return (void)x, (void)y, (void)dx, (void)dy, false; }
    // The pixel read-out of the preview for a colour under the cursor.
    virtual void ShowPixelInfo(const std::array<std::uint16_t, 3>& colour) { (void)colour; }
    // The preview's current tool: its slot (-1 none), whether it takes picked colours and has
    // a cursor, and the hand-over of a picked colour.
    virtual int GetCurrentToolSlot() { return -1; }
    virtual bool CurrentToolPicksColor() { return false; }
    virtual QCursor GetCurrentToolCursor() { return {}; }
    virtual void ApplyPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
        (void)red, (void)green, (void)blue;
    }
    // Makes the detail window's preview pick tool (slot 5) the active tool.
    virtual void SelectPreviewPickTool() {}
    virtual void DeselectAllViews() {}
    virtual TDetailView* GetSelectedView() { return nullptr; }
    // --- Input state ---
    // The detail window is the foreground window.
    virtual bool IsDetailWindowForeground();
    // The primary mouse button (the right one when the buttons are swapped) is down.
    virtual bool IsPrimaryButtonDown();
    // The arrow key (Qt::Key_Left .. Qt::Key_Down) is down.
    virtual bool IsArrowKeyDown(int key);
    // Handles the pending messages of a tracking loop (waits for one when none is pending).
    virtual void PumpMessages();
    // The preview's off-screen picture that a drag shows until the new region is rendered,
    // with its size (the high-resolution size in high-resolution mode); null when none.
    virtual CImageDIB* GetDragPreviewImage(QSize& size) { return (void)size, nullptr; }
    // Where the drag picture's first pixel lies in that size: in high-resolution mode the
    // picture holds only the visible part of the reduced image.
    virtual QPoint GetDragPreviewOrigin() { return {}; }
    // The detail window's target border repaints itself.
    virtual void RedrawTargetBorder() {}
    // The centre limits for zoom 100 (the current zoom's by default).
    virtual void GetCentreLimits100(double& minX, double& maxX, double& minY, double& maxY) {
        GetCentreLimits(minX, maxX, minY, maxY);
    }
    // The crop tracker's rectangle (preview client coordinates) and the new crop frame there
    // (an empty rectangle removes the crop).
    virtual CRect GetCropTrackerRect() { return {}; }
    virtual void SnapCropFrame(const CRect& rect) { (void)rect; }
    // The limits of a region's centre (fractions of the image).
    virtual void GetCentreLimits(double& minX, double& maxX, double& minY, double& maxY) {
        minX = minY = 0.0, maxX = maxY = 1.0;
    }
    virtual void DrawSelectionBorder(TDetailView* view, bool selected) { (void)view, (void)selected; }
    // The window's preview pick tool: whether it is the active tool, and the end of its pick.
    virtual bool IsPreviewPickActive() { return false; }
    virtual void EndPreviewPick() {}
};

class TDetailView : public QAbstractButton, public CIDTypeMap {
public:
    // The thread's copies of what the update reads of the user interface.
    class CDetailThreadContextParam {
    public:
        enum EKind {
            eDataItem = 1,
            eViewSize = 2,
            eRegion = 3,
            eSpare = 4,
            eLocked = 5,
            eThreadImage = 6,
            eZoom = 7,
            eHires = 8,
            eParentVisible = 9,
            eThreadImageData = 10,
            eColorConverter = 11,
        };
        CDetailThreadContextParam() = default;
        CDetailThreadContextParam(const CDetailThreadContextParam&) = delete;
        CDetailThreadContextParam& operator=(const CDetailThreadContextParam&) = delete;
        virtual ~CDetailThreadContextParam();

        void SetInt(int kind, int value);
        void SetRect(int kind, const CRect& rect);
        void SetPointer(int kind, void* pointer);
        int GetInt(int kind);
        CRect GetRect(int kind);
        void* GetPointer(int kind);
        // Every field back to its default but the thread image and the thread image data.
        void Reset();

        CImageData* GetThreadImageData() { return static_cast<CImageData*>(GetPointer(eThreadImageData)); }
        CImageDIB* GetThreadImage() { return static_cast<CImageDIB*>(GetPointer(eThreadImage)); }

    private:
        std::mutex m_lock;
        std::int16_t m_zoom = 100;
        bool m_hires = false;
        bool m_parentVisible = false;
        int m_spare = 0;
        CRect m_viewSize;
        CRect m_region;
        const CDetailRawFile* m_dataItem = nullptr;
        CImageDataPC* m_threadImageData = nullptr;
        CImageDIB* m_threadImage = nullptr;
        void* m_colorConverter = nullptr;
        bool m_locked = false;
    };

    // With the flag (the detail window's views) the view has its three buffers and its control
    // codes; without it (the state copy) it has neither.
    explicit TDetailView(bool withBuffers, QWidget* parent = nullptr);
    ~TDetailView() override;
    TDetailView(const TDetailView&) = delete;
    TDetailView& operator=(const TDetailView&) = delete;

    // --- Process-wide ---
    static void SetHost(IDetailViewHost* host);
    static IDetailViewHost* GetHost();
    static void SetDetailBufferSize(int size, int minimum);
    static int GetDetailBufferSize();
    static int GetDetailBufferMinimum();
    static int GetFrameWidth();
    static int GetFrameHeight();
    // The threaded-detail switch.
    static bool IsThreadedDetail();
    static void SetThreadedDetail(bool on);
    // Detail reads in progress across all views (the preview window's imaging count).
    static int GetImagingCount();
    static std::atomic<int>& ImagingCounter();
    // The set of view indices whose thread colour manager is in step, as four bits.
    static int GetColorSyncSet();
    static void ResetColorSync();

    // --- CIDTypeMap ---
    void FillMap() override;

    // --- Life (DetailView.cpp) ---
    void Attach(int viewIndex);
    void OnDestroy();

    // --- Accessors of both threads ---
    CImageData* GetImageData();
    CImageDescription* GetImageDescription();
    CImageCorrection* GetImageCorrection();
    // The raw colour converter: the camera's pixel correction of the current image data.
    void* GetColorConverter();
    CImageDIB* GetDisplayImage();
    QSize GetViewSize();
    bool IsParentVisible();
    bool IsHiresPreview();
    int GetZoom();
    bool IsLocked();
    bool IsWorkerThread() const;
    void GetImageSize(int& width, int& height);

    // --- Small operations (user-interface thread) ---
    CRect GetInnerRect() const;
    void SetSelected(bool selected);
    bool IsSelected() const { return m_bSelected; }
    QWidget* ShowBusy(bool show);
    ANIMATION::CGifAnimation* GetBusyIndicator() const;
    void ClearImage();
    void SetCentre(double x, double y);
    void ClampCentre();
    void GetCentre(double& x, double& y) const { x = m_CentreX, y = m_CentreY; }
    void Reset(bool repaint);
    void UpdateLockState(bool locked, bool force);
    bool IsCurrentFile();
    void UpdateLabel();
    void SetLabelText(const std::string& text);
    bool IsOrientationChanged();
    void UpdateRotatedImage();
    void RememberImageBounds();
    void ResizeImages(int width, int height);
    void FitImagesToView();
    void ResizeImagesToLockedBounds();
    bool EnsureDisplayImage(int width, int height);
    std::int16_t ApplySetupToThread(std::int32_t index);
    void ReleaseThreadCaptureFlow();
    void Refresh();

    // --- Feedback thread (DetailViewThread.cpp) ---
    int BeginFeedbackThread(const CDetailRawFile* dataItem, int kind);
    std::int16_t UpdateFeedback(int mode, const CDetailRawFile* dataItem, int kind);
    int KillFeedbackThread(std::uint32_t knownExitCode, bool cancel);
    bool IsFeedbackThreadRunning(bool kill);
    void SyncThreadColorManager();
    void SaveStateToCopy();
    void RestoreStateFromCopy();
    void CopyStateFrom(const TDetailView& other);
    void PrepareThreadContext(const CDetailRawFile* dataItem);
    bool HasFeedbackThread();
    bool HasFeedbackEvent();
    // Cancels the running update (the stages stop at their next check).
    bool IsCancelRequested() const { return m_nCancelRequests.load() > 0; }
    int GetCancelRequests() const { return m_nCancelRequests.load(); }
    int GetKillWaiters() const { return m_nKillWaiters.load(); }
    // Waits until the feedback thread's routine has ended (bounded by the time-out); true when
    // no routine runs any more.
    bool WaitForRoutineEnd(std::uint32_t milliseconds);

    // --- Updates (DetailViewUpdate.cpp) ---
    std::int16_t UpdatePreview(const CDetailRawFile* dataItem);
    std::int16_t UpdateFromUnprocessed(const CDetailRawFile& file);
    void UpdateCorrected(bool reprocess, bool force);
    void RenderCorrectedToImage();
    void CompleteUpdatePreview(std::intptr_t result, bool success);
    CRect GetPreviewRegion(bool zoomFlag, double cx, double cy);
    CRect GetRegionAtCentre(bool zoomFlag) { return GetPreviewRegion(zoomFlag, m_CentreX, m_CentreY); }
    CRect GetSourceRegion();

    // --- Input (DetailViewInput.cpp) ---
    // The colour (three 16-bit channels) averaged over the sample square around a point of the
    // view, read from the scaled buffer.
    std::array<std::uint16_t, 3> SampleColor(QPoint point, bool convert);
    // A colour sampled for the current tool, mapped as that tool reads colours: a correction
    // pick (slots 2 and 8) through the correction's channel tables, any other tool through the
    // channel's gradation curve; a camera image's correction pick is divided by the white-balance
    // gains its region was developed with (the raw sample as it is when the region was read).
    void MapPickedColor(std::array<std::uint16_t, 3>& colour, bool correctionPick, bool camera);
    void BeginRegionDrag(QPoint point, bool setCursor);
    void DragRegion(QPoint point, bool repaint);
    int EndRegionDrag(QPoint point, bool commit);
    // Shows the region on the preview while the button is held; its rectangle in the
    // preview's client area at the release.
    CRect TrackRegion();
    // Moves the region while an arrow key is held; true when it moved.
    bool NudgeRegionByKeys();
    bool UpdateCursor();
    static bool IsCtrlDown();
    // Starts watching which arrow keys are held (made with the first view, before any key).
    static void WatchArrowKeys();
    static bool IsShiftOnly();
    bool IsDragging() const { return m_bDragging; }
    QPoint GetDragDelta() const { return m_ptDragDelta; }
    CRect GetDragLimits() const { return m_rcDragLimits; }
    CRect GetLastDragRect() const { return m_rcLastDrag; }
    int GetCursorState() const { return m_nCursorState; }

    // --- Drawing (DetailViewDraw.cpp) ---
    // Draws the picture into the inner rectangle; the destination drawn (empty when nothing).
    CRect DrawImage(const CRect& inner, QPainter* painter);
    // The destination in the inner area (moved to 0, 0) and the source in the picture for the
    // detail window's zoom.
    void ComputeImageRects(CRect& destination, CRect& source, int zoom, bool keepDestination);
    // Draws the whole rotated copy into the destination.
    void DrawRotatedImage(QPainter* painter, const CRect& destination);
    CRect GetLastDestination() const { return m_rcLastDestination; }
    void SetIdle(bool idle) { m_bIdle = idle; }

    // --- State that the detail window, the drawing and the tests read ---
    bool IsImagePresent() const { return m_bImagePresent; }
    bool IsImageValid() const { return m_bImageValid; }
    bool IsUpdatePending() const { return m_bUpdatePending; }
    bool IsDeferredWhileHidden() const { return m_bDeferredWhileHidden; }
    // Forgets the marks of updates asked for while the detail window was hidden.
    void ClearHiddenMarks() { m_bUpdatePending = m_bDeferredWhileHidden = false; }
    // The image has nothing to show any more (present and valid cleared).
    void ForgetImage() { m_bImagePresent = m_bImageValid = false; }
    int GetViewIndex() const { return m_ViewIdx; }
    CImageDIB* GetImage() const { return m_pImage; }
    CStream* GetSourceBuffer() const { return m_pSourceBuffer; }
    CStream* GetScaledBuffer() const { return m_pScaledBuffer; }
    CStream* GetCorrectedBuffer() const { return m_pCorrectedBuffer; }
    int GetRenderWidth() const { return m_nRenderWidth; }
    int GetRenderHeight() const { return m_nRenderHeight; }
    CRect GetImageBounds() const { return m_rcImageBounds; }
    CRect GetLockedBounds() const { return m_rcLockedBounds; }
    float GetRenderedZoom() const { return m_fRenderedZoom; }
    const CDetailRawParams& GetRawParams() const { return m_RawParams; }
    const CFileSpec& GetFileSpec() const { return m_FileSpec; }
    CDetailThreadContextParam& GetThreadParam() { return m_ThreadParam; }
    TDetailView* GetStateCopy() const { return m_pStateCopy; }
    CRotatedImageDIB* GetRotatedImage() const { return m_pRotatedImage; }

    // Thread state (see DetailViewThread.cpp).
    std::atomic<int> m_ThreadKind{-1};
    std::atomic<int> m_ThreadResult{-1};
    std::atomic<int> m_LastResult{-1};
    std::atomic<bool> m_bThreadFinished{true};
    std::atomic<int> m_nUpdateDepth{0};
    std::atomic<int> m_nCancelRequests{0};
    std::atomic<int> m_nKillWaiters{0};

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    class CFeedbackDone;
    friend class CSuspendDetailThread;
    static std::uint32_t FeedBackThread(void* param);
    static int NotifyThreadClosed(void* param, ThreadHandle* handle);
    std::uint32_t RunFeedbackBody();
    // The direct road of an update of the kind.
    void RunDirect(const CDetailRawFile* dataItem, int kind);
    void OnWindowMessage(const CWindowMessageEvent& message);
    bool IsClosing();
    bool IsWindowWidget() const { return m_bWithBuffers; }
    // Input helpers (DetailViewInput.cpp).
    bool HasRender() const;
    CRect GetDragRect(QPoint point, QPoint& delta, bool force);
    bool ScrollPreviewToRegion(QPoint point, bool force);
    void ComputeDragLimits();
    void SetCursorState(int state);
    bool SetPickCursor();
    QPoint MoveCentreBy(QPoint offset, double& x, double& y);
    // Drawing helpers (DetailViewDraw.cpp).
    bool DrawDragPreview(QPainter* painter, const CRect& inner, const CRect& destination, const CRect& source,
                         CRect& drawn);
    void KeepSourceInLimits(CRect& source, const CRect& image);
    int EdgeOffset(bool horizontal, bool upper);
    void StartFullUpdate();
    void InvalidateNow(bool erase);
    void StoreRawParams(const CImageCorrection& correction);
    bool RawParamsDiffer(const CImageCorrection& correction);
    int SwappedRenderWidth();
    int SwappedRenderHeight();
    // The normal road of a full update: prepare, read and restore; the read's result.
    std::int16_t ReadRegionFromSource(CImageData* data, CImageDescription* description,
                                      CImageCorrection* correction, bool worker);

    bool m_bWithBuffers = false;
    bool m_bSelected = false;
    bool m_bUpdatePending = false;
    bool m_bDeferredWhileHidden = false;
    bool m_bBorderPending = false;
    bool m_bFirstBorder = true;
    std::int16_t m_nRenderedOrientation = 0;
    float m_fRenderedZoom = 100.0f;
    CDetailThreadContextParam m_ThreadParam;
    TDetailView* m_pStateCopy = nullptr;
    bool m_bThemeOpen = false;
    // The lock state the lock button's icon shows.
    bool m_bLockShown = false;
    CFileSpec m_FileSpec;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    bool m_bFromRaw = false;
    // The white-balance gains of the last development from raw (all 0: none).
    float m_RawGains[3] = {0.0f, 0.0f, 0.0f};
    int m_nCursorState = -1;
    bool m_bOrientationChanged = false;
    QPoint m_ptAnchor;
    QPoint m_ptDragDelta;
    QPoint m_ptLastDelta{-10000, -10000};
    QPoint m_ptLastMouse;
    CRect m_rcLastDrag;
    CRect m_rcDragLimits;
    CRect m_rcDragStartRegion;
    CRect m_rcLastSource;
    CRect m_rcLastDestination;
    CRect m_rcLastImage;
    bool m_bDragging = false;
    CDetailRawParams m_RawParams;
    bool m_bIdle = true;
    int m_ViewIdx = -1;
    double m_CentreX = -1.0;
    double m_CentreY = -1.0;
    bool m_bImagePresent = false;
    bool m_bImageValid = false;
    bool m_bRendering = false;
    // The busy picture (owned; a child of the detail window, so it may go with that window).
    QPointer<ANIMATION::CGifAnimation> m_pBusy;
    CImageDIB* m_pImage = nullptr;
    // The rotated copy of the image; it keeps the angle it is turned to.
    CRotatedImageDIB* m_pRotatedImage = nullptr;
    CRect m_rcImageBounds;
    CRect m_rcRenderedView;
    CRect m_rcLockedBounds;
    // Region parameters: the read block, the region in source pixels, the render size and
    // the scale between source and output pixels.
    int m_nReadWidth = 0;
    int m_nReadHeight = 0;
    int m_nReadOffsetX = 0;
    int m_nReadOffsetY = 0;
    int m_nRegionWidth = 0;
    int m_nRegionHeight = 0;
    int m_nRenderWidth = 0;
    int m_nRenderHeight = 0;
    float m_fSourceScale = 0.0f;
    CStream* m_pSourceBuffer = nullptr;
    CStream* m_pScaledBuffer = nullptr;
    CStream* m_pCorrectedBuffer = nullptr;
    std::int16_t m_nRenderedZoomPercent = 100;

    // The thread's handle and completion event, guarded by m_threadMutex (the removal callback
    // runs on the feedback thread). m_bRoutineRunning is the thread's "exit code 259".
    std::mutex m_threadMutex;
    std::condition_variable m_routineEnded;
    ThreadHandle m_hFeedbackThread = nullptr;
    std::shared_ptr<CFeedbackDone> m_hFeedbackDone;
    std::atomic<bool> m_bRoutineRunning{false};
    // The event the running routine sets when it ends (its own reference).
    std::shared_ptr<CFeedbackDone> m_pRoutineDone;
};

// Pauses the feedback threads for a scope of user-interface work and switches threaded mode
// off meanwhile, so that every detail update runs directly. A thread is paused only before it
// takes the feedback lock, never inside its update, so the guarded work never waits for a
// lock held by a paused thread.
class CSuspendDetailThread {
public:
    CSuspendDetailThread();
    ~CSuspendDetailThread();
    CSuspendDetailThread(const CSuspendDetailThread&) = delete;
    CSuspendDetailThread& operator=(const CSuspendDetailThread&) = delete;

    const std::vector<std::int16_t>& GetPausedViews() const { return m_views; }
    // Blocks the calling feedback thread while a guard lives (released early by a cancel of
    // the view or the application's end).
    static void WaitWhilePaused(TDetailView* view);

private:
    bool m_bSavedThreaded = false;
    std::vector<std::int16_t> m_views;
};
