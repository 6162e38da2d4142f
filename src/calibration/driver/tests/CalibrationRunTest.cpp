// A whole calibration run on the simulated type-7 back: start, continue, finish, finalize and
// the write into the back's flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"
#include "core/StreamDirectMemory.h"
#include "raw/corrections/SensorGeometry.h"
#include "settings/Progress.h"
#include "testing/SimulatedBackSensor.h"

namespace calibration_run_test {

// A type-7 back with CCD type 4 whose sensor is lit on its image area, with a planted hot
// pixel and a dead column, run from the start to the finish.
class CalibrationRun : public CalibrationRig {
protected:
    static constexpr double kLevels[4] = {20, 30, 30, 25};

    // The busy texts of the finish, in order.
    static bool Busy(void* context, int progress, const char* text) {
        if (progress == -2 && text != nullptr) static_cast<CalibrationRun*>(context)->m_busy.push_back(text);
        return false;
    }
    // The run up to a written calibration file; the result of the finish. `dumpFinish` asks
    // the finish for its dumps (the white image among them).
    bool RunToFinish(bool dumpFinish = false) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        m_params.backType = 4;
        CSimulatedBackSensor::SLayout layout = ImageAreaLayout(cal);
        m_left = layout.left, m_top = layout.top;
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        CSimulatedBackSensor& sensor = *m_sensor;
        sensor.Attach(*m_back, kBackLater);
        sensor.SetLightSource([&sensor, this] {
            const CCameraCalibration& c = *m_calibration;
            sensor.SetAdcCodes(c.adcGainCode, c.adcOffsetCode);
            const bool white = (c.shotFlags & 0xB00u) == 0xB00u;
            const LightRecord& record = c.lightRecords[white ? kLightWhite : kLightLevels];
            std::array<double, 6> lights{};
            for (int i = 1; i < 6; ++i) lights[std::size_t(i)] = record[std::size_t(i)] * (white ? 15.0 : 1.0);
            return lights;
        });
        for (int b = 0; b < 4; ++b)
            for (int light = 1; light <= 5; ++light) sensor.SetResponse(b, light, kLevels[b] / 4000.0);
        cal.noBlackBox = 1;
        std::fill(cal.gainFrame, cal.gainFrame + cal.FrameSamples(), std::uint16_t{0x8000});
        sensor.AddHotPixel(m_left + 40, m_top + 30);
        sensor.AddDeadColumn(m_left + 100);
        // The test column beside the dark columns that the cross talk is measured on.
        int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
        GetSensorAreaRect(cal.sensorGeometry, 5, &r0, &c0, &r1, &c1, true);
        sensor.AddLitArea(r0, c0, r1, c1);
        // The dark rows in front of the image carry the read noise a record's black top rows need.
        sensor.SetRowNoise(0, cal.sensorGeometry.top, 20);
        cal.adjustAdc = 1, cal.adjustLight = 0, cal.useLightBox = 0, cal.calculateCurves = 0;
        cal.blackShotPreference = 1, cal.blackShotCount = 1, cal.extraBlackShotCount = 0;
        if (!cal.StartCalibration("Unit7", m_params, false) || !cal.ContinueCalibration()) return false;
        // The diffusion measurement of the finish lights the sensor in colour: light 1 reaches
        // red and light 3 blue (a little of each leaks into the other channels), its three light
        // sets red-rich, even and blue-rich.
        for (int b = 0; b < 4; ++b) {
            sensor.SetResponse(b, 1, b == 0 ? 0.02 : 0.001);
            sensor.SetResponse(b, 3, b == 3 ? 0.02 : 0.001);
        }
        const auto whiteSets = cal.lightRecords;
        cal.lightRecords[0] = {0, 60, 100, 0, 0, 0};
        cal.lightRecords[1] = {0, 30, 100, 30, 0, 0};
        cal.lightRecords[2] = {0, 0, 100, 60, 0, 0};
        cal.dumpShots = dumpFinish ? 1 : 0;
        cal.progressCallback = &CalibrationRun::Busy;
        cal.progressContext = this;
        // Points rescaled before the finish are replaced by the stored "Linearity" ones.
        cal.calibrationRecord->linearityChanged = true;
        const bool finished = cal.FinishCalibration(1, 0, false);
        cal.dumpShots = 0;
        std::copy_n(whiteSets.begin(), 3, cal.lightRecords.begin());
        return finished;
    }
    // The finalize adjusts the ADC gain on a unit-gain shot of the full light box and a white
    // shot: its light box gives every lit shot one exposure, the signal following the gain of
    // the written code (the back's own ADC stays at unity).
    void LightTheFinalShots() {
        CSimulatedBackSensor& sensor = *m_sensor;
        for (int b = 0; b < 4; ++b)
            for (int light = 1; light <= 5; ++light)
                sensor.SetResponse(b, light, light == 1 ? kLevels[b] / 25.0 : 0.0);
        sensor.SetLightSource([&sensor, this] {
            const CCameraCalibration& c = *m_calibration;
            sensor.SetAdcCodes(0, c.adcOffsetCode);
            const LightRecord& l = c.lightRecords[kLightLevels];
            const bool lit = l[1] + l[2] + l[3] + l[4] > 0 && c.integrationTime > 0;
            return std::array<double, 6>{
                0, lit ? 12000.0 * m_params.GainFromCode(c.adcGainCode) / c.integrationTime : 0.0, 0, 0, 0, 0};
        });
    }
    // The log without its tables, the end of it.
    std::string Log() const {
        std::string text;
        for (const std::string& line : m_calibration->LogLines())
            if (line.empty() || line[0] != '\t') text += line + "\n";
        return text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
    }

    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    std::vector<std::string> m_busy;
    CCameraBackParams m_params;
    int m_left = 0, m_top = 0;
};

