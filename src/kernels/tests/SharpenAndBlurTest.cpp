#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "color/ColorManager.h"
#include "core/SystemHelpers.h"
#include "kernels/SharpenAndBlur.h"
#include "kernels/SharpenAndBlurSSE.h"
#include "kernels/SharpenLinesAVX512.h"
#include "kernels/ShiftedSamples.h"
#include "kernels/sse2/SharpenStepsSSE2.h"
#include "pipeline/ImageDataPC.h"
#include "settings/CameraProcessingDebug.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"

namespace {
using Image = std::vector<std::vector<std::uint16_t>>;

// An image of `height` lines of `width` pixels, each pixel (r, g, b) from `pixel`.
template <typename F>
Image MakeRgbImage(int width, int height, F pixel) {
    Image image(height, std::vector<std::uint16_t>(static_cast<std::size_t>(width) * 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto [r, g, b] = pixel(x, y);
            image[y][3 * x] = static_cast<std::uint16_t>(r);
            image[y][3 * x + 1] = static_cast<std::uint16_t>(g);
            image[y][3 * x + 2] = static_cast<std::uint16_t>(b);
        }
    return image;
}

// Runs the image through the filter as the pipeline does: every line, then the delay's
// worth of flush calls. Records on which call the first line came out.
Image Filter(CSharpenAndBlur& filter, const Image& image, int* firstCall = nullptr) {
    Image out;
    std::vector<std::uint16_t> line(image.front().size());
    int call = 0;
    const auto take = [&](const std::uint16_t* input) {
        ++call;
        if (filter.ProcessLine(input, line.data())) {
            if (out.empty() && firstCall)
                *firstCall = call;
            out.push_back(line);
        }
    };
    for (const auto& row : image)
        take(row.data());
    for (int k = 0; k < filter.GetLineDelay(); ++k)
        take(nullptr);
    return out;
}

// Switches the colour noise filter on (its debug value keeps it off by default).
class CChromaFilterOn {
public:
    CChromaFilterOn() : m_saved(debugValue[36].exchange(0)) {}
    ~CChromaFilterOn() { debugValue[36].store(m_saved); }

private:
    std::int16_t m_saved;
};

int At(const Image& image, int x, int y, int channel) {
    return image[y][3 * x + channel];
}

// The first and last level of the longest run of levels that share one amount.
std::pair<int, int> LongestAmountRun(const CSharpenAndBlur& filter) {
    int first = 0, last = 0;
    for (int from = 0; from < 16384;) {
        int to = from;
        while (to < 16383 && filter.GetAmountAt(to + 1) == filter.GetAmountAt(from))
            ++to;
        if (to - from > last - first) {
            first = from;
            last = to;
        }
        from = to + 1;
    }
    return {first, last};
}
} // namespace

TEST(SharpenAndBlurTest, AmountZeroWithoutChromaCopiesEveryLineAtOnce) {
    CColorManager manager;
    CSharpenAndBlur filter(5, &manager, 0, 640, 0, 3.0f);
    EXPECT_EQ(filter.GetLineDelay(), 0);
    const auto image =
        MakeRgbImage(5, 3, [](int x, int y) { return std::array<int, 3>{x * 3000, y * 5000, 16383}; });
    int first = 0;
    EXPECT_EQ(Filter(filter, image, &first), image);
    EXPECT_EQ(first, 1);
}

TEST(SharpenAndBlurTest, NineTapKernelDelaysByHalfItsWidthAndKeepsAFlatImage) {
    CColorManager manager;
    CSharpenAndBlur filter(7, &manager, 200, 640, 0, 3.0f);
    ASSERT_EQ(filter.GetTaps(), 9);
    EXPECT_EQ(filter.GetLineDelay(), 4);
    const auto image = MakeRgbImage(7, 6, [](int, int) { return std::array<int, 3>{9000, 7000, 3000}; });
    int first = 0;
    const auto out = Filter(filter, image, &first);
    EXPECT_EQ(first, 5); // halfWidth + 1
    EXPECT_EQ(out, image);
}

// The kernels lie on the platform's vector alignment and hold zeros past their taps.
TEST(SharpenAndBlurTest, KernelWidthFollowsTheRadius) {
    CColorManager manager;
    auto aligned = [](const std::int32_t* kernel) {
        return reinterpret_cast<std::uintptr_t>(kernel) % static_cast<std::uintptr_t>(VectorAlignment()) == 0;
    };
    struct Case {
        float sigma;
        int taps;
    };
    for (const Case c : {Case{0.0f, 3}, Case{0.2f, 3}, Case{1.0f, 3}, Case{2.0f, 7}, Case{3.0f, 9}, Case{8.0f, 9}}) {
        CSharpenAndBlur filter(4, &manager, 100, 640, 0, c.sigma);
        EXPECT_EQ(filter.GetTaps(), c.taps) << c.sigma;
        EXPECT_EQ(filter.GetHalfWidth(), (c.taps - 1) / 2);
        const std::int32_t* kernel = filter.GetLumaKernel();
        EXPECT_TRUE(std::equal(kernel, kernel + c.taps, std::reverse_iterator(kernel + c.taps))) << c.sigma;
        EXPECT_TRUE(std::all_of(kernel + c.taps, kernel + 9, [](std::int32_t w) { return w == 0; })) << c.sigma;
        EXPECT_TRUE(aligned(kernel) && aligned(filter.GetChromaKernel())) << c.sigma;
    }
    CSharpenAndBlurSSE vector(&manager, 6, nullptr, nullptr, 1.0f, 1.0f);
    EXPECT_TRUE(aligned(vector.GetLumaKernel()) && aligned(vector.GetChromaKernel()));
    EXPECT_EQ(VectorAlignment(), 16); // the build machine has SSE2
}

TEST(SharpenAndBlurTest, AmountAndNoiseTables) {
    CColorManager manager;
    CSharpenAndBlur filter(4, &manager, 200, 640, 1024, 1.0f);
    EXPECT_EQ(filter.GetAmountAt(0), -100);
    EXPECT_EQ(filter.GetAmountAt(640), 0);
    EXPECT_LT(filter.GetAmountAt(320), 0);
    EXPECT_GE(filter.GetAmountAt(16383), 199);
    EXPECT_LE(filter.GetAmountAt(16383), 200);
    for (int level = 641; level < 16384; level += 997)
        EXPECT_GE(filter.GetAmountAt(level), filter.GetAmountAt(level - 1)) << level;
    // Ramp of a quarter of the limit below it.
    EXPECT_EQ(filter.GetNoiseWeight(767), 0);
    EXPECT_EQ(filter.GetNoiseWeight(768), 0);
    EXPECT_EQ(filter.GetNoiseWeight(896), 127);
    EXPECT_EQ(filter.GetNoiseWeight(1024), 255);
    EXPECT_EQ(filter.GetNoiseWeight(16383), 255);

    CSharpenAndBlur blur(4, &manager, -40, 640, 0, 1.0f);
    EXPECT_EQ(blur.GetAmountAt(0), -40);
    EXPECT_EQ(blur.GetAmountAt(16383), -40);
    EXPECT_EQ(blur.GetNoiseWeight(0), 255); // limit 0: the full amount everywhere
}

TEST(SharpenAndBlurTest, SettingsOfTheCorrectionRecord) {
    CChromaFilterOn chromaOn;
    CColorManager manager;
    CImageCorrection correction;
    correction.SetSourceKind(CImageCorrection::kSourceImageFile);
    correction.m_applyUSM = 1;
    correction.m_usmAmount = 150;
    correction.m_usmDarkLimit = 20;
    correction.m_usmNoiseLimit = 4;
    correction.m_usmRadius = 30;
    correction.m_applyCNFilter = 0;
    correction.m_filmType = 1;
    CSharpenAndBlur filter(&manager, 6, &correction, nullptr, 1.0f, 1.0f);
    EXPECT_EQ(filter.GetAmount(), 150);
    EXPECT_EQ(filter.GetDarkLimit(), 1280);
    EXPECT_EQ(filter.GetNoiseLimit(), 256);
    EXPECT_FLOAT_EQ(filter.GetRadius(), 3.0f);
    EXPECT_EQ(filter.GetTaps(), 9);
    // A negative reverses the amount curve.
    EXPECT_EQ(filter.GetAmountAt(16383), -100);
    EXPECT_EQ(filter.GetAmountAt(16383 - 1280), 0);

    // Small scales shrink the radius, but not below half a pixel; chroma blur only near
    // full scale.
    correction.m_applyUSM = 0;
    correction.m_applyCNFilter = 1;
    correction.m_colorNoiseRadius = 20;
    correction.m_usmRadius = 10;
    filter.Configure(6, &correction, nullptr, 1.0f, 0.2f, &manager);
    EXPECT_EQ(filter.GetAmount(), 0);
    EXPECT_EQ(filter.GetDarkLimit(), 640);
    EXPECT_FLOAT_EQ(filter.GetRadius(), 0.5f);
    EXPECT_EQ(filter.GetBlurRadius(), 0.0f);
    EXPECT_EQ(filter.GetLineDelay(), 0);
    filter.Configure(6, &correction, nullptr, 1.0f, 1.0f, &manager);
    EXPECT_FLOAT_EQ(filter.GetBlurRadius(), 2.0f);
    EXPECT_EQ(filter.GetLineDelay(), filter.GetHalfWidth());
    EXPECT_GT(filter.GetLineDelay(), 0);

    // Scans are sharpened 120 beyond the setting, also with sharpening switched off.
    correction.m_applyCNFilter = 0;
    correction.SetSourceKind(CImageCorrection::kSourceScanner);
    for (const auto& [applyUSM, amount] : {std::pair{1, 270}, std::pair{0, 120}}) {
        SCOPED_TRACE(applyUSM);
        correction.m_applyUSM = static_cast<std::uint8_t>(applyUSM);
        filter.Configure(6, &correction, nullptr, 1.0f, 1.0f, &manager);
        EXPECT_EQ(filter.GetAmount(), amount);
        EXPECT_EQ(filter.GetLineDelay(), filter.GetHalfWidth());
        EXPECT_GT(filter.GetLineDelay(), 0);
    }
}

// The dark limit is at least the mean of what the curves give just above black: with the
// default curves and no dark limit of its own the deepest shadows stay below 135.
TEST(SharpenAndBlurTest, DarkLimitRisesToTheCurvesShadowOutputs) {
    CColorManager manager;
    CImageCorrection correction;
    correction.SetSourceKind(CImageCorrection::kSourceImageFile);
    correction.m_applyUSM = 1;
    correction.m_usmAmount = 100;
    correction.m_usmDarkLimit = 0;
    correction.BuildTables();
    CSharpenAndBlur filter(&manager, 6, &correction, nullptr, 1.0f, 1.0f);
    EXPECT_EQ(filter.GetDarkLimit(), 135);
    EXPECT_EQ(filter.GetAmountAt(0), -100);
    EXPECT_EQ(filter.GetAmountAt(135), 0);
    // A larger setting of its own wins.
    correction.m_usmDarkLimit = 20;
    filter.Configure(6, &correction, nullptr, 1.0f, 1.0f, &manager);
    EXPECT_EQ(filter.GetDarkLimit(), 1280);
}

// In the image data's display mode the radius follows the output resolution and the amount
// is 200 for a positive, 120 for a negative (or their debug values); scans get no raise.
TEST(SharpenAndBlurTest, DisplayModeSetsRadiusAndAmount) {
    CColorManager manager;
    CImageCorrection correction;
    correction.SetSourceKind(CImageCorrection::kSourceScanner);
    correction.m_applyUSM = 1;
    correction.m_usmAmount = 50;
    correction.m_usmRadius = 30;
    CImageDescription description;
    description.m_resolution = 300;
    description.m_zoom = 100.0f;
    CImageDataPC data;
    data.SetColorManager(&manager);
    data.SetCorrection(&correction);
    data.SetDescription(&description);

    // Not in display mode: the setting's radius, and scans raised by 120.
    CSharpenAndBlur filter(&manager, 6, &correction, &data, 1.0f, 1.0f);
    EXPECT_EQ(filter.GetAmount(), 170);
    EXPECT_FLOAT_EQ(filter.GetRadius(), 3.0f);

    data.SetCaptureSharpeningMode(1);
    const struct {
        std::int32_t filmType;
        std::int16_t positiveOverride, negativeOverride;
        float scale;
        std::int32_t amount;
        float radius;
    } cases[] = {
        {0, 0, 0, 1.0f, 200, 0.65f},  // factor 1 + (300 - 1000) x 0.5 / 1000
        {1, 0, 0, 1.0f, 120, 0.65f},
        {0, 150, 90, 1.0f, 150, 0.65f},
        {1, 150, 90, 1.0f, 90, 0.65f},
        {0, 0, 0, 0.8f, 200, 0.52f},
    };
    CCameraProcessingDebugSettings& debug = GetCameraProcessingDebugSettings();
    const CCameraProcessingDebugSettings saved = debug;
    for (const auto& c : cases) {
        correction.m_filmType = c.filmType;
        debug.m_sharpenOverride1 = c.positiveOverride;
        debug.m_sharpenOverride2 = c.negativeOverride;
        filter.Configure(6, &correction, &data, 1.0f, c.scale, &manager);
        EXPECT_EQ(filter.GetAmount(), c.amount) << c.filmType << " " << c.positiveOverride;
        EXPECT_FLOAT_EQ(filter.GetRadius(), c.radius) << c.filmType << " " << c.scale;
    }
    debug = saved;
}

TEST(SharpenAndBlurTest, StepEdgeOvershootsOnBothSidesInBothDirections) {
    CColorManager manager;
    CSharpenAndBlur filter(10, &manager, 300, 0, 0, 1.0f);
    // Dark upper-left quarter; a grey offset between channels that the step must keep.
    const auto image = MakeRgbImage(10, 10, [](int x, int y) {
        const int v = (x < 5 && y < 5) ? 4000 : 10000;
        return std::array<int, 3>{v + 200, v, v - 200};
    });
    const auto out = Filter(filter, image);
    ASSERT_EQ(out.size(), 10u);
    // Far from the edges nothing changes, at both ends of the image.
    EXPECT_EQ(out[0][0], image[0][0]);
    EXPECT_EQ(out[9][27], image[9][27]);
    EXPECT_EQ(out[0][27], image[0][27]);
    // Horizontal pass: row 1, the pixels on both sides of the step at x = 4 | 5.
    EXPECT_LT(At(out, 4, 1, 1), 4000);
    EXPECT_GT(At(out, 5, 1, 1), 10000);
    // Vertical pass: column 1, the lines on both sides of the step at y = 4 | 5; so the
    // line that comes out is the one that went in that many calls before.
    EXPECT_LT(At(out, 1, 4, 1), 4000);
    EXPECT_GT(At(out, 1, 5, 1), 10000);
    // The same change on all three channels.
    for (const auto& [x, y] : {std::pair{4, 1}, std::pair{1, 5}}) {
        EXPECT_EQ(At(out, x, y, 0) - At(out, x, y, 1), 200);
        EXPECT_EQ(At(out, x, y, 1) - At(out, x, y, 2), 200);
    }
}

TEST(SharpenAndBlurTest, NegativeAmountBlursAndResultsStayInRange) {
    CColorManager manager;
    const auto image = MakeRgbImage(8, 8, [](int x, int) {
        const int v = x < 4 ? 0 : 16383;
        return std::array<int, 3>{v, v, v};
    });
    CSharpenAndBlur blur(8, &manager, -100, 640, 0, 2.0f);
    auto out = Filter(blur, image);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_GT(At(out, 3, 4, 0), 0);
    EXPECT_LT(At(out, 4, 4, 0), 16383);

    // Strong sharpening of a full-range step saturates without wrapping.
    CSharpenAndBlur sharpen(8, &manager, 2000, 0, 0, 2.0f);
    out = Filter(sharpen, image);
    for (const auto& line : out)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(line[3 * x], x < 4 ? 0 : 16383) << x;
    // Samples above the 14-bit scale come out inside it.
    const auto hot =
        MakeRgbImage(8, 4, [](int x, int) { return std::array<int, 3>{x < 4 ? 65535 : 0, 30000, 0}; });
    for (const auto& line : Filter(sharpen, hot))
        for (const std::uint16_t v : line)
            EXPECT_LE(v, 16383);
}

TEST(SharpenAndBlurTest, ChromaBlurSpreadsColourAndKeepsIntensity) {
    CChromaFilterOn chromaOn;
    CColorManager manager;
    CImageCorrection correction;
    correction.SetSourceKind(CImageCorrection::kSourceImageFile);
    correction.m_applyUSM = 0;
    correction.m_applyCNFilter = 1;
    correction.m_colorNoiseRadius = 15;
    CSharpenAndBlur filter(&manager, 9, &correction, nullptr, 1.0f, 1.0f);
    ASSERT_GT(filter.GetLineDelay(), 0);
    // One red pixel in a grey field.
    const auto image = MakeRgbImage(9, 9, [](int x, int y) {
        return x == 4 && y == 4 ? std::array<int, 3>{12000, 6000, 6000} : std::array<int, 3>{8000, 8000, 8000};
    });
    const auto out = Filter(filter, image);
    ASSERT_EQ(out.size(), 9u);
    // The neighbours turn red, the dot loses some of its red.
    EXPECT_GT(At(out, 5, 4, 0), At(out, 5, 4, 1) + 100);
    EXPECT_GT(At(out, 4, 5, 0), At(out, 4, 5, 1) + 100);
    EXPECT_LT(At(out, 4, 4, 0), 12000);
    // Far from it the grey stays grey.
    EXPECT_NEAR(At(out, 0, 0, 0), 8000, 4);
    EXPECT_NEAR(At(out, 0, 0, 2), 8000, 4);
    // The dot keeps its linear intensity.
    const auto linear = [](int v) { return static_cast<double>(v) * v / 16383.0; };
    const double before = linear(12000) + 2 * linear(6000);
    const double after = linear(At(out, 4, 4, 0)) + linear(At(out, 4, 4, 1)) + linear(At(out, 4, 4, 2));
    EXPECT_NEAR(after, before, before * 0.01);
}

TEST(SharpenAndBlurTest, VectorFormKeepsKernelCopiesAndFiltersCloseToThePlainOne) {
    CChromaFilterOn chromaOn;
    CColorManager manager;
    CImageCorrection correction;
    correction.SetSourceKind(CImageCorrection::kSourceImageFile);
    correction.m_applyUSM = 1;
    correction.m_usmAmount = 200;
    correction.m_usmRadius = 20;
    correction.m_usmDarkLimit = 10;
    correction.m_applyCNFilter = 1;
    correction.m_colorNoiseRadius = 12;
    CSharpenAndBlur plain(&manager, 12, &correction, nullptr, 1.0f, 1.0f);
    CSharpenAndBlurSSE vector(&manager, 12, &correction, nullptr, 1.0f, 1.0f);
    ASSERT_EQ(vector.GetTaps(), plain.GetTaps());
    for (int k = 0; k < vector.GetTaps(); ++k) {
        EXPECT_EQ(vector.GetLumaKernelCopy()[k], static_cast<float>(plain.GetLumaKernel()[k]));
        EXPECT_EQ(vector.GetChromaKernelCopy()[k], static_cast<float>(plain.GetChromaKernel()[k]));
    }
    std::uint32_t sum = 0;
    for (int k = 0; k < vector.GetTaps(); ++k)
        sum += static_cast<std::uint32_t>(plain.GetLumaKernel()[k]);
    EXPECT_FLOAT_EQ(vector.GetLumaReciprocal(), 1.0f / static_cast<float>(sum));

    const auto image = MakeRgbImage(12, 12, [](int x, int y) {
        return std::array<int, 3>{(x * 1300 + y * 700) % 16384, (x * 500) % 16384, (y * 900) % 16384};
    });
    // In three-channel mode the SSE2 passes scale by a reciprocal where the plain ones divide:
    // their blurred values are equal or one apart, which the unsharp mask can widen a little.
    const Image vectorOut = Filter(vector, image), plainOut = Filter(plain, image);
    ASSERT_EQ(vectorOut.size(), plainOut.size());
    int largest = 0;
    for (std::size_t row = 0; row < plainOut.size(); ++row) {
        ASSERT_EQ(vectorOut[row].size(), plainOut[row].size());
        for (std::size_t i = 0; i < plainOut[row].size(); ++i)
            largest = std::max(largest, std::abs(int(vectorOut[row][i]) - int(plainOut[row][i])));
    }
    EXPECT_LE(largest, 4);
    EXPECT_GT(largest, 0) << "the vector passes did not run";

    // A new configuration rebuilds the copies.
    correction.m_usmRadius = 5;
    correction.m_applyCNFilter = 0;
    vector.Configure(12, &correction, nullptr, 1.0f, 1.0f, &manager);
    std::vector<std::uint16_t> line(36, 8000), out(36);
    for (int i = 0; i < 3; ++i)
        vector.ProcessLine(line.data(), out.data());
    EXPECT_EQ(vector.GetLumaKernelCopy()[0], static_cast<float>(vector.GetLumaKernel()[0]));
}

TEST(SharpenAndBlurTest, DesktopImageDataMakesTheVectorFormWithSse2) {
    CColorManager manager;
    CImageCorrection correction;
    CImageDataPC data;
    data.SetColorManager(&manager);
    data.SetCorrection(&correction);
    std::unique_ptr<CSharpenAndBlur> sharpener(data.CreateSharpener(100, 1.0f, 1.0f, nullptr, nullptr));
    ASSERT_TRUE(sharpener);
    EXPECT_EQ(dynamic_cast<CSharpenAndBlurSSE*>(sharpener.get()) != nullptr, HasSse2());
    EXPECT_EQ(sharpener->GetPixels(), 100u);
}

namespace {
// The unsharp mask without chroma filtering written out plainly: luminance, Gaussian along
// and across with repeated edges, each sum divided with truncation, then the step of every
// pixel in 64-bit arithmetic. `weights` are the luminance weights in thousandths.
Image ReferenceSharpen(const CSharpenAndBlur& filter, const Image& image,
                       std::array<int, 3> weights = {298, 587, 114}) {
    const int height = static_cast<int>(image.size());
    const int width = static_cast<int>(image[0].size() / 3);
    const int taps = filter.GetTaps();
    const int half = filter.GetHalfWidth();
    const std::int32_t* kernel = filter.GetLumaKernel();
    std::int64_t sum = 0;
    for (int j = 0; j < taps; ++j)
        sum += kernel[j];
    const auto sample = [](int v) { return std::min(v, 16383); };
    std::vector<std::vector<int>> luma(height, std::vector<int>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            luma[y][x] = (weights[0] * sample(image[y][3 * x]) + weights[1] * sample(image[y][3 * x + 1]) +
                          weights[2] * sample(image[y][3 * x + 2])) / 1000;
    std::vector<std::vector<int>> along(height, std::vector<int>(width));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::int64_t s = 0;
            for (int j = 0; j < taps; ++j)
                s += std::int64_t{kernel[j]} * luma[y][std::clamp(x + j - half, 0, width - 1)];
            along[y][x] = static_cast<int>(s / sum);
        }
    Image out = image;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::int64_t s = 0;
            for (int j = 0; j < taps; ++j)
                s += std::int64_t{kernel[j]} * along[std::clamp(y + j - half, 0, height - 1)][x];
            const int e = static_cast<int>(s / sum);
            const int f = luma[y][x];
            const int level = std::min(f, 16383);
            const int difference = std::min(std::abs(level - e), 16383);
            const auto step = static_cast<int>(std::int64_t{f - e} * filter.GetAmountAt(level) *
                                               filter.GetNoiseWeight(difference) / 25500);
            for (int c = 0; c < 3; ++c)
                out[y][3 * x + c] = static_cast<std::uint16_t>(std::clamp(image[y][3 * x + c] + step, 0, 16383));
        }
    return out;
}
} // namespace

