#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/DefectScanKernels.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "testing/SimulatedBackSensor.h"

namespace defect_scan_test {

constexpr int kWidth = 400, kHeight = 300;

// A type-7 back with CCD type 4 over a small readout: [0.001 V] is 93 counts.
class DefectScan : public CalibrationRig {
protected:
    CCameraCalibrationPC& Calibration() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, kWidth, kHeight, 10, 12, 10, 12);
        InitBlemishState(&cal.blemishState, 4, &cal);
        if (!cal.dynamicColumnSteps) cal.dynamicColumnSteps.reset(new std::int16_t[kWidth]());
        return cal;
    }
    static std::vector<std::uint16_t> Flat(std::uint16_t level) {
        return std::vector<std::uint16_t>(std::size_t(kWidth) * kHeight, level);
    }
    static void AddToColumn(std::vector<std::uint16_t>& shot, int column, int delta) {
        for (int y = 0; y < kHeight; ++y) shot[std::size_t(y) * kWidth + column] += delta;
    }
    int BadInColumn(int column) const {
        int n = 0;
        for (int y = 0; y < kHeight; ++y) n += m_calibration->IsBadPixel(column, y);
        return n;
    }
    int BadPixels() const {
        int n = 0;
        for (int x = 0; x < kWidth; ++x) n += BadInColumn(x);
        return n;
    }
};

TEST_F(DefectScan, TheZeroShotMarksNothing) {
    CCameraCalibrationPC& cal = Calibration();
    std::vector<std::uint16_t> shot = Flat(0);
    shot[std::size_t(50) * kWidth + 50] = 60000;
    EXPECT_EQ(cal.DetectDefects(shot.data(), -17, nullptr, false), 0);
    EXPECT_EQ(BadPixels(), 0);
    EXPECT_EQ(cal.DetectDefects(shot.data(), 42, nullptr, false), 0);
}

TEST_F(DefectScan, ABrightColumnInADarkShotIsMarkedFromNinetyEightCountsUp) {
    for (const int delta : {97, 98}) {
        SCOPED_TRACE(delta);
        CCameraCalibrationPC& cal = Calibration();
        std::vector<std::uint16_t> shot = Flat(1000);
        AddToColumn(shot, 200, delta);
        const int marked = cal.DetectDefects(shot.data(), -1, nullptr, false);
        const bool bright = delta == 98;
        EXPECT_EQ(marked, bright ? kHeight : 0);
        EXPECT_EQ(cal.columnStates[200], bright ? 2 : 0);
        EXPECT_EQ(cal.blemishState.counters[0], bright ? 1 : 0);
        EXPECT_EQ(LogLinesWith("Bright Col in dark(200) (w=1098 a=1004 d=93)"), bright ? 1 : 0);
        EXPECT_EQ(BadPixels(), bright ? kHeight : 0);
        m_calibration.reset();
    }
}

TEST_F(DefectScan, AStepColumnIsADynamicCandidateThatTheRecheckConfirms) {
    CCameraCalibrationPC& cal = Calibration();
    std::vector<std::uint16_t> shot = Flat(1000);
    AddToColumn(shot, 200, 98);
    std::vector<std::uint16_t> steps(kWidth, 0);
    EXPECT_EQ(cal.DetectDefects(shot.data(), -1, steps.data(), false), 0);
    EXPECT_EQ(LogLinesWith("Dynamic column candidate (200) (w=1098 a=1004 d=93 step=98)"), 1);
    EXPECT_EQ(steps[200], 98);
    EXPECT_EQ(cal.columnStates[200], 0);
    EXPECT_EQ(BadPixels(), 0);

    EXPECT_EQ(cal.DetectDefects(shot.data(), -18, steps.data(), false), 0);
    EXPECT_EQ(LogLinesWith("Dynamic column detected (200)"), 1);
    EXPECT_EQ(cal.dynamicColumnSteps[200], 98);
    EXPECT_EQ(steps[200], 0);
    EXPECT_EQ(BadPixels(), 0);

    // A re-check shot in which the step has gone is no longer confirmed nor bright.
    std::vector<std::uint16_t> stepsAgain(kWidth, 0);
    stepsAgain[100] = 98;
    const std::vector<std::uint16_t> flat = Flat(1000);
    std::vector<std::uint16_t> copy = flat;
    EXPECT_EQ(cal.DetectDefects(copy.data(), -18, stepsAgain.data(), false), 0);
    EXPECT_EQ(LogLinesWith("Dynamic column detected (100)"), 0);
    EXPECT_EQ(cal.columnStates[100], 0);
}