// A calibration shot kept in the compact layout is handed back in the readout layout: its image
// area at the readout margins, the rest of the destination untouched.
TEST_F(CalibrationRun, AShotKeptCompactIsCopiedToItsReadoutPlace) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    SensorGeometry& g = cal.sensorGeometry;
    UseCompactLayout(&g);
    const int compactTop = g.top, compactLeft = g.left, compactWidth = g.width;
    std::fill(cal.workFrame, cal.workFrame + cal.FrameSamples(), std::uint16_t{7});
    cal.workFrame[std::size_t(compactTop + 5) * std::size_t(compactWidth) + std::size_t(compactLeft + 9)] = 900;
    cal.workFrame[0] = 555;  // a dark-band sample: it has no place in the image
    cal.OnCalibrationShot(0, 0);
    UseReadoutLayout(&g);
    const int W = cal.RowLength();
    std::vector<std::uint16_t> frame(cal.FrameSamples(), 1);
    cal.CopyShot(frame.data(), 0, 0, 0, cal.RowCount());
    auto at = [&](int x, int y) { return frame[std::size_t(y) * std::size_t(W) + std::size_t(x)]; };
    EXPECT_EQ(at(g.left + 9, g.top + 5), 900);
    EXPECT_EQ(at(g.left, g.top), 7);
    EXPECT_EQ(at(W - g.right - 1, cal.RowCount() - g.bottom - 1), 7);
    EXPECT_EQ(at(g.left - 1, g.top), 1);
    EXPECT_EQ(at(g.left, g.top - 1), 1);
    EXPECT_EQ(at(0, 0), 1);
    // Rows asked for one band at a time land at their own rows only.
    std::vector<std::uint16_t> band(cal.FrameSamples(), 1);
    cal.CopyShot(band.data(), 0, 0, g.top + 5, 1);
    EXPECT_EQ(band[std::size_t(g.top + 5) * std::size_t(W) + std::size_t(g.left + 9)], 900);
    EXPECT_EQ(band[std::size_t(g.top + 4) * std::size_t(W) + std::size_t(g.left + 9)], 1);
}

// The sum of a stored record's words computed by python3, both checksum fields as zero.
long PythonWordSum(const std::string& path) {
    // The words as little-endian 16-bit values of an array (unpacking them into a tuple took
    // seconds for a record of tens of MB).
    const std::string command =
        "/usr/bin/python3 -c \"import array,sys; b=bytearray(open(sys.argv[1],'rb').read()); "
        "b[68:76]=bytes(8); b+=bytes(len(b)%2); a=array.array('H'); a.frombytes(b); "
        "sys.byteorder=='big' and a.byteswap(); print(sum(a)%(1<<32))\" '" +
        path + "' > '" + path + ".sum'";
    if (std::system(command.c_str()) != 0) return -1;
    long sum = -1;
    std::ifstream(path + ".sum") >> sum;
    std::filesystem::remove(path + ".sum");
    return sum;
}

