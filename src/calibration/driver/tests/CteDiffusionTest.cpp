#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/storage/CalibrationRecord.h"
#include "testing/SimulatedBackSensor.h"

namespace cte_diffusion_test {

class CteStrips : public CalibrationRig {};

// A lit frame with flat channel levels; in each of the 15 strips of the active area the rows of
// the upper band carry `excess[i]` more on one green channel (the one a vertical transfer loss
// from the dominant colour spills into).
struct CteFrame {
    std::vector<std::uint16_t> samples;
    int band = 0, distance = 0;
};

CteFrame MakeCteFrame(CCameraCalibration& cal, bool redDominant, const int excess[15]) {
    const int width = cal.RowLength(), height = cal.RowCount();
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    const int strip = (right - left) / 15, band = (bottom - top) / 20;
    const int upper = top + band, lower = bottom - 2 * band;
    CteFrame f;
    f.band = band;
    f.distance = lower - upper;
    f.samples.assign(static_cast<std::size_t>(width) * height, 0);
    const std::uint16_t levels[4] = {static_cast<std::uint16_t>(redDominant ? 20000 : 5000), 10000, 10000,
                                     static_cast<std::uint16_t>(redDominant ? 5000 : 20000)};
    // Red spills into the green of its row (index 1), blue into the green of its row (index 2).
    const int spill = redDominant ? 1 : 2;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const int k = 2 * (r & 1) + (c & 1);
            int v = levels[k];
            const int i = (c - left) / strip;
            if (k == spill && r >= upper && r < upper + band && c >= left && i < 15) v += excess[i];
            f.samples[static_cast<std::size_t>(r) * width + c] = static_cast<std::uint16_t>(v);
        }
    }
    return f;
}

TEST_F(CteStrips, TheSmallestInnerStripSetsTheEfficiency) {
    struct Case {
        const char* name;
        bool red;
        int excess[15];
        int smallestStrip;  // -1: the result is exactly 1
    } cases[] = {
        {"no excess", true, {}, -1},
        {"a falling green difference gives no loss", true, {-40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40}, -1},
        {"red dominant", true, {0, 10, 20, 30, 80, 30, 20, 10, 0, 0, 0, 0, 0, 0, 0}, 4},
        {"blue dominant", false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0, 0, 0}, 9},
        {"the outer strips never count", true, {900, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 900}, 12},
    };
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CteFrame f = MakeCteFrame(cal, c.red, c.excess);
        const double cte = cal.ChargeTransferEfficiency(f.samples.data());
        // The level is the dominant colour's excess over the green of its row: 10000.
        const double expected = c.smallestStrip < 0 ? 1.0 : 1.0 - c.excess[c.smallestStrip] / 10000.0 / f.distance;
        if (c.smallestStrip < 0)
            EXPECT_EQ(cte, 1.0);
        else
            EXPECT_DOUBLE_EQ(cte, expected);
        std::string line = "ChargeTransferEfficiency: 20000d [";
        for (int i = 0; i < 15; ++i) {
            char part[32];
            std::snprintf(part, sizeof part, " %.0f",
                          c.excess[i] > 0 ? c.excess[i] / 10000.0 / f.distance * 1000000.0 : 0.0);
            line += part;
        }
        EXPECT_EQ(cal.LogLines().back(), line + "]");
    }
}

TEST(CteLimits, CrossTalkAndBothTransfersHaveTheirLimits) {
    struct Case {
        double cross, horizontal, vertical;
        bool ok;
    } cases[] = {
        {0.05, 15e-6, 15e-6, true},    {-0.05, -15e-6, -15e-6, true}, {0.0501, 0, 0, false},
        {-0.0501, 0, 0, false},        {0, 16e-6, 0, false},          {0, -16e-6, 0, false},
        {0, 0, 16e-6, false},          {0, 0, -16e-6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cross << " " << c.horizontal << " " << c.vertical);
        EXPECT_EQ(CCameraCalibration::CteWithinLimits(c.cross, c.horizontal, c.vertical), c.ok);
    }
}

