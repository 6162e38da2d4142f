// The image browser's thumbnail road over a folder of large scan files: the desktop image
// list reads the folder through the capture flow's "Read directory" task, then every file's
// thumbnail is fetched with the thumbnail cache emptied first. Beside it libtiff reads the
// same files' 8-bit preview directories line by line, and the folder read alone (names and
// records, no pixels) runs over 2,000 small scan files. The latency a person feels: the
// browser's icon grid over a folder of 200 scan files, from the folder read until every cell
// is drawn with its thumbnail, beside libtiff reading the same 200 previews. The polling
// thread wakes on the task manager's done notice, as the program's task window does.
//
// The 40 scan files (6000 x 4000, 16-bit RGB, about 5.8 GB) and the 200 (1200 x 800) are
// written once below $TMPDIR with the project's raw file writer, each folder when a benchmark
// first needs it, and reused by later runs; without room for them the run stops with a message.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include <tiffio.h>

#include <sys/statvfs.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "camera/capture/CaptureFlow.h"
#include "core/FileSpec.h"
#include "core/Mutex.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageCache.h"
#include "tasks/TaskManagerPC.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/ThumbnailHandlerPC.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLargeFiles = 40;
constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;
// The stored 8-bit preview: a quarter of each side.
constexpr std::uint32_t kPreviewWidth = kWidth / 4;
constexpr std::uint32_t kPreviewHeight = kHeight / 4;
constexpr int kSmallFiles = 2000;

fs::path BenchRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp") / "vantrel-bench-thumbnails";
}

fs::path LargeFolder() { return BenchRoot() / "large"; }
fs::path SmallFolder() { return BenchRoot() / "small"; }

std::string FileName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "Scan %04d.ruv", index + 1);
    return name;
}

CFileSpec SpecIn(const fs::path& folder, const std::string& name) {
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    spec.SetName(name);
    return spec;
}

CFileSpec FolderSpec(const fs::path& folder) {
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    return spec;
}

// A scan file of width x height 16-bit RGB with a preview of the given size; the main image
// goes out in bands of lines.
bool WriteScanFile(const CFileSpec& spec, std::uint32_t width, std::uint32_t height, std::uint32_t previewWidth,
                   std::uint32_t previewHeight, int seed) {
    {
        CRawImageFile file(spec);
        file.SetWidth(width);
        file.SetHeight(height);
        if (file.Open(false) != 0)
            return false;
        constexpr std::uint32_t kBand = 64;
        std::vector<std::uint16_t> band(std::size_t(width) * 3 * kBand);
        for (std::uint32_t row = 0; row < height; row += kBand) {
            const std::uint32_t rows = std::min(kBand, height - row);
            for (std::size_t i = 0; i < std::size_t(width) * 3 * rows; ++i)
                band[i] = static_cast<std::uint16_t>((i * 2654435761u + row * 40503u + seed) >> 4);
            if (file.WriteImageLines(band.data(), static_cast<std::uint32_t>(std::size_t(width) * 6 * rows), row == 0) !=
                0)
                return false;
        }
        CSourceInfo source;
        source.SetKind(2);
        if (file.WriteSourceInfo(&source) != 0 || file.Save() != 0 || file.Close() != 0)
            return false;
    }
    CRawImageFile file(spec);
    std::vector<std::uint16_t> preview(std::size_t(previewWidth) * previewHeight * 3);
    for (std::size_t i = 0; i < preview.size(); ++i)
        preview[i] = static_cast<std::uint16_t>(((i / 3) * 37 + (i % 3) * 5000 + seed * 311) & 0x3FFF);
    return file.WritePreviewImage(0, preview.data(), previewWidth, previewHeight, false) == 0;
}

