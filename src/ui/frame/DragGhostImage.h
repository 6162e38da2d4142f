// CDragGhostImage: the frame rectangle that follows the mouse while the user drags a
// detail-view rectangle over the preview. The frame is kept inside the view, cut (and left
// open) where the image ends inside the view, and shown as a light, input-transparent picture
// over the lock window with its hot spot at the drag point. The picture is rebuilt only when
// the frame's size changes by more than a pixel or a side opens or closes; otherwise it only
// moves. Coordinates are the lock window's client coordinates. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "ui/kit/Rect.h"

class CDragGhostImage {
public:
    CDragGhostImage();
    virtual ~CDragGhostImage();
    CDragGhostImage(const CDragGhostImage&) = delete;
    CDragGhostImage& operator=(const CDragGhostImage&) = delete;

    // Moves the shown picture so that its hot spot is at (x, y).
    virtual void DragMove(int x, int y);
    // Hides the picture; 0 without one.
    virtual int DragLeave(QWidget* lock);
    // Deletes the picture, ends the drag and forgets positions and rectangles.
    virtual void Reset();
    // Shows the frame for the drag point (x, y): non-zero when the picture is shown.
    virtual int ShowAt(QWidget* lock, int x, int y, const CRect& clip, const CRect& content);
    virtual void MoveToLast();
    // Stores the point; true when it differs from the stored one.
    virtual bool SetPosition(QPoint point);
    virtual QPoint GetHotSpot(int width, int height) const;
    // Fills a 4-byte-per-pixel buffer (rows top to bottom) with the frame in `color` over grey
    // 211; the right and bottom sides only when asked.
    virtual void FillImage(std::uint8_t* buffer, int width, int height, bool rightEdge, bool bottomEdge,
                           std::uint32_t color, int thickness) const;

    // A frame whose size differs by more than a pixel resets the picture first (while the
    // pick tool's reset switch is on).
    void SetFrameRect(const CRect& rect);
    const CRect& GetFrameRect() const { return m_rcFrame; }
    // As Reset, but the picture is kept.
    void ClearPositions();
    bool DiffersFrom(const CRect& rect, bool comparePosition) const;

    bool HasImage() const { return !m_image.isNull(); }
    const QImage& GetImage() const { return m_image; }
    // The shown picture's widget (null while none is shown) and how often it was built.
    QWidget* GetGhostWidget() const;
    int GetBuildCount() const { return m_nBuilds; }
    // The pick tool's switch: a frame-size change resets the picture (on at load).
    static void SetResetOnSizeChange(bool reset);

    QPoint m_ptHotSpot{0, 0};
    QPoint m_ptLast{-100000, -100000};
    QPoint m_ptDrag{-100000, -100000};
    // Set by the owner after a successful ShowAt.
    bool m_bDragging = false;
    std::uint32_t m_crFrame = 0xFFFFFF;
    int m_nFrameWidth = 1;
    CRect m_rcFrame;
    CRect m_rcLast;

private:
    void BeginDrag(QWidget* lock, int x, int y);
    void EndDrag();

    QImage m_image;
    class CGhostWidget;
    // Goes with the lock window when that is destroyed first.
    QPointer<QWidget> m_widget;
    int m_nBuilds = 0;
};
