#include "noise/BayerNoiseReduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "noise/BayerNoiseKernelsSSE2.h"
#include "noise/RawShotImage.h"
#include "noise/tests/BayerKernelSteps.h"
#include "settings/TaskQueues.h"

namespace {

// A generated mosaic as the set-up hands it over.
struct Shot {
    Shot(int width, int height, double exposure_, int level) : samples(std::size_t(width) * height) {
        image.pixels = samples.data();
        image.rowLength = width;
        image.bounds = CXRect(0, 0, width, height);
        image.exposure = exposure_;
        image.level = std::int16_t(level);
    }
    std::uint16_t& At(int x, int y) { return samples[std::size_t(y) * image.rowLength + x]; }
    // 1000 or 1001 by quad, alternating: every filtered window holds as many of each.
    void QuadPattern() {
        for (int y = 0; y < image.bounds.m_bottom; ++y)
            for (int x = 0; x < image.rowLength; ++x)
                At(x, y) = std::uint16_t(1000 + ((x / 2 + y / 2) & 1));
    }
    std::vector<std::uint16_t> samples;
    RawShotImage image;
};

struct ConfigureCase {
    int strength;
    double exposure;
    double gain;
    int level;
    int mode;
    int trb;
    int tg;
    int tv;
    int ts;
    int radius;
    bool lowGain;
};

TEST(BayerNoiseReductionTest, ConfigureDerivesTheFourThresholds) {
    const ConfigureCase cases[] = {
        {20, 500, 1, 0, 1, 22, 31, 60, 54, 16, true},
        {60, 3000, 4, 5, 1, 49, 69, 118, 122, 32, false},
        {60, 3000, 4, 5, 2, 43, 60, 118, 106, 32, false},
    };
    for (const ConfigureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.strength << " mode " << c.mode);
        Shot shot(64, 64, c.exposure, c.level);
        CBayerNoiseReduction engine(shot.image, c.strength, c.mode, nullptr, true, c.gain, c.gain);
        EXPECT_EQ(engine.m_redBlueThreshold, c.trb);
        EXPECT_EQ(engine.m_greenThreshold, c.tg);
        EXPECT_EQ(engine.channelThreshold, c.tv);
        EXPECT_EQ(engine.sumThreshold, c.ts);
        EXPECT_EQ(engine.radiusX, c.radius);
        EXPECT_EQ(engine.m_halfWidth, c.radius);
        EXPECT_EQ(engine.m_halfWidthBlocks, c.radius / 8);
        EXPECT_EQ(engine.lowGain, c.lowGain);
        EXPECT_EQ(engine.stepX, 2);
        EXPECT_EQ(engine.m_igpMode, c.mode == 1);
        EXPECT_TRUE(engine.m_twoRowKernels); // every reading on this system
    }
}

TEST(BayerNoiseReductionTest, KernelThresholdsAreHalvedForFullRangeAndNeverZero) {
    struct Case {
        int level;
        double effectiveGain;
        double finalGain;
        int expected[4]; // Ts', Tv, Trb, Tg
    };
    const Case cases[] = {
        {0, 4, 4, {21, 60, 22, 31}},
        {0, 1, 1, {10, 30, 11, 15}},   // lowGain: halved
        {-10, 8, 0.05, {1, 24, 1, 1}}, // Ts', Trb and Tg halve to 0 and are raised to 1
    };
    for (const Case& c : cases) {
        Shot shot(64, 64, 500, c.level);
        CBayerNoiseReduction engine(shot.image, 20, 1, nullptr, true, c.effectiveGain, c.finalGain);
        BayerKernelThresholds t;
        engine.FillKernelThresholds(t);
        const int got[4] = {t.signature[7], t.value[0], t.redBlue[3], t.green[5]};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], c.expected[k]) << c.level << ' ' << c.finalGain << ' ' << k;
    }
}

