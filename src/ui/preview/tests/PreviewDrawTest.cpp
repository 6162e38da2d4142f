// Paints of the view rendered into an image: the empty view, the picture at 200 %, a paint
// held back while a render runs, the crop mask, the guide grid, the measuring points, the
// drop hint and the areas the high-resolution path is asked for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <set>

#include "ui/preview/CropTracker.h"
#include "ui/preview/OverlayerImage.h"

#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

class CFullScreenWindow : public CFakePreviewWindow {
public:
    bool IsFullScreen() override { return m_fullScreen; }
    void RaiseFullScreenWindow() override { ++m_raises; }
    bool m_fullScreen = false;
    int m_raises = 0;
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
        rig.window.m_raises = 0;
        const QImage image = Paint(rig.view);
        // A full-screen paint brings the full-screen window to the top.
        EXPECT_EQ(rig.window.m_raises > 0, fullScreen);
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


// Fills the view's off-screen picture (width x height at 1:1 with the image area).
void FillPicture(CPreview& view, int width, int height, QRgb colour) {
    view.m_bHasImage = true;
    view.m_rcOffscreen = CRect(0, 0, width, height);
    ASSERT_TRUE(view.m_ImageDIB.SetSize(width, height));
    auto* pixels = reinterpret_cast<QRgb*>(view.m_ImageDIB.GetPixels());
    for (int i = 0; i < width * height; ++i)
        pixels[i] = colour;
}

TEST(PreviewDrawTest, TheCropMaskFillsOrDimsWhatLiesOutsideTheCropFrame) {
    DrawRig rig;
    CFakeDrawSettings settings;
    CPreviewNeighbours neighbours;
    neighbours.drawSettings = &settings;
    rig.view.SetNeighbours(neighbours);
    FillPicture(rig.view, 200, 100, qRgb(0, 0, 0));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            GeneratedPixel(x, y, rig.view.m_ImageDIB.GetPixels() + (y * 200 + x) * 4);
    ASSERT_NE(rig.view.m_pCropTracker, nullptr);
    rig.view.m_pCropTracker->m_rect = CRect(50, 25, 150, 75);
    rig.view.m_ImageDIB.m_bCropMask = true;
    const QImage source = rig.view.m_ImageDIB.AsQImage().copy();
    auto inside = [](int x, int y) { return x >= 50 && x < 150 && y >= 25 && y < 75; };

    QImage image = Paint(rig.view);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(image.pixel(x, y), inside(x, y) ? source.pixel(x, y) : qRgb(248, 248, 248)) << x << "," << y;

    // Dimmed instead: a colour outside keeps 100/255 of itself.
    settings.m_settings.dimOutsideCrop = true;
    FillPicture(rig.view, 200, 100, qRgb(200, 100, 50));
    image = Paint(rig.view);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(image.pixel(x, y), inside(x, y) ? qRgb(200, 100, 50) : qRgb(78, 39, 20)) << x << "," << y;
    EXPECT_EQ(image.pixel(250, 150), qRgb(255, 255, 255));

    // Enlarged to 200 %, the mask still meets the frame at view pixels.
    settings.m_settings.dimOutsideCrop = false;
    FillPicture(rig.view, 100, 50, qRgb(200, 100, 50));
    image = Paint(rig.view);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(image.pixel(x, y), inside(x, y) ? qRgb(200, 100, 50) : qRgb(248, 248, 248)) << x << "," << y;
}

class CFixedGridSpacing : public IPreviewGridSpacing {
public:
    CGridSpacing GetGridSpacing() override { return m_spacing; }
    void SetGridSpacing(const CGridSpacing& spacing) override { m_spacing = spacing; }
    CGridSpacing m_spacing;
};

TEST(PreviewDrawTest, TheGridDividesTheZoomedImageOrFollowsExplicitCellSizes) {
    CFullScreenWindow window;
    CPreview view(&window);
    view.resize(400, 300);
    view.SetScrollSizes(300, 200);
    view.m_rcImage = CRect(0, 0, 300, 200);
    view.show();
    QCoreApplication::processEvents();
    CFakeDrawSettings settings;
    settings.m_settings.gridShown = true;
    settings.m_settings.gridColour = 0x0000FF;
    CFixedGridSpacing spacing;
    CPreviewNeighbours neighbours;
    neighbours.drawSettings = &settings;
    neighbours.gridSpacing = &spacing;
    view.SetNeighbours(neighbours);
    FillPicture(view, 300, 200, qRgb(0, 0, 0));
    const QRgb red = qRgb(255, 0, 0);
    // The image area's columns and rows that are red from edge to edge; no stray red pixel.
    auto lines = [&](const QImage& image, std::set<int>& columns, std::set<int>& rows) {
        columns.clear();
        rows.clear();
        for (int x = 0; x < 300; ++x) {
            int count = 0;
            for (int y = 0; y < 200; ++y)
                count += image.pixel(x, y) == red;
            if (count == 200)
                columns.insert(x);
        }
        for (int y = 0; y < 200; ++y) {
            int count = 0;
            for (int x = 0; x < 300; ++x)
                count += image.pixel(x, y) == red;
            if (count == 300)
                rows.insert(y);
        }
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                if (image.pixel(x, y) == red) {
                    ASSERT_TRUE(columns.count(x) || rows.count(y)) << x << "," << y;
                }
    };
    std::set<int> columns, rows;
    settings.m_settings.gridLines = 2;
    const QImage two = Paint(view);
    lines(two, columns, rows);
    EXPECT_EQ(columns, (std::set<int>{67, 133, 200, 267}));
    EXPECT_EQ(rows, (std::set<int>{67, 133}));
    for (int count : {0, 1}) {
        settings.m_settings.gridLines = count;
        EXPECT_EQ(Paint(view), two) << count;
    }
    settings.m_settings.gridLines = 100;
    lines(Paint(view), columns, rows);
    EXPECT_TRUE(columns.empty());
    EXPECT_TRUE(rows.empty());

    settings.m_settings.gridLines = 2;
    spacing.m_spacing = CGridSpacing{true, 50, 40};
    lines(Paint(view), columns, rows);
    EXPECT_EQ(columns, (std::set<int>{50, 100, 150, 200, 250}));
    EXPECT_EQ(rows, (std::set<int>{40, 80, 120, 160}));
    // Hidden, the grid draws nothing.
    settings.m_settings.gridShown = false;
    lines(Paint(view), columns, rows);
    EXPECT_TRUE(columns.empty() && rows.empty());
}

TEST(PreviewDrawTest, AMeasuringPointShowsItsIconAndNumberAtTheZoom) {
    DrawRig rig;
    CSolidIconSource icons;
    SetResourceImageSource(&icons);
    CFakeColorInfo info;
    info.m_points = {{100.0f, 50.0f}};
    CPreviewNeighbours neighbours;
    neighbours.colorInfo = &info;
    rig.view.SetNeighbours(neighbours);
    FillPicture(rig.view, 200, 100, qRgb(0, 0, 0));
    rig.view.m_fZoom = 500.0f;
    rig.view.m_bShowMarkers = true;
    const QImage image = Paint(rig.view);
    SetResourceImageSource(nullptr);
    int textLeft = 1000, textTop = 1000, textPixels = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool icon = x >= 42 && x <= 57 && y >= 17 && y <= 32;
            const QRgb pixel = image.pixel(x, y);
            ASSERT_EQ(pixel == qRgb(0, 255, 0), icon) << x << "," << y;
            if (!icon && pixel != qRgb(0, 0, 0)) {
                textLeft = std::min(textLeft, x);
                textTop = std::min(textTop, y);
                ++textPixels;
            }
        }
    EXPECT_GT(textPixels, 0);
    EXPECT_GE(textLeft, 60);
    EXPECT_LE(textLeft, 64);
    EXPECT_GE(textTop, 17);
    // Without the switch no point is drawn.
    rig.view.m_bShowMarkers = false;
    EXPECT_EQ(Paint(rig.view).pixel(50, 25), qRgb(0, 0, 0));
}

