// The latency a person feels opening a 39-megapixel raw scan file: the main window's preview
// window switches to the file (its own scan flow opens it through the file scanner, which
// resamples the file's stored preview into the working image's preview) and renders it, off
// screen, until the view holds its picture. Beside it libtiff reads the file's stored 16-bit
// preview line by line. Before timing, the opened preview is checked against the stored one.
//
// The file (7216 x 5412, 16-bit RGB, about 234 MB) is written once below $TMPDIR the way a
// scan into a file writes one: the main image in bands of big-endian lines, the 8-bit and
// 16-bit previews of the scan's 14-bit samples (the thumbnail rebuilt from them); later runs
// reuse it. Each run's time is taken and the medians are printed.
#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "../../src/ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "core/FileSpec.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerTIFF.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWidth = 7216;
constexpr std::uint32_t kHeight = 5412;
constexpr std::uint32_t kPreviewWidth = kWidth / 4;
constexpr std::uint32_t kPreviewHeight = kHeight / 4;

fs::path BenchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / "vantrel-bench-openrawfile";
}

CFileSpec ScanSpec() {
    CFileSpec spec;
    spec.SetPath(BenchFolder().string() + "/");
    spec.SetName("Scan 39MP.ruv");
    return spec;
}

// The scan's 16-bit samples (host order): smooth ramps across, down and along the diagonal, so that any
// resampling of the picture keeps each place's values.
void ScanPixel(std::uint32_t x, std::uint32_t y, std::uint16_t* rgb) {
    rgb[0] = static_cast<std::uint16_t>(std::uint64_t(x) * 65535 / kWidth);
    rgb[1] = static_cast<std::uint16_t>(std::uint64_t(y) * 65535 / kHeight);
    rgb[2] = static_cast<std::uint16_t>(std::uint64_t(x + y) * 65535 / (kWidth + kHeight));
}

// The stored preview as the scan writes it: a pixel of each 4 x 4 block at 14 bits.
std::vector<std::uint16_t> PreviewSamples() {
    std::vector<std::uint16_t> preview(std::size_t(kPreviewWidth) * kPreviewHeight * 3);
    for (std::uint32_t y = 0; y < kPreviewHeight; ++y)
        for (std::uint32_t x = 0; x < kPreviewWidth; ++x) {
            std::uint16_t* p = preview.data() + (std::size_t(y) * kPreviewWidth + x) * 3;
            ScanPixel(x * 4 + 2, y * 4 + 2, p);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint16_t>(p[c] >> 2);
        }
    return preview;
}

bool WriteScanFile(const CFileSpec& spec) {
    {
        CRawImageFile file(spec);
        file.SetWidth(kWidth);
        file.SetHeight(kHeight);
        if (file.Open(false) != 0)
            return false;
        constexpr std::uint32_t kBand = 64;
        std::vector<std::uint16_t> band(std::size_t(kWidth) * 3 * kBand);
        for (std::uint32_t row = 0; row < kHeight; row += kBand) {
            const std::uint32_t rows = std::min(kBand, kHeight - row);
            for (std::uint32_t y = 0; y < rows; ++y)
                for (std::uint32_t x = 0; x < kWidth; ++x)
                    ScanPixel(x, row + y, band.data() + (std::size_t(y) * kWidth + x) * 3);
            // The file's samples are big-endian, as the scan's line chain hands them over.
            for (std::size_t i = 0; i < std::size_t(kWidth) * 3 * rows; ++i)
                band[i] = static_cast<std::uint16_t>((band[i] >> 8) | (band[i] << 8));
            if (file.WriteImageLines(band.data(), static_cast<std::uint32_t>(std::size_t(kWidth) * 6 * rows),
                                     row == 0) != 0)
                return false;
        }
        CSourceInfo source;
        source.SetKind(0);
        source.SetResolution(4000);
        if (file.WriteSourceInfo(&source) != 0 || file.Save() != 0 || file.Close() != 0)
            return false;
    }
    CRawImageFile file(spec);
    const std::vector<std::uint16_t> preview = PreviewSamples();
    return file.WritePreviewImage(0, preview.data(), kPreviewWidth, kPreviewHeight, false) == 0 &&
           file.WritePreviewImage(1, preview.data(), kPreviewWidth, kPreviewHeight, false) == 0;
}

