// The splash window: its picture, its size with a text line, and its end by a key, a click or
// the display timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include "ui/frame/SplashWnd.h"
#include "ui/kit/ResourceImages.h"

#include "FrameTestSupport.h"

namespace {

void RunDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(SplashWndTest, AMissingPictureCreatesNoWindow) {
    SetResourceImageSource(nullptr);
    CSplashWnd splash(1000);
    EXPECT_FALSE(splash.Create());
    EXPECT_FALSE(splash.IsCreated());
    EXPECT_EQ(splash.GetDisplayTimer(), 0);
    EXPECT_FALSE(splash.isVisible());
}

TEST(SplashWndTest, APictureWithATextLineIsFourteenPixelsTaller) {
    CSolidImages images;
    CSplashWnd plain(1000);
    ASSERT_TRUE(plain.Create());
    EXPECT_EQ(images.m_names, std::vector<std::string>{"430"});
    EXPECT_EQ(plain.size(), QSize(16, 16));
    EXPECT_EQ(plain.GetDisplayTimer(), CSplashWnd::kDisplayTimerId);
    EXPECT_TRUE(plain.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(plain.windowFlags() & Qt::FramelessWindowHint);
    // What a person sees is the picture.
    plain.show();
    EXPECT_EQ(plain.grab().toImage().pixelColor(8, 8), CSolidImages::ColorOfName(QStringLiteral("430")));

    CSplashWnd withText(1000);
    withText.SetText(QStringLiteral("Loading..."));
    ASSERT_TRUE(withText.Create());
    EXPECT_EQ(withText.size(), QSize(16, 30));
}

TEST(SplashWndTest, AKeyAClickOrTheTimerEndsIt) {
    CSolidImages images;
    for (int way = 0; way < 3; ++way) {
        QPointer<CSplashWnd> splash = new CSplashWnd(60000);
        ASSERT_TRUE(splash->Create());
        splash->show();
        if (way == 0)
            QTest::keyClick(splash.data(), Qt::Key_Space);
        else if (way == 1)
            QTest::mouseClick(splash.data(), Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
        else
            splash->OnDisplayTimer(); // what the display time's end does
        ASSERT_TRUE(splash) << way;
        EXPECT_TRUE(splash->IsClosed()) << way;
        EXPECT_EQ(splash->GetDisplayTimer(), 0) << way;
        EXPECT_FALSE(splash->isVisible()) << way;
        RunDeferredDeletes();
        EXPECT_FALSE(splash) << way;
    }
}
