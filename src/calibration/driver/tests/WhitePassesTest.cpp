#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "testing/SimulatedBackSensor.h"

namespace white_passes_test {

// 68 x 68 blocks of 16 pixels over an active area of 1088 x 1088 (17 cells of 64 pixels).
constexpr int kSide = 1100, kMargin = 6, kBlocks = 68;

class WhitePasses : public CalibrationRig {
protected:
    CCameraCalibrationPC& SmallArea() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, kSide, kSide, kMargin, kMargin, kMargin, kMargin);
        cal.blockMap.across = cal.blockMap.down = kBlocks;
        cal.blockMap.states.reset(new std::uint8_t[kBlocks * kBlocks]());
        return cal;
    }
    // A flat light field of channel levels 30000, 40000, 40000, 50000, block (bx, by) scaled.
    void Field(int bx, int by, double factor) {
        static const int kLevels[4] = {30000, 40000, 40000, 50000};
        std::uint16_t* f = m_calibration->workFrame;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool inBlock = (x - kMargin) / 16 == bx && (y - kMargin) / 16 == by && x >= kMargin && y >= kMargin;
                const double v = kLevels[CCameraCalibration::BayerChannelIndex(x, y)] * (inBlock ? factor : 1.0);
                f[static_cast<std::size_t>(y) * kSide + x] = static_cast<std::uint16_t>(v + 0.5);
            }
    }
    bool Dirty(int bx, int by) const {
        const std::size_t b = static_cast<std::size_t>(by) * kBlocks + bx;
        return ((m_calibration->blockMap.dirty[b / 32] >> (31 - b % 32)) & 1u) != 0;
    }
};

TEST_F(WhitePasses, DirtyBlockThresholdsFollowEdgeDistancePassesAndExclusion) {
    struct Case {
        int bx, by;
        double factor;
        int pass;
        std::uint8_t state;  // bit 7 excluded, low bits the pass (+ 1) last found clean
        bool dirty;
    } cases[] = {
        // Inner blocks: 0.995 in the first pass, never below 0.99.
        {34, 34, 0.993, 0, 0, true},
        {34, 34, 0.997, 0, 0, false},
        {34, 34, 0.994, 3, 1, false},      // last clean in pass 0, three passes ago: 0.9935
        {34, 34, 0.993, 3, 1, true},
        {34, 34, 0.994, 3, 0x81, true},    // excluded: never lowered
        {34, 34, 0.992, 30, 0, false},     // lowered to its floor of 0.99
        {34, 34, 0.988, 30, 0, true},
        // Edge blocks: 0.004 less per block closer than 4, at least 0.98.
        {0, 34, 0.982, 0, 0, false},
        {0, 34, 0.978, 0, 0, true},
        {34, 67, 0.978, 0, 0, true},
        {2, 34, 0.989, 0, 0, false},       // 0.987
        {2, 34, 0.985, 0, 0, true},
        {3, 3, 0.993, 0, 0, false},        // 0.991
        {4, 34, 0.993, 0, 0, true},        // inner again
    };
    CCameraCalibrationPC& cal = SmallArea();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bx << "," << c.by << " x" << c.factor << " pass " << c.pass);
        std::fill(cal.blockMap.states.get(), cal.blockMap.states.get() + kBlocks * kBlocks, std::uint8_t{0});
        cal.blockMap.states[static_cast<std::size_t>(c.by) * kBlocks + c.bx] = c.state;
        cal.calibrationPass = static_cast<std::int16_t>(c.pass);
        Field(c.bx, c.by, c.factor);
        std::uint16_t levels[4] = {};
        cal.MarkDirtyBlocks(levels);
        EXPECT_EQ(Dirty(c.bx, c.by), c.dirty);
        int never = 0;
        EXPECT_EQ(cal.CountDirtyBlocks(&never), c.dirty ? 1 : 0);
        EXPECT_EQ(never, c.dirty && (c.state & 0x7F) == 0 ? 1 : 0);
        // The clean blocks' mean channel levels; a clean block remembers this pass.
        EXPECT_EQ(std::vector<int>(levels, levels + 4), (std::vector<int>{30000, 40000, 40000, 50000}));
        EXPECT_EQ(cal.blockMap.states[10 * kBlocks + 10], c.pass + 1);
    }
}

