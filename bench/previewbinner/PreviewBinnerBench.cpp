// The Bayer preview binner over a generated 7262 x 5410 mosaic fed in 64 KiB chunks (bins of
// 8, max rejection on), beside memcpy of the same bytes in the same run. Prints the ratio at
// the end; aim: at most 8.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../common/RatioReporter.h"
#include "raw/corrections/BayerPreviewBinner.h"

namespace {

constexpr int kWidth = 7262;
constexpr int kHeight = 5410;
constexpr int kBin = 8;
constexpr int kChunkSamples = 64 * 1024 / 2;

const std::vector<std::uint16_t>& Shot() {
    static const std::vector<std::uint16_t> shot = [] {
        std::vector<std::uint16_t> m(std::size_t(kWidth) * kHeight);
        std::uint32_t seed = 17;
        for (auto& v : m) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<std::uint16_t>((seed >> 12) % 60000);
        }
        return m;
    }();
    return shot;
}

void BM_Memcpy(benchmark::State& state) {
    const auto& shot = Shot();
    std::vector<std::uint16_t> work(shot.size());
    for (auto _ : state) {
        std::memcpy(work.data(), shot.data(), shot.size() * 2);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_BinBayerPreview(benchmark::State& state) {
    const auto& shot = Shot();
    const int ow = kWidth / kBin, oh = kHeight / kBin;
    std::vector<std::uint16_t> preview(std::size_t(ow) * oh * 3);
    for (auto _ : state) {
        BayerPreviewBinner binner;
        InitBayerPreviewBinner(binner, kWidth, kHeight, ow, oh, kBin, 0, 0, preview.data(), 0);
        for (std::size_t at = 0; at < shot.size(); at += kChunkSamples)
            BinBayerPreviewPixels(binner, static_cast<int>(std::min<std::size_t>(kChunkSamples, shot.size() - at)),
                                  shot.data() + at);
        FreeBayerPreviewBinner(binner);
        benchmark::DoNotOptimize(preview.data());
    }
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinBayerPreview)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.m_times["BM_Memcpy"];
    if (reference > 0 && reporter.m_times.count("BM_BinBayerPreview") != 0)
        std::printf("binner: %.2f x memcpy (aim: at most 8)\n", reporter.m_times["BM_BinBayerPreview"] / reference);
    benchmark::Shutdown();
    return 0;
}
