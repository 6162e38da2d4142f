// The development of a captured one-shot frame: the choice of the method by the preferences'
// byte and the quick flag, a cancel before a stage, the compaction of a frame that is not
// demosaiced, flat grey and a smooth scene through the quick and the full method, the chroma
// spike rule, and the halo repair against a direct reading of its rule.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "kernels/BitMap32Buffer.h"
#include "kernels/VectorMethods.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/HaloRepairAVX512.h"
#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "raw/develop/ShotImageDevelopment.h"
#include "raw/develop/ShotImageFinishing.h"
#include "raw/develop/ShotSeries.h"
#include "raw/develop/tests/DevelopTestSupport.h"
#include "raw/develop/tests/MultiShotTestSupport.h"

namespace shot_development_test {

class ShotDevelopment : public RawDevelopTest {
protected:
    // A frame of type-7 margins without a raw colour correction.
    std::unique_ptr<TestShotImage> Shot(int width, int height) {
        auto shot = std::make_unique<TestShotImage>(width, height);
        shot->image->SetRawColorCorrection(nullptr);
        return shot;
    }
    static std::vector<std::uint8_t> Work(const CRawShotImage& image) {
        return std::vector<std::uint8_t>(std::max<std::size_t>(138u * image.GetWidth(), 685500));
    }
};

TEST_F(ShotDevelopment, MethodByteAndQuickFlagChooseTheOneShotMethod) {
    struct Case {
        int byte; // -1: no preferences
        bool quick;
        int method;
    };
    for (const Case& c : {Case{40, false, 21}, Case{40, true, 20}, Case{-1, true, 20}, Case{-1, false, 21},
                          Case{7, true, 20}, Case{34, false, 21}, Case{20, false, 21}, Case{20, true, 20},
                          Case{21, true, 21}, Case{12, false, 12}, Case{15, true, 15}, Case{13, true, 13}}) {
        m_preferences.fDemosaicThreshold = static_cast<std::uint8_t>(c.byte < 0 ? 0 : c.byte);
        EXPECT_EQ(SelectShotDevelopmentMethod(c.byte < 0 ? nullptr : &m_preferences, c.quick), c.method)
            << c.byte << " " << c.quick;
    }
}

// Flat grey comes out as the grey times each gain: exactly by the bilinear method, within a
// few levels by the band engine; a smooth scene stays above 35 dB inside the margins by both.
TEST_F(ShotDevelopment, FlatGreyAndASmoothSceneThroughMethods21And20) {
    constexpr int kWidth = 96, kHeight = 80;
    for (bool quick : {false, true}) {
        m_preferences.fDemosaicThreshold = 40;
        auto shot = Shot(kWidth, kHeight);
        CRawShotImage& image = *shot->image;
        image.SetISOGains({1.25, 1.0, 1.5});
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        for (int r = 0; r < kHeight; ++r)
            std::fill(shot->Raw(r), shot->Raw(r) + kWidth, 800);
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3, 7);
        std::vector<std::uint8_t> work = Work(image);
        CRecordingQueues sink;
        ASSERT_TRUE(DevelopShotImage(image, work.data(), work.size(), developed.data(), &sink, quick, 0, false));
        int worst = 0;
        for (std::size_t i = 0; i < developed.size(); i += 3)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(developed[i + k] - std::array<int, 3>{1000, 800, 1200}[k]));
        // Unequal gains make the grey a colour: through the band engine's 12-bit matrices
        // (forward and back) a colour comes back within a few levels, not exactly.
        EXPECT_LE(worst, quick ? 6 : 0) << "quick " << quick;
        // A grey stays exactly that grey by the bilinear method. The band engine's forward
        // matrix keeps a grey's luminance (truncated entry by entry it lost 2 of 800 here), and
        // its sharpening lifts the inside two pixels from each edge: its blur's weights total
        // 908 of the 1024 its shift divides by, so Y 10000 gains (1133 x 40) >> 7 = 354.
        image.SetISOGains({1.0, 1.0, 1.0});
        for (int r = 0; r < kHeight; ++r)
            std::fill(shot->Raw(r), shot->Raw(r) + kWidth, 20000);
        ASSERT_TRUE(DevelopShotImage(image, work.data(), work.size(), developed.data(), nullptr, quick, 0, false));
        int offGrey = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = quick && x >= 2 && x < w - 2 && y >= 2 && y < h - 2;
                for (int k = 0; k < 3; ++k)
                    offGrey += developed[(static_cast<std::size_t>(y) * w + x) * 3 + k] != (inside ? 20708 : 20000);
            }
        EXPECT_EQ(offGrey, 0) << "quick " << quick << ": " << developed[developed.size() / 2];
        EXPECT_LE(sink.m_positions.back(), quick ? 1300 : 2500);

        // A smooth scene with unit gains.
        image.SetISOGains({1.0, 1.0, 1.0});
        const std::vector<std::uint16_t> scene = SmoothScene(w, h);
        SampleShot(*shot, scene, w, h, 0, 0);
        ASSERT_TRUE(DevelopShotImage(image, work.data(), work.size(), developed.data(), nullptr, quick, 0, false));
        double squares = 0;
        int count = 0;
        for (int y = 4; y < h - 4; ++y)
            for (int x = 4; x < w - 4; ++x)
                for (int k = 0; k < 3; ++k) {
                    const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3 + k;
                    squares += std::pow(double(developed[i]) - scene[i], 2);
                    ++count;
                }
        const double psnr = 10 * std::log10(65535.0 * 65535.0 / std::max(squares / count, 1e-9));
        EXPECT_GT(psnr, 35.0) << "quick " << quick;
    }
}

