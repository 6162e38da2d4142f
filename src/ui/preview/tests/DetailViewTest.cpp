#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <memory>

#include <QDir>
#include <QImage>
#include <QTransform>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/StreamFactoryPC.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageDescription.h"
#include "ui/kit/Geometry.h"
#include "ui/kit/ImageDIB.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/GifAnimation.h"
#include "ui/preview/tests/DetailViewTestSupport.h"

namespace detail_view_test {

using namespace detail_view_support;

// A view of 200 x 150 usable pixels over the generated image, updated directly.
struct CDetailFixture : public ::testing::Test {
    void SetUp() override {
        TDetailView::SetThreadedDetail(false);
        TDetailView::SetDetailBufferSize(300, 0);
        host.m_data = &data;
        view = std::make_unique<CRecordingDetailView>();
        view->resize(200 + TDetailView::GetFrameWidth(), 150 + TDetailView::GetFrameHeight());
    }
    void TearDown() override {
        view.reset();
        TDetailView::SetThreadedDetail(true);
    }
    // The view's picture as bytes (render size).
    std::vector<std::uint8_t> Snapshot() {
        CImageDIB* image = view->GetImage();
        const std::uint8_t* pixels = image->GetPixels();
        return std::vector<std::uint8_t>(pixels, pixels + image->GetUsedBytes());
    }