TEST(BayerNoiseReductionTest, ProcessorCheckOnReadings) {
    EXPECT_FALSE(SupportsTwoRowKernels({586, 0, 15, 0x0403}));
    EXPECT_TRUE(SupportsTwoRowKernels({586, 0, 15, 0x0404}));
    EXPECT_TRUE(SupportsTwoRowKernels({586, 0, 6, 0x0403}));
    EXPECT_TRUE(SupportsTwoRowKernels({586, 9, 15, 0x0403}));
    EXPECT_TRUE(SupportsTwoRowKernels({8664, 9, 15, 0x0101}));
    EXPECT_EQ(ReadProcessor().architecture, 9);
}

TEST(BayerNoiseReductionTest, ScalarPassFiltersTheQuadsInsideItsMargins) {
    // Filtered: quad rows from R + 2 below (height - R - 1) rounded down to even, quad columns
    // from R below (width - R - 1) rounded down to even; the rest keeps the quad pattern.
    struct Case {
        int width, height;
        double gain;
        int radius, lastRow, lastColumn;
    };
    for (const Case& c : {Case{100, 100, 0.9, 6, 91, 91}, Case{256, 128, 1.0, 8, 117, 245}}) {
        SCOPED_TRACE(c.radius);
        Shot shot(c.width, c.height, 500, 0);
        shot.QuadPattern();
        CBayerNoiseReduction engine(shot.image, 20, 1, nullptr, false, c.gain, c.gain);
        ASSERT_EQ(engine.radiusX, c.radius); // 7 made even, and 8
        ASSERT_TRUE(engine.Run());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool filtered =
                    y >= c.radius + 2 && y <= c.lastRow && x >= c.radius && x <= c.lastColumn;
                ASSERT_EQ(shot.At(x, y), filtered ? 1000 : 1000 + ((x / 2 + y / 2) & 1)) << x << ',' << y;
            }
    }
}

TEST(BayerNoiseReductionTest, TileGeometryFollowsTheRadius) {
    for (const auto& [radius, width, rows, step] :
         {std::tuple{16, 64, 35, 32}, std::tuple{32, 128, 67, 64}}) {
        const BayerTileGeometry tile = TileGeometryForRadius(radius);
        EXPECT_EQ(tile.tileWidth, width) << radius;
        EXPECT_EQ(tile.tileRows, rows) << radius;
        EXPECT_EQ(tile.step, step) << radius;
    }
}

TEST(BayerNoiseReductionTest, WindowReachesMinusRButNeverPlusR) {
    Shot shot(40, 40, 500, -10);
    for (std::uint16_t& v : shot.samples)
        v = 1000;
    shot.At(20, 20) = 1016;
    CBayerNoiseReduction engine(shot.image, 20, 2, nullptr, false, 1, 1);
    ASSERT_EQ(engine.radiusX, 4);
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(shot.At(20, 20), 1001); // (15 x 1000 + 1016) / 16
    EXPECT_EQ(shot.At(24, 20), 1001); // sees it at dx = -4
    EXPECT_EQ(shot.At(20, 24), 1001);
    EXPECT_EQ(shot.At(16, 20), 1000); // would see it only at dx = +4
    EXPECT_EQ(shot.At(20, 16), 1000);
    EXPECT_EQ(shot.At(21, 20), 1000); // other sites
}

// Records what the pass reports and cancels when asked for the n-th time.
class CRecordingQueues : public CTaskQueues {
public:
    explicit CRecordingQueues(int cancelAt) : m_cancelAt(cancelAt) {}
    bool IsCancelled() override { return ++m_asked == m_cancelAt; }
    void ReportProgress(std::uint32_t packed) override { m_reported.push_back(packed); }
    std::vector<std::uint32_t> m_reported;
    int m_asked = 0;
    int m_cancelAt;
};