// Without a raw colour correction the band engine's methods still run the finish: a clipped
// pixel is normalised (its largest sample made 65535), its halo repaired when the quick
// method has a radius, and every other pixel left as the band engine made it.
TEST_F(ShotDevelopment, MethodsTwentyAndTwentyOneFinishWithoutAColourCorrection) {
    constexpr int kWidth = 48, kHeight = 40;
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick);
        m_preferences.fDemosaicThreshold = 40;
        m_preferences.fHaloRadius = 2;
        auto shot = Shot(kWidth, kHeight);
        CRawShotImage& image = *shot->image;
        image.SetISOGains({1.0, 1.0, 1.0});
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        SampleShot(*shot, SmoothScene(w, h), w, h, 0, 0);
        std::vector<std::uint8_t> work = Work(image);
        std::vector<std::uint16_t> plain(static_cast<std::size_t>(w) * h * 3);
        ASSERT_TRUE(DevelopShotImage(image, work.data(), work.size(), plain.data(), nullptr, quick, 0, false));
        image.GetClippingMask()->SetBit(5, 10);
        std::vector<std::uint16_t> clipped(plain.size());
        ASSERT_TRUE(DevelopShotImage(image, work.data(), work.size(), clipped.data(), nullptr, quick, 0, false));

        std::vector<std::uint16_t> expected = plain;
        std::uint16_t* p = &expected[(5 * w + 10) * 3];
        const int largest = std::max({p[0], p[1], p[2]});
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<std::uint16_t>(p[k] * 65535 / largest);
        if (!quick) {
            EXPECT_EQ(clipped, expected);
            continue;
        }
        // The quick method repairs the halo around it: the pixels within the radius change,
        // those beyond stay.
        int changedNear = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
                const bool near = std::abs(x - 10) <= 2 && std::abs(y - 5) <= 2;
                const bool same = std::equal(&clipped[i], &clipped[i] + 3, &expected[i]);
                if (!near)
                    EXPECT_TRUE(same) << x << "," << y;
                else
                    changedNear += same ? 0 : 1;
            }
        EXPECT_GT(changedNear, 0);
    }
}