TEST_F(DefectScan, TwelveHotPixelsInOneColumnMakeABadColumnOverTwoColumnsABadSpot) {
    {
        CCameraCalibrationPC& cal = Calibration();
        std::vector<std::uint16_t> shot = Flat(1000);
        for (int y = 100; y < 112; ++y) shot[std::size_t(y) * kWidth + 150] = 2000;
        EXPECT_EQ(cal.DetectDefects(shot.data(), -1, nullptr, false), kHeight);
        EXPECT_EQ(LogLinesWith("Changed to bad column(150)"), 1);
        EXPECT_EQ(cal.columnStates[150], 1);
        EXPECT_EQ(cal.blemishState.counters[0], 1);
        EXPECT_EQ(cal.blemishState.badSpots, 0);
        EXPECT_EQ(BadInColumn(150), kHeight);
        m_calibration.reset();
    }
    {
        CCameraCalibrationPC& cal = Calibration();
        std::vector<std::uint16_t> shot = Flat(1000);
        for (int y = 100; y < 106; ++y)
            for (int x = 150; x < 152; ++x) shot[std::size_t(y) * kWidth + x] = 2000;
        EXPECT_EQ(cal.DetectDefects(shot.data(), -1, nullptr, false), 12);
        EXPECT_EQ(LogLinesWith("Changed to bad column"), 0);
        EXPECT_EQ(cal.blemishState.badSpots, 1);
        EXPECT_EQ(cal.blemishState.counters[2], 12);
        EXPECT_EQ(cal.columnStates[150] + cal.columnStates[151], 0);
        // The cluster's pixels were replaced by their neighbourhood in the shot.
        EXPECT_EQ(shot[std::size_t(102) * kWidth + 150], 1000);
        m_calibration.reset();
    }
    {
        // Small clusters count as clusters; a lone pixel only as a pixel.
        CCameraCalibrationPC& cal = Calibration();
        std::vector<std::uint16_t> shot = Flat(1000);
        shot[std::size_t(60) * kWidth + 60] = shot[std::size_t(61) * kWidth + 61] = 3000;
        shot[std::size_t(200) * kWidth + 300] = 3000;
        EXPECT_EQ(cal.DetectDefects(shot.data(), -1, nullptr, false), 3);
        EXPECT_EQ(LogLinesWith("Cluster(60,60) 2"), 1);
        EXPECT_EQ(cal.blemishState.counters[3], 1);
        EXPECT_EQ(cal.blemishState.counters[2], 3);
        // The long dark shot uses 2000 counts: these pixels are only 2000 above.
        m_calibration.reset();
        CCameraCalibrationPC& longDark = Calibration();
        std::vector<std::uint16_t> again = Flat(1000);
        again[std::size_t(200) * kWidth + 300] = 3000;
        again[std::size_t(100) * kWidth + 100] = 3001;
        EXPECT_EQ(longDark.DetectDefects(again.data(), -14, nullptr, false), 1);
        EXPECT_TRUE(longDark.IsBadPixel(100, 100));
        EXPECT_EQ(longDark.blemishState.counters[13], 1);
    }
}

TEST_F(DefectScan, OnlyTheFirstHundredMessagesOfACallAreWritten) {
    CCameraCalibrationPC& cal = Calibration();
    std::vector<std::uint16_t> shot = Flat(1000);
    for (int x = 20; x < kWidth - 20; x += 2) AddToColumn(shot, x, 400);
    cal.DetectDefects(shot.data(), -1, nullptr, false);
    int columns = 0;
    for (int x = 0; x < kWidth; ++x) columns += cal.columnStates[x] == 2;
    EXPECT_GT(columns, 150);
    EXPECT_EQ(cal.blemishState.counters[0], columns);
    EXPECT_EQ(LogLinesWith("Bright Col in dark("), 100);
    EXPECT_EQ(cal.blemishState.tooClose, 1);
}

