#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <random>
#include <memory>
#include <vector>

#include "kernels/VectorMethods.h"
#include "noise/AdaptiveDemosaic.h"
#include "noise/DemosaicRings.h"
#include "testing/DemosaicScene.h"

#ifdef VANTREL_HAVE_LIBRAW
#include <libraw/libraw.h>
#endif

namespace {

enum class Methods { SSE2, Plain, None };

const char* MethodsName(Methods m) {
    return m == Methods::SSE2 ? "SSE2" : m == Methods::Plain ? "plain" : "none";
}

// Runs the engine as the raw development's band driver does: a table buffer of exactly the
// stated size, stripes of 320 rows, the given vector-methods object.
struct DemosaicRun {
    int width, height;
    std::vector<std::uint16_t> output;
    CVectorMethods plain;
    CVectorMethodsSSE2 sse2;
    DemosaicState state;

    DemosaicRun(int w, int h, Methods methods) : width(w), height(h), output(std::size_t(w) * h * 3, 0xDEAD) {
        testing_scene::PrepareDemosaicState(state, w, h, output.data(),
                                            methods == Methods::SSE2    ? &sse2
                                            : methods == Methods::Plain ? &plain
                                                                        : nullptr);
    }

    void Run(const std::vector<std::uint16_t>& mosaic) {
        state.workBuffer = mosaic.data();
        state.workStride = width;
        std::vector<std::uint8_t> tables(DemosaicTableBytes(state));
        InitDemosaicTables(tables.data(), state);
        for (int stripe = 0; stripe * state.stripeHeight < height; ++stripe)
            DemosaicStripe(state, stripe);
    }

    const std::uint16_t* At(int x, int y) const { return &output[3 * (std::size_t(y) * width + x)]; }
};

std::vector<std::uint16_t> PhaseMosaic(int w, int h, std::uint16_t red, std::uint16_t green1, std::uint16_t green2,
                                       std::uint16_t blue) {
    std::vector<std::uint16_t> m(std::size_t(w) * h);
    const std::uint16_t phases[4] = {red, green1, green2, blue};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m[std::size_t(y) * w + x] = phases[((y & 1) << 1) | (x & 1)];
    return m;
}

std::vector<std::uint16_t> NoiseMosaic(int w, int h, std::uint32_t seed) {
    std::vector<std::uint16_t> m(std::size_t(w) * h);
    for (auto& v : m) {
        seed = seed * 1664525u + 1013904223u;
        v = std::uint16_t(2000 + (seed >> 16) % 50000);
    }
    return m;
}

constexpr Methods kAllMethods[] = {Methods::SSE2, Methods::Plain, Methods::None};

} // namespace

TEST(AdaptiveDemosaicTest, TablesFitTheStatedBufferSize) {
    DemosaicState state;
    EXPECT_EQ(DemosaicTableBytes(state), 40320u);
    state.textureMode = 1;
    EXPECT_EQ(DemosaicTableBytes(state), 44352u);
}

TEST(AdaptiveDemosaicTest, ConstantPhasesAndBorderAverages) {
    for (Methods methods : kAllMethods)
        for (std::uint8_t texture : {0, 1}) {
            SCOPED_TRACE(std::string(MethodsName(methods)) + (texture ? " texture" : ""));
            DemosaicRun run(64, 48, methods);
            run.state.textureMode = texture;
            run.Run(PhaseMosaic(64, 48, 8000, 16000, 16000, 4000));
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    const std::uint16_t* p = run.At(x, y);
                    ASSERT_EQ(p[0], 8000) << x << "," << y;
                    ASSERT_EQ(p[1], 16000) << x << "," << y;
                    ASSERT_EQ(p[2], 4000) << x << "," << y;
                }

            DemosaicRun edge(64, 48, methods);
            edge.state.textureMode = texture;
            edge.Run(PhaseMosaic(64, 48, 1000, 2000, 3000, 4000));
            EXPECT_EQ(std::vector<std::uint16_t>(edge.At(0, 0), edge.At(0, 0) + 3),
                      (std::vector<std::uint16_t>{1000, 2500, 4000}));
            EXPECT_EQ(std::vector<std::uint16_t>(edge.At(1, 0), edge.At(1, 0) + 3),
                      (std::vector<std::uint16_t>{1000, 2000, 4000}));
        }
}

