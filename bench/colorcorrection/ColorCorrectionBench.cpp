// The single-matrix raw colour correction on 7000-pixel lines beside LittleCMS's own
// 16-bit RGB transform between two matrix-shaper profiles on the same pixels.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"
#include <lcms2.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pipeline/RawColorCorrection.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr int kPixels = 7000;

std::vector<std::uint16_t> MakeLine() {
    std::vector<std::uint16_t> line(3 * kPixels);
    std::uint32_t state = 12345;
    for (auto& sample : line) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<std::uint16_t>(state >> 16);
    }
    return line;
}

void BM_CorrectLineMethod1(benchmark::State& state) {
    static CCameraPreferences preferences;
    preferences.fColorMethod = 1;
    SetCameraPreferences(&preferences);
    auto correction = CRawColorCorrection::Create(8, 0, 5000, 50);
    const std::vector<std::uint16_t> source = MakeLine();
    std::vector<std::uint16_t> destination(source.size());
    for (auto _ : state) {
        correction->CorrectLine(destination.data(), source.data(), kPixels);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    SetCameraPreferences(nullptr);
}

void BM_LittleCMSMatrixShaper16(benchmark::State& state) {
    // A linear camera-like RGB space into sRGB: both matrix-shaper profiles.
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.68, 0.31, 1.0}, {0.20, 0.75, 1.0}, {0.14, 0.05, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE input = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(input, TYPE_RGB_16, output, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    const std::vector<std::uint16_t> source = MakeLine();
    std::vector<std::uint16_t> destination(source.size());
    for (auto _ : state) {
        cmsDoTransform(transform, source.data(), destination.data(), kPixels);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    cmsDeleteTransform(transform);
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    cmsFreeToneCurve(linear);
}

BENCHMARK(BM_CorrectLineMethod1);
BENCHMARK(BM_LittleCMSMatrixShaper16);

// Keeps the time per iteration of every run to print the ratio at the end.
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.m_times["BM_CorrectLineMethod1"];
    const double reference = reporter.m_times["BM_LittleCMSMatrixShaper16"];
    if (ours > 0 && reference > 0)
        std::printf("CorrectLine (method 1) speed / LittleCMS 16-bit transform speed: %.2f\n",
                    reference / ours);
    benchmark::Shutdown();
    return 0;
}
