// The off-screen layout for the current source, the sizes of the pictures and the shadow
// buffer, the rescale on zoom and the band that scanned lines repaint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <QImage>

#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "core/PlatformPtr.h"
#include "core/WindowsVersion.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

// The description of a source of width x height pixels at 2540 ppi (1000 pixels a cm).
void DescribeSource(CImageDescription& description, int width, int height, int rotation) {
    description.m_resolution = 2540;
    description.m_zoom = 100.0f;
    description.m_cropLeft = 0.0f;
    description.m_cropTop = 0.0f;
    description.m_cropRight = static_cast<float>(width) / 1000.0f;
    description.m_cropBottom = static_cast<float>(height) / 1000.0f;
    description.m_rotation = static_cast<std::int16_t>(rotation);
}

class WindowsVersionScope {
public:
    explicit WindowsVersionScope(int id) { SetWindowsVersionCache("test", id); }
    ~WindowsVersionScope() { SetWindowsVersionCache("test", 10); }
};

TEST(PreviewLayoutTest, TheDefaultLayoutIsKeptWhenTheNewOneLiesInsideIt) {
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "preview_frames";
    std::filesystem::create_directories(folder);
    CFileSpec spec;
    SetFileSpecFromPath(Utf8StringToWide(folder.string() + "/"), spec);
    CFrameManager frames(spec);
    // The holder's frames made square but one, of ratio 1.5.
    bool first = true;
    for (const auto& frame : frames.GetFrames()) {
        frame->fHeight = frame->fWidth8k0m * (first ? 1.5f : 1.0f);
        first = false;
    }
    SetFrameManager(&frames);
    ASSERT_NEAR(frames.GetLargestAspectRatio(), 1.5f, 1e-6f);
    // 900 wide and 748 x 1.5 high, each rounded up to 16.
    const CRect candidate(0, 0, 912, 1136);

    CFakeImageData data;
    DescribeSource(data.m_descriptionRecord, 800, 600, 0);
    CFakePreviewWindow window;
    window.m_data = &data;
    CPreview view(&window);
    view.RecalcLayout(false);
    // The candidate lies inside the fresh layout, which stays.
    EXPECT_EQ(view.m_rcLayout, CRect(0, 0, 3072, 2048));
    EXPECT_EQ(view.m_rcOffscreen, CRect(0, 0, 800, 600));
    // A smaller layout is replaced by the candidate.
    view.m_rcLayout = CRect(0, 0, 100, 100);
    view.RecalcLayout(false);
    EXPECT_EQ(view.m_rcLayout, candidate);
    SetFrameManager(nullptr);
    std::filesystem::remove_all(folder);
}

TEST(PreviewLayoutTest, ACameraPreviewLaysOutItsOwnSizeTurnedWithTheImage) {
    struct Case {
        int rotation;
        CRect layout;
        QSize hiresSource;
    };
    const Case cases[] = {
        {0, CRect(0, 0, 4000, 3008), QSize(4000, 3000)},
        {90, CRect(0, 0, 3008, 4000), QSize(3000, 4000)},
        {270, CRect(0, 0, 3008, 4000), QSize(3000, 4000)},
    };
    for (const Case& c : cases) {
        CFakeImageData data;
        DescribeSource(data.m_descriptionRecord, 400, 300, c.rotation);
        CFakeCaptureFlow flow;
        flow.m_previewWidth = 4000;
        flow.m_previewHeight = 3000;
        CFakePreviewWindow window;
        window.m_data = &data;
        window.m_flow = &flow;
        window.m_deviceType = 1;
        CPreview view(&window);
        view.SetHiresObjects(std::make_shared<CImageConverterOffscreenPC>(nullptr), nullptr);
        view.RecalcLayout(false);
        EXPECT_EQ(view.m_rcLayout, c.layout) << c.rotation;
        EXPECT_EQ(view.m_szHiresSource, c.hiresSource) << c.rotation;
        EXPECT_EQ(view.m_nLayoutRotation, c.rotation);
        // The renderer's source is the unturned preview.
        EXPECT_EQ(view.m_pOffscreenConverter->GetViewRect(), CXRect(0, 0, 4000, 3000)) << c.rotation;
    }
}

TEST(PreviewLayoutTest, OnTheOldSystemsTheOffscreenIsCutInStepsOfOnePercent) {
    WindowsVersionScope old(5);
    CFakeImageData data;
    DescribeSource(data.m_descriptionRecord, 5000, 4000, 0);
    CFakePreviewWindow window;
    window.m_data = &data;
    CPreview view(&window);
    view.RecalcLayout(false);
    EXPECT_EQ(view.m_rcOffscreen, CRect(0, 0, 2284, 1829));
    EXPECT_EQ(view.m_rcLayout, CRect(0, 0, 2284, 1829));
    // A picture within 16 MiB is kept as it is, even with a side above 4096.
    DescribeSource(data.m_descriptionRecord, 5000, 200, 0);
    view.RecalcLayout(false);
    EXPECT_EQ(view.m_rcOffscreen, CRect(0, 0, 5000, 200));
}

