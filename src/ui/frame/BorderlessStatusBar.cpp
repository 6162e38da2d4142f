#include "ui/frame/BorderlessStatusBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/frame/ToolWindow.h"

CBorderlessStatusBar::CBorderlessStatusBar(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SizeFDiagCursor);
    setMouseTracking(true);
}

bool CBorderlessStatusBar::IsInGripTriangle(QPoint point, QSize size) {
    return point.x() >= 0 && point.y() >= 0 && point.x() <= size.width() && point.y() <= size.height() &&
           point.y() >= point.x();
}

void CBorderlessStatusBar::DrawItem(QPainter& painter, const QRect& item) {
    // The system's rectangle: right and bottom one past the last pixel.
    const int right = item.left() + item.width();
    const int bottom = item.top() + item.height();
    painter.fillRect(item, palette().color(QPalette::Window));
    QWidget* owner = window();
    if (!owner || owner == this || owner->isMinimized() || !owner->isVisible() || owner->isMaximized())
        return;
    static constexpr int kDots[6][2] = {{3, 11}, {3, 7}, {3, 3}, {7, 3}, {7, 7}, {11, 3}};
    for (const auto& dot : kDots)
        painter.fillRect(QRect(right - dot[0], bottom - dot[1], 2, 2), Qt::white);
    const QColor shadow = palette().color(QPalette::Dark);
    for (const auto& dot : kDots)
        painter.fillRect(QRect(right - dot[0] - 1, bottom - dot[1] - 1, 2, 2), shadow);
}

void CBorderlessStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawItem(painter, rect());
}

void CBorderlessStatusBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && IsInGripTriangle(event->position().toPoint(), size())) {
        update();
        if (auto* tool = dynamic_cast<CToolWindow*>(window())) {
            tool->StartGripResize();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}
