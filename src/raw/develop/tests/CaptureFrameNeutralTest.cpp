#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/RawColorCorrection.h"

#include "raw/develop/CaptureFrame.h"

namespace capture_frame_neutral_test {

// A 20 x 16 frame with margins of 4 (sensor type 7): active columns 4..15, rows 4..11.
TEST(CaptureFrameNeutral, PreviewPointsMapThroughTheRotation) {
    CCaptureFrame frame(20, 16);
    ASSERT_TRUE(frame.SetupSensor(7, 0, false, false));
    struct Case {
        int rotation;
        double fx, fy;
        int column, row;
    };
    for (const Case& c : {Case{0, 0.5, 0.25, 10, 6}, Case{90, 0.5, 0.25, 7, 8}, Case{180, 0.5, 0.25, 10, 10},
                          Case{270, 0.5, 0.25, 13, 8}, Case{0, 0.99, 0.99, 15, 11}, Case{45, 0.5, 0.25, 10, 6}}) {
        frame.TurnTo(c.rotation);
        int column = -1, row = -1;
        frame.MapPreviewPoint(c.fx, c.fy, column, row);
        EXPECT_EQ(column, c.column) << c.rotation << " " << c.fx;
        EXPECT_EQ(row, c.row) << c.rotation << " " << c.fx;
    }
}

TEST(CaptureFrameNeutral, MeasuredGainsMakeTheBlockNeutral) {
    CCaptureFrame frame(20, 16);
    ASSERT_TRUE(frame.SetupSensor(7, 0, false, false));
    // Reds 1000, greens 2000, blues 500.
    std::vector<std::uint16_t> raw(20 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            raw[y * 20 + x] = (y % 2 == 0 && x % 2 == 0) ? 1000 : (y % 2 == 1 && x % 2 == 1) ? 500 : 2000;
    frame.SetRawPlane(raw.data());
    for (int rotation : {0, 90, 180, 270}) {
        frame.TurnTo(rotation);
        std::array<double, 3> gains{};
        ASSERT_TRUE(frame.MeasureNeutral(0.3, 0.6, gains));
        EXPECT_EQ(gains, (std::array<double, 3>{2.0, 1.0, 4.0})) << rotation;
    }
}

TEST(CaptureFrameNeutral, ToneValuesGoThroughTheCurveAndBackWithinRange) {
    CCaptureFrame frame(20, 16);
    for (double v : {-0.1, 0.3, 1.2}) {
        EXPECT_EQ(frame.GetLinearValue(v), v);
        EXPECT_EQ(frame.GetToneValue(v), v);
    }
    auto correction = CRawColorCorrection::Create(4, 0, 5000, 50);
    ASSERT_NE(correction, nullptr);
    frame.SetRawColorCorrection(std::move(correction));
    EXPECT_EQ(frame.GetLinearValue(-0.1), 0.0);
    EXPECT_EQ(frame.GetLinearValue(1.2), 1.0);
    for (double v : {0.05, 0.3, 0.8}) {
        EXPECT_NE(frame.GetToneValue(v), v);
        EXPECT_NEAR(frame.GetLinearValue(frame.GetToneValue(v)), v, 1e-3) << v;
    }
}

} // namespace capture_frame_neutral_test
