// A preview scan as a person watches it: the simulated film scanner's lines reach the view
// band by band through the image data's draw callback, which the window installs. After each
// band the screen shows every row up to the band's end painted and every later row still
// empty; at the end the view equals the preview rendered afresh from the same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include "pipeline/ImageBuffer.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"

namespace preview_scan_bands_test {

struct SBand {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    QImage screen;
};

// What the screen shows of the view's client area (the platform's own window store, so only
// what was really repainted has changed).
QImage GrabView(QWidget& window, CPreview& view) {
    QWidget* viewport = view.viewport();
    const QPoint origin = viewport->mapTo(&window, QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.winId(), origin.x(), origin.y(), viewport->width(), viewport->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Equal within two levels per channel: the smooth stretch of a clipped band may round a
// blended row a little apart from the stretch of the whole picture (the pictures themselves
// are compared byte for byte).
bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

TEST(PreviewScanBands, TheScannedLinesAppearBandByBandAndEndAsTheRenderedPreview) {
    CScannerRoadRig road("Sindral 530", true);
    CPreviewWindow& window = *road.m_window;
    CImageData& data = *road.m_data;
    CPreview* view = window.GetPreview();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(data.GetPreviewDrawCallback()) << "the window installs the draw callback";

    if (!data.GetPreviewBuffer())
        data.AllocatePreviewBuffer();
    ASSERT_NE(data.GetPreviewBuffer(), nullptr);
    // The preview the scan will deliver: the scanner's preview request for the store.
    CScanner* scanner = data.GetDeviceScanner();
    const CScanSpec request = scanner->MakePreviewSpec(data.GetPreviewBuffer()->GetCapacity());
    const int width = static_cast<int>(request.GetWidth());
    const int height = static_cast<int>(request.GetHeight());
    ASSERT_EQ(scanner->GetPreviewWidth(), width);
    ASSERT_EQ(scanner->GetPreviewHeight(), height);
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 40);

    // The view waits for the scan: its picture sized to the preview, nothing shown yet.
    window.resize(1000, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view->ClearStoredPreview();
    ASSERT_TRUE(view->SetDimensions(width, height));
    view->SetOffscreenRect(CRect(0, 0, width, height));
    view->SetHasImage(false);
    view->FitToPage();
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    const CRect image = view->GetImageRectCopy();
    ASSERT_GT(image.Height(), 40);
    ASSERT_GT(image.Width(), 40);

    // Every band the image data reports is grabbed right after the window's repaint.
    std::vector<SBand> bands;
    const CImageData::DrawCallback installed = data.GetPreviewDrawCallback();
    data.SetPreviewDrawCallback([&](std::uint32_t first, std::uint32_t last) {
        installed(first, last);
        bands.push_back({first, last, GrabView(window, *view)});
    });
    CPreviewImageDIB& picture = view->GetImageDIB();
    std::int16_t status = 0;
    {
        std::lock_guard lock(picture.GetMutex());
        ASSERT_TRUE(picture.HasPixels());
        status = data.ScanAndRenderPreview(picture.GetPixels(), picture.GetRowBytes(), 0, 0);
    }
    data.SetPreviewDrawCallback(installed);
    EXPECT_TRUE(status == 0 || status == CImageData::kStatusEndOfData) << status;
    EXPECT_EQ(data.GetPreviewPixelCount(), request.GetPixelCount());
    ASSERT_GE(bands.size(), 2u) << "the lines arrive in several bands";
    const QImage scanned = GrabView(window, *view);

    // The same data rendered afresh into the picture and drawn whole.
    {
        std::lock_guard lock(picture.GetMutex());
        const std::size_t bytes = static_cast<std::size_t>(picture.GetRowBytes()) * height;
        const std::vector<std::uint8_t> scannedBits(picture.GetPixels(), picture.GetPixels() + bytes);
        ASSERT_TRUE(data.RenderPreview(picture.GetPixels(), picture.GetRowBytes(), false, data.GetPreviewRenderSource()));
        std::size_t differentBits = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            differentBits += scannedBits[i] != picture.GetPixels()[i];
        EXPECT_EQ(differentBits, 0u) << "the scanned picture is the rendered one";
    }
    view->SetHasImage(true);
    view->viewport()->repaint();
    const QImage rendered = GrabView(window, *view);

    // Inside the image, one pixel in from its edges (the empty area's dotted frame).
    const int left = image.left + 1;
    const int right = image.right - 2;
    const int top = image.top + 1;
    const int bottom = image.bottom - 2;
    const double scale = static_cast<double>(image.Height()) / height;
    const QRgb empty = qRgb(100, 100, 100);
    // The scanned picture is not the empty colour, so a row left empty is seen.
    int emptyLooking = 0;
    for (int y = top; y <= bottom; ++y)
        emptyLooking += rendered.pixel((left + right) / 2, y) == empty;
    ASSERT_LT(emptyLooking, (bottom - top) / 10);

    std::uint32_t previousLast = 0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const SBand& band = bands[b];
        SCOPED_TRACE(testing::Message() << "band " << b << " lines " << band.first << "-" << band.last);
        EXPECT_GE(band.last, previousLast) << "bands in order";
        EXPECT_LE(band.first, previousLast + 1);
        previousLast = band.last;
        // The band's end on the screen; a row either side may be blended.
        const int end = image.top + static_cast<int>(std::lround((band.last + 1) * scale));
        int wrongPainted = 0;
        int wrongEmpty = 0;
        for (int y = top; y <= bottom; ++y) {
            if (std::abs(y - end) <= 2)
                continue;
            for (int x = left; x <= right; ++x) {
                const QRgb shown = band.screen.pixel(x, y);
                if (y < end)
                    wrongPainted += !Near(shown, rendered.pixel(x, y));
                else
                    wrongEmpty += shown != empty;
            }
        }
        EXPECT_EQ(wrongPainted, 0) << "rows above the band's end are painted";
        EXPECT_EQ(wrongEmpty, 0) << "rows below it are still empty";
    }
    EXPECT_EQ(previousLast + 1, static_cast<std::uint32_t>(height)) << "the last band ends the picture";

    // At the end the view shows what rendering the preview afresh shows.
    int different = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            different += !Near(scanned.pixel(x, y), rendered.pixel(x, y));
    EXPECT_EQ(different, 0);
    window.hide();
}

} // namespace preview_scan_bands_test
