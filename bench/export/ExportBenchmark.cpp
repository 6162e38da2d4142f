// An uncorrected TIFF export of a 7000 x 5000 RGB 16-bit raw scan file through the export
// server (task manager, server thread, the program's own file source, line pipeline, TIFF
// output and the source's metadata check), beside tiffcp copying an equal plain TIFF file in
// the same run. Before the timing, the exported pixels are read back with libtiff and checked
// against the plain road: every sample of the plain file through the correction's channel
// tables. The ratio (tiffcp time / ours) is printed at the end.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include <tiffio.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/CaptureExportLinks.h"
#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tasks/ExportServices.h"
#include "tasks/TaskContextSaveFromRuvo.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerSaveFromRuvo.h"

namespace {

constexpr std::uint32_t kWidth = 7000;
constexpr std::uint32_t kHeight = 5000;
const std::string kFolder = VANTREL_BENCH_OUTPUT;
const std::string kScanName = "export-scan.ruv";
const std::string kOursName = "export-ours.tif";
const std::string kPlainPath = kFolder + "/export-plain.tif";
const std::string kCopyPath = kFolder + "/export-tiffcp.tif";

CFileSpec SpecOf(const std::string& name) {
    CFileSpec spec;
    spec.SetPath(kFolder);
    spec.SetName(name);
    return spec;
}

// The scan as a raw scan file and as a plain TIFF file with the same pixels.
void WriteSources() {
    static bool written = false;
    if (written)
        return;
    written = true;
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint16_t>((i * 2654435761u >> 14) & 0xFFFF);
    std::remove((kFolder + "/" + kScanName).c_str());
    CRawImageFile file(SpecOf(kScanName));
    file.SetWidth(kWidth);
    file.SetHeight(kHeight);
    file.Open(false);
    // The raw scan file holds its samples most significant byte first.
    std::vector<std::uint16_t> stored(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        stored[i] = std::endian::native == std::endian::little ? __builtin_bswap16(pixels[i]) : pixels[i];
    file.WriteImageLines(stored.data(), static_cast<std::uint32_t>(stored.size() * 2), true);
    CSourceInfo source;
    source.SetKind(0);
    source.SetResolution(254);
    file.WriteSourceInfo(&source);
    file.Save();
    file.Close();

    TIFF* tiff = TIFFOpen(kPlainPath.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    for (std::uint32_t row = 0; row < kHeight; ++row)
        TIFFWriteScanline(tiff, pixels.data() + static_cast<std::size_t>(row) * kWidth * 3, row, 0);
    TIFFClose(tiff);
}

class CBenchImageData : public CImageDataPC {
public:
    explicit CBenchImageData(CScannerTIFF* source) : CImageDataPC(source) { SetColorManager(&m_manager); }
    // The sharpen stage has its own benchmark; an uncorrected export goes without one.
    CSharpenAndBlur* CreateSharpener(std::uint32_t, float, float, CImageCorrection*, CColorManager*) override {
        return nullptr;
    }
    CColorManager m_manager;
};

class CNoCaptureFlow : public CExportCaptureFlow {
public:
    int ConvertTIFFToJPEG(const CFileSpec&, const CFileSpec&, std::int16_t) override { return 1; }
    void OpenInLinkedApp(const CFileSpec&, bool) override {}
    bool IsOpenResultOn() override { return false; }
    void WriteSettingToFile(CImageCorrection*, CImageDescription*, const CFileSpec&, const std::string&, bool) override {}
    void UpdateImageEntry(const CFileSpec&) override {}
    void ShowDevelopProgress(const CFileSpec&, int) override {}
    void FinishExportJob(CExportJob*) override {}
};

CImageSetting* UncorrectedSetting() {
    auto* correction = new CImageCorrection;
    correction->m_mode = eColorModeRGB16;
    auto* description = new CImageDescription;
    description->m_resolution = 254;
    description->m_zoom = 100.0f;
    description->m_cropRight = kWidth / 100.0f;
    description->m_cropBottom = kHeight / 100.0f;
    return new CImageSetting(correction, description);
}

// One export of the scan file into our output; false when it failed.
bool Export(CTaskManagerPC& manager) {
    CStream* output = gStreamFactory->OpenStream(SpecOf(kOursName));
    output->SetLength(0);
    auto* context = new CTaskContextSaveFromRuvo(SpecOf(kScanName), SpecOf(kOursName), output, UncorrectedSetting(),
                                                 false, false, nullptr);
    const std::uint32_t id = manager.AddTask(context, "Export");
    manager.PollTasks();
    manager.WaitForTask(id);
    CTask* task = manager.FindTask(id);
    const bool done = task != nullptr && task->fState == kTaskDone;
    manager.RemoveTask(id);
    return done;
}

// The exported pixels against the plain file's samples (14-bit) through the channel tables
// of the same setting, scaled back to 16 bits.
bool ExportMatchesThePlainRoad() {
    std::unique_ptr<CImageSetting> setting(UncorrectedSetting());
    CColorManager colors;
    CImageDataPC data;
    data.SetCorrection(setting->GetImageCorrection());
    data.SetDescription(setting->GetImageDescription());
    data.SetColorManager(&colors);
    data.PrepareCorrection();
    const std::uint16_t* tables[3];
    for (int c = 0; c < 3; ++c)
        tables[c] = setting->GetImageCorrection()->GetChannelTable(c);
    TIFF* plain = TIFFOpen(kPlainPath.c_str(), "r");
    TIFF* ours = TIFFOpen((kFolder + "/" + kOursName).c_str(), "r");
    std::uint32_t width = 0, height = 0;
    bool same = plain != nullptr && ours != nullptr && tables[0] != nullptr && tables[1] != nullptr &&
                tables[2] != nullptr && TIFFGetField(ours, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
                TIFFGetField(ours, TIFFTAG_IMAGELENGTH, &height) == 1 && width == kWidth && height == kHeight;
    std::vector<std::uint16_t> in(static_cast<std::size_t>(kWidth) * 3), out(in.size());
    for (std::uint32_t row = 0; same && row < kHeight; ++row) {
        same = TIFFReadScanline(plain, in.data(), row, 0) == 1 && TIFFReadScanline(ours, out.data(), row, 0) == 1;
        for (std::size_t i = 0; same && i < in.size(); ++i)
            same = out[i] == static_cast<std::uint16_t>(tables[i % 3][in[i] >> 2] << 2);
    }
    if (plain != nullptr)
        TIFFClose(plain);
    if (ours != nullptr)
        TIFFClose(ours);
    return same;
}

void BM_ExportTiff(benchmark::State& state) {
    SetFileSpecSeparator('/');
    if (gStreamFactory == nullptr)
        SetStreamFactory(new CStreamFactoryPC());
    WriteSources();
    CNoCaptureFlow flow;
    CTaskManagerPC manager;
    auto* source = new CCaptureExportFileSource;
    auto* server = new CTaskServerSaveFromRuvo(new CBenchImageData(source), source, &flow, nullptr);
    manager.AddServer(server);
    if (!Export(manager) || !ExportMatchesThePlainRoad()) {
        state.SkipWithError("the export does not match the plain road");
        return;
    }
    for (auto _ : state) {
        // Freeing the last run's file is no part of either copy.
        state.PauseTiming();
        std::remove((kFolder + "/" + kOursName).c_str());
        state.ResumeTiming();
        if (!Export(manager))
            state.SkipWithError("the export failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 6);
}

void BM_Tiffcp(benchmark::State& state) {
    WriteSources();
    if (std::system("command -v tiffcp >/dev/null 2>&1") != 0) {
        state.SkipWithError("tiffcp is not installed");
        return;
    }
    const std::string command = "tiffcp " + kPlainPath + " " + kCopyPath;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(kCopyPath.c_str());
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("tiffcp failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight * 6);
}

BENCHMARK(BM_ExportTiff)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Tiffcp)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TIFFSetWarningHandler(nullptr);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.m_times.find("BM_ExportTiff");
    const auto reference = reporter.m_times.find("BM_Tiffcp");
    if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && ours->second > 0)
        std::printf("export: %.2fx tiffcp speed (%.2fx its time)\n", reference->second / ours->second,
                    ours->second / reference->second);
    for (const std::string& name : {kScanName, kOursName})
        std::remove((kFolder + "/" + name).c_str());
    std::remove(kPlainPath.c_str());
    std::remove(kCopyPath.c_str());
    return 0;
}
