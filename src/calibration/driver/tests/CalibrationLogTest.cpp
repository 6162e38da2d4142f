// The calibration log: lines written as a run's actions end, read back per back, the last
// entry, the history and the status report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationLog.h"
#include "calibration/driver/tests/StationRig.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"

namespace calibration_log_test {

class CalibrationLog : public StationRig {};

TEST_F(CalibrationLog, ActionLinesAreWrittenWhenTheActionEnds) {
    CStationCalibration& cal = MakeStation();
    cal.blackBoxNumber = 3;
    m_clock.Set(1000);
    cal.LogAction(1, "x");
    EXPECT_EQ(Firmware(kCalibrationLogName), "");
    EXPECT_EQ(cal.lines.back(), "x");
    m_clock.Set(13300);
    cal.LogAction(6, "checksum=5");
    const std::string line = "1234\t5678\t2024/03/05\t07:08:09\t3\tStart Duration=12.3s checksum=5";
    EXPECT_EQ(Firmware(kCalibrationLogName), line + "\n");
    EXPECT_EQ(cal.lines.back(), "CalibrationLog: " + line);
    EXPECT_EQ(cal.currentAction, 0);

    // A free line keeps the current action; an empty text counts as none.
    cal.LogAction(4, "");
    cal.LogAction(7, "EEPROM ok");
    EXPECT_EQ(cal.currentAction, 4);
    m_clock.Set(14300);
    cal.LogAction(6, nullptr);
    EXPECT_EQ(Firmware(kCalibrationLogName), line + "\n1234\t5678\t2024/03/05\t07:08:09\t3\tEEPROM ok\n" +
                                                 "1234\t5678\t2024/03/05\t07:08:09\t3\tFinalize Duration=1.0s\n");
}

TEST_F(CalibrationLog, FolderAndReportNameItemsFollowTheKeyword) {
    WriteKeyFile("CALIB_FOLDER \"/cal/\"\n");
    CStationCalibration& cal = MakeStation();
    cal.SetReportFolder("/CAL/Run7/");
    cal.reportName = "r1";
    cal.LogAction(1, nullptr);
    m_clock.Advance(500);
    cal.LogAction(6, "checksum=-9");
    EXPECT_EQ(Firmware(kCalibrationLogName),
              "1234\t5678\t2024/03/05\t07:08:09\t-1\tStart Duration=0.5s Folder=\"$/Run7/\" ReportName=\"r1\" checksum=-9\n");
    cal.adcErrorCode = 11;
    cal.LogAdcError();
    EXPECT_EQ(cal.lines.back(), "CalibrationLog: 1234\t5678\t2024/03/05\t07:08:09\t-1\tReportName=\"r1\" Error(11): ?");
}

TEST(CalibrationLogText, AdcErrorTexts) {
    std::string text;
    GetAdcErrorText(0, text);
    EXPECT_EQ(text, "no error");
    GetAdcErrorText(10, text);
    EXPECT_EQ(text, "ADC offset adjustment failed 2");
    GetAdcErrorText(11, text);
    EXPECT_EQ(text, "?");
    GetAdcErrorText(-1, text);
    EXPECT_EQ(text, "?");
}

// A log in memory.
struct MemoryLog {
    explicit MemoryLog(const std::string& text) : bytes(text) {
        file = fmemopen(bytes.data(), bytes.size(), "rb");
    }
    ~MemoryLog() {
        if (file != nullptr) std::fclose(file);
    }
    std::string bytes;
    std::FILE* file;
};

std::string Line(const char* serial, const char* ccd, const char* action) {
    return std::string(serial) + "\t" + ccd + "\t2024/03/05\t07:08:09\t3\t" + action + "\n";
}

TEST(CalibrationLogText, LinesOfOneBackAreFoundByTheirWholeLeadingNumber) {
    MemoryLog log(Line("12345", "1", "Start checksum=1") + "\r\n" + Line("1234", "5678", "Write checksum=-42 x") +
                  "x1234\t1\n" + Line("1234", "9", "Read back"));
    std::uint64_t offset = 0;
    std::string line;
    std::uint32_t ccd = 0;
    int action = 0;
    std::int32_t checksum = 0;
    ASSERT_TRUE(ReadCalibrationLogLineFrom(log.file, offset, 1234, &line, &ccd, &action, &checksum));
    EXPECT_EQ(line, "1234\t5678\t2024/03/05\t07:08:09\t3\tWrite checksum=-42 x");
    EXPECT_EQ(ccd, 5678u);
    EXPECT_EQ(action, 5);
    EXPECT_EQ(checksum, -42);
    ASSERT_TRUE(ReadCalibrationLogLineFrom(log.file, offset, 1234, &line, &ccd, &action, &checksum));
    EXPECT_EQ(ccd, 9u);
    EXPECT_EQ(action, 7);
    EXPECT_EQ(checksum, -42);  // not carried: left alone
    EXPECT_FALSE(ReadCalibrationLogLineFrom(log.file, offset, 1234, &line, &ccd, &action, &checksum));
}

TEST(CalibrationLogText, ALineLongerThanAReadBlockIsPassedOver) {
    const std::string longLine = "1234\t1\t" + std::string(70000, 'y') + "\n";
    MemoryLog log(longLine + std::string(65530, 'z') + "\n" + Line("1234", "2", "Finish"));
    std::uint64_t offset = 0;
    std::string line;
    std::uint32_t ccd = 0;
    int action = 0;
    ASSERT_TRUE(ReadCalibrationLogLineFrom(log.file, offset, 1234, &line, &ccd, &action, nullptr));
    EXPECT_EQ(ccd, 2u);
    EXPECT_EQ(action, 3);
    EXPECT_EQ(offset, log.bytes.size());
}

TEST(CalibrationLogText, RemoveLogFieldsCutsUpToThreeNumberedFields) {
    struct Case {
        const char* line;
        std::vector<int> fields;
        const char* expected;
    };
    for (const Case& c : {Case{"a\tb\tc\td\te\tf", {1, 2, 5}, "c\td\tf"}, Case{"a\tb\tc", {3}, "a\tb"},
                          Case{"a\tb", {1, 2, 5}, ""}, Case{"a\tb\tc\td\te", {2, 3, 4, 5}, "a\te"}}) {
        std::string line = c.line;
        RemoveLogFields(line, c.fields.data(), static_cast<int>(c.fields.size()));
        EXPECT_EQ(line, c.expected) << c.line;
    }
}

TEST(CalibrationLogText, HistoryAndLastEntry) {
    MemoryLog log(Line("1234", "5678", "Start ") + Line("99", "1", "Finish") + Line("1234", "5678", "Finish") +
                  Line("1234", "5678", "ReportName=\"a\" EEPROM ok") + Line("1234", "5678", "Something"));
    std::string text;
    ASSERT_TRUE(CollectCalibrationHistory(log.file, 1234, text));
    EXPECT_EQ(text, "2024/03/05\t07:08:09\tStart \n2024/03/05\t07:08:09\tFinish\n2024/03/05\t07:08:09\t"
                    "ReportName=\"a\" EEPROM ok\n2024/03/05\t07:08:09\tSomething");
    EXPECT_EQ(FindLastCalibrationEntry(log.file, 1234, text), 7);
    EXPECT_EQ(text, "EEPROM ok");
    EXPECT_FALSE(CollectCalibrationHistory(log.file, 4321, text));

    // A change of CCD serial starts over.
    MemoryLog changed(Line("1234", "5678", "Finalize") + Line("1234", "5679", "Something"));
    EXPECT_EQ(FindLastCalibrationEntry(changed.file, 1234, text), 0);
}

// The status of a history: (lines, back type 5's required bit 8, stored checksum) -> text.
TEST(CalibrationLogText, StatusFollowsTheRunAndTheStoredChecksum) {
    struct Case {
        std::string log;
        bool haveStored;
        long stored;
        const char* expected;
    };
    const std::string run = Line("1234", "5678", "Start") + Line("1234", "5678", "Finish") +
                            Line("1234", "5678", "Finalize checksum=77");
    const Case cases[] = {
        {run + Line("1234", "5678", "Write checksum=77"), true, 77, "Ready\n"},
        {run + Line("1234", "5678", "Write checksum=77"), true, 78, "Check sum error 77 != 78\n"},
        {run + Line("1234", "5678", "Write checksum=77"), false, 0, "Checksum not verified\n"},
        {run + Line("1234", "5678", "Write checksum=78"), true, 78, "Not ready\n"},
        {run + Line("1234", "5679", "Write checksum=77"), true, 77, "Not ready\n"},
        {run + Line("12345", "5678", "Write checksum=77"), true, 77, "Not ready\n"},
        {Line("1234", "5678", "Finish") + Line("1234", "5678", "Finalize") + Line("1234", "5678", "Write"), true, 0,
         "Not ready\n"},
    };
    for (const Case& c : cases) {
        MemoryLog log(c.log);
        int lines = 0;
        const CalibrationLogState state =
            WalkCalibrationLog(log.file, 1234, [](void* n, const std::string&) { ++*static_cast<int*>(n); }, &lines);
        EXPECT_EQ(CalibrationStatusText(state, 8, c.haveStored, c.stored), c.expected) << c.log;
        EXPECT_EQ(lines, static_cast<int>(std::count(c.log.begin(), c.log.end(), '\n')) -
                             (c.log.find("12345") != std::string::npos ? 1 : 0));
    }
    // A read-back line confirms only with the checksum just written.
    const std::string written = run + Line("1234", "5678", "Write checksum=77");
    for (const auto& [readBack, bits] : {std::pair<std::string, int>{"Read back checksum=77", 31},
                                         {"Read back checksum=76", 0}, {"Read back", 0}}) {
        MemoryLog log(written + Line("1234", "5678", readBack.c_str()));
        EXPECT_EQ(WalkCalibrationLog(log.file, 1234, nullptr, nullptr).bits, bits) << readBack;
    }
}

TEST_F(CalibrationLog, StatusReportListsTheBacksLinesAndItsState) {
    CStationCalibration& cal = MakeStation();
    WriteFirmware(kCalibrationLogName, Line("1234", "5678", "Start") + Line("77", "5678", "Start") +
                                           Line("1234", "5678", "Finish") + Line("1234", "5678", "Finalize checksum=77") +
                                           Line("1234", "5678", "Write checksum=77"));
    cal.WriteCalibrationStatusReport();
    // Only a type-7 back serves its stored calibration: on this type-3 back the write is not verified.
    EXPECT_EQ(cal.reports[kCalibrationLogName],
              Line("1234", "5678", "Start") + Line("1234", "5678", "Finish") +
                  Line("1234", "5678", "Finalize checksum=77") + Line("1234", "5678", "Write checksum=77") +
                  "Checksum not verified\n");
    WriteFirmware(kCalibrationLogName, Line("1234", "5678", "Start"));
    cal.refuseReports = true;
    cal.WriteCalibrationStatusReport();
    EXPECT_EQ(Firmware("D_CalibrationLog.txt"), Line("1234", "5678", "Start") + "Not ready\n");
}

}  // namespace calibration_log_test

