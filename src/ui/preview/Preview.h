// CPreview: the scrolling view of the preview window that shows the current image. The
// image is rendered off the user-interface thread into a shadow buffer and copied into the
// visible off-screen picture m_ImageDIB, which the view paints at the current zoom. This
// file declares the view's whole state; its coordinates and update requests live in
// Preview.cpp, the off-screen pictures and their layout in PreviewOffscreen.cpp, the update
// thread in PreviewUpdateThread.cpp, the paint in PreviewDraw.cpp, the zoom in PreviewZoom.cpp,
// the timers and size handling in PreviewEvents.cpp. The view owns its crop tracker.
//
// View coordinates are viewport coordinates plus the scroll bar values, in pixels, with
// (0, 0) at the image's top-left corner; the scroll ranges follow the zoomed image size.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <mutex>
#include <vector>

#include <QAbstractScrollArea>

#include "core/FileSpec.h"
#include "platform/WorkerThread.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/ImageDIB.h"
#include "ui/preview/PreviewNeighbours.h"
#include "ui/preview/PreviewUpdateState.h"
#include "ui/preview/SetupStateList.h"

class CBufferHandler;
class CRawImageFile;
class CCropDevelopment;
class CHiresCaptureDevelopment;
class CPreviewNeutralHost;
class CSetupState;
class CColorInfoPickToolHandler;
class CCropTracker;
class CICMColorManager;
class CImageConverterOffscreenPC;
class CPreview;
class CPreviewOverlayerImage;
class CAppOleDropTarget;
class CPreviewUpdater;
class IPreviewDropLinks;
class QMimeData;
class QDragEnterEvent;
class QDragMoveEvent;
class QDragLeaveEvent;
class QDropEvent;
class CRegionPC;
class CToolManager;
class QEventLoop;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QTimer;

// Window messages the update thread posts to the view.
inline constexpr unsigned kPreviewRenderFinishedMessage = 0x8000;
inline constexpr unsigned kPreviewRenderCancelledMessage = 0x8001;
// Status texts of the view.
inline constexpr unsigned kUpdatingStatusText = 41526;
inline constexpr unsigned kErrorBoxPrefixText = 41647;
// The code of RequestUpdate that asks for a synchronous repaint.
inline constexpr int kSynchronousUpdateCode = 9999;
// Bits of the preview window's state word that the view reads and writes.
inline constexpr std::uint32_t kStateRefreshBusy = 0x10000;
inline constexpr std::uint32_t kStateSuspendRenders = 0x800000;
inline constexpr std::uint32_t kStateHoldsCrop = 0x1000000;
inline constexpr std::uint32_t kStateHiresFollowUp = 0x10000000;
inline constexpr std::uint32_t kStateRefreshInProgress = 0x40000000;
// How long the view's teardown waits for its worker threads after asking them to stop.
inline constexpr std::uint32_t kPreviewThreadStopTimeout = 1000;
// The pixel position that means "none shown".
inline constexpr int kNoLastPixel = -7913;

class CPreviewImageDIB : public CImageDIB {
public:
    CPreviewImageDIB() = default;
    // The Windows colour value 0x00BBGGRR of the crop mask.
    std::uint32_t m_crMaskColor = 0xF8F8F8;
    bool m_bCropMask = false;
    CPreview* m_pOwnerView = nullptr;
    CRect m_rcLastMask;

    bool* GetCropMaskAddress() { return &m_bCropMask; }
    void SetPreview(CPreview* view) { m_pOwnerView = view; }
    void SetMaskColor(std::uint32_t colour) { m_crMaskColor = colour; }

    // With the crop mask on: the picture with the area outside the crop frame filled with
    // the preferences' mask colour (or dimmed to 100/255); when that cannot be drawn, the picture inside the crop
    // and the view's m_bPaintCropMask set, so that the paint masks the rest afterwards.
    bool Draw(QPainter* painter, const CRect& dst, const CRect& src) override;
    // The fallback mask: the visible image outside the crop frame, inside the clip box.
    void DrawCropMask(QPainter* painter, const CRect& clip);
};

// Made before the view's members, which refer into it.
class CPreviewSharedState {
protected:
    // What the update thread shares with the view; it lives until both have let go.
    std::shared_ptr<CUpdateThreadShared> m_pUpdateShared = std::make_shared<CUpdateThreadShared>();
};

