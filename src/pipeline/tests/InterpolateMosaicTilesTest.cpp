#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "pipeline/ChannelPolynomials.h"
#include "pipeline/InterpolateMosaicTiles.h"
#include "settings/CameraProcessingDebug.h"
#include "settings/DebugManager.h"
#include "settings/TaskQueues.h"

namespace {

constexpr std::uint16_t kMarker = 0xBEEF;

// A smooth colour image; the mosaic samples it with the first colour at even rows and
// columns and the second at odd rows and columns (mosaic coordinates).
double Smooth(int x, int y, int channel) {
    const double phase = channel * 1.3;
    return 30000 + 14000 * std::sin(x / 41.0 + phase) * std::cos(y / 53.0 - phase) + 6000 * std::sin((x + y) / 97.0);
}

int Site(int x, int y) {
    return (x % 2 == 0 && y % 2 == 0) ? 0 : (x % 2 == 1 && y % 2 == 1) ? 2 : 1;
}

std::vector<std::uint16_t> SmoothMosaic(const CXRect& crop) {
    const int w = crop.m_right - crop.m_left, h = crop.m_bottom - crop.m_top;
    std::vector<std::uint16_t> mosaic(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int mx = x + crop.m_left, my = y + crop.m_top;
            mosaic[std::size_t(y) * w + x] = std::uint16_t(Smooth(mx, my, Site(mx, my)));
        }
    return mosaic;
}

class InterpolateMosaicTilesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        SetDebugManager(&m_debug);
        if (!GetParam())
            m_debug.SetKey(u"nosimd", 1, false);
    }
    void TearDown() override {
        SetDebugManager(nullptr);
        GetCameraProcessingDebugSettings().m_timing = 0;
    }

    // Develops the crop into an unrotated output of the crop's size.
    std::vector<std::uint16_t> Develop(const std::vector<std::uint16_t>& mosaic, const CXRect& crop, int rotation = 0,
                                       double exposure = 1.0, double floorFactor = 1.0, int strength = 0) {
        const int w = crop.m_right - crop.m_left, h = crop.m_bottom - crop.m_top;
        const bool quarter = rotation == 90 || rotation == 270;
        const CXRect image(0, 0, quarter ? h : w, quarter ? w : h);
        std::vector<std::uint16_t> out(std::size_t(w) * h * 3, kMarker);
        const double gains[3] = {1, 1, 1};
        InterpolateMosaicTiles(3, mosaic.data(), out.data(), std::int16_t(rotation), gains, std::int16_t(strength),
                               nullptr, crop, crop, image, exposure, floorFactor);
        return out;
    }

    // The vector path's colour estimates carry + 1 in every denominator, so a flat field
    // comes back a unit or two off; the plain path returns it exactly.
    int Tolerance() const { return GetParam() ? 2 : 0; }

    CDebugManager m_debug;
};

double Psnr(double squaredError, long long count) {
    return 10 * std::log10(65535.0 * 65535.0 / (squaredError / count));
}

} // namespace