TEST(BayerNoiseReductionTest, ProgressEveryThirtyTwoRowsAndCancel) {
    Shot shot(100, 100, 500, 0);
    shot.QuadPattern();
    CRecordingQueues queues(0);
    queues.SetRange(200);
    queues.AddProgress(10);
    queues.HandOverProgress();
    CBayerNoiseReduction engine(shot.image, 20, 1, &queues, false, 0.9, 0.9);
    ASSERT_TRUE(engine.Run());
    const std::vector<std::uint32_t> expected = {CTaskQueues::Pack(200, 10), CTaskQueues::Pack(200, 11),
                                                 CTaskQueues::Pack(200, 12)};
    EXPECT_EQ(queues.m_reported, expected);
    queues.AddProgress(1);
    EXPECT_EQ(queues.GetProgress(), CTaskQueues::Pack(200, 13)); // the offset is now 12

    Shot cancelled(100, 100, 500, 0);
    cancelled.QuadPattern();
    CRecordingQueues cancelling(1);
    CBayerNoiseReduction stopped(cancelled.image, 20, 1, &cancelling, false, 0.9, 0.9);
    EXPECT_TRUE(stopped.Run());
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool filtered = y >= 8 && y <= 33 && x >= 6 && x <= 91;
            ASSERT_EQ(cancelled.At(x, y), filtered ? 1000 : 1000 + ((x / 2 + y / 2) & 1)) << x << ',' << y;
        }
}

TEST(BayerNoiseReductionTest, VectorSetupClampsTheCopyToSignedRange) {
    Shot shot(64, 64, 500, 0);
    for (std::uint16_t& v : shot.samples)
        v = 60000;
    CBayerNoiseReduction engine(shot.image, 20, 1, nullptr, true, 4, 4);
    ASSERT_FALSE(engine.lowGain);
    ASSERT_EQ(engine.radiusX, 16);
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(shot.At(0, 0), 60000);
    EXPECT_EQ(shot.At(20, 20), 32767);
}

} // namespace

namespace {

// A mosaic at a chosen distance past a 64-byte boundary, filtered with the vector path.
struct PlacedShot {
    PlacedShot(int width, int height, int byteOffset)
        : storage(std::size_t(width) * height + 64), width_(width), height_(height) {
        const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
        first = storage.data() + ((64 - base % 64) % 64 + byteOffset) / 2;
        image.pixels = first;
        image.rowLength = width;
        image.bounds = CXRect(0, 0, width, height);
        image.exposure = 500;
    }
    std::uint16_t& At(int x, int y) { return first[std::size_t(y) * width_ + x]; }
    void Run(double gain = 1.0, int mode = 1, int strength = 20) {
        CBayerNoiseReduction engine(image, strength, mode, nullptr, true, gain, gain);
        radius = engine.radiusX;
        ASSERT_TRUE(engine.Run());
    }
    std::vector<std::uint16_t> storage;
    std::uint16_t* first;
    int width_;
    int height_;
    int radius = 0;
    RawShotImage image;
};

TEST(BayerNoiseReductionTest, BothDriversAverageAQuadPatternOverTheirKernelArea) {
    for (int offset : {0, 2}) {
        SCOPED_TRACE(offset == 0 ? "aligned driver" : "tiled driver");
        PlacedShot shot(256, 128, offset);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x)
                shot.At(x, y) = std::uint16_t(1000 + ((x / 2 + y / 2) & 1));
        shot.Run();
        ASSERT_EQ(shot.radius, 16);
        const int lastRow = offset == 0 ? 111 : 109;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                const bool kernel = y >= 18 && y <= lastRow && x >= 16 && x <= 239;
                const int pattern = 1000 + ((x / 2 + y / 2) & 1);
                ASSERT_EQ(shot.At(x, y), kernel ? 1000 : pattern) << x << ',' << y;
            }
    }
}

TEST(BayerNoiseReductionTest, AlignedAndTiledDriversAgreeOnTheirCommonKernelArea) {
    std::mt19937 random(58);
    std::uniform_int_distribution<int> noise(-60, 60), rare(0, 99), any(0, 65535);
    for (double gain : {4.0, 1.0}) { // clamped copy, then full range
        SCOPED_TRACE(gain);
        PlacedShot aligned(256, 128, 0);
        PlacedShot shifted(256, 128, 2);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                const int base = 8000 + 3000 * ((x & 1) + (y & 1)) + 40 * (x / 16);
                const int v = rare(random) == 0 ? any(random) : base + noise(random);
                aligned.At(x, y) = shifted.At(x, y) = std::uint16_t(v);
            }
        const std::vector<std::uint16_t> input(aligned.first, aligned.first + 256 * 128);
        aligned.Run(gain);
        shifted.Run(gain);
        ASSERT_EQ(aligned.radius, 16);
        int changed = 0;
        for (int y = 18; y <= 109; ++y)
            for (int x = 16; x <= 239; ++x) {
                ASSERT_EQ(aligned.At(x, y), shifted.At(x, y)) << x << ',' << y;
                changed += aligned.At(x, y) != input[std::size_t(y) * 256 + x] ? 1 : 0;
            }
        EXPECT_GT(changed, 92 * 224 / 2);
    }
}

