// The streaming capture correction of a generated 7680 x 5504 readout of the 7262 x 5456
// sensor back with every correction on (dark reference, linearity tables, transfer, black,
// dark row, gain and channel gains, listed defects, spike limiter, dark row filter, crosstalk
// with cast gain, bad columns), delivered in chunks of 2,048,000 bytes, beside memcpy of the
// same bytes in the same chunks. The record is stored the way the back keeps it (packed gain
// and black bytes); the capture is a lit scene: a smooth gradient of 3000 to 30000 with a
// little noise, the leading rows and dark reference columns dark. Prints the ratio at the
// end (real time); aim: at most 20.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../common/RatioReporter.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawSensorCorrection.h"

namespace {

constexpr int kRowLength = 7680;
constexpr int kRows = 5504;
constexpr std::size_t kSamples = std::size_t(kRowLength) * kRows;
constexpr std::size_t kChunk = 2048000 / 2;

std::uint32_t Next(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 12;
}

const std::vector<std::uint16_t>& Readout() {
    static const std::vector<std::uint16_t> readout = [] {
        std::vector<std::uint16_t> v(kSamples);
        std::uint32_t seed = 17;
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kRowLength; ++x) {
                const bool dark = y < 18 || x < 42 || x >= 7304;
                const int level = dark ? 2000 : 3000 + (27000 * (x + y)) / (kRowLength + kRows);
                v[std::size_t(y) * kRowLength + std::size_t(x)] =
                    static_cast<std::uint16_t>(level + int(Next(seed) % 17) - 8);
            }
        }
        return v;
    }();
    return readout;
}

// A type-9 record with every section, stored the way a read record holds it.
CalibrationRecord MakeRecord() {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 9);
    CalibrationHeader& h = r.header;
    const std::size_t width = h.width, height = h.height, pixels = width * height;
    h.transferFit = {40, 38, -3, -2};
    std::uint32_t seed = 5;
    r.packedBlack.resize(pixels);
    r.packedGain.resize(pixels);
    for (std::size_t k = 0; k < pixels; ++k) {
        r.packedBlack[k] = static_cast<std::int8_t>(Next(seed) % 9 - 4);
        r.packedGain[k] = static_cast<std::int8_t>(Next(seed) % 60 - 30);
    }
    r.darkRow.resize(width);
    for (auto& d : r.darkRow)
        d = static_cast<std::int16_t>(Next(seed) % 20);
    for (auto& lut : r.luts) {
        lut.resize(65536);
        for (std::size_t v = 0; v < 65536; ++v)
            lut[v] = static_cast<std::uint16_t>(v - v / 64);
    }
    // About one listed defect per 2000 pixels, sound neighbours on four sides.
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint16_t counts[2] = {4, 4};
        const auto* c = reinterpret_cast<const std::uint8_t*>(counts);
        r.blemishRows.insert(r.blemishRows.end(), c, c + 4);
        for (int e = 0; e < 4; ++e) {
            const std::uint32_t entry = static_cast<std::uint32_t>(10 + Next(seed) % (width - 20)) | (0x5Au << 16);
            const auto* p = reinterpret_cast<const std::uint8_t*>(&entry);
            r.blemishRows.insert(r.blemishRows.end(), p, p + 4);
        }
    }
    r.filterValuesPerRow = 10;
    r.filterRows.assign(height * 10, 0);
    for (std::size_t y = 0; y < height; ++y) {
        std::int16_t* f = r.filterRows.data() + y * 10;
        f[0] = f[2] = -300;
        f[1] = f[3] = -250;
        f[6] = f[7] = -400;
    }
    const std::uint16_t columns[] = {500, 4, 0, 0, 1500, 6, 0, 0, 3000, 1, 0, 0, 5000, 9, 100, 0};
    SetBadColumns(&r, columns, 4);
    CastGainGridHeader grid;
    grid.gridType = 1;
    grid.cellWidth = grid.cellHeight = 50;
    grid.gridColumns = static_cast<std::uint16_t>(2 * (width / 100));
    grid.gridRows = static_cast<std::uint16_t>(2 * (height / 100));
    AllocCastGainGrid(grid, &r);
    for (auto& cell : r.castGain->cells)
        cell = static_cast<std::uint16_t>(2000 + Next(seed) % 400);
    ComputeCastGainCentre(&r);
    r.correctionFlags = 0xFDFE;
    return r;
}

void BM_Memcpy(benchmark::State& state) {
    const auto& readout = Readout();
    std::vector<std::uint16_t> frame(kSamples);
    for (auto _ : state) {
        for (std::size_t at = 0; at < kSamples; at += kChunk)
            std::memcpy(frame.data() + at, readout.data() + at, std::min(kChunk, kSamples - at) * 2);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSamples) * 2);
}

void BM_ApplyRawSensorCorrections(benchmark::State& state) {
    const auto& readout = Readout();
    CalibrationRecord record = MakeRecord();
    std::vector<std::uint16_t> frame(kSamples);
    int rows = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < kSamples; at += kChunk)
            rows = ApplyRawSensorCorrections(readout.data() + at, kRowLength, &record, std::min(kChunk, kSamples - at),
                                             7346, at == 0, frame.data(), frame.size(), 1u << 19);
        benchmark::DoNotOptimize(frame.data());
    }
    if (rows != record.header.height)
        state.SkipWithError("the capture did not finish");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSamples) * 2);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
// The correction runs its stages on worker threads: the CPU column is the process's.
BENCHMARK(BM_ApplyRawSensorCorrections)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.m_times["BM_Memcpy"];
    if (reference > 0 && reporter.m_times.count("BM_ApplyRawSensorCorrections") != 0)
        std::printf("sensor corrections: %.2f x memcpy (aim: at most 20)\n",
                    reporter.m_times["BM_ApplyRawSensorCorrections"] / reference);
    benchmark::Shutdown();
    return 0;
}