// A flat grey area over several stripes (the last one short): the blur's weights total 908
// but its sum is shifted down by 10 bits, so the sharpened inside is lifted from 20000 to
// 20708 (Y 10000, blur 8867, step (1133 x 40) >> 7 = 354, back x 2); the two columns and
// rows at each side that sharpening leaves alone keep 20000.
TEST(AdaptiveDemosaicTest, UniformMosaicIsLiftedByTheBlursShortWeights) {
    constexpr int kWidth = 40;
    constexpr int kHeight = 700;
    for (Methods methods : kAllMethods) {
        SCOPED_TRACE(MethodsName(methods));
        DemosaicRun run(kWidth, kHeight, methods);
        run.Run(std::vector<std::uint16_t>(kWidth * kHeight, 20000));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= 2 && x < kWidth - 2 && y >= 2 && y < kHeight - 2;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(run.At(x, y)[c], inside ? 20708 : 20000) << x << "," << y << " channel " << c;
            }
    }
}

// Flat colour fields through the whole engine with the SSE2 vector-methods object, whose
// four-pixel conversion rounds (so the inner pixels' demosaiced colour, which may lie a unit
// below the field's, converts to the field's Y, Cb, Cr): every pixel is the field's colour
// converted, sharpened where sharpening runs and converted back. The colour differences set
// the sharpening strength: full for grey and faint colour, reduced in proportion beyond the
// blur, none for strong colour, the division truncated toward zero for either sign.
TEST(AdaptiveDemosaicTest, SharpeningStrengthFallsWithTheColourOfAFlatField) {
    const int w = 48, h = 40;
    struct Field {
        int r, g, b;
        int strength; // the strength the field's colour leaves
    };
    const Field fields[] = {
        // Y 10000, 10750, 11250, 11750, 12500; Cb 0, 1500, 2500, 3500, 5000; blur 908/1024 of Y.
        {20000, 20000, 20000, 40},
        {20000, 20000, 26000, 40},
        {20000, 20000, 30000, 30},
        {20000, 20000, 34000, 13},
        {20000, 20000, 40000, 0},
        // Cr 1750, 2250, -2000, then Cb -1750; blurs 9643, 9864, 7980, 8091.
        {27000, 20000, 20000, 40},
        {29000, 20000, 20000, 35},
        {12000, 20000, 20000, 30},
        {20000, 20000, 13000, 37},
        {3000, 3000, 3000, 40},
    };
    const int toYcc[9] = {1024, 2048, 1024, 0, -2048, 2048, 2048, -2048, 0};
    const int fromYcc[3][3] = {{4096, -2048, 6144}, {4096, -2048, -2048}, {4096, 6144, -2048}};
    for (const Field& f : fields) {
        SCOPED_TRACE(testing::Message() << f.r << ',' << f.g << ',' << f.b);
        int ycc[3];
        for (int k = 0; k < 3; ++k) {
            const int* a = toYcc + 3 * k;
            const float m0 = float(a[0]) / 8192.0f, m1 = float(a[1]) / 8192.0f, m2 = float(a[2]) / 8192.0f;
            ycc[k] = int(std::nearbyint((float(f.g) * m1 + float(f.r) * m0) + float(f.b) * m2));
        }
        const int y = ycc[0], cb = ycc[1], cr = ycc[2];
        const int blur = (57 * 8 * y + 113 * 4 * y) >> 10;
        const int colour = std::max(std::abs(5 * cb), std::abs(5 * cr));
        int strength = 40;
        if (blur > 10 && colour > blur)
            strength = 40 - ((colour - blur) * 40) / blur;
        ASSERT_EQ(std::max(strength, 0), f.strength);
        const int sharpened = strength > 0 ? y + (((y - blur) * strength) >> 7) : y;
        auto back = [&](int luma, int ch) {
            const int v = fromYcc[ch][0] * luma + fromYcc[ch][1] * cb + fromYcc[ch][2] * cr;
            return v < 0 ? 0 : v >= (1 << 27) ? 65535 : v >> 11;
        };
        DemosaicRun run(w, h, Methods::SSE2);
        run.Run(PhaseMosaic(w, h, std::uint16_t(f.r), std::uint16_t(f.g), std::uint16_t(f.g),
                            std::uint16_t(f.b)));
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) {
                const bool inside = px >= 2 && px < w - 2 && py >= 2 && py < h - 2;
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(run.At(px, py)[ch], back(inside ? sharpened : y, ch))
                        << px << ',' << py << " channel " << ch;
            }
    }
}