    CFakeDetailHost host;
    CGeneratedImageData data;
    std::unique_ptr<CRecordingDetailView> view;
};

TEST(DetailViewTest, BufferSizeKeepsRoomAboveTheMinimumAndItsCap) {
    struct Case {
        int size, minimum, storedSize, storedMinimum;
    };
    for (const Case& c : {Case{100, 50, 130, 50}, Case{20000, 0, 16383, 0}, Case{-5, -5, 80, 0},
                          Case{400, 50, 400, 50}, Case{100, 20000, 16383, 16383}}) {
        TDetailView::SetDetailBufferSize(c.size, c.minimum);
        EXPECT_EQ(TDetailView::GetDetailBufferSize(), c.storedSize) << c.size << " " << c.minimum;
        EXPECT_EQ(TDetailView::GetDetailBufferMinimum(), c.storedMinimum) << c.size << " " << c.minimum;
    }
}

TEST(DetailViewTest, OnlyTheWindowsViewsHaveBuffersAndControlCodes) {
    CFakeDetailHost host;
    TDetailView copy(false);
    EXPECT_EQ(copy.GetSourceBuffer(), nullptr);
    EXPECT_EQ(copy.GetScaledBuffer(), nullptr);
    EXPECT_EQ(copy.GetCorrectedBuffer(), nullptr);
    EXPECT_FALSE(copy.IsMapped(MakeControlCode('a', 'd', 'd', 'v')));

    TDetailView view(true);
    EXPECT_NE(view.GetSourceBuffer(), nullptr);
    ASSERT_NE(view.GetScaledBuffer(), nullptr);
    EXPECT_FALSE(view.GetScaledBuffer()->IsBigEndian());
    EXPECT_FALSE(view.GetCorrectedBuffer()->IsBigEndian());
    const std::pair<const char*, int> codes[] = {{"addv", 305}, {"remv", 304},  {"zmin", 1704},
                                                 {"zmou", 1705}, {"zpct", 1706}, {"dfrm", 1699}};
    for (const auto& [code, id] : codes)
        EXPECT_EQ(view.ResolveId(MakeControlCode(code[0], code[1], code[2], code[3])), id) << code;
}

TEST_F(CDetailFixture, PreviewRegionFollowsCentreZoomAndImageEdges) {
    struct Case {
        double cx, cy;
        int zoom;
        CRect expected;
    };
    const Case cases[] = {
        {0.5, 0.5, 100, CRect(400, 325, 600, 475)},
        {0.99, 0.5, 100, CRect(800, 325, 1000, 475)},
        {0.0, 0.0, 100, CRect(0, 0, 200, 150)},
        {0.5, 0.5, 200, CRect(450, 363, 550, 438)},
        {0.5, 0.5, 50, CRect(400, 325, 600, 475)},
    };
    for (const Case& c : cases) {
        host.m_zoom = c.zoom;
        host.m_window = view.get();
        EXPECT_EQ(view->GetPreviewRegion(true, c.cx, c.cy), c.expected) << c.cx << " zoom " << c.zoom;
    }
    // The right edge stays inside the preview's off-screen picture.
    host.m_zoom = 100;
    host.m_offscreenWidth = 900;
    EXPECT_EQ(view->GetPreviewRegion(true, 0.99, 0.5), CRect(700, 325, 900, 475));
}

TEST_F(CDetailFixture, RenderSizeIsClampedToOneAndTheBuffer) {
    view->SetCentre(0.5, 0.5);
    TDetailView::SetDetailBufferSize(100, 0);
    view->resize(1000 + TDetailView::GetFrameWidth(), 10 + TDetailView::GetFrameHeight());
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    EXPECT_EQ(view->GetRenderWidth(), 100);
    EXPECT_EQ(view->GetRenderHeight(), 10);
    view->resize(TDetailView::GetFrameWidth(), 40 + TDetailView::GetFrameHeight());
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    EXPECT_EQ(view->GetRenderWidth(), 1);
    EXPECT_EQ(view->GetRenderHeight(), 40);
}

TEST_F(CDetailFixture, ViewWithoutRegionIgnoresEveryUpdate) {
    EXPECT_EQ(view->UpdatePreview(nullptr), 0);
    view->UpdateCorrected(true, true);
    EXPECT_EQ(view->UpdateFeedback(0, nullptr, 2), 0);
    EXPECT_EQ(host.GetReads(), 0);
    EXPECT_FALSE(view->IsImagePresent());
}

TEST_F(CDetailFixture, RegionIsReadWhereTheCentreLiesAndRecorrectedWithoutReading) {
    view->SetCentre(0.5, 0.5);
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    EXPECT_TRUE(view->IsImageValid());
    EXPECT_EQ(host.GetReads(), 1);
    ASSERT_EQ(view->GetRenderWidth(), 200);
    ASSERT_EQ(view->GetRenderHeight(), 150);
    EXPECT_EQ(view->GetImageBounds(), CRect(0, 0, 200, 150));
    const std::vector<std::uint8_t> first = Snapshot();

    // A second view 20 preview pixels to the right shows the same pixels moved left by 20.
    CRecordingDetailView shifted;
    shifted.resize(view->size());
    shifted.SetCentre(0.52, 0.5);
    ASSERT_EQ(shifted.UpdatePreview(nullptr), -1);
    const std::uint8_t* a = view->GetImage()->GetPixels();
    const std::uint8_t* b = shifted.GetImage()->GetPixels();
    const std::uint32_t row = view->GetImage()->GetRowBytes();
    int differences = 0;
    for (int y = 10; y < 140; ++y)
        for (int x = 10; x < 170; ++x)
            differences += std::memcmp(a + y * row + (x + 20) * 4, b + y * row + x * 4, 3) != 0;
    EXPECT_EQ(differences, 0);

    // The correction path alone redraws the picture from the region already read.
    view->GetImage()->Fill(0);
    view->UpdateCorrected(true, false);
    EXPECT_EQ(host.GetReads(), 2);
    EXPECT_EQ(Snapshot(), first);
}

TEST_F(CDetailFixture, ReadHoldsTheMonitorPollAndMarksTheDeviceScannerWhileItLasts) {
    CScannerSCSI device;
    device.SetDetailRead(7);
    data.SetDeviceScanner(&device);
    view->SetCentre(0.5, 0.5);
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    EXPECT_EQ(host.m_detailReadAtRead, 1);
    EXPECT_EQ(device.GetDetailRead(), 7);
    EXPECT_EQ(host.m_pollSuspendedAtRead, 1);
    EXPECT_EQ(host.m_pollSuspended, 0);

    // A poll that was not suspended is not resumed.
    host.m_pollSuspends = false;
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    EXPECT_EQ(host.m_pollSuspendedAtRead, 0);
    EXPECT_EQ(host.m_pollSuspended, 0);
    data.SetDeviceScanner(nullptr);
}

// A read that ends without the region leaves the view without a picture; only a source error
// (2 or more) is shown, with its own number.
TEST_F(CDetailFixture, AFailedReadClearsThePictureAndShowsOnlySourceErrors) {
    struct Case {
        int result;
        std::vector<int> shown;
    };
    for (const Case& c : {Case{5, {5}}, Case{2, {2}}, Case{1, {}}, Case{0, {}}}) {
        SCOPED_TRACE(c.result);
        host.m_readResult = -1;
        host.m_errors.clear();
        view->SetCentre(0.5, 0.5);
        ASSERT_EQ(view->UpdatePreview(nullptr), -1);
        ASSERT_TRUE(view->IsImageValid());
        host.m_readResult = c.result;
        EXPECT_EQ(view->UpdatePreview(nullptr), c.result);
        EXPECT_FALSE(view->IsImageValid());
        EXPECT_FALSE(view->IsImagePresent());
        EXPECT_EQ(host.m_errors, c.shown);
    }
}

TEST_F(CDetailFixture, CameraCaptureRedevelopsOnlyForChangedRawParameters) {
    struct Case {
        int debugEntry;
        bool changeVignette;
        bool changeTemperature;
        bool reads;
    };
    for (const Case& c : {Case{1, true, false, true}, Case{0, true, false, false}, Case{0, false, true, true},
                          Case{1, false, false, false}}) {
        view->SetCentre(0.5, 0.5);
        ASSERT_EQ(view->UpdatePreview(nullptr), -1);
        host.m_fileKind = 1;
        host.m_vignetteEntry = c.debugEntry;
        view->UpdateCorrected(true, false); // takes the parameter set in
        const int reads = host.GetReads();
        if (c.changeVignette)
            data.m_correction.m_vignetteAmount += 5;
        if (c.changeTemperature)
            data.m_correction.m_colorTemperature += 100;
        view->UpdateCorrected(true, false);
        EXPECT_EQ(host.GetReads() - reads, c.reads ? 1 : 0) << c.debugEntry << c.changeVignette;
        // Once taken in, the same set reads nothing more.
        view->UpdateCorrected(true, false);
        EXPECT_EQ(host.GetReads() - reads, c.reads ? 1 : 0);
        host.m_fileKind = -1;
    }
}

TEST_F(CDetailFixture, HiddenWindowDefersAndLockedViewWaits) {
    QWidget window;
    host.m_window = &window;
    host.m_windowVisible = false;
    view->SetCentre(0.5, 0.5);
    EXPECT_EQ(view->UpdatePreview(nullptr), 0);
    EXPECT_TRUE(view->IsDeferredWhileHidden());
    EXPECT_EQ(host.GetReads(), 0);
    host.m_windowVisible = true;
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    EXPECT_FALSE(view->IsDeferredWhileHidden());
    EXPECT_EQ(host.GetReads(), 1);

    // Locked: a correction only marks the view.
    view->Attach(0);
    host.m_lockButtons[0] = true;
    view->UpdateLockState(true, false);
    EXPECT_EQ(host.m_lockIcons[0], kDetailLockedIcon);
    const std::vector<std::uint8_t> before = Snapshot();
    view->GetImage()->Fill(0);
    view->UpdateCorrected(true, false);
    EXPECT_TRUE(view->IsUpdatePending());
    EXPECT_NE(Snapshot(), before);

    // Unlocked with only corrections missed: re-corrected at the locked zoom, nothing read.
    data.m_description.m_zoom = 150.0f;
    host.m_lockButtons[0] = false;
    view->UpdateLockState(false, false);
    EXPECT_EQ(host.m_lockIcons[0], kDetailUnlockedIcon);
    EXPECT_EQ(host.GetReads(), 1);
    EXPECT_FALSE(view->IsUpdatePending());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(data.m_description.m_zoom, 150.0f);
}

TEST_F(CDetailFixture, UnlockingAViewOfAnotherFileRestartsIt) {
    host.m_hasCaptureFlow = true;
    host.m_currentFile.SetName("current.ruv");
    CDetailRawFile other;
    other.width = 1000;
    other.height = 800;
    other.spec.SetName("older.ruv");
    view->Attach(1);
    view->SetCentre(0.5, 0.5);
    ASSERT_EQ(view->UpdatePreview(&other), -1);
    EXPECT_EQ(host.m_labels[1], u"older");
    host.m_lockButtons[1] = true;
    view->UpdateLockState(true, false);
    host.m_lockButtons[1] = false;
    view->UpdateLockState(false, false);
    EXPECT_EQ(host.GetReads(), 2);
    // The restart showed the current file: no label.
    EXPECT_EQ(host.m_labels[1], u"");
}

TEST_F(CDetailFixture, BusyPictureSitsBelowTheViewCentredOnItsLockButton) {
    QWidget window;
    window.resize(400, 300);
    view->setParent(&window);
    view->move(10, 10);
    view->Attach(2);
    host.m_window = &window;
    host.m_miscIniPath = QDir::temp().filePath(QStringLiteral("vantrel_nobusy/Misc.ini")).toStdU16String();
    EXPECT_EQ(view->ShowBusy(true), nullptr);
    EXPECT_EQ(view->GetBusyIndicator(), nullptr);
    EXPECT_EQ(window.findChildren<QWidget*>().size(), 1); // the view alone

    host.m_miscIniPath = WriteBusyGif(QDir::temp().filePath(QStringLiteral("vantrel_busy_misc")));
    host.m_lockRects[2] = CRect(220, 100, 240, 120);
    host.m_startupFinished = false;
    QWidget* busy = view->ShowBusy(true);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->parentWidget(), &window);
    EXPECT_EQ(busy->objectName(), QStringLiteral("889"));
    EXPECT_EQ(busy->pos(), QPoint(10 + view->width() - 2, 110));
    // A small view shows it only once start-up has finished.
    EXPECT_FALSE(busy->isVisibleTo(&window));
    host.m_startupFinished = true;
    view->ShowBusy(true);
    EXPECT_TRUE(busy->isVisibleTo(&window));
    EXPECT_TRUE(view->GetBusyIndicator()->IsAnimating());
    view->ShowBusy(false);
    EXPECT_FALSE(busy->isVisibleTo(&window));
    EXPECT_FALSE(view->GetBusyIndicator()->IsAnimating());
    view->setParent(nullptr);
}

