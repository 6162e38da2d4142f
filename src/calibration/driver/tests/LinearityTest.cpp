#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"

namespace linearity_test {

// A measured series of two channels: curve c has input x[c]; channel 0 reads 4 % high and
// channel 1 2 % low below the saturated last curve.
std::vector<std::uint16_t> Series(const std::vector<int>& inputs, bool saturatedLast) {
    std::vector<std::uint16_t> table(65 * 2 * 2, 0);
    for (std::size_t c = 0; c < inputs.size(); ++c) {
        const int x = inputs[c];
        const bool last = saturatedLast && c + 1 == inputs.size();
        table[4 * c + 0] = static_cast<std::uint16_t>(x);
        table[4 * c + 1] = last ? 65535 : static_cast<std::uint16_t>(std::min(65534.0, x * 1.04));
        table[4 * c + 2] = static_cast<std::uint16_t>(x);
        table[4 * c + 3] = last ? 65535 : static_cast<std::uint16_t>(x * 0.98);
    }
    return table;
}

const std::vector<int> kEight = {0, 400, 3000, 9000, 20000, 35000, 50000, 60000};

class Linearity : public CalibrationRig {
protected:
    CCameraCalibrationPC& Calibration() { return MakeCalibration(kBackLater, 4); }
    std::string LineStarting(const std::string& prefix) const {
        for (const std::string& line : m_calibration->LogLines())
            if (line.rfind(prefix, 0) == 0) return line;
        return {};
    }
};

TEST_F(Linearity, ASeriesEndingInOneSaturatedCurveIsRebuiltAsTheStoredTableInModeThree) {
    CCameraCalibrationPC& cal = Calibration();
    std::vector<std::uint16_t> table = Series(kEight, true);
    int curves = 8;
    EXPECT_TRUE(cal.SetLinearity(table.data(), &curves, 2, 3));
    EXPECT_EQ(LineStarting("SetLinearity"), "SetLinearity 8(2) Smooth");
    ASSERT_EQ(curves, 65);
    for (int j = 0; j < 65; ++j) {
        const int input = j == 0 ? 0 : j * 1024 - 1;
        EXPECT_EQ(table[4 * j + 0], input) << j;
        EXPECT_EQ(table[4 * j + 2], input) << j;
    }
    // The black curve keeps the measured outputs.
    EXPECT_EQ(table[1], 0);
    // Coefficient lines: ten values each, only c1 and c3 set.
    for (const char* prefix : {"0:  ", "1:  "}) {
        std::istringstream values(LineStarting(prefix).substr(2));
        std::vector<double> c;
        for (double v; values >> v;) c.push_back(v);
        ASSERT_EQ(c.size(), 10u) << prefix;
        for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i] != 0.0, i == 1 || i == 3) << prefix << i;
    }
    // Each channel has its own look-up table; channel 1's starts at entry 65536.
    ASSERT_TRUE(cal.linearityLut);
    EXPECT_EQ(cal.linearityLut[1023], table[4 * 1 + 1]);
    EXPECT_EQ(cal.linearityLut[65536 + 1023], table[4 * 1 + 3]);
    EXPECT_NE(cal.linearityLut[32767], cal.linearityLut[65536 + 32767]);
}

// A two-channel table after a one-channel one: the second channel's table fits beside the
// first (it was sized by the first call's channel count and written past its end).
TEST_F(Linearity, ATwoChannelTableAfterAOneChannelTableGetsItsSecondChannel) {
    CCameraCalibrationPC& cal = Calibration();
    std::uint16_t single[] = {0, 0, 65534, 65534};
    int curves = 2;
    cal.SetLinearity(single, &curves, 1, 0);
    ASSERT_TRUE(cal.linearityLut);
    std::uint16_t both[] = {0, 0, 0, 0, 65534, 65534, 65534, 32767};
    curves = 2;
    cal.SetLinearity(both, &curves, 2, 0);
    ASSERT_TRUE(cal.linearityLut);
    EXPECT_EQ(cal.linearityLut[40000], 40000);
    EXPECT_EQ(cal.linearityLut[65536 + 40000], 20000);
}