// The finishing stage alone, column by column as the sweep calls it, over random colours and
// random pixel states, against its steps written out here: the conversion (integer steps
// without a vector-methods object, the plain object's double-precision truncation with one),
// the luminance smoothing of states 0 and 1, nothing for state 2, the median-ratio colour
// differences of states 4 and up (with the object only where they do not grow in magnitude,
// whichever row of a four-row call they come from), the unsharp mask, the conversion back.
TEST(AdaptiveDemosaicTest, FinishingStepsOverRandomColoursAndStates) {
    const int w = 26, h = 22;
    std::mt19937 random(73);
    std::uniform_int_distribution<int> level(1500, 50000), tint(-6000, 6000), pickState(0, 6);
    const std::uint8_t states[7] = {0, 1, 2, 4, 5, 6, 7};
    std::vector<int> rgb(std::size_t(w) * h * 3);
    std::vector<std::uint8_t> state(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int g = level(random);
            int* p = &rgb[3 * (std::size_t(y) * w + x)];
            p[0] = std::clamp(g + tint(random), 0, 65535);
            p[1] = g;
            p[2] = std::clamp(g + tint(random), 0, 65535);
            state[std::size_t(y) * w + x] = states[pickState(random)];
        }
    const int a[9] = {1024, 2048, 1024, 0, -2048, 2048, 2048, -2048, 0};
    for (const bool withObject : {false, true}) {
        SCOPED_TRACE(withObject ? "plain vector-methods object" : "no vector-methods object");
        const int b[9] = {4096, -2048, 6144, 4096, -2048, -2048, 4096, 6144, -2048};
        // Steps 1 and 2 of the reference.
        std::vector<int> ycc(rgb.size()), filtered(rgb.size());
        auto Y = [&](const std::vector<int>& v, int x, int y, int k) {
            return v[3 * (std::size_t(y) * w + x) + k];
        };
        for (std::size_t i = 0; i < rgb.size() / 3; ++i)
            for (int k = 0; k < 3; ++k)
                ycc[3 * i + k] =
                    withObject ? int(std::trunc((double(float(a[3 * k]) / 8192.0f) * rgb[3 * i] +
                                                 double(float(a[3 * k + 1]) / 8192.0f) * rgb[3 * i + 1]) +
                                                double(float(a[3 * k + 2]) / 8192.0f) * rgb[3 * i + 2]))
                               : (a[3 * k] * (rgb[3 * i] >> 1) + a[3 * k + 1] * (rgb[3 * i + 1] >> 1) +
                                  a[3 * k + 2] * (rgb[3 * i + 2] >> 1)) >>
                                     12;
        filtered = ycc;
        auto median3 = [](double p, double q, double r) {
            return std::max(std::min(p, q), std::min(std::max(p, q), r));
        };
        for (int x = 1; x < w - 1; ++x)
            for (int y = 1; y < h - 1; ++y) {
                const int s = state[std::size_t(y) * w + x];
                int* out = &filtered[3 * (std::size_t(y) * w + x)];
                const int yc = Y(ycc, x, y, 0);
                if (s <= 1) {
                    out[0] = (Y(ycc, x, y - 1, 0) + Y(ycc, x, y + 1, 0) + 4 * yc + Y(ycc, x - 1, y, 0) +
                              Y(ycc, x + 1, y, 0)) >>
                             3;
                } else if (s >= 4) {
                    double neighbours = 0;
                    for (int dx = -1; dx <= 1; ++dx)
                        for (int dy = -1; dy <= 1; ++dy)
                            if (dx != 0 || dy != 0)
                                neighbours += Y(ycc, x + dx, y + dy, 0);
                    const double mean = neighbours * 0.125;
                    const double f = mean > yc ? yc / mean : 1.0;
                    for (int k = 1; k <= 2; ++k) {
                        double columns[3];
                        for (int dx = -1; dx <= 1; ++dx) {
                            double ratio[3];
                            for (int dy = -1; dy <= 1; ++dy) {
                                const int luma = Y(ycc, x + dx, y + dy, 0);
                                ratio[dy + 1] = luma > 0 ? double(Y(ycc, x + dx, y + dy, k)) / luma : 0.0;
                            }
                            columns[dx + 1] = median3(ratio[0], ratio[1], ratio[2]);
                        }
                        const double estimate = yc * median3(columns[0], columns[1], columns[2]) * f;
                        const int value = int(std::trunc(std::clamp(estimate, -32767.0, 32767.0)));
                        if (!withObject || std::abs(value) <= std::abs(out[k]))
                            out[k] = value;
                    }
                }
            }
        // Step 3 and the conversion back.
        auto expected = [&](int x, int y, int ch) {
            int luma = Y(filtered, x, y, 0);
            const int cb = Y(filtered, x, y, 1), cr = Y(filtered, x, y, 2);
            if (x >= 2 && x + 2 < w && y >= 2 && y < h - 2) {
                auto F = [&](int dx, int dy, int k) { return Y(filtered, x + dx, y + dy, k); };
                const int blur = (57 * (F(-1, -1, 0) + F(1, -1, 0) + 4 * luma + F(-1, 1, 0) + F(1, 1, 0)) +
                                  113 * (F(0, -1, 0) + F(0, 1, 0) + F(1, 0, 0) + F(-1, 0, 0))) >>
                                 10;
                const int dCb = ((F(1, 0, 1) + F(-1, 0, 1) + F(0, 1, 1) + F(0, -1, 1)) >> 1) + 3 * cb;
                const int dCr = ((F(1, 0, 2) + F(-1, 0, 2) + F(0, 1, 2) + F(0, -1, 2)) >> 1) + 3 * cr;
                int k = 40;
                if (blur > 10 && (std::abs(dCb) > blur || std::abs(dCr) > blur))
                    k = 40 - ((std::max(std::abs(dCb), std::abs(dCr)) - blur) * 40) / blur;
                if (k > 0)
                    luma += ((luma - blur) * k) >> 7;
            }
            const int v = b[3 * ch] * luma + b[3 * ch + 1] * cb + b[3 * ch + 2] * cr;
            return v < 0 ? 0 : v >= (1 << 27) ? 65535 : v >> 11;
        };

        std::vector<std::uint16_t> output(rgb.size());
        DemosaicState s;
        CVectorMethods methods;
        testing_scene::PrepareDemosaicState(s, w, h, output.data(), withObject ? &methods : nullptr);
        std::vector<std::uint8_t> tables(DemosaicTableBytes(s));
        InitDemosaicTables(tables.data(), s);
        s.stripeStart = s.rowStart = 0;
        s.stripeEnd = s.rowEnd = h;
        int checked = 0;
        for (int t = 0; t < w + 3; ++t) {
            if (t < w)
                for (int y = 0; y < h; ++y) {
                    for (int k = 0; k < 3; ++k)
                        demosaic::RgbColumn(s, t)[3 * y + k] = std::uint16_t(Y(rgb, t, y, k));
                    demosaic::StateColumn(s, t)[y] = state[std::size_t(y) * w + t];
                }
            demosaic::FinishDemosaicColumn(s, t);
            const int x = t - 3;
            if (x < 0)
                continue;
            for (int y = 0; y < h; ++y)
                for (int ch = 0; ch < 3; ++ch, ++checked)
                    ASSERT_EQ(s.outputColumn[3 * y + ch], expected(x, y, ch))
                        << x << ',' << y << " channel " << ch;
        }
        EXPECT_EQ(checked, w * h * 3);
    }
}

