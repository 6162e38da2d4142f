#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pipeline/RawColorCorrection.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/develop/DevelopRawImage.h"
#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "raw/develop/ShotSeries.h"
#include "raw/develop/tests/DevelopTestSupport.h"
#include "raw/develop/tests/MultiShotTestSupport.h"
#include "settings/CameraPreferences.h"

namespace multi_shot_end_to_end_test {

class MultiShotEndToEnd : public RawDevelopTest {
protected:
    void SetUp() override {
        RawDevelopTest::SetUp();
        m_preferences.fRowCorrectionType = 0;
        m_preferences.fChargeTransferCorrection = false;
    }
};

// Shot k of the series with its levels scaled by `scale` (the light of the shot).
void SampleScaled(TestShotImage& shot, const std::vector<std::uint16_t>& scene, int w, int h, int x, int y,
                  double scale) {
    SampleShot(shot, scene, w, h, x, y);
    for (int r = 0; r < shot.image->GetHeight(); ++r)
        for (int j = 0; j < shot.image->GetWidth(); ++j)
            shot.Raw(r)[j] = static_cast<std::uint16_t>(shot.Raw(r)[j] * scale);
}

TEST_F(MultiShotEndToEnd, FourShotsOfASceneThroughTheShotImageAndTheDevelopment) {
    constexpr int kWidth = 72, kHeight = 56;
    for (int rotation : {0, 90}) {
        TestShotImage shot(kWidth, kHeight);
        CRawShotImage& image = *shot.image;
        image.SetShotMode(4);
        image.TurnTo(rotation);
        const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
        const int cw = image.GetDevelopedWidth(0, true), ch = image.GetDevelopedHeight(0, true);
        std::vector<std::uint16_t> developed(static_cast<std::size_t>(cw) * ch * 3, 0xFFFF);
        image.AttachDevelopedImage(developed.data());
        const std::vector<std::uint16_t> scene = SmoothScene(w, h);
        CMultiShotComposite positions(1, true, false);
        const double light[4] = {1.0, 1.02, 0.97, 1.01};
        for (int k = 0; k < 4; ++k) {
            image.BeginShot(k, 0);
            ASSERT_TRUE(PrepareShotAssembly(image)) << k;
            SampleScaled(shot, scene, w, h, positions.m_positions[k].column, positions.m_positions[k].row, light[k]);
            CorrectShotFrame(static_cast<std::uint32_t>(kWidth * kHeight), image, false);
            EXPECT_TRUE(ProcessReceivedShot(image)) << k;
        }
        CMultiShotComposite* composite = image.GetMultiShotComposite();
        ASSERT_NE(composite, nullptr);
        EXPECT_EQ(composite->m_shotsPlaced, 4);
        double worst = 0;
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                const int cx = rotation == 90 ? cw - 1 - y : x;
                const int cy = rotation == 90 ? x : y;
                if (cx < 1 || cx >= cw - 1 || cy < 1 || cy >= ch - 1)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    const double expected = scene[(static_cast<std::size_t>(y) * w + x) * 3 + c];
                    const double got = developed[(static_cast<std::size_t>(cy) * cw + cx) * 3 + c];
                    worst = std::max(worst, std::fabs(got - expected) / expected);
                }
            }
        EXPECT_LT(worst, 0.01) << "rotation " << rotation;

        // The composite developed as a four-shot record of camera type 3: the gain road.
        auto correction = CRawColorCorrection::Create(3, 0, 5000.0, 0);
        ASSERT_TRUE(correction);
        correction->m_override = CRawColorCorrection::eOverrideNoCorrection;
        std::vector<std::uint16_t> samples = developed;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, cw, ch), CXRect(0, 0, cw, ch));
        record.m_samplesPerPixel = 3;
        record.m_captureMode = 4;
        record.m_cameraType = 3;
        record.m_colorCorrection = correction.get();
        std::vector<std::uint16_t> output(static_cast<std::size_t>(cw) * ch * 3);
        ASSERT_TRUE(DevelopRawImage(output.data(), record, nullptr, 0, 0, 0, nullptr, 0, cw, ch, nullptr, 0));
        for (int c = 0; c < 3; ++c) {
            double sceneMean = 0, outputMean = 0;
            for (std::size_t i = static_cast<std::size_t>(c); i < scene.size(); i += 3)
                sceneMean += scene[i];
            for (std::size_t i = static_cast<std::size_t>(c); i < output.size(); i += 3)
                outputMean += output[i];
            sceneMean /= static_cast<double>(scene.size() / 3);
            outputMean /= static_cast<double>(output.size() / 3);
            EXPECT_NEAR(outputMean, sceneMean, sceneMean * 0.01) << "rotation " << rotation << " channel " << c;
        }
    }
}