class CPreview : private CPreviewSharedState, public QAbstractScrollArea, public IPreviewViewLink {
public:
    // The view of the preview window (may be null: a view without a window).
    explicit CPreview(IPreviewWindowLink* owner = nullptr, QWidget* parent = nullptr);
    ~CPreview() override;
    CPreview(const CPreview&) = delete;
    CPreview& operator=(const CPreview&) = delete;

    // --- IPreviewViewLink ---
    QObject* GetLinkObject() override { return this; }
    IPreviewWindowLink* GetPreviewWindow() override { return m_pPreviewWindow; }
    // Asks for a new rendering (code 9999: synchronous; mode goes to the update thread).
    // Whether the high-resolution path took it is IsHiresActive() afterwards.
    void RequestUpdate(int code, int mode) override;
    bool AddSetupState(std::unique_ptr<CUndoCommand> command) override;
    bool IsFullScreen() override;
    bool IsRendering() override { return IsUpdateRunning(); }
    bool ShowsImage() override { return m_bHasImage; }
    void SetCropMaskColor(std::uint32_t colour) override {
        m_ImageDIB.SetMaskColor(colour);
        m_ShadowImageDIB.SetMaskColor(colour);
    }
    void InvalidateView() override { viewport()->update(); }
    int GetUndoCount() override { return m_SetupStateList.GetUndoCount(); }
    int GetRedoCount() override { return m_SetupStateList.GetRedoCount(); }
    void KillUpdate() override { KillUpdate(kWaitInfinite); }
    void ReleaseImageData() override;
    // The overlay function is switched on (the View menu's overlay item is checked).
    bool IsOverlayOn() override { return m_bOverlayMode; }
    // Resets the high-resolution buffer handler, asking for the whole area when `full`.
    void ResetBufferHandler(bool full) override;
    // Kills the ghost-rectangle timer and, while the current tool shows a ghost rectangle
    // (the preview pick tool), starts it again with the delay.
    void RestartGhostRectTimer(int delay) override;

    // --- Neighbours and life ---
    void SetNeighbours(const CPreviewNeighbours& neighbours) { m_neighbours = neighbours; }
    // The colour manager a render holds (the application's when none is set).
    void SetColorManager(CICMColorManager* manager) { m_pColorManager = manager; }
    const CPreviewNeighbours& GetNeighbours() const { return m_neighbours; }
    // The image data the view renders: the window's, else the application's.
    CImageData* GetImageData();
    // The view's end while it is still a window: its own release of the update lock (which
    // it never holds) and the trace of that; the view then takes no more drops.
    void OnDestroy();
    // Once: the drop target stops taking drops and the released mark is set.
    void RevokeDropTarget();
    bool IsDropTargetReleased() const { return m_bDropTargetReleased; }

    // --- Update requests (Preview.cpp) ---
    bool Update(int mode, bool noRecord, int code);
    void RepaintNow(bool redraw, bool clear);
    // Also refreshes what follows the flag: the output fields and capture buttons of the
    // window and, when cleared, the detail views and an open capture file's bank and status.
    void SetHasImage(bool on);
    // The nominal size of both off-screen pictures becomes the covered off-screen size.
    void SyncImageSizes();
    // The thumbnail-shown flag: set while a capture's thumbnail stands in for its image.
    // Clearing a set flag refits the image (with refit) unless a full-resolution image
    // covers the view.
    void SetThumbnailShown(bool show, bool refit = true);
    bool IsThumbnailShown() const { return m_bThumbnailShown; }
    // The thumbnail drawn into the bitmap is the preview's image now.
    void ShowThumbnailImage();
    void ShowStatusText(unsigned textId);
    void UpdateNavigator(int mode, int value);
    bool SetDoNotDraw(bool on);
    bool GetDoNotDraw();
    void SetFitPending(bool on, bool refit);
    bool SetShowCropTracker(bool on);
    void SetToolManager(CToolManager* manager) { m_pToolManager = manager; }
    CToolManager* GetToolManager() const { return m_pToolManager; }
    void SetOffscreenRect(const CRect& rect) { m_rcOffscreen = rect; }
    CRect GetOffscreenRect() const { return m_rcOffscreen; }
    void CountNewImage(bool on);
    bool ResizeImageBuffer(const CRect& rect, CImageDIB& buffer);
    bool IsDetailWindowShowing();
    bool IsHiresActive() const override;
    bool IsHiresCovered() const;
    // The valid area of the high-resolution path.
    void AddValidRect(const CRect& rect);
    bool IsRectValid(const CRect& rect) const;
    void EmptyValidRegion();