TEST(PreviewLayoutTest, SetDimensionsRefusesEmptySizesAndTheShadowBufferOnlyGrows) {
    CPreview view;
    EXPECT_FALSE(view.SetDimensions(0, 300));
    EXPECT_FALSE(view.SetDimensions(300, -1));
    EXPECT_FALSE(view.m_ImageDIB.HasPixels());
    ASSERT_TRUE(view.SetDimensions(640, 480));
    EXPECT_EQ(view.m_ImageDIB.GetBounds(), CRect(0, 0, 640, 480));
    EXPECT_EQ(view.m_ShadowImageDIB.GetBounds(), CRect(0, 0, 640, 480));
    ASSERT_NE(view.GetShadowBuffer(), nullptr);
    EXPECT_EQ(view.GetShadowBuffer()->GetSize(), 1228800u);
    ASSERT_TRUE(view.SetDimensions(320, 240));
    EXPECT_EQ(view.m_ImageDIB.GetBounds(), CRect(0, 0, 320, 240));
    EXPECT_EQ(view.GetShadowBuffer()->GetSize(), 1228800u);
}

TEST(PreviewLayoutTest, AHugeImageFailsItsAllocationsInsteadOfWrappingToASmallBlock) {
    GetHeadlessMessageBoxPresenter().TakeShown();
    CPreview view;
    // 70,000 x 70,000 x 4 bytes is far beyond what a block can hold: 32-bit arithmetic
    // would have wrapped it to about 2.4 GB.
    EXPECT_FALSE(view.SetDimensions(70000, 70000));
    EXPECT_FALSE(view.m_ImageDIB.HasPixels());
    EXPECT_EQ(view.m_ImageDIB.GetTotalBytes(), 19600000000ull);
    ASSERT_NE(view.GetShadowBuffer(), nullptr);
    EXPECT_EQ(view.GetShadowBuffer()->GetData(), nullptr);
    bool boxShown = false;
    for (const CMessageBoxRequest& box : GetHeadlessMessageBoxPresenter().TakeShown())
        boxShown |= box.m_text.find(u"AllocShadowBuffer Allocation of shadow buffer failed") != std::u16string::npos;
    EXPECT_TRUE(boxShown);
}

QImage GradientPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 3, y * 5, (x * y) & 255));
    return image;
}

