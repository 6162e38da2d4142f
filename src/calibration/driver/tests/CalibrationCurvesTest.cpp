// The "Curves" item: its header, the tables behind it (by their own size rule) and the codes
// stamped into the calibration file and the curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/SensorTableWriters.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/commands/CameraHW.h"
#include "testing/SimulatedDevice.h"

namespace calibration_curves_test {

// Three block columns by two block rows, three levels of a linear response.
BlockMeasurement Measurement(int levels) {
    BlockMeasurement m;
    m.levelCount = levels;
    m.blocksX = 3, m.blocksY = 2, m.blockSize = 64;
    for (int j = 0; j < levels; ++j) {
        for (int b = 0; b < 6; ++b)
            for (int c = 0; c < 4; ++c)
                m.values.push_back(static_cast<std::uint16_t>(1000 * (j + 1) * (10 + c) / 10 + 7 * b));
        m.values.push_back(static_cast<std::uint16_t>(10 * (j + 1)));
    }
    return m;
}

std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<std::uint8_t>(s[at + std::size_t(i)]);
    return v;
}

class CalibrationCurves : public CalibrationRig {};

TEST_F(CalibrationCurves, HeaderBytes) {
    const auto h = CCameraCalibration::CurvesHeader(0x01020304, 7, 3);
    const std::uint8_t expected[20] = {'C', 'u', 'r', 'v', 'e', 's', 0, 0, 4, 3, 2, 1, 7, 0, 3, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(h.data(), expected, 20));
}

TEST_F(CalibrationCurves, TablesFollowTheHeaderInTheirOwnSizes) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    CCameraBackParams params;
    const struct {
        int measuredLevels, levelCount, version, tables;
    } cases[] = {{3, 2, 7, 3}, {2, 3, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measuredLevels);
        BlockMeasurement m = Measurement(c.measuredLevels);
        ASSERT_TRUE(cal.BuildCurves("Curves", m, params, c.levelCount, nullptr));
        EXPECT_EQ(m.levelCount, c.measuredLevels);
        const std::string item = ReadItem("Curves");
        ASSERT_GE(item.size(), 20u);
        EXPECT_EQ(item.substr(0, 8), std::string("Curves\0\0", 8));
        EXPECT_EQ(Le(item, 8, 4), item.size() - 20);
        EXPECT_EQ(Le(item, 12, 2), std::uint32_t(c.version));
        EXPECT_EQ(Le(item, 14, 2), std::uint32_t(c.tables));
        EXPECT_EQ(Le(item, 16, 4), 0u);
        // Walk the two column tables by their size rule: they end exactly where the level table
        // starts, or at the end of the item.
        std::size_t at = 20;
        for (int t = 0; t < 2; ++t) {
            ASSERT_LE(at + 6, item.size());
            const auto v = [&](int i) { return std::int16_t(Le(item, at + 2 * std::size_t(i), 2)); };
            ASSERT_GT(v(0), 0);
            at += 2 * std::size_t(v(0) * (v(1) * v(2) + 1) + 8);
        }
        if (c.tables == 2)
            EXPECT_EQ(at, item.size());
        else
            EXPECT_LT(at, item.size());
    }
}

// Appending curves first asks the back for its stored data with the curves kind (command 25,
// kind bit set); when the back refuses that request nothing is sent or committed.
TEST_F(CalibrationCurves, AppendingToAnOlderBackStopsAtARefusedRequest) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    m_back->LoadFamily(1);
    cal.backHW->SetBackType(kBackLegacy);
    cal.backHW->DeviceIdentity().firmwareVersion = m_back->Facts().firmware;
    BlockMeasurement a = Measurement(3), b = Measurement(3);
    const std::size_t from = m_back->Received().size();
    m_back->FailNext(0x0A);
    EXPECT_FALSE(cal.WriteCurvesToBack(a, b, nullptr));
    std::vector<std::string> numbered;
    const std::vector<SSimCommand>& received = m_back->Received();
    for (std::size_t i = from; i < received.size(); ++i)
        if (received[i].cdb[0] == 0x0A)
            numbered.push_back(std::to_string(received[i].cdb[5]) + ":" +
                               std::string(received[i].dataOutBytes.begin(), received[i].dataOutBytes.end()));
    ASSERT_EQ(numbered.size(), 1u);
    EXPECT_EQ(numbered[0], std::to_string(0xA2) + ":" + std::string("\x01\x00\x00\x20", 4));
    EXPECT_EQ(LogLinesWith(" - - - - - - Write calibration curves to back - - - - - - "), 1);
}