    // --- Coordinates (Preview.cpp) ---
    int GetReductionFactor() const;
    void GetReducedImageSize(int& width, int& height) const;
    CRect ViewToOffscreen(const CRect& rect, bool clip) const;
    CRect OffscreenToView(const CRect& rect) const;
    CRect GetVisibleImageRect() const;
    CRect GetVisibleOffscreenRect() const;
    CRect GetOffscreenBoundsClipped() const;
    float GetCameraPreviewScale();
    bool RequestHiresArea(const CRect& area, bool flag);
    // The off-screen picture fitted into the client area; with the fit-to-file setting, a raw
    // file given is fitted at its own image size instead.
    CRect FitScrollSizes(CRawImageFile* rawFile);
    // The view's scroll bar of a direction; none for the vertical one while the Alt wheel
    // scrolls horizontally.
    QScrollBar* GetScrollBarCtrl(Qt::Orientation bar) const;
    // The scroll view's own wheel: the vertical bar, or the horizontal one when the view has
    // no vertical bar (GetScrollBarCtrl answers none while Alt turns the wheel).
    bool ScrollViewWheel(int delta);
    // A scroll with a bar has ended: the drop hint and the overlay are repainted where the
    // window now has them, and the navigator follows.
    void OnEndScroll();
    // The scroll ranges for a zoomed image size; m_szMaxGridCell follows.
    void SetScrollSizes(int width, int height);
    QSize GetTotalSize() const { return m_totalSize; }
    QPoint GetScrollPosition() const;

    // --- Drawing (PreviewDraw.cpp) ---
    // Paints the view into a painter whose origin is the view's (0, 0); clip is the area to
    // paint in view coordinates.
    void OnDraw(QPainter* painter, const CRect& clip);
    // Fills the client area outside the total size white; true.
    bool OnEraseBkgnd(QPainter* painter);
    void DrawMarkers(QPainter* painter);
    void DrawGrid(QPainter* painter);
    void DrawDropHint(QPainter* painter);
    // The crop-mask colour, dimming, grid and pick settings of the paint and the tools.
    CPreviewDrawSettings GetDrawSettings();
    // The client area in view coordinates.
    CRect GetClientViewRect() const;
    // A high-resolution redraw rectangle for the clip box: at least 16 pixels a side inside
    // the visible area and, when the image is enlarged, whole source pixels.
    CRect GetHiresRedrawRect(const CRect& clip) const;

    // --- A stored preview of a fixed size (PreviewStoredImage.cpp) ---
    // Shows the image data's preview pixels as a stored preview of width x height (a camera
    // file's, at the capture flow's preview size): the picture takes that size (turned by the
    // rotation), is drawn now, and every later update draws it again at that size. False, and
    // nothing shown, when the preview pixels cannot hold that size.
    bool ShowStoredPreview(int width, int height);
    // The view renders its image data's source again (a scan, a scanned file).
    void ClearStoredPreview();
    QSize GetStoredPreviewSize() const { return m_szStoredPreview; }
    // Renders the stored size's preview pixels (the width and lines of `stored`, with the
    // speed and preview resolution taken from the image data's source) as the image data
    // renders its own preview (the same corrections, display conversion, sharpening, clip
    // marks and placement) into a 32-bit picture of the turned size. The camera's pixel
    // correction is left out: a stored preview was made through it. False when cancelled or
    // when the pixels do not hold that size (nothing drawn then).
    static bool RenderStoredPreview(CImageData* data, std::uint8_t* bits, std::uint32_t rowBytes,
                                    const SPreviewRenderSource& stored, bool markClipped);

    // --- Timers, size and mouse leave (PreviewEvents.cpp) ---
    // Starts the pick-tool timer (id 1111) when the preview pick tool is active; -1: none.
    void StartPickTimer(int elapse);
    // Stops the pending pick timer and clears the pick flags (after a modal dialog).
    void ResetPendingPick() override;
    void OnTimer(int id);
    void OnSize();
    // The end of a resize of the window.
    void OnExitSizeMove();
    // The detail window's pick tool is switched on again after a pause.
    virtual void EndDetailPickPause();

