// The colour info tool window: the reading under the cursor and at up to five measuring
// points of the preview, each a CColorInfoView row, in the output colour mode (RGB, CMYK in
// percent or grey), with the exposure in stops for a camera source. The points live in image
// coordinates (preview pixels divided by the zoom); the preview's colour info pick tool adds,
// selects, drags and deletes them through IPreviewColorInfo.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QPoint>
#include <QPointF>

#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/preview/PreviewNeighbours.h"

class CColorManager;
class CModeButton;
class CThemeComboBox;
class QCheckBox;
class QPushButton;

// A reading of two samples (three 14-bit channels each): the stage-1 sample in the output
// colour mode (converted through the colour manager when `convert` is set in the RGB modes,
// to CMYK percent in mode 4, to the inverted 8-bit grey in the grey modes) and `stops` as the
// value.
CColorReading ComputeColorReading(int mode, const std::uint16_t stage1[3], bool convert, CColorManager* manager,
                                  float stops);

class CColorInfoWindow : public CToolWindow,
                         public IPreviewColorInfo,
                         public IColorInfoViewOwner,
                         public IColorInfoWindowLink {
public:
    static constexpr int kToolNumber = 9;
    static constexpr int kMaxPoints = 5;
    static constexpr int kRowIds[6] = {1001, 1279, 1280, 1281, 1282, 1283};
    enum : int {
        ePickButton = 1274,
        eClearButton = 1278,
        eSizeCombo = 1286,
        eHideMarkers = 1284,
    };

    CColorInfoWindow(CToolManager* toolManager, IPreviewViewLink* view);
    ~CColorInfoWindow() override;

    void Init();
    // The preview's operations.
    void AddPoint(int x, int y, int width, int height);
    void SelectPoint(int index, const QPoint* click);
    bool RemoveSelectedPoint(bool redraw);
    void UpdateCursorReadout(int row, const std::uint16_t stage1[3], const std::uint16_t stage0[3], int x, int y,
                             int width, int height);
    void RefreshPoints();
    // Every point's reading through the three 256-entry display tables the preview renders
    // with.
    void RefreshThroughTables(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue) override;
    void RefreshForColorMode(int mode) override;
    void SetColorMode(int mode, bool redraw) override;
    void SetCompactReadouts(bool compact) override;
    // Moves the selected point to a preview document position (a drag step).
    void MovePointTo(int x, int y, int width, int height);
    void ForgetView(CColorInfoView* view) override;

    const std::vector<QPointF>& GetPoints() const { return m_Points; }
    int GetSelected() const { return m_nSelected; }
    int GetColorMode() const { return m_nColorMode; }
    CColorInfoView* GetRow(int row) const { return m_Rows[static_cast<std::size_t>(row)]; }
    bool IsDragging() const { return m_bDragging; }
    // The preview area of a point's marker in document coordinates: the 32 x 32 square
    // around it, or with a click the box of the point, the click and the last click widened
    // for the marker's number; empty for no such point.
    QRect MarkerArea(int index, const QPoint* click) const;
    // Invalidates that area of the preview; a given click becomes the last click.
    void InvalidateMarker(int index, const QPoint* click);

    // IPreviewColorInfo
    void RefreshMeasuringPoints() override { RefreshPoints(); }
    int GetPointCount() override { return static_cast<int>(m_Points.size()); }
    bool GetPoint(int index, float& x, float& y) override;
    int GetSelectedPoint() override { return m_nSelected; }
    void SelectPoint(int index, QPoint position) override { SelectPoint(index, &position); }
    void AddPoint(QPoint position, int imageWidth, int imageHeight) override {
        AddPoint(position.x(), position.y(), imageWidth, imageHeight);
    }
    bool DeleteSelectedPoint(bool repaint) override { return RemoveSelectedPoint(repaint); }
    void RemoveAllPoints() override;
    void BeginDrag(QPoint position, QSize bounds) override;
    void SetLastClickedPoint(QPoint position) override { m_LastClick = position; }
    void UpdateReadout(QPoint position, QSize imageSize, const std::uint16_t* source,
                       const std::uint16_t* output) override;

    // CToolWindow
    bool OnInitDialog() override;
    bool HandleViewKey(CKeyMessage& message) override;
    void InitControls() override {}
    void DefineLayout() override {}

    // The preview's zoom / 1000 (1 without a preview).
    virtual float GetZoom();
    // The preview image's displayed size (the size of the last reading without a preview).
    virtual QSize GetDisplayedSize();
    // The two samples at a preview document position; false when none can be taken.
    virtual bool TakeSamples(int x, int y, int width, int height, std::uint16_t stage1[3], std::uint16_t stage0[3]);
    // While the preview renders at full resolution the samples come from the capture flow's
    // preview picture (16-bit RGB, its preview width and height); false: the image data's own.
    virtual bool GetHiresSamplePicture(const std::uint16_t*& pixels, int& width, int& height);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    CColorReading TakeReading(const std::uint16_t stage1[3], const std::uint16_t stage0[3]);
    // Takes the reading at the position into the row; true when the row changed.
    bool ReadInto(int row, int x, int y, int width, int height);
    void FitHeight();
    void InvalidatePreview();
    void EndDrag();
    QPoint ToView(const QPointF& point) const;

    std::array<CColorInfoView*, 6> m_Rows{};
    CModeButton* m_PickButton = nullptr;
    QPushButton* m_ClearButton = nullptr;
    CThemeComboBox* m_SizeCombo = nullptr;
    QCheckBox* m_HideMarkers = nullptr;
    std::vector<QPointF> m_Points;
    int m_nSelected = -1;
    QPoint m_LastClick;
    bool m_bDragging = false;
    QSize m_DragBounds;
    QPoint m_DragLast;
    int m_nColorMode = 0;
};