// Every width class and address, both radii: ASan watches the reads.
TEST(BayerNoiseReductionTest, VectorPathStaysInsideItsBuffersAtAnyWidthAndAddress) {
    for (int width : {160, 167, 168, 97, 40})
        for (int offset : {0, 2, 6})
            for (double gain : {1.0, 4.0})
                for (int strength : {20, 1500}) {
                    PlacedShot shot(width, 90, offset);
                    for (int y = 0; y < 90; ++y)
                        for (int x = 0; x < width; ++x)
                            shot.At(x, y) = std::uint16_t(1000 + (x * 7 + y * 13) % 50);
                    shot.image.exposure = 20000;
                    shot.Run(gain, 1, strength);
                    EXPECT_TRUE(shot.radius == 16 || shot.radius == 32);
                }
}

// The work copy as the drivers read it: clamped to 32767 unless full range, a column beyond
// either end of a row read mirrored at the edge (the same site).
struct CopyView {
    int S(int r, int c) const {
        c = c < 0 ? -c : c >= width ? 2 * (width - 1) - c : c;
        return copy[std::size_t(r) * width + c];
    }
    std::vector<std::uint16_t> copy;
    int width;
};

// The reference site test over dy, dx in [-r, r) with the floor of the mean (the band filter's
// with r = 16); t holds Ts, Tv, Trb and Tg.
std::uint16_t ReferenceSite(const CopyView& m, int y, int x, int r, const int t[4]) {
    const bool green = ((x + y) & 1) != 0;
    struct Signature {
        int value, first, second;
    };
    auto at = [&](int r, int c) {
        if (green)
            return Signature{m.S(r, c), (m.S(r, c - 1) + m.S(r, c + 1)) >> 1,
                             (m.S(r - 1, c) + m.S(r + 1, c)) >> 1};
        return Signature{m.S(r, c),
                         (m.S(r - 1, c - 1) + m.S(r - 1, c + 1) + m.S(r + 1, c - 1) + m.S(r + 1, c + 1)) >> 2,
                         (m.S(r - 1, c) + m.S(r, c - 1) + m.S(r, c + 1) + m.S(r + 1, c)) >> 2};
    };
    const Signature c = at(y, x);
    const int meanThreshold = green ? t[3] : t[2];
    int sum = 0, count = 0;
    for (int dy = -r; dy < r; dy += 2)
        for (int dx = -r; dx < r; dx += 2) {
            const Signature n = at(y + dy, x + dx);
            if (std::abs(n.value + n.first + n.second - c.value - c.first - c.second) < t[0] &&
                std::abs(n.value - c.value) < t[1] && std::abs(n.first - c.first) < meanThreshold &&
                std::abs(n.second - c.second) < meanThreshold) {
                sum += n.value;
                ++count;
            }
        }
    return std::uint16_t(count >= 2 ? sum / count : c.value);
}

enum class EArea { eKept, eBand, eKernel };

// Which pass gives sample (x, y) its value: the kernels' core (rows from R + 2, columns from R
// to the end of the last 16-column group or tile), else the band filter's quads (rows from 18,
// columns from 16, below the band limits; in the core's rows only the side strips), else none.
EArea DriverArea(bool aligned, int r, int width, int height, int x, int y) {
    const int yStart = r + 2;
    const int yEnd = aligned ? (height - r) & ~1 : (height - r - 1) & ~1;
    const int step = r == 16 ? 32 : 64;
    const int coreEnd = aligned ? (width - r) & ~1 : width - step; // last group or tile starts below
    const int unit = aligned ? 16 : step;
    const int kernelEnd = r + (coreEnd - r + unit - 1) / unit * unit;
    if (y >= yStart && y < yEnd && x >= r && x < kernelEnd)
        return EArea::eKernel;
    const int rowBand = (height - 17) & ~1;
    const int columnBand = (width - 17) & ~1;
    const int quadRow = y & ~1;
    if (y < 18 || quadRow >= rowBand)
        return EArea::eKept;
    auto inStrip = [x](int first, int end) { return x >= first && first + (x - first) / 2 * 2 < end; };
    if (quadRow >= yStart && quadRow < yEnd)
        return inStrip(16, r) || inStrip(coreEnd, columnBand) ? EArea::eBand : EArea::eKept;
    return inStrip(16, columnBand) ? EArea::eBand : EArea::eKept;
}

