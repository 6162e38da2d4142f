// CIconViewer: the thumbnail grid of an image browser window. A vertically scrolling view,
// child of its browser window, that shows the filtered image list of its thumbnail handler
// (IIconViewerList) as a grid of cells in list order: the grid's geometry and hit tests, its
// fitting into the parent window, the parent's buttons that follow the selection, the
// thumbnail size handed to the thumbnail cache, the top-left icon kept in "UserLinks.ini",
// and the painting of each cell (thumbnail with the crop shown, caption, count or badge,
// marks and approval lights) through one reused picture and one pixel buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QPixmap>

#include "core/FileSpec.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/kit/Rect.h"

class CIconFetcherToolHandler;
class CScratchpadDirectoryWatch;
class QTimer;
class CIconImageDIB;
class CIconViewerOleDropTarget;
class CImageDescription;
class QMimeData;
class QPrinter;
class IIconViewerList;
class IPreviewWindowLink;
class QPainter;

// The printer's measures the sheet layout uses: dots per inch across, and the printable page
// in device pixels.
struct CPrintMetrics {
    int dpi = 600;
    int horzRes = 0;
    int vertRes = 0;
};

// The page bookkeeping of one print run.
struct CPrintInfo {
    int nCurPage = 1;
    int nMaxPage = 1;
};

// Deletes the folder watch (defined beside it, so this header needs only its name).
struct CDirectoryWatchDeleter {
    void operator()(CScratchpadDirectoryWatch* watch) const;
};

// Gives the thumbnail grids their accessible items (IconViewerAccessible.cpp); the first
// viewer installs it.
void InstallIconViewerAccessibility();

// A file's full path as wide text up to and including its last folder separator (its folder),
// and the part after it (its name).
std::u16string GetFolderOfSpec(const CFileSpec& spec);
std::u16string GetFileNameOfSpec(const CFileSpec& spec);

class CIconViewer : public QAbstractScrollArea, public IIconViewerLink {
public:
    static constexpr int kThumbnailBase = 300;
    static constexpr int kPixelBufferBytes = 3000000;
    static constexpr int kReadFinishedMessage = 38217;
    static constexpr unsigned kSortIconMessage = 30315;
    static constexpr int kImageNameId = 1012;
    static constexpr int kSortKeyComboId = 1018;
    static constexpr int kApproveCheckId = 1020;
    static constexpr int kZoomComboId = 1021;
    static constexpr int kShowAllCheckId = 1856;
    static constexpr int kSortDirectionButtonId = 1381;
    // The label of the parent window that counts the selected images.
    static constexpr int kSelectionCountId = 1680;
    static constexpr int kIconDescending = 306;
    static constexpr int kIconAscending = 308;
    // Bitmaps of the language pack (magenta transparent).
    enum EBitmap : int {
        eMissingThumbnail = 607,
        eCurrentImage = 136,
        eBankMark = 388,
        eLightLevel0 = 568,
        eLightLevel1 = 569,
        eLightLevel2 = 570,
        eLightOff = 578,
        eBadgeRaw = 592,
        eBadgeBack = 593,
        eBadgeRuvr = 595,
    };

    explicit CIconViewer(QWidget* parent = nullptr);
    ~CIconViewer() override;

    // Binds the list; `owns`: the viewer deletes it (the bank browser).
    void SetThumbnailHandler(IIconViewerList* list, bool owns = false);
    bool OwnsHandler() const { return m_bOwnsHandler; }
    IIconViewerList* GetThumbnailHandler() const { return m_pThumbnailHandler; }

    // --- Modes ---
    bool IsBankMode() const;
    bool IsBackImport() const;

    // --- Grid ---
    // (column, row) from 1; (-1, -1) for a negative index, (0, 0) without columns.
    void GetCellPosition(int index, int& column, int& row) const;
    // The cell's document rectangle (all -1 for a negative index); with toScreen scrolled and
    // in screen coordinates.
    CRect GetCellRect(int index, bool toScreen = false) const;
    bool HitTestCell(const QPoint& point, int& column, int& row) const;
    int HitTestIcon(const QPoint& point) const;
    bool ComputeGrid();
    bool RecalcLayout(bool force);
    // Two forced layouts when the first changed the grid.
    void SettleLayout();
    void UpdateButtons();
    void InvalidateIcon(int index, bool paintNow);
    CFileSpec GetIconFileSpec(int index) const;
    bool IsIconSelected(int index) const;
    bool SetIconSelected(int index, bool selected) override;
    bool IsAnyIconVisible() const override;
    void UpdateThumbnailSize();

