#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "film/FilmRepair.h"
#include "film/FilmRepairDamage.h"
#include "film/FilmRepairDust2.h"
#include "settings/DebugManager.h"

namespace {

using Line = std::vector<std::uint16_t>;
using Image = std::vector<Line>;

Image FlatImage(int width, int height, std::uint16_t value) {
    return Image(static_cast<std::size_t>(height), Line(static_cast<std::size_t>(width) * 3, value));
}

void SetPixel(Image& image, int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    Line& line = image[static_cast<std::size_t>(y)];
    line[3 * x] = r;
    line[3 * x + 1] = g;
    line[3 * x + 2] = b;
}

// Streams an image through the engine the way the scanners do: put a line, then get while
// lines come; a full ring is retried after the gets. Stops at 6 or at any other answer.
int Stream(CFilmRepair& engine, const Image& in, Image& out) {
    Line line(in.empty() ? 0 : in[0].size());
    std::size_t next = 0;
    if (in.empty())
        engine.SetInputEnded();
    for (int rounds = 0; rounds < 100000; ++rounds) {
        if (next < in.size()) {
            const int put = engine.PutFilmRepairLine(in[next].data());
            if (put == CFilmRepair::kOk) {
                if (++next == in.size())
                    engine.SetInputEnded();
            } else if (put != CFilmRepair::kRingFull) {
                return put;
            }
        }
        int got;
        while ((got = engine.GetFilmRepairLine(line.data())) == CFilmRepair::kOk)
            out.push_back(line);
        if (got == CFilmRepair::kAllDelivered)
            return got;
        if (got != CFilmRepair::kNeedInput && got != CFilmRepair::kNothingWaiting)
            return got;
        if (next == in.size() && got == CFilmRepair::kNeedInput)
            return -1; // would wait for ever
    }
    return -2;
}

int ConfigureDust(CFilmRepair& engine, int width, double resolution, double gamma, bool spikeFilter,
                  int dustLevel = 50, int lineLevel = 50, bool mark = false, int filmType = 0) {
    return engine.Configure(width, resolution, gamma, filmType, dustLevel, lineLevel, mark, true, spikeFilter);
}

// An engine whose work allocations fail on request.
class CFailingRepair : public CFilmRepair {
public:
    CFailingRepair() : CFilmRepair(2.0) {}
    std::unique_ptr<std::uint8_t[]> AllocateBytes(std::size_t count) override {
        if (fFailAt > 0 && ++fCalls == fFailAt)
            return nullptr;
        return CFilmRepair::AllocateBytes(count);
    }
    void FailAllocation(int n) {
        fFailAt = n;
        fCalls = 0;
    }

private:
    int fFailAt = 0;
    int fCalls = 0;
};

} // namespace

TEST(FilmRepairTest, RingAndDelayFollowTheDustWindow) {
    const struct {
        double resolution;
        bool spike;
        int dustLevel;
        int ring, delay, repairs;
    } cases[] = {
        {2000, false, 50, 75, 17, 1}, // R 4: window 58, look-ahead 7
        {2000, true, 50, 78, 18, 1},
        {300, false, 50, 66, 14, 1}, // R 1: window 52, look-ahead 4
        {2000, false, 0, 11, 10, 0}, // no repair object
    };
    for (const auto& c : cases) {
        CFilmRepair engine(2.0);
        ASSERT_EQ(ConfigureDust(engine, 16, c.resolution, 1.0, c.spike, c.dustLevel), 0);
        EXPECT_EQ(engine.GetRingLines(), c.ring) << c.resolution << " " << c.spike;
        EXPECT_EQ(engine.GetDelay(), c.delay) << c.resolution << " " << c.spike;
        EXPECT_EQ(engine.GetRepairCount(), c.repairs);
    }
    // Scratch margins: min(16, ppi / 350) + 0.5 mm in pixels + 1, on one engine (each
    // resolution gets its own, none is kept from the one before).
    CFilmRepair margins(2.0);
    for (const auto& [resolution, margin] : {std::pair{300.0, 6}, {2000.0, 45}, {4000.0, 90}, {300.0, 6}}) {
        margins.SetResolution(resolution);
        EXPECT_EQ(margins.GetScratchMargin(), margin) << resolution;
    }
    // Invalid parameters leave the engine inactive.
    CFilmRepair engine(2.0);
    EXPECT_EQ(engine.Configure(16, 2000, 0.0, 0, 50, 50, false, false, false), CFilmRepair::kInvalid);
    EXPECT_EQ(engine.Configure(16, 2000, 1.0, 3, 50, 50, false, false, false), CFilmRepair::kInvalid);
    EXPECT_EQ(engine.Configure(0, 2000, 1.0, 0, 50, 50, false, false, false), CFilmRepair::kInvalid);
    EXPECT_FALSE(engine.IsActive());
    Line line(48);
    EXPECT_EQ(engine.PutFilmRepairLine(line.data()), CFilmRepair::kNotActive);
    EXPECT_EQ(engine.GetFilmRepairLine(line.data()), CFilmRepair::kNotActive);
}