bool PrepareFile() {
    fs::create_directories(BenchFolder());
    const fs::path done = BenchFolder() / ".complete";
    if (fs::exists(done))
        return true;
    if (!WriteScanFile(ScanSpec())) {
        std::fprintf(stderr, "open raw file benchmark: writing %s failed\n",
                     ScanSpec().GetFullPath().c_str());
        return false;
    }
    if (std::FILE* mark = std::fopen(done.c_str(), "w"))
        std::fclose(mark);
    return true;
}

// The application's own working image and a preview window wired into the application as
// start-up wires it (no device attached); the window's own scan flow opens scan files.
struct OpenRoad {
    CWindowRig rig;
    CImageData* data = nullptr;
    std::unique_ptr<CPreviewWindow> window;
    OpenRoad() {
        rig.m_app.InitPreferencesAndProcessing();
        data = rig.m_app.GetImageData();
        window = std::make_unique<CPreviewWindow>();
        window->OnInitialUpdate();
        {
            CDeviceSearchScope startUp;
            window->InitializeHardware();
        }
        rig.m_frame.SetPreviewWindow(window.get());
        rig.m_app.SetPreviewView(window->GetPreview());
        window->resize(1400, 1000);
        window->show();
    }
    ~OpenRoad() {
        rig.m_app.SetPreviewView(nullptr);
        rig.m_frame.SetPreviewWindow(nullptr);
        window.reset();
    }

    // Switches to the file and lets the event loop run until the view's render has ended
    // with a picture.
    bool Open(const CFileSpec& spec) {
        window->ClearShownImage();
        if (!window->SwitchToFile(spec, -1, true, 0))
            return false;
        CPreview* view = window->GetPreview();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        QCoreApplication::processEvents();
        while (view->IsRendering() || view->GetDoNotDraw()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return view->ShowsImage() && view->GetImageDIB().GetWidth() > 0;
    }
};

std::unique_ptr<OpenRoad> gRoad;

// Each run's time, for the medians main() prints.
std::vector<double> gOpenTimes;
std::vector<double> gLibtiffTimes;

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> times) {
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    const std::size_t half = times.size() / 2;
    return times.size() % 2 ? times[half] : (times[half - 1] + times[half]) / 2;
}

// The opened preview shows the file's stored preview: the file scanner resamples it to its own
// preview size, so each sample is compared with the stored preview at the same place of the
// picture.
bool OpenedPreviewShowsStored(OpenRoad& road) {
    std::uint32_t width = 4000, height = 4000;
    std::vector<std::uint16_t> stored(std::size_t(width) * height * 3);
    {
        CRawImageFile file(ScanSpec());
        if (file.ReadPreviewImage16(stored.data(), &width, &height, nullptr) != 0)
            return false;
    }
    // The file scanner's preview: its preview width of pixels, the lines of the file's shape.
    const std::uint16_t* shown = road.data->GetPreviewPixels(false);
    const CImageBuffer* buffer = road.data->GetPreviewBuffer();
    CScannerTIFF* source = road.data->GetFileSource();
    if (!buffer || !source)
        return false;
    const std::uint32_t shownWidth = source->GetPreviewWidth();
    const auto shownHeight = static_cast<std::uint32_t>(std::lround(double(shownWidth) * kHeight / kWidth));
    const CPreviewImageDIB& picture = road.window->GetPreview()->GetImageDIB();
    if (picture.GetWidth() != int(shownWidth) || picture.GetHeight() != int(shownHeight)) {
        std::fprintf(stderr, "open raw file benchmark: the view's picture is %d x %d\n", picture.GetWidth(),
                     picture.GetHeight());
        return false;
    }
    if (!shown || width != kPreviewWidth || height != kPreviewHeight || shownWidth < 100 ||
        shownHeight < 100 || std::size_t(shownWidth) * shownHeight > buffer->GetCapacity()) {
        std::fprintf(stderr, "open raw file benchmark: stored preview %u x %u, shown %u x %u\n", width,
                     height, shownWidth, shownHeight);
        return false;
    }
    std::printf("opened preview: %u x %u from the file's %u x %u picture (stored preview %u x %u)\n",
                shownWidth, shownHeight, kWidth, kHeight, width, height);
    // The shown preview holds 14-bit samples like the stored one; they differ from the stored
    // preview's at the same place of the picture (interpolated between its four nearest
    // samples: the ramps are linear) by a few steps only.
    int worst = 0;
    for (std::uint32_t y = 0; y < shownHeight; ++y)
        for (std::uint32_t x = 0; x < shownWidth; ++x) {
            const double fx = std::clamp((x + 0.5) * width / shownWidth - 0.5, 0.0, double(width - 1));
            const double fy = std::clamp((y + 0.5) * height / shownHeight - 0.5, 0.0, double(height - 1));
            const auto x0 = static_cast<std::uint32_t>(fx), y0 = static_cast<std::uint32_t>(fy);
            const std::uint32_t x1 = std::min(width - 1, x0 + 1), y1 = std::min(height - 1, y0 + 1);
            const double wx = fx - x0, wy = fy - y0;
            const std::uint16_t* a = shown + (std::size_t(y) * shownWidth + x) * 3;
            const auto at = [&](std::uint32_t sx, std::uint32_t sy, int c) {
                return double(stored[(std::size_t(sy) * width + sx) * 3 + c]);
            };
            for (int c = 0; c < 3; ++c) {
                const double b = (1 - wy) * ((1 - wx) * at(x0, y0, c) + wx * at(x1, y0, c)) +
                                 wy * ((1 - wx) * at(x0, y1, c) + wx * at(x1, y1, c));
                worst = std::max(worst, static_cast<int>(std::lround(std::abs(a[c] - b))));
            }
        }
    std::printf("opened preview against the stored preview: largest difference %d of 16383\n", worst);
    if (worst > 16) {
        std::fprintf(stderr,
                     "open raw file benchmark: the opened preview is not the file's stored preview\n");
        return false;
    }
    return true;
}

