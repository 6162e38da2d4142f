#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"

namespace station_blemish_test {

constexpr int kWidth = 320, kHeight = 260;

// A type-7 back with sensor kind 8 over a small readout; shots are handed over as frames.
class StationBlemish : public CalibrationRig {
protected:
    CCameraCalibrationPC& Calibration() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 8);
        UseSmallGeometry(cal, kWidth, kHeight, 4, 8, 4, 4);
        InitBlemishState(&cal.blemishState, 8, &cal);
        return cal;
    }
    static std::vector<std::uint16_t> DarkShot() {
        std::vector<std::uint16_t> shot(std::size_t(kWidth) * kHeight, 1000);
        shot[std::size_t(100) * kWidth + 100] = 6000;
        shot[std::size_t(50) * kWidth + 200] = 6000;
        return shot;
    }
    static std::uint32_t StoredWord(const std::string& bytes, std::size_t offset) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
};

TEST_F(StationBlemish, ADarkShotMarksItsHotPixelsAndLogsTheAnalysisAsOneLine) {
    CCameraCalibrationPC& cal = Calibration();
    const std::vector<std::uint16_t> shot = DarkShot();
    const std::size_t linesBefore = cal.LogLines().size();
    EXPECT_EQ(cal.DetectStationBlemishes(shot.data()), 2);
    ASSERT_EQ(cal.LogLines().size(), linesBefore + 1);
    EXPECT_NE(cal.LogLines().back().find("CBlemish::InitState() 1mV ="), std::string::npos);
    EXPECT_TRUE(cal.IsBadPixel(100, 100));
    EXPECT_TRUE(cal.IsBadPixel(200, 50));
    EXPECT_FALSE(cal.IsBadPixel(101, 100));
    // The same shot again adds nothing.
    EXPECT_EQ(cal.DetectStationBlemishes(shot.data()), 0);

    int single = -1, columns = -1, clusters = -1, spots = -1;
    EXPECT_TRUE(cal.SumStationBlemishCounts(&single, &columns, &clusters, &spots));
    EXPECT_EQ(single, 2);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(clusters, 0);
    EXPECT_EQ(spots, 0);
    EXPECT_EQ(cal.blemishState.verdict, 1);
}

TEST_F(StationBlemish, WithoutADetectorNothingIsAnalysedOrStored) {
    CCameraCalibrationPC& cal = Calibration();
    InitBlemishState(&cal.blemishState, 4, &cal);
    const std::vector<std::uint16_t> shot = DarkShot();
    const std::size_t linesBefore = cal.LogLines().size();
    EXPECT_EQ(cal.DetectStationBlemishes(shot.data()), 0);
    EXPECT_EQ(cal.LogLines().size(), linesBefore);
    EXPECT_FALSE(cal.IsBadPixel(100, 100));
    int single = -1, columns = -1, clusters = -1, spots = -1;
    EXPECT_FALSE(cal.SumStationBlemishCounts(&single, &columns, &clusters, &spots));
    EXPECT_EQ(single + columns + clusters + spots, 0);
    EXPECT_FALSE(cal.ReportStationBlemishStatus());
    EXPECT_FALSE(cal.SaveStationBlemishState());
    EXPECT_FALSE(cal.LoadStationBlemishState());
}

TEST_F(StationBlemish, TheReportWritesTheMapAndStoresTheVerdict) {
    CCameraCalibrationPC& cal = Calibration();
    std::vector<std::uint16_t> shot = DarkShot();
    cal.DetectStationBlemishes(shot.data());
    cal.blemishState.verdict = 0;
    EXPECT_TRUE(cal.ReportStationBlemishStatus());
    EXPECT_EQ(cal.blemishState.verdict, 1);
    EXPECT_NE(cal.LogLines().back().find("PointsAbsoluteOver:"), std::string::npos) << cal.LogLines().back();

    const std::string map = ReadItem("blemMap.raw");
    const std::size_t words = (kWidth + 31) / 32;
    ASSERT_EQ(map.size(), kHeight * words * 4);
    EXPECT_EQ(StoredWord(map, (100 * words + 3) * 4), 0x80000000u >> 4);
    EXPECT_EQ(StoredWord(map, (50 * words + 6) * 4), 0x80000000u >> 8);
    std::size_t setBits = 0;
    for (std::size_t i = 0; i < map.size(); i += 4) setBits += __builtin_popcount(StoredWord(map, i));
    EXPECT_EQ(setBits, 2u);

    // Two bright columns three apart fail the station limits.
    for (int y = 0; y < kHeight; ++y) {
        shot[std::size_t(y) * kWidth + 150] = 9000;
        shot[std::size_t(y) * kWidth + 153] = 9000;
    }
    EXPECT_GT(cal.DetectStationBlemishes(shot.data()), 0);
    EXPECT_FALSE(cal.ReportStationBlemishStatus());
    EXPECT_EQ(cal.blemishState.verdict, 0);
    EXPECT_NE(cal.LogLines().back().find("Column 150 and 153 are too close"), std::string::npos)
        << cal.LogLines().back();
}

TEST_F(StationBlemish, TheStoredStateRestoresTheDetectorAndTheMap) {
    CCameraCalibrationPC& cal = Calibration();
    const std::vector<std::uint16_t> shot = DarkShot();
    cal.DetectStationBlemishes(shot.data());
    ASSERT_TRUE(cal.SaveStationBlemishState());
    const std::string stored = ReadItem("Blemish.bin");
    ASSERT_EQ(stored.size(), BlemishStoredSize(kWidth, kHeight));
    EXPECT_EQ(StoredWord(stored, 0), 1u);

    // A fresh run restores it.
    cal.ClearDefects();
    InitBlemishState(&cal.blemishState, 8, &cal);
    ASSERT_TRUE(cal.LoadStationBlemishState());
    EXPECT_TRUE(cal.IsBadPixel(100, 100));
    EXPECT_TRUE(cal.IsBadPixel(200, 50));
    EXPECT_EQ(cal.columnBadCounts[100], 1);
    int single = -1;
    EXPECT_TRUE(cal.SumStationBlemishCounts(&single, nullptr, nullptr, nullptr));
    EXPECT_EQ(single, 2);

    // Damaged or foreign items change nothing.
    std::string otherVersion = stored;
    otherVersion[0] = 2;
    const struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"shorter than its head", stored.substr(0, 255)},
        {"one byte short", stored.substr(0, stored.size() - 1)},
        {"another version", otherVersion},
    };
    for (const auto& c : refused) {
        cal.ClearDefects();
        InitBlemishState(&cal.blemishState, 8, &cal);
        WriteItem("Blemish.bin", c.bytes);
        EXPECT_FALSE(cal.LoadStationBlemishState()) << c.what;
        EXPECT_FALSE(cal.IsBadPixel(100, 100)) << c.what;
        EXPECT_EQ(cal.columnBadCounts[100], 0) << c.what;
        EXPECT_FALSE(cal.SumStationBlemishCounts(&single, nullptr, nullptr, nullptr) && single != 0) << c.what;
    }
    std::filesystem::remove(Folder() + "/Blemish.bin");
    EXPECT_FALSE(cal.LoadStationBlemishState());
}

} // namespace station_blemish_test