TEST(FilmRepairTest, LinesComeOutWhenTheirRepairIsFinal) {
    CFilmRepair engine(2.0);
    ASSERT_EQ(ConfigureDust(engine, 16, 2000, 1.0, false), 0);
    Line line(48, 5000), out(48);
    EXPECT_EQ(engine.GetFilmRepairLine(out.data()), CFilmRepair::kNothingWaiting);
    for (int n = 0; n < 57; ++n) {
        ASSERT_EQ(engine.PutFilmRepairLine(line.data()), 0);
        ASSERT_EQ(engine.GetFilmRepairLine(out.data()), CFilmRepair::kNeedInput) << n;
    }
    ASSERT_EQ(engine.PutFilmRepairLine(line.data()), 0);
    // The 58th line finishes lines 0..50 at once.
    for (int n = 0; n <= 50; ++n)
        ASSERT_EQ(engine.GetFilmRepairLine(out.data()), 0) << n;
    EXPECT_EQ(engine.GetFilmRepairLine(out.data()), CFilmRepair::kNeedInput);
    engine.Reset();
    EXPECT_EQ(engine.PutFilmRepairLine(line.data()), CFilmRepair::kNotActive);

    // Without a repair object one line may wait: a second put before a get is refused.
    ASSERT_EQ(ConfigureDust(engine, 16, 2000, 1.0, false, 0), 0);
    ASSERT_EQ(engine.PutFilmRepairLine(line.data()), 0);
    EXPECT_EQ(engine.PutFilmRepairLine(line.data()), CFilmRepair::kRingFull);
    EXPECT_EQ(engine.GetFilmRepairLine(out.data()), 0);
    EXPECT_EQ(engine.PutFilmRepairLine(line.data()), 0);
}

TEST(FilmRepairTest, GammaTablesCarrySamplesThroughTheRing) {
    // Every 14-bit sample and one above the range, through an engine without repairs.
    const int width = 16384 / 3 + 1;
    Line line(static_cast<std::size_t>(width) * 3);
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<std::uint16_t>(std::min<std::size_t>(i, 16383));
    line.back() = 20000;
    CFilmRepair linear(2.0);
    ASSERT_EQ(ConfigureDust(linear, width, 2000, 1.0, false, 0), 0);
    Image out;
    ASSERT_EQ(Stream(linear, Image{line}, out), CFilmRepair::kAllDelivered);
    ASSERT_EQ(out.size(), 1u);
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        ASSERT_EQ(out[0][i], line[i]) << i;
    EXPECT_EQ(out[0].back(), 16383);

    CFilmRepair squared(2.0);
    ASSERT_EQ(ConfigureDust(squared, 2, 2000, 2.0, false, 0), 0);
    out.clear();
    ASSERT_EQ(Stream(squared, Image{Line{100, 8192, 0, 16383, 1, 20000}}, out), CFilmRepair::kAllDelivered);
    EXPECT_EQ(out[0], (Line{91, 8192, 0, 16383, 0, 16383}));
}