TEST(MosaicGainShift, ShiftFollowsThePeakGain) {
    const struct {
        double peak;
        int q;
    } cases[] = {{1, 12}, {15.9, 12}, {16, 11}, {20, 11}, {31.95, 10}, {64, 9}, {127.9, 9}, {128, 8}, {200, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(MosaicGainShift(c.peak), c.q) << c.peak;
}

TEST(ChannelPolynomials, LineThroughSecondAndThirdPoint) {
    const std::uint16_t samples[12] = {9, 9, 9, 200, 200, 100, 400, 400, 100, 7, 7, 7};
    const std::int32_t positions[4] = {0, 10, 20, 30};
    CChannelPolynomials record;
    ASSERT_TRUE(FitChannelPolynomials(record, 0, samples, positions));
    std::uint16_t pixel[3];
    EvaluateChannelPolynomials(25, record, pixel);
    EXPECT_EQ(pixel[0], 500);
    EXPECT_EQ(pixel[2], 100);
    EvaluateChannelPolynomials(4000, record, pixel);
    EXPECT_EQ(pixel[0], 65535);
    EvaluateChannelPolynomials(-1, record, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[2], 100);
    // Two points at the same position give a flat line instead of a division by zero.
    const std::int32_t same[4] = {0, 10, 10, 30};
    FitChannelPolynomials(record, 0, samples, same);
    EvaluateChannelPolynomials(12.5, record, pixel);
    EXPECT_EQ(pixel[1], 200);
}

TEST_P(InterpolateMosaicTilesTest, FlatMosaicRotatedFillsEveryPixelUpToTheEdges) {
    // Odd sizes and strength 2 (a wider margin) included.
    for (const auto& c : {std::pair{CXRect(0, 0, 600, 400), 0}, std::pair{CXRect(0, 0, 601, 399), 2}}) {
        const CXRect crop = c.first;
        const int w = crop.m_right, h = crop.m_bottom;
        const std::vector<std::uint16_t> mosaic(std::size_t(w) * h, 4000);
        const std::vector<std::uint16_t> out = Develop(mosaic, crop, 90, 1.0, 1.0, c.second);
        // h wide, w high after the turn.
        int wrong = 0;
        for (std::uint16_t value : out)
            wrong += std::abs(value - 4000) > Tolerance();
        EXPECT_EQ(wrong, 0) << w << " x " << h;
    }
}

TEST_P(InterpolateMosaicTilesTest, ExposureSplitAmplifiesTheMosaicAndScalesTheLuminance) {
    const CXRect crop(0, 0, 120, 100);
    const std::vector<std::uint16_t> mosaic(120 * 100, 1000);
    const std::vector<std::uint16_t> out = Develop(mosaic, crop, 0, 2.0, 0.25);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[(50 * 120 + 60) * 3 + k], 2000, Tolerance());
    if (GetParam())
        return;
    // Mosaic samples of 0 load as 1 (luminance 1 gives 0, 2, 0), and saturated products as
    // 65535 (luminance limited to 65534).
    const std::vector<std::uint16_t> zero(120 * 100, 0);
    const std::vector<std::uint16_t> dark = Develop(zero, crop);
    EXPECT_EQ(dark[(50 * 120 + 60) * 3 + 0], 0);
    EXPECT_EQ(dark[(50 * 120 + 60) * 3 + 1], 2);
    const std::vector<std::uint16_t> bright(120 * 100, 50000);
    EXPECT_EQ(Develop(bright, crop, 0, 4.0)[(50 * 120 + 60) * 3 + 1], 65534);
}

// A deep violet or red leaves the green sites nearly black. The plain kernels keep the other
// colours' level and the green dark. The vector path carries + 1 in every pair's
// denominator, c / (wp Gq + wq Gp + 1) x (wp Xq + wq Xp), and keeps its green estimates as
// floats: with green samples at 1 (a sample of 0 loads as 1) the estimates at the colour
// sites are 1.5 (the colour ratios' own + 1 lifts them by half a unit), the weights 1, and
// the second colour at a first-colour site is 1.5 / 4 x 2 X, three quarters of its level (a
// green estimate cut to a whole 1 would give two thirds); the pull fades as green rises.
TEST_P(InterpolateMosaicTilesTest, DarkGreenPullsTheVectorColoursDown) {
    const CXRect crop(0, 0, 160, 96);
    const double gains[3] = {2.0, 2.5262, 3.18259};
    for (int green : {0, 2, 8, 40}) {
        std::vector<std::uint16_t> mosaic(160 * 96);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 160; ++x) {
                const int site = Site(x, y);
                mosaic[std::size_t(y) * 160 + x] = std::uint16_t(site == 0 ? 7000 : site == 2 ? 6355 : green);
            }
        for (int strength : {0, -1}) {
            std::vector<std::uint16_t> out(mosaic.size() * 3);
            InterpolateMosaicTiles(3, mosaic.data(), out.data(), 0, gains, std::int16_t(strength), nullptr, crop, crop,
                                   crop, 1.0, 1.0);
            const double truth[3] = {7000 * gains[0], std::max(1.0, green * gains[1]), 6355 * gains[2]};
            for (int y = 46; y < 50; ++y)
                for (int x = 78; x < 82; ++x) {
                    const std::uint16_t* pixel = &out[(std::size_t(y) * 160 + x) * 3];
                    if (!GetParam()) {
                        for (int k = 0; k < 3; ++k)
                            ASSERT_NEAR(pixel[k], truth[k], 0.01 * truth[k] + 3)
                                << "green " << green << " strength " << strength << " at " << x << "," << y
                                << " channel " << k;
                        continue;
                    }
                    if (strength == -1 && green == 0 && Site(x, y) == 0) {
                        EXPECT_NEAR(pixel[0], truth[0], 0.002 * truth[0]) << x << "," << y;
                        EXPECT_NEAR(pixel[2] / truth[2], 3.0 / 4.0, 0.002) << x << "," << y;
                    }
                    // Red and blue stay within 2 percent once green is 40.
                    if (green == 40) {
                        EXPECT_NEAR(pixel[0], truth[0], 0.02 * truth[0]) << strength << " " << x << "," << y;
                        EXPECT_NEAR(pixel[2], truth[2], 0.02 * truth[2]) << strength << " " << x << "," << y;
                    }
                }
        }
    }
}

