// Paints of the view rendered into an image: the empty view, the picture at 200 % and a
// paint held back while a render runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

class CFullScreenWindow : public CFakePreviewWindow {
public:
    bool IsFullScreen() override { return m_fullScreen; }
    bool m_fullScreen = false;
};

// What one paint of the whole viewport draws over a magenta canvas.
QImage Paint(CPreview& view) {
    QImage canvas(view.viewport()->size(), QImage::Format_RGB32);
    canvas.fill(Qt::magenta);
    view.viewport()->render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    return canvas;
}

struct DrawRig {
    DrawRig() : view(&window) {
        view.resize(300, 200);
        view.SetScrollSizes(200, 100);
        view.m_rcImage = CRect(0, 0, 200, 100);
        view.show();
        QCoreApplication::processEvents();
    }
    CFullScreenWindow window;
    CPreview view;
};

TEST(PreviewDrawTest, AnEmptyViewPaintsGreyInsideAFocusFrameAndWhiteOutside) {
    DrawRig rig;
    ASSERT_EQ(rig.view.viewport()->size(), QSize(300, 200));
    for (bool fullScreen : {false, true}) {
        rig.window.m_fullScreen = fullScreen;
        const QImage image = Paint(rig.view);
        const QRgb outside = fullScreen ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (x >= 1 && x <= 198 && y >= 1 && y <= 98) {
                    ASSERT_EQ(pixel, qRgb(100, 100, 100)) << x << "," << y;
                } else if (x > 199 || y > 99) {
                    ASSERT_EQ(pixel, outside) << x << "," << y;
                }
            }
    }
}

TEST(PreviewDrawTest, ThePictureIsStretchedPixelForPixelAtTwoHundredPercent) {
    DrawRig rig;
    rig.view.m_bHasImage = true;
    rig.view.m_rcOffscreen = CRect(0, 0, 100, 50);
    ASSERT_TRUE(rig.view.m_ImageDIB.SetSize(100, 50));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            GeneratedPixel(x, y, rig.view.m_ImageDIB.GetPixels() + (y * 100 + x) * 4);
    const QImage image = Paint(rig.view);
    const QImage source = rig.view.m_ImageDIB.AsQImage();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    ASSERT_EQ(image.pixel(2 * x + i, 2 * y + j), source.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(image.pixel(250, 150), qRgb(255, 255, 255));

    // While a render runs (do-not-draw) a paint changes no pixel.
    rig.view.SetDoNotDraw(true);
    const QImage held = Paint(rig.view);
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 300; x += 7)
            ASSERT_EQ(held.pixel(x, y), qRgb(255, 0, 255)) << x << "," << y;
}

} // namespace