TEST(FilmRepairTest, ALoneDarkPixelIsFilledOrMarked) {
    Image image = FlatImage(64, 64, 8000);
    SetPixel(image, 32, 32, 2000, 2000, 2000);
    const Image flat = FlatImage(64, 64, 8000);

    CFilmRepair engine(2.0);
    ASSERT_EQ(ConfigureDust(engine, 64, 300, 2.0, false), 0);
    Image out;
    ASSERT_EQ(Stream(engine, image, out), CFilmRepair::kAllDelivered);
    EXPECT_EQ(out, flat);

    // Marked: green, or magenta on colour negative film that is inverted later.
    for (const auto& [filmType, r, g, b] : {std::tuple{0, 0, 16383, 0}, {1, 16383, 0, 16383}, {2, 0, 16383, 0}}) {
        ASSERT_EQ(ConfigureDust(engine, 64, 300, 2.0, false, 50, 50, true, filmType), 0);
        ASSERT_TRUE(engine.HasMarkers());
        out.clear();
        ASSERT_EQ(Stream(engine, image, out), CFilmRepair::kAllDelivered);
        Image expected = flat;
        SetPixel(expected, 32, 32, std::uint16_t(r), std::uint16_t(g), std::uint16_t(b));
        EXPECT_EQ(out, expected) << filmType;
    }
    // Marking asked for but not allowed repairs.
    ASSERT_EQ(engine.Configure(64, 300, 2.0, 0, 50, 50, true, false, false), 0);
    EXPECT_FALSE(engine.HasMarkers());
}

TEST(FilmRepairTest, BelowTwoHundredTwentyFivePpiTheWindowIsThePixelItselfAndNothingIsFilled) {
    // Radius 0: a pixel is never below its own window, so even a lone dark pixel stays. The
    // last pixel's samples are loaded as four (run it under valgrind or a sanitizer).
    Image image = FlatImage(7, 12, 8000);
    SetPixel(image, 3, 6, 2000, 2000, 2000);
    SetPixel(image, 6, 11, 1000, 9000, 3000);
    CFilmRepair engine(2.0);
    ASSERT_EQ(ConfigureDust(engine, 7, 200, 1.0, false), 0);
    Image out;
    ASSERT_EQ(Stream(engine, image, out), CFilmRepair::kAllDelivered);
    ASSERT_EQ(out.size(), image.size());
    // Gamma 1.0 brings back every sample of this image unchanged.
    EXPECT_EQ(out, image);
}

TEST(FilmRepairTest, TheLastLinesOfAnImageStayAsTheyCame) {
    // At 2000 ppi the last R + 3 = 7 lines never become final: a spot on line 10 is
    // filled, one on line 26 comes out as it went in.
    Image image = FlatImage(32, 30, 6000);
    SetPixel(image, 16, 10, 500, 500, 500);
    SetPixel(image, 16, 26, 500, 500, 500);
    CFilmRepair engine(2.0);
    ASSERT_EQ(ConfigureDust(engine, 32, 2000, 1.0, false), 0);
    Image out;
    ASSERT_EQ(Stream(engine, image, out), CFilmRepair::kAllDelivered);
    ASSERT_EQ(out.size(), 30u);
    EXPECT_EQ(out[10][48], 6000);
    EXPECT_EQ(out[26][48], 500);
    EXPECT_EQ(engine.GetRepair(0)->GetRepairedLine(), 22);
    // A short image: nothing is final before the end, then every line comes out.
    Image shortImage = FlatImage(32, 5, 6000);
    out.clear();
    ASSERT_EQ(ConfigureDust(engine, 32, 2000, 1.0, false), 0);
    ASSERT_EQ(Stream(engine, shortImage, out), CFilmRepair::kAllDelivered);
    EXPECT_EQ(out, shortImage);
}

