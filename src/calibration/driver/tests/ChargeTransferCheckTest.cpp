#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/ChargeTransferCheck.h"
#include "calibration/driver/tests/DefectFrames.h"

namespace charge_transfer_check_test {

using defect_frames::DefectRig;
using defect_frames::Frame;

TEST(RunningMedian7, HalfWidthShrinksTowardsTheEnds) {
    const double input[7] = {9, 0, 0, 5, 0, 0, 8};
    double output[7] = {};
    RunningMedian7(output, input, 7);
    EXPECT_EQ(std::vector<double>(output, output + 7), (std::vector<double>{9, 0, 0, 0, 0, 0, 8}));
    const double ramp[9] = {1, 5, 2, 8, 3, 9, 4, 7, 6};
    double smoothed[9] = {};
    RunningMedian7(smoothed, ramp, 9);
    EXPECT_EQ(std::vector<double>(smoothed, smoothed + 9), (std::vector<double>{1, 2, 3, 4, 5, 6, 6, 6, 6}));
}

// A 96 x 1100 sensor lit red: red 10000 at even rows and columns, greens 2000, blue 500; the
// green after the red of column pair b carries lag(b) x red.
class ChargeTransferCheck : public ::testing::Test {
protected:
    static constexpr int kWidth = 96, kHeight = 1100;
    DefectRig rig{kWidth, kHeight, 10, 8, 10, 4};
    CBlemish blemish{rig.calibration.get()};
    Frame frame{kWidth, kHeight, 8};
    std::string log;

    template <typename Lag>
    void Light(Lag lag) {
        frame.Bayer(10000, 2000, 2000, 500, 0);
        for (int y = 0; y < kHeight; y += 2)
            for (int b = 8; b + 1 < kWidth; b += 2)
                frame.at(b + 1, y) =
                    static_cast<std::uint16_t>(2000 + static_cast<int>(lag(b) * 10000.0 + 0.5));
    }
    bool Check() { return DetectBadHCTE(&log, &blemish, frame.samples.data(), kWidth); }
    // The report's lines: column, raw and smoothed estimates in millionths.
    std::vector<std::vector<int>> Report() {
        std::vector<std::vector<int>> lines;
        std::istringstream in(rig.calibration->reports["DetectBadHCTE.txt"]);
        int column = 0, raw = 0, smooth = 0;
        while (in >> column >> raw >> smooth)
            lines.push_back({column, raw, smooth});
        return lines;
    }
};

TEST_F(ChargeTransferCheck, AStepOfTheLagProfileFails) {
    Light([](int b) { return b < 50 ? 0.001 : 0.003; });
    EXPECT_FALSE(Check());
    EXPECT_NE(
        log.find(
            "DetectBadHCTE() max step(50)=0.00200 [0.00100 ... 0.00300] Failed (max step limit 0.001)!\n"),
        std::string::npos)
        << log;
    const auto lines = Report();
    ASSERT_EQ(lines.size(), 40u); // columns 10, 12, .. 88
    EXPECT_EQ(lines.front()[0], 10);
    EXPECT_EQ(lines.back()[0], 88);
    for (const auto& line : lines) {
        const int expected = line[0] < 50 ? 1000 : 3000;
        EXPECT_NEAR(line[1], expected, 1) << line[0];
        EXPECT_NEAR(line[2], expected, 1) << line[0];
    }
}

TEST_F(ChargeTransferCheck, OnePairStandingOutPasses) {
    Light([](int b) { return b == 60 ? 0.003 : 0.001; });
    EXPECT_TRUE(Check()) << log;
    EXPECT_EQ(log.find("Failed"), std::string::npos);
    EXPECT_FALSE(Report().empty());
}

TEST_F(ChargeTransferCheck, StepsAtTheMeetingColumnAreIgnored) {
    rig.calibration->sensorGeometry.columnMarkA = 50;
    Light([](int b) { return b < 50 ? 0.001 : 0.003; });
    EXPECT_TRUE(Check()) << log;
    EXPECT_NE(log.find(" [0.00100 ... 0.00100 | 0.00300 ... 0.00300]\n"), std::string::npos) << log;
}

TEST_F(ChargeTransferCheck, ABlockWithoutRedFailsWithoutAReport) {
    Light([](int) { return 0.001; });
    for (int y = 220; y < 340; y += 2)
        for (int b = 0; b < kWidth; b += 2)
            frame.at(b, y) = 0;
    EXPECT_FALSE(Check());
    EXPECT_EQ(rig.calibration->reports.count("DetectBadHCTE.txt"), 0u);
}

TEST_F(ChargeTransferCheck, ARedFrameSetsTheStatusOnly) {
    blemish.InitStateFor({0.001, 0, false, 2}, false, nullptr);
    Frame dark(kWidth, kHeight, 8);
    dark.Flat(0);
    ASSERT_TRUE(blemish.DetectBlemishes(nullptr, dark.samples.data(), kWidth, false, nullptr));
    Light([](int b) { return b < 50 ? 0.001 : 0.003; });
    EXPECT_FALSE(blemish.DetectBlemishes(&log, frame.samples.data(), kWidth, false, nullptr));
    EXPECT_EQ(blemish.State()->hcteStatus, 0);
    EXPECT_EQ(blemish.CountDefectColumns(false), 0);
    std::string report;
    EXPECT_FALSE(blemish.EvaluateBlemishes(&report));
    EXPECT_NE(report.find("HCTE status:                0\n"), std::string::npos);
}

} // namespace charge_transfer_check_test