// A host whose current capture file is an unprocessed camera raw file.
class CRawCaptureHost : public CFakeDetailHost {
public:
    bool HasCurrentCamera() override { return true; }
    bool FindCurrentRawFile(CDetailRawFile& file) override {
        file.width = 4000;
        file.height = 3000;
        file.kind = 1;
        file.cameraCapture = true;
        file.spec.SetName("capture.iiq");
        file.captureGains[0] = 2.0f;
        file.captureGains[1] = 1.0f;
        file.captureGains[2] = 1.5f;
        return true;
    }
    void ColorTempToGains(std::int32_t temperature, double tint, float gains[3]) override {
        m_temperatures.push_back(temperature);
        (void)tint;
        gains[0] = gains[1] = gains[2] = 0.5f;
    }
    bool DevelopRawRegion(std::uint16_t* memory, const CDetailRawFile&, const CDetailRawParams& params,
                          const CRect& region, const float gains[3]) override {
        m_regions.push_back(region);
        m_gains.assign(gains, gains + 3);
        m_vignette = params.vignetteAmount;
        for (std::size_t i = 0; i < std::size_t(region.Width()) * region.Height() * 3; ++i)
            memory[i] = 4000;
        return true;
    }
    std::vector<CRect> m_regions;
    std::vector<float> m_gains;
    std::vector<std::int32_t> m_temperatures;
    std::int32_t m_vignette = 0;
};

