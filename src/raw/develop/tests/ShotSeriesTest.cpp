#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "raw/develop/ShotImageFinishing.h"
#include "raw/develop/ShotSeries.h"
#include "raw/develop/tests/MultiShotTestSupport.h"
#include "settings/CameraPreferences.h"

namespace shot_series_test {

class ShotSeriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCameraPreferences(&m_preferences);
        m_preferences.fRowCorrectionType = 0;
        m_preferences.fChargeTransferCorrection = false;
    }
    void TearDown() override { SetCameraPreferences(nullptr); }
    CCameraPreferences m_preferences;
};

void FillColours(TestShotImage& shot, std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    for (int r = 0; r < shot.image->GetHeight(); ++r)
        for (int j = 0; j < shot.image->GetWidth(); ++j)
            shot.Raw(r)[j] = SiteColour(r, j) == 0 ? red : SiteColour(r, j) == 1 ? green : blue;
}

TEST_F(ShotSeriesTest, LightCheckOfAMultiShotSeries) {
    struct Case {
        std::uint16_t first[3];
        std::uint16_t later[3];
        bool firstAccepted, laterAccepted;
    };
    const Case cases[] = {
        {{51, 51, 51}, {51, 51, 51}, true, true},
        {{50, 200, 200}, {50, 200, 200}, false, true},
        {{400, 400, 400}, {100, 101, 101}, true, false}, // exactly a quarter is too dark
        {{400, 400, 400}, {101, 101, 101}, true, true},
    };
    for (const Case& c : cases) {
        TestShotImage shot(24, 20);
        shot.image->SetShotMode(4);
        shot.image->BeginShot(0, 0);
        FillColours(shot, c.first[0], c.first[1], c.first[2]);
        EXPECT_EQ(ProcessReceivedShot(*shot.image), c.firstAccepted) << c.first[0];
        EXPECT_EQ(shot.image->GetShotSums(0)[0], c.first[0]);
        EXPECT_EQ(shot.image->GetShotSums(0)[1], c.first[1]);
        EXPECT_EQ(shot.image->GetBytesCorrected(), 0);
        shot.image->BeginShot(2, 0);
        FillColours(shot, c.later[0], c.later[1], c.later[2]);
        EXPECT_EQ(ProcessReceivedShot(*shot.image), c.laterAccepted) << c.later[0];
    }
}

TEST_F(ShotSeriesTest, BrightnessTestOfFlatFrames) {
    // Active height 64: two bands of 32 rows; rows rise or fall by a half per row (the strict
    // test asks the level's spread to follow the rows: cov / var(level) of at least 0.7).
    struct Case {
        int slope;
        bool loose, passes;
    };
    const Case cases[] = {{1, false, true}, {-1, false, false}, {-1, true, true}, {0, false, false}};
    for (const Case& c : cases) {
        TestShotImage shot(64, 72);
        shot.image->BeginShot(0, c.loose ? 2 : 3);
        for (int r = 0; r < 72; ++r)
            for (int j = 0; j < 64; ++j)
                shot.Raw(r)[j] = static_cast<std::uint16_t>(2000 + c.slope * r / 2);
        EXPECT_EQ(ProcessReceivedShot(*shot.image), c.passes) << c.slope << " " << c.loose;
    }
    // A band brighter than twice its left reference fails at once.
    TestShotImage shot(64, 72);
    shot.image->BeginShot(0, 2);
    for (int r = 0; r < 72; ++r)
        for (int j = 0; j < 64; ++j)
            shot.Raw(r)[j] = static_cast<std::uint16_t>(j < 20 ? 900 : 2000);
    EXPECT_FALSE(TestShotBrightness(*shot.image, true));
    // The level is the mean over the whole active row: a bright tail counts.
    for (int r = 0; r < 72; ++r)
        for (int j = 0; j < 64; ++j)
            shot.Raw(r)[j] = static_cast<std::uint16_t>(j >= 40 && j < 60 ? 4000 : 1200);
    EXPECT_FALSE(TestShotBrightness(*shot.image, true));
}

