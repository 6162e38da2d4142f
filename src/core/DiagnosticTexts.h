// The text forms of internal values in traces, logs and the diagnostic windows: camera state
// and status names, rectangles, points and sizes, time stamps, and the memory and hardware
// reports. Service staff read these texts; their forms are fixed.
#pragma once

#include <cstdint>
#include <string>

class CDateTime;
class CXRect;

// "kCameraOffline" ... "kCameraError" for 1 to 4; empty for any other value.
std::string CameraConnectionStateName(unsigned state);
// "kOkStatus" ... "kCameraStatusChanged" for 0 to 14; empty for any other value.
std::string CameraStatusName(unsigned status);

// "{l=%d, t=%d, r=%d, b=%d w:%d h:%d}"
std::u16string FormatRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
// "l=%d, t=%d, r=%d, b=%d w:%d h:%d"
std::u16string FormatXRect(const CXRect& rect);
// "{x=%d, y=%d}"
std::u16string FormatPoint(std::int32_t x, std::int32_t y);
// "{cx=%d, cy=%d}"
std::u16string FormatSize(std::int32_t cx, std::int32_t cy);
// Format the rectangle line "%s r{l,t,r,b} = { %d, %d, %d, %d}\n" and drop it.
void TraceRect(const char* label, std::int32_t left, std::int32_t top, std::int32_t right,
               std::int32_t bottom);
void TraceNotifyRect(const CXRect& rect);

// The memory report ("Memory footprint info:\n", the load and the sizes); empty when the
// memory status cannot be read. With log it is also written to the event log.
void GetMemoryReport(std::string& out, bool log);
// The hardware report ("Hardware information:\n" and four lines), logged in the same way.
void GetHardwareReport(std::string& out, bool log);

// The current local time as asctime gives it, without the line break and with a comma after
// the weekday: "Tue, Dec 15 04:45:39 2026".
std::u16string GetTimestampText();
// The same form for the date-time; "---" when its day, month or year (from 1900) is out of
// range or the weekday cannot be computed.
std::u16string FormatDateTime(const CDateTime& dateTime);