// The overlay picture goes over the painted picture, but not over newly scanned lines, not
// over a low-resolution paint in full screen (the picture is centred there, the overlay is
// placed on the image rectangle) and not when the paint is held back.
TEST(PreviewDrawTest, TheOverlayIsPaintedOverThePictureButNotInFullScreenNorOverScannedLines) {
    DrawRig rig;
    FillPicture(rig.view, 200, 100, qRgb(200, 0, 0));
    QImage white(100, 50, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString path = QDir::temp().filePath(QStringLiteral("vantrel_draw_overlay.png"));
    ASSERT_TRUE(white.save(path, "PNG"));
    rig.view.m_nOverlayOpacity = 255;
    ASSERT_TRUE(rig.view.LoadOverlayImage(path.toStdU16String(), true));
    ASSERT_NE(rig.view.GetOverlay(), nullptr);
    Paint(rig.view);
    // Placed in the middle of the 200 x 100 image rectangle; in full screen the picture lies
    // at (50, 50, 250, 150) of the 300 x 200 view, below the overlay's top rows.
    const CRect placed = rig.view.GetOverlay()->m_rcOverlay;
    ASSERT_EQ(placed, CRect(50, 25, 150, 75));
    const struct {
        const char* what;
        bool fullScreen;
        bool scannedLines;
        bool doNotDraw;
        QPoint at;
        QRgb expected;
    } cases[] = {
        {"in a window", false, false, false, {100, 50}, qRgb(255, 255, 255)},
        {"in full screen", true, false, false, {100, 40}, qRgb(0, 0, 0)},
        {"in full screen, the picture's middle", true, false, false, {150, 100}, qRgb(200, 0, 0)},
        {"over scanned lines", false, true, false, {100, 50}, qRgb(200, 0, 0)},
        {"held back", false, false, true, {100, 50}, qRgb(255, 0, 255)},
    };
    for (const auto& c : cases) {
        rig.window.m_fullScreen = c.fullScreen;
        rig.view.m_bDrawScannedLines = c.scannedLines;
        rig.view.SetDoNotDraw(c.doNotDraw);
        const QImage image = Paint(rig.view);
        EXPECT_EQ(image.pixel(c.at), c.expected) << c.what;
    }
    rig.view.SetDoNotDraw(false);
    rig.window.m_fullScreen = false;
}

TEST(PreviewDrawTest, TheDropHintIsWrittenOnlyInOverlayModeWithoutAnOverlay) {
    DrawRig rig;
    auto hinted = [&] {
        const QImage image = Paint(rig.view);
        int changed = 0;
        for (int y = 1; y < 99; ++y)
            for (int x = 1; x < 199; ++x)
                changed += image.pixel(x, y) != qRgb(100, 100, 100);
        for (int y = 0; y < 200; ++y)
            for (int x = 200; x < 300; ++x)
                EXPECT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
        return changed;
    };
    EXPECT_EQ(hinted(), 0);
    rig.view.m_bOverlayMode = true;
    EXPECT_GT(hinted(), 0);
}

// A preview window whose real-time updater may be feeding the monitor.
class CUpdatingWindow : public CFakePreviewWindow {
public:
    bool HasRealTimeUpdater() override { return true; }
    bool IsUpdaterActive() override { return m_active; }
    bool m_active = false;
};

TEST(PreviewDrawTest, HighResolutionPaintsAskForAtLeastSixteenPixelsInsideTheVisibleArea) {
    CUpdatingWindow window;
    CPreview view(&window);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(400, 300);
    view.show();
    QCoreApplication::processEvents();
    view.SetScrollSizes(800, 600);
    view.m_rcImage = CRect(0, 0, 800, 600);
    auto handler = std::make_shared<CRecordingBufferHandler>();
    view.SetHiresObjects(ConverterOf(CXRect(0, 0, 800, 600), CXRect(0, 0, 800, 600)), handler);
    FillPicture(view, 400, 300, qRgb(1, 2, 3));
    view.m_rcOffscreen = CRect(0, 0, 100, 75);
    view.m_bHiresMode = true;
    ASSERT_TRUE(view.IsHiresActive());
    QImage canvas(400, 300, QImage::Format_RGB32);
    QPainter painter(&canvas);
    struct Case {
        CRect clip;
        CXRect asked;
    };
    const Case cases[] = {
        {CRect(10, 10, 15, 15), CXRect(10, 10, 26, 26)},
        {CRect(395, 10, 400, 15), CXRect(384, 10, 400, 26)},
    };
    for (const Case& c : cases) {
        handler->m_requests.clear();
        view.OnDraw(&painter, c.clip);
        ASSERT_FALSE(handler->m_requests.empty());
        EXPECT_EQ(handler->m_requests.back(), c.asked) << c.clip.left;
    }
    // While the real-time updater's feedback is active the paint asks for nothing.
    window.m_active = true;
    handler->m_requests.clear();
    view.OnDraw(&painter, CRect(10, 10, 15, 15));
    EXPECT_TRUE(handler->m_requests.empty());
    window.m_active = false;
    // An enlargement (a 200-pixel source shown 800 wide) redraws whole source pixels of 4.
    view.m_szHiresSource = QSize(200, 150);
    EXPECT_EQ(view.GetHiresRedrawRect(CRect(10, 10, 15, 15)), CRect(8, 8, 28, 28));
    EXPECT_EQ(view.GetHiresRedrawRect(CRect(395, 10, 400, 15)), CRect(384, 8, 400, 28));
}

} // namespace
