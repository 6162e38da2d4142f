// The scalar Bayer interpolation over every tile of a 39-megapixel synthetic mosaic (beside
// LibRaw's AHD demosaic of the same mosaic when LibRaw is installed), the SSE2 float
// recursive filter against the plain one on 512 x 512 planes, and the SSE2 colour
// correction against the plain one. Compare CPU time per item (megapixel or pixel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../common/LibRawReference.h"
#include "kernels/ColorCorrection.h"
#include "kernels/GradientInterpolate.h"
#include "kernels/IIRFilters2D.h"
#include "kernels/VectorMethods.h"

namespace {

constexpr int kMosaicWidth = 7216;
constexpr int kMosaicHeight = 5412; // 39.05 megapixels

// A scene of soft gradients, edges and fine texture, mosaicked RGGB, samples in 1..65535.
const std::vector<std::uint16_t>& Mosaic() {
    static const std::vector<std::uint16_t> mosaic = [] {
        std::vector<std::uint16_t> m(std::size_t(kMosaicWidth) * kMosaicHeight);
        for (int r = 0; r < kMosaicHeight; ++r)
            for (int c = 0; c < kMosaicWidth; ++c) {
                const double base = 20000 + 15000 * std::sin(r * 0.003) * std::cos(c * 0.002);
                const double edge = ((r / 300 + c / 400) & 1) ? 12000 : 0;
                const double texture = 3000 * std::sin(r * 0.7 + c * 0.3);
                const int channel = (r & 1) + (c & 1); // 0 red, 1 green, 2 blue
                const double gain = channel == 0 ? 0.8 : channel == 1 ? 1.0 : 0.6;
                m[std::size_t(r) * kMosaicWidth + c] =
                    std::uint16_t(std::clamp((base + edge + texture) * gain, 1.0, 65535.0));
            }
        return m;
    }();
    return mosaic;
}

void BM_ProcessTileScalar39MP(benchmark::State& state) {
    const auto& mosaic = Mosaic();
    CGradientInterpolate interpolator;
    const int margin = CGradientInterpolate::TileMargin(0);
    const int step = 512 - 2 * margin;
    std::vector<std::uint16_t> tile(512 * 512);
    for (auto _ : state) {
        for (int y = 0; y < kMosaicHeight; y += step)
            for (int x = 0; x < kMosaicWidth; x += step) {
                const int width = std::min(512, kMosaicWidth - x) & ~1;
                const int height = std::min(512, kMosaicHeight - y) & ~1;
                for (int r = 0; r < height; ++r)
                    std::copy_n(&mosaic[std::size_t(y + r) * kMosaicWidth + x], width, &tile[std::size_t(r) * 512]);
                interpolator.ProcessTile(tile.data(), width, height, x, y);
                benchmark::DoNotOptimize(interpolator.GetLumaPlane()[100]);
            }
    }
    state.SetItemsProcessed(state.iterations() * 39);
    state.SetLabel("items = megapixels");
}
BENCHMARK(BM_ProcessTileScalar39MP)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

void BM_LibRawAHD39MP(benchmark::State& state) {
#ifdef VANTREL_HAVE_LIBRAW
    const auto& mosaic = Mosaic();
    for (auto _ : state) {
        state.PauseTiming();
        CLibRawMosaic run(mosaic, kMosaicWidth, kMosaicHeight);
        state.ResumeTiming();
        run.raw->dcraw_process();
    }
    state.SetItemsProcessed(state.iterations() * 39);
    state.SetLabel("items = megapixels");
#else
    SkipWithoutLibRaw(state);
#endif
}
BENCHMARK(BM_LibRawAHD39MP)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

template <class Filter>
void IIRFloat(benchmark::State& state) {
    const int size = 512;
    std::vector<float> plane(size * size);
    for (int i = 0; i < size * size; ++i)
        plane[i] = float((i * 7919) % 65536);
    std::vector<float> out(plane.size());
    Filter filter(size, size);
    for (auto _ : state) {
        filter.Apply(plane.data(), out.data(), size, size, FourthOrderCoefficients(20), 65535.0f, -65535.0f);
        benchmark::DoNotOptimize(out[1000]);
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}
void BM_IIR4FloatPlain512(benchmark::State& state) {
    IIRFloat<C2DIIRFilter4Order_Float>(state);
}
void BM_IIR4FloatSSE2_512(benchmark::State& state) {
    IIRFloat<C2DIIRFilter4Order_FloatSSE2>(state);
}
void BM_IIR2FloatPlain512(benchmark::State& state) {
    const int size = 512;
    std::vector<float> plane(size * size, 1000.0f), out(plane.size());
    C2DIIRFilter2Order_Float filter(size, size);
    for (auto _ : state) {
        filter.Apply(plane.data(), out.data(), size, size, SecondOrderCoefficients(14), 65535.0f, 0.0f);
        benchmark::DoNotOptimize(out[1000]);
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}
void BM_IIR2FloatSSE2_512(benchmark::State& state) {
    const int size = 512;
    std::vector<float> plane(size * size, 1000.0f), out(plane.size());
    C2DIIRFilter2Order_FloatSSE2 filter(size, size);
    for (auto _ : state) {
        filter.Apply(plane.data(), out.data(), size, size, SecondOrderCoefficients(14), 65535.0f, 0.0f);
        benchmark::DoNotOptimize(out[1000]);
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_IIR4FloatPlain512);
BENCHMARK(BM_IIR4FloatSSE2_512);
BENCHMARK(BM_IIR2FloatPlain512);
BENCHMARK(BM_IIR2FloatSSE2_512);

// A record with a 21 x 21 chroma grid, a luminance limit and identity tone tables.
CColorCorrection MakeRecord() {
    CColorCorrection record;
    const double forward[9] = {0.25, 0.5, 0.25, -0.25, -0.25, 0.5, 0.5, -0.25, -0.25};
    const double inverse[9] = {1, 1.2, 0.3, 1, -0.4, -0.2, 1, 0.1, 1.3};
    std::copy(forward, forward + 9, record.m_toYcc);
    std::copy(inverse, inverse + 9, record.m_fromYcc);
    record.m_gridX0 = record.m_gridY0 = -10;
    record.m_gridX1 = record.m_gridY1 = 10;
    record.m_gridScale = 10;
    for (int v = -10; v <= 10; ++v)
        for (int u = -10; u <= 10; ++u) {
            record.m_gridCells.push_back(u * 0.1);
            record.m_gridCells.push_back(v * 0.1);
        }
    record.m_toneTable.resize(65536);
    record.m_outputTable.resize(65536);
    for (int i = 0; i < 65536; ++i)
        record.m_toneTable[i] = record.m_outputTable[i] = std::uint16_t(i);
    record.m_highlightEnd = 20000;
    record.m_highlightStart = 2000;
    record.m_highlightQuadratic[1] = 5e-5;
    record.m_highlightQuadratic[2] = 0.1;
    record.m_shadowSlope = 1e-4;
    record.m_vectorAllowed = 1;
    return record;
}

template <class Methods>
void ColourCorrection(benchmark::State& state) {
    const int pixels = 7000;
    std::vector<std::uint16_t> line(3 * pixels), out(3 * pixels);
    std::uint32_t seed = 12345;
    for (auto& s : line) {
        seed = seed * 1664525u + 1013904223u;
        s = std::uint16_t(seed >> 16);
    }
    const CColorCorrection record = MakeRecord();
    Methods methods;
    for (auto _ : state) {
        methods.ApplyColorCorrection(record, out.data(), line.data(), pixels, false);
        benchmark::DoNotOptimize(out[10]);
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}
void BM_ColorCorrectionPlain(benchmark::State& state) {
    ColourCorrection<CVectorMethods>(state);
}
void BM_ColorCorrectionSSE2(benchmark::State& state) {
    ColourCorrection<CVectorMethodsSSE2>(state);
}
BENCHMARK(BM_ColorCorrectionPlain);
BENCHMARK(BM_ColorCorrectionSSE2);

} // namespace

BENCHMARK_MAIN();
