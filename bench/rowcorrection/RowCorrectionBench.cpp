// The row corrections of a 7262 x 5456 raw frame beside memcpy of the same frame in the same
// run: the type-4 black rows (the dark top rows through ApplyRowCorrection, the image rows
// through the full black and gain row) and the charge-transfer plus level-gain pair with
// loaded tables (the band at once, and row by row). Aims: the black and gain rows at least a quarter of memcpy's rate, the
// charge-transfer and level-gain pair at least an eighth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "../common/RatioReporter.h"
#include "raw/develop/ChargeTransfer.h"
#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/RowBlackCorrection.h"
#include "raw/develop/SensorCorrectionTables.h"

namespace {

constexpr int kWidth = 7262;
constexpr int kHeight = 5456;
constexpr int kTopRows = 16;

const std::vector<std::uint16_t>& Frame() {
    static const std::vector<std::uint16_t> frame = [] {
        std::vector<std::uint16_t> f(static_cast<std::size_t>(kWidth) * kHeight);
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0.0, 30.0);
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c)
                f[static_cast<std::size_t>(r) * kWidth + c] =
                    static_cast<std::uint16_t>(r < kTopRows ? 1000 + noise(random) : 4000 + (c * 7 + r * 3) % 20000);
        return f;
    }();
    return frame;
}

// A correction section: column gain blocks B and A, then a level table record of 28 x 21
// blocks of 256 pixels with 12 levels and four zones.
std::vector<std::int16_t> Section() {
    std::vector<std::int16_t> data;
    for (int table = 0; table < 2; ++table) {
        const std::int16_t block[] = {4, 1, 1, 0, 0, 0, 4000, 0};
        data.insert(data.end(), std::begin(block), std::end(block));
        for (int j = 0; j < 4; ++j) {
            data.push_back(static_cast<std::int16_t>(5000 * (j + 1)));
            data.push_back(static_cast<std::int16_t>(200 + 50 * j));
        }
    }
    const int bx = 28, by = 21, levels = 12, zones = 4;
    std::vector<std::int16_t> r(16, 0);
    r[0] = levels;
    r[1] = bx;
    r[2] = by;
    r[3] = 8;
    r[6] = 793;
    r[7] = 472;
    r[9] = 3000;
    r[12] = zones;
    for (int z = 0; z < zones; ++z) {
        const std::int16_t curve[] = {8000, 30000, 40, 80, static_cast<std::int16_t>(z * 1800)};
        r.insert(r.end(), std::begin(curve), std::end(curve));
    }
    for (int z = 0; z < zones; ++z)
        r.push_back(120);
    for (int e = 0; e < levels; ++e) {
        const int level = 2000 + 5000 * e;
        for (int c = 0; c < 4; ++c)
            r.push_back(static_cast<std::int16_t>(level));
        for (int b = 0; b < bx * by; ++b)
            for (int c = 0; c < 4; ++c)
                r.push_back(static_cast<std::int16_t>(level + ((b + c) % 7 - 3) * level / 100));
    }
    data.insert(data.end(), r.begin(), r.end());
    return data;
}

void SetUp(RawCorrectionContext& context, std::vector<std::uint16_t>& frame) {
    InitRawCorrection(&context);
    SetRawCorrectionGeometry(&context, kHeight, kWidth, kTopRows, 8, 0, 80);
    SetCorrectionAreas(&context, 0, 8, kTopRows, kWidth - 80, kTopRows, kWidth - 60, kHeight, kWidth - 4);
    SetCorrectionImage(&context, frame.data());
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = Frame();
    std::vector<std::uint16_t> copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size() * 2);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size() * 2));
}

void BM_BlackGainRows(benchmark::State& state) {
    std::vector<std::uint16_t> frame = Frame();
    std::vector<std::uint16_t> dark(frame.size(), 12);
    std::vector<std::uint16_t> gain(frame.size(), 0x8400);
    RawCorrectionContext context;
    SetUp(context, frame);
    SetCorrectionDarkFrame(&context, dark.data(), 10, 3, 2);
    SetCorrectionGainFrame(&context, gain.data());
    PrepareRowCorrection(4, &context, kHeight);
    const std::uint16_t channelGains[2] = {9000, 8500};
    std::uint32_t sums[2];
    for (auto _ : state) {
        context.lastAppliedRow = 0;
        for (int r = 1; r < kTopRows; ++r)
            ApplyRowCorrection(&context, r);
        for (int r = kTopRows; r < kHeight; ++r)
            ApplyBlackGainRow(channelGains, &context, r, sums, nullptr);
        benchmark::DoNotOptimize(sums[0]);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size() * 2));
    FreeRawCorrection(&context);
}

void BM_ChargeTransferLevelGain(benchmark::State& state) {
    std::vector<std::uint16_t> frame = Frame();
    RawCorrectionContext context;
    SetUp(context, frame);
    const std::vector<std::int16_t> section = Section();
    if (!LoadCorrectionTables(&context, {7, 3, section.data(), section.size()}, false)) {
        state.SkipWithError("tables did not load");
        return;
    }
    for (auto _ : state) {
        if (state.range(0) == 0) {
            CorrectChargeTransferRows(&context, kTopRows, kHeight, 8, kWidth - 88, nullptr, true);
        } else {
            for (int r = kTopRows; r < kHeight; ++r) {
                CorrectChargeTransferRow(&context, r, 8, kWidth - 88, nullptr);
                ApplyLevelGainRow(&context, r, 8, kWidth - 88);
            }
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size() * 2));
    FreeRawCorrection(&context);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackGainRows)->Unit(benchmark::kMillisecond);
// Argument 0: the band at once (on several threads); 1: the two row operations row by row.
BENCHMARK(BM_ChargeTransferLevelGain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void PrintRatio(const CRatioReporter& reporter, const char* name, double aim) {
    const auto ours = reporter.m_times.find(name);
    const auto reference = reporter.m_times.find("BM_Memcpy");
    if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && ours->second > 0)
        std::printf("%s: %.3f of memcpy's rate (aim: at least %.3f)\n", name, reference->second / ours->second, aim);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BM_BlackGainRows", 0.25);
    PrintRatio(reporter, "BM_ChargeTransferLevelGain/0", 0.125);
    PrintRatio(reporter, "BM_ChargeTransferLevelGain/1", 0.125);
    benchmark::Shutdown();
    return 0;
}
