// Transparent bitmaps, the size and duration formats, the target border and the notifying
// slider.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include "ui/frame/NotifySliderCtrl.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/frame/TargetBorder.h"
#include "ui/frame/TransparentBitmap.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"

#include "FrameTestSupport.h"

TEST(NumberFormatTest, MegabytesAndHoursMinutesSeconds) {
    const std::pair<std::uint32_t, const char*> megabytes[] = {
        {0, "0.00"}, {1572864, "1.50"}, {4294967295u, "4096.00"}, {2147483648u, "2048.00"}, {1048575, "1.00"}};
    for (const auto& [bytes, text] : megabytes)
        EXPECT_EQ(FormatMegabytes(bytes), QString::fromUtf8(text)) << bytes;
    const std::pair<int, const char*> durations[] = {
        {3661, "01:01:01"}, {59, "00:00:59"}, {360000, "100:00:00"}, {0, "00:00:00"}, {86399, "23:59:59"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(FormatHMS(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(TransparentBitmapTest, TheKeyColourLeavesTheTargetAsItWas) {
    QPixmap bitmap(4, 4);
    bitmap.fill(Qt::red);
    {
        QPainter painter(&bitmap);
        painter.fillRect(1, 1, 2, 2, QColor(255, 0, 255));
    }
    QImage target(6, 6, QImage::Format_RGB32);
    target.fill(Qt::blue);
    {
        QPainter painter(&target);
        DrawTransparentBitmap(painter, bitmap, 1, 1, 0xFF00FF);
    }
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool drawnRed = x >= 1 && x <= 4 && y >= 1 && y <= 4 && !(x >= 2 && x <= 3 && y >= 2 && y <= 3);
            EXPECT_EQ(target.pixel(x, y), drawnRed ? qRgb(255, 0, 0) : qRgb(0, 0, 255)) << x << "," << y;
        }
    }

    // All of the key colour: nothing changes; none of it: a plain copy.
    QPixmap magenta(4, 4);
    magenta.fill(QColor(255, 0, 255));
    QImage untouched(4, 4, QImage::Format_RGB32);
    untouched.fill(Qt::green);
    const QImage before = untouched;
    {
        QPainter painter(&untouched);
        DrawTransparentBitmap(painter, magenta, 0, 0, 0xFF00FF);
    }
    EXPECT_EQ(untouched, before);
    {
        QPainter painter(&untouched);
        DrawTransparentBitmap(painter, bitmap, 0, 0, 0x00FF00); // green is the key, none in it
    }
    EXPECT_EQ(untouched.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(untouched.pixel(1, 1), qRgb(255, 0, 255));

    // A scaled painter draws the bitmap's size in its logical units.
    QImage scaled(8, 8, QImage::Format_RGB32);
    scaled.fill(Qt::blue);
    {
        QPainter painter(&scaled);
        painter.scale(2, 2);
        DrawTransparentBitmap(painter, bitmap, 0, 0, 0xFF00FF);
    }
    EXPECT_EQ(scaled.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(scaled.pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_EQ(scaled.pixel(4, 4), qRgb(0, 0, 255));
}

TEST(TargetBorderTest, FramesItsTargetAndMovesOnlyWhenTheTargetMoved) {
    QWidget parent;
    parent.resize(200, 120);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Button, Qt::gray);
    parent.setPalette(palette);
    QWidget target(&parent);
    target.setGeometry(40, 30, 100, 50);
    CTargetBorder border;
    border.SetTarget(&target);
    border.SetBorderWidth(2);
    EXPECT_TRUE(border.UpdatePosition(nullptr));
    EXPECT_EQ(border.parentWidget(), &parent);
    EXPECT_EQ(border.geometry(), QRect(38, 28, 104, 54));
    EXPECT_FALSE(border.UpdatePosition(nullptr));

    target.hide(); // what a person sees is the frame alone
    border.ShowBorder(nullptr, false);
    parent.show();
    EXPECT_TRUE(border.isVisible());
    const QImage seen = parent.grab().toImage();
    EXPECT_EQ(seen.pixel(38 + 2, 28 + 2), qRgb(0, 0, 0));
    EXPECT_EQ(seen.pixel(38 + 2, 28 + 30), qRgb(0, 0, 0));
    EXPECT_EQ(seen.pixel(38 + 101, 28 + 30), qRgb(0, 0, 0));
    EXPECT_EQ(seen.pixel(38, 28), qRgb(255, 255, 255));
    EXPECT_EQ(seen.pixel(38 + 50, 28 + 27), qRgb(255, 255, 255));

    // Erasing paints the frame in the button face.
    border.HideBorder(nullptr);
    EXPECT_EQ(parent.grab().toImage().pixel(38 + 2, 28 + 30), QColor(Qt::gray).rgb());

    // Moved target: the border follows, and keeps its erasing state.
    target.move(10, 10);
    EXPECT_TRUE(border.UpdatePosition(nullptr));
    EXPECT_EQ(border.geometry(), QRect(8, 8, 104, 54));
    EXPECT_TRUE(border.IsErasing());

    // A border that cannot paint draws with the painter it was given.
    CTargetBorder hidden;
    hidden.resize(20, 20);
    QImage direct(20, 20, QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        QPainter painter(&direct);
        hidden.Redraw(&painter);
    }
    EXPECT_EQ(direct.pixel(1, 5), qRgb(0, 0, 0));
    EXPECT_FALSE(CTargetBorder::IsBorderPainted());
}

// The border made before its target, as a window makes it before the controls it frames: the
// target is above it, and the frame, on the target's own edge, still has to be seen.
TEST(TargetBorderTest, TheFrameIsSeenOverATargetMadeAfterTheBorder) {
    QWidget parent;
    parent.resize(200, 120);
    CTargetBorder border(&parent);
    QWidget target(&parent);
    target.setGeometry(40, 30, 100, 50);
    target.setAutoFillBackground(true);
    QPalette palette = target.palette();
    palette.setColor(QPalette::Window, Qt::blue);
    target.setPalette(palette);
    border.SetTarget(&target);
    parent.show();
    border.ShowBorder(nullptr, true);
    const QImage seen = parent.grab().toImage();
    // Width 1: the outline runs along the target's outermost pixels.
    for (const QPoint point : {QPoint(40, 30), QPoint(90, 30), QPoint(139, 55), QPoint(90, 79), QPoint(40, 55)})
        EXPECT_EQ(seen.pixel(point), qRgb(0, 0, 0)) << point.x() << "," << point.y();
    EXPECT_EQ(seen.pixel(90, 55), qRgb(0, 0, 255));
    // Framing another target moves the frame there; the first shows its own colour again.
    QWidget other(&parent);
    other.setGeometry(150, 30, 40, 40);
    border.SetTarget(&other);
    border.ShowBorder(nullptr, true);
    const QImage moved = parent.grab().toImage();
    EXPECT_EQ(moved.pixel(40, 55), qRgb(0, 0, 255));
    EXPECT_EQ(moved.pixel(150, 50), qRgb(0, 0, 0));
}

TEST(NotifySliderTest, AReleaseSendsTheSliderToItsParent) {
    CMessageSink parent;
    auto* slider = new CNotifySliderCtrl(Qt::Horizontal, &parent);
    slider->resize(100, 20);
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    QTest::mouseClick(slider, Qt::RightButton, Qt::NoModifier, QPoint(50, 10));
    QTest::keyClick(slider, Qt::Key_Right);
    // Handled before the release returns, with no event loop run in between.
    const auto wParam = reinterpret_cast<std::uintptr_t>(slider);
    EXPECT_EQ(parent.m_messages, (std::vector<CRecordedMessage>{{kSliderReleasedMessage, wParam, 0},
                                                                {kSliderReleasedMessage, wParam, 0}}));
}

TEST(SpinRangeTest, TheDialogItemFunctionSetsTheNotifyingSpinControlsRange) {
    QWidget dialog;
    auto* spin = new CNotifySpinButtonCtrl(&dialog);
    SetDlgItemId(spin, 1200);
    SetItemSpinRange(&dialog, 1200, 5, 9);
    spin->SetPos32(100);
    EXPECT_EQ(spin->GetPos32(), 9);
    spin->SetPos32(-100);
    EXPECT_EQ(spin->GetPos32(), 5);
}