    // --- Top-left icon in "UserLinks.ini" ---
    void SaveTopLeftIcon();
    void LoadTopLeftIcon();
    // The viewer's first showing, once its window's menu is attached: the drop target is
    // registered when it is not yet, and outside bank mode the stored top-left icon is read.
    void OnInitialShow();
    const CFileSpec& GetTopLeftIcon() const { return m_TopLeftIcon; }
    // The first read put the stored top-left icon back; until then the grid stands where the
    // store says, not where the user left it.
    bool IsTopLeftRestored() const { return !m_bRestoreTopLeft; }
    void SetTopLeftIcon(const CFileSpec& spec) { m_TopLeftIcon = spec; }

    // --- Painting ---
    void OnDraw(QPainter& painter, const CRect& clip);
    // The cells meeting the clip box, for a handler with entries and no read running.
    void DrawCells(QPainter& painter, const CRect& clip);
    // Around the bank's cells: the colour manager to capture rendering (the application's).
    void ResetColorManagerForCapture();
    void DrawIcon(int index, QPainter& painter, const CRect& clip);
    void DrawSelectionBackground(int index, QPainter& painter, const CRect& cell);
    void DrawThumbnail(int index, QPainter& painter, const CRect& cell, double scale, const CRect* clip);
    CRect FitThumbnailRect(int width, int height, const CRect& cell) const;
    // The crop in thumbnail pixels; false when there is none to show.
    bool GetThumbnailCropRect(int index, int width, int height, CRect& crop);
    bool HasCrop(int index);
    void DrawCaption(int index, QPainter& painter, const CRect& cell, double scale);
    void DrawCurrentMark(QPainter& painter, const CRect& cell);
    void DrawBankMark(int index, QPainter& painter, const CRect& cell);
    void DrawStatusLights(QPainter& painter, const CRect& cell, int level);
    void DrawCellFrame(QPainter& painter, bool printed, const CRect& cell);
    void DrawImageFrame(QPainter& painter);
    // The icon as an image (its thumbnail at up to 300 x 300); null without one.
    std::unique_ptr<QImage> MakeIconImage(int index);
    // Where the status lights stand for a cell's top left (the first light).
    QPoint GetStatusLightOrigin(const CRect& cell) const;
    // The caption colour of selected entries.
    std::uint32_t GetSelectedTextColor() const;
    CIconImageDIB* GetIconDIB() const { return m_pIconDIB.get(); }
    const CRect& GetLastImageRect() const { return m_rcLastImage; }

    // --- Reading the folder ---
    // Makes the folder current; reads it when its path changed (letter case aside) or when
    // forced.
    void SetFolder(const CFileSpec& folder, bool force);
    void RefreshFolder() override;
    void RefreshFolderNow();
    void SetBankCamera(CCamera* camera) override;
    bool ReadFolder();
    void OnReadFinished();
    void UpdateTitle(bool reading);
    QString GetTitleText(bool reading) const;
    void ApplyPendingSelection();
    void SetPendingSelection(const CFileSpec& spec) { m_PendingSelection = spec; }
    void SetCurrentImage(const CFileSpec& spec, bool makeCurrent);
    void UpdateFileIcon(const CFileSpec& spec, bool redrawOnly, bool knownOnly);
    // An entry the viewer's own file search delivers.
    struct SFindData {
        std::string name;
        bool directory = false;
        bool system = false; // neither a regular file nor a folder (a device, a pipe, a socket)
    };
    // The viewer's own file search over a pattern (a folder, then a name in which * and ?
    // stand for any run of characters and any one character). With `first` set (cleared
    // here) an open search is closed and a new one started; otherwise the open one goes on.
    // False when no further entry matches.
    bool FindNextFile(const std::string& pattern, SFindData& data, bool& first);
    void CloseFind();
    void OnFileAdded();
    void OnPurgeRequest();
    void ScrollToFile(const CFileSpec& spec);
    void RequestStopReading() { ++m_nStopReading; }