    // --- Keys, mouse, wheel and cursor (PreviewInput.cpp) ---
    // Keys are virtual-key codes; flags the window system's mouse flags. The key handlers
    // answer whether the key was taken (false: the default handling).
    bool OnKeyDown(unsigned key, unsigned repeat, unsigned flags);
    bool OnKeyUp(unsigned key, unsigned repeat, unsigned flags);
    void OnLButtonDown(unsigned flags, int x, int y);
    void OnLButtonUp(unsigned flags, int x, int y);
    void OnMouseMove(unsigned flags, int x, int y);
    bool OnMouseWheel(unsigned flags, int delta, QPoint point);
    bool OnSetCursor();
    // Pixel read-out at a view position; values (three channels) or null to sample.
    void ShowPixelInfo(const std::uint16_t* values, int x, int y);
    // Reads the output colour at the last cursor position into the read-out again (with an
    // image and the cursor inside it), after the corrections changed under a still cursor.
    void ReadColorAtCursor();
    void DragNDropGrid(int x, int y);
    void StartPan(int x, int y);
    void PanPreview(int x, int y);
    void EndPan();
    bool PlaceDetailView(int x, int y, int dx, int dy);
    bool IsDetailPickActive();
    bool CancelDetailPick() override;
    // Shows a cursor of the language pack by number (0 the arrow); the number shown.
    void ShowCursor(int number);
    int GetShownCursor() const { return m_nShownCursor; }
    bool IsGridDragRunning() const { return m_pGridLoop != nullptr; }
    // Ctrl+D: the tracker rebuilt from the crop frame, a changed-setup state recorded.
    void ResetCropTracker();
    bool IsCropEmpty() override;
    void ResetCrop() override;
    void ClearCrop() override;

    // --- The high-resolution path (PreviewHires.cpp) ---
    // The user's mode; refused (traced) on systems without the path.
    void SetHiresMode(bool on) override;
    // Retargets the renderer to the visible area.
    void UpdateHiresDestination() override;
    // Copies the visible picture into the shadow (useShadow) or back, and retargets the
    // renderer to the copy.
    bool SwapHiresImages(bool useShadow, bool updateNow);
    // The idle driver: draws what the renderer finished; true when something was drawn.
    bool CheckOffscreen() override;
    bool NeedHiresUpdate();
    void RefreshImageRect();
    // The diagnostic high-resolution redraw method of the debug settings (0 in normal use).
    static std::int16_t GetHiresRedrawMethod();
    bool RotateHiresImage(int angle);
    // Renders a part of the camera capture (view pixels, at least 16 wide) at full
    // resolution into the visible picture through the preview window.
    bool RenderCaptureRect(const CRect& rect, int a, int b);
    bool SetWaitHiresResult(bool value, bool force);
    bool IsWaitingForHiresResult() const { return m_bWaitHiresResult; }
    // The rectangle the high-resolution renderer draws into (empty without a renderer).
    CRect GetHiresTargetRect() const;
    // Stops the renderer's running work; what it finished meanwhile is dropped. A camera
    // capture's background development stops with it and the renderer loses that source.
    void FlushHiresBuffer();
    // Starts the background development of the window's current camera capture (the
    // image data's correction, the file's or the colour temperature's gains) into the
    // picture the renderer reads at full resolution; false when there is no camera, no
    // current capture file or no picture memory.
    bool StartHiresCaptureDevelopment();
    // The development of the shown capture (null before the first start).
    const CHiresCaptureDevelopment* GetHiresCaptureDevelopment() const { return m_pHiresCapture.get(); }
    // Whether the renderer reads the developed capture as its source.
    bool IsHiresCaptureSourceSet() const { return m_bHiresCaptureSource; }
    // The full image the samplers read on a camera image in the high-resolution path: the
    // developed capture once the renderer reads it (16-bit RGB, width x height); false
    // otherwise, and the samplers read the preview's own pixels.
    bool GetFullImageSamplePicture(const std::uint16_t*& pixels, int& width, int& height) const;
    // The idle step of the capture source: while the path is active and the window shows a
    // camera capture file, a development of that file is started once, and once complete
    // its picture becomes the renderer's source. True when the source was just set.
    bool CheckHiresCaptureSource();

