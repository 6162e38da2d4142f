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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QAbstractScrollArea>
#include <QPixmap>

#include "core/FileSpec.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/kit/Rect.h"

class CIconImageDIB;
class CImageDescription;
class IIconViewerList;
class QPainter;

// Open requests to the preview window that are still pending (lowered by the preview window).
extern std::atomic<int> g_nPendingOpens;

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

    void SetThumbnailHandler(IIconViewerList* list, bool owns = false);
    void SetOwnsHandler(bool owns) { m_bOwnsHandler = owns; }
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
    bool IsAnyIconVisible() const;
    void UpdateThumbnailSize();

    // --- Top-left icon in "UserLinks.ini" ---
    void SaveTopLeftIcon();
    void LoadTopLeftIcon();
    const CFileSpec& GetTopLeftIcon() const { return m_TopLeftIcon; }

    // --- Painting ---
    void OnDraw(QPainter& painter, const CRect& clip);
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
    bool ReadFolder();
    void OnReadFinished();
    void UpdateTitle(bool reading);
    QString GetTitleText(bool reading) const;
    void ApplyPendingSelection();
    void SetPendingSelection(const CFileSpec& spec) { m_PendingSelection = spec; }
    void SetCurrentImage(const CFileSpec& spec, bool makeCurrent);
    void UpdateFileIcon(const CFileSpec& spec, bool redrawOnly, bool knownOnly);
    void OnFileAdded();
    void OnPurgeRequest();
    void ScrollToFile(const CFileSpec& spec);
    void RequestStopReading() { ++m_nStopReading; }
    // Called with the viewer's parent when a read ends or the title leaves the reading
    // state (the application links the preview window and the bank browser here).
    void SetReadEndHook(std::function<void(CIconViewer*)> hook) { m_readEndHook = std::move(hook); }

    // --- What the application asks of a browser's view ---
    QWidget* GetViewerWidget() override { return this; }
    IThumbnailListLink* GetThumbnailList() override;
    int CountVisibleThumbnails() override;
    int GetLayoutRows() override { return m_nRows; }
    int GetLayoutColumns() override { return m_nColumns; }
    void SelectAllThumbnails() override;
    void DeleteSelectedImages() override {}
    bool IsBusy() override { return m_nReadingCount.load() > 0; }
    std::string GetShownFolder() override { return m_Folder.GetPath(); }
    bool SelectImageFile(const std::string& path) override;
    void ShowFolder(const std::string& folder) override;
    void RecalcLayout() override { SettleLayout(); }
    int FindFileIndex(const std::string& path) override;
    void UpdateFileIcon(const std::string& path) override;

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
    void SetFolderSpec(const CFileSpec& folder) { m_Folder = folder; }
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
    void UpdateCursor(bool altDown);

    int m_nPrintRange = -1;
    bool m_bGridChanged = true;
    QPoint m_ptLastClick{-100000, -100000};
    CFileSpec m_Folder;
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
    std::function<void(CIconViewer*)> m_readEndHook;
};
