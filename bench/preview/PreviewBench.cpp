// The preview's finish copies of a 3840 x 2160 render (shadow buffer into the visible
// picture, then into the shadow picture) beside two memcpy of the same 33,177,600 bytes;
// and the rescale of the off-screen picture on zoom, 3000 x 2000 to 6000 x 4000, beside
// QImage::scaled with Qt::FastTransformation; and a low-resolution paint of a 3840 x 2160
// view from a 1920 x 1080 off-screen picture with the crop mask on, beside QPainter::drawImage
// of the same picture to the same size without mask or smoothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "core/PlatformPtr.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/preview/CropTracker.h"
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

constexpr int kViewWidth = 3840;
constexpr int kViewHeight = 2160;
constexpr int kPictureWidth = 1920;
constexpr int kPictureHeight = 1080;

// The least a preview window must answer.
class CBenchPreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return -1; }
};

void BM_PaintCropMask(benchmark::State& state) {
    CBenchPreviewWindow window;
    CPreview view(&window);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(kViewWidth, kViewHeight);
    view.show();
    QCoreApplication::processEvents();
    view.SetScrollSizes(kViewWidth, kViewHeight);
    view.m_rcImage = CRect(0, 0, kViewWidth, kViewHeight);
    view.m_rcOffscreen = CRect(0, 0, kPictureWidth, kPictureHeight);
    view.m_bHasImage = true;
    view.m_ImageDIB.SetSize(kPictureWidth, kPictureHeight);
    std::memset(view.m_ImageDIB.GetPixels(), 0x5A, std::size_t(kPictureWidth) * kPictureHeight * 4);
    view.m_ImageDIB.m_bCropMask = true;
    view.m_pCropTracker->m_rect = CRect(400, 300, 3400, 1800);
    QImage canvas(kViewWidth, kViewHeight, QImage::Format_RGB32);
    QPainter painter(&canvas);
    for (auto _ : state) {
        view.OnDraw(&painter, CRect(0, 0, kViewWidth, kViewHeight));
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_PaintCropMask)->Unit(benchmark::kMillisecond);

void BM_DrawImageStretched(benchmark::State& state) {
    QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    picture.fill(qRgb(90, 90, 90));
    QImage canvas(kViewWidth, kViewHeight, QImage::Format_RGB32);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (auto _ : state) {
        painter.drawImage(QRect(0, 0, kViewWidth, kViewHeight), picture);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_DrawImageStretched)->Unit(benchmark::kMillisecond);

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
    ratio("BM_PaintCropMask", "BM_DrawImageStretched", "masked paint speed / drawImage speed (goal 0.5)");
    std::printf("masked paint: %.2f ms per frame (aim 16)\n", reporter.m_times["BM_PaintCropMask"]);
    benchmark::Shutdown();
    return 0;
}