    // --- What the application asks of a browser's view ---
    QWidget* GetViewerWidget() override { return this; }
    IThumbnailListLink* GetThumbnailList() override;
    int GetLayoutRows() override { return m_nRows; }
    int GetLayoutColumns() override { return m_nColumns; }
    void SelectAllThumbnails() override;
    void DeleteSelectedImages() override { DeleteSelected(); }
    // The mouse action ended: the drop target forgets the drag.
    void FinishMouseAction() override { ResetDropTarget(); }
    // A folder read runs, or the list's modify job works on the list.
    bool IsBusy() override { return m_nReadingCount.load() > 0 || m_bModifyBusy; }
    std::string GetShownFolder() override { return m_Folder.GetPath(); }
    bool SelectImageFile(const std::string& path) override;
    void ShowFolder(const std::string& folder) override;
    void RecalcLayout() override { SettleLayout(); }
    void ApplyFilter() override;
    int FindFileIndex(const std::string& path) override;
    void UpdateFileIcon(const std::string& path) override;

    // --- What the desktop image list asks of its view ---
    QWidget* GetControlWindow() override { return parentWidget(); }
    CFileSpec MakeNextShotFileSpec() override { return MakeNextScanFileSpec(); }
    // The folder's free bytes in whole KiB; 0 for the second browser window and a camera
    // card's list. A folder browser that lists a camera's captures (so in bank mode) still
    // reports its folder: the list's low-space warning is meant for that folder.
    std::int64_t GetFolderFreeSpaceKB() override;
    // The free space at the folder in bytes, rounded down to whole KiB (0 below 1 KiB).
    std::int64_t FolderFreeBytes() const;
    // After a read: re-sort, layout, the list's status texts and hidden-file report, and the
    // follow-up messages. Records are not purged here (the read did that).
    void FullRefresh() override;
    bool PopPendingFileSpec(CFileSpec& spec) override;
    void SetBusy(bool busy) override { m_bModifyBusy = busy; }
    bool IsCommand32965Set() const override { return m_bCommand32965; }
    void SetCommand32965(bool on) { m_bCommand32965 = on; }
    // 0 in the image browser, 1 in the image bank.
    int GetWindowIndex() const override { return m_nWindowIndex; }
    void SetWindowIndex(int index) { m_nWindowIndex = index; }
    CFileSpec GetCurrentImageFile() const override { return m_CurrentImage; }
    CFileSpec GetViewFolder() const override { return m_Folder; }
    CThumbnailHandler* GetCaptureFolderList() override;
    bool ResortImages() override { return ApplyApproveAndSort(); }

    // --- Opening and navigating ---
    // Opens the selected image; 0 when nothing was opened.
    int OpenSelectedImage(bool fromIconWindow) override;
    // True when the file is listed (it then became the current image).
    bool HighlightImage(const CFileSpec& spec) override;
    int FindFileIndex(const CFileSpec& spec);
    int FindIconIndex(const CFileSpec& spec);
    // Replaces the entry's file name; -1 (nothing for an index outside the list or with bit
    // 0x8000 set).
    int SetIconFileSpec(int index, const CFileSpec& spec);
    bool EnsureFileVisible(const CFileSpec& spec);
    void ScrollCellIntoView(int column, int row);
    bool IsCellOutOfView(int column, int row) const;
    void KeepCurrentInView();
    void ClearCurrentImage();
    int GetFirstSelectedIndex() const;
    int GetLastSelectedIndex() const;
    short GetApprovalLevel(const CFileSpec& spec);
    // Points the viewer at the folder without reading it; a folder that does not exist is
    // replaced by the start folder, which is made when missing; then watched.
    void SetFolderSpec(const CFileSpec& folder);
    // The initial folder's path: the scratchpad below the pictures folder, moved onto the
    // application's data folder when it does not exist (ends with a separator).
    const std::string& GetStartFolderText() const { return m_StartFolderText; }
    void SetStartFolderText(const std::string& path) { m_StartFolderText = path; }
    static std::string MakeStartFolderText();
    void AddPendingFile(const CFileSpec& spec) { m_PendingFiles.push_back(spec); }
    CFileSpec PopPendingFile();