// A four-shot record of camera type 3 takes the gain road: white balance gains, the zipper
// filter and the sharpening of the luminance (red, without a Lab object), then the final factor.
TEST_F(MultiShotEndToEnd, AFourShotRecordIsGainedFilteredAndSharpenedToTheSample) {
    constexpr int kW = 20, kH = 16;
    m_preferences.fMultiShotLab = false;
    std::vector<std::uint16_t> scene(static_cast<std::size_t>(kW) * kH * 3);
    for (std::size_t i = 0; i < scene.size(); i += 3) {
        scene[i] = 1000;
        scene[i + 1] = 2000;
        scene[i + 2] = 3000;
    }
    auto red = [](std::vector<std::uint16_t>& image, int x, int y) -> std::uint16_t& {
        return image[(static_cast<std::size_t>(y) * kW + x) * 3];
    };
    // A valley between two peaks along row 8 (L2 < L1 > c < R1 > R2), and a missing blue.
    red(scene, 9, 8) = 1400;
    red(scene, 10, 8) = 600;
    red(scene, 11, 8) = 1400;
    scene[2] = 0xFFFF;
    // Red expected after the finishing: the valley becomes (L1 + 2c + R1) / 4 = 1000 in the
    // filtered ring, then (1024 c - 32 axial + diagonal) / 900 around it.
    std::vector<std::uint16_t> sharpened(static_cast<std::size_t>(kW) * kH, 1000);
    auto at = [&](int x, int y) -> std::uint16_t& { return sharpened[static_cast<std::size_t>(y) * kW + x]; };
    at(8, 8) = at(12, 8) = 985;
    at(9, 8) = at(11, 8) = 1455;
    at(10, 8) = 971;
    for (int y : {7, 9})
        at(9, y) = at(11, y) = 985;

    struct Case {
        const char* name;
        bool sharpen;
        double whiteBalance[3];
        double factor; // the final factor, 1 when no gain is below 1
    };
    const Case cases[] = {
        {"sharpened", true, {1.0, 2.0, 2.5}, 1.0},
        {"smallest gain below 1", true, {0.5, 1.0, 1.25}, 0.5},
        {"sharpening off", false, {1.0, 2.0, 2.5}, 1.0},
    };
    for (const Case& c : cases) {
        m_preferences.fMultiShotSharpening = c.sharpen;
        std::vector<std::uint16_t> samples = scene;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, kW, kH), CXRect(0, 0, kW, kH));
        record.m_samplesPerPixel = 3;
        record.m_captureMode = 4;
        record.m_cameraType = 3;
        std::copy(c.whiteBalance, c.whiteBalance + 3, record.m_whiteBalance);
        std::vector<std::uint16_t> output(scene.size());
        ASSERT_TRUE(DevelopRawImage(output.data(), record, nullptr, 0, 0, 0, nullptr, 0, kW, kH, nullptr, 0)) << c.name;
        auto final = [&](double v) { return static_cast<std::uint16_t>(v * c.factor); };
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const std::uint16_t* p = &output[(static_cast<std::size_t>(y) * kW + x) * 3];
                if (x == 0 && y == 0) {
                    for (int k = 0; k < 3; ++k)
                        EXPECT_EQ(p[k], final(0xFFFF)) << c.name << ": a missing sample marks the whole pixel";
                    continue;
                }
                const std::uint16_t expectedRed = c.sharpen ? at(x, y) : red(scene, x, y);
                ASSERT_EQ(p[0], final(expectedRed)) << c.name << " red at " << x << "," << y;
                ASSERT_EQ(p[1], final(4000)) << c.name << " green at " << x << "," << y;
                ASSERT_EQ(p[2], final(7500)) << c.name << " blue at " << x << "," << y;
            }
    }
}

// A sixteen-shot record whose finishing method is 1 takes the smooth finishing: a bright pixel
// is blurred by (1 2 1) / 4 along the row and then down the column, and the blurred patch is
// sharpened by 3c - 2 ((3c + 2 axial + diagonal) / 15).
TEST_F(MultiShotEndToEnd, ASixteenShotRecordOfMethodOneIsSmoothedAndSharpenedToTheSample) {
    constexpr int kW = 24, kH = 24, kX = 12, kY = 11;
    m_preferences.fMultiShotLab = false;
    std::vector<std::uint16_t> scene(static_cast<std::size_t>(kW) * kH * 3);
    for (std::size_t i = 0; i < scene.size(); i += 3) {
        scene[i] = 1000;
        scene[i + 1] = 2000;
        scene[i + 2] = 3000;
    }
    scene[(static_cast<std::size_t>(kY) * kW + kX) * 3] = 1800;
    // Red by the distance (|dx|, |dy|) from the bright pixel, 1000 beyond two.
    const std::uint16_t near[3][3] = {{1388, 1154, 960}, {1154, 1050, 974}, {960, 974, 994}};
    auto develop = [&](std::uint8_t method) {
        m_preferences.fSixteenShotFinishing = method;
        std::vector<std::uint16_t> samples = scene;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, kW, kH), CXRect(0, 0, kW, kH));
        record.m_samplesPerPixel = 3;
        record.m_captureMode = 16;
        record.m_cameraType = 3;
        std::vector<std::uint16_t> output(scene.size());
        EXPECT_TRUE(DevelopRawImage(output.data(), record, nullptr, 0, 0, 0, nullptr, 0, kW, kH, nullptr, 0));
        return output;
    };
    const std::vector<std::uint16_t> smooth = develop(1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int dx = std::abs(x - kX), dy = std::abs(y - kY);
            const std::uint16_t* p = &smooth[(static_cast<std::size_t>(y) * kW + x) * 3];
            ASSERT_EQ(p[0], dx <= 2 && dy <= 2 ? near[dy][dx] : 1000) << "red at " << x << "," << y;
            ASSERT_EQ(p[1], 2000) << "green at " << x << "," << y;
            ASSERT_EQ(p[2], 3000) << "blue at " << x << "," << y;
        }
    // Method 0 finishes a sixteen-shot with the four-shot finishing's sixteen-shot rules.
    const std::vector<std::uint16_t> plain = develop(0);
    EXPECT_NE(plain[(static_cast<std::size_t>(kY) * kW + kX) * 3], 1388);
}

} // namespace multi_shot_end_to_end_test