// On a type-1 back the stored curves area (slot 1: a 32-byte file header naming its data
// length at bytes 19..22, then the data) is read back, sent again and followed by the new
// "Curves" block (version 1, the tables of measurement B then A); the store commits the whole.
TEST_F(CalibrationCurves, AppendingToAnOlderBackStoresTheOldAreaAndTheNewCurves) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    m_back->LoadFamily(1);
    cal.backHW->SetBackType(kBackLegacy);
    cal.backHW->DeviceIdentity().firmwareVersion = m_back->Facts().firmware;
    std::vector<std::uint8_t> old(32 + 100);
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 11 + 1);
    old[19] = 100, old[20] = 0, old[21] = 0, old[22] = 0;
    m_back->SetLegacySlot(1, old);
    m_back->SetLegacySlot(0, std::vector<std::uint8_t>(64, 0x55));
    BlockMeasurement a = Measurement(3), b = Measurement(2);
    const std::size_t from = m_back->Received().size();
    ASSERT_TRUE(cal.WriteCurvesToBack(a, b, nullptr));

    const std::vector<std::uint8_t>& now = m_back->LegacySlot(1);
    ASSERT_GT(now.size(), old.size() + 20);
    EXPECT_TRUE(std::equal(old.begin(), old.end(), now.begin()));
    const std::string tail(now.begin() + static_cast<std::ptrdiff_t>(old.size()), now.end());
    EXPECT_EQ(tail.substr(0, 8), std::string("Curves\0\0", 8));
    EXPECT_EQ(Le(tail, 8, 4), tail.size() - 20);
    EXPECT_EQ(Le(tail, 12, 2), 1u);
    EXPECT_EQ(Le(tail, 14, 2), 2u);
    // Two column tables by their size rule, B's (two levels) first, filling the rest exactly.
    std::size_t at = 20;
    std::vector<int> levels;
    for (int t = 0; t < 2; ++t) {
        ASSERT_LE(at + 6, tail.size());
        const auto v = [&](int i) { return std::int16_t(Le(tail, at + 2 * std::size_t(i), 2)); };
        levels.push_back(v(0));
        at += 2 * std::size_t(v(0) * (v(1) * v(2) + 1) + 8);
    }
    EXPECT_EQ(at, tail.size());
    EXPECT_EQ(levels, (std::vector<int>{2, 3}));
    EXPECT_EQ(m_back->LegacySlot(0), std::vector<std::uint8_t>(64, 0x55));
    // The selections (32 bytes, then the stored size + 20) and the store, all with kind 1.
    std::vector<std::string> slotCommands;
    for (std::size_t i = from; i < m_back->Received().size(); ++i) {
        const SSimCommand& command = m_back->Received()[i];
        if (command.cdb[0] == 0x0A && (command.cdb[5] == 0xA2 || command.cdb[5] == 0xA1))
            slotCommands.push_back(std::to_string(command.cdb[5]) + ":" +
                                   std::string(command.dataOutBytes.begin(), command.dataOutBytes.end()));
    }
    const std::uint32_t total = static_cast<std::uint32_t>(now.size());
    EXPECT_EQ(slotCommands,
              (std::vector<std::string>{"162:" + std::string("\x01\x00\x00\x20", 4),
                                        "162:" + std::string("\x01\x00\x00\x98", 4),
                                        "161:" + std::string{char(1), char(total >> 16), char(total >> 8), char(total)}}));
}

TEST_F(CalibrationCurves, CodesAreStampedOnlyIntoALargeCalibrationFile) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.SetBackName("K7");
    const std::uint8_t codes[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4};
    const std::string curves(100, 'c');
    WriteItem("Curves", curves);
    WriteItem("Back_K7.ccd", std::string(24999999, 'x'));
    EXPECT_FALSE(cal.StampCurveCodes(codes));
    EXPECT_EQ(ReadItem("Curves"), curves);
    EXPECT_EQ(ReadItem("Back_K7.ccd").substr(0, 64), std::string(64, 'x'));

    WriteItem("Back_K7.ccd", std::string(25000000, 'x'));
    EXPECT_TRUE(cal.StampCurveCodes(codes));
    const std::string file = ReadItem("Back_K7.ccd");
    EXPECT_EQ(file.size(), 25000000u);
    EXPECT_EQ(file.substr(0, 10), "xxxx\xA2\xA1\xA4\xA3xx");
    EXPECT_EQ(file.back(), 'x');
    EXPECT_EQ(ReadItem("Curves"), "cccc\xB2\xB1\xB4\xB3" + std::string(92, 'c'));
}

} // namespace calibration_curves_test
