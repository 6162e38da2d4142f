// DevelopRawImage of a generated 39-megapixel one-shot capture (7216 x 5412 RGGB, camera type
// 4, method byte 40: crosstalk and band engine, noise reduction off by "noNr"), on one thread
// and in bands on all cores, timed from the samples read from the capture file, beside
// LibRaw's AHD demosaic (user_qual 3, dcraw_process) of the DNG exported from the same
// capture, with one OpenMP thread and with all. LibRaw's part is skipped with a note without
// libraw-dev. Prints the time ratios at the end; aim: one thread within AHD's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "../common/RatioReporter.h"
#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/RawExportDevelopment.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/VectorMethods.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/develop/DevelopRawImage.h"
#include "raw/develop/RawCropDevelopment.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "tiff/ImageFileDirectory.h"

#ifdef VANTREL_HAVE_LIBRAW
#include <dlfcn.h>
#include <libraw/libraw.h>
#endif

namespace {

constexpr int kWidth = 7216;
constexpr int kHeight = 5412;
constexpr int kMargin = 8;

// Soft gradients, edges and fine texture, sampled as an RGGB mosaic.
std::vector<std::uint16_t> SceneMosaic() {
    std::vector<std::uint16_t> m(std::size_t(kWidth) * kHeight);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) {
            const double base = 20000 + 15000 * std::sin(r * 0.003) * std::cos(c * 0.002);
            const double edge = ((r / 300 + c / 400) & 1) ? 12000 : 0;
            const double texture = 3000 * std::sin(r * 0.7 + c * 0.3);
            const int channel = (r & 1) + (c & 1);
            const double gain = channel == 0 ? 0.8 : channel == 1 ? 1.0 : 0.6;
            m[std::size_t(r) * kWidth + c] = std::uint16_t(std::clamp((base + edge + texture) * gain, 1.0, 65535.0));
        }
    return m;
}

// The capture file and its DNG, written once; the samples read back from the capture.
struct Capture {
    CFileSpec file, dng;
    std::vector<std::uint16_t> samples;
    std::uint32_t width = 0, height = 0;
    bool dngWritten = false;
};

CFileSpec BenchSpec(const char* name) {
    CFileSpec spec;
    spec.SetPath(VANTREL_BENCH_OUTPUT);
    spec.SetName(name);
    std::filesystem::remove(spec.GetFullPath());
    return spec;
}

const Capture& TheCapture() {
    static const Capture capture = [] {
        Capture c;
        c.file = BenchSpec("rawdevelop.ruvr");
        c.dng = BenchSpec("rawdevelop.dng");
        std::vector<std::uint16_t> mosaic = SceneMosaic();
        {
            CRawImageFile file(c.file);
            file.SetWidth(8);
            file.SetHeight(6);
            file.Open(false);
            std::vector<std::uint8_t> lines(8 * 6 * 6, 0x40);
            file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true);
            file.WriteRawData(mosaic.data(), static_cast<std::uint32_t>(mosaic.size()));
            CSourceInfo source;
            source.SetKind(1);
            source.CreateCaptureInfo();
            CRawCaptureInfo* info = source.GetCaptureInfo();
            info->m_modelCode = 16;
            info->m_ccdType = 4;
            info->m_iso = 100;
            auto& b = info->m_bufferInfo;
            b.m_format = 5;
            b.m_width = kWidth;
            b.m_height = kHeight;
            b.m_leftMargin = b.m_rightMargin = b.m_topMargin = b.m_bottomMargin = kMargin;
            b.m_sampleLayout = 1;
            file.WriteSourceInfo(&source);
            file.Save();
            CImageFileDirectory* preview = file.GetDirectory()->AppendDirectory();
            if (preview->InitImage(4, 6, 2, 0, 72)) {
                if (CStream* out = preview->PrepareImageData(4 * 6 * 3)) {
                    std::vector<std::uint8_t> pixels(4 * 6 * 3, 0x80);
                    out->Write(pixels.data(), static_cast<int>(pixels.size()));
                }
            }
            file.Close();
        }
        CRawImageFile file(c.file);
        std::uint32_t count = 0;
        file.ReadRawData(nullptr, &count);
        c.samples.resize(count);
        file.ReadRawData(c.samples.data(), &count);
        file.GetImageSize(&c.width, &c.height);
        c.dngWritten = CRawImageFile::ExportDNG(nullptr, &file, c.dng) == 0;
        return c;
    }();
    return capture;
}

CRawDevelopRecord RecordOver(std::vector<std::uint16_t>& samples, CRawColorCorrection* correction) {
    CRawDevelopRecord r;
    r.m_samples = samples.data();
    r.m_bufferWidth = kWidth;
    r.m_dataRect = CXRect(0, 0, kWidth, kHeight);
    r.m_imageRect = CXRect(kMargin, kMargin, kWidth - kMargin, kHeight - kMargin);
    r.m_outputRect = CXRect(0, 0, kWidth - 2 * kMargin, kHeight - 2 * kMargin);
    r.m_cameraType = 4;
    r.m_colorCorrection = correction;
    return r;
}

// Settings of every development run: preferences with method byte 40, "noNr", the band
// engine rather than the gradient interpolation, and the vector methods.
struct Environment {
    CCameraPreferences preferences;
    CDebugManager debug;
    std::unique_ptr<CVectorMethods> methods{CreateVectorMethods()};
    std::unique_ptr<CRawColorCorrection> correction;
    Environment() {
        SetFileSpecSeparator('/');
        if (!gStreamFactory)
            SetStreamFactory(new CStreamFactoryPC());
        preferences.fDemosaicThreshold = 40;
        SetCameraPreferences(&preferences);
        SetDebugManager(&debug);
        debug.SetKey(u"noNr", 1, false);
        debugValue[36] = 0;
        SetVectorMethods(methods.get());
        correction = CRawColorCorrection::Create(4, 0, 5000, 50);
        correction->m_override = CRawColorCorrection::eOverrideNoCorrection;
    }
};