TEST(SharpenAndBlurTest, LinesEqualThePlainArithmeticExactly) {
    CColorManager manager;
    std::uint32_t state = 99;
    const auto image = MakeRgbImage(300, 14, [&](int, int) {
        std::array<int, 3> pixel{};
        for (int& v : pixel) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<int>((state >> 9) % 17000); // a few samples above the scale
        }
        return pixel;
    });
    // Radii for 3 to 9 taps; amounts of both signs, below and above the 32-bit step range.
    const struct {
        std::int32_t amount, darkLimit, noiseLimit;
        float sigma;
    } cases[] = {{200, 640, 256, 3.0f}, {-100, 640, 0, 1.0f}, {514, 0, 1024, 2.0f}, {3000, 2000, 64, 1.5f},
                 {120, 640, 0, 0.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        CSharpenAndBlur filter(300, &manager, c.amount, c.darkLimit, c.noiseLimit, c.sigma);
        EXPECT_EQ(Filter(filter, image), ReferenceSharpen(filter, image));
    }
}

namespace {
// The loops the stage may take, widest first.
enum class EVectorForm { kAVX512, kAVX2, kSSE2 };

// The stage with the parts of its vector step chosen by the test: the AVX-512 loops, the AVX2
// ones or the SSE2 ones, and amounts computed from the table's curve or looked up. A negative
// film reverses the amount table.
class CVectorForms : public CSharpenAndBlur {
public:
    CVectorForms(CColorManager* manager, std::uint32_t width, std::int32_t amount, std::int32_t noiseLimit,
                 bool negativeFilm, EVectorForm form, bool lookUpAmounts)
        : CSharpenAndBlur(width, manager, amount, 640, noiseLimit, 3.0f) {
        m_negativeFilm = negativeFilm;
        BuildTables();
        m_useAVX512 = form == EVectorForm::kAVX512;
        m_useAVX2 = form != EVectorForm::kSSE2;
        if (lookUpAmounts)
            m_amountCurve.reset();
    }
    bool ComputesAmounts() const { return m_amountCurve != nullptr; }
    bool HasNarrowFlatSteps() const { return m_flatAmounts.narrowSteps; }
    bool HasScaledFlatSteps() const { return m_flatAmounts.scaled; }
};

// Luminance weights that add up to more than one: luminance values above 16383.
class CBrightLuminanceManager : public CColorManager {
public:
    std::array<float, 3> GetLuminanceWeights() override { return {0.9f, 0.9f, 0.1f}; }
};
} // namespace

