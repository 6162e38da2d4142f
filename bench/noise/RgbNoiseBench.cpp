// CRGBNoiseReduction::Run on a 5472 x 3648 noisy RGB image at R = 16: the vector pass
// beside the plain pass (aim: 4 x). Prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "noise/RGBNoiseReduction.h"

#include "../common/RatioReporter.h"

namespace {

constexpr int kWidth = 5472;
constexpr int kHeight = 3648;
constexpr std::size_t kSamples = std::size_t(kWidth) * kHeight * 3;

const std::vector<std::uint16_t>& NoisyImage() {
    static const std::vector<std::uint16_t> image = [] {
        std::vector<std::uint16_t> m(kSamples);
        std::mt19937 random(58);
        std::normal_distribution<double> noise(0.0, 60.0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int k = 0; k < 3; ++k) {
                    const double base = 9000 + 6000 * k + 8000 * ((x / 300 + y / 200) & 1);
                    m[(std::size_t(y) * kWidth + x) * 3 + k] = std::uint16_t(base + noise(random));
                }
        return m;
    }();
    return image;
}

// Strength 20, gain 1, level 5: radius 16 with and without the vector pass.
void BM_RgbNoiseReduction(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    std::vector<std::uint16_t> pixels(kSamples);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(pixels.data(), NoisyImage().data(), kSamples * 2);
        CRGBNoiseReduction engine(nullptr, vector, pixels.data(), kWidth, kHeight, 20, 5, 500, 1.0);
        if (engine.radiusX != 16)
            state.SkipWithError("unexpected radius");
        state.ResumeTiming();
        engine.Run();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RgbNoiseReduction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.m_times["BM_RgbNoiseReduction/0/iterations:1/real_time"];
    const double vector = reporter.m_times["BM_RgbNoiseReduction/1/iterations:1/real_time"];
    if (plain > 0 && vector > 0)
        std::printf("R 16: plain pass time / vector pass time: %.1f\n", plain / vector);
    benchmark::Shutdown();
    return 0;
}
