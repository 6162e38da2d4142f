// The adaptive demosaic (InitDemosaicTables and DemosaicStripe, one thread) of a generated
// 39-megapixel RGGB mosaic (7216 x 5412: the synthetic test scene tiled, with noise), with
// the SSE2 vector-methods object, the plain one and none, beside LibRaw's AHD demosaic
// (user_qual 3) of the same mosaic when libraw-dev is installed. LibRaw runs with one
// OpenMP thread: main restarts the program with OMP_NUM_THREADS=1 when it is not set so.
// Prints the ratios to AHD and to the plain run at the end; aim: SSE2 within AHD's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "../common/LibRawReference.h"
#include "../common/RatioReporter.h"
#include "kernels/VectorMethods.h"
#include "noise/AdaptiveDemosaic.h"
#include "testing/DemosaicScene.h"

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
    const auto& mosaic = Mosaic();
    std::vector<std::uint16_t> output(std::size_t(kWidth) * kHeight * 3);
    CVectorMethods plain;
    CVectorMethodsSSE2 sse2;
    DemosaicState s;
    testing_scene::PrepareDemosaicState(s, kWidth, kHeight, output.data(),
                                        methods == Methods::SSE2    ? &sse2
                                        : methods == Methods::Plain ? &plain
                                                                    : nullptr);
    s.workBuffer = mosaic.data();
    s.workStride = kWidth;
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
    RunLibRawAHD(state, Mosaic(), kWidth, kHeight, 39);
}
BENCHMARK(BM_LibRawAHD)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    RestartWithOneOpenMPThread(argv);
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
