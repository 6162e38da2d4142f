// CResize from 6000 x 4000 to 1500 x 1000 beside a memcpy of the source bytes.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernels/Resize.h"

namespace {

constexpr std::uint32_t kSourceWidth = 6000;
constexpr std::uint32_t kSourceHeight = 4000;
constexpr std::uint32_t kTargetWidth = 1500;
constexpr std::uint32_t kTargetHeight = 1000;

const std::vector<std::uint16_t>& Source() {
    static const std::vector<std::uint16_t> image = [] {
        std::vector<std::uint16_t> data(3 * std::size_t(kSourceWidth) * kSourceHeight);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 18);
        return data;
    }();
    return image;
}

void BM_Resize(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = Source();
    std::vector<std::uint16_t> target(3 * std::size_t(kTargetWidth) * kTargetHeight);
    CResize resize(kSourceWidth, kSourceHeight, kTargetWidth, kTargetHeight, false);
    for (auto _ : state) {
        resize.Init(kSourceWidth, kSourceHeight, kTargetWidth, kTargetHeight, false);
        std::size_t line = 0, produced = 0;
        while (produced < kTargetHeight && line < kSourceHeight) {
            bool needInput = false, out = false;
            resize.ResizeLine(&source[3 * std::size_t(kSourceWidth) * line],
                              &target[3 * std::size_t(kTargetWidth) * produced], needInput, out);
            produced += out ? 1 : 0;
            line += needInput ? 1 : 0;
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(source.size() * 2));
}

void BM_MemcpySource(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = Source();
    std::vector<std::uint16_t> copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size() * 2);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(source.size() * 2));
}

BENCHMARK(BM_Resize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySource)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.m_times["BM_Resize"];
    const double reference = reporter.m_times["BM_MemcpySource"];
    if (ours > 0 && reference > 0)
        std::printf("CResize speed / memcpy speed of the source: %.2f\n", reference / ours);
    benchmark::Shutdown();
    return 0;
}
