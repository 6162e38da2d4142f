// The whole line chain on a 7000 x 5000 RGB 16-bit image: the line correction engine with
// the default correction and its RGB 16-bit output handler writing into a memory stream,
// beside a memcpy of the same bytes. The source is scan-like: smooth gradients with grain.
// Before the timing, the chain's bytes for a small image are compared with the same steps
// written out pixel by pixel; a difference fails the run.
#include <benchmark/benchmark.h>

#include "../common/RatioReporter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "core/StreamDirectMemory.h"
#include "kernels/SharpenAndBlur.h"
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

// The default correction for RGB 16-bit output, as the export sets it up.
struct SChainSetup {
    SChainSetup() {
        correction.m_mode = eColorModeRGB16;
        data.SetCorrection(&correction);
        data.SetDescription(&description);
        data.SetColorManager(&colorManager);
        data.PrepareCorrection();
    }
    CImageCorrection correction;
    CImageDescription description;
    CColorManager colorManager;
    CImageDataPC data;
};

// The chain's output for `image` (`width` pixels a line) into `target`.
void RunChain(SChainSetup& setup, const std::uint16_t* image, std::uint32_t width, std::uint32_t height,
              std::vector<std::uint8_t>& target) {
    CStreamDirectMemory stream(target.data(), static_cast<int>(target.size()));
    stream.SetBigEndian(true);
    CLineCorrection engine(&setup.data, width, &stream, 0.0f, static_cast<CPixelCorrection*>(nullptr));
    const std::size_t values = 3 * std::size_t(width);
    for (std::uint32_t y = 0; y < height; ++y)
        engine.ProcessLine(image + values * y);
    engine.Flush();
}

// The chain's steps one pixel at a time: the channel tables (values above the 14-bit scale
// read the last entry), the colour correction and the luminance curve, the unsharp mask of
// the stage the chain makes (luminance blurred along and across with repeated edges, each
// sum divided with truncation, the step in 64-bit arithmetic), then each sample times 4 in
// big-endian order.
std::vector<std::uint8_t> PlainChain(SChainSetup& setup, const CSharpenAndBlur& filter,
                                     const std::vector<std::uint16_t>& image, int width, int height) {
    const std::size_t values = 3 * std::size_t(width);
    std::vector<std::uint16_t> corrected(image.size());
    for (std::size_t i = 0; i < image.size(); i += 3) {
        std::uint16_t* pixel = &corrected[i];
        for (int c = 0; c < 3; ++c)
            pixel[c] = setup.correction.GetChannelTable(c)[std::min<int>(image[i + c], 16383)];
        setup.correction.ApplyColorCorrection(pixel, 3, pixel);
        setup.correction.ApplyLuminanceCurve(pixel, &setup.colorManager, 1);
    }
    std::vector<std::uint16_t> out = corrected;
    if (filter.GetLineDelay() > 0) {
        const int taps = filter.GetTaps();
        const int half = filter.GetHalfWidth();
        const std::int32_t* kernel = filter.GetLumaKernel();
        std::int64_t sum = 0;
        for (int j = 0; j < taps; ++j)
            sum += kernel[j];
        std::vector<int> luma(std::size_t(width) * height);
        for (std::size_t p = 0; p < luma.size(); ++p) {
            std::uint16_t l = 0;
            setup.colorManager.LineToLuminance(nullptr, &corrected[3 * p], &l, 1);
            luma[p] = l;
        }
        const auto at = [&](const std::vector<int>& plane, int x, int y) {
            return plane[std::size_t(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
        };
        std::vector<int> along(luma.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::int64_t s = 0;
                for (int j = 0; j < taps; ++j)
                    s += std::int64_t{kernel[j]} * at(luma, x + j - half, y);
                along[std::size_t(y) * width + x] = static_cast<int>(s / sum);
            }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::int64_t s = 0;
                for (int j = 0; j < taps; ++j)
                    s += std::int64_t{kernel[j]} * at(along, x, y + j - half);
                const int e = static_cast<int>(s / sum);
                const int f = at(luma, x, y);
                const int level = std::min(f, 16383);
                const int difference = std::min(std::abs(level - e), 16383);
                const auto step = static_cast<int>(std::int64_t{f - e} * filter.GetAmountAt(level) *
                                                   filter.GetNoiseWeight(difference) / 25500);
                const std::size_t i = values * y + 3 * std::size_t(x);
                for (int c = 0; c < 3; ++c)
                    out[i + c] = static_cast<std::uint16_t>(std::clamp(corrected[i + c] + step, 0, 16383));
            }
    }
    std::vector<std::uint8_t> bytes(2 * out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(out[i] << 2);
        bytes[2 * i] = static_cast<std::uint8_t>(v >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v);
    }
    return bytes;
}

// The chain against PlainChain on a small image of an odd width whose values reach past the
// 14-bit scale, with the sharpen stage on (as in the timed run); false with the first
// difference printed.
bool ChainMatchesPlainSteps() {
    constexpr int kCheckWidth = 301;
    constexpr int kCheckHeight = 13;
    std::vector<std::uint16_t> image(3 * std::size_t(kCheckWidth) * kCheckHeight);
    std::uint32_t noise = 2024;
    for (std::uint16_t& v : image) {
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<std::uint16_t>((noise >> 9) % 17000);
    }
    SChainSetup setup;
    // The stage's settings as the chain makes it: no source, so speed factor 0, and scale 1.
    const CSharpenAndBlur filter(&setup.colorManager, kCheckWidth, &setup.correction, &setup.data, 0.0f, 1.0f);
    if (filter.GetLineDelay() == 0) {
        std::fprintf(stderr, "line chain check: the sharpen stage is off\n");
        return false;
    }
    const std::vector<std::uint8_t> expected = PlainChain(setup, filter, image, kCheckWidth, kCheckHeight);
    std::vector<std::uint8_t> actual(expected.size() + 64, 0xEE);
    RunChain(setup, image.data(), kCheckWidth, kCheckHeight, actual);
    const auto [ours, plain] = std::mismatch(expected.begin(), expected.end(), actual.begin());
    if (ours != expected.end()) {
        const std::size_t at = static_cast<std::size_t>(ours - expected.begin());
        std::fprintf(stderr, "line chain check: byte %zu (line %zu, value %zu) is %u, the plain steps give %u\n", at,
                     at / (6 * kCheckWidth), at % (6 * kCheckWidth) / 2, unsigned{*plain}, unsigned{*ours});
        return false;
    }
    if (std::any_of(actual.begin() + static_cast<std::ptrdiff_t>(expected.size()), actual.end(),
                    [](std::uint8_t b) { return b != 0xEE; })) {
        std::fprintf(stderr, "line chain check: the chain wrote past the image\n");
        return false;
    }
    return true;
}

void BM_LineChain(benchmark::State& state) {
    const std::vector<std::uint16_t>& source = Source();
    // Touched before the timing, as in the memcpy run: the first writes into fresh pages
    // would otherwise time the system's page zeroing, spread over fewer runs here.
    std::vector<std::uint8_t> target(kImageBytes, 1);
    SChainSetup setup;
    for (auto _ : state) {
        RunChain(setup, source.data(), kWidth, kHeight, target);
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
    if (!ChainMatchesPlainSteps())
        return 1;
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.m_times["BM_LineChain"];
    const double reference = reporter.m_times["BM_Memcpy"];
    if (ours > 0 && reference > 0)
        std::printf("line chain speed / memcpy speed: %.2f\n", reference / ours);
    benchmark::Shutdown();
    return 0;
}
