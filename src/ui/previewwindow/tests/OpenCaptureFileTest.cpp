// A TIFF file opened into the preview window: the file scanner takes it and becomes the
// active source, and the view's image is the file, fitted to the view.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>
#include <cmath>
#include <functional>

#include <tiffio.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "color/ICMColorManager.h"
#include "core/PathHelpers.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "film/FrameManager.h"
#include "platform/StringConversions.h"
#include "scanner/ScanSpec.h"
#include "scanner/ScannerTIFF.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"

namespace open_capture_file_test {

// A 16-bit RGB TIFF of 4 x 3 flat colour blocks, at 300 pixels per inch.
std::string WriteBlocks(const std::string& name, int width, int height) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int block = (y * 3 / height) * 4 + x * 4 / width;
            row[x * 3] = static_cast<std::uint16_t>(block * 5000 % 65536);
            row[x * 3 + 1] = static_cast<std::uint16_t>(65535 - block * 4000);
            row[x * 3 + 2] = static_cast<std::uint16_t>(block * 3000);
        }
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    return path;
}

// The program's file streams for the scanner that reads the file.
class OpenCaptureFile : public testing::Test {
protected:
    void SetUp() override { SetStreamFactory(new CStreamFactoryPC); }
    void TearDown() override { SetStreamFactory(nullptr); }
};

// The frame tables of a fresh preferences folder, as the program starts with them (the
// largest standard frame sets the preview's size limit, whatever an earlier case left), and
// the blocks file opened into the window.
std::filesystem::path FreshFramesFolder() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantrel_pw_frames";
    std::filesystem::create_directories(folder);
    return folder;
}

struct CBlocksFileOpened {
    CBlocksFileOpened(CWindowRig& rig, CPreviewWindow& window) {
        SetFrameManager(&frames);
        EXPECT_GT(frames.GetLargestAspectRatio(), 0.0f);
        rig.m_description.m_resolution = 300;
        rig.m_description.m_zoom = 100;
        const std::string path = WriteBlocks("vantrel_pw_blocks.tif", 600, 400);
        CFileSpec spec;
        SetFileSpecFromPath(Utf8StringToWide(path), spec);
        opened = window.OpenCaptureFile(spec, 0, true);
        std::filesystem::remove(path);
    }
    ~CBlocksFileOpened() { SetFrameManager(kept); }
    CBlocksFileOpened(const CBlocksFileOpened&) = delete;
    CBlocksFileOpened& operator=(const CBlocksFileOpened&) = delete;

    CFrameManager* kept = GetFrameManager();
    CFrameManager frames{CFileSpec(FreshFramesFolder().string() + "/")};
    bool opened = false;
};

// Opens the blocks file into a started window and checks what the view shows: the
// image rectangle at the fitted size, each block flat in the colour of the file's preview
// scan, white outside. Returns the view's picture of the screen.
void ExpectBlocksShownFitted(CWindowRig& rig, CPreviewWindow& window, const std::function<QImage(CPreview&)>& grab) {
    CBlocksFileOpened file(rig, window);
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(rig.m_data.GetCurrentSource(), rig.m_data.GetFileSource());
    EXPECT_EQ(rig.m_correction.GetSourceKind(), CImageData::kSourceFile);
    EXPECT_EQ(window.GetControlToolTip(kScanFinalButton), "Save as TIFF file");
    CPreview* view = window.GetPreview();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_szImage, QSize(600, 400));
    EXPECT_TRUE(view->m_bHasImage);

    // Fitted: one side fills the client area (the zoom's rounding may give one pixel more).
    const QSize client = view->GetClientSize();
    const CRect image = view->GetImageRectCopy();
    EXPECT_LE(image.Width(), client.width() + 1);
    EXPECT_LE(image.Height(), client.height() + 1);
    EXPECT_TRUE(std::abs(image.Width() - client.width()) <= 1 || std::abs(image.Height() - client.height()) <= 1);
    EXPECT_NEAR(static_cast<double>(image.Width()) / image.Height(), 1.5, 0.02);

    // The picture holds the file's blocks: flat, each its own colour, the first one green.
    CPreviewImageDIB& picture = view->GetImageDIB();
    const int pw = picture.GetWidth();
    const int ph = picture.GetHeight();
    auto pictureColour = [&](int x, int y) {
        const std::uint8_t* p = picture.GetPixels() + static_cast<std::size_t>(y) * picture.GetRowBytes() + x * 4;
        return qRgb(p[2], p[1], p[0]);
    };
    EXPECT_EQ(pictureColour(pw / 8, ph / 6), qRgb(0, 255, 0));

    const QImage shot = grab(*view);
    const QPoint scroll = view->GetScrollPosition();
    const QRect shown(image.left - scroll.x(), image.top - scroll.y(), image.Width(), image.Height());
    int checked = 0;
    for (int y = 0; y < shot.height(); y += 3) {
        for (int x = 0; x < shot.width(); x += 3) {
            const QRgb pixel = shot.pixel(x, y);
            if (!shown.adjusted(-1, -1, 1, 1).contains(x, y)) {
                ASSERT_EQ(pixel, qRgb(255, 255, 255)) << x << "," << y;
                continue;
            }
            // Inside, away from block edges: the block's colour of the picture.
            const double fx = static_cast<double>(x - shown.left()) / shown.width();
            const double fy = static_cast<double>(y - shown.top()) / shown.height();
            const double edgeX = std::min(std::fmod(fx * 4, 1.0), 1 - std::fmod(fx * 4, 1.0)) * shown.width() / 4;
            const double edgeY = std::min(std::fmod(fy * 3, 1.0), 1 - std::fmod(fy * 3, 1.0)) * shown.height() / 3;
            if (fx < 0 || fy < 0 || fx >= 1 || fy >= 1 || edgeX <= 3 || edgeY <= 3)
                continue;
            const QRgb expected = pictureColour(static_cast<int>(fx * pw), static_cast<int>(fy * ph));
            ASSERT_LE(std::abs(qRed(pixel) - qRed(expected)), 2) << x << "," << y;
            ASSERT_LE(std::abs(qGreen(pixel) - qGreen(expected)), 2) << x << "," << y;
            ASSERT_LE(std::abs(qBlue(pixel) - qBlue(expected)), 2) << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, shown.width() * shown.height() / 20);
}

