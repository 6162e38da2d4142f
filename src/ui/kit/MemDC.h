// CMemDC: flicker-free painting of owner-drawn lists, views and controls. Built on the stack
// over the target painter, it hands out a painter on an image of the covered rectangle that
// starts with the target's pen, brush, font, background and transform, so the caller draws
// in the target's own coordinates; when it ends the finished picture goes onto the target in
// one piece. A printer target is drawn on directly and nothing is copied at the end.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

class CMemDC {
public:
    // Covers the rectangle (target coordinates); with copyBackground the image starts with
    // what the target holds there (when the target paints on an image or a pixmap).
    CMemDC(QPainter* target, const QRect& rect, bool copyBackground);
    // Covers the target's clip region (its whole device without clipping); no background.
    explicit CMemDC(QPainter* target);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // The painter to draw with: the image's, or the printer target's own.
    QPainter* GetPainter();
    QPainter* operator->() { return GetPainter(); }
    // 0, or 1 when the image could not be made; drawing then has no visible effect.
    int GetError() const { return m_error; }
    bool IsMemoryMode() const { return m_memoryMode; }
    // The rectangle covered, in target coordinates.
    const QRect& GetRect() const { return m_rect; }

private:
    void Build(QPainter* target, const QRect& rect, bool copyBackground);

    QImage m_image;
    QPainter m_painter;
    QPainter* m_target = nullptr;
    QRect m_rect;        // target coordinates
    QRect m_deviceRect;  // device pixels
    bool m_memoryMode = true;
    int m_error = 0;
};