    // --- Setup states, undo and neutralisation (PreviewSetupStates.cpp) ---
    // Records the current setup as a new state of the kind (2 crop, 3 crop removed, 4
    // output fields and renders; others a camera neutral entry).
    void RecordSetupChange(int kind);
    // Restores the state's snapshot (keeping rotation and mirror), then undoes or redoes
    // its command and renders again.
    bool ApplySetupState(CSetupState* state, bool undo);
    void Undo() override;
    void Redo() override;
    // Empties the undo and redo lists of setup states (a new scan starts a new history).
    void ClearSetupStates() { m_SetupStateList.ClearUndoHistory(); }
    // Fills the newest neutral entry, runs it and copies it into the one behind it.
    void InsertNeutralizeState(int kind, double value1, double value2, float value3, float value4, float value5,
                               float value6, float value7, float value8);
    void InsertNeutralizeState(double x, double y);
    void InsertNeutralizeState(float red, float green, float blue);
    // A white balance on a camera image: two neutral entries, the newer one filled and run.
    void NeutralizeCamera(double x, double y);
    void NeutralizeCamera(float red, float green, float blue);
    void ApplyNeutralization(double red, double green, double blue) override;
    // The pending-update mark of the neutral undo.
    int m_nPendingUpdate = 0;

    // Error boxes of the view.
    void ShowSourceError(const char* message, int line);
    void ShowLastError(int line);

    // --- Off-screen pictures and layout (PreviewOffscreen.cpp) ---
    void CreateOffscreenImages(int width, int height);
    void InitRendering();
    void AllocShadowBuffer(bool lock);
    // The work of AllocShadowBuffer under the caller's lock; false when it failed (the caller
    // shows the box once the lock is released).
    bool AllocShadowBufferLocked();
    void RecalcLayout(bool resizeOffscreen);
    void UpdateImageSize(bool applyFit);
    bool ResizeOffscreen(const CRect& newRect, bool& contentReplaced);
    bool SetDimensions(int width, int height);
    void AdjustOffScreenToFrame();
    void InvalidateScannedLines(int first, int last);
    CRect GetVisibleRect() const;
    // Replaces the overlay by the picture of the file; false, with a message box and the
    // overlay mode cleared, when it cannot be read. With showNow the overlay mode is set.
    bool LoadOverlayImage(const std::u16string& path, bool showNow);
    // The view is invalidated; with windowToo the preview window also refreshes its overlay
    // display (button, slider).
    void RefreshOverlayDisplay(bool windowToo);
    // A dropped file: opened as the image (a raw scan file of the capture folder) or laid
    // over the preview; true when either happened.
    bool OpenDroppedFile(const std::u16string& path) override;
    // A drop in the application's private format: its first file.
    bool OnDrop(const QMimeData* data);
    // While raised, a dropped raw scan file is laid over the preview instead of opened
    // (the live video view forwards its drops so); the previous value.
    bool SetDropRawAsOverlay(bool overlay) override { return std::exchange(m_bDropRawAsOverlay, overlay); }
    void ResetDropTarget() override;
    void SetDropLinks(IPreviewDropLinks* links) { m_pDropLinks = links; }
    CAppOleDropTarget* GetDropTarget() const { return m_DropTarget.get(); }
    // The entry of the correction windows while a curve is dragged: the preview window's
    // updater (given by the window) shows the curves at once.
    void ApplyRealTimeCurves(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) override;
    // Gamma-ramp set-up before a drag: the updater's real-time video attaches to the primary
    // monitor; nothing without one.
    void PrepareRealTimeFeedback() override;
    // The update lock for the user-interface thread's short record changes; the pending
    // update mark; the crop tracker recomputed and the view repainted.
    void LockUpdate() override;
    void UnlockUpdate() override;
    void RaisePendingUpdate() override;
    void UpdateCropTracker() override;
    void SetPreviewUpdater(CPreviewUpdater* updater) { m_pPreviewUpdater = updater; }
    // The last drop decision, for the whole process: true when it was "overlay".
    static bool& DropChoice();
    CPreviewOverlayerImage* GetOverlay() const { return m_pOverlay; }
    void ShowRenderedImage(const CRect& rect, int flags);
    // The band of the view that lines first..last of a preview scan cover, before it is
    // moved into viewport coordinates.
    CRect ScannedLinesRect(int first, int last) const;

