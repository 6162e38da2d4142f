// The hot-pixel filter over a 7216 x 5412 mosaic, beside memcpy of the same bytes: a flat
// mosaic (every sample rejected by the screening; aim at most 2 x memcpy) and a noisy one
// (sigma 30 around 2000) with 0.1 % planted hot, dark and zero samples. Prints MSamples/s and
// the ratio of each to memcpy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "core/XRect.h"
#include "noise/HotPixelJob.h"

#include "../common/RatioReporter.h"
#include "NoisyMosaic.h"

namespace {

const std::vector<std::uint16_t>& NoisyMosaic() {
    static const std::vector<std::uint16_t> mosaic = [] {
        CNoisyMosaic source(30.0);
        std::vector<std::uint16_t> m =
            source.Make([](int, int, double noise) { return std::uint16_t(std::lround(2000.0 + noise)); });
        std::uniform_int_distribution<std::size_t> where(0, kMosaicSamples - 1);
        const std::uint16_t defects[3] = {65535, 200, 0};
        for (std::size_t i = 0; i < kMosaicSamples / 1000; ++i)
            m[where(source.Random())] = defects[i % 3];
        return m;
    }();
    return mosaic;
}

void Filter(std::vector<std::uint16_t>& mosaic) {
    HotPixelJob job{};
    InitHotPixelJob(CXRect(0, 0, kMosaicWidth, kMosaicHeight), &job, mosaic.data(), kMosaicWidth, 20, 0,
                    100.0, 1.0, 1.0);
    RunHotPixelFilter(&job);
    ReleaseHotPixelJobView(job);
}

void BM_HotPixelFilterFlat(benchmark::State& state) {
    std::vector<std::uint16_t> mosaic(kMosaicSamples, 2000);
    for (auto _ : state) {
        Filter(mosaic);
        benchmark::ClobberMemory();
    }
    state.counters["MSamples/s"] =
        benchmark::Counter(double(kMosaicSamples) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HotPixelFilterFlat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HotPixelFilterNoisy(benchmark::State& state) {
    std::vector<std::uint16_t> mosaic(kMosaicSamples);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(mosaic.data(), NoisyMosaic().data(), kMosaicSamples * 2);
        state.ResumeTiming();
        Filter(mosaic);
        benchmark::ClobberMemory();
    }
    state.counters["MSamples/s"] =
        benchmark::Counter(double(kMosaicSamples) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HotPixelFilterNoisy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyMosaic(benchmark::State& state) {
    const std::vector<std::uint16_t> source(kMosaicSamples, 2000);
    std::vector<std::uint16_t> copy(kMosaicSamples);
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), kMosaicSamples * 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyMosaic)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.m_times["BM_MemcpyMosaic"];
    for (const char* name : {"BM_HotPixelFilterFlat", "BM_HotPixelFilterNoisy"}) {
        const double time = reporter.m_times[name];
        if (time > 0 && reference > 0)
            std::printf("%s time / memcpy time of the mosaic: %.2f\n", name, time / reference);
    }
    benchmark::Shutdown();
    return 0;
}