TEST_F(WhitePasses, BlockStatisticsHoldLevelsOrNoiseAndDrawTheMap) {
    CCameraCalibrationPC& cal = SmallArea();
    Field(34, 34, 0.9);
    cal.calibrationPass = 0;
    cal.MarkDirtyBlocks(nullptr);
    cal.UpdateBlockStatistics(1, false);
    const std::size_t clean = 10 * kBlocks + 10, dirty = 34 * kBlocks + 34;
    EXPECT_TRUE(cal.blockMap.statistics);
    EXPECT_EQ(cal.blockMap.levels[clean * 4 + 3], 50000);
    EXPECT_EQ(cal.blockMap.levels[dirty * 4 + 0], 27000);
    EXPECT_EQ(cal.blockMap.image[clean * 3], 255);  // levels limited to 255
    EXPECT_EQ(cal.blockMap.image[dirty * 3 + 0], 0xC0);
    EXPECT_EQ(cal.blockMap.image[dirty * 3 + 1], 0x80);
    // Noise: a flat block has none; bad pixels are left out.
    cal.workFrame[static_cast<std::size_t>(kMargin + 160) * kSide + kMargin + 160] = 60000;
    cal.SetBad(kMargin + 160, kMargin + 160, false);
    cal.workFrame[static_cast<std::size_t>(kMargin + 162) * kSide + kMargin + 176] = 30100;
    cal.UpdateBlockStatistics(0, true);
    EXPECT_TRUE(cal.blockMap.noiseShown);
    EXPECT_EQ(cal.blockMap.levels[clean * 4 + 0], 0);
    EXPECT_EQ(cal.blockMap.levels[(10 * kBlocks + 11) * 4 + 0], 13);  // one of 64 samples 100 higher: 12.5
    // The grey map against the dark frame's level.
    std::fill(cal.darkFrame, cal.darkFrame + cal.FrameSamples(), std::uint16_t{20000});
    cal.UpdateBlockStatistics(0, false);
    cal.DrawBlockMapImage();
    EXPECT_EQ(cal.blockMap.image[clean * 3], 255);        // (40000 - 20000) x 128 / 20000 + 128
    EXPECT_EQ(cal.blockMap.image[dirty * 3 + 2], 230);    // 36000
}

// White passes on a type-7 back whose light box the test drives.
class WhitePassShots : public CalibrationRig {
protected:
    CCameraCalibrationPC& Ready() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->SetAdcCodes(0, 50);
        m_sensor->Attach(*m_back, kBackLater);
        m_sensor->SetLightSource([this] {
            const double k = m_drift.empty() ? 1.0 : m_drift.front();
            if (!m_drift.empty()) m_drift.erase(m_drift.begin());
            return std::array<double, 6>{0, k, 0, 0, 0, 0};
        });
        cal.noBlackBox = 1;
        cal.integrationTime = 300;
        // Red, greens and blue at 20000, 30000 and 25000 counts.
        const double levels[4] = {20000, 30000, 30000, 25000};
        for (int b = 0; b < 4; ++b) m_sensor->SetResponse(b, 1, levels[b] / 300.0);
        return cal;
    }
    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    std::vector<double> m_drift;
};

TEST_F(WhitePassShots, ALaterPassWhoseLightDriftedIsShotAgainAndScaledToTheFirst) {
    CCameraCalibrationPC& cal = Ready();
    static std::vector<std::pair<int, std::string>> calls;
    calls.clear();
    cal.progressCallback = [](void*, int progress, const char* text) {
        if (text != nullptr) calls.emplace_back(progress, text);
        return false;
    };
    cal.calibrationPass = 0;
    ASSERT_TRUE(cal.CalibrationShot(100, 1000));
    EXPECT_EQ(m_sensor->ShotsTaken(), 1u);
    // The pass's titled steps: its start, the shot after the first quarter, then 80 %, 81 %
    // and 82 % + 1000 of the span.
    const std::vector<std::pair<int, std::string>> titled = {{100, "Calibration # 1"}, {350, "Shoot White # 1"},
                                                             {900, "Calibration # 1"}, {910, "Save White # 1"},
                                                             {1920, "Save White # 1"}};
    EXPECT_TRUE(std::search(calls.begin(), calls.end(), titled.begin(), titled.end()) != calls.end());
    cal.progressCallback = nullptr;
    EXPECT_EQ(LogLinesWith("Calibration # 1"), 1);
    EXPECT_EQ(LogLinesWith("Redo shot"), 0);
    EXPECT_EQ(LogLinesWith("RGGB Scale"), 0);
    EXPECT_EQ(LogLinesWith("Dirty Spots      = 0"), 1);
    EXPECT_NEAR(cal.referenceLevel[1], cal.exposureLevel[1], 1e-9);
    const std::array<std::uint16_t, 4> reference = cal.referenceRggb;
    EXPECT_LT(reference[0], reference[1]);
    EXPECT_LT(reference[3], reference[1]);

    // Second pass: the first shot is 1 % brighter on every channel (red 0.0031 of full scale,
    // green 0.0045), the retake 0.4 % (below 0.004 everywhere).
    cal.calibrationPass = 1;
    m_drift = {1.01, 1.004};
    ASSERT_TRUE(cal.CalibrationShot(0, 1000));
    EXPECT_EQ(m_sensor->ShotsTaken(), 3u);
    EXPECT_EQ(LogLinesWith("Redo shot 0 level = "), 1);
    EXPECT_EQ(LogLinesWith("RGGB Scale = 0.99"), 1);
    EXPECT_EQ(LogLinesWith("(0 spots was never clean)"), 1);
    // The levels are scaled back onto the first pass's light.
    EXPECT_NEAR(cal.exposureLevel[1], cal.referenceLevel[1], 0.0005);
    EXPECT_EQ(LogLinesWith("CalShot failed"), 0);
}

}  // namespace white_passes_test
