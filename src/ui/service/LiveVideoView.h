// CLiveVideoView: the picture of live video. The live video window holds one as its main
// view, the detail window one as its detail view. It pulls frames from the camera into a
// 32-bit bitmap on the application's idle round, draws the grid and the marker into the
// frame's pixels, paints the frame with the overlay and a hint, turns clicks into camera
// actions (neutral point, detail area), sizes the grid by Alt+drag and takes overlay files
// dropped on it. CVideoViewImageDIB is its bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QPoint>
#include <QPushButton>

#include "pipeline/LiveVideoOverlays.h"
#include "ui/kit/ImageDIB.h"

class CCamera;
class COverlayerImage;
class CLiveVideoWindow;
struct SLiveVideoWindow;

class CVideoViewImageDIB : public CImageDIB {
public:
    // The whole destination; the source from the rectangle's left edge and the bitmap's
    // height less its bottom, at most the bitmap's size.
    CStretch CalcStretchParams(const CRect& dst, const CRect& src) const override;
};

class CLiveVideoView : public QPushButton {
public:
    static constexpr int kCameraGoneTextId = 41821;
    static constexpr int kOverlayErrorTextId = 41801;
    static constexpr int kOverlayHintTextId = 43106;
    // The camera clock the view waits after stopping live video, and the longest a click
    // reads frames.
    static constexpr std::uint32_t kStopWaitMs = 5000;
    static constexpr std::uint32_t kClickReadLimitMs = 2000;
    static constexpr std::uint32_t kGridRefreshLimitMs = 3000;
    static constexpr int kMinGridCell = 8;

    explicit CLiveVideoView(QWidget* parent = nullptr);
    ~CLiveVideoView() override;

    void Attach(CCamera* camera, int scale);
    void MakeDetail();
    void CentreMarker();
    void SetRotation(int rotation);
    // True when a new frame was drawn.
    bool UpdateFrame();
    // Grid colour (0x00BBGGRR) and line count.
    void SetGrid(std::uint32_t colour, int count);
    void SetGridShown(bool shown) { m_bGrid = shown; }
    void SetNeutralTool(bool on) { m_bNeutralTool = on; }
    void SetScale(int scale) { m_nScale = static_cast<std::int16_t>(scale < 1 ? 1 : scale); }
    void SetLinkedView(CLiveVideoView* view) { m_pLinkedView = view; }
    void SetMarkerShown(bool shown) { m_bMarker = shown; }
    void SetMarker(const QPoint& marker) { m_ptMarker = marker; }
    void SetMaxGridCell(int width, int height);
    void Close();
    bool LoadOverlayFile(const std::string& path);
    bool LoadOverlay(const std::string& path, bool show);
    bool IsOverlayActive() const;
    QSize GetClientSize() const { return size(); }
    // The displayed width and height of the frame (0 without a header).
    int GetFrameWidth() const;
    int GetFrameHeight() const;
    // Sensor point of a client point, in the frame's own orientation (x column, y row).
    QPoint MapClientToFrame(const QPoint& point) const;
    // The sensor offsets of the detail frame (x column, y row) for the main view's marker.
    QPoint ComputeDetailOffsets() const;
    // The sensor point of the detail view's marker (x column, y row).
    QPoint ComputeFocusPoint() const;
    void DragNDropGrid(const QPoint& point);
    // Handles a drop of local files: the first regular, non-empty file is loaded.
    bool DropFiles(const QList<QUrl>& urls);

    CCamera* GetCamera() const { return m_pCamera; }
    const SLiveVideoWindow* GetFrameHeader() const { return m_pFrame; }
    CVideoViewImageDIB* GetBitmap() const { return m_pDIB.get(); }
    COverlayerImage* GetOverlay() const { return m_pOverlay.get(); }
    CLiveVideoView* GetLinkedView() const { return m_pLinkedView; }
    QPoint GetMarker() const { return m_ptMarker; }
    bool IsDetail() const { return m_bDetail; }
    bool HasFrame() const { return m_bHasFrame; }
    bool IsLiveStarted() const { return m_bLiveStarted; }
    void SetLiveStarted(bool started) { m_bLiveStarted = started; }
    bool IsMarkerShown() const { return m_bMarker; }
    bool IsGridShown() const { return m_bGrid; }
    bool IsNeutralTool() const { return m_bNeutralTool; }
    int GetScale() const { return m_nScale; }
    int GetOverlayOpacity() const { return m_nOverlayOpacity; }
    void SetOverlayOpacity(int opacity);
    int GetMaxCellWidth() const { return m_nMaxCellWidth; }
    int GetMaxCellHeight() const { return m_nMaxCellHeight; }
    int GetPaintCount() const { return m_nPaints; }
    // Draws the grid and the marker into the bitmap (as a new frame gets them).
    void DrawGrid();
    void DrawMarker();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;

private:
    CLiveVideoWindow* GetLiveWindow() const;
    void SetArea();
    void UpdateCursor(const QPoint& point);
    // The camera's clock with the event loop kept running, until `ms` have passed.
    void WaitOnCameraClock(std::uint32_t ms);
    // The frame bitmap as drawing surface 0 of the live video overlays.
    LiveVideoSurfaceSet FrameSurface() const;
    void OnClick(const QPoint& point, bool alt);
    bool ReadFrameForClick();
    void FinishFrame();

    int m_nMaxCellWidth = 2;
    int m_nMaxCellHeight = 2;
    SLiveVideoWindow* m_pFrame = nullptr;
    std::unique_ptr<COverlayerImage> m_pOverlay;
    int m_nOverlayOpacity = 100;
    CCamera* m_pCamera = nullptr;
    bool m_bDetail = false;
    QPoint m_ptMarker;
    std::int16_t m_nScale = 1;
    std::unique_ptr<CVideoViewImageDIB> m_pDIB;
    CRect m_rcFrame;
    bool m_bHasFrame = false;
    bool m_bLiveStarted = false;
    bool m_bMarker = false;
    bool m_bDropRegistered = false;
    bool m_bGrid = false;
    bool m_bNeutralTool = false;
    std::int16_t m_nGridCount = 0;
    // The grid colour as the bitmap's 4 bytes (blue, green, red, 255).
    std::uint32_t m_gridColour = 0xFF000000u;
    CLiveVideoView* m_pLinkedView = nullptr;
    int m_nPaints = 0;
    // The grid drag's loop state.
    class CGridDrag;
    CGridDrag* m_pDrag = nullptr;
};