    // --- Update thread (PreviewUpdateThread.cpp) ---
    int SetUpdateThreadAlive(bool resetOnly, bool flag2);
    int UpdateThreadFinished(std::uintptr_t threadId, bool finished);
    void KillUpdate(std::uint32_t timeoutMs);
    void WaitForUpdateThreadToDie(std::uint32_t timeoutMs);
    bool IsUpdateThreadAlive();
    bool YieldUntilUpdateThreadFinished();
    void SetUpdateParam(int selector, std::intptr_t value);
    bool IsUpdateRunning();
    bool TakeUpdateRunning();
    bool IsUpdateIdle();
    ThreadHandle GetUpdateThreadHandle() const { return m_hUpdateThreadHandle.load(); }
    // A thread was started and its end message has not been handled yet.
    bool IsAwaitingEndMessage() const { return m_bAwaitingEndMessage; }
    // For the update thread and its removal callback, under the update-state lock: the
    // thread's clearing of m_bUpdateRunning, and the forgetting of its handle.
    void TakeUpdateRunningLocked();
    void ForgetUpdateThreadHandle(ThreadHandle handle);

    // --- Zoom and fit (PreviewZoom.cpp) ---
    // The zoom step after (up) or before the zoom, in tenths of a percent.
    static int GetNextZoomStep(int zoom, bool up);
    // The scroll position that keeps the view's centre when the zoom goes from a to b.
    QPoint GetCenteredScrollPos(float a, float b) const;
    // The largest zoom at which the image fits the client area (fromClient) or the total
    // scroll size; the current zoom without an image size; never below 1.
    float ComputeFitZoom(bool fromClient) const;
    bool BeginNoRedraw();
    void EndNoRedraw();
    // The one place the zoom changes: 0 to 3 by the high-resolution path's state before and
    // after, 4 when nothing changed.
    int SetZoom(std::uint32_t zoom);
    void SetZoom(int zoom) override { SetZoom(static_cast<std::uint32_t>(zoom < 0 ? 0 : zoom)); }
    // The preview window's zoom text follows the view's zoom.
    void UpdateZoomField() override {
        if (m_pPreviewWindow)
            m_pPreviewWindow->UpdateZoomLabel();
    }
    bool CanZoomIn();
    void ZoomIn();
    void ZoomOut();
    void ZoomTo100();
    bool FitOnce();
    void FitToPage();
    // The process's first-zoom flag (set again only by tests).
    static void ResetFirstZoom();
    // The client area: the viewport's size once the view is shown, else what it would be
    // without scroll bars.
    QSize GetClientSize() const;
    CRect GetImageRectCopy() const { return m_rcImage; }
    // The warning sound of a refused zoom.
    virtual void MessageBeep();

    // Small accessors.
    float GetZoomFactor() const { return m_fZoom / 1000.0f; }
    bool IsHiresMode() const { return m_bHiresMode; }
    bool IsFitPending() const { return m_bFitPending; }
    CPreviewImageDIB& GetImageDIB() { return m_ImageDIB; }
    CPreviewImageDIB& GetShadowImageDIB() { return m_ShadowImageDIB; }
    // The converter and buffer handler of the high-resolution path (tests put their own); a
    // handler works on the converter it was made with. A handler replaced is let go (its
    // worker ended) before the converter it ran on.
    void SetHiresObjects(std::shared_ptr<CImageConverterOffscreenPC> converter,
                         std::shared_ptr<CBufferHandler> handler);
    CImageConverterOffscreenPC* GetOffscreenConverter() const { return m_pOffscreenConverter.get(); }
    const CPlatformPtr* GetShadowBuffer();

