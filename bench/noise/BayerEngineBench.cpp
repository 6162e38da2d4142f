// The quad-based Bayer engine (preset 2) on a 7216 x 5412 noisy mosaic with the vector forms
// and with the plain ones in the same run (aim: vector at least 2 x plain), with the time of
// each pass and the peak memory; and the quad rearrangement beside memcpy of the same bytes
// (aim: within 2 x). Prints the ratios.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseEnginePasses.h"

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

double PeakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The whole engine through its entry, vector forms set (1) or cleared (0).
void BM_BayerEngine(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    std::vector<std::uint16_t> mosaic(kMosaicSamples);
    BayerNoiseReductionState record;
    ClearBayerNoiseReduction(&record);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(mosaic.data(), NoisyMosaic().data(), kMosaicSamples * 2);
        state.ResumeTiming();
        if (RunBayerNoiseReduction(kMosaicHeight, kMosaicWidth, &record, mosaic.data(), 2, vector, 100.0, 100.0) != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    state.counters["peak MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_BayerEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The passes one by one, as the entry runs them, each timed.
void BM_BayerEnginePasses(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    std::vector<std::uint16_t> mosaic(kMosaicSamples);
    BayerNoiseReductionState s;
    ClearBayerNoiseReduction(&s);
    using Clock = std::chrono::steady_clock;
    double times[6] = {};
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(mosaic.data(), NoisyMosaic().data(), kMosaicSamples * 2);
        ApplyBayerNoiseReductionPreset(&s, 2);
        SetMinMaxThresholdFromIso(&s, 100.0);
        s.image = mosaic.data();
        s.quadWidth = kMosaicWidth / 2;
        s.quadHeight = kMosaicHeight / 2;
        s.useVector = vector;
        state.ResumeTiming();
        const auto timed = [&](int k, auto pass) {
            const auto start = Clock::now();
            pass();
            times[k] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        timed(0, [&] { BayerRowsToQuads(&s); });
        timed(1, [&] { ClampBayerMinMax(&s, s.minMaxThreshold); });
        timed(2, [&] { BuildEdgeLabelMap(&s, s.edgeContrastPercent, s.labelLevels, s.edgeSigma); });
        timed(3, [&] { BuildQuarterImage(s.quarterSigma, &s); });
        timed(4, [&] { RunBlockFilter(&s); });
        timed(5, [&] { QuadsToBayerRows(&s); });
        FreeBayerNoiseReduction(&s);
        benchmark::ClobberMemory();
    }
    const char* names[6] = {"to quads ms", "min-max ms", "labels ms", "quarter ms", "block filter ms", "to rows ms"};
    for (int k = 0; k < 6; ++k)
        state.counters[names[k]] = times[k] / double(state.iterations());
}
BENCHMARK(BM_BayerEnginePasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_QuadRearrangement(benchmark::State& state) {
    std::vector<std::uint16_t> mosaic = NoisyMosaic();
    BayerNoiseReductionState s;
    ClearBayerNoiseReduction(&s);
    s.image = mosaic.data();
    s.quadWidth = kMosaicWidth / 2;
    s.quadHeight = kMosaicHeight / 2;
    for (auto _ : state) {
        BayerRowsToQuads(&s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QuadRearrangement)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    const double plain = reporter.m_times["BM_BayerEngine/0/iterations:1/real_time"];
    const double vector = reporter.m_times["BM_BayerEngine/1/iterations:1/real_time"];
    if (plain > 0 && vector > 0)
        std::printf("plain engine time / vector engine time: %.2f\n", plain / vector);
    const double rearrangement = reporter.m_times["BM_QuadRearrangement"];
    const double copy = reporter.m_times["BM_MemcpyMosaic"];
    if (rearrangement > 0 && copy > 0)
        std::printf("quad rearrangement time / memcpy time of the mosaic: %.2f\n", rearrangement / copy);
    std::printf("peak resident set: %.0f MB\n", PeakResidentMegabytes());
    benchmark::Shutdown();
    return 0;
}