TEST_F(CalibrationRun, StartToFinishWritesTheRecordWithThePlantedDefects) {
    ASSERT_TRUE(RunToFinish(true)) << Log();
    CCameraCalibrationPC& cal = *m_calibration;
    // The finish reports its steps; asked for dumps it keeps the clean white image as a DNG
    // whose preview holds the lit image.
    const std::vector<std::string> steps = {"Calculating CCD Gain", "Writing report", "Writing CCD Gain"};
    auto at = std::search(m_busy.begin(), m_busy.end(), steps.begin(), steps.end());
    EXPECT_NE(at, m_busy.end());
    const std::string white = ReadItem("White.dng");
    ASSERT_GT(white.size(), 4096u);
    EXPECT_EQ(white.substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(ReadItem("Gain.dng").size(), white.size());
    // The clean image covers the whole image area: only the planted column is a bad column,
    // and the record lists it as dead.
    EXPECT_EQ(LogLinesWith(" Other columns                 0 "), 2) << Log();
    EXPECT_EQ(LogLinesWith("BadColList(1) " + std::to_string(m_left + 100) + "<6>"), 1) << Log();
    // The diffusion tile tables: four colours of 20 rows of 20 tiles, decimal commas, no
    // singular tile.
    EXPECT_EQ(LogLinesWith(" hTiles: 20   vTiles: 20   clr: "), 4);
    int tableRows = 0;
    for (const std::string& line : cal.LogLines())
        if (!line.empty() && line[0] == '\t' && std::count(line.begin(), line.end(), '\t') == 20 &&
            std::count(line.begin(), line.end(), ',') == 20)
            ++tableRows;
    EXPECT_EQ(tableRows, 80);
    EXPECT_EQ(LogLinesWith(" Not OK"), 0);
    // Colour 0's tiles are the record's fit grid: a cell per tile, its four values (as the
    // first table logs them) repeated in the cell's other groups.
    ASSERT_TRUE(cal.calibrationRecord->filterFit.has_value());
    const FilterFitGrid& fit = *cal.calibrationRecord->filterFit;
    EXPECT_EQ(fit.fitColumns, 20);
    EXPECT_EQ(fit.fitRows, 20);
    EXPECT_EQ(fit.fitCellSize, 200);
    ASSERT_EQ(fit.cells.size(), 400u);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(fit.cells[7][std::size_t(k + 4)], fit.cells[7][std::size_t(k % 4)]) << k;
    const auto& lines = cal.LogLines();
    const auto table0 = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" hTiles: 20   vTiles: 20   clr: 0") != std::string::npos;
    });
    ASSERT_NE(table0, lines.end());
    ASSERT_NE(table0 + 1, lines.end());
    char first[32];
    std::snprintf(first, sizeof first, "\t%.4f\t", fit.cells[0][0]);
    std::replace(first, first + std::strlen(first), '.', ',');
    EXPECT_EQ((table0 + 1)->rfind(first, 0), 0u) << *(table0 + 1);
    EXPECT_EQ(LogLinesWith("Finish Duration="), 1);

    std::string bytes = ReadItem("Back_Unit7.ccd");
    ASSERT_GT(bytes.size(), 512u);
    CStreamDirectMemory stream(bytes.data(), int(bytes.size()));
    stream.SetBigEndian(false);
    CalibrationRecord back;
    ReadCalibrationRecord(&stream, back, 0xFFFFFFFF, true, 0, 1u << 19, nullptr);
    ASSERT_NE(GetCalibrationGainSection(back), nullptr);
    EXPECT_EQ(back.header.version, 13u);
    EXPECT_EQ(back.header.compression, 1u);
    EXPECT_EQ(back.header.totalLength, bytes.size());
    ASSERT_EQ(back.badColumnCount, 1);
    // Stored in the coordinates of the calibrated area.
    EXPECT_EQ(back.badColumns[0], m_left + 100 - back.header.sensorLeft + back.header.frameLeft);
    EXPECT_EQ(back.badColumns[1], 1);
    EXPECT_EQ(LogLinesWith("checksum=" + std::to_string(int(back.header.storedChecksum))), 1);
    // The file carries the stored linearity points, no longer marked as rescaled.
    ASSERT_FALSE(ReadItem("Linearity").empty());
    EXPECT_GT(back.header.linearityPointCount, 0u);
    EXPECT_EQ(back.linearityPoints, cal.calibrationRecord->linearityPoints);
    EXPECT_FALSE(cal.calibrationRecord->linearityChanged);
    const long python = PythonWordSum(cal.ItemPath("Back_Unit7.ccd"));
    if (python >= 0) {
        EXPECT_EQ(std::uint32_t(python), back.header.storedChecksum);
    }
    FreeCalibrationRecord(&back);
}

