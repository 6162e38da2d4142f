#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "color/ColorManager.h"
#include "core/SystemHelpers.h"
#include "kernels/SharpenAndBlur.h"
#include "kernels/SharpenLinesAVX512.h"
#include "settings/ImageCorrection.h"

namespace {
// The loops the blur passes may take, widest first.
enum class EBlurForm { kAVX512, kAVX2, kSSE2 };

// The stage's two blur passes on lines the test gives: along a luminance line (its edge
// pixels repeated) and across the three lines of a held ring.
class CBlurPasses : public CSharpenAndBlur {
public:
    CBlurPasses(CColorManager* manager, std::uint32_t width, float sigma, EBlurForm form)
        : CSharpenAndBlur(width, manager, 200, 640, 0, sigma) {
        m_useAVX512 = form == EBlurForm::kAVX512;
        m_useAVX2 = form != EBlurForm::kSSE2;
    }

    // The pass along `luma` (GetPixels() values) into ring slot `slot`, whose line it answers.
    std::vector<std::uint16_t> Along(const std::vector<std::uint16_t>& luma, int slot) {
        const std::size_t count = luma.size();
        const std::size_t half = static_cast<std::size_t>(m_halfWidth);
        std::uint16_t* ring = m_inputRing[static_cast<std::size_t>(slot)];
        std::copy(luma.begin(), luma.end(), ring + half);
        for (std::size_t k = 0; k < half; ++k) {
            ring[k] = luma.front();
            ring[half + count + k] = luma.back();
        }
        m_ringIndex = static_cast<std::uint16_t>(slot);
        FilterLineSharpen();
        const std::uint16_t* out = m_hRing[static_cast<std::size_t>(slot)];
        return {out, out + count};
    }

    // The pass across three held lines, `rows` oldest first. Each is taken along first, so
    // that the stage knows its bound, and then put in place of what that pass gave.
    std::vector<std::uint16_t> Across(const std::array<std::vector<std::uint16_t>, 3>& rows) {
        for (int slot = 0; slot < 3; ++slot) {
            Along(rows[static_cast<std::size_t>(slot)], slot);
            std::copy(rows[static_cast<std::size_t>(slot)].begin(), rows[static_cast<std::size_t>(slot)].end(),
                      m_hRing[static_cast<std::size_t>(slot)]);
        }
        // The newest line in slot 2: the pass reads slots 0, 1 and 2 in this order.
        m_ringIndex = 2;
        FilterLineBlur();
        return {m_lineOut, m_lineOut + rows[0].size()};
    }
};

// (w a + v b + w c) / (2w + v) truncated for the kernel w, v, w.
std::uint16_t PlainMean(const std::int32_t* kernel, int a, int b, int c) {
    const std::int64_t sum = std::int64_t{kernel[0]} * a + std::int64_t{kernel[1]} * b + std::int64_t{kernel[2]} * c;
    return static_cast<std::uint16_t>(sum / (2 * std::int64_t{kernel[0]} + kernel[1]));
}

std::vector<std::uint16_t> PlainAlong(const std::int32_t* kernel, const std::vector<std::uint16_t>& line) {
    const int count = static_cast<int>(line.size());
    std::vector<std::uint16_t> out(line.size());
    for (int x = 0; x < count; ++x)
        out[static_cast<std::size_t>(x)] =
            PlainMean(kernel, line[static_cast<std::size_t>(std::max(x - 1, 0))], line[static_cast<std::size_t>(x)],
                      line[static_cast<std::size_t>(std::min(x + 1, count - 1))]);
    return out;
}

std::vector<std::uint16_t> PlainAcross(const std::int32_t* kernel,
                                       const std::array<std::vector<std::uint16_t>, 3>& rows) {
    std::vector<std::uint16_t> out(rows[0].size());
    for (std::size_t x = 0; x < out.size(); ++x)
        out[x] = PlainMean(kernel, rows[0][x], rows[1][x], rows[2][x]);
    return out;
}

constexpr EBlurForm kBlurForms[] = {EBlurForm::kAVX512, EBlurForm::kAVX2, EBlurForm::kSSE2};
// Radii of three-tap kernels: 0 (the middle tap alone), 621, 3678 (the default radius) and
// 5533 around 10000.
constexpr float kThreeTapSigmas[] = {0.3f, 0.6f, 1.0f, 1.3f};
} // namespace