// Writes what is missing of a folder of scan files; false with a message when the disk
// lacks the room or a write fails.
bool PrepareFolder(const fs::path& folder, int count, std::uint32_t width, std::uint32_t height,
                   std::uint32_t previewWidth, std::uint32_t previewHeight) {
    fs::create_directories(folder);
    const fs::path done = folder / ".complete";
    if (fs::exists(done))
        return true;
    const std::uint64_t perFile = std::uint64_t(width) * height * 6 + std::uint64_t(previewWidth) * previewHeight * 3 +
                                  (1u << 20);
    struct statvfs fsInfo {};
    if (::statvfs(folder.c_str(), &fsInfo) != 0 ||
        std::uint64_t(fsInfo.f_bavail) * fsInfo.f_frsize < perFile * count + (std::uint64_t(1) << 30)) {
        std::fprintf(stderr, "thumbnails benchmark: %s lacks room for %d files of %.1f MB; stopping\n",
                     folder.c_str(), count, perFile / 1048576.0);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!WriteScanFile(SpecIn(folder, FileName(i)), width, height, previewWidth, previewHeight, i)) {
            std::fprintf(stderr, "thumbnails benchmark: writing %s failed; stopping\n",
                         (folder / FileName(i)).c_str());
            return false;
        }
    }
    std::FILE* mark = std::fopen(done.c_str(), "w");
    if (mark)
        std::fclose(mark);
    return true;
}

bool PrepareLargeFolder(benchmark::State& state) {
    if (PrepareFolder(LargeFolder(), kLargeFiles, kWidth, kHeight, kPreviewWidth, kPreviewHeight))
        return true;
    state.SkipWithError("the folder could not be written");
    return false;
}

// The task manager's done notice, as the program's task window takes it: a server thread
// that ends a task wakes the polling thread at once instead of at its next look.
std::mutex gDoneLock;
std::condition_variable gDoneSignal;
std::uint64_t gDoneCount = 0;

int NotifyTaskDone(std::uintptr_t) {
    {
        std::lock_guard<std::mutex> lock(gDoneLock);
        ++gDoneCount;
    }
    gDoneSignal.notify_one();
    return 0;
}

// Waits until a task ended since the last wait, at most 200 us (the events of the view are
// handled between the waits).
void WaitForTaskDone() {
    static std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(gDoneLock);
    gDoneSignal.wait_for(lock, std::chrono::microseconds(200), [] { return gDoneCount != seen; });
    seen = gDoneCount;
}

// The desktop image list over a capture flow and its task manager, as the image browser
// holds them; the list tells its view, when it has one, of each thumbnail that arrives.
struct BrowserRoad {
    CTaskManagerPC tasks;
    CCaptureFlow flow;
    CThumbnailHandlerPC list;

    explicit BrowserRoad(IIconViewerLink* view = nullptr) : list(view) {
        tasks.SetTaskDoneCallback(&NotifyTaskDone, 0);
        flow.SetTaskManager(&tasks);
        flow.RegisterTaskServers();
        list.SetFlow(&flow);
        // What the image browser's folder viewer lists.
        list.SetFileTypes({"ruv"});
        list.EnsureThumbnailCache();
    }

    // The folder read through the flow's task, polled until `count` files are listed.
    bool ReadFolder(const fs::path& folder, int count) {
        list.ResetLists();
        if (!list.StartReadDirectory(FolderSpec(folder)))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (list.GetImageCount() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            flow.PollTasks();
            tasks.PollTasks();
            QCoreApplication::processEvents();
            WaitForTaskDone();
        }
        return list.GetImageCount() == count;
    }
};

BrowserRoad& Road() {
    static BrowserRoad road;
    return road;
}

void EmptyThumbnailCache() {
    CImageCache* old = GetThumbnailCache();
    SetThumbnailCache(new CImageCache(new CMutexPC));
    delete old;
}

