// Raw row conversion (one and two read-out channels, every step on, smear chained from
// sample to sample) and the lens diffusion row without a table, over 7262-sample rows,
// beside memcpy of the same row bytes in the same run. Aims: conversion at least 1/10 of
// memcpy's rate, diffusion at least 1/8.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "raw/corrections/LensDiffusion.h"
#include "raw/corrections/RawRowConversion.h"

namespace {

constexpr int kWidth = 7262;

std::vector<std::uint16_t> Noisy(unsigned seed, int base, int spread) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-spread, spread);
    std::vector<std::uint16_t> v(kWidth);
    for (auto& s : v)
        s = std::uint16_t(base + d(random));
    return v;
}

struct ConversionRows {
    std::vector<std::uint16_t> in = Noisy(1, 3000, 800), out = std::vector<std::uint16_t>(kWidth);
    std::vector<std::uint16_t> table = std::vector<std::uint16_t>(65536);
    std::vector<std::int16_t> offsets = std::vector<std::int16_t>(kWidth, 3);
    std::vector<std::int8_t> reference = std::vector<std::int8_t>(kWidth, 2);
    std::vector<std::int8_t> gain = std::vector<std::int8_t>(kWidth, -3);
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

void BM_Memcpy(benchmark::State& state) {
    const auto in = Noisy(1, 3000, 800);
    std::vector<std::uint16_t> out(kWidth);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * 2);
}

void BM_ConvertRawRow(benchmark::State& state) {
    ConversionRows r;
    for (auto _ : state) {
        ConvertRawRow(1, r.out.data(), r.in.data(), kWidth, 100, kAllSteps, 20000, 10, r.offsets.data(), r.bits.data(),
                      r.reference.data(), r.gain.data(), r.table.data(), r.params);
        benchmark::DoNotOptimize(r.out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * 2);
}

// The plain one-sample-at-a-time form, for comparison with the vector form above.
void BM_ConvertRawRowReference(benchmark::State& state) {
    ConversionRows r;
    for (auto _ : state) {
        ConvertRawRowReference(1, r.out.data(), r.in.data(), kWidth, 100, kAllSteps, 20000, 10, r.offsets.data(),
                               r.bits.data(), r.reference.data(), r.gain.data(), r.table.data(), r.params);
        benchmark::DoNotOptimize(r.out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * 2);
}

void BM_ConvertDualChannelRow(benchmark::State& state) {
    ConversionRows r;
    const int black[2] = {100, 110}, dark[2] = {10, 12};
    const std::uint16_t* const tables[2] = {r.table.data(), r.table.data()};
    for (auto _ : state) {
        ConvertDualChannelRow(1, r.out.data(), r.in.data(), kWidth, black, kAllSteps, 20000, dark, r.offsets.data(),
                              r.bits.data(), r.reference.data(), r.gain.data(), tables, r.params);
        benchmark::DoNotOptimize(r.out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * 2);
}

void BM_ConvertDualChannelRowReference(benchmark::State& state) {
    ConversionRows r;
    const int black[2] = {100, 110}, dark[2] = {10, 12};
    const std::uint16_t* const tables[2] = {r.table.data(), r.table.data()};
    for (auto _ : state) {
        ConvertDualChannelRowReference(1, r.out.data(), r.in.data(), kWidth, black, kAllSteps, 20000, dark,
                                       r.offsets.data(), r.bits.data(), r.reference.data(), r.gain.data(), tables,
                                       r.params);
        benchmark::DoNotOptimize(r.out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * 2);
}

void BM_CorrectLensDiffusionRow(benchmark::State& state) {
    const auto above = Noisy(2, 3000, 800), centre = Noisy(3, 3000, 800), below = Noisy(4, 3000, 800);
    std::vector<std::uint16_t> out(kWidth);
    DiffusionWeights w;
    w.aboveEven = w.aboveOdd = w.belowEven = w.belowOdd = -40;
    w.sideEven = w.sideOdd = -30;
    w.verticalStepEven = 7;
    w.sideStepOdd = -5;
    w.centreEven = w.centreOdd = 4096 + 140;
    for (auto _ : state) {
        CorrectLensDiffusionRow(w, centre.data(), out.data(), above.data(), below.data(), kWidth, 12, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * 2);
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_ConvertRawRow);
BENCHMARK(BM_ConvertRawRowReference);
BENCHMARK(BM_ConvertDualChannelRow);
BENCHMARK(BM_ConvertDualChannelRowReference);
BENCHMARK(BM_CorrectLensDiffusionRow);
BENCHMARK_MAIN();
