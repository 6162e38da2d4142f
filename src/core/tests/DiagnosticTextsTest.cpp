// Status names, rectangle texts, time stamps and the memory and hardware reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "core/DateTime.h"
#include "core/DiagnosticTexts.h"
#include "platform/StringConversions.h"
#include "core/XRect.h"

namespace {

// Sets the time zone for one test and puts the old one back.
class CTimeZone {
public:
    explicit CTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~CTimeZone() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace

TEST(DiagnosticTexts, StatusNames) {
    EXPECT_EQ(CameraConnectionStateName(0), "");
    EXPECT_EQ(CameraConnectionStateName(1), "kCameraOffline");
    EXPECT_EQ(CameraConnectionStateName(2), "kCameraOnline");
    EXPECT_EQ(CameraConnectionStateName(4), "kCameraError");
    EXPECT_EQ(CameraConnectionStateName(5), "");
    EXPECT_EQ(CameraStatusName(0), "kOkStatus");
    EXPECT_EQ(CameraStatusName(11), "kCtrlBatWarningStatus");
    EXPECT_EQ(CameraStatusName(14), "kCameraStatusChanged");
    EXPECT_EQ(CameraStatusName(15), "");
    EXPECT_EQ(CameraStatusName(0xFFFFFFFFu), "");
}

TEST(DiagnosticTexts, GeometryTexts) {
    EXPECT_EQ(FormatRect(10, 20, 110, 70), u"{l=10, t=20, r=110, b=70 w:100 h:50}");
    EXPECT_EQ(FormatXRect(CXRect(-5, 0, 5, -10)), u"l=-5, t=0, r=5, b=-10 w:10 h:-10");
    EXPECT_EQ(FormatPoint(3, -4), u"{x=3, y=-4}");
    EXPECT_EQ(FormatSize(640, 480), u"{cx=640, cy=480}");
    TraceRect(nullptr, 1, 2, 3, 4);
    TraceNotifyRect(CXRect(1, 2, 3, 4));
}

TEST(DiagnosticTexts, DateTexts) {
    CTimeZone zone("UTC0");
    EXPECT_EQ(FormatDateTime(CDateTime(2026, 12, 15, 4, 45, 39)), u"Tue, Dec 15 04:45:39 2026");
    EXPECT_EQ(FormatDateTime(CDateTime(2009, 3, 3, 0, 0, 0)), u"Tue, Mar  3 00:00:00 2009");
    for (const CDateTime& bad :
         {CDateTime(2009, 13, 1, 0, 0, 0), CDateTime(2009, 0, 1, 0, 0, 0), CDateTime(2009, 1, 0, 0, 0, 0),
          CDateTime(2009, 1, 32, 0, 0, 0), CDateTime(1899, 1, 1, 0, 0, 0)})
        EXPECT_EQ(FormatDateTime(bad), u"---");
    std::string now = WideToUtf8String(GetTimestampText());
    EXPECT_TRUE(std::regex_match(
        now, std::regex("[A-Z][a-z]{2}, [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}")))
        << now;
}

TEST(DiagnosticTexts, SecondsSince1970) {
    CTimeZone zone("UTC0");
    EXPECT_EQ(CDateTime(2009, 3, 3, 12, 0, 0).ToTime64(), 1236081600);
    EXPECT_EQ(CDateTime(2009, 2, 31, 12, 0, 0).ToTime64(), CDateTime(2009, 3, 3, 12, 0, 0).ToTime64());
    EXPECT_EQ(CDateTime(1970, 1, 1, 0, 0, 1).ToTime64(), 1);
    for (const CDateTime& bad :
         {CDateTime(2009, 3, 3, 24, 0, 0), CDateTime(2009, 3, 3, 0, 60, 0), CDateTime(2009, 3, 3, 0, 0, 60),
          CDateTime(2009, 13, 3, 0, 0, 0), CDateTime(2009, 3, 0, 0, 0, 0), CDateTime(1800, 3, 3, 0, 0, 0)})
        EXPECT_EQ(bad.ToTime64(), 0);
    CTimeZone east("CET-1");
    // Midnight of 1 January 1970 east of Greenwich lies before the epoch.
    EXPECT_EQ(CDateTime(1970, 1, 1, 0, 0, 0).ToTime64(), 0);
    EXPECT_EQ(CDateTime(2009, 3, 3, 12, 0, 0).ToTime64(), 1236081600 - 3600);
}

TEST(DiagnosticTexts, ReportsOfThisMachine) {
    std::string memory;
    GetMemoryReport(memory, false);
    EXPECT_TRUE(
        std::regex_search(memory, std::regex("^Memory footprint info:\n\\d+ percent of memory is in use.\n"
                                             "There are +\\d+ total Kbytes of physical memory.\n")))
        << memory;
    std::string hardware = "stale";
    GetHardwareReport(hardware, true);
    EXPECT_TRUE(std::regex_match(hardware,
                                 std::regex("Hardware information:\nOEM ID: \\d+ Number of Processors: \\d+\n"
                                            "Page size: \\d+ Processor Type: \\d+\n"
                                            "Minimum app address: [0-9a-f]+ Maximum app address: [0-9a-f]+\n"
                                            "Active processor mask: \\d+\n")))
        << hardware;
}