TEST(FilmRepairTest, SpotsAndHairsAreFilledWithTheirSurroundings) {
    // Grain of +-40 over 9000; a spot of 3 x 3 pixels and dark lines of one and of three
    // columns over 40 lines, at 4000 pixels per inch.
    const int width = 96, height = 120;
    Image image = FlatImage(width, height, 0);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const auto v = static_cast<std::uint16_t>(9000 + int(seed >> 24) % 81 - 40);
            SetPixel(image, x, y, v, v, v);
        }
    const Image clean = image;
    auto darken = [&](int x, int y) {
        const auto v = static_cast<std::uint16_t>(clean[y][3 * x] - 3000);
        SetPixel(image, x, y, v, v, v);
    };
    for (int y = 30; y < 33; ++y)
        for (int x = 20; x < 23; ++x)
            darken(x, y);
    for (int y = 40; y < 80; ++y) {
        darken(40, y);
        for (int x = 59; x < 62; ++x)
            darken(x, y);
    }
    CFilmRepair engine(2.0);
    ASSERT_EQ(ConfigureDust(engine, width, 4000, 1.0, false), 0);
    ASSERT_TRUE(static_cast<CFilmRepairDust2*>(engine.GetRepair(0))->HasLineDetection());
    Image out;
    ASSERT_EQ(Stream(engine, image, out), CFilmRepair::kAllDelivered);
    ASSERT_EQ(out.size(), std::size_t(height));
    auto worst = [&](int x0, int x1, int y0, int y1) {
        int deviation = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                deviation = std::max(deviation, std::abs(int(out[y][3 * x]) - int(clean[y][3 * x])));
        return deviation;
    };
    // Filled within the grain, 3000 below it before.
    EXPECT_LT(worst(20, 23, 30, 33), 150);
    EXPECT_LT(worst(40, 41, 40, 80), 150);
    EXPECT_LT(worst(59, 62, 40, 80), 150);
    // Elsewhere at most grain-sized changes where the grain itself looked like a defect.
    EXPECT_LT(worst(0, width, 0, height), 150);
}

TEST(FilmRepairTest, SpikeFilterTakesMediansUnlessTwoChannelsAgree) {
    // No repair object: only the spike filter works. A vertical ramp is neither peak nor
    // dip, so a spike in one channel takes the medians; in two channels it stays.
    const int width = 8, height = 6;
    Image image;
    for (int y = 0; y < height; ++y)
        image.push_back(Line(3 * width, std::uint16_t(4000 + 10 * y)));
    Image expected = image;
    SetPixel(image, 3, 2, 9000, 4020, 4020);
    SetPixel(expected, 3, 2, 4030, 4020, 4020); // the vertical median of channel 0
    SetPixel(expected, 3, 3, 4040, 4030, 4030); // the spike above is a neighbour here
    for (Image* picture : {&image, &expected}) {
        SetPixel(*picture, 5, 2, 9000, 9000, 4020); // two channels: kept
        SetPixel(*picture, 1, 0, 100, 4000, 4000);  // first line: unfiltered
        SetPixel(*picture, 6, 4, 9000, 4040, 4040); // last two lines: unfiltered
        SetPixel(*picture, 6, 5, 9000, 4050, 4050);
    }
    CFilmRepair engine(2.0);
    ASSERT_EQ(ConfigureDust(engine, width, 2000, 1.0, true, 0), 0);
    Image out;
    ASSERT_EQ(Stream(engine, image, out), CFilmRepair::kAllDelivered);
    EXPECT_EQ(out, expected);
}

TEST(FilmRepairTest, OutOfMemoryForTheWorkMaskStopsTheCallerAndTheNextGetRetries) {
    Image image = FlatImage(16, 70, 5000);
    CFailingRepair engine;
    ASSERT_EQ(ConfigureDust(engine, 16, 2000, 1.0, false), 0);
    Line out(48);
    for (int n = 0; n < 58; ++n)
        ASSERT_EQ(engine.PutFilmRepairLine(image[0].data()), 0);
    engine.FailAllocation(1);
    EXPECT_EQ(engine.GetFilmRepairLine(out.data()), CFilmRepair::kNoMemory);
    EXPECT_EQ(engine.GetRepair(0)->GetRepairedLine(), 0);
    engine.FailAllocation(0);
    Image rest(image.begin() + 58, image.end());
    Image got;
    EXPECT_EQ(Stream(engine, rest, got), CFilmRepair::kAllDelivered);
    EXPECT_EQ(got.size(), 70u);
}

