// Raw row conversion (one and two read-out channels, every step on, smear chained from
// sample to sample) and the lens diffusion row without a table, over a frame's worth of
// 7262-sample rows (5456 rows, so that every form reads and writes memory, not the cache),
// beside memcpy of the same row bytes row by row in the same run. Prints the ratios of the
// rates; aims: conversion at least 1/10 of memcpy's rate, diffusion at least 1/8.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../common/RatioReporter.h"
#include "raw/corrections/LensDiffusion.h"
#include "raw/corrections/RawRowConversion.h"

namespace {

constexpr int kWidth = 7262;
constexpr int kRows = 5456;
constexpr std::size_t kSamples = std::size_t(kWidth) * kRows;

std::uint32_t Next(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// A frame of samples base - spread .. base + spread.
std::vector<std::uint16_t> Noisy(std::uint32_t seed, int base, int spread) {
    std::vector<std::uint16_t> v(kSamples);
    for (auto& s : v)
        s = std::uint16_t(base - spread + int(Next(seed) % std::uint32_t(2 * spread + 1)));
    return v;
}

const std::vector<std::uint16_t>& Input() {
    static const std::vector<std::uint16_t> input = Noisy(1, 3000, 800);
    return input;
}

struct ConversionRows {
    std::vector<std::uint16_t> out = std::vector<std::uint16_t>(kSamples);
    std::vector<std::uint16_t> table = std::vector<std::uint16_t>(65536);
    std::vector<std::int16_t> offsets = std::vector<std::int16_t>(kWidth, 3);
    // Per-pixel reference and gain codes, a row of each per frame row.
    std::vector<std::int8_t> reference = std::vector<std::int8_t>(kSamples, 2);
    std::vector<std::int8_t> gain = std::vector<std::int8_t>(kSamples, -3);
    std::vector<std::uint32_t> bits = std::vector<std::uint32_t>(kWidth / 32 + 1);
    RawRowParams params;
    ConversionRows() {
        for (int i = 0; i < 65536; ++i)
            table[std::size_t(i)] = std::uint16_t(i);
        params.gainShift = 12;
        params.channelGains[0] = params.channelGains[1] = params.channelGains[2] = 4096;
        params.gainBase = 64;
        params.gainOffset = 32768;
        params.smearStart[0] = params.smearStart[1] = 50;
        params.smearStep[0] = params.smearStep[1] = 3;
    }
};

constexpr unsigned kAllSteps = kRowSubtractBlack | kRowLinearise | kRowSmear | kRowDarkConstant | kRowDarkReference |
                               kRowDarkOffset | kRowGain | kRowBayerGains;

void SetFrameBytes(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSamples) * 2);
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint16_t>& in = Input();
    std::vector<std::uint16_t> out(kSamples);
    for (auto _ : state) {
        for (int row = 0; row < kRows; ++row)
            std::memcpy(out.data() + std::size_t(row) * kWidth, in.data() + std::size_t(row) * kWidth, kWidth * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetFrameBytes(state);
}

template <bool kReference>
void BM_ConvertRawRow(benchmark::State& state) {
    const std::vector<std::uint16_t>& in = Input();
    ConversionRows r;
    const auto convert = kReference ? ConvertRawRowReference : ConvertRawRow;
    for (auto _ : state) {
        for (int row = 0; row < kRows; ++row) {
            const std::size_t at = std::size_t(row) * kWidth;
            convert(row, r.out.data() + at, in.data() + at, kWidth, 100, kAllSteps, 20000, 10, r.offsets.data(),
                    r.bits.data(), r.reference.data() + at, r.gain.data() + at, r.table.data(), r.params);
        }
        benchmark::DoNotOptimize(r.out.data());
    }
    SetFrameBytes(state);
}

template <bool kReference>
void BM_ConvertDualChannelRow(benchmark::State& state) {
    const std::vector<std::uint16_t>& in = Input();
    ConversionRows r;
    const int black[2] = {100, 110}, dark[2] = {10, 12};
    const std::uint16_t* const tables[2] = {r.table.data(), r.table.data()};
    const auto convert = kReference ? ConvertDualChannelRowReference : ConvertDualChannelRow;
    for (auto _ : state) {
        for (int row = 0; row < kRows; ++row) {
            const std::size_t at = std::size_t(row) * kWidth;
            convert(row, r.out.data() + at, in.data() + at, kWidth, black, kAllSteps, 20000, dark, r.offsets.data(),
                    r.bits.data(), r.reference.data() + at, r.gain.data() + at, tables, r.params);
        }
        benchmark::DoNotOptimize(r.out.data());
    }
    SetFrameBytes(state);
}

template <bool kReference>
void BM_CorrectLensDiffusionRow(benchmark::State& state) {
    const std::vector<std::uint16_t>& in = Input();
    std::vector<std::uint16_t> out(kSamples);
    DiffusionWeights w;
    w.aboveEven = w.aboveOdd = w.belowEven = w.belowOdd = -40;
    w.sideEven = w.sideOdd = -30;
    w.verticalStepEven = 7;
    w.sideStepOdd = -5;
    w.centreEven = w.centreOdd = 4096 + 140;
    for (auto _ : state) {
        for (int row = 0; row < kRows; ++row) {
            const std::uint16_t* centre = in.data() + std::size_t(row) * kWidth;
            const std::uint16_t* above = row > 0 ? centre - kWidth : nullptr;
            const std::uint16_t* below = row + 1 < kRows ? centre + kWidth : nullptr;
            std::uint16_t* o = out.data() + std::size_t(row) * kWidth;
            if (kReference)
                CorrectLensDiffusionRowReference(false, w, centre, o, above, below, kWidth, 12, nullptr);
            else
                CorrectLensDiffusionRow(w, centre, o, above, below, kWidth, 12, nullptr);
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetFrameBytes(state);
}

void PrintRatio(const CRatioReporter& reporter, const char* name, double aim) {
    const auto ours = reporter.m_times.find(name);
    const auto reference = reporter.m_times.find("BM_Memcpy");
    if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && ours->second > 0)
        std::printf("%s: %.3f of memcpy's rate (aim: at least %.3f)\n", name, reference->second / ours->second, aim);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertRawRow<false>)->Name("BM_ConvertRawRow")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertRawRow<true>)->Name("BM_ConvertRawRowReference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertDualChannelRow<false>)->Name("BM_ConvertDualChannelRow")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertDualChannelRow<true>)->Name("BM_ConvertDualChannelRowReference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectLensDiffusionRow<false>)->Name("BM_CorrectLensDiffusionRow")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectLensDiffusionRow<true>)
    ->Name("BM_CorrectLensDiffusionRowReference")
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The generated frame is made before any timing.
    Input();
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "BM_ConvertRawRow", 0.1);
    PrintRatio(reporter, "BM_ConvertDualChannelRow", 0.1);
    PrintRatio(reporter, "BM_CorrectLensDiffusionRow", 0.125);
    benchmark::Shutdown();
    return 0;
}