// Four colour patches sampled into the mosaic come back in their own colours (away from the
// patch edges) by every one-shot method the method byte and the quick flag select, with the
// plain kernels and the SSE2 ones; a frame taller than one band of the band engine included.
TEST_F(ShotDevelopment, ColourPatchesKeepTheirColoursByEveryOneShotMethod) {
    static constexpr std::array<std::array<int, 3>, 4> kPatches = {
        {{30000, 8000, 6000}, {6000, 25000, 8000}, {5000, 9000, 30000}, {28000, 26000, 5000}}};
    struct Case {
        int byte; // -1: no preferences
        bool quick;
    };
    const std::unique_ptr<CVectorMethods> sse2(CreateVectorMethods());
    for (CVectorMethods* kernels : {static_cast<CVectorMethods*>(nullptr), sse2.get()}) {
        SetVectorMethods(kernels);
        for (auto [kWidth, kHeight] : {std::pair{96, 80}, std::pair{136, 700}}) {
            for (const Case& c : {Case{40, true}, Case{40, false}, Case{34, true}, Case{20, true}, Case{7, true},
                                  Case{-1, true}, Case{12, true}, Case{16, true}}) {
                auto shot = Shot(kWidth, kHeight);
                CRawShotImage& image = *shot->image;
                image.SetISOGains({1.0, 1.0, 1.0});
                SetCameraPreferences(c.byte < 0 ? nullptr : &m_preferences);
                m_preferences.fDemosaicThreshold = static_cast<std::uint8_t>(std::max(c.byte, 0));
                const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
                auto patchOf = [&](int y, int x) { return (y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1); };
                std::vector<std::uint16_t> scene(static_cast<std::size_t>(w) * h * 3);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int k = 0; k < 3; ++k)
                            scene[(static_cast<std::size_t>(y) * w + x) * 3 + k] =
                                static_cast<std::uint16_t>(kPatches[patchOf(y, x)][k]);
                SampleShot(*shot, scene, w, h, 0, 0);
                std::vector<std::uint16_t> developed(static_cast<std::size_t>(kWidth) * kHeight * 3, 0);
                std::vector<std::uint8_t> work = Work(image);
                EXPECT_TRUE(DevelopShotImage(image, work.data(), work.size(), developed.data(), nullptr, c.quick, 0,
                                             false));
                int worst = 0;
                for (int y = 6; y < h - 6; ++y)
                    for (int x = 6; x < w - 6; ++x) {
                        if (std::abs(y - h / 2) < 6 || std::abs(x - w / 2) < 6)
                            continue;
                        for (int k = 0; k < 3; ++k)
                            worst = std::max(worst, std::abs(developed[(static_cast<std::size_t>(y) * w + x) * 3 + k] -
                                                             kPatches[patchOf(y, x)][k]));
                    }
                EXPECT_LE(worst, 40) << "byte " << c.byte << " quick " << c.quick << " height " << kHeight
                                     << " sse2 " << (kernels != nullptr);
            }
        }
    }
    SetVectorMethods(nullptr);
    SetCameraPreferences(&m_preferences);
}

// Byte 13 demosaics nothing: the active rows of the frame-layout buffer only move to their
// developed place. Any cancel before a stage ends the development with the later stages unrun.
TEST_F(ShotDevelopment, ByteThirteenOnlyCompactsAndACancelLeavesTheLaterStagesUnrun) {
    constexpr int kWidth = 40, kHeight = 30;
    auto shot = Shot(kWidth, kHeight);
    CRawShotImage& image = *shot->image;
    const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
    m_preferences.fDemosaicThreshold = 13;
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 3);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint16_t>(i);
    std::vector<std::uint16_t> developed = frame;
    std::vector<std::uint8_t> work = Work(image);
    const std::vector<std::uint16_t> raw(shot->Raw(0), shot->Raw(0) + kWidth * kHeight);
    ASSERT_TRUE(DevelopShotImage(image, work.data(), work.size(), developed.data(), nullptr, false, 0, false));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            ASSERT_EQ(developed[static_cast<std::size_t>(y) * w * 3 + x],
                      frame[(static_cast<std::size_t>(y + image.GetTopMargin()) * kWidth + image.GetLeftMargin()) * 3 + x])
                << y << " " << x;
    EXPECT_EQ(std::vector<std::uint16_t>(shot->Raw(0), shot->Raw(0) + kWidth * kHeight), raw);

    for (int byte : {12, 15, 16, 40}) {
        for (bool quick : {false, true}) {
            m_preferences.fDemosaicThreshold = static_cast<std::uint8_t>(byte);
            CRecordingQueues sink;
            sink.m_cancel = true;
            developed = frame;
            EXPECT_FALSE(DevelopShotImage(image, work.data(), work.size(), developed.data(), &sink, quick, 0, false))
                << byte;
            const int base = byte == 12 ? 500 : 800;
            for (int position : sink.m_positions)
                EXPECT_LT(position, base + 50) << byte << " quick " << quick;
        }
    }
}

