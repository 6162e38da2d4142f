// One full update of a 900 x 900 detail view (read, resize, correct, luminance, sharpen,
// map) beside the same read, resize, correction and mapping calls made directly on the same
// data (goal: the view's road at most 1.25 x their time, a ratio of at least 0.8).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>

#include "core/StreamPC.h"
#include "ui/kit/ImageDIB.h"
#include "ui/preview/DetailView.h"
#include "../../src/ui/preview/tests/DetailViewTestSupport.h"

#include "../common/RatioReporter.h"

namespace {

constexpr int kSide = 900;

struct CBenchSetup {
    CBenchSetup() {
        TDetailView::SetThreadedDetail(false);
        TDetailView::SetDetailBufferSize(kSide, 0);
        host.m_data = &data;
        view.resize(kSide + TDetailView::GetFrameWidth(), kSide + TDetailView::GetFrameHeight());
        view.SetCentre(0.5, 0.5);
    }
    detail_view_support::CFakeDetailHost host;
    detail_view_support::CGeneratedImageData data;
    TDetailView view{true};
};

void BM_DetailViewUpdate(benchmark::State& state) {
    CBenchSetup setup;
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.view.UpdatePreview(nullptr));
}
BENCHMARK(BM_DetailViewUpdate)->Unit(benchmark::kMillisecond);

void BM_DirectStages(benchmark::State& state) {
    CBenchSetup setup;
    // The region the view reads: its crop once placed by an update.
    setup.view.UpdatePreview(nullptr);
    CImageData& data = setup.data;
    const CRect region = setup.view.GetPreviewRegion(true, 0.5, 0.5);
    std::unique_ptr<CStream> source(CStreamPC::CreateMemoryStream(0));
    std::unique_ptr<CStream> scaled(CStreamPC::CreateMemoryStream(0));
    std::unique_ptr<CStream> corrected(CStreamPC::CreateMemoryStream(0));
    scaled->SetBigEndian(false);
    corrected->SetBigEndian(false);
    CImageDIB image;
    image.Create(32, kSide, kSide);
    std::vector<std::uint16_t> line(std::size_t(kSide) * 3);
    const double perCm = 300.0 / 2.54;
    for (auto _ : state) {
        CImageDescription& description = setup.data.m_description;
        description.m_cropLeft = static_cast<float>(region.left / perCm);
        description.m_cropTop = static_cast<float>(region.top / perCm);
        description.m_cropRight = static_cast<float>(region.right / perCm);
        description.m_cropBottom = static_cast<float>(region.bottom / perCm);
        source->Seek(0);
        setup.host.ReadRegion(&data, source.get(), ":invisible");
        source->Seek(0);
        scaled->Seek(0);
        data.ResizeStream(source.get(), scaled.get(), region.Width(), region.Height(), 0, 0, region.Width(),
                          region.Height(), kSide, kSide, 1.0);
        scaled->Seek(0);
        corrected->Seek(0);
        data.CorrectStreamForDisplay(scaled.get(), corrected.get(), std::uint32_t(kSide) * kSide);
        corrected->Seek(0);
        for (int y = 0; y < kSide; ++y) {
            ReadShortArray(corrected.get(), reinterpret_cast<std::int16_t*>(line.data()), kSide * 3);
            data.MapLine(line.data(), image.GetPixels(), image.GetRowBytes(), kSide, kSide, 0, y, kSide);
        }
        description.m_cropLeft = description.m_cropTop = description.m_cropRight = description.m_cropBottom = 0;
        benchmark::DoNotOptimize(image.GetPixels());
    }
}
BENCHMARK(BM_DirectStages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.m_times["BM_DetailViewUpdate"];
    const double reference = reporter.m_times["BM_DirectStages"];
    if (ours > 0 && reference > 0)
        std::printf("detail view update speed / direct stages speed (goal 0.8): %.2f\n", reference / ours);
    benchmark::Shutdown();
    return 0;
}