TEST(DetailViewRawTest, CameraRawRegionIsDevelopedAroundTheCentreWithItsGains) {
    TDetailView::SetThreadedDetail(false);
    TDetailView::SetDetailBufferSize(300, 0);
    CRawCaptureHost host;
    CGeneratedImageData data;
    host.m_data = &data;
    host.m_imageDataEmpty = true;
    host.m_hasCaptureFlow = true;
    data.m_correction.m_vignetteAmount = 7;
    TDetailView view(true);
    view.resize(200 + TDetailView::GetFrameWidth(), 150 + TDetailView::GetFrameHeight());
    view.SetCentre(0.5, 0.5);
    ASSERT_EQ(view.UpdatePreview(nullptr), -1);
    ASSERT_EQ(host.m_regions.size(), 1u);
    EXPECT_EQ(host.m_regions[0], CRect(1900, 1425, 2100, 1575));
    EXPECT_EQ(host.m_gains, (std::vector<float>{2.0f, 1.0f, 1.5f}));
    EXPECT_EQ(host.m_vignette, 7);
    EXPECT_TRUE(view.IsImageValid());
    EXPECT_EQ(host.GetReads(), 0);
    EXPECT_EQ(view.GetRawParams().vignetteAmount, 7);
    // A set colour temperature gives the gains of that temperature.
    data.m_correction.m_colorTemperature = 5000;
    ASSERT_EQ(view.UpdatePreview(nullptr), -1);
    EXPECT_EQ(host.m_temperatures, std::vector<std::int32_t>{5000});
    EXPECT_EQ(host.m_gains, (std::vector<float>{0.5f, 0.5f, 0.5f}));
    TDetailView::SetThreadedDetail(true);
}