// With values up to 16383 the mean of a, b and c depends on b and a + c - 2b, which runs from
// -32766 to 32766: a line (and three held lines) with a triple for each of these, b spread
// over the range it allows, gives both passes every case of their arithmetic, for each
// three-tap kernel the radius can make and each form of the loops.
TEST(BlurPassesTest, BothPassesEqualThePlainSumsForEveryDifferenceOfTheirTaps) {
    CColorManager manager;
    std::array<std::vector<std::uint16_t>, 3> rows;
    std::vector<std::uint16_t> line;
    std::uint32_t state = 5;
    for (int x = -32766; x <= 32766; ++x) {
        // b within [max(0, -x / 2), min(16383, (32766 - x) / 2)], so that a + c = x + 2b fits.
        state = state * 1664525u + 1013904223u;
        const int low = std::max(0, (-x + 1) / 2);
        const int high = std::min(16383, (32766 - x) / 2);
        const int b = low + static_cast<int>((state >> 8) % static_cast<std::uint32_t>(high - low + 1));
        const int outer = x + 2 * b;
        const int first = std::max(0, outer - 16383);
        const int a = first + static_cast<int>((state >> 2) % static_cast<std::uint32_t>(std::min(outer, 16383) - first + 1));
        const int c = outer - a;
        ASSERT_TRUE(a >= 0 && a <= 16383 && c >= 0 && c <= 16383 && a + c - 2 * b == x) << x;
        for (const int v : {a, b, c})
            line.push_back(static_cast<std::uint16_t>(v));
        rows[0].push_back(static_cast<std::uint16_t>(a));
        rows[1].push_back(static_cast<std::uint16_t>(b));
        rows[2].push_back(static_cast<std::uint16_t>(c));
    }
    for (const float sigma : kThreeTapSigmas) {
        for (const EBlurForm form : kBlurForms) {
            SCOPED_TRACE(testing::Message() << "sigma " << sigma << " form " << static_cast<int>(form));
            CBlurPasses along(&manager, static_cast<std::uint32_t>(line.size()), sigma, form);
            ASSERT_EQ(along.GetTaps(), 3);
            EXPECT_EQ(along.Along(line, 0), PlainAlong(along.GetLumaKernel(), line));
            CBlurPasses across(&manager, static_cast<std::uint32_t>(rows[0].size()), sigma, form);
            EXPECT_EQ(across.Across(rows), PlainAcross(across.GetLumaKernel(), rows));
        }
    }
}

// Lines of every length a vector loop treats apart (shorter than a vector, one, one and a
// bit, two and a bit, long) with values drawn from the ends of the ranges the passes take in
// 16 bits and beyond: 0, 16383, and 16384 to 32767, where the pass along the line finds a
// value above 16383 and does the line again, and the pass across takes its rows unsummed.
TEST(BlurPassesTest, BothPassesEqualThePlainSumsAtEveryWidthAndAboveTheScale) {
    CColorManager manager;
    std::uint32_t state = 77;
    const auto draw = [&](bool aboveScale) {
        state = state * 1664525u + 1013904223u;
        static constexpr std::uint16_t kEnds[] = {0, 1, 16382, 16383, 0, 16383};
        static constexpr std::uint16_t kAbove[] = {16384, 20000, 32767};
        const std::uint32_t pick = (state >> 10) % 10;
        if (aboveScale && pick == 9)
            return kAbove[(state >> 20) % 3];
        if (pick < 6)
            return kEnds[pick];
        return static_cast<std::uint16_t>((state >> 14) % 16384);
    };
    for (const int width : {1, 2, 7, 8, 15, 16, 17, 31, 33, 1000}) {
        for (const bool aboveScale : {false, true}) {
            for (const float sigma : kThreeTapSigmas) {
                for (const EBlurForm form : kBlurForms) {
                    SCOPED_TRACE(testing::Message() << "width " << width << " above " << aboveScale << " sigma "
                                                    << sigma << " form " << static_cast<int>(form));
                    std::array<std::vector<std::uint16_t>, 3> rows;
                    for (auto& row : rows)
                        for (int x = 0; x < width; ++x)
                            row.push_back(draw(aboveScale));
                    CBlurPasses filter(&manager, static_cast<std::uint32_t>(width), sigma, form);
                    ASSERT_EQ(filter.GetTaps(), 3);
                    const std::int32_t* kernel = filter.GetLumaKernel();
                    for (int slot = 0; slot < 3; ++slot)
                        EXPECT_EQ(filter.Along(rows[static_cast<std::size_t>(slot)], slot),
                                  PlainAlong(kernel, rows[static_cast<std::size_t>(slot)]));
                    EXPECT_EQ(filter.Across(rows), PlainAcross(kernel, rows));
                }
            }
        }
    }
}

namespace {
// Luminance r + g of the samples up to 16383 each: any value up to 32766 from a pixel.
class CSumLuminanceManager : public CColorManager {
public:
    std::array<float, 3> GetLuminanceWeights() override { return {1.0f, 1.0f, 0.0f}; }
};

// The stage, keeping the blurred luminance of every line it writes.
class CBlurredLines : public CBlurPasses {
public:
    using CBlurPasses::CBlurPasses;