TEST_F(OpenCaptureFile, TheFileBecomesTheActiveSourceAndIsShownFitted) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    window->resize(1000, 700);
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    ExpectBlocksShownFitted(rig, *window, [](CPreview& view) { return view.viewport()->grab().toImage(); });
}

// A resolution picked while the file is the source takes the crop from the crop frame.
TEST_F(OpenCaptureFile, AResolutionPickedForTheFileTakesTheCropFromTheCropFrame) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    window->resize(1000, 700);
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    CBlocksFileOpened file(rig, *window);
    ASSERT_TRUE(file.opened);
    CPreview* view = window->GetPreview();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_pCropTracker, nullptr);
    auto* resolutions = dynamic_cast<QComboBox*>(window->GetControl(kResolutionCombo));
    ASSERT_NE(resolutions, nullptr);
    const CRect image = view->GetImageRectCopy();
    ASSERT_GT(image.Width(), 0);
    auto pick = [&](const CRect& frame, const char* resolution) {
        view->m_pCropTracker->m_rect = frame;
        resolutions->setEditText(QString::fromLatin1(resolution));
        window->OnResolutionSelChange();
    };
    pick(image, "300");
    const float fullRight = rig.m_description.m_cropRight;
    const float fullBottom = rig.m_description.m_cropBottom;
    ASSERT_GT(fullRight, 0.0f);
    // The frame over the left half of the picture: the crop is the left half of the file.
    pick(CRect(image.left, image.top, image.left + image.Width() / 2, image.bottom), "200");
    EXPECT_EQ(rig.m_description.m_resolution, 200);
    EXPECT_NEAR(rig.m_description.m_cropRight, fullRight / 2, fullRight / 100);
    EXPECT_NEAR(rig.m_description.m_cropBottom, fullBottom, fullBottom / 100);
}

TEST_F(OpenCaptureFile, AFileThatIsNoImageLeavesTheSourceAsItWas) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    rig.m_data.SetSource(CImageData::kSourceDevice);
    const std::string path = (std::filesystem::temp_directory_path() / "vantrel_pw_not_a.tif").string();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fputs("II*\0 not really", file);
        std::fclose(file);
    }
    CFileSpec spec;
    SetFileSpecFromPath(Utf8StringToWide(path), spec);
    EXPECT_FALSE(window->OpenCaptureFile(spec, 0, true));
    EXPECT_EQ(rig.m_data.GetCurrentSource(), rig.m_data.GetDeviceScanner());
    EXPECT_EQ(rig.m_correction.GetSourceKind(), CImageData::kSourceDevice);
    std::filesystem::remove(path);
}

} // namespace open_capture_file_test

namespace open_capture_file_test {

// On a real display (the xvfb test): the main frame with the document template's child
// frame and window, shown and started as start-up does, then the file; the screen's picture
// of the view is checked.
TEST_F(OpenCaptureFile, RealWindowShowsTheFileFittedOnTheScreen) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs a real display";
    CWindowRig rig;
    rig.m_app.SetMainFrameForTests(nullptr);
    auto* frame = new CMainFrame;
    ASSERT_TRUE(frame->LoadFrame(kMainFrameResource, kMainFrameStyle, nullptr));
    rig.m_app.SetMainFrameForTests(frame);
    IPreviewWindowLink* link = CreatePreviewDocument(frame);
    auto* window = dynamic_cast<CPreviewWindow*>(link);
    ASSERT_NE(window, nullptr);
    window->SetImageData(&rig.m_data);
    frame->resize(1100, 800);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    window->AttachView();
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    ExpectBlocksShownFitted(rig, *window, [frame](CPreview& view) {
        // Let every posted update and paint run, then take the screen's pixels.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QWidget* viewport = view.viewport();
        QTest::qWait(200);
        const QPoint origin = viewport->mapTo(frame, QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(frame->winId(), origin.x(), origin.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    });
    rig.m_app.SetMainFrameForTests(nullptr);
    delete frame;
}

} // namespace open_capture_file_test
