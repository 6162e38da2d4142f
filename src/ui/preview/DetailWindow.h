// TDetailWindow: the tool window of the detail views. It holds up to four views with their
// lock buttons and labels, the zoom, add and remove buttons and the layout choice, keeps its
// arrangement in the "DetailWindow" section of the user links ini file, and is the point
// through which the rest of the program updates, stops and restarts the views as a group.
// It answers the views' questions about the detail window itself (IDetailViewHost) and hands
// every other question to the host of the preview window that it was given.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QSize>
#include <QString>

#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/preview/DetailView.h"

class CDetailViewRepositionDialog;
class CDetailWindowPickHost;
class CPreviewPickToolHandler;
class CTargetBorder;
class CDetailViewSizeDialog;
class QComboBox;
class QMenu;
class QPainter;
class QLabel;
class QToolButton;

// Keys of the window's ini section.
inline constexpr const char* kDetailWindowSection = "DetailWindow";
inline constexpr const char* kNoofViewsKey = "NoofViews";
inline constexpr const char* kWindowLayoutKey = "WindowLayout";
inline constexpr const char* kMinDetailViewSizeSectionKey = "kMinDetailViewSizeSectionKey";
inline constexpr const char* kMaxDetailViewSizeSectionKey = "kMaxDetailViewSizeSectionKey";
inline constexpr const char* kShowResizeButtonDetailViewKey = "kShowResizeButtonDetailViewKey";
inline constexpr const char* kThreadedDetailKey = "kThreadedDetailKey";

class TDetailWindow : public CToolWindow, public CIDTypeMap, public IDetailWindowLink, public IDetailViewHost {
public:
    static constexpr int kWindowStateIndex = 6;
    static constexpr int kMaxViews = 4;
    // The side of the square view a window opens with before it has a stored size.
    static constexpr int kStartViewSide = 256;
    // Controls.
    static constexpr int kTargetBorderId = 1719;
    static constexpr int kFirstViewId = 1699;
    static constexpr int kLayoutComboId = 2180;
    static constexpr int kZoomInId = 1704;
    static constexpr int kZoomOutId = 1705;
    static constexpr int kZoomLabelId = 1706;
    static constexpr int kRemoveViewId = 304;
    static constexpr int kAddViewId = 305;
    static constexpr int kOptionsId = 1708;
    static constexpr int kFirstLabelId = 1714;
    static constexpr int kLockButtonIds[kMaxViews] = {1713, 1712, 1710, 1711};
    // Item data of the layout choices.
    static constexpr int kRowItemData = 584;
    static constexpr int kColumnItemData = 583;
    static constexpr int kGridItemData = 585;

    // The preview host answers what the views ask of the preview window and the application.
    TDetailWindow(CToolManager* toolManager, IPreviewViewLink* view, IDetailViewHost* previewHost);
    ~TDetailWindow() override;
    // The process's detail window (none before its construction and after its end).
    static TDetailWindow* GetProcessDetailWindow();

    // --- CIDTypeMap ---
    void FillMap() override;

    // --- IDetailWindowLink ---
    void ActivatePickTool() override;
    void DeactivatePickTool() override;
    // UpdateFeedbackAll inside a CSuspendDetailThread scope.
    void UpdateFeedbackAllSuspended(int item, int a, int b) override;

    // Reads the settings and shows the views, layout and buttons they ask for.
    void InitWindow();
    // The dialog's start: the tool window's, then InitWindow.
    bool OnInitDialog() override;

    // --- Settings ---
    // The user links ini file (set by the application; empty: none).
    void SetIniPath(const std::string& path) { m_iniPath = path; }
    // The number of views asked for (1 when the file cannot be read).
    int ReadSettings();
    // False when the file could not be read (then nothing is written).
    bool WriteSettings();
    // The application's version text (the running program's).
    virtual std::string GetApplicationVersion();
    bool IsOptionsButtonShown() const { return m_bOptionsShown; }
    // Shows or hides the options button (1708): the settings ask for it, or the service menu
    // was built.
    void ShowOptionsButton(bool show);

