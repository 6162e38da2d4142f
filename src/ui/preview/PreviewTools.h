// The preview's pick tools of the correction windows: the colour-info pick tool, which
// places, selects, moves and deletes the colour-info window's measuring points; the colour
// pick tool, which hands the colour under a click to the colour-correction window; and the
// gradation pick tool, which adds a gradation curve point for the colour under a click.
// Also the colour pick tool's swatch button and the helpers the tools share.
//
// Positions the tools get are client coordinates of the view; they add the scroll position
// themselves. Mouse flags are the window system's key flags: bit 0 left button, bit 2 Shift.
#pragma once

#include <cstdint>

#include <QColor>
#include <QPixmap>

#include "ui/frame/ModeButton.h"
#include "ui/frame/ToolManager.h"

class CPreview;
class IPreviewColorCorrection;
class IPreviewColorInfo;
class IPreviewGradation;

// Mouse flags.
inline constexpr unsigned kMouseLeftButton = 0x0001;
inline constexpr unsigned kMouseShift = 0x0004;
// The cursor over a measuring point.
inline constexpr int kPointCursor = 104;
// The swatch button's icon.
inline constexpr int kColorPickButtonIcon = 162;

// A cursor of the language pack by number; the fallback shape without one.
QCursor LoadAppCursor(int number, Qt::CursorShape fallback = Qt::ArrowCursor);
// Invalidates, without erasing, the part of the preview's client area that shows the image.
void InvalidateVisibleImage(CPreview* view);

class CColorInfoPickToolHandler : public CToolHandler {
public:
    CColorInfoPickToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button, IPreviewColorInfo* window);

    // Lets a measuring point under the mouse take precedence over other tools; true on a
    // point (and while a point is dragged with the left button down).
    bool HitTestPoint(unsigned flags, int tool, int x, int y);
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    bool OnMouseMove(unsigned flags, QPoint point) override;
    // Backspace and Delete delete the selected point.
    bool OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override;
    bool OnSetCursor(QWidget* window, bool overClient) override;

    IPreviewColorInfo* m_pWindow;
    int mSelectedCIPt = -1;
    int m_nHitPoint = -1;
    bool m_bOverPoint = false;
    bool m_bDragging = false;
    QPoint m_ptLastClick;
    QCursor m_hToolCursor;

private:
    // The first point whose projection lies in the 16 by 16 box around the document
    // position (inside the image rectangle when asked); the point count when none.
    int FindPoint(QPoint document, bool insideImage) const;
    void SetViewCursor(const QCursor& cursor);
    CPreview* m_pPreview;
};

class CColorPickToolHandler : public CToolHandler {
public:
    CColorPickToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button,
                          IPreviewColorCorrection* window);
    bool OnLButtonDown(unsigned flags, QPoint point) override;

    IPreviewColorCorrection* m_pWindow;

private:
    CPreview* m_pPreview;
};

class CGradPickToolHandler : public CToolHandler {
public:
    CGradPickToolHandler(const QCursor& cursor, CPreview* view, CModeButton* button, IPreviewGradation* window);
    bool OnLButtonDown(unsigned flags, QPoint point) override;
    // Without Shift the preview goes back to the crop tool.
    bool OnLButtonUp(unsigned flags, QPoint point) override;
    void ShowPixelValue(int x, int y, int z, std::uint16_t red, std::uint16_t green, std::uint16_t blue) override;
    void SetActive(bool active) override;

    IPreviewGradation* m_pWindow;

private:
    CPreview* m_pPreview;
};

// The colour pick tool's swatch: the picked colour with the tool's icon; sunken and focused
// while its tool is active, framed in black otherwise.
class CColorPickButton : public CModeButton {
public:
    explicit CColorPickButton(QWidget* parent = nullptr);
    void SetColor(QColor colour);
    QColor GetColor() const { return m_colour; }

protected:
    void DrawItem(QPainter& painter, const QRect& rect) override;

private:
    QColor m_colour{255, 255, 255};
    QPixmap m_icon;
};

// The colour under a document position of the preview (three 16-bit channels), averaged
// over the picker square, with the extent the position is a fraction of.
void SamplePreviewColor(CPreview* view, QPoint document, QSize extent, std::uint16_t& red, std::uint16_t& green,
                        std::uint16_t& blue);
