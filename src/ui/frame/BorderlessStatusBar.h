// CBorderlessStatusBar: the 12 x 12 size grip in the lower right corner of a resizable tool
// window. It draws three rows of raised dots along its lower right edge (an empty corner
// while its window is maximised) and shows the diagonal resize cursor. A press in its lower
// right triangle asks the tool window to start a frame resize.
#pragma once

#include <QWidget>

class CBorderlessStatusBar : public QWidget {
public:
    static constexpr int kSize = 12;

    explicit CBorderlessStatusBar(QWidget* parent = nullptr);

    // Draws the grip into the item rectangle.
    void DrawItem(QPainter& painter, const QRect& item);
    // The grip hit rule: inside the grip (right and bottom edges included) and in its lower
    // right triangle (y >= x), grip coordinates.
    static bool IsInGripTriangle(QPoint point, QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