TEST_P(InterpolateMosaicTilesTest, SmoothImageComesBackAndRotationsPlacePixels) {
    const CXRect crop(0, 0, 700, 560);
    const std::vector<std::uint16_t> mosaic = SmoothMosaic(crop);
    const std::vector<std::uint16_t> out = Develop(mosaic, crop);
    double error = 0;
    long long count = 0;
    double edgeError = 0;
    long long edgeCount = 0;
    for (int y = 0; y < 560; ++y)
        for (int x = 0; x < 700; ++x)
            for (int k = 0; k < 3; ++k) {
                const double d = out[(std::size_t(y) * 700 + x) * 3 + k] - Smooth(x, y, k);
                if (x < 16 || y < 16 || x >= 700 - 16 || y >= 560 - 16) {
                    edgeError += d * d;
                    ++edgeCount;
                }
                error += d * d;
                ++count;
            }
    EXPECT_GT(Psnr(error, count), 40.0);
    // The edge pixels come from samples repeated past the edge: less exact, still the scene.
    EXPECT_GT(Psnr(edgeError, edgeCount), 30.0);
    RecordProperty("psnr", std::to_string(Psnr(error, count)));
    RecordProperty("edgePsnr", std::to_string(Psnr(edgeError, edgeCount)));

    // Output pixel (u, v) lands at row v, column u (0); row u, column Wo-1-v (90); row Ho-1-v,
    // column Wo-1-u (180); row Ho-1-u, column v (270).
    for (int rotation : {90, 180, 270}) {
        const std::vector<std::uint16_t> turned = Develop(mosaic, crop, rotation);
        const int Wo = (rotation == 180) ? 700 : 560, Ho = (rotation == 180) ? 560 : 700;
        int wrong = 0;
        for (int v = 0; v < 560; v += 3)
            for (int u = 0; u < 700; u += 3) {
                int row = v, column = u;
                if (rotation == 90) {
                    row = u;
                    column = Wo - 1 - v;
                } else if (rotation == 180) {
                    row = Ho - 1 - v;
                    column = Wo - 1 - u;
                } else {
                    row = Ho - 1 - u;
                    column = v;
                }
                for (int k = 0; k < 3; ++k)
                    wrong += turned[(std::size_t(row) * Wo + column) * 3 + k] != out[(std::size_t(v) * 700 + u) * 3 + k];
            }
        EXPECT_EQ(wrong, 0) << rotation;
    }
}

