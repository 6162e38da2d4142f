// The whole line chain on a 7000 x 5000 RGB 16-bit image: the line correction engine with
// the default correction and its RGB 16-bit output handler writing into a memory stream,
// beside a memcpy of the same bytes. The source is scan-like: smooth gradients with grain.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "core/StreamDirectMemory.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/LineCorrection.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"

namespace {

constexpr std::uint32_t kWidth = 7000;
constexpr std::uint32_t kHeight = 5000;
constexpr std::size_t kLineValues = 3 * std::size_t(kWidth);
constexpr std::size_t kImageBytes = kLineValues * kHeight * 2;

// A scan-like image: smooth gradients per channel with a little grain.
const std::vector<std::uint16_t>& Source() {
    static const std::vector<std::uint16_t> image = [] {
        std::vector<std::uint16_t> data(kLineValues * kHeight);
        std::uint32_t noise = 12345;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                std::uint16_t* p = &data[kLineValues * y + 3 * std::size_t(x)];
                noise = noise * 1664525u + 1013904223u;
                const int grain = static_cast<int>(noise >> 26) - 32;
                p[0] = static_cast<std::uint16_t>(std::clamp<int>(x * 16383 / kWidth + grain, 0, 16383));
                p[1] = static_cast<std::uint16_t>(std::clamp<int>(y * 16383 / kHeight + grain, 0, 16383));
                p[2] = static_cast<std::uint16_t>(std::clamp<int>((x + y) * 16383 / (kWidth + kHeight) + grain, 0, 16383));
            }
        return data;
    }();
    return image;
}

void BM_LineChain(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = Source();
    // Touched before the timing, as in the memcpy run: the first writes into fresh pages
    // would otherwise time the system's page zeroing, spread over fewer runs here.
    std::vector<std::uint8_t> target(kImageBytes, 1);
    CImageCorrection correction;
    correction.m_mode = eColorModeRGB16;
    CImageDescription description;
    CColorManager colorManager;
    CImageDataPC data;
    data.SetCorrection(&correction);
    data.SetDescription(&description);
    data.SetColorManager(&colorManager);
    data.PrepareCorrection();
    for (auto _ : state) {
        CStreamDirectMemory stream(target.data(), static_cast<int>(target.size()));
        stream.SetBigEndian(true);
        CLineCorrection engine(&data, kWidth, &stream, 0.0f, static_cast<CPixelCorrection*>(nullptr));
        for (std::uint32_t y = 0; y < kHeight; ++y)
            engine.ProcessLine(&source[kLineValues * y]);
        engine.Flush();
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kImageBytes));
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = Source();
    std::vector<std::uint8_t> target(kImageBytes, 1);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kImageBytes);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kImageBytes));
}

BENCHMARK(BM_LineChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.m_times["BM_LineChain"];
    const double reference = reporter.m_times["BM_Memcpy"];
    if (ours > 0 && reference > 0)
        std::printf("line chain speed / memcpy speed: %.2f\n", reference / ours);
    benchmark::Shutdown();
    return 0;
}