TEST_F(ShotDevelopment, ChromaSpikesFallToTheirNeighboursMeanOnlyWhenTheyStandOut) {
    // 11 x 11 pixels of (luminance, d1, d2); the centre's differences vary per case.
    struct Case {
        std::int16_t centre, around, beside;
        std::int16_t expected;
    };
    for (const Case& c : {Case{100, 0, 0, 0}, Case{-100, 0, 0, 0}, Case{100, 10, 30, 20}, Case{100, 100, 100, 100},
                          Case{-100, -10, -30, -20}, Case{40, 30, 0, 40}}) {
        constexpr int n = 11;
        std::vector<std::uint16_t> pixels(n * n * 3, 0);
        for (int i = 0; i < n * n; ++i)
            pixels[i * 3 + 1] = pixels[i * 3 + 2] = static_cast<std::uint16_t>(c.around);
        // The row above the neighbours (pass 1's P1 and P2) holds `beside`.
        for (int x = 0; x < n; ++x)
            pixels[(4 * n + x) * 3 + 1] = static_cast<std::uint16_t>(c.beside);
        std::uint16_t* centre = &pixels[(5 * n + 5) * 3];
        centre[1] = centre[2] = static_cast<std::uint16_t>(c.centre);
        SuppressChromaSpikes(centre, 9, -3 * n, 3 * n);
        EXPECT_EQ(static_cast<std::int16_t>(centre[1]), c.expected) << c.centre << " " << c.around;
    }
}

// The rule of the halo repair read directly: all clipped pixels normalised, each pixel's
// smallest rounded distance to one, and, row after row, row z = y - R of the pixels R inside
// the image replaced by the disk means of the image as it is when row y arrives (rows above y
// converted by `correction` when there is one, row y not yet; a repaired row written back R
// rows later).
std::vector<std::uint16_t> ReferenceHalo(std::vector<std::uint16_t> image, const std::vector<bool>& clipped, int w,
                                         int h, int r, CRawColorCorrection* correction = nullptr) {
    for (int i = 0; i < w * h; ++i)
        if (clipped[i])
            NormalizeClippedPixel(&image[i * 3]);
    std::vector<int> distance(static_cast<std::size_t>(w) * h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (clipped[y * w + x])
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx)
                        if (y + dy >= 0 && y + dy < h && x + dx >= 0 && x + dx < w) {
                            int& d = distance[(y + dy) * w + x + dx];
                            d = std::min<int>(d, std::lround(std::sqrt(dx * dx + dy * dy)));
                        }
    std::vector<std::uint16_t> out = image;
    auto writeBack = [&](int z) { std::copy(&out[z * w * 3], &out[(z + 1) * w * 3], &image[z * w * 3]); };
    for (int y = 0; y < h; ++y) {
        const int z = y - r;
        if (z >= r) {
            std::copy(&image[z * w * 3], &image[(z + 1) * w * 3], &out[z * w * 3]);
            int last = -1;
            for (int x = 0; x < w; ++x)
                if (distance[z * w + x] != 255)
                    last = x;
            for (int x = r; x < w - r; ++x) {
                const int m = distance[z * w + x];
                if (m > r)
                    continue;
                const std::uint16_t* own = &image[(z * w + x) * 3];
                const bool run = m == 0 && distance[z * w + x - 1] == 0 && distance[z * w + x + 1] == 0 && x != last;
                if (run && own[0] == 65535 && own[1] == 65535 && own[2] == 65535)
                    continue;
                AverageHaloDisk(own, run ? 0 : m, &out[(z * w + x) * 3], w * 3, r, x, w - 1 - x, z, h - 1 - z);
            }
        }
        if (z - r >= r)
            writeBack(z - r);
        if (correction)
            correction->CorrectLine(&image[y * w * 3], &image[y * w * 3], w);
    }
    for (int z = std::max(r, h - 2 * r); z < h - r; ++z)
        writeBack(z);
    return image;
}

