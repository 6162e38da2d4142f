#include "core/DiagnosticTexts.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/DateTime.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "core/XRect.h"
#include "platform/SignalSafeText.h"
#include "platform/SystemStatus.h"

namespace {

constexpr const char* kConnectionStateNames[] = {"kCameraOffline", "kCameraOnline", "kBankOnline",
                                                 "kCameraError"};

constexpr const char* kCameraStatusNames[] = {
    "kOkStatus",          "kRemoteCaptureStatus", "kBlackCalibrateStatus", "kDeviceFoundStatus",
    "kFWUpdateStatus",    "kCtrlOnlineStatus",    "kBusyStatus",           "kErrorStatus",
    "kOfflineStatus",     "kCameraUnknownStatus", "kNoCameraLinkStatus",   "kCtrlBatWarningStatus",
    "kUnsupportedDevice", "kRemoteSetupChanged",  "kCameraStatusChanged",
};

std::mutex gTraceRectLock;

// asctime's form without the line break, with a comma after the weekday.
std::u16string AscTimeText(const std::tm& time) {
    char buffer[64];
    if (!asctime_r(&time, buffer))
        return u"---";
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.size() > 3)
        text = text.substr(0, 3) + "," + text.substr(3);
    return Utf8StringToWide(text);
}

void Deliver(std::string& out, const std::string& report, bool log) {
    out = report;
    if (log && !out.empty())
        LogEventText("%s", out.c_str());
}

} // namespace

std::string CameraConnectionStateName(unsigned state) {
    if (state >= 1 && state <= 4)
        return kConnectionStateNames[state - 1];
    return {};
}

std::string CameraStatusName(unsigned status) {
    if (status < std::size(kCameraStatusNames))
        return kCameraStatusNames[status];
    return {};
}

std::u16string FormatRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return FormatWide("{l=%d, t=%d, r=%d, b=%d w:%d h:%d}", left, top, right, bottom, right - left,
                      bottom - top);
}

std::u16string FormatXRect(const CXRect& rect) {
    return FormatWide("l=%d, t=%d, r=%d, b=%d w:%d h:%d", rect.m_left, rect.m_top, rect.m_right,
                      rect.m_bottom, rect.m_right - rect.m_left, rect.m_bottom - rect.m_top);
}

std::u16string FormatPoint(std::int32_t x, std::int32_t y) {
    return FormatWide("{x=%d, y=%d}", x, y);
}

std::u16string FormatSize(std::int32_t cx, std::int32_t cy) {
    return FormatWide("{cx=%d, cy=%d}", cx, cy);
}

void TraceRect(const char* label, std::int32_t left, std::int32_t top, std::int32_t right,
               std::int32_t bottom) {
    std::lock_guard guard(gTraceRectLock);
    char line[256];
    std::snprintf(line, sizeof line, "%s r{l,t,r,b} = { %d, %d, %d, %d}\n", label ? label : "", left, top,
                  right, bottom);
}

void TraceNotifyRect(const CXRect& rect) {
    TraceRect("CNotifyQ::print", rect.m_left, rect.m_top, rect.m_right, rect.m_bottom);
}

void GetMemoryReport(std::string& out, bool log) {
    out.clear();
    CMemoryStatus status;
    if (!ReadMemoryStatus(&status))
        return;
    char buffer[2048];
    CSignalSafeText text(buffer, sizeof buffer);
    text.Append("Memory footprint info:\n");
    AppendMemoryStatusLines(text, status, IsNT5OrLater());
    Deliver(out, text.Text(), log);
}

void GetHardwareReport(std::string& out, bool log) {
    char buffer[1024];
    CSignalSafeText text(buffer, sizeof buffer);
    text.Append("Hardware information:\n");
    AppendHardwareLines(text, ReadHardwareInfo());
    Deliver(out, text.Text(), log);
}

std::u16string GetTimestampText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return u"---";
    return AscTimeText(local);
}

std::u16string FormatDateTime(const CDateTime& dateTime) {
    int day = dateTime.GetDay();
    int month = dateTime.GetMonth();
    int year = dateTime.GetYear();
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1900)
        return u"---";
    std::tm time{};
    time.tm_sec = dateTime.GetSecond();
    time.tm_min = dateTime.GetMinute();
    time.tm_hour = dateTime.GetHour();
    time.tm_mday = day;
    time.tm_mon = month - 1;
    time.tm_year = year - 1900;
    time.tm_isdst = -1;
    // The weekday of the date as local time; the other fields keep the date-time's values.
    std::tm normalised = time;
    normalised.tm_wday = -1;
    if (std::mktime(&normalised) == static_cast<std::time_t>(-1) && normalised.tm_wday == -1)
        return u"---";
    time.tm_wday = normalised.tm_wday;
    return AscTimeText(time);
}
