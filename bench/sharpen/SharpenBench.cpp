// CSharpenAndBlur::ProcessLine on 7000-pixel RGB16 lines with a nine-tap kernel, beside a
// memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "color/ColorManager.h"
#include "kernels/SharpenAndBlur.h"

namespace {
constexpr std::uint32_t kPixels = 7000;

std::vector<std::uint16_t> NoiseLine() {
    std::vector<std::uint16_t> line(kPixels * 3);
    std::uint32_t state = 12345;
    for (auto& v : line) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>((state >> 8) % 16384);
    }
    return line;
}

void BM_SharpenLine(benchmark::State& state) {
    CColorManager manager;
    CSharpenAndBlur filter(kPixels, &manager, 200, 640, 256, 3.0f);
    const auto input = NoiseLine();
    std::vector<std::uint16_t> output(input.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.ProcessLine(input.data(), output.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 6);
}
BENCHMARK(BM_SharpenLine);

void BM_MemcpyLine(benchmark::State& state) {
    const auto input = NoiseLine();
    std::vector<std::uint16_t> output(input.size());
    for (auto _ : state) {
        std::memcpy(output.data(), input.data(), input.size() * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 6);
}
BENCHMARK(BM_MemcpyLine);
} // namespace

BENCHMARK_MAIN();