// Counts the picture's pixels that the grab shows as blocks of zoom / 100 screen pixels from
// the destination's corner on.
int MatchingBlocks(const QImage& grab, const QImage& picture, const CRect& destination, int scale) {
    int matches = 0;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7) {
            bool same = true;
            for (int j = 0; j < scale; ++j)
                for (int i = 0; i < scale; ++i)
                    same = same && (grab.pixel(destination.left + x * scale + i, destination.top + y * scale + j) & 0xFFFFFF) ==
                                       (picture.pixel(x, y) & 0xFFFFFF);
            matches += same;
        }
    return matches;
}

TEST_F(CDetailFixture, PictureIsMagnifiedByTheZoomAroundTheCentreAndHiddenWhileReading) {
    QWidget window;
    host.m_window = &window;
    view->SetCentre(0.5, 0.5);
    for (const int zoom : {100, 200}) {
        host.m_zoom = zoom;
        ASSERT_EQ(view->UpdatePreview(nullptr), -1);
        const QImage picture = view->GetImage()->AsQImage();
        EXPECT_EQ(picture.width(), 200 * 100 / zoom);
        const QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const CRect drawn = view->GetLastDestination();
        EXPECT_EQ(drawn.Width(), 200) << zoom;
        EXPECT_EQ(drawn.Height(), 150) << zoom;
        const CRect inner = view->GetInnerRect();
        EXPECT_LE(std::abs((drawn.left + drawn.right) - (inner.left + inner.right)), 1) << zoom;
        const int samples = ((picture.width() + 6) / 7) * ((picture.height() + 6) / 7);
        EXPECT_EQ(MatchingBlocks(grab, picture, drawn, zoom / 100), samples) << zoom;
    }
    // During a read nothing is drawn.
    view->SetIdle(false);
    const QImage picture = view->GetImage()->AsQImage();
    const QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(MatchingBlocks(grab, picture, view->GetLastDestination(), 2), 5);
    view->SetIdle(true);
}