    // Fields, in the order of the view's record.
    CUpdateThreadParam& m_UpdateThreadParam;
    CSetupStateList m_SetupStateList;
    CPreviewImageDIB m_ImageDIB;
    CPreviewImageDIB m_ShadowImageDIB;
    CCropTracker* m_pCropTracker = nullptr;
    // Declared before the renderer so that it outlives the renderer's last read of it.
    // The development outlives nothing it uses: its worker is stopped before the crop
    // development goes.
    std::unique_ptr<CCropDevelopment> m_pHiresCropDevelopment;
    std::unique_ptr<CHiresCaptureDevelopment> m_pHiresCapture;
    // Developments whose picture a render still read when they were replaced: kept until no
    // render runs, so a slow render never reads freed memory.
    std::vector<std::unique_ptr<CHiresCaptureDevelopment>> m_retiredHiresCaptures;
    bool m_bHiresCaptureSource = false;
    // The capture file the development was last started for (empty after a stop).
    CFileSpec m_hiresCaptureFile;
    // Hands the completed picture to the renderer; true when it did.
    bool TakeHiresCaptureSource();
    // Stops the development and takes its picture away from the renderer.
    void StopHiresCaptureSource();
    std::shared_ptr<CBufferHandler> m_pBufferHandler;
    std::shared_ptr<CImageConverterOffscreenPC> m_pOffscreenConverter;
    IPreviewWindowLink* m_pPreviewWindow = nullptr;
    CRect m_rcImage{0, 0, 500, 500};
    CRect m_rcLayout{0, 0, 3072, 2048};
    CRect m_rcOffscreen{0, 0, 0, 0};
    QSize m_szImage{3072, 2048};
    // The size of the stored preview shown (empty: none).
    QSize m_szStoredPreview{0, 0};
    QPoint m_ptLastPixel{kNoLastPixel, kNoLastPixel};
    QSize m_szHiresSource{0, 0};
    QSize m_szMaxGridCell{0, 0};
    float m_fZoom = 500.0f;
    CToolManager* m_pToolManager = nullptr;
    CPreviewOverlayerImage* m_pOverlay = nullptr;
    std::unique_ptr<CAppOleDropTarget> m_DropTarget;
    IPreviewDropLinks* m_pDropLinks = nullptr;
    CPreviewUpdater* m_pPreviewUpdater = nullptr;
    std::mutex m_crDraw;
    COwnedMutex& m_crPreviewUpdate;
    std::int16_t m_nLayoutRotation = 0;
    bool m_bFitToFileSize = true;
    bool m_bRefreshSetupIndicator = true;
    bool m_bRecordUpdates = true;
    bool m_bSkipGhostHold = false;
    bool m_bPickTimerPending = false;
    bool m_bPaintCropMask = false;
    bool m_bForceZoom = false;
    bool m_bDropRawAsOverlay = false;
    bool m_bSkipRotateRedraw = false;
    bool m_bZoomInProgress = false;
    bool m_bRelayoutHires = false;
    bool m_bHasImage = false;
    bool m_bThumbnailShown = false;
    bool m_bDrawScannedLines = false;
    bool m_bDestinationChanged = false;
    // Set when a file was shown while the detail window and the capture flow exist: the
    // detail views must follow the new image.
    bool m_bDetailRefresh = false;
    bool m_bDropTargetRegistered = false;
    // Set by OnDestroy once the drop target is revoked; the final clean-up then leaves it.
    bool m_bDropTargetReleased = false;
    bool m_bInPanelStrip = false;
    bool m_bFitPending = false;
    bool m_bStateListBusy = false;
    bool m_bDiscardRender = false;
    bool m_bOverlayMode = false;
    bool m_bShowCropTracker = true;
    // The grid over the image (the preview window's grid button).
    bool m_bShowGrid = false;
    bool m_bLowresUpdateWanted = false;
    bool m_bDetailPickActive = false;
    int m_nNewImageCount = 0;
    int m_nUpdateTimerId = -1;
    int m_nPickTimerId = -1;
    std::unique_ptr<CRegionPC> m_rgnValid;
    // Document rectangles that the next paint fills with white before anything else (the
    // margin a re-layout uncovered while drawing was held back).
    std::vector<CRect> m_WhiteMargins;
    int m_hMarkerIcon = 231;
    int m_hSelectedMarkerIcon = 233;
    int m_nRedrawLock = 0;
    QPoint m_ptPanAnchor;
    int m_hSavedCursor = 0;
    std::int16_t m_nOverlayOpacity = 100;
    bool m_bKeepZoom = false;
    bool m_bShowLowresResult = false;
    bool m_bWaitHiresResult = false;
    bool m_bHiresMode = false;
    bool m_bNoNavigator = false;
    bool m_bShowMarkers = false;
    bool m_bPanArmed = false;
    bool m_bPanning = false;
    bool m_bUpdateRunning = false;
    bool m_bDoNotDraw = false;
    bool m_bAltWheel = false;
    std::mutex& m_crUpdateState;
    std::atomic<ThreadHandle> m_hUpdateThreadHandle{nullptr};

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The posted end message of the update thread.
    void OnRenderMessage(unsigned message, std::uintptr_t threadId, std::intptr_t lParam);
    // Once per view: the drop target over the view, wired to the view's handlers.
    void RegisterDropTarget();
    // The final clean-up: the update thread, the buffer handler's worker and the owned objects.
    void Teardown();
    // Lets the buffer handler and then the converter go, the handler's worker ended first (or,
    // when it does not end in time, left with both).
    void ReleaseHiresObjects();
    // The tracker follows the layout; a frame lying outside the new image is reset unless
    // the preview window holds the crop.
    void FitCropToLayout();
    std::uint32_t GetStateWord();
    // Zoom steps 5 to 10 of a zoom command: the zoom, the scroll to the kept centre and the
    // hand-over to the high-resolution path.
    void ApplyZoomStep(int zoom, const QPoint& centre);
    void ScrollToCentre(const QPoint& centre);
    void ClearShadowSwitch(const char* trace);
    // The end of the high-resolution state when the zoom leaves it.
    void LeaveHires();
    // Step 7 of a zoom command: answers the high-resolution mode to restore afterwards.
    bool HandOverHires(bool hires);
    // Steps 9 and 10: the visible high-resolution area, the navigator.
    void FinishZoom(bool waited);
    bool IsClosing() const;
    // The paint's high-resolution and low-resolution blits; drawn is where the picture went.
    // PaintHires answers false when the low-resolution picture is to be painted instead.
    bool PaintHires(QPainter* painter, const CRect& clip, bool fullScreen, CRect& drawn);
    void PaintLowres(QPainter* painter, const CRect& clip, bool fullScreen, CRect& drawn);
    // Tells the off-screen parameter window about a blit.
    void ReportBlit(const CRect& destination, const CRect& source, const CRect& clip);