// Whichever loops run, the lines equal the plain arithmetic: the amount curve (reversed for a
// negative film) and the looked-up amounts, a noise ramp that is no power of two (1000: ramp
// 250), no noise limit (one weight throughout), and luminance values above 16383, where the passes may not add the rows of a weight
// in 16 bits. The widths leave every remainder a vector loop can leave to its tail, and
// lines shorter than one vector or than the kernel, where the repeated edge is all there is.
TEST(SharpenAndBlurTest, EveryVectorFormEqualsThePlainArithmetic) {
    CColorManager plain;
    CBrightLuminanceManager bright;
    std::uint32_t state = 7;
    const auto randomImage = [&](int width) {
        return MakeRgbImage(width, 12, [&](int, int) {
            std::array<int, 3> pixel{};
            for (int& v : pixel) {
                state = state * 1664525u + 1013904223u;
                v = static_cast<int>((state >> 9) % 17000);
            }
            return pixel;
        });
    };
    const struct {
        CColorManager* manager;
        std::array<int, 3> weights;
        std::int32_t amount, noiseLimit;
        bool negativeFilm;
    } cases[] = {{&plain, {298, 587, 114}, 200, 256, false},  {&plain, {298, 587, 114}, 300, 1000, true},
                 {&plain, {298, 587, 114}, -60, 1000, false}, {&bright, {899, 899, 100}, 200, 256, false},
                 {&plain, {298, 587, 114}, 120, 0, false}};
    for (const int width : {300, 1, 3, 15, 17, 31, 33, 47, 301}) {
        const auto image = randomImage(width);
        for (const auto& c : cases) {
            for (const EVectorForm form : {EVectorForm::kAVX512, EVectorForm::kAVX2, EVectorForm::kSSE2}) {
                for (const bool lookUp : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << width << " amount " << c.amount << " noise " << c.noiseLimit
                                 << " form " << static_cast<int>(form) << " looked up " << lookUp);
                    CVectorForms filter(c.manager, static_cast<std::uint32_t>(width), c.amount, c.noiseLimit,
                                        c.negativeFilm, form, lookUp);
                    // The curve reproduces these tables; the AVX-512 and AVX2 steps then compute
                    // the amounts.
                    EXPECT_EQ(filter.ComputesAmounts(), !lookUp && (HasAVX512() || HasAvx2()));
                    EXPECT_EQ(Filter(filter, image), ReferenceSharpen(filter, image, c.weights));
                }
            }
        }
    }
}

