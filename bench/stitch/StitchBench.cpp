// The stitch correction of kinds 1 (offsets), 2 (level polynomial) and 3 (row polynomial)
// over a generated 7262 x 5410 type-9 mosaic with a third of its samples below 2048, beside
// memcpy of the same bytes in the same run. Prints the ratios at the end; aim: at most 4.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/RatioReporter.h"
#include "imagefiles/StitchParams.h"
#include "raw/corrections/StitchAnalysis.h"

namespace {

constexpr int kWidth = 7262;
constexpr int kHeight = 5410;

const std::vector<std::uint16_t>& Shot() {
    static const std::vector<std::uint16_t> shot = [] {
        std::vector<std::uint16_t> m(std::size_t(kWidth) * kHeight);
        std::uint32_t seed = 99;
        for (auto& v : m) {
            seed = seed * 1664525u + 1013904223u;
            // One sample in three below 2048, the others bright.
            v = static_cast<std::uint16_t>((seed >> 8) % 3 == 0 ? (seed >> 12) % 2048 : 2048 + (seed >> 12) % 40000);
        }
        return m;
    }();
    return shot;
}

void BM_Memcpy(benchmark::State& state) {
    const auto& shot = Shot();
    std::vector<std::uint16_t> work(shot.size());
    for (auto _ : state) {
        std::memcpy(work.data(), shot.data(), shot.size() * 2);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_StitchKind(benchmark::State& state) {
    const auto& shot = Shot();
    std::vector<std::uint16_t> work(shot);
    StitchParams p;
    p.kind = static_cast<std::uint8_t>(state.range(0));
    p.count = 2;
    if (p.kind == 1) {
        p.values[0] = p.values[3] = 4;
        p.values[1] = p.values[2] = -1;
    } else {
        p.values[0] = 3;
        p.values[1] = -0.001;
        p.values[2] = 1e-7;
    }
    CStitchAnalysis analysis;
    analysis.InitForBuffer(20, work.data(), kWidth, kHeight, 3631, 1.0, false);
    analysis.ImportParams(p);
    for (auto _ : state) {
        analysis.Correct();
        benchmark::DoNotOptimize(work.data());
    }
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StitchKind)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.m_times["BM_Memcpy"];
    for (int kind = 1; kind <= 3; ++kind) {
        const std::string name = "BM_StitchKind/" + std::to_string(kind);
        if (reference > 0 && reporter.m_times.count(name) != 0)
            std::printf("kind %d: %.2f x memcpy (aim: at most 4)\n", kind, reporter.m_times[name] / reference);
    }
    benchmark::Shutdown();
    return 0;
}