void BM_BrowserThumbnails(benchmark::State& state) {
    if (!PrepareLargeFolder(state))
        return;
    BrowserRoad& road = Road();
    std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes);
    for (auto _ : state) {
        state.PauseTiming();
        EmptyThumbnailCache();
        state.ResumeTiming();
        if (!road.ReadFolder(LargeFolder(), kLargeFiles)) {
            state.SkipWithError("the folder read did not list the files");
            return;
        }
        for (int i = 0; i < kLargeFiles; ++i) {
            std::int32_t width = 300, height = 300;
            if (road.list.GetThumbnailPixels(i, &width, &height, buffer.data(), false) != 0) {
                state.SkipWithError("a thumbnail read failed");
                return;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["files"] = kLargeFiles;
}

// libtiff reading each file's 8-bit preview directory (the second) line by line.
bool ReadPreviewDirectories(const fs::path& folder, int count) {
    std::vector<std::uint8_t> line;
    for (int i = 0; i < count; ++i) {
        TIFF* tiff = TIFFOpen((folder / FileName(i)).c_str(), "r");
        if (!tiff || !TIFFSetDirectory(tiff, 1)) {
            if (tiff)
                TIFFClose(tiff);
            return false;
        }
        std::uint32_t rows = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &rows);
        if (static_cast<std::size_t>(TIFFScanlineSize(tiff)) > line.size())
            line.resize(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
        for (std::uint32_t row = 0; row < rows; ++row)
            TIFFReadScanline(tiff, line.data(), row, 0);
        benchmark::DoNotOptimize(line.data());
        TIFFClose(tiff);
    }
    return true;
}

void BM_LibtiffPreviewDirectories(benchmark::State& state) {
    if (!PrepareLargeFolder(state))
        return;
    for (auto _ : state) {
        if (!ReadPreviewDirectories(LargeFolder(), kLargeFiles)) {
            state.SkipWithError("libtiff could not open the preview directory");
            return;
        }
    }
    state.counters["files"] = kLargeFiles;
}

// The folder read alone: names and records of 2,000 files, no pixels.
void BM_FolderRead2000(benchmark::State& state) {
    if (!PrepareFolder(SmallFolder(), kSmallFiles, 8, 8, 8, 8)) {
        state.SkipWithError("the folder could not be written");
        return;
    }
    BrowserRoad& road = Road();
    for (auto _ : state) {
        if (!road.ReadFolder(SmallFolder(), kSmallFiles)) {
            state.SkipWithError("the folder read did not list the files");
            return;
        }
    }
    state.counters["files"] = kSmallFiles;
}

// The folder the browser's icon grid shows: 200 scan files with their previews.
constexpr int kGridFiles = 200;
constexpr std::uint32_t kGridWidth = 1200;
constexpr std::uint32_t kGridHeight = 800;
constexpr std::uint32_t kGridPreviewWidth = kGridWidth / 4;
constexpr std::uint32_t kGridPreviewHeight = kGridHeight / 4;

fs::path GridFolder() { return BenchRoot() / "grid"; }

// The image browser's icon viewer in a window large enough to show all 200 cells at half
// zoom, over a road of its own whose list updates the viewer's cell of each thumbnail that
// arrives; painted off screen as the window system paints it, the paints counted.
struct IconGrid : QObject {
    QWidget window;
    CIconViewer* viewer = new CIconViewer(&window);
    BrowserRoad road{viewer};
    int paints = 0;

    IconGrid() {
        window.resize(2400, 3400);
        viewer->SetZoom(0.5);
        viewer->SetThumbnailHandler(&road.list, false);
        viewer->viewport()->installEventFilter(this);
        window.show();
    }
    ~IconGrid() override { viewer->SetThumbnailHandler(nullptr, false); }

    bool eventFilter(QObject* object, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return QObject::eventFilter(object, event);
    }

    // Walks the list's records by index: a search by name for each of them would cost the
    // event loop that paints the cells more than the thumbnails do.
    int CachedThumbnails() {
        int cached = 0;
        const int count = road.list.GetCount(true);
        for (int i = 0; i < count; ++i) {
            CRawImageFile* record = road.list.GetImage(static_cast<std::int16_t>(i), true);
            cached += record && record->IsThumbnailCached() ? 1 : 0;
        }
        return cached;
    }
};

// Made at its first use and removed before the application object.
std::unique_ptr<IconGrid> gGrid;

IconGrid& Grid() {
    if (!gGrid)
        gGrid = std::make_unique<IconGrid>();
    return *gGrid;
}

// From the folder read until every cell is drawn with its thumbnail: the grid's first paint
// asks for the thumbnails it lacks, the capture flow's tasks read them, each arrival updates
// its cell and the event loop paints what was updated, until the cache holds all of them
// and the last updates are painted.
void BM_GridOf200UntilEveryCellIsDrawn(benchmark::State& state) {
    if (!PrepareFolder(GridFolder(), kGridFiles, kGridWidth, kGridHeight, kGridPreviewWidth, kGridPreviewHeight)) {
        state.SkipWithError("the folder could not be written");
        return;
    }
    IconGrid& grid = Grid();
    int paints = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyThumbnailCache();
        grid.paints = 0;
        state.ResumeTiming();
        if (!grid.road.ReadFolder(GridFolder(), kGridFiles)) {
            state.SkipWithError("the folder read did not list the files");
            return;
        }
        grid.viewer->SettleLayout();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (grid.CachedThumbnails() < kGridFiles) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("the thumbnails did not all arrive");
                return;
            }
            grid.road.flow.PollTasks();
            grid.road.tasks.PollTasks();
            QCoreApplication::processEvents();
            WaitForTaskDone();
        }
        QCoreApplication::processEvents();
        paints = grid.paints;
    }
    state.counters["files"] = kGridFiles;
    state.counters["paints"] = paints;
}