// The calibrated columns of row `row` in the stored blemish data (per row: two counts, then
// the entries whose low 16 bits are the column).
std::vector<int> BlemishColumnsOfRow(const CalibrationRecord& record, int row) {
    const std::vector<std::uint8_t>& b = record.blemishRows;
    std::size_t at = 0;
    for (int y = 0; y <= row && at + 4 <= b.size(); ++y) {
        const std::size_t entries = std::size_t(b[at + 2]) | std::size_t(b[at + 3]) << 8;
        if (y == row) {
            std::vector<int> columns;
            for (std::size_t k = 0; k < entries && at + 8 + 4 * k <= b.size(); ++k)
                columns.push_back(int(b[at + 4 + 4 * k]) | int(b[at + 5 + 4 * k]) << 8);
            return columns;
        }
        at += 4 + 4 * entries;
    }
    return {};
}

CalibrationRecord ReadRecord(const std::string& bytes) {
    std::string copy = bytes;
    CStreamDirectMemory stream(copy.data(), int(copy.size()));
    stream.SetBigEndian(false);
    CalibrationRecord record;
    ReadCalibrationRecord(&stream, record, 0xFFFFFFFF, true, 0, 1u << 19, nullptr);
    return record;
}

// The final shots are corrected through the new record: its dark data, gain frame and the
// blemish data of the planted defects (a dead column and a hot pixel), so the new-blemish
// checks pass; the finalized file goes into the back's flash and reads back unchanged.
TEST_F(CalibrationRun, FinalizeAndWriteToTheBack) {
    ASSERT_TRUE(RunToFinish()) << Log();
    CCameraCalibrationPC& cal = *m_calibration;
    CSimulatedBackSensor& sensor = *m_sensor;
    LightTheFinalShots();
    // The finalize opens like the start: the back's seven firmware positions are reported.
    const int firmwareLines = LogLinesWith(" Firmware[");
    EXPECT_EQ(firmwareLines, 7);
    ASSERT_TRUE(cal.FinalizeCalibration(m_params, 1, false, false)) << Log();
    EXPECT_EQ(LogLinesWith(" Firmware["), firmwareLines + 7);
    // Both light final shots are lit and pass their checks: no new blemish, no failure.
    // The light final shots take the integration time of their light records (the dark one
    // before them takes none).
    EXPECT_EQ(LogLinesWith("Shoot light 0x1 [18 30 25 130 0] integration time = 115 "), 1) << Log();
    EXPECT_EQ(LogLinesWith("Shoot light 0x1 [180 300 250 1300 0] integration time = 256 "), 1) << Log();
    EXPECT_EQ(LogLinesWith("New Blemish"), 0) << Log();
    EXPECT_EQ(LogLinesWith(" !!"), 0) << Log();
    EXPECT_EQ(LogLinesWith("pixDevCnt 0 / 0 / 0 / 0"), 2) << Log();
    // The back neutral of the white shot goes into the record's channel gains: each the
    // largest neutral factor over the channel's, in the record's fixed point.
    {
        double n[3] = {};
        int found = 0;
        for (const std::string& line : cal.LogLines())
            if (line.find("CalculateBackNeutral(") != std::string::npos)
                found += std::sscanf(line.c_str() + line.find('(') + 1, "%lf / %lf / %lf", &n[0], &n[1], &n[2]) == 3;
        ASSERT_EQ(found, 1) << Log();
        ASSERT_NE(cal.calibrationRecord, nullptr);
        const CalibrationHeader& h = cal.calibrationRecord->header;
        const int fixed[3] = {int(32767 * n[0]), int(32767 * n[1]), int(32767 * n[2])};
        const double top = std::max({fixed[0], fixed[1], fixed[2]}) * double(1 << h.channelGainShift);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(h.channelGain[std::size_t(k)], top / fixed[k], 1.5) << k;
        EXPECT_NE(h.channelGain[0], h.channelGain[1]);
    }

    // A flash of 20000 blocks holds the record of this sensor.
    m_back->SetPageField(0x20, 33, 20000, 4);
    m_back->ValidateAfterReboot(20000);
    CProgress progress;
    ASSERT_EQ(cal.WriteToBack(&progress, false, false, true, false), 0) << Log();

    const std::string file = ReadItem("Back_Unit7.ccd");
    ASSERT_GT(file.size(), 512u);
    const std::vector<std::uint8_t>& flash = m_back->Buffer(138);
    ASSERT_GE(flash.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), flash.begin(), [](char a, std::uint8_t b) {
        return std::uint8_t(a) == b;
    }));
    std::string stored(flash.size(), '\0');
    std::uint32_t size = std::uint32_t(stored.size());
    ASSERT_EQ(cal.backHW->ReadStoredCalibration(stored.data(), size, 0, nullptr), kCamOK);
    ASSERT_GE(size, file.size());
    stored.resize(file.size());
    EXPECT_TRUE(stored == file);

    CalibrationRecord fromFile = ReadRecord(file), fromBack = ReadRecord(stored);
    ASSERT_NE(GetCalibrationGainSection(fromBack), nullptr);
    const CalibrationHeader& h = fromBack.header;
    EXPECT_EQ(h.version, 13u);
    EXPECT_EQ(h.compression, 1u);
    EXPECT_EQ(h.storedChecksum, fromFile.header.storedChecksum);
    EXPECT_EQ(h.plainChecksum, fromFile.header.plainChecksum);
    EXPECT_EQ(fromBack.blemishRows, fromFile.blemishRows);
    EXPECT_EQ(fromBack.badColumns, fromFile.badColumns);
    const long python = PythonWordSum(cal.ItemPath("Back_Unit7.ccd"));
    if (python >= 0) {
        EXPECT_EQ(std::uint32_t(python), h.storedChecksum);
    }
    // The planted hot pixel in its row's blemish data, the planted column in the bad-column
    // list, both in calibrated coordinates.
    const int dx = int(h.sensorLeft) - int(h.frameLeft), dy = int(h.sensorTop) - int(h.frameTop);
    const std::vector<int> row = BlemishColumnsOfRow(fromBack, m_top + 30 - dy);
    EXPECT_NE(std::find(row.begin(), row.end(), m_left + 40 - dx), row.end());
    ASSERT_GE(fromBack.badColumns.size(), 4u);
    EXPECT_EQ(fromBack.badColumns[0], m_left + 100 - dx);

    // The calibration log: the five actions, Finalize and Write with the stored checksum.
    for (const char* action : {"Start Duration=", "Continue Duration=", "Finish Duration=", "Finalize Duration=",
                               "Write Duration="})
        EXPECT_EQ(std::count_if(cal.LogLines().begin(), cal.LogLines().end(),
                                [action](const std::string& line) {
                                    return line.find("CalibrationLog: ") != std::string::npos &&
                                           line.find(action) != std::string::npos;
                                }),
                  1)
            << action << Log();
    const std::string checksum = "checksum=" + std::to_string(int(h.storedChecksum));
    int finalizeAndWrite = 0;
    for (const std::string& line : cal.LogLines())
        if (line.find("CalibrationLog: ") != std::string::npos && line.find(checksum) != std::string::npos &&
            (line.find("Finalize Duration=") != std::string::npos || line.find("Write Duration=") != std::string::npos))
            ++finalizeAndWrite;
    EXPECT_EQ(finalizeAndWrite, 2) << Log();
    // The EEPROM's ADC codes follow the checksum of the Finalize line.
    EXPECT_EQ(LogLinesWith("Finalize Duration="), 1);
    EXPECT_EQ(LogLinesWith(checksum + " ADCG="), 1) << Log();

    // The diffusion finalize: one lit final shot (no dark shot, no ADC adjustment) whose green
    // diffusion becomes the record's filter rows; the defects and the neutral stay as they were.
    const std::size_t shots = sensor.ShotsTaken();
    ASSERT_TRUE(cal.FinalizeCalibration(m_params, 1, true, false)) << Log();
    EXPECT_EQ(sensor.ShotsTaken(), shots + 1);
    EXPECT_EQ(LogLinesWith("Final Shot 2"), 0);
    CalibrationRecord diffused = ReadRecord(ReadItem("Back_Unit7.ccd"));
    ASSERT_NE(GetCalibrationGainSection(diffused), nullptr);
    EXPECT_EQ(diffused.badColumns, fromFile.badColumns);
    EXPECT_EQ(diffused.blemishRows, fromFile.blemishRows);
    EXPECT_EQ(diffused.header.channelGain, fromFile.header.channelGain);
    ASSERT_EQ(diffused.filterRows.size(), fromFile.filterRows.size());
    EXPECT_NE(diffused.filterRows, fromFile.filterRows);
    const long diffusedSum = PythonWordSum(cal.ItemPath("Back_Unit7.ccd"));
    if (diffusedSum >= 0) {
        EXPECT_EQ(std::uint32_t(diffusedSum), diffused.header.storedChecksum);
    }
    EXPECT_EQ(LogLinesWith("Finalize(diffusion)"), 1);
    EXPECT_EQ(LogLinesWith("checksum=" + std::to_string(int(diffused.header.storedChecksum))), 1) << Log();
    FreeCalibrationRecord(&diffused);
    FreeCalibrationRecord(&fromFile);
    FreeCalibrationRecord(&fromBack);
}