    // Every line of `luma` as pixels (r, g, 0) whose luminance it is, then the flush; the
    // blurred lines, in the order written.
    std::vector<std::vector<std::uint16_t>> Run(const std::vector<std::vector<std::uint16_t>>& luma) {
        std::vector<std::vector<std::uint16_t>> blurred;
        std::vector<std::uint16_t> output(3 * m_pixels);
        const auto take = [&](const std::uint16_t* line) {
            if (ProcessLine(line, output.data()))
                blurred.emplace_back(m_lineOut, m_lineOut + m_pixels);
        };
        for (const auto& row : luma) {
            std::vector<std::uint16_t> pixels(3 * row.size(), 0);
            for (std::size_t x = 0; x < row.size(); ++x) {
                pixels[3 * x] = static_cast<std::uint16_t>(std::min<int>(row[x], 16383));
                pixels[3 * x + 1] = static_cast<std::uint16_t>(row[x] - pixels[3 * x]);
            }
            take(pixels.data());
        }
        for (int k = 0; k < GetLineDelay(); ++k)
            take(nullptr);
        return blurred;
    }
};

// The plain blur of `luma`'s lines along and then across, edges repeated both ways.
std::vector<std::vector<std::uint16_t>> PlainBlur(const std::int32_t* kernel,
                                                  const std::vector<std::vector<std::uint16_t>>& luma) {
    const int height = static_cast<int>(luma.size());
    std::vector<std::vector<std::uint16_t>> along(luma.size());
    for (std::size_t y = 0; y < luma.size(); ++y)
        along[y] = PlainAlong(kernel, luma[y]);
    std::vector<std::vector<std::uint16_t>> blurred;
    for (int y = 0; y < height; ++y) {
        const auto at = [&](int row) { return along[static_cast<std::size_t>(std::clamp(row, 0, height - 1))]; };
        blurred.push_back(PlainAcross(kernel, {at(y - 1), at(y), at(y + 1)}));
    }
    return blurred;
}
} // namespace

// The stage's blurred luminance equals the plain sums along and then across (edges repeated
// both ways) whichever way the two passes run: in one loop for both (the newest line taken
// along while its columns go across), or one after the other where a line has a value above
// 16383 (found in the newest line, or known of an older one). Images of every width a vector
// loop treats apart (one, two, three and more groups of sixteen, whole or with the last over
// the one before), with values at 0 and 16383, and lines now and then with values above.
TEST(BlurPassesTest, HeldLinesBlurAsThePlainSumsWhicheverWayThePassesRun) {
    CSumLuminanceManager manager;
    std::uint32_t state = 31;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (const int width : {1, 2, 7, 8, 15, 16, 17, 31, 32, 33, 48, 49, 1000}) {
        for (const int aboveEvery : {0, 2, 5}) {
            // Eight lines; with `aboveEvery`, each such line has one value above 16383, at a
            // place that moves from line to line.
            std::vector<std::vector<std::uint16_t>> luma(8, std::vector<std::uint16_t>(static_cast<std::size_t>(width)));
            for (std::size_t y = 0; y < luma.size(); ++y) {
                for (auto& v : luma[y]) {
                    const std::uint32_t pick = next() % 4;
                    v = static_cast<std::uint16_t>(pick == 0 ? 0 : pick == 1 ? 16383 : next() % 16384);
                }
                if (aboveEvery > 0 && y % static_cast<std::size_t>(aboveEvery) == 1)
                    luma[y][(y * 7) % luma[y].size()] = static_cast<std::uint16_t>(16384 + next() % 16383);
            }
            const std::array<std::int32_t, 3> kernel{3678, 10000, 3678};
            const std::vector<std::vector<std::uint16_t>> expected = PlainBlur(kernel.data(), luma);
            for (const EBlurForm form : kBlurForms) {
                SCOPED_TRACE(testing::Message() << "width " << width << " above every " << aboveEvery << " form "
                                                << static_cast<int>(form));
                CBlurredLines filter(&manager, static_cast<std::uint32_t>(width), 1.0f, form);
                ASSERT_EQ(std::vector<std::int32_t>(filter.GetLumaKernel(), filter.GetLumaKernel() + 3),
                          std::vector<std::int32_t>(kernel.begin(), kernel.end()));
                EXPECT_EQ(filter.Run(luma), expected);
            }
        }
    }
}

// Configured again with another radius, the stage blurs with the new three-tap kernel, the
// middle tap alone included, in both passes at once and in the passes one after the other.
TEST(BlurPassesTest, ConfiguredAgainTheStageBlursWithTheNewKernel) {
    CSumLuminanceManager manager;
    constexpr int kWidth = 40;
    std::uint32_t state = 11;
    std::vector<std::vector<std::uint16_t>> luma(6, std::vector<std::uint16_t>(kWidth));
    for (auto& row : luma)
        for (auto& v : row) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<std::uint16_t>((state >> 8) % 16384);
        }
    CImageCorrection correction;
    correction.SetSourceKind(CImageCorrection::kSourceImageFile);
    correction.m_applyUSM = 1;
    correction.m_usmAmount = 100;
    correction.m_applyCNFilter = 0;
    for (const EBlurForm form : kBlurForms) {
        CBlurredLines filter(&manager, kWidth, 1.0f, form);
        for (const int radius : {13, 3, 6, 10}) {
            SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << " radius " << radius);
            correction.m_usmRadius = static_cast<std::int16_t>(radius);
            filter.Configure(kWidth, &correction, nullptr, 1.0f, 1.0f, &manager);
            ASSERT_EQ(filter.GetTaps(), 3);
            EXPECT_EQ(filter.Run(luma), PlainBlur(filter.GetLumaKernel(), luma));
        }
    }
}