// Sharpening leaves two columns and rows at each side alone; the chroma filter the first and
// last column. Checked against runs with the stage switched off.
TEST(AdaptiveDemosaicTest, FinishingLeavesTheImageFrameAlone) {
    const int w = 48, h = 40;
    const auto mosaic = NoiseMosaic(w, h, 7);
    for (Methods methods : kAllMethods) {
        SCOPED_TRACE(MethodsName(methods));
        DemosaicRun full(w, h, methods), unsharpened(w, h, methods), unfiltered(w, h, methods);
        unsharpened.state.sharpenStrength = 0;
        unfiltered.state.sharpenStrength = 0;
        unfiltered.state.chromaFilterOn = 0;
        full.Run(mosaic);
        unsharpened.Run(mosaic);
        unfiltered.Run(mosaic);
        auto same = [&](const DemosaicRun& a, const DemosaicRun& b, int x, int y) {
            return std::equal(a.At(x, y), a.At(x, y) + 3, b.At(x, y));
        };
        int sharpened = 0, filtered = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool frame = x < 2 || x >= w - 2 || y < 2 || y >= h - 2;
                if (frame)
                    EXPECT_TRUE(same(full, unsharpened, x, y)) << x << "," << y;
                else
                    sharpened += !same(full, unsharpened, x, y);
                if (x == 0 || x == w - 1)
                    EXPECT_TRUE(same(unsharpened, unfiltered, x, y)) << x << "," << y;
                else
                    filtered += !same(unsharpened, unfiltered, x, y);
            }
        EXPECT_GT(sharpened, 100);
        EXPECT_GT(filtered, 100);
    }
}