TEST_F(DefectScan, ColouredLightColumnsOnATypeSevenBack) {
    struct Case {
        int delta;
        const char* message;
        int kind;
        int bad;
        int counter;
    } cases[] = {
        {-300, "Dark Col in red(", 9, 0, 0},
        {-800, "Dark Col in red(", 1, kHeight, 1},
        {800, "Bright Col in red(", 1, kHeight, 1},
        {700, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        CCameraCalibrationPC& cal = Calibration();
        std::vector<std::uint16_t> shot = Flat(20000);
        AddToColumn(shot, 201, c.delta);
        cal.DetectDefects(shot.data(), 1, nullptr, false);
        EXPECT_EQ(cal.columnStates[201], c.kind);
        EXPECT_EQ(BadInColumn(201), c.bad);
        EXPECT_EQ(cal.blemishState.counters[12], c.counter);
        EXPECT_EQ(LogLinesWith("  Not registered!"), c.kind == 9 ? 1 : 0);
        if (c.message != nullptr) {
            EXPECT_EQ(LogLinesWith(c.message), 1);
        }
        m_calibration.reset();
    }
}

TEST_F(DefectScan, GreenShotDeadBrightAndDarkColumnsAndPixels) {
    CCameraCalibrationPC& cal = Calibration();
    std::vector<std::uint16_t> shot = Flat(20000);
    // A column dark in 256 rows (a wrapping 8-bit count would miss it), a bright column, a
    // dark column, a hot and a cold pixel.
    for (int y = 10; y < 266; ++y) shot[std::size_t(y) * kWidth + 100] = 500;
    AddToColumn(shot, 250, 1000);
    AddToColumn(shot, 300, -1000);
    shot[std::size_t(150) * kWidth + 50] = 23000;
    shot[std::size_t(160) * kWidth + 60] = 15000;
    EXPECT_GT(cal.DetectDefects(shot.data(), 0, nullptr, false), 0);
    EXPECT_EQ(LogLinesWith("Dead Col(100) (n=255)"), 1);
    EXPECT_EQ(cal.columnStates[100], 6);
    EXPECT_EQ(cal.columnStates[250], 1);
    EXPECT_EQ(cal.columnStates[300], 1);
    EXPECT_EQ(cal.blemishState.counters[4], 1);
    EXPECT_EQ(cal.blemishState.counters[5], 1);
    EXPECT_EQ(cal.blemishState.counters[6], 1);
    EXPECT_TRUE(cal.IsBadPixel(50, 150));
    EXPECT_TRUE(cal.IsBadPixel(60, 160));
    EXPECT_EQ(cal.blemishState.counters[7], 1);
    EXPECT_EQ(cal.blemishState.counters[8], 1);
}

TEST_F(DefectScan, SensorKindsEightAndNineGoToTheStationDetector) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 8);
    UseSmallGeometry(cal, kWidth, kHeight, 10, 12, 10, 12);
    InitBlemishState(&cal.blemishState, 8, &cal);
    std::vector<std::uint16_t> shot = Flat(1000);
    shot[std::size_t(100) * kWidth + 100] = 6000;
    const std::size_t lines = cal.LogLines().size();
    EXPECT_EQ(cal.DetectDefects(shot.data(), -1, nullptr, false), 1);
    EXPECT_EQ(cal.LogLines().size(), lines + 1);
    EXPECT_TRUE(cal.IsBadPixel(100, 100));
    // Its report writes the detector's map.
    EXPECT_TRUE(cal.ReportBlemishStatus());
    EXPECT_FALSE(ReadItem("blemMap.raw").empty());
    // Without the detector the same sensor is scanned here.
    InitBlemishState(&cal.blemishState, 8, nullptr);
    cal.blemishState.detector.reset();
    cal.ClearDefects();
    EXPECT_EQ(cal.DetectDefects(shot.data(), -1, nullptr, false), 1);
    EXPECT_EQ(cal.blemishState.counters[2], 1);
}