// Both drivers of the vector path over a noisy mosaic, sample for sample: the kernels' core as
// the kernels' plain steps give it, the bands as the reference site test gives them, everything
// else untouched; both radii, clamped and full range, both kernel families, both modes.
TEST(BayerNoiseReductionTest, DriversFilterCoreAndBandsAsTheirStepsGive) {
    struct Case {
        const char* what;
        int width, height, byteOffset;
        int strength;
        double exposure, effectiveGain, finalGain;
        int level, mode;
        bool twoRows;
        int radius;
        bool lowGain;
    };
    const Case cases[] = {
        {"R 32, aligned", 192, 120, 0, 60, 3000, 4, 4, 5, 1, true, 32, false},
        {"R 32, tiled, full range", 190, 121, 2, 20, 500, 1, 1, 10, 2, true, 32, true},
        {"R 16, tiled, one-row kernels", 167, 90, 0, 20, 500, 4, 4, 0, 1, false, 16, false},
        {"R 16, aligned, width 8 past a block", 200, 96, 0, 20, 500, 8, 1, -3, 1, true, 16, true},
    };
    std::mt19937 random(61);
    std::uniform_int_distribution<int> noise(-90, 90), rare(0, 199), any(0, 65535);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlacedShot shot(c.width, c.height, c.byteOffset);
        std::vector<std::uint16_t> input(std::size_t(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const int base = 9000 + 4000 * ((x & 1) + (y & 1)) + 60 * (x / 12) - 40 * (y / 10);
                const int v = rare(random) == 0 ? any(random) : base + noise(random);
                input[std::size_t(y) * c.width + x] = shot.At(x, y) = std::uint16_t(v);
            }
        shot.image.exposure = c.exposure;
        shot.image.level = std::int16_t(c.level);
        CBayerNoiseReduction engine(shot.image, c.strength, c.mode, nullptr, true, c.effectiveGain,
                                    c.finalGain);
        ASSERT_EQ(engine.radiusX, c.radius);
        ASSERT_EQ(engine.lowGain, c.lowGain);
        engine.m_twoRowKernels = c.twoRows;
        ASSERT_TRUE(engine.Run());

        CopyView view{input, c.width};
        if (!c.lowGain)
            for (std::uint16_t& v : view.copy)
                v = v > 32767 ? 32767 : v;
        const int bandThresholds[4] = {engine.sumThreshold, engine.channelThreshold,
                                       engine.m_redBlueThreshold, engine.m_greenThreshold};
        int kernelThresholds[4] = {int(std::trunc(engine.sumThreshold * 1.2 / 3)), engine.channelThreshold,
                                   engine.m_redBlueThreshold, engine.m_greenThreshold};
        if (c.lowGain)
            for (int& t : kernelThresholds)
                t /= 2;
        int areas[3] = {};
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const EArea area =
                    DriverArea(c.byteOffset == 0 && c.width % 8 == 0, c.radius, c.width, c.height, x, y);
                ++areas[int(area)];
                const bool redBlue = ((x + y) & 1) == 0;
                const int expected = area == EArea::eKernel
                                         ? bayersteps::PlainSite(view, y, x, redBlue, c.lowGain, c.mode == 1,
                                                                 c.radius, c.radius, kernelThresholds)
                                     : area == EArea::eBand ? ReferenceSite(view, y, x, 16, bandThresholds)
                                                            : input[std::size_t(y) * c.width + x];
                ASSERT_EQ(shot.At(x, y), expected) << x << ',' << y << " area " << int(area);
            }
        EXPECT_GT(areas[int(EArea::eKernel)], 0);
        if (c.radius == 32 || c.byteOffset != 0 || c.width % 8 != 0) {
            EXPECT_GT(areas[int(EArea::eBand)], 0);
        }
    }
}