// Stripes whose last part is 1 to 9 rows: every output pixel is written (two runs over
// differently filled outputs agree) and the engine stays inside its tables (run under
// AddressSanitizer to see the latter).
TEST(AdaptiveDemosaicTest, ShortLastStripes) {
    for (int extra = 1; extra <= 9; ++extra)
        for (Methods methods : kAllMethods) {
            const int w = 36, h = 320 + extra;
            const auto mosaic = NoiseMosaic(w, h, std::uint32_t(extra));
            DemosaicRun zeros(w, h, methods), ones(w, h, methods);
            std::fill(zeros.output.begin(), zeros.output.end(), 0);
            std::fill(ones.output.begin(), ones.output.end(), 0xFFFF);
            zeros.Run(mosaic);
            ones.Run(mosaic);
            ASSERT_EQ(zeros.output, ones.output) << "rows " << h << " " << MethodsName(methods);
        }
}

// Vertical stripes of one to four pixels (the same samples down every column): the rows a
// band's passes would read beyond its processed rows mirror exactly onto rows they have, so
// the seam between two bands of 320 rows develops as one band of 400 does. Read as the
// nearest row, a colour site in the band's first or last processed row took its own green,
// not yet estimated, as its upper or lower neighbour's.
TEST(AdaptiveDemosaicTest, BandSeamDevelopsAsOneBand) {
    const int w = 96, h = 340;
    std::vector<std::uint16_t> mosaic(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool ink = (x / (1 + x / 16 % 4)) % 2 == 0;
            const std::uint16_t rgb[3] = {std::uint16_t(ink ? 50200 : 6800), std::uint16_t(ink ? 13000 : 56400), 19200};
            mosaic[std::size_t(y) * w + x] = x < 24 ? 3700 : rgb[(y & 1) + (x & 1)];
        }
    DemosaicRun bands(w, h, Methods::None), whole(w, h, Methods::None);
    whole.state.stripeHeight = 400;
    bands.Run(mosaic);
    whole.Run(mosaic);
    for (int y = 312; y < 328; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(bands.At(x, y)[c], whole.At(x, y)[c]) << x << ", " << y << " channel " << c;
    EXPECT_EQ(bands.output, whole.output);
}

// Images too small for interior pixels or for the column delays: all borders, every pixel
// written.
TEST(AdaptiveDemosaicTest, TinyImages) {
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {5, 5}, {14, 9}, {15, 11}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const auto mosaic = NoiseMosaic(w, h, std::uint32_t(w * 100 + h));
        DemosaicRun zeros(w, h, Methods::None), ones(w, h, Methods::None);
        std::fill(zeros.output.begin(), zeros.output.end(), 0);
        std::fill(ones.output.begin(), ones.output.end(), 0xFFFF);
        zeros.Run(mosaic);
        ones.Run(mosaic);
        EXPECT_EQ(zeros.output, ones.output) << w << " x " << h;
    }
    DemosaicRun single(1, 1, Methods::SSE2);
    single.Run({12344});  // even: the conversion halves the samples
    EXPECT_EQ(std::vector<std::uint16_t>(single.At(0, 0), single.At(0, 0) + 3),
              (std::vector<std::uint16_t>{12344, 12344, 12344}));
}

// A lone bright sample in a black mosaic: the outlier check meets empty phases and must keep
// the sample (no division results converted to integers).
TEST(AdaptiveDemosaicTest, BrightSampleInBlackWindowStays) {
    const int w = 32, h = 32;
    std::vector<std::uint16_t> mosaic(w * h, 0);
    mosaic[16 * w + 16] = 60000;  // a red site
    for (Methods methods : kAllMethods) {
        SCOPED_TRACE(MethodsName(methods));
        DemosaicRun run(w, h, methods);
        run.state.sharpenStrength = 0;
        run.state.chromaFilterOn = 0;
        run.Run(mosaic);
        EXPECT_GT(run.At(16, 16)[0], 59000);
    }
}

