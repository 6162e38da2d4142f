#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels/BitMap32Buffer.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "raw/develop/ShotSampleKernel.h"
#include "raw/develop/tests/DevelopTestSupport.h"
#include "settings/CameraPreferences.h"

namespace shot_sample_kernel_test {

// Samples spread over the whole range with many at its ends: zeros, values just around the
// clip limit and the top, dark levels above their samples, gains at 0 and 0xFFFF.
std::vector<std::uint16_t> Samples(std::mt19937& random, std::size_t count) {
    std::vector<std::uint16_t> v(count);
    for (auto& s : v) {
        switch (random() % 6) {
        case 0: s = 0; break;
        case 1: s = static_cast<std::uint16_t>(65535 - random() % 400); break;
        case 2: s = static_cast<std::uint16_t>(random() % 64); break;
        default: s = static_cast<std::uint16_t>(random()); break;
        }
    }
    return v;
}

TEST(ShotSampleKernel, VectorFormGivesThePlainFormsBitsAndFlag) {
    std::mt19937 random(11);
    struct Case {
        bool dark, gain;
        double even, odd, knee;
    };
    const Case cases[] = {
        {true, true, 1.8, 1.0, 2000000.0},   // no knee
        {true, true, 1.5, 14.0 / 13.0, 64250.0},
        {false, true, 1.0, 1.4, 2000000.0},  // gain only
        {true, false, 0.73, 2.9, 30000.0},   // dark only, knee low
        {false, false, 1.0, 1.0, 2000000.0}, // white balance only
        {true, true, 0.5, 0.5, 2000000.0},   // levels over 65535 scaled down
    };
    for (const Case& c : cases) {
        for (int trial = 0; trial < 200; ++trial) {
            const int count = static_cast<int>(random() % 300);
            const auto line = Samples(random, std::size_t(count) + 1);
            const auto dark = Samples(random, std::size_t(count) + 1);
            const auto gain = Samples(random, std::size_t(count) + 1);
            // Clip-free runs too, so a vector step that misses a flag shows.
            std::vector<std::uint16_t> clear(line);
            for (auto& s : clear)
                s = std::min<std::uint16_t>(s, 65279);
            const std::vector<std::uint16_t>* sources[] = {&line, &clear};
            for (const std::vector<std::uint16_t>* source : sources) {
                std::vector<std::uint16_t> fast(std::size_t(count) + 1, 0xABCD), plain(fast);
                const bool fastSlow =
                    CorrectShotSamples(source->data(), c.dark ? dark.data() : nullptr, c.gain ? gain.data() : nullptr,
                                       count, c.even, c.odd, c.knee, fast.data());
                const bool plainSlow = CorrectShotSamplesPlain(source->data(), c.dark ? dark.data() : nullptr,
                                                               c.gain ? gain.data() : nullptr, count, c.even, c.odd,
                                                               c.knee, plain.data());
                ASSERT_EQ(fast, plain) << "count " << count << " gains " << c.even << "/" << c.odd;
                ASSERT_EQ(fastSlow, plainSlow) << "count " << count << " knee " << c.knee;
                ASSERT_EQ(fast[std::size_t(count)], 0xABCD); // nothing written past the run
            }
        }
    }
    // A flat run of mid-tones: 30000 - 1000 at gain 0x9000 and 1.5 is 48938 (as the frame
    // correction's own case), the odd samples at 1.0 give 32625.
    std::vector<std::uint16_t> line(21, 30000), dark(21, 1000), gain(21, 0x9000), out(21);
    EXPECT_FALSE(CorrectShotSamples(line.data(), dark.data(), gain.data(), 21, 1.5, 1.0, 2000000.0, out.data()));
    for (int k = 0; k < 21; ++k)
        EXPECT_EQ(out[std::size_t(k)], k % 2 ? 32625 : 48938) << k;
}

TEST(ShotSampleKernel, SumsMatchThePlainFormAcrossLongRuns) {
    std::mt19937 random(5);
    for (const int count : {0, 1, 7, 8, 9, 255, 256, 8191, 8192, 8200, 20001}) {
        const auto samples = Samples(random, std::size_t(count));
        std::uint64_t fastSum[2] = {3, 4}, plainSum[2] = {3, 4};
        std::uint32_t fastCount[2] = {5, 6}, plainCount[2] = {5, 6};
        SumShotSamples(samples.data(), count, fastSum, fastCount);
        SumShotSamplesPlain(samples.data(), count, plainSum, plainCount);
        EXPECT_EQ(fastSum[0], plainSum[0]) << count;
        EXPECT_EQ(fastSum[1], plainSum[1]) << count;
        EXPECT_EQ(fastCount[0], plainCount[0]) << count;
        EXPECT_EQ(fastCount[1], plainCount[1]) << count;
    }
    const std::vector<std::uint16_t> top(20000, 65535);
    std::uint64_t sum[2] = {0, 0};
    std::uint32_t nonZero[2] = {0, 0};
    SumShotSamples(top.data(), 20000, sum, nonZero);
    EXPECT_EQ(sum[0], 10000ull * 65535);
    EXPECT_EQ(nonZero[1], 10000u);
}

// A frame large enough to be corrected in blocks side by side, corrected in one call and row
// by row (one row a call stays on the calling thread): the same samples, shot sums and
// clipping mask, also with the mask turned so that rows share its words.
class ShotFrameBlocks : public RawDevelopTest {
protected:
    struct Result {
        std::vector<std::uint16_t> raw;
        std::array<std::int32_t, 3> sums;
        std::vector<std::uint8_t> mask;
    };

