// One real-time feedback pass of three byte tables over a 3840 x 2160 visible area of
// four-byte pixels, beside memcpy of the same 33,177,600 bytes as the reference.
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include "ui/preview/PreviewUpdater.h"

namespace {

constexpr std::size_t kWidth = 3840;
constexpr int kHeight = 2160;
constexpr std::size_t kBytes = kWidth * kHeight * 4;

struct Buffers {
    Buffers() : source(kBytes), destination(kBytes) {
        for (std::size_t i = 0; i < kBytes; ++i)
            source[i] = static_cast<std::uint8_t>(i * 7);
        for (int i = 0; i < 256; ++i) {
            red[i] = static_cast<std::uint8_t>(255 - i);
            green[i] = static_cast<std::uint8_t>(i / 2);
            blue[i] = static_cast<std::uint8_t>(i * 3);
        }
    }
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> destination;
    CPreviewUpdater::Table red{};
    CPreviewUpdater::Table green{};
    CPreviewUpdater::Table blue{};
};

Buffers& Data() {
    static Buffers buffers;
    return buffers;
}

void BM_RealTimePass(benchmark::State& state) {
    Buffers& b = Data();
    for (auto _ : state) {
        const int rows = CPreviewUpdater::ApplyTables(b.source.data(), kWidth, kHeight, b.destination.data(),
                                                      kWidth * 4, b.red, b.green, b.blue, nullptr, 0);
        benchmark::DoNotOptimize(rows);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RealTimePass)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    Buffers& b = Data();
    for (auto _ : state) {
        std::memcpy(b.destination.data(), b.source.data(), kBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.m_times.find("BM_RealTimePass");
    const auto reference = reporter.m_times.find("BM_Memcpy");
    if (ours != reporter.m_times.end() && reference != reporter.m_times.end() && ours->second > 0)
        std::printf("Real-time pass: %.2f of memcpy's speed (at least 1/8; aim: 10 ms a pass)\n",
                    reference->second / ours->second);
    benchmark::Shutdown();
    return 0;
}
