// The monitor feedback of one drag event of the colour temperature panel: three 256-entry
// tables built from the 65536-entry tone curve of the shared raw colour correction, beside
// one copy of that curve as the reference. An event must stay far below 16 ms.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include "pipeline/RawColorCorrection.h"
#include "ui/service/ColorTempUnits.h"

namespace {

CRawColorCorrection& Curve() {
    static std::unique_ptr<CRawColorCorrection> correction = CRawColorCorrection::Create(4, 0, 5000.0, 50);
    return *correction;
}

void BM_FeedbackTables(benchmark::State& state) {
    CRawColorCorrection& curve = Curve();
    std::uint8_t tables[3][256];
    const double ratios[3] = {1.12, 1.0, 0.87};
    for (auto _ : state) {
        for (int channel = 0; channel < 3; ++channel)
            BuildFeedbackTable(curve, ratios[channel], tables[channel]);
        benchmark::DoNotOptimize(tables);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FeedbackTables)->Unit(benchmark::kMicrosecond);

void BM_CurveCopy(benchmark::State& state) {
    CRawColorCorrection& curve = Curve();
    const std::size_t bytes = curve.GetToneCurveSize() * sizeof(std::uint16_t);
    std::vector<std::uint16_t> copy(curve.GetToneCurveSize());
    for (auto _ : state) {
        std::memcpy(copy.data(), curve.GetToneCurve(), bytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CurveCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.m_times.find("BM_FeedbackTables");
    const auto reference = reporter.m_times.find("BM_CurveCopy");
    if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && ours->second > 0)
        std::printf("Feedback tables of one drag event: %.2f times one curve copy (aim: far below 16 ms)\n",
                    ours->second / reference->second);
    benchmark::Shutdown();
    return 0;
}