// A dark mosaic (every phase sum of a window below 8192) counts as smooth however noisy it
// is: each pixel takes the flat interpolation, its missing channels scaled from the window's
// phase means. The expected triples were computed apart from the program from the window sums.
TEST(AdaptiveDemosaicTest, DarkNoiseIsInterpolatedAsAFlatArea) {
    const int w = 48, h = 48;
    std::vector<std::uint16_t> mosaic(std::size_t(w) * h);
    std::uint32_t seed = 7;
    for (auto& v : mosaic) {
        seed = seed * 1664525u + 1013904223u;
        v = std::uint16_t(50 + (seed >> 16) % 250);
    }
    const struct {
        int x, y;
        std::uint16_t rgb[3];
    } pixels[] = {
        {24, 20, {105, 126, 137}}, {25, 20, {167, 197, 195}}, {24, 21, {122, 157, 163}}, {25, 21, {55, 69, 68}}};
    for (Methods methods : kAllMethods) {
        DemosaicRun run(w, h, methods);
        run.state.sharpenStrength = 0;
        run.state.chromaFilterOn = 0;
        run.Run(mosaic);
        for (const auto& p : pixels)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(run.At(p.x, p.y)[c], p.rgb[c], 8)
                    << p.x << "," << p.y << " channel " << c << " " << MethodsName(methods);
    }
}

// A bright red sample alone in a flat red phase makes its phase textured, so it is a detail
// pixel whose outlier check runs; what it becomes follows the blue phase of its window: a
// smooth blue with some variation takes the mean of the four nearest reds, a textured blue
// with a squared variation below 0.1 takes 1.333 times the other reds' mean, a blue with no
// variation at all keeps the sample.
TEST(AdaptiveDemosaicTest, BrightRedOutlierFollowsTheBluePhaseOfItsWindow) {
    const int w = 48, h = 48, x = 24, y = 20;  // a red site
    const struct {
        const char* blue;
        std::uint16_t low, high, red;
    } cases[] = {
        {"smooth, varying", 3900, 4100, 4000},  // (4 x 4000) >> 2
        {"textured", 3000, 5000, 5332},         // 4000 x 1.333 truncated
        {"flat", 4000, 4000, 40000},
    };
    for (const auto& c : cases)
        for (Methods methods : kAllMethods) {
            auto mosaic = PhaseMosaic(w, h, 4000, 4000, 4000, 4000);
            for (int by = 1; by < h; by += 2)
                for (int bx = 1; bx < w; bx += 2)
                    mosaic[std::size_t(by) * w + bx] = ((bx >> 1) + (by >> 1)) & 1 ? c.high : c.low;
            mosaic[std::size_t(y) * w + x] = 40000;
            DemosaicRun run(w, h, methods);
            run.state.sharpenStrength = 0;
            run.state.chromaFilterOn = 0;
            run.Run(mosaic);
            EXPECT_NEAR(run.At(x, y)[0], c.red, 8) << c.blue << " " << MethodsName(methods);
        }
}

// Detail pixels, seen through the finishing stage with its filters off (the Y, Cb, Cr round
// trip alone moves a value by a few units).
TEST(AdaptiveDemosaicTest, DetailGreenSites) {
    const int w = 48, h = 48, x = 21, y = 20;  // a green site of a red row
    // Strong red rows (red 60000, blue 1000), greens 8000: a bright green site there is
    // blended with its diagonal greens, (4 x 24000 + 4 x 8000) / 8; a dark one keeps its value.
    const struct {
        std::uint16_t value, green;
    } cases[] = {{24000, 16000}, {2000, 2000}};
    for (const auto& c : cases)
        for (Methods methods : kAllMethods) {
            auto mosaic = PhaseMosaic(w, h, 60000, 8000, 8000, 1000);
            mosaic[std::size_t(y) * w + x] = c.value;
            DemosaicRun run(w, h, methods);
            run.state.sharpenStrength = 0;
            run.state.chromaFilterOn = 0;
            run.Run(mosaic);
            EXPECT_NEAR(run.At(x, y)[1], c.green, 8) << c.value << " " << MethodsName(methods);
        }
}