TEST_P(InterpolateMosaicTilesTest, OddOriginReadsNothingPastTheSource) {
    // The source ends right before a page that may not be read.
    const CXRect crop(3, 5, 3 + 301, 5 + 203);
    const std::vector<std::uint16_t> mosaic = SmoothMosaic(crop);
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = mosaic.size() * 2;
    const std::size_t mapped = (bytes + page - 1) / page * page + page;
    auto* base = static_cast<char*>(mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(mprotect(base + mapped - page, page, PROT_NONE), 0);
    auto* source = reinterpret_cast<std::uint16_t*>(base + mapped - page - bytes);
    std::copy(mosaic.begin(), mosaic.end(), source);

    // The output rectangle reaches beyond the output image; a frame of markers around the
    // image catches writes outside it.
    const int w = 301, h = 203, frame = 64;
    std::vector<std::uint16_t> buffer((std::size_t(w) * h + 2 * frame) * 3, kMarker);
    const double gains[3] = {1.5, 1, 2};
    InterpolateMosaicTiles(3, source, buffer.data() + frame * 3, 0, gains, 0, nullptr, crop,
                           CXRect(3, 5, 3 + 400, 5 + 300), CXRect(0, 0, w, h), 1.0, 1.0);
    munmap(base, mapped);
    for (int i = 0; i < frame * 3; ++i) {
        ASSERT_EQ(buffer[i], kMarker) << i;
        ASSERT_EQ(buffer[buffer.size() - 1 - i], kMarker) << i;
    }
    EXPECT_NE(buffer[(frame + 100 * w + 100) * 3 + 1], kMarker);
    // The corners of an odd-origin crop are written, with the scene at their own place.
    for (const auto& [u, v] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}})
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(buffer[(frame + std::size_t(v) * w + u) * 3 + k],
                            std::min(gains[k] * Smooth(3 + u, 5 + v, k), 65535.0), 2500)
                << u << "," << v << " channel " << k;
}

namespace {

// Cancels when asked the second time; records the reported progress.
class CCancelAfterFirstTile : public CTaskQueues {
public:
    bool IsCancelled() override { return ++m_asked > 1; }
    void ReportProgress(std::uint32_t packed) override { m_reported.push_back(packed); }
    int m_asked = 0;
    std::vector<std::uint32_t> m_reported;
};

} // namespace

TEST_P(InterpolateMosaicTilesTest, CancelSkipsTheRemainingTilesAndProgressAdvances) {
    const CXRect crop(0, 0, 1000, 300);
    const std::vector<std::uint16_t> mosaic(1000 * 300, 3000);
    std::vector<std::uint16_t> out(1000 * 300 * 3, kMarker);
    CCancelAfterFirstTile queue;
    queue.SetRange(1000);
    const double gains[3] = {1, 1, 1};
    InterpolateMosaicTiles(3, mosaic.data(), out.data(), 0, gains, 0, &queue, crop, crop, CXRect(0, 0, 1000, 300),
                           1.0, 1.0);
    EXPECT_EQ(queue.m_asked, 2);
    // The first tile (from 18 columns before the crop, written up to column 477) was written,
    // the second was not.
    EXPECT_NEAR(out[(150 * 1000 + 400) * 3], 3000, Tolerance());
    EXPECT_EQ(out[(150 * 1000 + 600) * 3], kMarker);
    // Tile 2 starts at done = 462 of 300000 samples: k = (4 x 1000) / 3001 = 1.
    ASSERT_EQ(queue.m_reported.size(), 2u);
    EXPECT_EQ(queue.m_reported[0], CTaskQueues::Pack(1000, 0));
    EXPECT_EQ(queue.m_reported[1], CTaskQueues::Pack(1000, 1));
}