void BM_OpenUntilThePreviewIsDrawn(benchmark::State& state) {
    if (!PrepareFile()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    if (!gRoad)
        gRoad = std::make_unique<OpenRoad>();
    if (!gRoad->Open(ScanSpec()) || !OpenedPreviewShowsStored(*gRoad)) {
        state.SkipWithError("the opened file's preview is not the stored one");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!gRoad->Open(ScanSpec())) {
            state.SkipWithError("the file did not open");
            return;
        }
        gOpenTimes.push_back(MillisecondsSince(start));
    }
}

// libtiff reading the file's stored 16-bit preview (its third directory) line by line.
void BM_LibtiffStoredPreview(benchmark::State& state) {
    if (!PrepareFile()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    std::vector<std::uint8_t> line;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TIFF* tiff = TIFFOpen(ScanSpec().GetFullPath().c_str(), "r");
        if (!tiff || !TIFFSetDirectory(tiff, 2)) {
            if (tiff)
                TIFFClose(tiff);
            state.SkipWithError("libtiff could not open the preview directory");
            return;
        }
        std::uint32_t rows = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &rows);
        line.resize(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
        for (std::uint32_t row = 0; row < rows; ++row)
            TIFFReadScanline(tiff, line.data(), row, 0);
        benchmark::DoNotOptimize(line.data());
        TIFFClose(tiff);
        gLibtiffTimes.push_back(MillisecondsSince(start));
    }
}

BENCHMARK(BM_OpenUntilThePreviewIsDrawn)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
BENCHMARK(BM_LibtiffStoredPreview)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TIFFSetWarningHandler(nullptr);
    CFileSpec::SetWindowsSeparator();
    SetStreamFactory(new CStreamFactoryPC);
    benchmark::RunSpecifiedBenchmarks();
    gRoad.reset();
    const double open = Median(gOpenTimes);
    const double plain = Median(gLibtiffTimes);
    if (open > 0)
        std::printf(
            "opening a %u x %u raw scan file until the preview is drawn: median %.1f ms of %zu runs\n",
            kWidth, kHeight, open, gOpenTimes.size());
    if (plain > 0)
        std::printf("libtiff reading its stored %u x %u preview: median %.1f ms of %zu runs\n", kPreviewWidth,
                    kPreviewHeight, plain, gLibtiffTimes.size());
    if (open > 0 && plain > 0)
        std::printf("open latency / libtiff's plain read: %.2fx its time\n", open / plain);
    benchmark::Shutdown();
    return 0;
}
