// The busy animation control: frame delays, one thread however often it is started, frames
// painted while it runs and the background once it stopped.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include "ui/preview/GifAnimation.h"

namespace {

using Bytes = QByteArray;

// One 2 x 1 image of colours a and b (3-bit literal codes: clear, a, b, end).
void AddImage(Bytes& gif, int a, int b, int delayHundredths) {
    if (delayHundredths >= 0)
        gif.append(Bytes::fromRawData("\x21\xF9\x04\x00", 4))
            .append(char(delayHundredths))
            .append(char(0))
            .append(char(0))
            .append(char(0));
    gif.append(Bytes::fromRawData("\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02", 12));
    const unsigned codes = 4u | (unsigned(a) << 3) | (unsigned(b) << 6) | (5u << 9);
    gif.append(char(codes & 0xFF)).append(char(codes >> 8)).append(char(0));
}

// A picture of two pixels with a global table red, green, blue, white.
std::u16string SaveGif(const QString& name, int frames) {
    Bytes gif("GIF89a\x02\x00\x01\x00\x81\x00\x00", 13);
    gif.append(Bytes::fromRawData("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
    AddImage(gif, 0, 1, 5);
    for (int i = 1; i < frames; ++i)
        AddImage(gif, 2, 3, -1);
    gif.append(char(0x3B));
    const QString path = QDir::temp().filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(gif);
    return path.toStdU16String();
}

TEST(GifAnimationTest, PlaysItsFramesOnOneThreadAndStops) {
    ANIMATION::CGifAnimation control;
    control.resize(2, 1);
    control.show();
    ASSERT_EQ(control.LoadGif(SaveGif("vantrel_busy.gif", 2)), 2);
    EXPECT_EQ(control.GetFrameDelayMs(0), 120);
    EXPECT_EQ(control.GetFrameDelayMs(1), ANIMATION::CGifAnimation::kDefaultDelayMs);
    control.StartAnimation();
    control.StartAnimation();
    EXPECT_EQ(control.GetStartCount(), 1);
    EXPECT_TRUE(control.IsAnimating());
    QImage shown;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shown = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
        return control.GetCurrentFrame() == 1 && shown.pixel(0, 0) == qRgb(0, 0, 255);
    }, 5000));
    EXPECT_EQ(shown.pixel(1, 0), qRgb(255, 255, 255));
    control.StopAnimation();
    EXPECT_FALSE(control.IsAnimating());
    EXPECT_EQ(control.GetCurrentFrame(), 0);
    const QImage stopped = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(stopped.pixelColor(0, 0), control.palette().color(QPalette::Button));
    control.StopAnimation();
    control.StartAnimation();
    EXPECT_EQ(control.GetStartCount(), 2);
}

TEST(GifAnimationTest, OneFrameOrNoPictureNeverStarts) {
    ANIMATION::CGifAnimation control;
    ASSERT_EQ(control.LoadGif(SaveGif("vantrel_still.gif", 1)), 1);
    control.StartAnimation();
    EXPECT_FALSE(control.IsAnimating());
    EXPECT_EQ(control.LoadGif(u"/nonexistent/busy.gif"), 0);
    control.StartAnimation();
    EXPECT_EQ(control.GetStartCount(), 0);
}

} // namespace