TEST_F(ShotSeriesTest, NoiseSeriesMeasuresOddShotsAndScalesLaterPairs) {
    TestShotImage shot(12, 12); // active 4 x 4
    CRawShotImage& image = *shot.image;
    std::vector<std::int32_t> accumulators(16, 777);
    image.SetOutput(reinterpret_cast<std::uint8_t*>(accumulators.data()));
    auto pair = [&](int index, int amplitude) {
        image.BeginShot(index, 4);
        double sum = 0, squares = 0;
        for (int r = 4; r < 8; ++r)
            for (int c = 4; c < 8; ++c) {
                const int v = ((r + c) & 1) ? amplitude : -amplitude;
                image.GetBuffer(CRawShotImage::eDarkFrame, r)[c] = static_cast<std::uint16_t>(v);
                sum += v;
                squares += double(v) * v;
            }
        image.GetNoiseSums()[0] = squares;
        image.GetNoiseSums()[1] = sum;
        image.SetBytesCorrected(12 * 12 * 2); // the transfer has been corrected already
        EXPECT_TRUE(ProcessReceivedShot(image));
    };
    pair(0, 5);
    EXPECT_EQ(accumulators[0], 777) << "even shots are not measured";
    pair(1, 10);
    const int sd1 = static_cast<int>(std::lround(std::sqrt(16.0 * 100 / 15)));
    EXPECT_EQ(image.GetNoiseLevel(), sd1);
    EXPECT_EQ(accumulators[0], -10);
    EXPECT_EQ(accumulators[1], 10);
    pair(3, 20);
    const int sd3 = static_cast<int>(std::lround(std::sqrt(16.0 * 400 / 15)));
    EXPECT_EQ(accumulators[0], -10 + (-20 * sd1) / sd3);
    EXPECT_EQ(image.GetNoiseLevel(), sd1);
    // A pair whose deviation rounds to 0 is added as it is.
    const std::int32_t beforeZero = accumulators[1];
    image.BeginShot(5, 4);
    for (int r = 4; r < 8; ++r)
        for (int c = 4; c < 8; ++c)
            image.GetBuffer(CRawShotImage::eDarkFrame, r)[c] = r == 4 && c == 5 ? 1 : 0;
    image.GetNoiseSums()[0] = 1;
    image.GetNoiseSums()[1] = 1;
    image.SetBytesCorrected(12 * 12 * 2);
    EXPECT_TRUE(ProcessReceivedShot(image));
    EXPECT_EQ(accumulators[1], beforeZero + 1);
    EXPECT_EQ(accumulators[0], -10 + (-20 * sd1) / sd3);

    // Six shots: s / 2 = 3 pairs.
    ASSERT_TRUE(FinishNoiseFrames(image, 0, nullptr));
    EXPECT_EQ(image.GetBuffer(CRawShotImage::eDarkFrame, 4)[5], (accumulators[1] + 1) / 3);
    EXPECT_EQ(image.GetBuffer(CRawShotImage::eDarkFrame, 4)[4], 0);
    // Shot 0 alone: nothing to divide by.
    image.BeginShot(0, 4);
    EXPECT_FALSE(FinishNoiseFrames(image, 0, nullptr));
}

TEST_F(ShotSeriesTest, ASingleDarkShotBecomesTheDarkFrame) {
    TestShotImage shot(40, 40);
    CRawShotImage& image = *shot.image;
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c)
            shot.Raw(r)[c] = static_cast<std::uint16_t>(((r + c) & 1) ? 110 : 90);
    // The corner quarter-disc, defects and out-of-range values are left out of the noise.
    shot.Raw(0)[0] = 30000;
    shot.Raw(20)[20] = 25000;
    image.MarkDefective(30, 30);
    shot.Raw(30)[30] = 5000;
    ASSERT_TRUE(FinishNoiseFrames(image, 4, nullptr));
    EXPECT_EQ(image.GetBuffer(CRawShotImage::eDarkFrame, 5)[6], 110);
    EXPECT_EQ(image.GetNoiseMean(), 0);
    EXPECT_EQ(image.GetNoiseLevel(), 10);
    EXPECT_EQ(image.GetSensorCorrection().darkFrame, image.GetBuffer(CRawShotImage::eDarkFrame, 0));
}

TEST_F(ShotSeriesTest, ShotImageFinishingNeedsASwitchAndItsWorkRows) {
    TestShotImage shot(24, 20);
    CRawShotImage& image = *shot.image;
    image.SetShotMode(4);
    const int w = image.GetDevelopedWidth(), h = image.GetDevelopedHeight();
    std::vector<std::uint16_t> developed(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < developed.size(); ++i)
        developed[i] = static_cast<std::uint16_t>(3000 + (i * 7919) % 4000);
    const std::vector<std::uint16_t> before = developed;
    std::vector<std::uint8_t> work(ShotImageFinishingWorkBytes(image));
    m_preferences.fMultiShotSharpening = false;
    m_preferences.fMultiShotLab = false;
    EXPECT_TRUE(FinishShotImage(image, developed.data(), work.data(), work.size(), nullptr));
    EXPECT_EQ(developed, before);
    m_preferences.fMultiShotSharpening = true;
    EXPECT_TRUE(FinishShotImage(image, developed.data(), work.data(), 10 * 2 * w - 1, nullptr));
    EXPECT_EQ(developed, before);
    EXPECT_TRUE(FinishShotImage(image, developed.data(), work.data(), work.size(), nullptr));
    EXPECT_NE(developed, before);
    EXPECT_FALSE(FinishShotImageSmooth(image, developed.data(), work.data(), 10, nullptr));
}

TEST_F(ShotSeriesTest, DarkNoiseStatisticsAndChromaThresholds) {
    TestShotImage shot(12, 12);
    CRawShotImage& image = *shot.image;
    for (int r = 4; r < 8; ++r)
        for (int c = 4; c < 8; ++c)
            image.GetBuffer(CRawShotImage::eDarkFrame, r)[c] = static_cast<std::uint16_t>(100 + 10 * (r & 1) + c);
    MeasureDarkNoise(image, true);
    EXPECT_EQ(image.GetNoiseMean(), 100 + 5 + 5);
    MeasureDarkNoise(image, false);
    EXPECT_EQ(image.GetNoiseMean(), 110);
    EXPECT_EQ(image.GetNoiseLevel(), static_cast<int>(std::sqrt(4 * 25.0 / 3)));

    struct Case {
        int noise;
        bool on, applies;
        int low, high;
    };
    const Case cases[] = {{16, true, true, 32, 128}, {400, true, true, 50, 200}, {0, true, false, 0, 0},
                          {16, false, false, 0, 0}};
    for (const Case& c : cases) {
        image.SetNoiseStatistics(0, static_cast<std::uint16_t>(c.noise));
        m_preferences.fMultiShotDarkChroma = c.on;
        std::uint16_t low = 0, high = 0;
        EXPECT_EQ(GetDarkChromaThresholds(image, low, high), c.applies) << c.noise;
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
    }
}

} // namespace shot_series_test