// A type-3 back whose sensor answers the light levels the calibration sets: the third light set
// lights white with extra charge in one green, the second green and the first blue with a leak
// into the other green.
class CteAndDiffusion : public CalibrationRig {
protected:
    // The leaks go into the green beside red (channel 2) and beside blue (channel 1), or with
    // `swapped` the other way round.
    CCameraCalibrationPC& Ready(double redLeak, double blueLeak, bool swapped, int family = kBackCalvex) {
        CCameraCalibrationPC& cal = MakeCalibration(family);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        layout.syncColumn = family == kBackCalvex;
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->Attach(*m_back, family);
        if (family == kBackCalvex) m_back->SetStatusTimeline({{0, 1, 3, 0}});
        m_sensor->SetBlack(1100);
        const double unit = 10.0 / 1000.0;  // counts per light unit and ms
        for (int k = 0; k < 4; ++k)
            for (int source = 1; source <= 5; ++source) m_sensor->SetResponse(k, source, 0.0);
        // Source 1 white, source 2 green, source 3 blue.
        for (int k = 0; k < 4; ++k) m_sensor->SetResponse(k, 1, unit);
        m_sensor->SetResponse(swapped ? 1 : 2, 1, unit * (1.0 + redLeak));
        m_sensor->SetResponse(1, 2, unit);
        m_sensor->SetResponse(2, 2, unit);
        m_sensor->SetResponse(3, 3, unit);
        m_sensor->SetResponse(swapped ? 2 : 1, 3, unit * blueLeak);
        m_sensor->SetLightSource([this] {
            ++m_shots;
            const LightRecord& l = m_calibration->lightRecords[kLightLevels];
            return std::array<double, 6>{0, l[1], l[2], l[3], l[4], l[5]};
        });
        cal.lightRecords[2] = {0, 4000, 0, 0, 0, 0};
        cal.lightRecords[1] = {0, 0, 4000, 0, 0, 0};
        cal.lightRecords[0] = {0, 0, 0, 4000, 0, 0};
        cal.noBlackBox = 1;
        // The simulated sensor lights exactly the active area: the transfer is measured at its
        // edges.
        cal.sensorGeometry.areaFlags &= ~((1u << 5) | (1u << 6) | (1u << 7));
        return cal;
    }
    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    int m_shots = 0;
};

bool CancelAtOnce(void*, int, const char*) { return true; }