    // --- Views and controls ---
    using CToolWindow::GetView;
    TDetailView* GetView(int index) override;
    TDetailView* GetSelectedView() override;
    QToolButton* GetLockButton(int index);
    QLabel* GetLabelControl(int index);
    int GetViews() const { return m_nViews; }
    int GetLayout() const { return m_nLayout; }
    int GetZoomPercent() const { return m_nZoom; }
    void DeselectAllViews() override;
    void ResetViews(bool flag);
    void AddView();
    void RemoveView();
    // The add and remove buttons' commands: a maximised window is first made a normal window
    // with the same rectangle (add), or, still maximised afterwards, made normal with its
    // current rectangle (remove).
    void OnAddView();
    void OnRemoveView();
    // After the size check, adds or removes views until the number asked for by the
    // settings is shown (the application calls it once it made the window).
    void SyncViewCount() override;
    // Picks a layout (0 row, 1 column, 2 grid) as the layout combo does; a window maximised
    // before and after a change is then made normal with its current rectangle.
    void ChangeLayout(int layout);
    QComboBox* GetLayoutCombo() const { return m_pLayoutCombo; }
    void FillLayoutCombo();
    void ZoomIn();
    void ZoomOut();
    void UpdateButtonStates();
    void UpdateZoomLabel();
    // The gaps and label offset from the remove button's place (top + bottom, top, left).
    void InitLayoutMetrics();
    // The layout metrics (gaps and label offset) the layout uses.
    void SetLayoutMetrics(int rowGap, int labelOffset, int columnGap);
    void ComputeTrackLimits(QSize& maximum, QSize& minimum);
    // The window's size limits become the tracking limits; a size outside them is clamped.
    void ApplyTrackLimits();
    void OnLockButton(int index);
    // Shows or hides the window; views marked for an update while it was hidden update when
    // it shows.
    void Show(int nCmdShow) override;
    // View 0 takes its locked size again and draws its corrected pixels; a selected view 0
    // is deselected and the window takes the focus.
    void RedrawFirstView();
    // Places the views, their lock buttons and labels in the client area (layout 0 a row,
    // 1 a column, 2 a 2 x 2 grid) and computes the centre limits.
    void LayoutViews();
    // After a change of the window's size: the layout, and the views' images and centres.
    void CheckSizeChange();
    bool IsLayoutDirty() const { return m_bLayoutDirty; }
    void MarkLayoutDirty() { m_bLayoutDirty = true; }
    // The mark that the views want a full refresh with the next new image of the preview
    // (set when a file is shown or the preview's picture is re-targeted; cleared by the
    // preview's refresh after it served it).
    bool IsFullRefreshMarked() const { return m_bFullRefreshMarked; }
    void MarkFullRefresh() { m_bFullRefreshMarked = true; }
    void ClearFullRefreshMark() { m_bFullRefreshMarked = false; }
    // The process-wide tracking flag: while it is set the views follow what the preview
    // shows; callers clear it around a preview redraw that must not disturb the views.
    // Setting returns the previous value.
    static bool IsViewTracking();
    static bool SetViewTracking(bool tracking);
    // The zoom buttons' commands: the zoom and a repaint with new centre limits.
    void OnZoomIn();
    void OnZoomOut();

    // --- The options menu ---
    static constexpr int kSetProportionsCommand = 100;
    static constexpr int kSetOffsetCommand = 200;
    static constexpr int kSnapCropCommand = 300;
    QMenu* GetOptionsMenu() const { return m_pOptionsMenu; }
    // Enables the items as the window's state allows (before the menu shows).
    void UpdateOptionsMenu();
    void OnOptionsCommand(int command);
    void OnSetOffset();
    void OnSetProportions();
    void OnSnapCrop();