// A quarter turn of the image after its render is drawn from the rotated copy, turned and centred
// in the view, until the region is rendered again.
TEST_F(CDetailFixture, QuarterTurnIsDrawnFromTheTurnedCopy) {
    QWidget window;
    host.m_window = &window;
    view->SetCentre(0.5, 0.5);
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    const QImage picture = view->GetImage()->AsQImage().convertToFormat(QImage::Format_RGB32);
    for (const int rotation : {90, 270}) {
        data.m_description.m_rotation = static_cast<std::int16_t>(rotation);
        const QImage turned = picture.transformed(QTransform().rotate(rotation));
        const QImage grab = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const CRect inner = view->GetInnerRect();
        // The turned picture (150 x 200) centred on the inner area (200 x 150): only its middle
        // rows are inside the view.
        CRect placed(0, 0, turned.width(), turned.height());
        CenterRectOn(placed, CRect(0, 0, inner.Width(), inner.Height()));
        const int left = inner.left + placed.left;
        const int top = inner.top + placed.top;
        int matches = 0, samples = 0;
        for (int y = inner.top + 2; y < inner.bottom - 2; y += 5)
            for (int x = inner.left + 2; x < inner.right - 2; x += 5) {
                if (x - left < 0 || x - left >= turned.width() || y - top < 0 || y - top >= turned.height())
                    continue;
                ++samples;
                matches += (grab.pixel(x, y) & 0xFFFFFF) == (turned.pixel(x - left, y - top) & 0xFFFFFF);
            }
        EXPECT_GT(samples, 500) << rotation;
        EXPECT_EQ(matches, samples) << rotation;
    }
    data.m_description.m_rotation = 0;
}

// The average of the generated source pixels in the square of the radius around (x, y) of a
// region whose top-left source pixel is (left, top), clipped to its size.
std::array<std::uint16_t, 3> ExpectedSample(int left, int top, int width, int height, int x, int y, int radius) {
    std::uint64_t sums[3] = {0, 0, 0};
    int count = 0;
    for (int j = std::max(y - radius, 0); j <= std::min(y + radius, height - 1); ++j)
        for (int i = std::max(x - radius, 0); i <= std::min(x + radius, width - 1); ++i) {
            std::uint16_t p[3];
            SourcePixel(left + i, top + j, p);
            for (int c = 0; c < 3; ++c)
                sums[c] += p[c];
            ++count;
        }
    return {std::uint16_t(sums[0] / count), std::uint16_t(sums[1] / count), std::uint16_t(sums[2] / count)};
}

TEST_F(CDetailFixture, ColourSampleAveragesTheSquareInsideTheRender) {
    view->SetCentre(0.5, 0.5);
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    // The region's first source pixel is (400, 325); a point's render position is point - 2.
    struct Case {
        int pickerSize;
        QPoint point;
        int x, y;
    };
    for (const Case& c : {Case{-1, QPoint(52, 42), 50, 40}, Case{0, QPoint(52, 42), 50, 40},
                          Case{2, QPoint(52, 42), 50, 40}, Case{2, QPoint(0, 0), 2, 2},
                          Case{3, QPoint(500, 500), 196, 146}}) {
        host.m_pickerSize = c.pickerSize;
        EXPECT_EQ(view->SampleColor(c.point, false),
                  ExpectedSample(400, 325, 200, 150, c.x, c.y, std::max(c.pickerSize, 0)))
            << c.pickerSize << " " << c.point.x();
    }
    // A render smaller than the square is averaged whole, nothing is read outside it.
    view->resize(3 + TDetailView::GetFrameWidth(), 3 + TDetailView::GetFrameHeight());
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    ASSERT_EQ(view->GetRenderWidth(), 3);
    host.m_pickerSize = 2;
    EXPECT_EQ(view->SampleColor(QPoint(3, 3), false), ExpectedSample(499, 399, 3, 3, 1, 1, 2));
}

// Image data that reads a TIFF file through the file scanner, as the preview window's does
// for an opened file.
class CFileImageData : public CGeneratedImageData {
public:
    CFileImageData() : m_scanner(&m_description) { m_currentSource = &m_scanner; }
    ~CFileImageData() override { m_currentSource = nullptr; }
    CScannerTIFF m_scanner;
};

