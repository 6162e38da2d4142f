// The curve editor of the gradation tool window: it draws one of the seven point curves of
// the correction record (master, red, green, blue, cyan, magenta, yellow) over a grid and
// lets the user add, select, drag, nudge and delete its points. While a point moves the
// preview gets live feedback tables; one render is asked for when the edit ends. In line-art
// mode it shows and moves the record's threshold instead. The gradation point picker of the
// preview marks the level under the cursor and can put a point on the curve.
#pragma once

#include <array>
#include <cstdint>

#include <QAbstractButton>
#include <QPoint>
#include <QRect>

#include "ui/preview/PreviewNeighbours.h"

class CImageCorrection;
class CPointCurve;
class IPreviewViewLink;

// What the view needs of its window.
class IGradationViewOwner {
public:
    virtual ~IGradationViewOwner() = default;
    // The record whose curves the view edits; null without one.
    virtual CImageCorrection* GetCorrection() = 0;
    virtual IPreviewViewLink* GetPreviewView() = 0;
    virtual void UpdatePreview(int kind) = 0;
    // The curves apply: no current record, or its "ApplyCurves" is on.
    virtual bool CurvesApply() = 0;
    // The picker put a point on the curve: the window comes to the top.
    virtual void BringToTop() {}
};

class CGradationView : public QAbstractButton, public IPreviewPickTarget {
public:
    static constexpr int kControlId = 1001;
    static constexpr int kLineArtMode = 3;
    // Render kinds: the end of a drag or deletion, and of a key nudge.
    static constexpr int kDragEndUpdate = 10;
    static constexpr int kNudgeEndUpdate = 0;

    explicit CGradationView(QWidget* parent = nullptr);
    ~CGradationView() override;

    void Attach(IGradationViewOwner* window, CPointCurve* curve);
    // The window's channel change (0..6) with its curve.
    void SetChannel(int channel, CPointCurve* curve);
    int GetChannel() const { return m_Channel; }
    CPointCurve* GetCurve() const { return m_pCurve; }

    // The point picker: the input level whose output first reaches the colour's channel
    // value (255 when none), and a point put on the curve at a level.
    int LevelForColor(int red, int green, int blue);
    void SetPointAtLevel(int level);
    void SetPickLevel(int level);
    int GetPickLevel() const { return m_PickLevel; }
    // The point picker (kind 4) reports to the view.
    CToolHandler* CreatePreviewPickTool(int kind, const QCursor& cursor, CPreview* view, CModeButton* button) override;

    void DeleteSelectedPoint();
    void SelectNextPoint();
    bool IsLineArtMode() const;

    int GetSelected() const { return m_Selected; }
    int GetGridDivisions() const { return m_GridDivisions; }
    bool IsTracking() const { return m_bTracking; }
    const QRect& GetPlotRect() const { return m_PlotRect; }
    // The marker rectangle of point `index` (empty outside the curve).
    QRect MarkerRect(int index) const;
    // The live tables of the current edit.
    const std::array<std::array<std::uint8_t, 256>, 3>& GetFeedbackTables() const { return m_FeedbackTables; }

    // The drawing, as shown.
    QImage Render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void LayoutPlot();
    bool CurvesApply() const;
    void StartEdit();
    void SetDragBounds(QPoint cursor);
    bool PrepareNudge();
    bool HandleArrowKeys(int key);
    bool NudgeSelectedPoint(bool horizontal, int step);
    // Moves the selected point and hands the feedback tables to the preview.
    void MoveSelectedPoint(int x, int y);
    void FillFeedback();
    QPoint MarkerCentre(int index) const;
    QPoint CursorToCurve(QPoint cursor) const;
    int ChannelValue(int red, int green, int blue) const;
    // The X a point may take between its neighbours (strictly increasing X).
    int ClampBetweenNeighbours(int index, int x) const;
    void Draw(QPainter& painter);

    std::array<std::array<std::uint8_t, 256>, 3> m_FeedbackTables{};
    std::uint8_t* m_pFeedbackTarget = nullptr;
    bool m_bInvertFeedback = false;
    IGradationViewOwner* m_pWindow = nullptr;
    CPointCurve* m_pCurve = nullptr;
    int m_Channel = 0;
    std::int16_t m_Selected = -1;
    QPoint m_DragOrigin;
    QPoint m_DownPos;
    bool m_bPointAdded = false;
    bool m_bTracking = false;
    bool m_bCaptured = false;
    int m_GridDivisions = 4;
    QRect m_PlotRect;
    QRect m_DragBounds;
    std::int16_t m_PickLevel = -1;
    std::int16_t m_PlotWidth = 0;
    std::int16_t m_PlotHeight = 0;
    std::int16_t m_NudgeCount = 0;
};
