#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "camera/capture/BitMap32Buffer.h"
#include "kernels/VectorMethods.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HaloRepairAVX512.h"
#include "raw/develop/ShotImageDevelopment.h"
#include "raw/develop/tests/DevelopTestSupport.h"
#include "raw/develop/tests/MultiShotTestSupport.h"

namespace halo_bands_test {

class HaloBands : public RawDevelopTest {};

// The bands take their rings, arrays and neighbour rows from a work buffer that holds them all,
// or (in a buffer just large enough for one set of rings) from memory of their own: both give
// the one-piece bytes, and a large buffer's bytes past the bands' shares are left alone.
TEST_F(HaloBands, WorkBufferLargeOrMinimalGivesTheOnePieceBytes) {
    const std::unique_ptr<CVectorMethods> sse2(CreateVectorMethods());
    SetVectorMethods(sse2.get());
    std::mt19937 random(19);
    for (const int radius : {3, 9}) {
        TestShotImage shot(150, 140);
        CRawShotImage& image = *shot.image;
        image.GetRawColorCorrection()->SetVectorMethodsObject(sse2.get());
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3);
        for (auto& v : developed)
            v = static_cast<std::uint16_t>(2000 + random() % 30000);
        for (int i = 0; i < w * h / 12; ++i)
            image.GetClippingMask()->SetBit(static_cast<int>(random() % h), static_cast<int>(random() % w));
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

// Only the top band is clipped, densely and at a large radius: the threads of the clean bands
// finish at once and split the running top band (and the parts split off it) between them.
// Every split hands copies of the rows at its edge to both parts, which convert them as the
// one-piece finish converts those rows: the bytes equal the one-piece finish's, at every
// thread count, over several runs.
TEST_F(HaloBands, BandsSplitOffARunningBandGiveTheOnePieceBytes) {
    const std::unique_ptr<CVectorMethods> sse2(CreateVectorMethods());
    SetVectorMethods(sse2.get());
    std::mt19937 random(29);
    for (const int radius : {4, 16}) {
        TestShotImage shot(260, 900);
        CRawShotImage& image = *shot.image;
        image.GetRawColorCorrection()->SetVectorMethodsObject(sse2.get());
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3);
        for (auto& v : developed)
            v = static_cast<std::uint16_t>(2000 + random() % 30000);
        for (int i = 0; i < w * h / 40; ++i)
            image.GetClippingMask()->SetBit(static_cast<int>(random() % (h / 4)), static_cast<int>(random() % w));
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
