// Station services: folder templates, the report folder shown relative to the calibration
// folder, timers, voltages, the black box line, raw rows and text reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "calibration/driver/CalibrationFolders.h"
#include "calibration/driver/CalibrationLog.h"
#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/StationServices.h"
#include "calibration/driver/tests/StationRig.h"

namespace station_services_test {

TEST(CalibrationFolderTemplates, Expansion) {
    CalibrationFolderContext context{"KZ00001234", 5678, 8, 12};
    const char* conditional = "/cal/$(IF(CCDTYPE=8)'K8';ELSE'K4';)/$1";
    struct Case {
        const char* templ;
        int ccdType;
        bool keep;
        const char* expected;
    };
    for (const Case& c : {Case{conditional, 8, false, "/cal/K8/KZ00001234_5678"},
                          Case{conditional, 4, false, "/cal/K4/KZ00001234_5678"},
                          Case{conditional, 8, true, conditional},
                          Case{"/srv/$(IF(HWTYPE=12)'m12';IF(CCDTYPE=8)'c8';ELSE'x';)", 8, false, "/srv/m12c8"},
                          Case{"/srv/$(IF(HWTYPE=13)'m13';ELSE'other';)", 4, false, "/srv/other"},
                          Case{"/plain/path/", 4, false, "/plain/path/"},
                          Case{"a$b", 4, false, "a$b"},
                          Case{"a$", 4, false, "a$"},
                          Case{"$(IF(CCDTYPE=8)'x'", 8, false, "x"},
                          Case{"$(", 8, false, ""}}) {
        context.ccdType = c.ccdType;
        std::string out;
        EXPECT_EQ(ExpandFolderTemplate(c.templ, context, c.keep, out), std::string(c.expected).size()) << c.templ;
        EXPECT_EQ(out, c.expected) << c.templ;
    }
    EXPECT_EQ(FolderTemplateOf(" \"/cal/$1\" trailing"), "/cal/$1");
    EXPECT_EQ(FolderTemplateOf(" \"/cal/$1"), "");
}

TEST(CalibrationFolderTemplates, ReportFolderRelativeToTheCalibrationFolder) {
    EXPECT_EQ(RelativeReportFolder("/CAL/Run7/", "/cal/"), "$/Run7/");
    EXPECT_EQ(RelativeReportFolder("/call/Run7/", "/cal/"), "/call/Run7/");
    EXPECT_EQ(RelativeReportFolder("C:/cal/Run7/", "/cal/"), "$/Run7/");
    EXPECT_EQ(RelativeReportFolder("/cal", "/cal/"), "/cal");
    EXPECT_EQ(RelativeReportFolder("", "/cal/"), "");
    EXPECT_EQ(RelativeReportFolder("/x/", ""), "/x/");
}

class StationServices : public StationRig {};

TEST_F(StationServices, FoldersOfTheKeyFileAndTheirCheck) {
    const std::string base = m_prefs.Path().string();
    WriteKeyFile("CALIB_FOLDER \"" + base + "/cal/$1/\"\nSERVER_FOLDER \"" + base + "/srv/$1/\"\n");
    CStationCalibration& cal = MakeStation();
    std::string out;
    ExpandCalibrationFolder(out, cal, false, true);
    EXPECT_EQ(out, base + "/cal/$1/");
    std::string identity;
    m_camera->GetBackIdText(identity);
    ExpandCalibrationFolder(out, cal, false, false);
    const std::string calibrationPath = base + "/cal/" + identity + "_5678/";
    const std::string serverPath = base + "/srv/" + identity + "_5678/";
    EXPECT_EQ(out, calibrationPath);

    std::filesystem::create_directories(calibrationPath + "Run7");
    std::filesystem::create_directories(serverPath);
    cal.SetReportFolder((calibrationPath + "Run7/").c_str());
    cal.LogAction(1, nullptr);
    cal.LogAction(6, nullptr);
    EXPECT_NE(Firmware(kCalibrationLogName).find("Folder=\"$/Run7/\""), std::string::npos);
    cal.stamps[serverPath + "ReadBack.ccd"] = 20;
    cal.stamps[calibrationPath + "Run7/ReadBack.ccd"] = 10;
    CalibrationFolderCheck check;
    ASSERT_TRUE(CheckCalibrationFolders(cal, check));
    EXPECT_EQ(check.reportFolder, calibrationPath + "Run7/");
    EXPECT_TRUE(check.serverUsable);
    EXPECT_TRUE(check.serverBaseUsable);
    EXPECT_TRUE(check.calibrationUsable);
    EXPECT_TRUE(check.calibrationBaseUsable);
    EXPECT_TRUE(check.reportFolderUsable);
    EXPECT_TRUE(check.readBackNewer);

    WriteKeyFile("CALIB_FOLDER \"/cal/\"\n");
    EXPECT_FALSE(CheckCalibrationFolders(cal, check));  // no server template
}

TEST_F(StationServices, TimersReportTheirRunningTime) {
    CStationCalibration& cal = MakeStation();
    m_clock.Set(1000);
    cal.StartTimer(0);
    EXPECT_EQ(cal.GetActiveTimerStart(), 1000u);
    m_clock.Set(1500);
    cal.StopTimer(0);
    EXPECT_EQ(cal.GetActiveTimerStart(), 0u);
    m_clock.Set(2000);
    cal.StartTimer(0);
    m_clock.Set(2300);
    cal.lines.clear();
    cal.LogProcedureTimes();
    ASSERT_EQ(cal.lines.size(), 5u);
    EXPECT_EQ(cal.lines[0], "Active time =       800 2");
    EXPECT_EQ(cal.lines[4], "Pixel calc time =   0 0");
    cal.ResetTimers();
    EXPECT_EQ(cal.procedureTimers[0].totalMs, 0u);
}

TEST_F(StationServices, VoltageLinesOfTypeSevenBacks) {
    CStationCalibration& cal = MakeStation(4, 1234, 5678, kBackLater);
    ASSERT_EQ(cal.BackType(), 7);
    std::string text = "kept";
    cal.FormatVoltage(0, text);
    EXPECT_EQ(text, "kept");  // no readings yet
    cal.voltagesPresent = 1;
    const int mid[8] = {5000, 1000, 2500, 1000, 8000, 100, 9000, 100};
    for (std::size_t c = 0; c < 8; ++c) cal.voltageLast[c] = cal.voltageHigh[c] = cal.voltageLow[c] = mid[c];
    cal.voltageLast[0] = 5012, cal.voltageHigh[0] = 5100, cal.voltageLow[0] = 4950;
    cal.FormatVoltage(0, text);
    EXPECT_EQ(text, "Voltage 5VIF 5.012[5.100 4.950] ");
    cal.FormatVoltage(static_cast<std::int16_t>(0x8000), text);
    EXPECT_EQ(text, "");
    cal.voltageHigh[2] = 2700, cal.voltageLow[2] = 2500;  // spread 200 reaches the limit
    cal.voltageLast[4] = 10001;                           // above the range
    cal.FormatVoltage(static_cast<std::int16_t>(0x8000), text);
    EXPECT_EQ(text, "Voltage 2V5 2.500[2.700 2.500] Voltage Vbat 10.001[8.000 8.000] ");
    cal.lines.clear();
    cal.LogBackMonitorValues();
    EXPECT_EQ(cal.lines.size(), 8u);
}

TEST_F(StationServices, BlackBoxLineIsReplaced) {
    WriteKeyFile("A=1\nBLACKBOXID 3\nB=2\nBLACKBOXID 4\r\n");
    EXPECT_TRUE(SetBlackBoxId("BLACKBOXID 7\n"));
    EXPECT_EQ(ReadFile(CalibrationFilePath()), "A=1\nB=2\nBLACKBOXID 7\n");
    std::filesystem::remove(CalibrationFilePath());
    EXPECT_TRUE(SetBlackBoxId("BLACKBOXID 8\n"));
    EXPECT_EQ(ReadFile(CalibrationFilePath()), "BLACKBOXID 8\n");
    // A plain key line is added behind the lines already there; the black box line then
    // moves to the end again.
    EXPECT_TRUE(AppendCalibrationKeyLine("NOBLACKBOX\n"));
    EXPECT_EQ(ReadFile(CalibrationFilePath()), "BLACKBOXID 8\nNOBLACKBOX\n");
    EXPECT_TRUE(SetBlackBoxId("BLACKBOXID 8\n"));
    EXPECT_EQ(ReadFile(CalibrationFilePath()), "NOBLACKBOX\nBLACKBOXID 8\n");
    // A key file others may write is not trusted, and not rewritten either.
    std::filesystem::permissions(CalibrationFilePath(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(SetBlackBoxId("BLACKBOXID 9\n"));
    EXPECT_FALSE(AppendCalibrationKeyLine("A=3\n"));
    EXPECT_EQ(ReadFile(CalibrationFilePath()), "NOBLACKBOX\nBLACKBOXID 8\n");
}

TEST_F(StationServices, RawRowsAreCopiedByteSwappedIntoTheImage) {
    CStationCalibration& cal = MakeStation();
    ASSERT_NE(cal.workFrame, nullptr);
    const int width = cal.RowLength();
    std::string file = "xx";  // offset 2
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i) file += {static_cast<char>(r), static_cast<char>(i + 1)};
    WriteFirmware("rows.bin", file);
    cal.workFrame[static_cast<std::size_t>(18) * width + 41] = 7;
    cal.LoadRawRows("rows.bin", 2, 4, 3);
    EXPECT_EQ(cal.workFrame[static_cast<std::size_t>(18) * width + 41], 7);
    EXPECT_EQ(cal.workFrame[static_cast<std::size_t>(18) * width + 42], 0x0001);
    EXPECT_EQ(cal.workFrame[static_cast<std::size_t>(20) * width + 45], 0x0204);
    // A file one byte short copies nothing.
    cal.workFrame[static_cast<std::size_t>(19) * width + 42] = 9;
    cal.LoadRawRows("rows.bin", 3, 4, 3);
    EXPECT_EQ(cal.workFrame[static_cast<std::size_t>(19) * width + 42], 9);
    // An image not wider than 42 columns copies nothing.
    cal.sensorGeometry.width = 42;
    cal.LoadRawRows("rows.bin", 2, 4, 3);
    EXPECT_EQ(cal.workFrame[static_cast<std::size_t>(19) * width + 42], 9);
}

TEST_F(StationServices, TextReportsGoThroughTheReportOutputOrADFile) {
    CStationCalibration& cal = MakeStation();
    EXPECT_TRUE(cal.WriteTextReport("r.txt", "hello"));
    EXPECT_EQ(cal.reports["r.txt"], "hello");
    EXPECT_FALSE(std::filesystem::exists(CalibrationFirmwarePath("D_r.txt")));
    cal.refuseReports = true;
    EXPECT_FALSE(cal.WriteTextReport("r.txt", "again"));
    EXPECT_EQ(Firmware("D_r.txt"), "again");
}

TEST_F(StationServices, WaitCameraClock30MovesTheClockOn) {
    MakeStation();
    const std::uint32_t start = m_clock.Now();
    WaitCameraClock30(m_camera.get());
    EXPECT_GE(m_clock.Now() - start, 30u);
    EXPECT_LT(m_clock.Now() - start, 30u + m_camera->idleStep);
}

}  // namespace station_services_test
