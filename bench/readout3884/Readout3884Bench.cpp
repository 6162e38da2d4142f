// Correcting a full 4012 x 2684 readout of the 3884 x 2592 back with a stored calibration
// record (noisy black and gain frames, row filters, a few defects) beside memcpy of the same
// bytes in the same run. The correction should reach at least a tenth of memcpy's rate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "../common/RatioReporter.h"
#include "calibration/records/RawShot3884.h"
#include "calibration/records/SensorCalibration3884.h"

namespace {

constexpr std::size_t kReadoutSamples = std::size_t(kSensor3884ReadoutWidth) * kSensor3884ReadoutRows;

const std::vector<std::uint16_t>& Readout() {
    static const std::vector<std::uint16_t> samples = [] {
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0.0, 12.0);
        std::vector<std::uint16_t> s(kReadoutSamples);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::size_t x = i % kSensor3884ReadoutWidth, y = i / kSensor3884ReadoutWidth;
            const bool image = x >= 64 && x < 64 + 3884 && y >= 48 && y < 48 + 2592;
            s[i] = static_cast<std::uint16_t>((image ? 9000 + (x * 7 + y * 3) % 20000 : 3000) + noise(random));
        }
        return s;
    }();
    return samples;
}

SensorCalibration3884* MakeRecord() {
    SensorCalibration3884* r = CreateSensorCalibration3884();
    const int w = r->header.width, h = r->header.height;
    r->header.blackTopRowCount = 16;
    r->blackStride = r->gainStride = w;
    std::mt19937 random(5);
    r->blackFrame.resize(std::size_t(16 + h) * w);
    for (auto& b : r->blackFrame)
        b = static_cast<std::uint16_t>(static_cast<std::int16_t>(random() % 41) - 20);
    r->gainFrame.resize(std::size_t(h) * w);
    for (auto& g : r->gainFrame)
        g = static_cast<std::uint16_t>(15800 + random() % 1200);
    r->filterModel.spread = 0.01;
    r->filterModel.baseDisplacement[0][0] = 0.002;
    r->filterModel.baseDisplacement[1][1] = 0.003;
    ComputeRowFilters3884(r);
    for (int y = 0; y < h; ++y) {
        const int count = y % 97 == 0 ? 2 : 0;
        r->blemishRows.push_back(static_cast<std::uint8_t>(count));
        r->blemishRows.push_back(0);
        for (int k = 0; k < count; ++k) {
            const int column = 100 + 37 * y % 3700 + k;
            const int flags = k == 0 ? 0x100 : 0x5A;
            for (const int v : {column, flags}) {
                r->blemishRows.push_back(static_cast<std::uint8_t>(v));
                r->blemishRows.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
    }
    return r;
}

void BM_CorrectRawShot3884(benchmark::State& state) {
    SensorCalibration3884* record = MakeRecord();
    const std::vector<std::uint16_t>& readout = Readout();
    std::vector<std::uint16_t> out(std::size_t(record->header.width) * record->header.height);
    for (auto _ : state) {
        const bool ok = CorrectRawShot3884(record, readout.data(), kSensor3884ReadoutRows, out.data(), 1.0);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kReadoutSamples * 2));
    DeleteSensorCalibration3884(record);
}

void BM_MemcpyReadout(benchmark::State& state) {
    const std::vector<std::uint16_t>& readout = Readout();
    std::vector<std::uint16_t> out(readout.size());
    for (auto _ : state) {
        std::memcpy(out.data(), readout.data(), readout.size() * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kReadoutSamples * 2));
}

// The correction runs its rows on worker threads: the CPU column is the process's.
BENCHMARK(BM_CorrectRawShot3884)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MemcpyReadout)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.m_times["BM_MemcpyReadout"];
    const double ours = reporter.m_times["BM_CorrectRawShot3884"];
    if (reference > 0 && ours > 0)
        std::printf("3884 readout correction: %.3f of memcpy's rate (aim: at least 0.1)\n", reference / ours);
    benchmark::Shutdown();
    return 0;
}