TEST_F(Linearity, SeriesFailingTheSmoothingCheckAreLeftAsMeasured) {
    struct Case {
        int mode;
        bool saturated;
        const char* ending;
    } cases[] = {{1, true, " - failed mo=9 l=6"}, {2, true, " - failed mo=9 l=6"}, {3, false, " - failed mo=9 l=7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CCameraCalibrationPC& cal = Calibration();
        std::vector<std::uint16_t> table = Series(kEight, c.saturated);
        const std::vector<std::uint16_t> measured = table;
        int curves = 8;
        EXPECT_FALSE(cal.SetLinearity(table.data(), &curves, 2, c.mode));
        const std::string line = LineStarting("SetLinearity");
        EXPECT_EQ(line.substr(line.size() - std::strlen(c.ending)), c.ending) << line;
        EXPECT_EQ(curves, 8);
        EXPECT_EQ(table, measured);
        // The measured table still drives the look-up tables.
        ASSERT_TRUE(cal.linearityLut);
        EXPECT_EQ(cal.linearityLut[3000], table[4 * 2 + 1]);
        m_calibration.reset();
    }
}

TEST_F(Linearity, ModelsWithoutFullScaleOrWithoutAMeasuredLowEndKeepTheMeasuredTable) {
    // Ten curves whose fit through curves 4 and 8 bends down to a negative full-scale level.
    {
        CCameraCalibrationPC& cal = Calibration();
        std::vector<std::uint16_t> table = Series({0, 1000, 2000, 3000, 32767, 40000, 45000, 50000, 58982, 62000}, true);
        table[4 * 4 + 1] = table[4 * 4 + 3] = 32767;
        table[4 * 8 + 1] = table[4 * 8 + 3] = 6553;
        const std::vector<std::uint16_t> measured = table;
        int curves = 10;
        EXPECT_TRUE(cal.SetLinearity(table.data(), &curves, 2, 2));
        EXPECT_EQ(curves, 10);
        EXPECT_EQ(table, measured);
        EXPECT_EQ(LogLinesWith("is not positive, table kept as measured"), 1);
        m_calibration.reset();
    }
    // Mode 3 with no curve below input 1023 after the black one.
    {
        CCameraCalibrationPC& cal = Calibration();
        std::vector<std::uint16_t> table = Series({2000, 3000, 9000, 20000, 35000, 50000, 55000, 60000}, true);
        const std::vector<std::uint16_t> measured = table;
        int curves = 8;
        EXPECT_TRUE(cal.SetLinearity(table.data(), &curves, 2, 3));
        EXPECT_EQ(curves, 8);
        EXPECT_EQ(table, measured);
        EXPECT_EQ(LogLinesWith("no measured level at input 1023"), 1);
    }
}

TEST_F(Linearity, TheSectionHoldsPairCountGainCodeAndPairsAndIsReadBackEqual) {
    CCameraCalibrationPC& cal = Calibration();
    std::vector<std::uint16_t> table = Series(kEight, true);
    cal.adcGainCode = 0x1235;
    cal.WriteLinearitySection(table.data(), 8, 2);
    const std::string stored = ReadItem("Linearity");
    ASSERT_EQ(stored.size(), 4u + 16 * 4);
    std::uint16_t header[2];
    std::memcpy(header, stored.data(), 4);
    EXPECT_EQ(header[0], 16);
    EXPECT_EQ(header[1], 0x1235);
    EXPECT_EQ(std::memcmp(stored.data() + 4, table.data(), 64), 0);

    std::vector<std::uint16_t> back(32, 0);
    int count = 16;
    EXPECT_TRUE(cal.ReadLinearitySection(back.data(), 0x1235, 2, &count));
    EXPECT_EQ(count, 16);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), table.begin()));
    count = 16;
    EXPECT_TRUE(cal.ReadLinearitySection(back.data(), 0, 2, &count));

    // Refused: another gain code, a buffer too small, a section shorter than its pair count.
    std::vector<std::uint16_t> untouched(32, 7);
    count = 16;
    EXPECT_FALSE(cal.ReadLinearitySection(untouched.data(), 0x1234, 2, &count));
    count = 15;
    EXPECT_FALSE(cal.ReadLinearitySection(untouched.data(), 0, 2, &count));
    EXPECT_EQ(count, 15);
    WriteItem("Linearity", stored.substr(0, stored.size() - 1));
    count = 16;
    EXPECT_FALSE(cal.ReadLinearitySection(untouched.data(), 0, 2, &count));
    EXPECT_FALSE(cal.ReadLinearitySection(nullptr, 0, 2, nullptr));
    EXPECT_EQ(untouched, std::vector<std::uint16_t>(32, 7));
    EXPECT_FALSE(cal.linearityLut);

    // Without a buffer the stored table is applied at once.
    WriteItem("Linearity", stored);
    EXPECT_TRUE(cal.ReadLinearitySection(nullptr, 0x1235, 2, nullptr));
    ASSERT_TRUE(cal.linearityLut);
    EXPECT_EQ(cal.linearityLut[9000], table[4 * 3 + 1]);
    EXPECT_EQ(cal.linearityLut[65536 + 9000], table[4 * 3 + 3]);
}

}  // namespace linearity_test