// Two green phases of 10000 and 20000 under flat red and blue: diagonal green contrast with
// no colour-row contrast. Texture mode keeps each green site's own value (state 1); without
// it the flat interpolation evens the two phases out.
TEST(AdaptiveDemosaicTest, TextureModeKeepsDiagonalGreenContrast) {
    const int w = 48, h = 48;
    const auto mosaic = PhaseMosaic(w, h, 10000, 10000, 20000, 10000);
    for (Methods methods : kAllMethods)
        for (std::uint8_t texture : {0, 1}) {
            DemosaicRun run(w, h, methods);
            run.state.textureMode = texture;
            run.state.sharpenStrength = 0;
            run.state.chromaFilterOn = 0;
            run.Run(mosaic);
            for (int y = 10; y < 38; ++y)
                for (int x = 10; x < 38; ++x) {
                    const int k = ((y & 1) << 1) | (x & 1);
                    const int expected = !texture ? 15000 : k == 1 ? 10000 : k == 2 ? 20000 : 15000;
                    ASSERT_NEAR(run.At(x, y)[1], expected, 8)
                        << x << "," << y << " " << MethodsName(methods) << " texture " << int(texture);
                }
        }
}

// The same two green phases in the lower right quarter only, under a uniform mosaic elsewhere.
// The column sweep starts every column's texture totals in the uniform rows and the window
// sums of the first interior column in the uniform columns, so the quarter's pixels are only
// seen as textured when the totals follow the window down the column and the difference sums
// follow it across the columns.
TEST(AdaptiveDemosaicTest, TextureTotalsFollowTheWindowAcrossAndDown) {
    const int w = 64, h = 64, edge = 32;
    auto mosaic = PhaseMosaic(w, h, 10000, 10000, 10000, 10000);
    for (int y = edge + 1; y < h; y += 2)
        for (int x = edge; x < w; x += 2)
            mosaic[std::size_t(y) * w + x] = 20000;
    DemosaicRun run(w, h, Methods::Plain);
    run.state.textureMode = 1;
    run.state.sharpenStrength = 0;
    run.state.chromaFilterOn = 0;
    run.Run(mosaic);
    // Pixels whose 10 x 10 window lies inside the quarter keep their own green.
    for (int y = edge + 5; y < h - 5; ++y)
        for (int x = edge + 5; x < w - 7; ++x) {
            const int k = ((y & 1) << 1) | (x & 1);
            const int expected = k == 1 ? 10000 : k == 2 ? 20000 : 15000;
            ASSERT_NEAR(run.At(x, y)[1], expected, 8) << x << "," << y;
        }
}

// A one-pixel bright green line down a red column: its red sites take the line estimate
// (the bright green) instead of the mean of two bright and two dark greens.
TEST(AdaptiveDemosaicTest, ThinGreenLineKeepsItsGreenAtRedSites) {
    const int w = 48, h = 48, column = 24;
    for (Methods methods : kAllMethods) {
        auto mosaic = PhaseMosaic(w, h, 4000, 4000, 4000, 4000);
        for (int y = 1; y < h; y += 2)
            mosaic[std::size_t(y) * w + column] = 30000;
        DemosaicRun run(w, h, methods);
        run.state.sharpenStrength = 0;
        run.state.chromaFilterOn = 0;
        run.Run(mosaic);
        for (int y = 10; y < h - 10; ++y)
            EXPECT_NEAR(run.At(column, y)[1], 30000, 8) << y << " " << MethodsName(methods);
    }
}

namespace {

// Colour PSNR against the scene, leaving out an 8-pixel frame.
double ColourPsnr(const std::vector<std::uint16_t>& image, const std::vector<std::uint16_t>& scene, int w, int h,
                  const double* gains = nullptr) {
    double sum = 0;
    std::size_t n = 0;
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t i = 3 * (std::size_t(y) * w + x) + c;
                const double d = image[i] * (gains ? gains[c] : 1.0) - scene[i];
                sum += d * d;
                ++n;
            }
    return 10.0 * std::log10(65535.0 * 65535.0 / (sum / n));
}