TEST_F(ShotDevelopment, HaloRepairMatchesItsRuleAndKeepsWhiteRuns) {
    constexpr int kWidth = 80, kHeight = 64;
    std::mt19937 random(7);
    for (int radius : {1, 2, 3, 5}) {
        auto shot = Shot(kWidth, kHeight);
        CRawShotImage& image = *shot->image;
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3);
        for (auto& v : developed)
            v = static_cast<std::uint16_t>(2000 + random() % 30000);
        std::vector<bool> clipped(static_cast<std::size_t>(w) * h, false);
        auto clip = [&](int y, int x) {
            clipped[y * w + x] = true;
            image.GetClippingMask()->SetBit(y, x);
        };
        for (int i = 0; i < w * h / 40; ++i)
            clip(static_cast<int>(random() % h), static_cast<int>(random() % w));
        // A white run of clipped pixels, a coloured one, and runs at the edges and across a word.
        for (int x = 20; x < 26; ++x) {
            clip(30, x);
            std::fill(&developed[(30 * w + x) * 3], &developed[(30 * w + x) * 3] + 3, 65535);
            clip(40, x + 10);
        }
        for (int x = 0; x < 4; ++x)
            clip(h - 1, w - 1 - x), clip(0, x), clip(12, 30 + x);
        const std::vector<std::uint16_t> expected = ReferenceHalo(developed, clipped, w, h, radius);
        std::vector<std::uint8_t> work(1 << 20);
        // In one piece and in bands side by side (the bands' edges fall inside the halos).
        for (int threads : {3, 1}) {
            std::vector<std::uint16_t> finished = developed;
            ASSERT_TRUE(FinishShotDevelopment(image, finished.data(), work.data(), work.size(), radius, nullptr, 0,
                                              1000, 1300, threads));
            EXPECT_EQ(finished, expected) << "radius " << radius << " threads " << threads;
            if (threads == 1)
                developed = finished;
        }
        for (int x = 21; x < 25; ++x)
            EXPECT_EQ(developed[(30 * w + x) * 3 + 1], 65535) << x;
    }
}

// With a colour conversion that changes the samples, the finish reads each neighbour row as
// the rule says (converted above, not yet converted below), in one piece and in bands side by
// side; dense clipping, and sparse clipping whose marked spans wander from row to row.
TEST_F(ShotDevelopment, HaloRepairInBandsGivesTheOnePieceBytesWithAColourConversion) {
    const std::unique_ptr<CVectorMethods> sse2(CreateVectorMethods());
    SetVectorMethods(sse2.get());
    std::mt19937 random(11);
    for (const auto& [radius, dense] : {std::pair{2, true}, std::pair{6, true}, std::pair{16, false}}) {
        TestShotImage shot(120, 150);
        CRawShotImage& image = *shot.image;
        image.GetRawColorCorrection()->SetVectorMethodsObject(sse2.get());
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3);
        for (auto& v : developed)
            v = static_cast<std::uint16_t>(2000 + random() % 30000);
        std::vector<bool> clipped(static_cast<std::size_t>(w) * h, false);
        auto clip = [&](int y, int x) {
            clipped[y * w + x] = true;
            image.GetClippingMask()->SetBit(y, x);
        };
        for (int i = 0; i < (dense ? w * h / 15 : 6); ++i)
            clip(static_cast<int>(random() % h), static_cast<int>(random() % w));
        if (!dense) // a slanted streak and a block whose halos start, widen and end
            for (int i = 0; i < 40; ++i)
                clip(50 + i, 20 + 2 * i), clip(100 + i % 8, 60 + i / 8);
        std::vector<std::uint8_t> work(1 << 20);
        std::vector<std::uint16_t> plain = developed, banded = developed;
        ASSERT_TRUE(FinishShotDevelopment(image, plain.data(), work.data(), work.size(), radius, nullptr, 0, 1000,
                                          1300, 1));
        ASSERT_TRUE(FinishShotDevelopment(image, banded.data(), work.data(), work.size(), radius, nullptr, 0, 1000,
                                          1300, 5));
        EXPECT_NE(plain, developed);
        EXPECT_EQ(plain, ReferenceHalo(developed, clipped, w, h, radius, image.GetRawColorCorrection()))
            << "radius " << radius;
        EXPECT_EQ(banded, plain) << "radius " << radius;
    }
    SetVectorMethods(nullptr);
}