    // --- Coordination of the views ---
    int KillUpdate(std::uint32_t wait, bool stopAll, std::vector<int>* restart);
    void StopAllViews();
    int RestartPendingViews();
    int RestartCancelledViews();
    void UpdateFeedbackAll(int item, int a, int b);
    void UpdateAllViews();
    void UpdateCorrectedAll(bool a);
    void UpdateCorrected_TS(bool a, bool restart);
    void ClearUnlockedViews();
    void ApplySetupToViews(std::int32_t setup);
    void ReleaseThreadCaptureFlows();
    int CountImageViews();
    void UpdateRotatedImages();
    void RenderAllViews();
    void ResetLockButtons();
    void SyncViewsToSelected(bool all);
    void SetSelectedCentre(double x, double y);
    // The centre limits (fractions of the preview image) for the current zoom or zoom 100;
    // computed first when they are not valid.
    enum ECentreLimit { eMinX = 0, eMaxX = 1, eMinY = 2, eMaxY = 3 };
    double GetCentreLimit(ECentreLimit which, bool atZoom100);
    void InvalidateCentreLimits() { m_bCentreLimitsValid = false; }
    bool AreCentreLimitsValid() const { return m_bCentreLimitsValid; }
    void ComputeCentreLimits();
    // The selected view's region (view 0 when none is selected) for a point of the preview
    // image, in the image's pixels at the preview's zoom; also kept as the selected region.
    void GetSelectedRegionRect(QPoint point, CRect& out);
    CRect GetSelectedRegion() const { return m_rcSelectedRegion; }
    bool IsCursorOverImage();
    // The preview shows an image that the scanner delivered: neither the image data's file
    // source nor a camera gave it, and the image data is not empty.
    bool IsScannerImage();
    // The regions of the views that show one, framed over the preview's paint (the painter in
    // the preview's document coordinates).
    void DrawViewRects(QPainter& painter);
    // The preview pick tool of the tool manager (slot 5).
    void SelectPickTool();
    void ActivatePickTool(bool selectFirst);
    void DeactivatePickTool(bool keep);
    // Tool 5 is the active tool and its ghost follows the pointer.
    bool IsPickToolPicking();
    // While the tool is picking and the pointer lies in the preview's client area, the ghost
    // moves to the selected view's region at the pointer.
    void UpdatePickGhost();
    // The idle check: true while the tool is picking over the image (or the selected view is
    // being dragged); a pick away from the image ends its ghost. The unlocked views' cursors
    // follow either way.
    bool IsPickInProgress() override;
    void SelectLastView() override;
    // The preview pick tool when it is the manager's active tool; null otherwise.
    CPreviewPickToolHandler* GetActivePickTool();
    // The pick tool this window installed (null when the manager already had one).
    CPreviewPickToolHandler* GetPreviewPickTool() const { return m_pPickTool; }

    // --- IDetailViewHost: the detail window itself ---
    QWidget* GetDetailWindow() override { return this; }
    bool IsDetailWindowVisible() override { return isVisible(); }
    int GetZoom() override { return m_nZoom; }
    int GetViewCount() override { return m_nViews; }
    bool HasLockButton(int index) override { return GetLockButton(index) != nullptr; }
    bool IsLockButtonChecked(int index) override;
    void SetLockButtonChecked(int index, bool checked) override;
    void SetLockButtonIcon(int index, int icon) override;
    int GetLockButtonIcon(int index) const;
    CRect GetLockButtonRect(int index) override;
    void SetLabelText(int index, const std::u16string& text) override;
    void DrawSelectionBorder(TDetailView* view, bool selected) override;
    void RedrawTargetBorder() override;
    CTargetBorder* GetTargetBorder() const { return m_pTargetBorder; }
    // Key-downs: the arrow keys nudge the first selected, unlocked view with a region.
    bool PreTranslateMessage(CKeyMessage& message) override;
    bool HandleArrowKeys();
    void GetCentreLimits(double& minX, double& maxX, double& minY, double& maxY) override;
    void GetCentreLimits100(double& minX, double& maxX, double& minY, double& maxY) override;

    // --- IDetailViewHost: handed to the preview host ---
    bool IsClosing() override;
    bool HasPreviewWindow() override;
    CImageData* GetImageData() override;
    bool IsImageDataEmpty() override;
    bool IsStartupFinished() override;
    std::u16string GetMiscIniPath() override;
    bool SuspendIcmPoll() override;
    void ResumeIcmPoll() override;
    bool IsIcmChanged() override;
    void ClearIcmChanged() override;
    void PostPendingRemoteEvents() override;
    void ShowErrorMessage(int number) override;
    std::string GetProgressCaption() override;
    int GetVignetteDebugEntry() override;
    int GetPickerSize() override;
    bool IsHiresActive() override;
    void GetReducedImageSize(int& width, int& height) override;
    float GetCameraPreviewScale() override;
    int GetOffscreenWidth() override;
    void RedrawPreview() override;
    CDetailSourceGeometry GetSourceGeometry(CImageData* data) override;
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
    bool FindCurrentRawFile(CDetailRawFile& file) override;
    void ColorTempToGains(std::int32_t temperature, double tint, float gains[3]) override;
    bool DevelopRawRegion(std::uint16_t* memory, const CDetailRawFile& file, const CDetailRawParams& params,
                          const CRect& region, const float gains[3]) override;
    std::int16_t ReadRegion(CImageData* data, CStream* stream, const char* caption) override;
    bool IsPreviewPickActive() override;
    bool PreviewHasImage() override;
    CImageDIB* GetDragPreviewImage(QSize& size) override;
    QPoint GetDragPreviewOrigin() override;
    CRect GetCropTrackerRect() override;
    void SnapCropFrame(const CRect& rect) override;
    QPoint GetPreviewScrollPos() override;
    QSize GetPreviewClientSize() override;
    QSize GetPreviewScrollSize() override;
    void ScrollPreviewTo(QPoint position) override;
    bool PlaceDetailView(int x, int y, int dx, int dy) override;
    void ShowPixelInfo(const std::array<std::uint16_t, 3>& colour) override;
    int GetCurrentToolSlot() override;
    bool CurrentToolPicksColor() override;
    QCursor GetCurrentToolCursor() override;
    void ApplyPickedColor(std::uint16_t red, std::uint16_t green, std::uint16_t blue) override;
    void SelectPreviewPickTool() override { SelectPickTool(); }
    bool IsDetailWindowForeground() override;
    bool IsPrimaryButtonDown() override;
    bool IsArrowKeyDown(int key) override;
    void PumpMessages() override;
    CRect GetPreviewImageRect() override;
    int GetDetailImageWidth() override;
    CRect GetPreviewImageOnScreen() override;
    void EndPreviewPick() override;

