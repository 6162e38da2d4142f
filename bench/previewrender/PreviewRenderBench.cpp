// The preview window's full-resolution renderer: a 7000 x 5000 48-bit source rectangle shrunk
// into 1750 x 1250 of a 32-bit bitmap through the correction chain, beside memcpy of the same
// 210 MB source in the same run (goal: at least an eighth of memcpy's rate, a ratio of 0.125).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <QApplication>

#include "ui/previewwindow/PreviewWindow.h"
#include "../../src/ui/previewwindow/tests/PreviewWindowTestSupport.h"

#include "../common/RatioReporter.h"

namespace {

constexpr std::uint32_t kSourceWidth = 7000;
constexpr std::uint32_t kSourceHeight = 5000;
constexpr std::uint32_t kTargetWidth = 1750;
constexpr std::uint32_t kTargetHeight = 1250;

const std::vector<std::uint16_t>& Source() {
    static const std::vector<std::uint16_t> samples = [] {
        std::vector<std::uint16_t> s(std::size_t(kSourceWidth) * kSourceHeight * 3);
        std::uint32_t v = 12345;
        for (auto& x : s) {
            v = v * 1664525u + 1013904223u;
            x = static_cast<std::uint16_t>(v >> 16);
        }
        return s;
    }();
    return samples;
}

void BM_RenderFileRect(benchmark::State& state) {
    CWindowRig rig;
    auto window = rig.MakeWindow();
    const std::vector<std::uint16_t>& source = Source();
    std::vector<std::uint8_t> bitmap(std::size_t(kTargetWidth) * kTargetHeight * 4);
    for (auto _ : state) {
        const bool done = window->RenderFileRect(bitmap.data(), kTargetWidth * 4, kTargetWidth, kTargetHeight,
                                                 source.data(), kSourceWidth, kSourceWidth, kSourceHeight, nullptr,
                                                 false, QRect(0, 0, kTargetWidth, kTargetHeight), 0, 0,
                                                 QRect(0, 0, kSourceWidth, kSourceHeight));
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(bitmap.data());
    }
}
BENCHMARK(BM_RenderFileRect)->Unit(benchmark::kMillisecond);

void BM_MemcpySource(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = Source();
    std::vector<std::uint16_t> copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size() * 2);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_MemcpySource)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.m_times["BM_RenderFileRect"];
    const double reference = reporter.m_times["BM_MemcpySource"];
    if (ours > 0 && reference > 0)
        std::printf("render speed / memcpy speed (goal 0.125): %.3f\n", reference / ours);
    benchmark::Shutdown();
    return 0;
}
