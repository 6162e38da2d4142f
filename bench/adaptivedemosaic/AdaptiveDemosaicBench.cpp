// RunDemosaicJob with method byte 34 (the window-statistics demosaic with dark detail
// sharpening 0.8) over a shot image of a generated 39-megapixel RGGB mosaic (7216 x 5412: the
// synthetic test scene tiled, with noise), one thread, beside LibRaw's AHD demosaic
// (user_qual 3) of the same mosaic when libraw-dev is installed (one OpenMP thread). Prints
// the ratio to AHD at the end; aim: within AHD's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "../common/LibRawReference.h"
#include "../common/RatioReporter.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"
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
                const int noise = int(seed >> 22) - 512; // -512 .. 511
                const int v = tile[std::size_t(y % kTile) * kTile + x % kTile] + noise;
                m[std::size_t(y) * kWidth + x] = std::uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
            }
        return m;
    }();
    return mosaic;
}

void BM_WindowStatisticsDemosaic(benchmark::State& state) {
    std::vector<std::uint16_t> plane = Mosaic();
    std::vector<std::uint16_t> output(std::size_t(kWidth) * kHeight * 3);
    CCaptureFrame frame(kWidth, kHeight);
    frame.SetRawPlane(plane.data());
    for (auto _ : state) {
        DemosaicJob job;
        InitDemosaicJobFromFrame(job, frame, output.data(), nullptr, 0);
        RunDemosaicJobWithMethod(job, nullptr, 1, false, 34);
        benchmark::DoNotOptimize(output[output.size() / 2]);
    }
    state.SetItemsProcessed(state.iterations() * 39);
    state.SetLabel("items = megapixels");
}
BENCHMARK(BM_WindowStatisticsDemosaic)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
    const double ours = t["BM_WindowStatisticsDemosaic"], ahd = t["BM_LibRawAHD"];
    if (ahd > 0 && ours > 0)
        std::printf("Method 34 time / LibRaw AHD time (one thread): %.2f (aim at most 1)\n", ours / ahd);
    benchmark::Shutdown();
    return 0;
}