// The scalar pass over noisy mosaics, sample for sample against the reference site test:
// radii 4 to 8, both modes, edges, colour and outliers; outside its quads nothing changes.
TEST(BayerNoiseReductionTest, ScalarPassIsTheReferenceSiteTest) {
    struct Case {
        int width, height;
        double gain;
        int level, mode, radius;
    };
    const Case cases[] = {{61, 50, 1.0, -10, 2, 4}, {80, 64, 0.9, 0, 1, 6}, {96, 70, 1.0, 0, 1, 8}};
    std::mt19937 random(67);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> rare(0, 149), any(0, 65535);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "R " << c.radius);
        Shot shot(c.width, c.height, 500, c.level);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const double base =
                    3000.0 + 2500.0 * ((x & 1) + 2 * (y & 1)) + (x > c.width / 2 ? 4000.0 : 0.0);
                const double v = rare(random) == 0 ? any(random) : base + noise(random) * 20.0;
                shot.At(x, y) = std::uint16_t(std::clamp(v, 0.0, 65535.0));
            }
        const CopyView view{shot.samples, c.width};
        CBayerNoiseReduction engine(shot.image, 20, c.mode, nullptr, false, c.gain, c.gain);
        ASSERT_EQ(engine.radiusX, c.radius);
        ASSERT_TRUE(engine.Run());
        const int t[4] = {engine.sumThreshold, engine.channelThreshold, engine.m_redBlueThreshold,
                          engine.m_greenThreshold};
        const int r = c.radius;
        int changed = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool filtered = y >= r + 2 && (y & ~1) < ((c.height - r - 1) & ~1) && x >= r &&
                                      (x & ~1) < ((c.width - r - 1) & ~1);
                const int before = view.copy[std::size_t(y) * c.width + x];
                const int expected = filtered ? ReferenceSite(view, y, x, r, t) : before;
                ASSERT_EQ(shot.At(x, y), expected) << x << ',' << y;
                changed += expected != before;
            }
        EXPECT_GT(changed, c.width * c.height / 4);
    }
}

// A cancel at the first progress row of the vector path (quad row 32, in the top band of
// R = 32) stops either driver there: the band rows 18 .. 33 are filtered, the core and
// everything below stay as they were, and Run still reports success.
TEST(BayerNoiseReductionTest, CancelInTheTopBandLeavesTheCoreUnfiltered) {
    std::mt19937 random(71);
    std::uniform_int_distribution<int> noise(-40, 40);
    for (const auto& [width, offset] : {std::pair{192, 0}, std::pair{190, 2}}) {
        SCOPED_TRACE(offset == 0 ? "aligned driver" : "tiled driver");
        PlacedShot shot(width, 100, offset);
        std::vector<std::uint16_t> input(std::size_t(width) * 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < width; ++x)
                input[std::size_t(y) * width + x] = shot.At(x, y) =
                    std::uint16_t(9000 + 3000 * ((x & 1) + (y & 1)) + noise(random));
        shot.image.exposure = 3000;
        shot.image.level = 5;
        CRecordingQueues cancelling(1);
        CBayerNoiseReduction engine(shot.image, 60, 1, &cancelling, true, 4, 4);
        ASSERT_EQ(engine.radiusX, 32);
        ASSERT_TRUE(engine.Run());
        EXPECT_EQ(cancelling.m_asked, 1);
        const CopyView view{input, width};
        const int t[4] = {engine.sumThreshold, engine.channelThreshold, engine.m_redBlueThreshold,
                          engine.m_greenThreshold};
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < width; ++x) {
                const bool band = y >= 18 && y <= 33 && x >= 16 && x < ((width - 17) & ~1);
                ASSERT_EQ(shot.At(x, y),
                          band ? ReferenceSite(view, y, x, 16, t) : input[std::size_t(y) * width + x])
                    << x << ',' << y;
            }
    }
}

} // namespace