TEST(FilmRepairTest, AFillWithoutItsFixedPixelArrayLetsItsLinesOutUnrepairedAndGoesOn) {
    // Spots on line 10 (in the first fill) and line 56 (in a later one). The first fill's
    // fixed-pixel array cannot be had: its lines still count as repaired and go out as
    // they came, and the later spot is filled as usual.
    Image image = FlatImage(16, 70, 5000);
    SetPixel(image, 8, 10, 1000, 1000, 1000);
    SetPixel(image, 8, 56, 1000, 1000, 1000);
    CFailingRepair engine;
    ASSERT_EQ(ConfigureDust(engine, 16, 2000, 1.0, false), 0);
    for (int n = 0; n < 58; ++n)
        ASSERT_EQ(engine.PutFilmRepairLine(image[std::size_t(n)].data()), 0);
    engine.FailAllocation(2); // 1: the work mask, 2: the fill's fixed-pixel array
    Line line(48);
    Image got;
    int answer;
    while ((answer = engine.GetFilmRepairLine(line.data())) == CFilmRepair::kOk)
        got.push_back(line);
    EXPECT_NE(answer, CFilmRepair::kNoMemory);
    const int repaired = engine.GetRepair(0)->GetRepairedLine();
    EXPECT_GT(repaired, 10);
    EXPECT_LT(repaired, 56);
    ASSERT_GT(got.size(), 10u);
    engine.FailAllocation(0);
    Image rest(image.begin() + 58, image.end());
    EXPECT_EQ(Stream(engine, rest, got), CFilmRepair::kAllDelivered);
    ASSERT_EQ(got.size(), 70u);
    Image expected = FlatImage(16, 70, 5000);
    SetPixel(expected, 8, 10, 1000, 1000, 1000);
    EXPECT_EQ(got, expected);
}

namespace {

// A grainy gradient (+-60 per channel) with dark spots and hairs in four directions, its
// light end `lift` above 10000.
Image GrainyScan(int width, int height, int lift = 0) {
    Image image = FlatImage(width, height, 0);
    std::uint32_t seed = 77;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image[y][3 * x + c] =
                    std::uint16_t(6000 + lift + (x * 3 + y * 2) % 4000 + c * 500 + int(next() % 121) - 60);
    auto darken = [&](int x, int y, int by) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        for (int c = 0; c < 3; ++c)
            image[y][3 * x + c] = std::uint16_t(std::max(0, image[y][3 * x + c] - by));
    };
    for (int i = 0; i < 30; ++i) {
        const int cx = int(next() % width), cy = int(next() % height), r = 1 + int(next() % 4);
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (dx * dx + dy * dy <= r * r)
                    darken(cx + dx, cy + dy, 3000);
    }
    const int directions[][2] = {{0, 1}, {1, 0}, {1, 1}, {-1, 1}, {0, 1}, {1, 1}};
    for (const auto& d : directions) {
        int x = int(next() % width), y = int(next() % height);
        for (int n = 0; n < 150; ++n, x += d[0], y += d[1])
            for (int w = -1; w <= 1; ++w)
                darken(x + (d[1] != 0 ? w : 0), y + (d[1] == 0 ? w : 0), w == 0 ? 3000 : 1500);
    }
    return image;
}

std::uint64_t Fingerprint(const Image& image) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const Line& line : image)
        for (std::uint16_t v : line) {
            hash ^= v;
            hash *= 1099511628211ull;
        }
    return hash;
}

} // namespace