    // --- Folder watch: files that appear, vanish or are renamed in the folder ---
    static constexpr int kDirectoryTimerId = 6666;
    static constexpr int kDirectoryTimerPeriod = 1000;
    // (Re)starts watching the folder: only fixed or network folders that are writable and no
    // inserted medium's root.
    void StartDirectoryWatch();
    void CreateDirectoryWatch();
    // Pushes the queue timer's next tick a full period away.
    void RestartDirectoryWatchTimer();
    // Kills the queue timer; false when none ran.
    bool KillDirectoryTimer();
    bool AcceptWatchedFile(const std::string& path, CFileSpec& spec);
    void On_ExploreFileAdded(const std::string& path);
    void On_ExploreFileRemoved(const std::string& path);
    void On_ExploreFileModified(const std::string& path);
    void On_ExploreFileNameChanged(const std::string& oldPath, const std::string& newPath);
    // Around a folder rename of the application: the watch stops, then starts again.
    void StopWatching() override;
    void StartWatching() override { StartDirectoryWatch(); }
    // The timer message: 6666 works the watch's queue.
    void OnTimer(int id);
    CScratchpadDirectoryWatch* GetDirectoryWatch() const { return m_pDirectoryWatch.get(); }
    int GetDirectoryTimer() const { return m_nDirectoryTimer; }
    // Set by the list while it writes files into the folder: their notices are ignored.
    void SetBatchSaving(bool saving) override { m_bBatchSaving = saving; }
    bool IsBatchSaving() const { return m_bBatchSaving; }
    // The image bank shows the camera back's images (its location entry is chosen).
    void SetBankEntryShown(bool shown) { m_bBankEntryShown = shown; }
    bool IsBankEntryShown() const { return m_bBankEntryShown; }

    // --- Mouse selection, rubber band, context menu and drags ---
    // MK_ flags of a press: 2 right button, 4 Shift, 8 Ctrl.
    static constexpr unsigned kMkRButton = 0x02;
    static constexpr unsigned kMkShift = 0x04;
    static constexpr unsigned kMkControl = 0x08;
    static constexpr unsigned kRButtonDownMessage = 0x0204;
    void OnLButtonDown(unsigned flags, QPoint point);
    void OnLButtonDblClk(unsigned flags, QPoint point);
    void OnContextMenu(unsigned flags, QPoint point);
    // Runs a context-menu command for the clicked icon (the menu's answer).
    void RunContextCommand(int command, int index, unsigned flags);
    // The menu's choice at a screen point; 0 for none. Tests put their own chooser here.
    void SetContextMenuChooser(std::function<int(int menuId, QPoint screenPoint)> chooser) {
        m_chooseContextCommand = std::move(chooser);
    }
    int BeginDrag(int index);
    // The item of the running drag, -1 without one.
    int GetDragItem() const { return m_nDragItem; }
    // Where the press that started the drag took the item, relative to its cell; false
    // when no press is recorded. The recorded press is forgotten.
    bool TakeDragHotSpot(QPoint& hotSpot);
    // The drag data of the selection: a 32-bit count of the paths written, then UTF-16 full
    // paths each ending with a 0 character; only the first path with `firstOnly`.
    QByteArray BuildDragFileList(bool firstOnly);
    int SelectInRect(const CRect& rect, bool live);
    bool DeselectAll(bool stopAtFirst, bool clear);
    void SelectAll();
    void ClearSelection();
    void ClearSelectionNoUpdate();
    int CountSelectedTransferable();
    CIconFetcherToolHandler* GetToolHandler() const { return m_pToolHandler.get(); }
    int GetAnchorIndex() const { return m_nAnchorIndex; }
    void SetAnchorIndex(int index) { m_nAnchorIndex = index; }
    int GetLastClickIndex() const { return m_nLastClickIndex; }
    int GetPrintRange() const { return m_nPrintRange; }
    void SetPrintRange(int range) { m_nPrintRange = range; }
    const CFileSpec& GetContextFile() const { return m_ContextFile; }
    void SetContextFile(const CFileSpec& spec) { m_ContextFile = spec; }

    // --- Drops ---
    CIconViewerOleDropTarget* GetDropTarget() const { return m_pDropTarget.get(); }
    // Registers the drop target under the drag type.
    void RegisterDropTarget();
    bool OnDrop(const QMimeData* data);
    void ResetDropTarget();

    // --- Keys ---
    // A key by its virtual-key code; Shift and Ctrl are read from the key state.
    // False when the key goes to the default processing.
    bool OnKeyDown(unsigned key, unsigned repeat, unsigned flags);