// The readouts of the simulated back with planted defects, through Shoot.
TEST_F(DefectScan, TheSimulatedBacksDarkAndGreenShotsMarkThePlantedDefects) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
    const int left = layout.left, top = layout.top;
    CSimulatedBackSensor sensor(layout);
    sensor.SetAdcCodes(0, 50);
    const int hotX = left + 301, hotY = top + 401, columnX = left + 1001;
    sensor.AddHotPixel(hotX, hotY);
    sensor.AddBrightColumn(columnX);
    sensor.Attach(*m_back, kBackLater);
    cal.noBlackBox = 1;
    InitBlemishState(&cal.blemishState, 4, &cal);
    cal.integrationTime = 200;
    ASSERT_TRUE(cal.Shoot(-7, 0, 1000, false, false, nullptr));
    EXPECT_GT(cal.DetectDefects(cal.workFrame, -1, nullptr, false), 0);
    EXPECT_TRUE(cal.IsBadPixel(hotX, hotY));
    EXPECT_EQ(cal.columnStates[columnX], 2);
    EXPECT_EQ(cal.blemishState.counters[2], 1);

    // The green shot marks the hot pixel again (already marked) and nothing else new.
    InitBlemishState(&cal.blemishState, 4, &cal);
    cal.ClearDefects();
    const float levels[6] = {0, 100, 150, 80, 0, 0};
    cal.SetLightLevels(levels);
    sensor.SetLights({0, 100, 150, 80, 0, 0});
    ASSERT_TRUE(cal.Shoot(-7, 0, 1000, false, false, nullptr));
    EXPECT_GT(cal.DetectDefects(cal.workFrame, 0, nullptr, false), 0);
    EXPECT_TRUE(cal.IsBadPixel(hotX, hotY));
    EXPECT_NE(cal.columnStates[columnX], 0);
    EXPECT_EQ(cal.blemishState.counters[7], 1);
}


// The sliding class means equal plain sums over each pixel's own column window, bit for bit,
// for both row parities, odd and even windows and bounds, and a window as wide as the row.
TEST(DefectScanKernels, ClassWindowMeansMatchPlainSumsOnRandomSums) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> value(0, 300u * 65535u);
    const int width = 97;
    std::vector<std::uint32_t> even(width), odd(width);
    for (int i = 0; i < width; ++i) even[i] = value(random), odd[i] = value(random);
    const double inverse[2][3] = {{1.0 / 7, 1.0 / 15, 1.0 / 9}, {1.0 / 8, 1.0 / 16, 1.0 / 7}};
    struct Case { int left, right, window, black; };
    for (const Case k : {Case{0, 97, 11, 0}, Case{3, 90, 10, 1234}, Case{4, 61, 57, 17}, Case{5, 40, 35, 9},
                         Case{2, 80, 1, 3}, Case{6, 97, 20, 5}, Case{1, 96, 16, 7}, Case{8, 95, 13, 2},
                         Case{7, 97, 9, 0}, Case{0, 96, 14, 40}}) {
        for (int rowParity = 0; rowParity < 2; ++rowParity) {
            std::vector<float> mean(width, -1.0f);
            BayerClassWindowMeans(even.data(), odd.data(), k.left, k.right, k.window, rowParity, inverse, k.black,
                                  mean.data());
            for (int c = k.left; c < k.right; ++c) {
                const int start = std::clamp(c - k.window / 2, k.left, k.right - k.window);
                std::uint64_t classSum[3] = {};
                for (int j = start; j < start + k.window; ++j) classSum[j & 1] += even[j], classSum[(j & 1) + 1] += odd[j];
                const int cls = (c & 1) + rowParity;
                const float expected =
                    static_cast<float>(static_cast<double>(classSum[cls]) * inverse[start & 1][cls] - k.black);
                ASSERT_EQ(mean[c], expected) << "column " << c << " row parity " << rowParity << " window " << k.window;
            }
        }
    }
}

// Everything a scan leaves behind: its result, the marked pixels, column kinds, counters, log
// and the shot with its clusters replaced.
struct ScanOutcome {
    int result = 0;
    std::vector<std::uint32_t> bits;
    std::vector<std::uint8_t> columns;
    std::array<std::int32_t, 14> counters{};
    int badSpots = 0, columnChanged = 0;
    std::vector<std::string> log;
    std::vector<std::uint16_t> shot;
};

