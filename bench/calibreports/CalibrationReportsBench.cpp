// The row and column statistics report and the three block statistics tables of an 8000 x 6000
// shot, beside one sequential summing pass over the same 96 MB in the same run. Aim: the row and
// column report within 4 times that pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../common/RatioReporter.h"
#include "calibration/driver/CameraCalibrationPC.h"
#include "calibration/driver/ShotStatistics.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "testing/ManualClock.h"

namespace {

struct BenchStation {
    BenchStation() {
        calibration = std::make_unique<CCameraCalibrationPC>(&camera, "/tmp/vantrel_bench_calibreports", "");
        SensorGeometry& g = calibration->sensorGeometry;
        g.width = 8000, g.height = 6000, g.left = 40, g.top = 30, g.right = 20, g.bottom = 10;
        g.columnMarkA = -1;
        shot.resize(8000u * 6000u);
        std::mt19937 random(7);
        for (auto& v : shot) v = static_cast<std::uint16_t>(2000 + random() % 4000);
    }
    CManualClock clock{1000};
    CClockedTestCamera camera{clock};
    std::unique_ptr<CCameraCalibrationPC> calibration;
    std::vector<std::uint16_t> shot;
};

BenchStation& Station() {
    static BenchStation station;
    return station;
}

void BM_SequentialSum(benchmark::State& state) {
    const std::vector<std::uint16_t>& shot = Station().shot;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::uint16_t v : shot) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shot.size() * 2));
}

void BM_RowColumnStatistics(benchmark::State& state) {
    BenchStation& s = Station();
    for (auto _ : state) {
        std::string text = FormatRowColumnStatistics(*s.calibration, s.shot.data());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.shot.size() * 2));
}

void BM_BlockStatisticsReports(benchmark::State& state) {
    BenchStation& s = Station();
    for (auto _ : state) benchmark::DoNotOptimize(WriteBlockStatisticsReports(*s.calibration, "blocks.txt", s.shot.data()));
}

BENCHMARK(BM_SequentialSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowColumnStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockStatisticsReports)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.m_times.find("BM_RowColumnStatistics");
    const auto reference = reporter.m_times.find("BM_SequentialSum");
    if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && reference->second > 0)
        std::printf("BM_RowColumnStatistics: %.2f times the summing pass (aim: at most 4)\n",
                    ours->second / reference->second);
    benchmark::Shutdown();
    return 0;
}
