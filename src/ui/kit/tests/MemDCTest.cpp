// Drawing through CMemDC gives the same picture as drawing straight onto the target.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "ui/kit/MemDC.h"

namespace {

// A background that shows whether the copy kept it: a gradient of stripes.
QImage Background() {
    QImage image(48, 40, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 5, y * 6, (x + y) % 2 ? 40 : 220));
    return image;
}

void SetUpTarget(QPainter& painter) {
    painter.setPen(QColor(10, 120, 30));
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setBrush(QColor(200, 30, 30));
}

// The scene uses the painter's pen, brush and font as they come.
void DrawScene(QPainter& painter) {
    painter.drawRect(QRect(12, 7, 6, 5));
    painter.drawText(QPoint(12, 22), QStringLiteral("Ab"));
    painter.drawLine(QPoint(11, 24), QPoint(28, 15));
}

} // namespace

TEST(MemDC, DrawingThroughItEqualsDrawingStraight) {
    struct Case {
        const char* name;
        QPoint translation;
    };
    for (const Case& c : {Case{"plain", QPoint(0, 0)}, Case{"translated target", QPoint(6, 4)}}) {
        QImage straight = Background();
        {
            QPainter painter(&straight);
            SetUpTarget(painter);
            painter.translate(c.translation);
            DrawScene(painter);
        }
        QImage buffered = Background();
        {
            QPainter painter(&buffered);
            SetUpTarget(painter);
            painter.translate(c.translation);
            CMemDC memory(&painter, QRect(10, 5, 20, 20), true);
            ASSERT_EQ(memory.GetError(), 0);
            DrawScene(*memory.GetPainter());
        }
        EXPECT_EQ(buffered, straight) << c.name;
    }
}

TEST(MemDC, NothingReachesTheTargetBeforeItEndsAndAnEmptyRectangleCopiesNothing) {
    QImage target = Background();
    const QImage before = target;
    QPainter painter(&target);
    {
        CMemDC empty(&painter, QRect(5, 5, 0, 0), false);
        empty->fillRect(QRect(0, 0, 40, 40), Qt::black);
    }
    {
        CMemDC memory(&painter, QRect(0, 0, 10, 10), false);
        memory->fillRect(QRect(0, 0, 10, 10), Qt::black);
        EXPECT_EQ(target, before);
    }
    painter.end();
    EXPECT_EQ(QColor(target.pixel(9, 9)), QColor(Qt::black));
    EXPECT_EQ(target.pixel(10, 10), before.pixel(10, 10));
}