TEST_P(InterpolateMosaicTilesTest, TimingReportIsAppendedWhenEnabled) {
    const std::string path = InterpolationTimingReportPath();
    std::remove(path.c_str());
    const CXRect crop(0, 0, 600, 400);
    const std::vector<std::uint16_t> mosaic(600 * 400, 2000);
    Develop(mosaic, crop);
    EXPECT_FALSE(std::ifstream(path).good());
    GetCameraProcessingDebugSettings().m_timing = 1;
    Develop(mosaic, crop);
    Develop(std::vector<std::uint16_t>(100 * 100, 2000), CXRect(0, 0, 100, 100));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // One report: the small crop timed no tile.
    const std::regex line("RELEASE - \\[ms/MP\\] Total : \\d+,\\t Prep: \\d+,\\t Pass 1: \\d+,\\t MaxMin: \\d+,\\t "
                          "Pass 2: \\d+,\\t Pass 3: \\d+,\\t YccMap: \\d+,\\t DirColor: \\d+,\\t lowGreen: \\d+,\\t "
                          "colorBlurPrep: \\d+,\\t colorBlur: \\d+\\n");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Paths, InterpolateMosaicTilesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Vector" : "Plain"; });

TEST(InterpolateMosaicTilesPaths, VectorAndPlainPathsAgree) {
    CDebugManager debug;
    SetDebugManager(&debug);
    const CXRect crop(0, 0, 700, 560);
    const std::vector<std::uint16_t> mosaic = SmoothMosaic(crop);
    const double gains[3] = {1, 1, 1};
    auto develop = [&] {
        std::vector<std::uint16_t> out(std::size_t(700) * 560 * 3, kMarker);
        InterpolateMosaicTiles(3, mosaic.data(), out.data(), 0, gains, 0, nullptr, crop, crop, crop, 1.0, 1.0);
        return out;
    };
    const std::vector<std::uint16_t> vector = develop();
    debug.SetKey(u"nosimd", 1, false);
    const std::vector<std::uint16_t> plain = develop();
    SetDebugManager(nullptr);
    double error = 0;
    long long count = 0;
    for (int y = 16; y < 560 - 16; ++y)
        for (int x = 16; x < 700 - 16; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = (std::size_t(y) * 700 + x) * 3 + k;
                const double d = double(vector[i]) - plain[i];
                error += d * d;
                ++count;
            }
    EXPECT_GT(Psnr(error, count), 50.0);
}

// The row conversion against the integer formula of one pixel over luminance and colour
// differences at their limits (where the products leave 32 bits and the sums go negative),
// four pixels a step and a tail, packed and spaced out.
TEST(LumaChromaToRgbRow, MatchesTheIntegerFormulaAtTheLimits) {
    const std::uint16_t lumas[] = {0, 1, 2, 3, 1000, 32767, 32768, 65533, 65534, 65535};
    const std::int16_t chromas[] = {-32768, -32767, -16384, -1, 0, 1, 5461, 16383, 32767};
    std::vector<std::uint16_t> y;
    std::vector<std::int16_t> c1, c2;
    for (std::uint16_t l : lumas)
        for (std::int16_t a : chromas)
            for (std::int16_t b : chromas) {
                y.push_back(l);
                c1.push_back(a);
                c2.push_back(b);
            }
    y.push_back(40000); // a tail of three
    c1.push_back(-20000);
    c2.push_back(30000);
    y.push_back(20);
    c1.push_back(7);
    c2.push_back(-7);
    y.push_back(65535);
    c1.push_back(32767);
    c2.push_back(-32768);
    const int n = int(y.size());
    for (const int step : {3, 4}) {
        std::vector<std::uint16_t> out(std::size_t(n) * step, kMarker);
        LumaChromaToRgbRow(out.data(), step, y.data(), c1.data(), c2.data(), n);
        for (int i = 0; i < n; ++i) {
            const long long yi = std::min<int>(y[i], 65534), h = yi >> 1, d1 = c1[i], d2 = c2[i];
            const long long a = ((3 * d1 - d2 + 32768) * h) >> 14, b = ((3 * d2 - d1 + 32768) * h) >> 14;
            const long long g = (4 * yi - a - b) / 2;
            const long long want[3] = {a, g, b};
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(out[std::size_t(i) * step + k], std::clamp<long long>(want[k], 0, 65535))
                    << i << " " << k << " step " << step;
            }
            if (step == 4) {
                ASSERT_EQ(out[std::size_t(i) * step + 3], kMarker);
            }
        }
    }
}