TEST(PreviewLayoutTest, ResizeOffscreenRescalesTheOldPixelsAsAFastStretch) {
    CPreview view;
    view.m_bHasImage = true;
    ASSERT_TRUE(view.SetDimensions(64, 48));
    const QImage picture = GradientPicture(64, 48);
    for (int y = 0; y < 48; ++y)
        std::memcpy(view.m_ImageDIB.GetPixels() + y * 256, picture.constScanLine(y), 256);
    bool replaced = false;
    ASSERT_TRUE(view.ResizeOffscreen(CRect(0, 0, 128, 96), replaced));
    EXPECT_TRUE(replaced);
    ASSERT_EQ(view.m_ImageDIB.GetBounds(), CRect(0, 0, 128, 96));
    const QImage expected = picture.scaled(128, 96, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage actual = view.m_ImageDIB.AsQImage();
    for (int y = 0; y < 96; ++y)
        ASSERT_EQ(std::memcmp(actual.constScanLine(y), expected.constScanLine(y), 128 * 4), 0) << y;
    // Each old pixel became a 2 x 2 block.
    EXPECT_EQ(actual.pixel(5, 7), picture.pixel(2, 3));
    // The same rectangle again does nothing.
    EXPECT_TRUE(view.ResizeOffscreen(CRect(0, 0, 128, 96), replaced));
    EXPECT_FALSE(replaced);
}

// A new source size fits the zoom and the window's zoom text follows, also when the zoom
// is held.
TEST(PreviewLayoutTest, ANewImageSizeRefreshesTheZoomText) {
    CFakeImageData data;
    DescribeSource(data.m_descriptionRecord, 800, 600, 0);
    CFakePreviewWindow window;
    window.m_data = &data;
    CPreview view(&window);
    view.resize(400, 300);
    for (const bool keep : {false, true}) {
        view.m_bKeepZoom = keep;
        view.m_fZoom = 3000.0f;
        const int before = window.m_zoomLabels;
        view.UpdateImageSize(true);
        EXPECT_EQ(view.m_szImage, QSize(800, 600));
        EXPECT_GT(window.m_zoomLabels, before) << keep;
        EXPECT_EQ(view.m_fZoom != 3000.0f, !keep);
    }
    // Without the fit nothing is told.
    const int before = window.m_zoomLabels;
    view.UpdateImageSize(false);
    EXPECT_EQ(window.m_zoomLabels, before);
}

// An image the slide show rendered into the visible picture is shown as it is: the
// full-resolution mode ends, the crop frame goes, redrawing is on again and the shadow
// holds the same pixels for the fit that follows.
TEST(PreviewLayoutTest, ARenderedImageIsShownWithoutTheFullResolutionMode) {
    CFakeImageData data;
    DescribeSource(data.m_descriptionRecord, 800, 600, 0);
    CFakePreviewWindow window;
    window.m_data = &data;
    CPreview view(&window);
    SetWindowsVersionCache("test", 10);
    view.SetHiresMode(true);
    ASSERT_TRUE(view.IsHiresMode());
    ASSERT_TRUE(view.SetDimensions(64, 48));
    const QImage picture = GradientPicture(64, 48);
    for (int y = 0; y < 48; ++y)
        std::memcpy(view.m_ImageDIB.GetPixels() + y * 256, picture.constScanLine(y), 256);
    ASSERT_NE(view.m_pCropTracker, nullptr);
    view.m_pCropTracker->m_rect = CRect(4, 4, 40, 30);
    view.ShowRenderedImage(CRect(0, 0, 64, 48), 0);
    EXPECT_FALSE(view.IsHiresMode());
    EXPECT_TRUE(view.m_pCropTracker->m_rect.IsRectEmpty());
    EXPECT_TRUE(view.m_bHasImage);
    EXPECT_TRUE(view.m_bFitPending);
    EXPECT_TRUE(view.updatesEnabled());
    EXPECT_EQ(view.m_rcOffscreen, CRect(0, 0, 64, 48));
    ASSERT_EQ(view.m_ShadowImageDIB.GetBounds(), CRect(0, 0, 64, 48));
    EXPECT_EQ(std::memcmp(view.m_ShadowImageDIB.GetPixels(), view.m_ImageDIB.GetPixels(), 64 * 48 * 4), 0);
}

TEST(PreviewLayoutTest, ResizeOffscreenDoesNothingWithoutAnImage) {
    CPreview view;
    ASSERT_TRUE(view.SetDimensions(64, 48));
    bool replaced = true;
    EXPECT_TRUE(view.ResizeOffscreen(CRect(0, 0, 128, 96), replaced));
    EXPECT_FALSE(replaced);
    EXPECT_EQ(view.m_ImageDIB.GetBounds(), CRect(0, 0, 64, 48));
}

TEST(PreviewLayoutTest, ScannedLinesRepaintTheirBandByTheRotation) {
    struct Case {
        int rotation;
        CRect image;
        CRect offscreen;
        int first;
        int last;
        CRect band;
    };
    const Case cases[] = {
        {0, CRect(0, 0, 400, 300), CRect(0, 0, 800, 600), 0, 20, CRect(0, 0, 400, 10)},
        {180, CRect(0, 0, 400, 300), CRect(0, 0, 800, 600), 0, 20, CRect(0, 290, 400, 300)},
        {90, CRect(0, 0, 300, 400), CRect(0, 0, 600, 800), 0, 20, CRect(290, 0, 300, 400)},
        {270, CRect(0, 0, 300, 400), CRect(0, 0, 600, 800), 0, 20, CRect(0, 0, 10, 400)},
        // The one-pixel gap at the bottom is closed.
        {0, CRect(0, 0, 400, 300), CRect(0, 0, 800, 600), 0, 598, CRect(0, 0, 400, 300)},
    };
    for (const Case& c : cases) {
        CFakeImageData data;
        data.m_descriptionRecord.m_rotation = static_cast<std::int16_t>(c.rotation);
        CFakePreviewWindow window;
        window.m_data = &data;
        CPreview view(&window);
        view.m_rcImage = c.image;
        view.m_rcOffscreen = c.offscreen;
        EXPECT_EQ(view.ScannedLinesRect(c.first, c.last), c.band) << c.rotation << " " << c.last;
        view.InvalidateScannedLines(c.first, c.last);
        EXPECT_TRUE(view.m_bHasImage);
        EXPECT_TRUE(view.m_bDrawScannedLines);
        EXPECT_FALSE(view.GetDoNotDraw());
    }
}

} // namespace