TEST_F(CteAndDiffusion, TheDiffusionOfRedAndBlueGoesIntoTheColourRecord) {
    struct Case {
        const char* name;
        double redLeak, blueLeak;
        bool swapped;
        bool cancel;
        bool ok;
        int shots;
        float red, green, blue;  // stored
    } cases[] = {
        // a = 0.02 + 0.03 (the extra green of the white step and the blue leak), b = 0.03.
        {"leaks", 0.02, 0.03, false, false, true, 3, 0.025f, 0.02f, 0.015f},
        // Leaks the other way give negative diffusion, kept as 0.
        {"negative", 0.02, 0.03, true, false, true, 3, 0.0f, 0.0f, 0.0f},
        // Nothing is shot or stored; the closing messages are still written.
        {"cancelled", 0.02, 0.03, false, true, false, 0, -1.0f, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shots = 0;
        CCameraCalibrationPC& cal = Ready(c.redLeak, c.blueLeak, c.swapped);
        ASSERT_NE(cal.colourRecord, nullptr);
        cal.colourRecord->stored.coefficients.fill(-1.0f);
        if (c.cancel) cal.SetProgressCallback(CancelAtOnce, &cal);
        EXPECT_EQ(cal.CalibrateCteAndDiffusion(4, 0, 300), c.ok);
        EXPECT_EQ(m_shots, c.shots);
        const auto& k = cal.colourRecord->stored.coefficients;
        // Stored order c3, c1, c4, c2, c6, c5, c8, c7, c10, c9, c12, c11, c13.
        EXPECT_NEAR(k[5], c.red, 2e-4);
        EXPECT_NEAR(k[7], c.green, 2e-4);
        EXPECT_NEAR(k[9], c.green, 2e-4);
        EXPECT_NEAR(k[11], c.blue, 2e-4);
        if (c.ok) {
            // The type-3 shot correction of the following shots smears by the measured vertical
            // transfer and filters with the measured diffusion pairs and cross talk.
            const ColourCalibrationRecord& r = *cal.colourRecord;
            EXPECT_EQ(r.smearPerRow, k[1]);
            EXPECT_NEAR(r.crosstalk[1], c.red, 2e-4);
            EXPECT_NEAR(r.crosstalk[3], c.green, 2e-4);
            EXPECT_NEAR(r.crosstalk[5], c.green, 2e-4);
            EXPECT_NEAR(r.crosstalk[7], c.blue, 2e-4);
            EXPECT_EQ(r.crosstalk[8], k[12]);
            EXPECT_EQ(r.crosstalk[0], 0.0f);
        }
        EXPECT_EQ(LogLinesWith(" Charge Transfer Ineffeciency "), 1);
        EXPECT_EQ(LogLinesWith("CCDCalibration"), 1);
        if (!c.cancel) {
            // Measured, and again after the transfer model when there is a calibration record.
            EXPECT_EQ(LogLinesWith(" 2: "), cal.calibrationRecord != nullptr ? 2 : 1);
            EXPECT_EQ(LogLinesWith(" RGB Diffusion: "), 1);
        }
        m_calibration.reset();  // before its camera goes
    }
}

// The single-output sensor (kind 7, type-5 back) solves every 100 x 100 tile and keeps, in its
// back record, a diffusion value set per tile row; the row filters are made from that table
// (red diffusion 0.025 into the green of an even row: c4 = -0.025 x 2^14).
TEST_F(CteAndDiffusion, TheSingleOutputSensorKeepsItsDiffusionPerTileRow) {
    for (const bool withRecord : {true, false}) {
        SCOPED_TRACE(withRecord ? "record" : "no record");
        m_shots = 0;
        CCameraCalibrationPC& cal = Ready(0.02, 0.03, false, kBackLeica);
        if (!withRecord) {
            DeleteSensorCalibration3884(cal.backRecord528);
            cal.backRecord528 = nullptr;
        }
        EXPECT_TRUE(cal.CalibrateCteAndDiffusion(7, 0, 300));
        EXPECT_EQ(m_shots, 3);
        EXPECT_EQ(LogLinesWith("CCDCalibration"), 1);
        EXPECT_EQ(LogLinesWith(" Charge Transfer Ineffeciency "), 1);
        EXPECT_EQ(LogLinesWith(" 2: "), 0);  // no block is measured
        int top = 0, left = 0, bottom = 0, right = 0;
        cal.GetActiveArea(&top, &left, &bottom, &right);
        const int tileRows = (bottom - top) / 100;
        EXPECT_EQ(LogLinesWith(" RGB Diffusion: "), withRecord ? tileRows : 0);
        if (withRecord) {
            const RowFilterModel3884& m = cal.backRecord528->filterModel;
            EXPECT_EQ(m.tableRows, tileRows);
            EXPECT_TRUE(m.displacementTable.empty());  // freed again
            // Averages over all tiles; the first-order correction of the small measured vertical
            // transfer moves the lower rows a little.
            EXPECT_NEAR(m.baseDisplacement[0][0], 0.025, 5e-4);
            EXPECT_NEAR(m.baseDisplacement[0][1], 0.02, 5e-4);
            EXPECT_NEAR(m.baseDisplacement[1][0], 0.02, 5e-4);
            EXPECT_NEAR(m.baseDisplacement[1][1], 0.015, 5e-4);
            EXPECT_NE(LogLinesWith(" RGB Diffusion:   0 0.02"), 0);
            const std::vector<std::uint8_t>& filters = cal.backRecord528->rowFilters;
            ASSERT_GE(filters.size(), 20u);
            const auto c4 = static_cast<std::int16_t>(filters[12] | filters[13] << 8);
            EXPECT_NEAR(c4, -409, 4);
        }
        if (HasFailure()) {
                }
        m_calibration.reset();
    }
}

// A lit level that falls along the rows is a transfer loss measured on the lit edge column: the
// relative slope per row, while along the rows of the top edge nothing falls.
TEST_F(CteAndDiffusion, TheLossIsTheRelativeSlopeAlongTheLitEdge) {
    CCameraCalibrationPC& cal = Ready(0.02, 0.03, false);
    m_sensor->SetRowProfile([](int row) { return 1.0 - 1e-4 * row; });
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    cal.CalibrateCteAndDiffusion(4, 0, 300);
    double vertical = -1, horizontal = -1;
    int found = 0;
    for (const std::string& line : cal.LogLines())
        if (line.rfind(" Charge Transfer Loss ", 0) == 0)
            found += std::sscanf(line.c_str(), " Charge Transfer Loss %lfppm %lfppm", &vertical, &horizontal) == 2;
    ASSERT_EQ(found, 1);
    // 1e-4 per row relative to the level of the first lit row.
    EXPECT_NEAR(horizontal, 100.0 / (1.0 - 1e-4 * top), 5.0);
    EXPECT_NEAR(vertical, 0.0, 5.0);
    m_calibration.reset();
}

// Every lit shot of the measurement carries the back's flags: 1024 on the older bodies, 0x6200
// on every type-7 back, the single-output sensor's as well.
TEST_F(CteAndDiffusion, EveryShotCarriesTheBacksFlags) {
    struct Case {
        int family, kind;
        const char* flags;
    } cases[] = {
        {kBackCalvex, 4, "0x401"},
        {kBackLeica, 7, "0x1"},
        {kBackLater, 7, "0x6201"},
        {kBackLater, 4, "0x6201"},
        {kBackLater, 6, "0x6201"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.family << " kind " << c.kind);
        CCameraCalibrationPC& cal = Ready(0.02, 0.03, false, c.family);
        cal.CalibrateCteAndDiffusion(c.kind, 0, 300);
        EXPECT_EQ(LogLinesWith(std::string("Shoot light ") + c.flags + " ["), 3);
        EXPECT_EQ(LogLinesWith("Shoot light 0x"), 3);
        m_calibration.reset();
    }
}

TEST_F(CteStrips, OnlyTheStationSensorsBalanceTheLight) {
    struct Case {
        int kind;
        bool cancel;
        bool ok;
    } cases[] = {{6, false, true}, {4, false, true}, {6, true, false}, {8, false, false}, {9, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        if (c.cancel) cal.SetProgressCallback(CancelAtOnce, &cal);
        EXPECT_EQ(cal.BalanceLight(c.kind, 0, 1000), c.ok);
        EXPECT_EQ(cal.LogLines().front(), "DiffusionCalibration");
        EXPECT_EQ(cal.KeptShotCount(), 0u);
        m_calibration.reset();
    }
}


// Kinds 4 and 6 on a type-7 back keep the diffusion solved from the 200 x 200 block at the
// centre: hot pixels in one green of that block move its solution away from the one of the sums
// over all tiles, and the stored values are the block's, as logged.
TEST_F(CteAndDiffusion, TheCentreBlocksDiffusionIsStoredOnTiledBacks) {
    CCameraCalibrationPC& cal = Ready(0.02, 0.03, false, kBackLater);
    // The back's shots are corrected by the dark and gain frames: neutral ones.
    const std::size_t samples = static_cast<std::size_t>(cal.RowLength()) * cal.RowCount();
    std::fill(cal.darkFrame, cal.darkFrame + samples, std::uint16_t{2048});
    std::fill(cal.gainFrame, cal.gainFrame + samples, std::uint16_t{0x8000});
    // This back keeps the first integration time for all three light steps: lower lights keep
    // every shot below clipping.
    for (int set = 0; set < 3; ++set) cal.lightRecords[set] = {0, 0, 0, 0, 0, 0}, cal.lightRecords[set][3 - set] = 400;
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    const int blockTop = top + (bottom - top - 200) / 2, blockLeft = left + (right - left - 200) / 2;
    for (int y = blockTop + 20; y < blockTop + 180; y += 8)
        for (int x = blockLeft + 20; x < blockLeft + 180; x += 8) m_sensor->AddHotPixel(x, y);
    // Without a colour record the values go into the calibration record's filter model.
    ASSERT_EQ(cal.colourRecord, nullptr);
    ASSERT_NE(cal.calibrationRecord, nullptr);
    cal.calibrationRecord->filterModel.fill(-1.0);
    // The simulated back shows a vertical transfer loss beyond the limit: the result is false,
    // the diffusion is measured and stored all the same.
    cal.CalibrateCteAndDiffusion(4, 0, 300);
    double red = 0, green = 0, blue = 0;
    int found = 0;
    for (const std::string& line : cal.LogLines())
        if (line.find(" RGB Diffusion: ") != std::string::npos)
            found += std::sscanf(line.c_str() + line.find(':') + 1, "%lf%% %lf%% %lf%%", &red, &green, &blue) == 3;
    ASSERT_EQ(found, 1);
    EXPECT_GT(std::abs(red - 2.5), 0.05) << "the hot pixels move the block's red diffusion";
    // Model order: vertical, horizontal loss, horizontal, vertical loss, red, 0, green, 0, green,
    // 0, blue, 0.
    // (The log has six digits.)
    const auto& k = cal.calibrationRecord->filterModel;
    for (const auto& [stored, percent] : {std::pair{k[4], red}, {k[6], green}, {k[8], green}, {k[10], blue}})
        EXPECT_NEAR(stored, percent / 100.0, std::abs(percent) * 1e-7);
    m_calibration.reset();
}

} // namespace cte_diffusion_test