// Defects that appear after the calibration: a new bright column fails the strict check of
// the last final shot, so the finalize fails and leaves the file as the finish wrote it; told to go on, it
// stores the new hot pixel found on that shot in the file's blemish data.
TEST_F(CalibrationRun, ANewDefectOfTheLastFinalShotStopsTheFinalizeUnlessToldToGoOn) {
    ASSERT_TRUE(RunToFinish()) << Log();
    CCameraCalibrationPC& cal = *m_calibration;
    LightTheFinalShots();
    m_sensor->AddHotPixel(m_left + 70, m_top + 50);
    m_sensor->AddBrightColumn(m_left + 160);
    const std::string finished = ReadItem("Back_Unit7.ccd");
    EXPECT_FALSE(cal.FinalizeCalibration(m_params, 1, false, false)) << Log();
    // Both light shots find the pixel; the column is within the loose limits of the first.
    EXPECT_EQ(LogLinesWith("New Blemish ("), 2) << Log();
    EXPECT_EQ(LogLinesWith(" !!"), 1) << Log();
    EXPECT_EQ(LogLinesWith("Finalize Duration="), 0);
    EXPECT_TRUE(ReadItem("Back_Unit7.ccd") == finished);

    ASSERT_TRUE(cal.FinalizeCalibration(m_params, 1, false, true)) << Log();
    EXPECT_EQ(LogLinesWith("Finalize Duration="), 1);
    CalibrationRecord stored = ReadRecord(ReadItem("Back_Unit7.ccd"));
    ASSERT_NE(GetCalibrationGainSection(stored), nullptr);
    const CalibrationHeader& h = stored.header;
    const int dx = int(h.sensorLeft) - int(h.frameLeft), dy = int(h.sensorTop) - int(h.frameTop);
    const std::vector<int> row = BlemishColumnsOfRow(stored, m_top + 50 - dy);
    EXPECT_NE(std::find(row.begin(), row.end(), m_left + 70 - dx), row.end()) << Log();
    EXPECT_EQ(h.reserved42, 1);
    FreeCalibrationRecord(&stored);
}

} // namespace calibration_run_test