// libtiff reading the same 200 files' preview directories line by line.
void BM_LibtiffGridPreviews(benchmark::State& state) {
    if (!PrepareFolder(GridFolder(), kGridFiles, kGridWidth, kGridHeight, kGridPreviewWidth, kGridPreviewHeight)) {
        state.SkipWithError("the folder could not be written");
        return;
    }
    for (auto _ : state) {
        if (!ReadPreviewDirectories(GridFolder(), kGridFiles)) {
            state.SkipWithError("libtiff could not open a preview directory");
            return;
        }
    }
    state.counters["files"] = kGridFiles;
}

BENCHMARK(BM_BrowserThumbnails)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LibtiffPreviewDirectories)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FolderRead2000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GridOf200UntilEveryCellIsDrawn)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LibtiffGridPreviews)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TIFFSetWarningHandler(nullptr);
    // Paths are written with "/" as the program does at start-up.
    CFileSpec::SetWindowsSeparator();
    SetStreamFactory(new CStreamFactoryPC);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.m_times.find("BM_BrowserThumbnails");
    const auto plain = reporter.m_times.find("BM_LibtiffPreviewDirectories");
    if (ours != reporter.m_times.end() && plain != reporter.m_times.end() && ours->second > 0) {
        const double ratio = plain->second / ours->second;
        std::printf("browser thumbnails: %.2fx libtiff's plain preview read (aim: at least 0.50) %s\n", ratio,
                    ratio >= 0.5 ? "met" : "MISSED");
    }
    const auto folder = reporter.m_times.find("BM_FolderRead2000");
    if (folder != reporter.m_times.end())
        std::printf("folder read of %d files: %.1f ms\n", kSmallFiles, folder->second);
    const auto grid = reporter.m_times.find("BM_GridOf200UntilEveryCellIsDrawn");
    const auto gridPlain = reporter.m_times.find("BM_LibtiffGridPreviews");
    if (grid != reporter.m_times.end() && gridPlain != reporter.m_times.end() && grid->second > 0)
        std::printf("icon grid of %d files until every cell is drawn: %.1f ms; libtiff's read of their previews: "
                    "%.1f ms (%.2fx its speed)\n",
                    kGridFiles, grid->second, gridPlain->second, gridPlain->second / grid->second);
    gGrid.reset();
    delete GetThumbnailCache();
    SetThumbnailCache(nullptr);
    return 0;
}