Environment& Env() {
    static Environment environment;
    return environment;
}

void BM_DevelopRawImageOneThread(benchmark::State& state) {
    Environment& env = Env();
    const Capture& capture = TheCapture();
    std::vector<std::uint16_t> samples;
    std::vector<std::uint16_t> output(std::size_t(capture.width) * capture.height * 3);
    for (auto _ : state) {
        state.PauseTiming();
        samples = capture.samples; // the development corrects its samples in place
        CRawDevelopRecord record = RecordOver(samples, env.correction.get());
        state.ResumeTiming();
        if (!DevelopRawImage(output.data(), record, nullptr, 0, 0, 0, nullptr, 0, std::int32_t(capture.width),
                             std::int32_t(capture.height), nullptr, 0)) {
            state.SkipWithError("the development failed");
            break;
        }
        benchmark::DoNotOptimize(output[output.size() / 2]);
    }
    state.SetItemsProcessed(state.iterations() * 39);
    state.SetLabel("items = megapixels");
}

void BM_DevelopRawImageBands(benchmark::State& state) {
    Env();
    const Capture& capture = TheCapture();
    // The capture's crop development as the program runs it: bands of the capture file's
    // mosaic on all cores, each band over its own copy of its rows, streamed out in order.
    CRawImageFile file(capture.file);
    CRawCropDevelopment development(0);
    SCropDevelopRequest request;
    request.valueA = CRawColorCorrection::eOverrideNoCorrection;
    std::vector<std::uint8_t> bytes(std::size_t(capture.width) * capture.height * 6);
    const int bands = development.GetThreadCount();
    // The mosaic read once, as the program keeps it while its bands develop.
    SCropJob hold;
    hold.area = CXRect(0, 0, 1, 1);
    if (!development.Prepare(&file, hold)) {
        state.SkipWithError("the capture cannot be prepared");
        return;
    }
    for (auto _ : state) {
        CStreamDirectMemory output(bytes.data(), static_cast<int>(bytes.size()));
        if (!DevelopCaptureCrop(&output, &file, request, development)) {
            state.SkipWithError("the banded development failed");
            break;
        }
        benchmark::DoNotOptimize(bytes[bytes.size() / 2]);
    }
    development.Release(hold);
    state.SetItemsProcessed(state.iterations() * 39);
    state.SetLabel("items = megapixels, " + std::to_string(bands) + " bands");
}

#ifdef VANTREL_HAVE_LIBRAW
// LibRaw's OpenMP thread count, when its OpenMP run time is present.
bool SetOpenMPThreads(int threads) {
    using SetThreads = void (*)(int);
    auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    if (!set)
        return false;
    set(threads);
    return true;
}
#endif

void LibRawAHD(benchmark::State& state, int threads) {
#ifdef VANTREL_HAVE_LIBRAW
    const Capture& capture = TheCapture();
    if (!capture.dngWritten) {
        state.SkipWithError("the capture could not be exported as a DNG");
        for (auto _ : state) {
        }
        return;
    }
    const bool threaded = SetOpenMPThreads(threads);
    for (auto _ : state) {
        state.PauseTiming();
        auto raw = std::make_unique<LibRaw>();
        int error = raw->open_file(capture.dng.GetFullPath().c_str());
        if (error == LIBRAW_SUCCESS)
            error = raw->unpack();
        raw->imgdata.params.user_qual = 3; // AHD
        raw->imgdata.params.output_bps = 16;
        state.ResumeTiming();
        if (error == LIBRAW_SUCCESS)
            error = raw->dcraw_process();
        state.PauseTiming();
        raw.reset();
        state.ResumeTiming();
        if (error != LIBRAW_SUCCESS) {
            state.SkipWithError("LibRaw could not develop the DNG");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 39);
    state.SetLabel(threaded ? "items = megapixels, " + std::to_string(threads) + " OpenMP threads"
                            : std::string("items = megapixels, LibRaw without OpenMP"));
#else
    (void)threads;
    state.SkipWithError("LibRaw is not installed (libraw-dev): no AHD comparison");
    for (auto _ : state) {
    }
#endif
}

void BM_LibRawAHDOneThread(benchmark::State& state) {
    LibRawAHD(state, 1);
}
void BM_LibRawAHDAllThreads(benchmark::State& state) {
    LibRawAHD(state, int(std::max(1u, std::thread::hardware_concurrency())));
}

BENCHMARK(BM_DevelopRawImageOneThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LibRawAHDOneThread)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DevelopRawImageBands)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LibRawAHDAllThreads)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The DNG export develops its mosaic as the program's does.
    InstallRawExportLink();
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.m_times;
    const double one = t["BM_DevelopRawImageOneThread"], bands = t["BM_DevelopRawImageBands"];
    const double ahdOne = t["BM_LibRawAHDOneThread"], ahdAll = t["BM_LibRawAHDAllThreads"];
    if (one > 0 && ahdOne > 0)
        std::printf("DevelopRawImage time / LibRaw AHD time, one thread: %.2f (aim at most 1)\n", one / ahdOne);
    if (bands > 0 && ahdAll > 0)
        std::printf("DevelopRawImage in bands time / LibRaw AHD time, all threads: %.2f\n", bands / ahdAll);
    if (one > 0 && bands > 0)
        std::printf("Banded time / one-thread time: %.2f\n", bands / one);
    SetCameraPreferences(nullptr);
    SetDebugManager(nullptr);
    SetVectorMethods(nullptr);
    benchmark::Shutdown();
    return 0;
}