    // --- Operations on the selection ---
    bool DeleteSelected();
    void SetSelectedMark(int level);
    // After a level change: the capture flow's current file, when listed and the file of the
    // last context menu, is reloaded and keeps the preview's setting as its current one.
    void ApplyMarkToCurrentFile(int level);
    void SetMarkIfListed(int level) override;
    void LoadSelectedImages();
    void ModifySelectedImages();
    bool ApplyApproveAndSort();
    bool IsApproveChecked() const;
    void SetApproveCheck(bool checked);
    void ApplyStoredSortMode(bool apply);
    int CountSelectedWork();
    void InvalidateSelectedCells();
    bool IsCurrentImageSelected();
    CFileSpec GetFirstSelectedFileSpec();
    bool IsListedImageOfKindOne(const CFileSpec& spec);

    // --- Printing contact sheets ---
    bool OnPreparePrinting(QPrinter& printer);
    void OnBeginPrinting(const CPrintMetrics& metrics, CPrintInfo& info);
    void OnPrint(QPainter* painter, const CPrintMetrics& metrics, const CPrintInfo& info);
    void OnEndPrinting();
    double GetPrintScale(const CPrintMetrics* metrics) const;
    int ComputePrintLayout(const CPrintMetrics& metrics);
    CRect GetPageCellRect(int slot) const;
    void PrintCell(int index, int slot, QPainter& painter, double scale);
    void PrintHeader(QPainter& painter, const CPrintMetrics& metrics, double scale);
    // The height of the header's line in the sheet's font as it is on this system, in printer
    // pixels at the scale.
    int GetPrintHeaderHeight(double scale) const;
    // Printer pixels the cells lie lower than their rectangles say: what the header's line
    // reaches past the first gap (0 with the sheet's face; a stand-in face may have a taller
    // line).
    int GetPrintCellDrop() const { return m_nPrintCellDrop; }
    void PrintFooter(QPainter& painter, const CPrintMetrics& metrics, const CPrintInfo& info, double scale);
    // The whole run on the printer: dialog, pages, end.
    enum class EPrintOutcome { ePrinted, eCancelled, eFailed };
    EPrintOutcome PrintSheets(QPrinter& printer, bool askUser);
    int GetPageColumns() const { return m_nPageColumns; }
    int GetPageRows() const { return m_nPageRows; }
    int GetPrintIndex() const { return m_nPrintIndex; }
    // The list indexes printed into the slots of the last page, in slot order.
    const std::vector<int>& GetLastPrintedPage() const { return m_lastPrintedPage; }

    // --- Settings and naming ---
    // Binds the list (null unbinds); the first binding applies the sort mode.
    void BindThumbnailHandler();
    void SetFileTypes();
    void SetSortMode(int mode);
    int GetSortMode() const { return m_nSortMode; }
    void SetZoomLevel(int level);
    int GetZoomLevel() const;
    CRect GetMarkRect() const;
    bool IsShowAllChecked() const;
    void SetShowAllChecked(bool checked);
    void SetImageNameText(const std::string& text);
    // The image name field's text (UTF-8, at most 255 bytes, cut between characters); the
    // preferences' image name when the field's text cannot be kept.
    std::string GetImageNameText();
    CFileSpec MakeNextScanFileSpec();

    // --- State the other parts set ---
    void SetZoom(double zoom) { m_dZoom = zoom; }
    double GetZoom() const { return m_dZoom; }
    void SetLeftInset(int inset) { m_nLeftInset = static_cast<short>(inset); }
    void SetShowCrop(bool show) { m_bShowCrop = show; }
    bool GetShowCrop() const { return m_bShowCrop; }
    void SetCurrentImage(const CFileSpec& spec) { m_CurrentImage = spec; }
    const CFileSpec& GetCurrentImage() const { return m_CurrentImage; }
    const CFileSpec& GetFolder() const { return m_Folder; }
    void SetSelectionColor(std::uint32_t colour);
    std::uint32_t GetSelectionColor() const { return m_crSelection; }
    bool IsSelectionLight() const { return m_bSelectionLight; }
    void SetLowDiskSpace(bool low) { m_bLowDiskSpace = low; }
    bool IsLowDiskSpace() const { return m_bLowDiskSpace; }
    long GetReadingCount() const { return m_nReadingCount.load(); }