TEST(FilmRepairTest, DetectionGivesTheSameRepairAsItsPixelByPixelForm) {
    // The detection's line passes (vectors, skipped blocks, cached window sums) must code
    // exactly the pixels its plain pixel-by-pixel form codes: the repaired image of a grainy
    // scan with spots and hairs matches the one that form gave, bit for bit. The odd
    // width leaves a pixel after the last pair of the vector pass.
    const Image image = GrainyScan(301, 260);
    const struct {
        int dust, line;
        std::uint64_t fingerprint;
    } cases[] = {
        {50, 50, 0x5104ee1037ef37b2ull},
        {25, 50, 0xb14ed93f56e646a2ull},
        {75, 50, 0x4e7798045b1e9571ull},
        {50, 0, 0x733ffca48ddc06aeull},
    };
    for (const auto& c : cases) {
        CFilmRepair engine(2.0);
        ASSERT_EQ(ConfigureDust(engine, 301, 4000, 1.0, false, c.dust, c.line), 0);
        Image out;
        ASSERT_EQ(Stream(engine, image, out), CFilmRepair::kAllDelivered);
        ASSERT_EQ(out.size(), image.size());
        EXPECT_NE(Fingerprint(out), Fingerprint(image)) << c.dust << " " << c.line;
        EXPECT_EQ(Fingerprint(out), c.fingerprint) << c.dust << " " << c.line;
    }
}

TEST(FilmRepairTest, BrightScansAtTheSmallestHairRadiusKeepTheirPixelByPixelRepair) {
    // At 1800 ppi the hair search has its smallest radius (4) and the fewest bits shifted
    // off (4), so the 16-bit direction values of a scan reaching 16260 come closest to their
    // limit; the repaired image matches the one the pixel-by-pixel form gave, bit for bit.
    const Image image = GrainyScan(203, 190, 5200);
    CFilmRepair engine(2.0);
    ASSERT_EQ(ConfigureDust(engine, 203, 1800, 1.0, false, 60, 70), 0);
    Image out;
    ASSERT_EQ(Stream(engine, image, out), CFilmRepair::kAllDelivered);
    ASSERT_EQ(out.size(), image.size());
    EXPECT_NE(Fingerprint(out), Fingerprint(image));
    EXPECT_EQ(Fingerprint(out), 0x080a3df2091f9c4cull);
}

