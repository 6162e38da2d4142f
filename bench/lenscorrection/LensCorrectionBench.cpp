// The lens corrections of a 39-megapixel capture (7216 x 5412, camera type 9): CorrectRgbRegion
// with lateral aberration and distortion over the RGB16 image, beside memcpy of the same bytes
// in the same run, and CorrectMosaicRegion with lateral aberration on the mosaic of the same
// size. Prints the ratio of the RGB pass to memcpy at the end (also on one thread); aim: at
// most 20.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../common/RatioReporter.h"
#include "core/XRect.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "imagefiles/LensInfo.h"

namespace {

constexpr int kWidth = 7216;
constexpr int kHeight = 5412;

// Smooth shading with edges: every sample differs from its neighbours.
std::vector<std::uint16_t> Scene(int samplesPerPixel) {
    std::vector<std::uint16_t> v(std::size_t(kWidth) * kHeight * samplesPerPixel);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth * samplesPerPixel; ++c)
            v[std::size_t(r) * kWidth * samplesPerPixel + c] =
                std::uint16_t(20000 + 15000 * std::sin(r * 0.003) * std::cos(c * 0.002) + (((r / 64 + c / 96) & 1) ? 8000 : 0));
    return v;
}

// A lens with a few pixels of lateral aberration and a visible distortion at the corners.
CLensInfo BenchLens() {
    CLensInfo lens;
    lens.selected = true;
    lens.coefficients[0] = 0.3;   // red
    lens.coefficients[2] = 0.002;
    lens.coefficients[5] = -0.2;  // blue
    lens.coefficients[7] = -0.001;
    lens.coefficients[12] = 0.01; // distortion
    return lens;
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint16_t> from = Scene(3);
    std::vector<std::uint16_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(from.size() * 2));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// state.range(0): bands at most (0: one per processor).
void BM_CorrectRgbRegion(benchmark::State& state) {
    const std::vector<std::uint16_t> scene = Scene(3);
    std::vector<std::uint16_t> image(scene.size());
    const CLensInfo lens = BenchLens();
    const CXRect whole(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        state.PauseTiming();
        image = scene;
        state.ResumeTiming();
        CCorrectChromaticAberration corrector(4, 9, &lens, 3, kWidth, kHeight);
        corrector.SetMaxBands(static_cast<int>(state.range(0)));
        corrector.CorrectRgbRegion(image.data(), 100, whole, whole);
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_CorrectRgbRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CorrectMosaicRegion(benchmark::State& state) {
    const std::vector<std::uint16_t> scene = Scene(1);
    std::vector<std::uint16_t> mosaic(scene.size());
    const CLensInfo lens = BenchLens();
    const CXRect whole(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        state.PauseTiming();
        mosaic = scene;
        state.ResumeTiming();
        CCorrectChromaticAberration corrector(1, 9, &lens, 1, 0, 0);
        corrector.CorrectMosaicRegion(mosaic.data(), whole, whole);
        benchmark::DoNotOptimize(mosaic.data());
    }
}
BENCHMARK(BM_CorrectMosaicRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.m_times;
    if (t["BM_Memcpy"] > 0 && t["BM_CorrectRgbRegion/0/real_time"] > 0)
        std::printf("CorrectRgbRegion time / memcpy time: %.1f (aim at most 20); on one thread %.1f\n",
                    t["BM_CorrectRgbRegion/0/real_time"] / t["BM_Memcpy"], t["BM_CorrectRgbRegion/1/real_time"] / t["BM_Memcpy"]);
    if (t["BM_Memcpy"] > 0 && t["BM_CorrectMosaicRegion"] > 0)
        std::printf("CorrectMosaicRegion time / RGB memcpy time: %.1f\n", t["BM_CorrectMosaicRegion"] / t["BM_Memcpy"]);
    benchmark::Shutdown();
    return 0;
}
