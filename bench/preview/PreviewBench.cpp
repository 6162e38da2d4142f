// The preview's finish copies of a 3840 x 2160 render (shadow buffer into the visible
// picture, then into the shadow picture) beside two memcpy of the same 33,177,600 bytes;
// and the rescale of the off-screen picture on zoom, 3000 x 2000 to 6000 x 4000, beside
// QImage::scaled with Qt::FastTransformation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <QApplication>
#include <QImage>

#include "core/PlatformPtr.h"
#include "ui/preview/Preview.h"

#include "../common/RatioReporter.h"

namespace {

constexpr int kRenderWidth = 3840;
constexpr int kRenderHeight = 2160;
constexpr std::size_t kRenderBytes = std::size_t(kRenderWidth) * kRenderHeight * 4;

void BM_FinishCopies(benchmark::State& state) {
    CPreview view;
    view.SetDimensions(kRenderWidth, kRenderHeight);
    {
        std::lock_guard lock(view.m_crUpdateState);
        view.m_UpdateThreadParam.pTargetImage = &view.m_ImageDIB;
        view.m_UpdateThreadParam.shadowWidth = kRenderWidth;
        view.m_UpdateThreadParam.shadowHeight = kRenderHeight;
        std::memset(view.m_UpdateThreadParam.pShadowBuffer->GetData(), 0x5A, kRenderBytes);
    }
    for (auto _ : state) {
        view.UpdateThreadFinished(0, true);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * std::int64_t(kRenderBytes) * 2);
}
BENCHMARK(BM_FinishCopies)->Unit(benchmark::kMillisecond);

void BM_TwoMemcpy(benchmark::State& state) {
    std::vector<std::uint8_t> a(kRenderBytes, 0x5A), b(kRenderBytes), c(kRenderBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kRenderBytes);
        std::memcpy(c.data(), b.data(), kRenderBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * std::int64_t(kRenderBytes) * 2);
}
BENCHMARK(BM_TwoMemcpy)->Unit(benchmark::kMillisecond);

void BM_ResizeOffscreen(benchmark::State& state) {
    CPreview view;
    view.m_bHasImage = true;
    // Once before timing: the pictures' blocks then hold the larger size, as they do
    // after the first zoom of a session.
    bool warm = false;
    view.SetDimensions(3000, 2000);
    view.ResizeOffscreen(CRect(0, 0, 6000, 4000), warm);
    for (auto _ : state) {
        state.PauseTiming();
        view.SetDimensions(3000, 2000);
        state.ResumeTiming();
        bool replaced = false;
        view.ResizeOffscreen(CRect(0, 0, 6000, 4000), replaced);
        benchmark::DoNotOptimize(replaced);
    }
}
BENCHMARK(BM_ResizeOffscreen)->Unit(benchmark::kMillisecond);

void BM_QImageScaled(benchmark::State& state) {
    QImage source(3000, 2000, QImage::Format_RGB32);
    source.fill(qRgb(10, 20, 30));
    for (auto _ : state) {
        QImage scaled = source.scaled(6000, 4000, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}
BENCHMARK(BM_QImageScaled)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* reference, const char* text) {
        const double a = reporter.m_times[ours];
        const double b = reporter.m_times[reference];
        if (a > 0 && b > 0)
            std::printf("%s: %.2f\n", text, b / a);
    };
    ratio("BM_FinishCopies", "BM_TwoMemcpy", "finish copies speed / two memcpy speed (goal 0.8)");
    ratio("BM_ResizeOffscreen", "BM_QImageScaled", "ResizeOffscreen speed / QImage::scaled speed (goal 0.5)");
    benchmark::Shutdown();
    return 0;
}