// Random scenes of every kind of clipping (scattered pixels, runs of every length up to the
// row's ends, white runs) at radii 1 to 16 and widths below and above sixteen pixels a step give
// the rule's bytes, in one piece and in bands.
TEST_F(ShotDevelopment, HaloRepairOfRandomScenesMatchesItsRule) {
    std::mt19937 random(23);
    struct Case {
        int width, height, radius, scattered, runs;
    };
    for (const Case& c : {Case{24, 40, 1, 30, 6}, Case{40, 48, 4, 2, 12}, Case{71, 60, 8, 400, 20},
                          Case{130, 90, 16, 1200, 30}, Case{97, 80, 16, 3, 4}, Case{200, 70, 13, 150, 60}}) {
        TestShotImage shot(c.width, c.height);
        CRawShotImage& image = *shot.image;
        image.SetRawColorCorrection(nullptr);
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3);
        for (auto& v : developed)
            v = static_cast<std::uint16_t>(500 + random() % 64000);
        std::vector<bool> clipped(static_cast<std::size_t>(w) * h, false);
        auto clip = [&](int y, int x, bool white) {
            clipped[y * w + x] = true;
            image.GetClippingMask()->SetBit(y, x);
            if (white)
                std::fill(&developed[(y * w + x) * 3], &developed[(y * w + x) * 3] + 3, 65535);
        };
        for (int i = 0; i < c.scattered; ++i)
            clip(static_cast<int>(random() % h), static_cast<int>(random() % w), random() % 4 == 0);
        for (int i = 0; i < c.runs; ++i) {
            const int y = static_cast<int>(random() % h), length = 1 + static_cast<int>(random() % 40);
            const int x0 = i % 5 == 0 ? std::max(0, w - length) : static_cast<int>(random() % w);
            const bool white = random() % 2 == 0;
            for (int x = x0; x < std::min(w, x0 + length); ++x)
                clip(y, x, white);
        }
        const std::vector<std::uint16_t> expected = ReferenceHalo(developed, clipped, w, h, c.radius);
        std::vector<std::uint8_t> work(4u << 20);
        // With and without the widest vector loops where the processor has them.
        for (const bool widest : {true, false}) {
            const bool was = SetHaloRepairAVX512(widest);
            for (int threads : {1, 4}) {
                std::vector<std::uint16_t> finished = developed;
                ASSERT_TRUE(FinishShotDevelopment(image, finished.data(), work.data(), work.size(), c.radius, nullptr,
                                                  0, 1000, 1300, threads));
                EXPECT_EQ(finished, expected) << "width " << w << " radius " << c.radius << " threads " << threads
                                              << " widest " << UseHaloRepairAVX512();
            }
            SetHaloRepairAVX512(was);
        }
    }
}

// Large radii keep exact disk means: the sums of a disk of bright pixels pass 32 bits from a
// radius of about 145 on (the preferences' radius byte goes to 255).
TEST_F(ShotDevelopment, HaloRepairOfLargeRadiiKeepsExactMeans) {
    std::mt19937 random(5);
    for (int radius : {40, 150}) {
        auto shot = Shot(2 * radius + 48, 2 * radius + 40);
        CRawShotImage& image = *shot->image;
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3);
        for (auto& v : developed)
            v = static_cast<std::uint16_t>(60000 + random() % 5536);
        std::vector<bool> clipped(static_cast<std::size_t>(w) * h, false);
        for (int i = 0; i < 30; ++i) {
            const int y = static_cast<int>(random() % h), x = static_cast<int>(random() % w);
            clipped[y * w + x] = true;
            image.GetClippingMask()->SetBit(y, x);
        }
        std::vector<std::uint8_t> work(64u << 20);
        std::vector<std::uint16_t> finished = developed;
        ASSERT_EQ(FitHaloRadius(radius, w, work.size()), radius);
        ASSERT_TRUE(FinishShotDevelopment(image, finished.data(), work.data(), work.size(), radius, nullptr, 0, 1000,
                                          1300, 2));
        EXPECT_EQ(finished, ReferenceHalo(developed, clipped, w, h, radius)) << "radius " << radius;
    }
}

