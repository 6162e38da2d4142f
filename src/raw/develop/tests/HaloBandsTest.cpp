#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "kernels/BitMap32Buffer.h"
#include "kernels/VectorMethods.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HaloRepairAVX512.h"
#include "raw/develop/ShotImageDevelopment.h"
#include "raw/develop/tests/DevelopTestSupport.h"
#include "raw/develop/tests/MultiShotTestSupport.h"

namespace halo_bands_test {

class HaloBands : public RawDevelopTest {};

// A shot whose developed image holds random samples, with one pixel in `every` clipped at
// random in the top 1 / `share` of its rows, converted by `methods`.
struct ClippedShot {
    ClippedShot(int width, int height, CVectorMethods* methods, std::mt19937& random, int every, int share)
        : shot(width, height) {
        CRawShotImage& image = *shot.image;
        image.GetRawColorCorrection()->SetVectorMethodsObject(methods);
        w = image.GetActiveWidth();
        h = image.GetActiveHeight();
        developed.resize(static_cast<std::size_t>(w) * h * 3);
        for (auto& v : developed)
            v = static_cast<std::uint16_t>(2000 + random() % 30000);
        for (int i = 0; i < w * h / every; ++i)
            image.GetClippingMask()->SetBit(static_cast<int>(random() % (h / share)), static_cast<int>(random() % w));
    }
    TestShotImage shot;
    int w = 0, h = 0;
    std::vector<std::uint16_t> developed;
};

// The bands take their rings, arrays and neighbour rows from a work buffer that holds them all,
// or (in a buffer just large enough for one set of rings) from memory of their own: both give
// the one-piece bytes, and a large buffer's bytes past the bands' shares are left alone.
TEST_F(HaloBands, WorkBufferLargeOrMinimalGivesTheOnePieceBytes) {
    const std::unique_ptr<CVectorMethods> sse2(CreateVectorMethods());
    SetVectorMethods(sse2.get());
    std::mt19937 random(19);
    for (const int radius : {3, 9}) {
        ClippedShot scene(150, 140, sse2.get(), random, 12, 1);
        CRawShotImage& image = *scene.shot.image;
        const int w = scene.w;
        const std::vector<std::uint16_t>& developed = scene.developed;
        // The smallest buffer that keeps the radius.
        std::size_t minimal = 1;
        while (FitHaloRadius(radius, w, minimal) < radius)
            minimal *= 2;
        for (std::size_t step = minimal / 2; step > 0; step /= 2)
            if (FitHaloRadius(radius, w, minimal - step) == radius)
                minimal -= step;
        std::vector<std::uint8_t> small(minimal), large(8u << 20, 0x5A);
        std::vector<std::uint16_t> plain = developed, fromSmall = developed, fromLarge = developed;
        ASSERT_TRUE(FinishShotDevelopment(image, plain.data(), large.data(), large.size(), radius, nullptr, 0, 1000,
                                          1300, 1));
        ASSERT_TRUE(FinishShotDevelopment(image, fromSmall.data(), small.data(), small.size(), radius, nullptr, 0,
                                          1000, 1300, 4));
        ASSERT_TRUE(FinishShotDevelopment(image, fromLarge.data(), large.data(), large.size(), radius, nullptr, 0,
                                          1000, 1300, 4));
        EXPECT_NE(plain, developed);
        EXPECT_EQ(fromSmall, plain) << "radius " << radius;
        EXPECT_EQ(fromLarge, plain) << "radius " << radius;
        EXPECT_EQ(large.back(), 0x5A);
    }
    SetVectorMethods(nullptr);
}

// Only the top quarter is clipped, so the bands' work is uneven: the threads that finish first
// split the bands still running, and the parts split off them, dozens of times over these
// runs. Every split hands copies of the rows at its edge to both parts, which convert them as
// the one-piece finish converts those rows: the bytes equal the one-piece finish's, at every
// thread count, over several runs.
TEST_F(HaloBands, BandsSplitOffARunningBandGiveTheOnePieceBytes) {
    const std::unique_ptr<CVectorMethods> sse2(CreateVectorMethods());
    SetVectorMethods(sse2.get());
    std::mt19937 random(29);
    for (const int radius : {4, 16}) {
        ClippedShot scene(260, 900, sse2.get(), random, 40, 4);
        CRawShotImage& image = *scene.shot.image;
        const std::vector<std::uint16_t>& developed = scene.developed;
        std::vector<std::uint8_t> work(8u << 20);
        std::vector<std::uint16_t> plain = developed;
        ASSERT_TRUE(FinishShotDevelopment(image, plain.data(), work.data(), work.size(), radius, nullptr, 0, 1000,
                                          1300, 1));
        EXPECT_NE(plain, developed);
        for (const int threads : {4, 8, 3, 4, 8})
            for (const bool widest : {true, false}) {
                const bool was = SetHaloRepairAVX512(widest);
                std::vector<std::uint16_t> banded = developed;
                ASSERT_TRUE(FinishShotDevelopment(image, banded.data(), work.data(), work.size(), radius, nullptr, 0,
                                                  1000, 1300, threads));
                EXPECT_EQ(banded, plain) << "radius " << radius << " threads " << threads;
                SetHaloRepairAVX512(was);
            }
    }
    SetVectorMethods(nullptr);
}

} // namespace halo_bands_test