namespace {
// The lines of `image` through the stage as Filter takes them, each written into a target of
// the given form at `offset` bytes into a 64-byte aligned block, with guard bytes around;
// fails when a line is not written there, or a byte outside it is touched.
Image FilterIntoTargets(CSharpenAndBlur& filter, const Image& image, int shift, bool swap, bool streaming,
                        std::size_t offset) {
    const std::size_t values = image.front().size();
    static constexpr std::uint8_t kGuard = 0xA5;
    Image out;
    std::vector<std::uint16_t> line(values);
    const auto take = [&](const std::uint16_t* input) {
        std::vector<std::uint8_t> block(2 * values + offset + 128, kGuard);
        auto* base = reinterpret_cast<std::uint8_t*>(
            (reinterpret_cast<std::uintptr_t>(block.data()) + 63) & ~std::uintptr_t{63});
        SShiftedTarget target;
        target.out = reinterpret_cast<std::uint16_t*>(base + offset);
        target.shift = shift;
        target.swap = swap;
        target.streaming = streaming;
        filter.SetFinalTarget(&target);
        const bool written = filter.ProcessLine(input, line.data());
        EXPECT_EQ(filter.TakeFinalWritten(), written);
        if (!written)
            return;
        std::vector<std::uint16_t> samples(values);
        std::memcpy(samples.data(), target.out, 2 * values);
        out.push_back(samples);
        auto* end = reinterpret_cast<std::uint8_t*>(target.out + values);
        EXPECT_TRUE(std::all_of(block.data(), base + offset, [](std::uint8_t b) { return b == kGuard; }));
        EXPECT_TRUE(std::all_of(end, block.data() + block.size(), [](std::uint8_t b) { return b == kGuard; }));
    };
    for (const auto& row : image)
        take(row.data());
    for (int k = 0; k < filter.GetLineDelay(); ++k)
        take(nullptr);
    return out;
}

// The samples of `image` shifted and their bytes swapped, as an output handler stores them.
Image Shifted(Image image, int shift, bool swap) {
    for (auto& row : image)
        for (std::uint16_t& v : row) {
            v = static_cast<std::uint16_t>(v << shift);
            if (swap)
                v = static_cast<std::uint16_t>((v << 8) | (v >> 8));
        }
    return image;
}
} // namespace