std::vector<std::uint16_t> Bilinear(const std::vector<std::uint16_t>& mosaic, int w, int h) {
    std::vector<std::uint16_t> out(std::size_t(w) * h * 3);
    auto at = [&](int x, int y) { return int(mosaic[std::size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = ((y & 1) << 1) | (x & 1);
            const int v = at(x, y);
            const int cross = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 4;
            const int diag = (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1)) / 4;
            const int horizontal = (at(x - 1, y) + at(x + 1, y)) / 2, vertical = (at(x, y - 1) + at(x, y + 1)) / 2;
            std::uint16_t* p = &out[3 * (std::size_t(y) * w + x)];
            const int rgb[4][3] = {{v, cross, diag},
                                   {horizontal, v, vertical},
                                   {vertical, v, horizontal},
                                   {diag, cross, v}};
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint16_t(rgb[k][c]);
        }
    return out;
}

#ifdef VANTREL_HAVE_LIBRAW
// LibRaw's AHD on the same mosaic, linear and without colour conversion; each channel scaled
// to the scene's mean so that only the interpolation counts.
double LibRawAhdPsnr(const std::vector<std::uint16_t>& mosaic, const std::vector<std::uint16_t>& scene, int w, int h) {
    auto raw = std::make_unique<LibRaw>();
    std::vector<std::uint16_t> copy = mosaic;
    if (raw->open_bayer(reinterpret_cast<unsigned char*>(copy.data()), unsigned(copy.size() * 2), ushort(w),
                        ushort(h), 0, 0, 0, 0, 0, LIBRAW_OPENBAYER_RGGB, 0, 0, 0) != LIBRAW_SUCCESS ||
        raw->unpack() != LIBRAW_SUCCESS)
        return 0;
    raw->imgdata.params.user_qual = 3;
    raw->imgdata.params.output_bps = 16;
    raw->imgdata.params.output_color = 0;
    raw->imgdata.params.no_auto_bright = 1;
    raw->imgdata.params.gamm[0] = raw->imgdata.params.gamm[1] = 1.0;
    if (raw->dcraw_process() != LIBRAW_SUCCESS)
        return 0;
    const auto& sizes = raw->imgdata.sizes;
    if (sizes.iwidth != w || sizes.iheight != h)
        return 0;
    std::vector<std::uint16_t> image(std::size_t(w) * h * 3);
    double sums[3] = {}, sceneSums[3] = {};
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        const ushort* p = raw->imgdata.image[i];
        image[3 * i] = p[0];
        image[3 * i + 1] = p[1];
        image[3 * i + 2] = p[2];
        for (int c = 0; c < 3; ++c) {
            sums[c] += image[3 * i + c];
            sceneSums[c] += scene[3 * i + c];
        }
    }
    double gains[3];
    for (int c = 0; c < 3; ++c)
        gains[c] = sums[c] > 0 ? sceneSums[c] / sums[c] : 1.0;
    return ColourPsnr(image, scene, w, h, gains);
}
#endif

} // namespace

TEST(AdaptiveDemosaicTest, BeatsBilinearOnASyntheticScene) {
    const int w = 512, h = 512;
    const auto scene = testing_scene::SceneImage(w, h);
    const auto mosaic = testing_scene::MosaicOf(scene, w, h);
    const double bilinear = ColourPsnr(Bilinear(mosaic, w, h), scene, w, h);
    std::printf("bilinear %.2f dB\n", bilinear);
#ifdef VANTREL_HAVE_LIBRAW
    std::printf("LibRaw AHD %.2f dB\n", LibRawAhdPsnr(mosaic, scene, w, h));
#else
    std::printf("LibRaw AHD: not installed (libraw-dev)\n");
#endif
    for (std::uint8_t texture : {0, 1}) {
        std::vector<std::uint16_t> outputs[3];
        for (Methods methods : kAllMethods) {
            DemosaicRun run(w, h, methods);
            run.state.textureMode = texture;
            run.Run(mosaic);
            const double psnr = ColourPsnr(run.output, scene, w, h);
            std::printf("adaptive (%s%s) %.2f dB\n", MethodsName(methods), texture ? ", texture" : "", psnr);
            EXPECT_GT(psnr, bilinear) << MethodsName(methods) << (texture ? " texture" : "");
            outputs[int(methods)] = run.output;
        }
        // The SSE2 object differs from the plain one only in the rounding of the YCbCr
        // conversion (one unit, then spread by the chroma ratios and the sharpening).
        int largest = 0;
        double total = 0;
        for (std::size_t i = 0; i < outputs[0].size(); ++i) {
            const int d = std::abs(int(outputs[0][i]) - int(outputs[1][i]));
            largest = std::max(largest, d);
            total += d;
        }
        std::printf("SSE2 / plain object: largest difference %d, mean %.3f\n", largest, total / outputs[0].size());
        EXPECT_LT(total / outputs[0].size(), 3.0);  // half a unit of bias, doubled on the way back
        EXPECT_LE(largest, 128);
    }
}