namespace calibration_log_test {

TEST_F(CalibrationLog, AStepOpensWithItsBannerAndTheBlackBox) {
    CStationCalibration& cal = MakeStation();
    cal.blackBoxNumber = 5;
    cal.highIntensityLed = 1;
    m_clock.Set(2000);
    EXPECT_TRUE(cal.BeginCalibrationStep(1, "Dark", "KZ1"));
    EXPECT_EQ(cal.currentAction, 1);
    EXPECT_EQ(cal.actionStartMs, 2000u);
    ASSERT_GE(cal.lines.size(), 2u);
    EXPECT_EQ(cal.lines[0].rfind(" - - - - - - Dark calibration of camera back KZ1, temperature ", 0), 0u) << cal.lines[0];
    EXPECT_EQ(cal.lines[1], "BlackBox 5 (USB3) high intensity LED implemented");
    EXPECT_EQ(Firmware(kCalibrationLogName), "");
    for (const std::string& line : cal.lines) EXPECT_NE(line.rfind("Voltage ", 0), 0u) << line;
}

// A step on a type-7 back ends with its eight supply voltages, one line each, in channel order.
TEST_F(CalibrationLog, AStepOnATypeSevenBackLogsItsSupplyVoltages) {
    CStationCalibration& cal = MakeStation(4, 1234, 5678, kBackLater);
    ASSERT_EQ(cal.BackType(), 7);
    cal.blackBoxNumber = -1;
    cal.voltagesPresent = 1;
    for (std::size_t c = 0; c < 8; ++c) cal.voltageLast[c] = cal.voltageHigh[c] = cal.voltageLow[c] = 1000;
    cal.voltageLast[6] = 9012, cal.voltageHigh[6] = 9100, cal.voltageLow[6] = 8950;
    cal.BeginCalibrationStep(1, "Dark", "KZ1");
    EXPECT_EQ(cal.lines[1], "BlackBox -1 (USB-3) high intensity LED NOT implemented");
    ASSERT_GE(cal.lines.size(), 10u);
    const std::vector<std::string> last(cal.lines.end() - 8, cal.lines.end());
    const char* const names[8] = {"5VIF", "Tilt X", "2V5", "Tilt Y", "Vbat", "ID Val", "CCD 9V", "ID Ref"};
    for (std::size_t c = 0; c < 8; ++c) {
        const std::string expected = c == 6 ? "Voltage CCD 9V 9.012[9.100 8.950] "
                                            : std::string("Voltage ") + names[c] + " 1.000[1.000 1.000] ";
        EXPECT_EQ(last[c], expected);
    }
}

// On a back that keeps its calibration (type 7; CCD type 4 requires the written bit like
// every back but types 3 and 7 with CCD types 8 and 9), the report compares the header
// checksum of the stored file with the one the log recorded.
TEST_F(CalibrationLog, StatusReportComparesTheStoredCalibrationsChecksum) {
    CStationCalibration& cal = MakeStation(4, 1234, 5678, kBackLater);
    const std::string serial = std::to_string(cal.backHW->GetSerialNumber());  // the device's own
    ASSERT_NE(serial, "0");
    const std::string run = Line(serial.c_str(), "5678", "Start") + Line(serial.c_str(), "5678", "Finish") +
                            Line(serial.c_str(), "5678", "Finalize checksum=77");
    struct Case {
        const char* write;
        long stored;  // -1: the back holds no calibration
        const char* status;
    } cases[] = {
        {"Write checksum=77", 77, "Ready\n"},
        {"Write checksum=77", 78, "Check sum error 77 != 78\n"},
        {"Write checksum=77", -1, "Checksum not verified\n"},
        {"Write checksum=78", 78, "Not ready\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        std::vector<std::uint8_t>& flash = m_back->Buffer(138);
        flash.clear();
        if (c.stored >= 0) {
            CalibrationRecord record;
            InitCalibrationRecord(&record, 4);
            record.header.version = 13;
            record.header.totalLength = 4096;
            record.header.storedChecksum = static_cast<std::uint32_t>(c.stored);
            flash.assign(4096, 0);
            WriteCalibrationHeader(record, flash.data(), true);
        }
        const std::string log = run + Line(serial.c_str(), "5678", c.write);
        WriteFirmware(kCalibrationLogName, log);
        cal.WriteCalibrationStatusReport();
        EXPECT_EQ(cal.reports[kCalibrationLogName], log + c.status);
    }
}

}  // namespace calibration_log_test