// A final target gets the bytes the stage's lines take in its form, whichever loops write it
// (the AVX2 step writes them itself, the others through the output line): shifted or not,
// swapped or not, with streaming stores from any even address (the pixels before the first
// 32-byte boundary taken one at a time) or plain ones. Widths around the vector of sixteen
// pixels, samples above the 14-bit scale and at and above 32768 (the stage's two ways of
// moving them), amounts that sharpen, that only blur and none.
TEST(SharpenAndBlurTest, FinalTargetsGetTheShiftedLines) {
    CColorManager manager;
    std::uint32_t state = 11;
    const auto randomImage = [&](int width, int limit) {
        return MakeRgbImage(width, 6, [&](int, int) {
            std::array<int, 3> pixel{};
            for (int& v : pixel) {
                state = state * 1664525u + 1013904223u;
                v = static_cast<int>((state >> 8) % static_cast<std::uint32_t>(limit));
            }
            return pixel;
        });
    };
    for (const int width : {1, 7, 8, 15, 16, 17, 31, 33, 40, 301}) {
        for (const int limit : {16384, 17000, 65536}) {
            const auto image = randomImage(width, limit);
            for (const std::int32_t amount : {120, -60, 0}) {
                for (const EVectorForm form : {EVectorForm::kAVX2, EVectorForm::kSSE2}) {
                    CVectorForms reference(&manager, static_cast<std::uint32_t>(width), amount, 0, false,
                                           EVectorForm::kSSE2, true);
                    const Image lines = Filter(reference, image);
                    for (const int shift : {0, 2}) {
                        for (const bool swap : {false, true}) {
                            for (const bool streaming : {false, true}) {
                                for (const std::size_t offset : {0, 2, 16, 22}) {
                                    SCOPED_TRACE(testing::Message()
                                                 << "width " << width << " limit " << limit << " amount " << amount
                                                 << " form " << static_cast<int>(form) << " shift " << shift
                                                 << " swap " << swap << " streaming " << streaming << " offset "
                                                 << offset);
                                    CVectorForms filter(&manager, static_cast<std::uint32_t>(width), amount, 0, false,
                                                        form, false);
                                    EXPECT_EQ(FilterIntoTargets(filter, image, shift, swap, streaming, offset),
                                              Shifted(lines, shift, swap));
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

namespace {
// Luminance weights 0.3, 0.6 and 0.1: a grey pixel's luminance is its value.
class CGreyLuminanceManager : public CColorManager {
public:
    std::array<float, 3> GetLuminanceWeights() override { return {0.3f, 0.6f, 0.1f}; }
};
} // namespace

// The AVX2 step takes the one amount of the table's longest run of equal amounts, without a
// lookup, for a block of sixteen pixels whose levels all lie in that run. Grey images place
// each block's levels: anywhere in the run, at either end of it, or there with one pixel (in
// every place of the block in turn) a level outside the run, for the curve of a positive
// film (the run above the dark limit), a negative one (the run below the reversed dark
// limit) and a noise ramp; and a constant table with luminance values above 16383. A few
// blocks have a sample of 32768 or more, where the step moves the samples the unsigned way.
TEST(SharpenAndBlurTest, AVX2StepTakesTheRunOfOneAmountOnlyWithinIt) {
    if (!HasAvx2())
        GTEST_SKIP() << "no AVX2";
    CGreyLuminanceManager grey;
    CBrightLuminanceManager bright;
    const struct {
        CColorManager* manager;
        std::array<int, 3> weights;
        std::int32_t amount, noiseLimit;
        bool negativeFilm;
    } cases[] = {{&grey, {300, 600, 100}, 120, 0, false},
                 {&grey, {300, 600, 100}, 300, 0, true},
                 {&grey, {300, 600, 100}, 200, 256, false},
                 {&bright, {899, 899, 100}, -60, 0, false}};
    constexpr int kWidth = 301;
    for (const auto& c : cases) {
        for (const bool lookUp : {false, true}) {
            SCOPED_TRACE(testing::Message() << "amount " << c.amount << " negative " << c.negativeFilm
                                            << " looked up " << lookUp);
            CVectorForms filter(c.manager, kWidth, c.amount, c.noiseLimit, c.negativeFilm, EVectorForm::kAVX2,
                                lookUp);
            const std::pair<int, int> run = LongestAmountRun(filter);
            const int first = run.first, last = run.second;
            ASSERT_GT(last - first, 1000);
            // Each block near one end of the run, its pixels up to 600 levels into it: a pixel
            // outside differs from its blur by enough for its amount to show in the step,
            // which stays within the scale.
            const auto image = MakeRgbImage(kWidth, 12, [&](int x, int y) {
                const int block = x / 16, k = x % 16;
                const int into = 300 * (k % 3);
                int level = 0;
                switch ((block + y) % 4) {
                case 0:
                    level = first + (x * 37 + y * 11) % (last - first + 1);
                    break;
                case 1:
                    level = k % 2 == 0 ? first + into : last - into;
                    break;
                case 2:
                    level = k == (block + y) % 16 && first > 0 ? first - 1 : first + into;
                    break;
                default:
                    level = k == (block + 3 * y) % 16 && last < 16383 ? last + 1 : last - into;
                    break;
                }
                // Now and then a sample of 32768 or more, which takes the steps' unsigned form.
                const int blue = k == 5 && y % 3 == 1 ? 32768 + (97 * x) % 32768 : level;
                return std::array<int, 3>{level, level, blue};
            });
            EXPECT_EQ(Filter(filter, image), ReferenceSharpen(filter, image, c.weights));
        }
    }
}

// Where the flat run's steps have an exact 16-bit form (one noise weight; amounts 120, 255,
// 300 and 500 have one, 514 none; 120 and 300 also the form of one multiply), the AVX2
// step takes blocks within the run in 16 bits: the lines equal the plain arithmetic for
// steps far past the scale (bright lines between black ones, whose blur lies far below them,
// and with luminance values above 16383 lines in the run between lines far above it), blocks
// with one pixel just outside the run, samples of 16383, 16384 or more, 32768 or more and
// 65535 (taken where the block's steps stay below 16384, else by the other forms), a
// negative film, and widths around the block of sixteen.
TEST(SharpenAndBlurTest, AVX2StepTakesTheFlatRunInSixteenBitsWhereThatIsExact) {
    if (!HasAvx2())
        GTEST_SKIP() << "no AVX2";
    CGreyLuminanceManager grey;
    CBrightLuminanceManager bright;
    const struct {
        CColorManager* manager;
        std::array<int, 3> weights;
        std::int32_t amount;
        bool negativeFilm, narrow, scaled;
    } cases[] = {{&grey, {300, 600, 100}, 120, false, true, true},
                 {&grey, {300, 600, 100}, 255, false, true, false},
                 {&grey, {300, 600, 100}, 300, true, true, true},
                 {&grey, {300, 600, 100}, 514, false, false, false},
                 {&bright, {899, 899, 100}, 500, false, true, false},
                 {&bright, {899, 899, 100}, 120, false, true, true}};
    for (const auto& c : cases) {
        for (const int width : {1, 7, 8, 15, 16, 17, 31, 33, 40, 301}) {
            SCOPED_TRACE(testing::Message() << "amount " << c.amount << " width " << width);
            CVectorForms filter(c.manager, static_cast<std::uint32_t>(width), c.amount, 0, c.negativeFilm,
                                EVectorForm::kAVX2, false);
            EXPECT_EQ(filter.HasNarrowFlatSteps(), c.narrow);
            EXPECT_EQ(filter.HasScaledFlatSteps(), c.scaled);
            const std::pair<int, int> run = LongestAmountRun(filter);
            const int first = run.first, last = run.second;
            ASSERT_GT(last - first, 1000);
            const bool brightLines = c.manager == &bright;
            // Samples whose luminance is `level` (near enough with the bright weights).
            const int sum = c.weights[0] + c.weights[1] + c.weights[2];
            const auto image = MakeRgbImage(width, 14, [&](int x, int y) {
                const int block = x / 16, k = x % 16;
                int level = first + (x * 613 + y * 97) % (last - first + 1);
                if (brightLines && y % 4 == 0)
                    return std::array<int, 3>{16383, 16383, 16383};
                if (y % 7 == 3)
                    level = last - (x * 7) % 50;
                else if (!brightLines && (y % 7 == 5 || y % 7 == 6))
                    level = first > 0 ? 0 : 16383;
                else if (y % 7 == 1 && k == (block + y) % 16 && (y % 2 == 1 || block % 2 == 1))
                    // In every block, or (the line of an even y) in every other one, after a
                    // block within the run.
                    level = k % 2 == 0 && first > 0 ? first - 1 : std::min(last + 1, 16383);
                const int sample = level * 1000 / sum;
                int blue = y % 7 == 4 && k == 9 ? 32768 + (97 * x) % 32768 : sample;
                // Samples just within and just past the 14-bit scale, in a block of its own.
                if (y % 7 == 2 && block % 3 == 1 && k == 4)
                    blue = 16383;
                else if (y % 7 == 2 && block % 3 == 2 && k == 12)
                    blue = 16384 + (53 * x) % 16384;
                else if (y % 7 == 2 && block % 3 == 0 && k == 7)
                    blue = 65535;
                return std::array<int, 3>{sample, sample, blue};
            });
            EXPECT_EQ(Filter(filter, image), ReferenceSharpen(filter, image, c.weights));
            // Levels all within 200 of an end of the run inside the scale (in alternate groups
            // of four blocks the first and the last, where both are), where steps stay small
            // enough for the amount to show, and in every other block one pixel just past that
            // end, after a block within the run.
            const auto nearEnd = MakeRgbImage(width, 14, [&](int x, int y) {
                const int block = x / 16, k = x % 16;
                const bool atFirst = first > 0 && (block / 4 % 2 == 0 || last > 16000);
                const int into = (x * 7 + y * 13) % 200;
                int level = atFirst ? first + into : last - into;
                if (block % 2 == 1 && k == (block + y) % 16)
                    level = atFirst ? first - 1 : last + 1;
                const int sample = level * 1000 / sum;
                return std::array<int, 3>{sample, sample, sample};
            });
            CVectorForms fresh(c.manager, static_cast<std::uint32_t>(width), c.amount, 0, c.negativeFilm,
                               EVectorForm::kAVX2, false);
            EXPECT_EQ(Filter(fresh, nearEnd), ReferenceSharpen(fresh, nearEnd, c.weights));
            // Levels near the bright end of the run and in each block one pixel near the dark
            // end whose blue sample lies above the scale (in each of the block's three vectors
            // of samples in turn): its step, far below -16383 for most amounts, takes that
            // sample to 0.
            const auto darkAboveScale = MakeRgbImage(width, 14, [&](int x, int y) {
                const int k = x % 16;
                const int bright = (last - 50) * 1000 / sum;
                if (k != (x / 16 + y) % 16)
                    return std::array<int, 3>{bright, bright, bright};
                const int blue = 16384 + (53 * x + 31 * y) % 16384;
                const int dark = first + 50;
                const int rest = std::max(0, (1000 * dark - c.weights[2] * blue) / (c.weights[0] + c.weights[1]));
                return std::array<int, 3>{rest, rest, blue};
            });
            CVectorForms third(c.manager, static_cast<std::uint32_t>(width), c.amount, 0, c.negativeFilm,
                               EVectorForm::kAVX2, false);
            EXPECT_EQ(Filter(third, darkAboveScale), ReferenceSharpen(third, darkAboveScale, c.weights));
        }
    }
}

// Blocks of sixteen pixels whose levels all lie at or above the dark limit (below its mirror
// for a negative film) take the amount curve's upper part alone: the lines equal the plain
// arithmetic for blocks just inside that (one pixel at the limit itself), blocks with one
// pixel from one to a few hundred levels short of it, levels up to the top of the scale (where the curve leaves its
// range and the amount is the setting's), samples above the scale and at and above 32768,
// runs of such blocks that end at a block with a pixel short of the limit or at the end of
// the line, widths around the block, and every level of that part.
TEST(SharpenAndBlurTest, AVX2StepTakesTheCurvesUpperPartOnlyAboveTheDarkLimit) {
    if (!HasAvx2())
        GTEST_SKIP() << "no AVX2";
    CGreyLuminanceManager grey;
    for (const bool negativeFilm : {false, true}) {
        for (const int width : {1, 7, 8, 15, 16, 17, 31, 33, 64, 301}) {
            SCOPED_TRACE(testing::Message() << "negative " << negativeFilm << " width " << width);
            CVectorForms filter(&grey, static_cast<std::uint32_t>(width), 200, 0, negativeFilm, EVectorForm::kAVX2,
                                false);
            ASSERT_TRUE(filter.ComputesAmounts());
            const int limit = filter.GetDarkLimit();
            // A level `into` levels on the upper part's side of the limit (negative: below its
            // mirror), or one level outside it.
            const auto side = [&](int into) { return negativeFilm ? 16383 - limit - into : limit + into; };
            const auto image = MakeRgbImage(width, 10, [&](int x, int y) {
                const int block = x / 16, k = x % 16;
                int level = 0;
                switch ((block + y) % 4) {
                case 0:
                    level = side((x * 613 + y * 97) % (16384 - limit));
                    break;
                case 1:
                    level = k == y % 16 ? side(0) : side(40 * k);
                    break;
                case 2:
                    level = k == (y + 5) % 16 ? side(-1 - 37 * (y % 8)) : side(30 * k);
                    break;
                default:
                    level = side(16383 - limit - 3 * k);
                    break;
                }
                const int blue = k == 3 && y % 3 == 1 ? 32768 + (97 * x) % 32768 : (k == 9 ? 16384 + x : level);
                return std::array<int, 3>{level, level, blue};
            });
            EXPECT_EQ(Filter(filter, image), ReferenceSharpen(filter, image, {300, 600, 100}));
        }
    }
    // Every level of the upper part (on the even lines, the odd ones 300 levels brighter, so
    // that the steps show the amounts within the scale), for amounts whose square may be
    // taken by one multiply where that gives the table (200) and where it misses one level's
    // amount outside the flat run (441: level 4436).
    for (const std::int32_t amount : {200, 441}) {
        SCOPED_TRACE(amount);
        CVectorForms filter(&grey, 1024, amount, 0, false, EVectorForm::kAVX2, false);
        ASSERT_TRUE(filter.ComputesAmounts());
        const int limit = filter.GetDarkLimit();
        const auto everyLevel = MakeRgbImage(1024, 32, [&](int x, int y) {
            const int level = std::min(limit + (y / 2 * 1024 + x) % (16384 - limit) + y % 2 * 300, 16383);
            return std::array<int, 3>{level, level, level};
        });
        EXPECT_EQ(Filter(filter, everyLevel), ReferenceSharpen(filter, everyLevel, {300, 600, 100}));
    }
}

// The SSE2 form of the last step against the plain sum, on random lines of odd and short
// widths (each remainder of its eight-pixel loop), into another line and in place: samples
// over the whole 16-bit range and steps from a few levels to far past the scale both ways,
// where a 16-bit shortcut would saturate differently.
TEST(SharpenAndBlurTest, SSE2StepsEqualThePlainSum) {
    std::uint32_t state = 31;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (const int width : {1, 7, 8, 9, 15, 17, 301}) {
        SCOPED_TRACE(width);
        std::vector<std::uint16_t> source(3 * static_cast<std::size_t>(width));
        std::vector<std::int32_t> steps(static_cast<std::size_t>(width));
        for (std::uint16_t& v : source)
            v = static_cast<std::uint16_t>(next());
        for (std::int32_t& s : steps) {
            const std::int32_t magnitude = static_cast<std::int32_t>(next() % 3 == 0 ? next() % (1 << 17) : next() % 64);
            s = next() % 2 == 0 ? magnitude : -magnitude;
        }
        std::vector<std::uint16_t> expected(source.size());
        for (int i = 0; i < width; ++i)
            for (int k = 0; k < 3; ++k)
                expected[3 * i + k] = static_cast<std::uint16_t>(std::clamp(source[3 * i + k] + steps[i], 0, 16383));
        std::vector<std::uint16_t> output(source.size(), 0xABCD);
        AddStepsSSE2(source.data(), steps.data(), width, output.data());
        EXPECT_EQ(output, expected);
        AddStepsSSE2(source.data(), steps.data(), width, source.data());
        EXPECT_EQ(source, expected);
    }
}

// The SSE2 step on its own against 64-bit arithmetic: (f - e) amount[L] noise[d] / 25500
// truncated toward zero, each sample moved by it within 0..16383. With the noise table's one
// weight folded into the divisor the luminance spans the whole 16-bit range (blocks of eight
// with a value above 32767 leave the word multiplies); with a table of weights it stays within
// 14 bits, where every product fits 32 bits. Odd widths leave every remainder of the loop.
TEST(SharpenAndBlurTest, SSE2SharpenStepEqualsWideArithmetic) {
    std::uint32_t state = 77;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<std::int32_t> amount(16384);
    std::vector<std::uint8_t> weights(16384);
    for (std::int32_t& a : amount)
        a = static_cast<std::int32_t>(next() % 615) - 100;
    for (std::uint8_t& w : weights)
        w = static_cast<std::uint8_t>(next());
    const std::vector<std::uint8_t> full(16384, 255);
    for (const bool folded : {true, false}) {
        for (const int width : {1, 7, 8, 9, 23, 301}) {
            SCOPED_TRACE(testing::Message() << "folded " << folded << " width " << width);
            std::vector<std::uint16_t> luma(width), blurred(width),
                source(3 * static_cast<std::size_t>(width));
            for (int i = 0; i < width; ++i) {
                // Near values most of the time, so that small steps occur too.
                const std::uint32_t top = folded && (i / 8) % 2 == 1 ? 65536 : 16384;
                luma[i] = static_cast<std::uint16_t>(next() % top);
                blurred[i] = static_cast<std::uint16_t>(
                    next() % 4 == 0 ? next() % top : std::min<std::uint32_t>(luma[i] + next() % 40, top - 1));
            }
            // Samples over the whole 16-bit range in every other block of eight pixels, below
            // 32768 in the others, where the loop moves them by signed words.
            for (std::size_t k = 0; k < source.size(); ++k)
                source[k] = static_cast<std::uint16_t>((k / 24) % 2 == 0 ? next() % 32768 : next());
            const std::uint8_t* noise = folded ? full.data() : weights.data();
            std::vector<std::uint16_t> expected(source.size());
            for (int i = 0; i < width; ++i) {
                const int level = std::min<int>(luma[i], 16383);
                const int difference = std::min(std::abs(level - blurred[i]), 16383);
                const std::int64_t product =
                    std::int64_t{luma[i] - blurred[i]} * amount[level] * noise[difference];
                const auto step = static_cast<int>(product / 25500);
                for (int k = 0; k < 3; ++k)
                    expected[3 * i + k] =
                        static_cast<std::uint16_t>(std::clamp(source[3 * i + k] + step, 0, 16383));
            }
            const std::uint32_t divisor = folded ? 100 : 25500;
            int l = 0;
            while ((1u << l) < divisor)
                ++l;
            std::vector<std::int32_t> scratch(width);
            SSse2StepSetup setup;
            setup.amount = amount.data();
            setup.noise = noise;
            setup.weightFolded = folded;
            setup.multiplier =
                static_cast<std::uint32_t>(((std::uint64_t{1} << (31 + l)) + divisor - 1) / divisor);
            setup.shift = l - 1;
            setup.scratch = scratch.data();
            std::vector<std::uint16_t> output(source.size(), 0xABCD);
            SharpenStepsSSE2(luma.data(), blurred.data(), width, setup, source.data(), output.data());
            EXPECT_EQ(output, expected);
            SharpenStepsSSE2(luma.data(), blurred.data(), width, setup, source.data(), source.data());
            EXPECT_EQ(source, expected);
        }
    }
}