    // The key handling with the modifier state of its message.
    bool HandleKeyDown(unsigned key, bool ctrl, bool alt, bool shift, unsigned repeat, unsigned flags);
    // The measuring-point override applies to the active tool; tool 7 when it does and
    // the colour-info window has points (null otherwise).
    bool OverrideApplies() const;
        // Runs a call with tool 7 active and the previous tool back afterwards.
    template <typename F>
    bool WithPointTool(F&& call);
    void ScrollBy(int dx, int dy);
    void SetScroll(QPoint position);
    bool GridDragEvent(QObject* receiver, QEvent* event);
    unsigned ModifierFlags(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) const;

    CPreviewNeighbours m_neighbours;
    // The host of the neutral commands while this view is the process's (owned).
    CPreviewNeutralHost* m_pNeutralHost = nullptr;
    void InstallNeutralHost();
    void SetConverterDestination(CPreviewImageDIB& target, const CRect& imageRect);
    void RemoveNeutralHost();
    int m_nShownCursor = 0;
    // The grid drag's loop, its divisors and the modifier state of the current input.
    QEventLoop* m_pGridLoop = nullptr;
    float m_fGridDivX = 1.0f;
    float m_fGridDivY = 1.0f;
    bool m_bInputAlt = false;
    // The client position and mouse flags of the last mouse move (what the cursor follows).
    QPoint m_ptCursorClient;
    unsigned m_nCursorFlags = 0;
    CICMColorManager* m_pColorManager = nullptr;
    QSize m_totalSize{0, 0};
    // The nested loop of YieldUntilUpdateThreadFinished, and what ended it.
    QEventLoop* m_pYieldLoop = nullptr;
    QTimer* m_pPickTimer = nullptr;
    bool m_bYieldResult = false;
    // The end message of the current thread is still to come.
    bool m_bAwaitingEndMessage = false;
    bool m_bTornDown = false;
    // Set by ReleaseImageData: the image data the window hands out from then on is another
    // window's, which this view's kills and teardown leave alone.
    bool m_bImageDataReleased = false;
};