    Result Correct(int rowsPerCall, double angle) {
        constexpr int kWidth = 1210, kHeight = 900;
        std::array<std::vector<std::uint8_t>, 3> blocks;
        for (auto& block : blocks)
            block.assign(std::size_t(kWidth) * kHeight * 2 + 16, 0);
        CRawShotImage image(kWidth, kHeight, {blocks[0].data(), blocks[1].data(), blocks[2].data()});
        EXPECT_TRUE(image.SetupSensor(7, 0, false, false));
        image.SetRotation(angle);
        image.SetNeutralGains({1.8, 1.0, 1.4});
        std::mt19937 random(23);
        for (int kind : {CRawShotImage::eRawFrame, CRawShotImage::eDarkFrame, CRawShotImage::eGainMap})
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    std::uint16_t v = static_cast<std::uint16_t>(random());
                    if (kind == CRawShotImage::eDarkFrame)
                        v = static_cast<std::uint16_t>(200 + v % 400);
                    else if (kind == CRawShotImage::eGainMap)
                        v = static_cast<std::uint16_t>(28000 + v % 9000);
                    else if (random() % 50 != 0)
                        v = static_cast<std::uint16_t>(500 + v % 65000);
                    else
                        v = static_cast<std::uint16_t>(65280 + v % 256); // clipped
                    image.GetBuffer(kind, y)[x] = v;
                }
        m_preferences.fRowCorrectionType = 0;
        m_preferences.fChargeTransferCorrection = false;
        m_preferences.fKneeMode = 2;
        m_preferences.fKneeLevel = 250;
        image.BeginShot(0, 0);
        for (int rows = rowsPerCall; rows < kHeight + rowsPerCall; rows += rowsPerCall) {
            const int have = std::min(rows, kHeight);
            CorrectShotFrame(static_cast<std::uint32_t>(have) * kWidth * 2, image, have == kHeight);
        }
        Result result;
        const std::uint16_t* raw = image.GetBuffer(CRawShotImage::eRawFrame, 0);
        result.raw.assign(raw, raw + std::size_t(kWidth) * kHeight);
        const std::int32_t* sums = image.GetShotSums(0);
        result.sums = {sums[0], sums[1], sums[2]};
        const CBitMap32Buffer* mask = image.GetClippingMask();
        for (int y = 0; y < mask->GetHeight(); ++y)
            for (int x = 0; x < mask->GetWidth(); ++x)
                result.mask.push_back(mask->GetBit(y, x) ? 1 : 0);
        return result;
    }
};

TEST_F(ShotFrameBlocks, OneCallEqualsRowByRow) {
    for (const double angle : {0.0, 90.0}) {
        const Result whole = Correct(900, angle);
        const Result rows = Correct(1, angle);
        EXPECT_EQ(whole.raw, rows.raw) << angle;
        EXPECT_EQ(whole.sums, rows.sums) << angle;
        EXPECT_EQ(whole.mask, rows.mask) << angle;
        std::size_t marked = 0;
        for (auto bit : whole.mask)
            marked += bit;
        EXPECT_GT(marked, 10000u); // the clipped samples were marked, not only equal
    }
}

} // namespace shot_sample_kernel_test