// A host that answers the source's geometry and reads the region as the program does: from
// the image data's own source, not from a stand-in.
class CSourceReadingHost : public CFakeDetailHost {
public:
    CDetailSourceGeometry GetSourceGeometry(CImageData* data) override {
        return IDetailViewHost::GetSourceGeometry(data);
    }
    std::int16_t ReadRegion(CImageData* data, CStream* stream, const char* caption) override {
        return IDetailViewHost::ReadRegion(data, stream, caption);
    }
};

// A view over a 1536 x 1024 pixel file of 300 dpi: its preview is 768 pixels across (150
// dpi), so at 300 dpi and zoom 100 the view shows the file's own pixels around its centre.
// Each pixel names its place: red the column, green the row (both modulo 256).
TEST(DetailViewFileTest, AFilesRegionIsReadAndShownAroundTheCentre) {
    SetFileSpecSeparator('/');
    SetStreamFactory(new CStreamFactoryPC());
    TDetailView::SetThreadedDetail(false);
    TDetailView::SetDetailBufferSize(300, 0);
    const QString path = QDir::temp().filePath(QStringLiteral("detail-file-%1.tif").arg(QCoreApplication::applicationPid()));
    {
        TIFF* tiff = TIFFOpen(path.toUtf8().constData(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 1536);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1024);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0f);
        std::vector<std::uint8_t> row(1536 * 3);
        for (std::uint32_t y = 0; y < 1024; ++y) {
            for (std::uint32_t x = 0; x < 1536; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(x);
                row[3 * x + 1] = static_cast<std::uint8_t>(y);
                row[3 * x + 2] = 128;
            }
            ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
        }
        TIFFClose(tiff);
    }
    {
        CSourceReadingHost host;
        CFileImageData data;
        host.m_data = &data;
        ASSERT_TRUE(data.m_scanner.SetFile(CFileSpec(path.toStdString())));
        // The request is made as without a description (the frame tables play no part here).
        data.m_scanner.SetDescription(nullptr);
        data.m_scanner.MakePreviewSpec(768 * 512);
        data.m_scanner.SetDescription(&data.m_description);
        ASSERT_EQ(data.m_scanner.GetPreviewWidth(), 768);
        ASSERT_EQ(data.m_scanner.GetPreviewHeight(), 512);
        EXPECT_NEAR(data.m_scanner.GetPreviewResolution(), 150.0, 1e-4);
        CRecordingDetailView view;
        view.resize(200 + TDetailView::GetFrameWidth(), 150 + TDetailView::GetFrameHeight());
        struct Case {
            double cx, cy;
            // The region's first file pixel: twice its preview region's corner (the preview
            // region's top is its centre less half of 75 rows, rounded down).
            int left, top;
        };
        for (const Case& c : {Case{0.5, 0.5, 668, 438}, Case{0.25, 0.75, 284, 694}}) {
            view.SetCentre(c.cx, c.cy);
            ASSERT_EQ(view.UpdatePreview(nullptr), -1) << c.cx;
            EXPECT_EQ(view.GetPreviewRegion(true, c.cx, c.cy).Width(), 100) << c.cx;
            // A point's render position is the point less 2; 8-bit samples come on the
            // 14-bit scale.
            for (const QPoint point : {QPoint(2, 2), QPoint(102, 77), QPoint(199, 150)}) {
                const int x = c.left + point.x() - 2;
                const int y = c.top + point.y() - 2;
                const std::array<std::uint16_t, 3> expected = {std::uint16_t((x & 255) * 64),
                                                               std::uint16_t((y & 255) * 64), 128 * 64};
                EXPECT_EQ(view.SampleColor(point, false), expected) << c.cx << " " << point.x();
            }
        }
        // The picture shows the last region: its red ramp (columns 284 to 484) runs across it.
        CImageDIB* image = view.GetImage();
        const std::uint8_t* middle = image->GetPixels() + 75 * image->GetRowBytes();
        EXPECT_GT(middle[190 * 4 + 2], middle[10 * 4 + 2] + 100);
    }
    QFile::remove(path);
    TDetailView::SetThreadedDetail(true);
    SetStreamFactory(nullptr);
}

} // namespace detail_view_test
