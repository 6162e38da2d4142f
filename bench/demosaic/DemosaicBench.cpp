// The adaptive demosaic (InitDemosaicTables and DemosaicStripe, one thread) of a generated
// 39-megapixel RGGB mosaic (7216 x 5412: the synthetic test scene tiled, with noise), with
// the SSE2 vector-methods object, the plain one and none, beside LibRaw's AHD demosaic
// (user_qual 3) of the same mosaic when libraw-dev is installed. LibRaw runs with one
// OpenMP thread: main restarts the program with OMP_NUM_THREADS=1 when it is not set so.
// Prints the ratios to AHD and to the plain run at the end; aim: SSE2 within AHD's time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../common/RatioReporter.h"
#include "kernels/VectorMethods.h"
#include "noise/AdaptiveDemosaic.h"
#include "testing/DemosaicScene.h"

#ifdef VANTREL_HAVE_LIBRAW
#include <libraw/libraw.h>
#endif

namespace {

constexpr int kWidth = 7216;
constexpr int kHeight = 5412;
constexpr int kTile = 512;

const std::vector<std::uint16_t>& Mosaic() {
    static const std::vector<std::uint16_t> mosaic = [] {
        const auto tile = testing_scene::MosaicOf(testing_scene::SceneImage(kTile, kTile), kTile, kTile);
        std::vector<std::uint16_t> m(std::size_t(kWidth) * kHeight);
        std::uint32_t seed = 1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = int(seed >> 22) - 512;  // -512 .. 511
                const int v = tile[std::size_t(y % kTile) * kTile + x % kTile] + noise;
                m[std::size_t(y) * kWidth + x] = std::uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
            }
        return m;
    }();
    return mosaic;
}

enum class Methods { SSE2, Plain, None };

void Demosaic(benchmark::State& state, Methods methods) {
    static constexpr std::int16_t kToYcc[9] = {1024, 2048, 1024, 0, -2048, 2048, 2048, -2048, 0};
    static constexpr std::int16_t kFromYcc[9] = {4096, -2048, 6144, 4096, -2048, -2048, 4096, 6144, -2048};
    const auto& mosaic = Mosaic();
    std::vector<std::uint16_t> output(std::size_t(kWidth) * kHeight * 3);
    CVectorMethods plain;
    CVectorMethodsSSE2 sse2;
    DemosaicState s;
    s.width = kWidth;
    s.height = kHeight;
    s.endInteriorRow = kHeight - 5;
    s.endInteriorColumn = kWidth - 7;
    s.workBuffer = mosaic.data();
    s.workStride = kWidth;
    s.output = output.data();
    s.outputPixelStep = 3;
    s.outputRowStep = 3 * kWidth;
    for (int i = 0; i < 9; ++i) {
        s.toYcc[i] = kToYcc[i];
        s.fromYcc[i] = kFromYcc[i];
        s.toYccHalf[i] = float(kToYcc[i]) / 8192.0f;
    }
    s.vectorMethods = methods == Methods::SSE2 ? &sse2 : methods == Methods::Plain ? &plain : nullptr;
    std::vector<std::uint8_t> tables(DemosaicTableBytes(s));
    for (auto _ : state) {
        InitDemosaicTables(tables.data(), s);
        for (int stripe = 0; stripe * s.stripeHeight < kHeight; ++stripe)
            DemosaicStripe(s, stripe);
        benchmark::DoNotOptimize(output[output.size() / 2]);
    }
    state.SetItemsProcessed(state.iterations() * 39);
    state.SetLabel("items = megapixels");
}

void BM_AdaptiveDemosaicSSE2(benchmark::State& state) {
    Demosaic(state, Methods::SSE2);
}
void BM_AdaptiveDemosaicPlain(benchmark::State& state) {
    Demosaic(state, Methods::Plain);
}
void BM_AdaptiveDemosaicNone(benchmark::State& state) {
    Demosaic(state, Methods::None);
}
BENCHMARK(BM_AdaptiveDemosaicSSE2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AdaptiveDemosaicPlain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AdaptiveDemosaicNone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LibRawAHD(benchmark::State& state) {
#ifdef VANTREL_HAVE_LIBRAW
    const auto& mosaic = Mosaic();
    for (auto _ : state) {
        state.PauseTiming();
        auto raw = std::make_unique<LibRaw>();
        std::vector<std::uint16_t> copy = mosaic;
        int error = raw->open_bayer(reinterpret_cast<unsigned char*>(copy.data()), unsigned(copy.size() * 2), kWidth,
                                    kHeight, 0, 0, 0, 0, 0, LIBRAW_OPENBAYER_RGGB, 0, 0, 0);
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
            state.SkipWithError("LibRaw could not demosaic the mosaic");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 39);
    state.SetLabel("items = megapixels");
#else
    state.SkipWithError("LibRaw is not installed (libraw-dev): no AHD comparison");
    for (auto _ : state) {
    }
#endif
}
BENCHMARK(BM_LibRawAHD)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const char* threads = std::getenv("OMP_NUM_THREADS");
    if (!threads || std::strcmp(threads, "1") != 0) {
        setenv("OMP_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.m_times;
    const double sse2 = t["BM_AdaptiveDemosaicSSE2"], plain = t["BM_AdaptiveDemosaicPlain"];
    const double none = t["BM_AdaptiveDemosaicNone"], ahd = t["BM_LibRawAHD"];
    if (ahd > 0) {
        if (sse2 > 0)
            std::printf("SSE2 time / LibRaw AHD time (one thread): %.2f (aim at most 1)\n", sse2 / ahd);
        if (plain > 0)
            std::printf("Plain object time / LibRaw AHD time: %.2f\n", plain / ahd);
        if (none > 0)
            std::printf("No object time / LibRaw AHD time: %.2f\n", none / ahd);
    }
    if (plain > 0 && sse2 > 0)
        std::printf("SSE2 time / plain object time: %.2f\n", sse2 / plain);
    if (plain > 0 && none > 0)
        std::printf("No object time / plain object time: %.2f\n", none / plain);
    benchmark::Shutdown();
    return 0;
}
