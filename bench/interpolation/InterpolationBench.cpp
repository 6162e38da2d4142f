// InterpolateMosaicTiles on a generated 39-megapixel mosaic (7216 x 5412), one thread,
// plain and SSE2, beside LibRaw's AHD demosaic (user_qual 3) of the same mosaic when
// libraw-dev is installed. LibRaw runs with one OpenMP thread: main restarts the program
// with OMP_NUM_THREADS=1 when it is not set so. Prints the throughput ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../common/LibRawReference.h"
#include "../common/RatioReporter.h"
#include "pipeline/InterpolateMosaicTiles.h"
#include "settings/DebugManager.h"

namespace {

constexpr int kWidth = 7216;
constexpr int kHeight = 5412;

// Soft gradients, edges and fine texture, mosaicked with the first colour at even rows and
// columns, samples in 1..65535.
const std::vector<std::uint16_t>& Mosaic() {
    static const std::vector<std::uint16_t> mosaic = [] {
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
    }();
    return mosaic;
}

void Develop(benchmark::State& state, bool vector) {
    const auto& mosaic = Mosaic();
    CDebugManager debug;
    SetDebugManager(&debug);
    if (!vector)
        debug.SetKey(u"nosimd", 1, false);
    std::vector<std::uint16_t> out(std::size_t(kWidth) * kHeight * 3);
    const double gains[3] = {1.25, 1.0, 1.6};
    const CXRect crop(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        InterpolateMosaicTiles(3, mosaic.data(), out.data(), 0, gains, 0, nullptr, crop, crop, crop, 1.0, 1.0);
        benchmark::DoNotOptimize(out[std::size_t(kHeight / 2) * kWidth * 3 + 3000]);
    }
    SetDebugManager(nullptr);
    state.SetItemsProcessed(state.iterations() * 39);
    state.SetLabel("items = megapixels");
}

void BM_InterpolateMosaicTilesPlain(benchmark::State& state) {
    Develop(state, false);
}
void BM_InterpolateMosaicTilesSSE2(benchmark::State& state) {
    Develop(state, true);
}
BENCHMARK(BM_InterpolateMosaicTilesPlain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_InterpolateMosaicTilesSSE2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
    const double plain = t["BM_InterpolateMosaicTilesPlain"], sse2 = t["BM_InterpolateMosaicTilesSSE2"];
    const double ahd = t["BM_LibRawAHD"];
    if (plain > 0 && sse2 > 0)
        std::printf("SSE2 path throughput / plain path: %.2f (aim 3)\n", plain / sse2);
    if (ahd > 0 && sse2 > 0)
        std::printf("SSE2 path throughput / LibRaw AHD (one thread): %.2f (aim 2)\n", ahd / sse2);
    if (ahd > 0 && plain > 0)
        std::printf("Plain path throughput / LibRaw AHD (one thread): %.2f\n", ahd / plain);
    benchmark::Shutdown();
    return 0;
}
