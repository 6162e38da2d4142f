// CLiveVideoProcessor::RenderType4Frame on a 2048 x 1536 colour frame at decimation 1 (two
// passes, reconstruction, levels, balance, colour matrix, 32-bit output), beside a memcpy of
// the frame's bytes. The aim is under 33 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../common/RatioReporter.h"
#include "pipeline/LiveVideoProcessor.h"
#include "pipeline/LiveVideoSettings.h"

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;
constexpr int kRaw = kWidth + 8;
constexpr int kRows = kHeight + 8;

LiveVideoSettings Settings() {
    LiveVideoSettings s;
    s.frameType = 4;
    s.outputWidth = kWidth;
    s.outputHeight = kHeight;
    s.color = true;
    s.rawLineLength = kRaw;
    s.decimation = 1;
    s.firstColumn = 4;
    s.firstImageRow = 2;
    s.imageRows = kHeight;
    s.darkBandHeight = 4;
    s.byteCount = kRaw * kRows * 2;
    return s;
}

std::vector<std::uint16_t> Frame() {
    std::vector<std::uint16_t> frame(std::size_t(kRaw) * kRows);
    std::uint32_t state = 777;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kRaw; ++x) {
            state = state * 1664525u + 1013904223u;
            const bool dark = y >= 2 + kHeight;
            frame[std::size_t(y) * kRaw + x] =
                static_cast<std::uint16_t>(dark ? 800 + (state >> 28) : 1000 + (x * 23 + y * 11) % 40000 + (state >> 24));
        }
    return frame;
}

void BM_RenderType4Frame(benchmark::State& state) {
    CLiveVideoProcessor processor;
    processor.SetupRawReadout(Settings());
    const auto frame = Frame();
    std::vector<std::uint8_t> out(std::size_t(kWidth) * kHeight * 4);
    float factor = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(processor.RenderType4Frame(out.data(), kWidth * 4, frame.data(), 1, factor));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderType4Frame)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state) {
    const auto frame = Frame();
    std::vector<std::uint16_t> copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size() * 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.m_times["BM_RenderType4Frame"];
    const double reference = reporter.m_times["BM_MemcpyFrame"];
    if (ours > 0 && reference > 0)
        std::printf("RenderType4Frame time / memcpy time of the frame: %.1f\n", ours / reference);
    benchmark::Shutdown();
    return 0;
}