TEST(FilmRepairTest, TheFillTakesBrightNeighboursBridgesWithGrainAndSweepsWhatRunsCannotReach) {
    // Thirteen lines of 8 pixels, straight in the engine's ring, and a mask coded by hand:
    // a spot on line 8, a hair across line 4 (filled from the lines above and below, with
    // the grain of lines 0..3 added back), and one across line 11, the line before the last
    // of the call, which no run may use.
    constexpr int kWidth = 8, kLast = 12;
    CFilmRepair engine(2.0);
    ASSERT_EQ(ConfigureDust(engine, kWidth, 300, 1.0, false), 0);
    ASSERT_GT(engine.GetRingLines(), kLast);
    const std::uint16_t column[kLast + 1] = {1000, 1000, 1300, 1000, 0, 3000, 1000,
                                             1000, 1000, 1000, 1000, 0, 3000};
    auto set = [&](int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
        std::uint16_t* p = engine.GetRingLine(y) + 3 * x;
        p[0] = r, p[1] = g, p[2] = b;
    };
    for (int y = 0; y <= kLast; ++y)
        for (int x = 0; x < kWidth; ++x)
            set(x, y, column[y], column[y], column[y]);
    // The spot's neighbours, brightness above 3600, right 3300, below 2700, left 1700.
    set(3, 7, 1200, 1200, 1200);
    set(4, 8, 1100, 1100, 1100);
    set(3, 9, 900, 900, 900);
    set(2, 8, 1500, 100, 100);
    std::vector<std::uint8_t> mask(std::size_t(kLast + 1) * kWidth, kDefectClean);
    mask[8 * kWidth + 3] = kDefectSpotCore;
    for (int x = 0; x < kWidth; ++x)
        mask[4 * kWidth + x] = mask[11 * kWidth + x] = kDefectHairHorizontal;

    CFilmRepairDamage& fill = *engine.GetRepair(0);
    ASSERT_EQ(fill.Repair(mask.data(), kLast), 0);
    EXPECT_EQ(fill.GetRepairedLine(), kLast);

    auto value = [&](int x, int y) {
        const std::uint16_t* p = engine.GetRingLine(y) + 3 * x;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The two brightest clean neighbours, not all four.
    EXPECT_EQ(value(3, 8), (std::vector<int>{1150, 1150, 1150}));
    // Halfway from 1000 to 3000, plus the second grain step: line 1 less the mean of
    // lines 0..2 (1000 - 1100).
    for (int x = 0; x < kWidth; ++x)
        EXPECT_EQ(value(x, 4), (std::vector<int>{1900, 1900, 1900})) << x;
    // Raster sweeps: the first pixel averages above and below, each next one the brightest
    // two of below and its filled left neighbour.
    const int swept[kWidth] = {2000, 2500, 2750, 2875, 2937, 2968, 2984, 2992};
    for (int x = 0; x < kWidth; ++x)
        EXPECT_EQ(value(x, 11), (std::vector<int>{swept[x], swept[x], swept[x]})) << x;
    // Clean pixels stay.
    EXPECT_EQ(value(2, 8), (std::vector<int>{1500, 100, 100}));
    EXPECT_EQ(value(0, 12), (std::vector<int>{3000, 3000, 3000}));
}

namespace {

// A flat grey scan with three vertical hairs dark in the first channel only, broken into
// dashes, so that hairs are linked across the gaps and traced back up to the window top.
Image DashedHairs(int width, int height, std::uint32_t seed) {
    Image image = FlatImage(width, height, 0);
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image[y][3 * x + c] = std::uint16_t(8000 + int(next() % 121) - 60);
    for (int hx : {10, 20, 30}) {
        for (int y = 0; y < height;) {
            const int length = 4 + int(next() % 20), gap = 5 + int(next() % 12);
            for (int n = 0; n < length && y < height; ++n, ++y)
                image[y][3 * hx] = 4000;
            y += gap;
        }
    }
    return image;
}

// Streams like Stream, calling `between` after every round of gets.
template <typename F>
int StreamWith(CFilmRepair& engine, const Image& in, Image& out, F between) {
    Line line(in[0].size());
    std::size_t next = 0;
    for (;;) {
        if (next < in.size()) {
            const int put = engine.PutFilmRepairLine(in[next].data());
            if (put == CFilmRepair::kOk && ++next == in.size())
                engine.SetInputEnded();
            else if (put != CFilmRepair::kOk && put != CFilmRepair::kRingFull)
                return put;
        }
        int got;
        while ((got = engine.GetFilmRepairLine(line.data())) == CFilmRepair::kOk)
            out.push_back(line);
        if (got != CFilmRepair::kNeedInput && got != CFilmRepair::kNothingWaiting)
            return got;
        between();
    }
}

} // namespace

TEST(FilmRepairTest, ASpotTestWindowReachingAboveTheNextDetectionIsComputedAfresh) {
    // The spot test keeps its window sums from one detection to the next. At 2000 ppi
    // (radius 4) the third detection covers lines 102 to 159 and traces a hair back up from
    // (27, 106). A window left centred on (27, 104) reaches line 100, above the new
    // detection's lines, whose codes and samples it no longer holds: the trace must sum its
    // window afresh and repair the scan exactly as without that window left over.
    const Image image = DashedHairs(40, 400, 81);
    Image plain;
    {
        CFilmRepair engine(2.0);
        ASSERT_EQ(ConfigureDust(engine, 40, 2000, 1.0, false), 0);
        ASSERT_EQ(StreamWith(engine, image, plain, [] {}), CFilmRepair::kAllDelivered);
    }
    ASSERT_EQ(plain.size(), image.size());
    EXPECT_NE(plain, image);

    CFilmRepair engine(2.0);
    ASSERT_EQ(ConfigureDust(engine, 40, 2000, 1.0, false), 0);
    auto* dust = static_cast<CFilmRepairDust2*>(engine.GetRepair(0));
    ASSERT_EQ(dust->GetRadius(), 4);
    std::vector<std::uint8_t> clean(std::size_t(58) * 40, 0); // the second detection's lines 51..108
    bool left = false;
    Image out;
    ASSERT_EQ(StreamWith(engine, image, out,
                         [&] {
                             if (!left && dust->GetDetectedLine() == 101) {
                                 dust->SpotTest(clean.data(), 27, 104, -1, 2.0);
                                 left = true;
                             }
                         }),
              CFilmRepair::kAllDelivered);
    ASSERT_TRUE(left);
    EXPECT_EQ(out, plain);
}