    // The size label of service mode: the text ("%ix%i", with " (t)" in threaded mode) of the
    // labelled view (view 0 in a column, view 1 in a grid of more than one, else the last), and
    // where it was last drawn (empty: not drawn).
    int GetSizeLabelView() const;
    QString GetSizeLabelText();
    CRect GetSizeLabelRect() const { return m_rcSizeLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Closing the window gives the preview back the crop tool when the pick tool is active.
    void closeEvent(QCloseEvent* event) override;
    // The selected view's region on the preview (client coordinates) as tracking shows it.
    virtual CRect GetSnapRegion();
    // Runs the dialogs modally; the dialog's result.
    virtual int RunOffsetDialog(CDetailViewRepositionDialog& dialog);
    virtual int RunSizeDialog(CDetailViewSizeDialog& dialog);

private:
    // Places the controls of the strip above the views.
    void PlaceTemplateControls();
    // Resizes the window without moving it, widening the tracking limits where needed.
    void ResizeWindowTo(QSize size);
    // Shows or hides a view with its lock button and label (view 0 always stays).
    void ShowViewControls(int index, bool show);
    bool ForEachView(const std::function<void(TDetailView&)>& action);
    int ReadSettingsLocked();
    bool WriteSettingsLocked();

    IDetailViewHost* m_pPreviewHost = nullptr;
    std::array<TDetailView*, kMaxViews> m_DetailView{};
    std::array<QToolButton*, kMaxViews> m_LockButton{};
    std::array<int, kMaxViews> m_LockIcon{};
    std::array<QLabel*, kMaxViews> m_Label{};
    QComboBox* m_pLayoutCombo = nullptr;
    QToolButton* m_pZoomIn = nullptr;
    QToolButton* m_pZoomOut = nullptr;
    QToolButton* m_pRemove = nullptr;
    QToolButton* m_pAdd = nullptr;
    QToolButton* m_pOptions = nullptr;
    QMenu* m_pOptionsMenu = nullptr;
    CTargetBorder* m_pTargetBorder = nullptr;
    // The preview pick tool this window installed in slot 5 (the manager owns it) and what it
    // asks through.
    std::unique_ptr<CDetailWindowPickHost> m_pPickHost;
    CPreviewPickToolHandler* m_pPickTool = nullptr;
    QLabel* m_pZoomLabel = nullptr;
    std::string m_iniPath;
    bool m_bOptionsShown = false;
    std::int16_t m_nZoom = 100;
    int m_nRequestedViews = 255;
    int m_nLayout = 0;
    bool m_bChangingLayout = false;
    int m_nRowGap = 8;
    int m_nLabelOffset = 4;
    int m_nColumnGap = 8;
    int m_nViews = 4;
    int m_nLayoutSel = -1;
    // Minimum x, maximum x, minimum y, maximum y: at the current zoom and at zoom 100.
    std::array<double, 4> m_CentreLimits{0.0, 1.0, 0.0, 1.0};
    std::array<double, 4> m_CentreLimits100{0.0, 1.0, 0.0, 1.0};
    bool m_bCentreLimitsValid = false;
    CRect m_rcSelectedRegion;
    CRect m_rcLastLayout;
    CRect m_rcSizeLabel;
    bool m_bLayoutDirty = false;
    bool m_bViewRemoved = false;
    bool m_bFullRefreshMarked = false;
    QSize m_LastSize{-1, -1};
};