TEST_F(ShotDevelopment, WithoutARadiusTheFinishOnlyConvertsAndSmallWorkLowersTheRadius) {
    auto shot = std::make_unique<TestShotImage>(48, 40);
    CRawShotImage& image = *shot->image;
    ASSERT_NE(image.GetRawColorCorrection(), nullptr);
    const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
    std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < developed.size(); ++i)
        developed[i] = static_cast<std::uint16_t>(3000 + (i * 37) % 20000);
    for (int x = 10; x < 14; ++x) {
        image.GetClippingMask()->SetBit(9, x);
        std::fill(&developed[(9 * w + x) * 3], &developed[(9 * w + x) * 3] + 3, 65535);
    }
    std::vector<std::uint16_t> expected = developed;
    for (int y = 0; y < h; ++y)
        image.GetRawColorCorrection()->CorrectLine(&expected[y * w * 3], &expected[y * w * 3], w);
    std::vector<std::uint8_t> work(1 << 16);
    ASSERT_TRUE(FinishShotDevelopment(image, developed.data(), work.data(), work.size(), 0, nullptr, 0, 1000, 1300));
    EXPECT_EQ(developed, expected);

    EXPECT_EQ(FitHaloRadius(16, 1000, 1 << 20), 16);
    const int fitted = FitHaloRadius(16, 1000, 40000);
    EXPECT_GT(fitted, 0);
    EXPECT_LT(fitted, 16);
    EXPECT_EQ(FitHaloRadius(16, 1000, 100), 0);
}

// A four-shot series assembled in the shot image develops through its finishing, and through
// the composite road when the composite flag is set; both keep the scene's levels.
TEST_F(ShotDevelopment, FourShotFramesDevelopThroughTheFinishingAndTheCompositeRoad) {
    constexpr int kWidth = 72, kHeight = 56;
    m_preferences.fRunTimeCount = 0;
    m_preferences.fMultiShotColumnCorrection = 0;
    m_preferences.fMultiShotPixelCorrection = 0;
    m_preferences.fRowCorrectionType = 0;
    m_preferences.fChargeTransferCorrection = false;
    for (bool composite : {false, true}) {
        TestShotImage shot(kWidth, kHeight);
        CRawShotImage& image = *shot.image;
        image.SetRawColorCorrection(nullptr);
        image.SetShotMode(4);
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3, 0xFFFF);
        image.AttachDevelopedImage(developed.data());
        const std::vector<std::uint16_t> scene = SmoothScene(w, h);
        CMultiShotComposite positions(1, true, false);
        for (int k = 0; k < 4; ++k) {
            image.BeginShot(k, 0);
            ASSERT_TRUE(PrepareShotAssembly(image)) << k;
            SampleShot(shot, scene, w, h, positions.m_positions[k].column, positions.m_positions[k].row);
            CorrectShotFrame(static_cast<std::uint32_t>(kWidth * kHeight), image, false);
            ASSERT_TRUE(ProcessReceivedShot(image)) << k;
        }
        std::vector<std::uint8_t> work = Work(image);
        CRecordingQueues sink;
        ASSERT_TRUE(DevelopShotImage(image, work.data(), work.size(), developed.data(), &sink, false, 0, composite));
        EXPECT_LE(sink.m_positions.back(), composite ? 2000 : 1500);
        for (int c = 0; c < 3; ++c) {
            double sceneMean = 0, outputMean = 0;
            for (std::size_t i = static_cast<std::size_t>(c); i < scene.size(); i += 3) {
                sceneMean += scene[i];
                outputMean += developed[i];
            }
            EXPECT_NEAR(outputMean, sceneMean, sceneMean * 0.01) << "composite " << composite << " channel " << c;
        }
    }
}

TEST_F(ShotDevelopment, ASixteenShotSmoothFinishThatCannotRunIsNoCancel) {
    // The second sixteen-shot finish refuses a work buffer too small for its rings; the
    // development goes on to the colour conversion and reports no cancel. A cancel does.
    constexpr int kWidth = 40, kHeight = 32;
    m_preferences.fSixteenShotFinishing = 1;
    m_preferences.fHaloRadius = 0;
    for (bool cancel : {false, true}) {
        TestShotImage shot(kWidth, kHeight);
        CRawShotImage& image = *shot.image;
        image.SetRawColorCorrection(nullptr);
        image.SetShotMode(16);
        const int w = image.GetDevelopedWidth(), h = image.GetDevelopedHeight();
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3, 1000);
        std::vector<std::uint8_t> work(2 * (5 * 3 * static_cast<std::size_t>(w) + 9) - 1);
        ASSERT_FALSE(FinishShotImageSmooth(image, developed.data(), work.data(), work.size(), nullptr));
        CRecordingQueues sink;
        sink.m_cancel = cancel;
        EXPECT_EQ(DevelopShotImage(image, work.data(), work.size(), developed.data(), &sink, false,
                                   kCaptureSixteenShotSmooth, false),
                  !cancel);
    }
}

} // namespace shot_development_test