    int GetRows() const { return m_nRows; }
    int GetColumns() const { return m_nColumns; }
    int GetCellWidth() const { return m_nCellWidth; }
    int GetCellHeight() const { return m_nCellHeight; }
    int GetGap() const { return m_nGap; }
    int GetScrollHeight() const { return m_nScrollHeight; }
    bool IsGridChanged() const { return m_bGridChanged; }
    int GetScrollY() const;
    int GetClientHeight() const;

protected:
    // The parent browser window's frame round the grid: shown while the grid has the focus,
    // erased when it leaves.
    void ShowParentTargetBorder(bool show);
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    // A painting pass's settings (read once per paint, not per cell).
    struct CPaintState {
        bool themed = false;
        bool dim = true;
        std::uint32_t maskColour = 0xFFFFFF;
    };
    const QPixmap& Bitmap(int id);
    // The preview window of the parent tool window, null without one.
    IPreviewWindowLink* GetPreviewWindowLink() const;
    // 30314 to the preview window while its current device is a camera back.
    void PostRefreshToCameraPreview();
    void UpdateCursor(bool altDown);

    int m_nPrintRange = -1;
    bool m_bGridChanged = true;
    // The last press in screen coordinates; (-100000, -100000) when forgotten.
    static constexpr int kNoClick = -100000;
    QPoint m_ptLastClick{kNoClick, kNoClick};
    int m_nDragItem = -1;
    CFileSpec m_Folder;
    std::string m_StartFolderText;
    CFileSpec m_CurrentImage;
    CFileSpec m_TopLeftIcon;
    CFileSpec m_PendingSelection;
    int m_nLastClickIndex = -1;
    int m_nAnchorIndex = -1;
    int m_nRows = 2;
    int m_nColumns = 3;
    int m_nGap = 6;
    int m_nCellWidth = 0;
    int m_nCellHeight = 0;
    int m_nCaptionHeight = 32;
    int m_nLastRows = -1;
    int m_nLastColumns = -1;
    int m_nLastCellWidth = -1;
    int m_nLastCellHeight = -1;
    int m_nSortMode = 0;
    std::atomic<long> m_nStopReading{0};
    std::atomic<long> m_nReadingCount{0};
    double m_dZoom = 0.25;
    bool m_bRestoreTopLeft = true;
    bool m_bTitleReading = false;
    bool m_bShowCrop = false;
    bool m_bOwnsHandler = false;
    bool m_bLowDiskSpace = false;
    bool m_bModifyBusy = false;
    bool m_bCommand32965 = false;
    int m_nWindowIndex = 0;
    short m_nLeftInset = 0;
    std::mutex m_ReadMutex;
    IIconViewerList* m_pThumbnailHandler = nullptr;
    CRect m_rcLastImage;
    std::unique_ptr<CIconImageDIB> m_pIconDIB;
    std::unique_ptr<std::uint8_t[]> m_pPixelBuffer;
    std::uint32_t m_crSelection = 0xFFDCDC;
    bool m_bSelectionLight = true;
    CPaintState m_paint;
    // The layout's last client size and scroll height, per viewer.
    int m_nLastClientWidth = -1;
    int m_nLastClientHeight = -1;
    int m_nScrollHeight = 0;
    std::map<int, QPixmap> m_bitmaps;
    // The open file search: its folder stream (a DIR), null when none or when the pattern
    // names one file; its pattern, empty when none.
    void* m_hFind = nullptr;
    std::string m_FindPattern;
    // Opening, context menu and printing.
    std::deque<CFileSpec> m_PendingFiles;
    CFileSpec m_ContextFile;
    bool m_bInContextMenu = false;
    int m_nPageColumns = 5;
    int m_nPageRows = 6;
    int m_nPrintIndex = 0;
    int m_nPrintCellDrop = 0;
    std::vector<int> m_lastPrintedPage;
    std::unique_ptr<CIconFetcherToolHandler> m_pToolHandler;
    std::unique_ptr<CIconViewerOleDropTarget> m_pDropTarget;
    std::function<int(int, QPoint)> m_chooseContextCommand;
    // Folder watch.
    std::unique_ptr<CScratchpadDirectoryWatch, CDirectoryWatchDeleter> m_pDirectoryWatch;
    QTimer* m_pDirectoryTimer = nullptr;
    int m_nDirectoryTimer = -1;
    bool m_bBatchSaving = false;
    bool m_bBankEntryShown = false;
};
