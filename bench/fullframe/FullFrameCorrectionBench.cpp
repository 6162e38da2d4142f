// The full-frame raw correction of a generated 39-megapixel frame (9540 lines of 4192 words;
// a record of 9522 rows of 4096 pixels with black rows, gain map, column offsets, tone table,
// a blemish list, crosstalk parameters and known columns), fed in chunks of 256 lines, beside
// memcpy of the same bytes in the same run. Prints the ratios of the rates; aim: at least 1/5
// of memcpy for the per-pixel road (mask 0x1F6) and 1/10 with the blemish, crosstalk and
// known-column passes (mask 0x65FE).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../common/RatioReporter.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr int kLine = CRawShotCorrection::kFrameLineWords;
constexpr int kLines = 9540;
constexpr int kN = 4096, kM = 9522, kD0 = kLines - kM, kC0 = 24, kF = 4, kR = 12;
constexpr std::size_t kWords = std::size_t(kLines) * kLine;

std::uint32_t Next(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

const std::vector<std::uint16_t>& Frame() {
    static const std::vector<std::uint16_t> frame = [] {
        std::vector<std::uint16_t> f(kWords);
        std::uint32_t seed = 3;
        for (int line = 0; line < kLines; ++line)
            for (int c = 0; c < kLine; ++c)
                f[std::size_t(line) * kLine + c] =
                    static_cast<std::uint16_t>(c >= 4144 || line < kD0 ? 480 + Next(seed) % 40 : 600 + Next(seed) % 30000);
        return f;
    }();
    return frame;
}

const CalibrationRecord& Record() {
    static const CalibrationRecord record = [] {
        CalibrationRecord r;
        std::uint32_t seed = 11;
        CalibrationHeader& h = r.header;
        h.tag = kCalibrationTag;
        h.version = 14;
        h.totalLength = 1u << 30;
        h.badColumnOffset = 1024;
        h.width = kN;
        h.height = kM;
        h.sensorTop = kD0;
        h.sensorLeft = kC0;
        h.blackTopFirstRow = kF;
        h.blackTopRowCount = kR;
        h.fixedShift = 15;
        h.channelGainShift = 14;
        h.channelGain = {19000, 16384, 23000};
        r.gainRows.resize(std::size_t(kN) * kM);
        for (auto& g : r.gainRows)
            g = static_cast<std::uint16_t>(30000 + Next(seed) % 6000);
        r.blackRows.resize(std::size_t(kN) * (kM + kR));
        for (auto& b : r.blackRows)
            b = static_cast<std::int16_t>(Next(seed) % 200 - 100);
        r.darkRow.resize(kN);
        for (auto& d : r.darkRow)
            d = static_cast<std::int16_t>(Next(seed) % 40 - 20);
        r.linearityPoints = {0, 0, 30000, 31000, 65535, 65535};
        // Eight blemishes a row, alternating kernel and neighbour repairs.
        for (int row = 0; row < kM; ++row) {
            const std::uint16_t entries = 8;
            for (std::uint16_t v : {entries, entries})
                for (int b = 0; b < 2; ++b)
                    r.blemishRows.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
            for (int e = 0; e < entries; ++e) {
                const std::uint32_t column = 8 + Next(seed) % (kN - 16);
                const std::uint32_t entry = column | (e % 2 ? 0x4000000u : 0x5A0000u);
                for (int b = 0; b < 4; ++b)
                    r.blemishRows.push_back(static_cast<std::uint8_t>(entry >> (8 * b)));
            }
        }
        r.filterRows.resize(std::size_t(kM) * 15);
        for (int row = 0; row < kM; ++row) {
            std::int16_t* p = r.filterRows.data() + std::size_t(row) * 15;
            for (int k = 0; k < 8; ++k)
                p[k] = -400;
        }
        for (int c = 0; c < 20; ++c)
            for (std::uint16_t v : {std::uint16_t(100 + 200 * c), std::uint16_t(4), std::uint16_t(0), std::uint16_t(0)})
                r.badColumns.push_back(v);
        r.badColumnCount = 20;
        return r;
    }();
    return record;
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint16_t> work(kWords);
    for (auto _ : state) {
        std::memcpy(work.data(), Frame().data(), kWords * 2);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_CorrectFullFrame(benchmark::State& state) {
    CCameraPreferences preferences;
    preferences.fBadColumnMethod = 1;
    SetCameraPreferences(&preferences);
    const std::uint32_t mask = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint16_t> output(kWords);
    for (auto _ : state) {
        state.PauseTiming();
        auto correction = std::make_unique<CRawShotCorrection>();
        correction->Init(nullptr, false);
        correction->UseCalibrationRecord(std::make_unique<CalibrationRecord>(Record()), false);
        state.ResumeTiming();
        const std::size_t chunk = std::size_t(256) * kLine;
        for (std::size_t at = 0; at < kWords; at += chunk)
            correction->CorrectFullFrame(Frame().data() + at, output.data(),
                                         static_cast<int>(std::min(chunk, kWords - at)), mask);
        benchmark::DoNotOptimize(output.data());
        state.PauseTiming();
        correction.reset();
        state.ResumeTiming();
    }
    SetCameraPreferences(nullptr);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
// The correction runs on worker threads: the CPU column is the process's.
BENCHMARK(BM_CorrectFullFrame)->Arg(0x1F6)->Arg(0x65FE)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The generated frame and record are made before any timing.
    Frame();
    Record();
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.m_times["BM_Memcpy"];
    // The runs are named with their argument and timing suffixes.
    const auto timeOf = [&reporter](const std::string& prefix) {
        for (const auto& [name, time] : reporter.m_times)
            if (name.rfind(prefix, 0) == 0)
                return time;
        return 0.0;
    };
    const double perPixel = timeOf("BM_CorrectFullFrame/502/");
    const double passes = timeOf("BM_CorrectFullFrame/26110/");
    if (reference > 0 && perPixel > 0)
        std::printf("full frame, per-pixel road (0x1F6): %.3f of memcpy's rate (aim: at least 0.2)\n",
                    reference / perPixel);
    if (reference > 0 && passes > 0)
        std::printf("full frame, with the later passes (0x65FE): %.3f of memcpy's rate (aim: at least 0.1)\n",
                    reference / passes);
    benchmark::Shutdown();
    return 0;
}
