// CBayerNoiseReduction::Run on a 7216 x 5412 noisy mosaic at R = 16 and R = 32: the aligned
// and the tiled vector drivers beside the scalar pass at the same radius (aim: both drivers
// at least 5 x the scalar pass). Prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "noise/BayerNoiseReduction.h"
#include "noise/RawShotImage.h"

#include "../common/RatioReporter.h"
#include "NoisyMosaic.h"

namespace {

const std::vector<std::uint16_t>& NoisyMosaic() {
    static const std::vector<std::uint16_t> mosaic = CNoisyMosaic(40.0).Make([](int x, int y, double noise) {
        const double base = 6000 + 2000 * ((x & 1) + (y & 1)) + 3000 * ((x / 400 + y / 300) & 1);
        return std::uint16_t(base + noise);
    });
    return mosaic;
}

enum EPath { eScalar = 0, eAligned = 1, eTiled = 2 };

// Gain 3.1 gives radius 16, level 10 radius 32, with and without the vector path.
void BM_BayerNoiseReduction(benchmark::State& state) {
    const EPath path = EPath(state.range(0));
    const int radius = int(state.range(1));
    std::vector<std::uint16_t> storage(kMosaicSamples + 64);
    const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
    std::uint16_t* pixels = storage.data() + ((64 - base % 64) % 64 + (path == eTiled ? 2 : 0)) / 2;
    RawShotImage image;
    image.pixels = pixels;
    image.rowLength = kMosaicWidth;
    image.bounds = CXRect(0, 0, kMosaicWidth, kMosaicHeight);
    image.exposure = 500;
    image.level = radius == 32 ? 10 : 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(pixels, NoisyMosaic().data(), kMosaicSamples * 2);
        CBayerNoiseReduction engine(image, 20, 1, nullptr, path != eScalar, 3.1, 3.1);
        if (engine.radiusX != radius)
            state.SkipWithError("unexpected radius");
        state.ResumeTiming();
        engine.Run();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BayerNoiseReduction)
    ->ArgsProduct({{eScalar, eAligned, eTiled}, {16, 32}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int radius : {16, 32}) {
        char name[96];
        std::snprintf(name, sizeof name, "BM_BayerNoiseReduction/0/%d/iterations:1/real_time", radius);
        const double scalar = reporter.m_times[name];
        for (int path : {1, 2}) {
            std::snprintf(name, sizeof name, "BM_BayerNoiseReduction/%d/%d/iterations:1/real_time", path,
                          radius);
            const double time = reporter.m_times[name];
            if (scalar > 0 && time > 0)
                std::printf("R %d: scalar pass time / %s driver time: %.1f\n", radius,
                            path == 1 ? "aligned" : "tiled", scalar / time);
        }
    }
    benchmark::Shutdown();
    return 0;
}