// A random shot of `level` with noise, hot and cold pixels, clusters of 2 to 12 pixels (which
// the green scan replaces, changing the window sums of later rows), a dead column from a row
// down, bright and dark columns.
std::vector<std::uint16_t> RandomShot(std::mt19937& random, int width, int height, int level, int noise) {
    std::normal_distribution<double> n(0.0, noise);
    std::vector<std::uint16_t> f(std::size_t(width) * height);
    const auto at = [&](int x, int y) -> std::uint16_t& { return f[std::size_t(y) * width + x]; };
    for (auto& v : f) v = static_cast<std::uint16_t>(std::clamp(level + n(random), 0.0, 65535.0));
    std::uniform_int_distribution<int> x(0, width - 1), y(0, height - 1), big(level / 2, level);
    for (int i = 0; i < 60; ++i) at(x(random), y(random)) += static_cast<std::uint16_t>(big(random));
    for (int i = 0; i < 40; ++i) at(x(random), y(random)) /= 3;
    for (int i = 0; i < 14; ++i) {
        const int cx = std::clamp(x(random), 30, width - 34), cy = y(random), w = 1 + i % 3, h = 2 + i % 4;
        for (int r = cy; r < std::min(cy + h, height); ++r)
            for (int c = cx; c < cx + w; ++c) at(c, r) = static_cast<std::uint16_t>(std::min(65535, at(c, r) + level));
    }
    const int dead = 40 + x(random) % (width - 80), bright = 40 + x(random) % (width - 80);
    for (int r = height / 3; r < height; ++r) at(dead, r) = static_cast<std::uint16_t>(level / 10);
    for (int r = 0; r < height; ++r) at(bright, r) = static_cast<std::uint16_t>(at(bright, r) + level / 20);
    return f;
}

// The scans in row bands and with their row shortcuts against the plain sequential scan, on
// random dark and green shots tall enough for several bands and windows.
TEST_F(DefectScan, BandsAndRowShortcutsChangeNothing) {
    constexpr int width = 360, height = 1500;
    const auto run = [&](int kind, const std::vector<std::uint16_t>& source, int threads, bool skips) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, width, height, 10, 12, 10, 12);
        InitBlemishState(&cal.blemishState, 4, &cal);
        SetShotScanThreads(threads);
        SetShotScanRowSkips(skips);
        ScanOutcome o;
        o.shot = source;
        o.result = cal.ScanShotForDefects(nullptr, o.shot.data(), kind);
        SetShotScanThreads(0);
        SetShotScanRowSkips(true);
        o.bits.assign(cal.badPixelMap.get(), cal.badPixelMap.get() + std::size_t(height) * cal.bitmapWords);
        o.columns.assign(cal.columnStates.get(), cal.columnStates.get() + width);
        o.counters = cal.blemishState.counters;
        o.badSpots = cal.blemishState.badSpots;
        o.columnChanged = cal.blemishState.columnChanged;
        o.log = cal.LogLines();
        m_calibration.reset();
        return o;
    };
    std::mt19937 random(23);
    struct Case {
        int kind, level, noise;
    } cases[] = {{0, 20000, 40}, {0, 9000, 400}, {-1, 2000, 8}, {-14, 2000, 300}};
    for (const Case& k : cases) {
        for (int shot = 0; shot < 2; ++shot) {
            SCOPED_TRACE(testing::Message() << "kind " << k.kind << " level " << k.level << " shot " << shot);
            const std::vector<std::uint16_t> source = RandomShot(random, width, height, k.level, k.noise);
            const ScanOutcome plain = run(k.kind, source, 1, false);
            EXPECT_GT(plain.result, 0);
            for (const auto& [threads, skips] : {std::pair{1, true}, std::pair{4, false}, std::pair{3, true}}) {
                SCOPED_TRACE(testing::Message() << threads << " bands, shortcuts " << skips);
                const ScanOutcome fast = run(k.kind, source, threads, skips);
                EXPECT_EQ(fast.result, plain.result);
                EXPECT_TRUE(fast.bits == plain.bits);
                EXPECT_EQ(fast.columns, plain.columns);
                EXPECT_EQ(fast.counters, plain.counters);
                EXPECT_EQ(fast.badSpots, plain.badSpots);
                EXPECT_EQ(fast.columnChanged, plain.columnChanged);
                EXPECT_EQ(fast.log, plain.log);
                EXPECT_TRUE(fast.shot == plain.shot);
            }
        }
    }
}

}  // namespace defect_scan_test
