// The device link's error log: "%08u (0x%08X). %s - %s" with the tick count, the result code, the
// caller's text and the code's error text, written to a settable sink (standard error by default).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// "Torvenmark error." for facilities 200 to 213, else the system text of the code's low 16 bits.
std::string DeviceLinkErrorText(std::int32_t code);

void LogDeviceLinkError(const char* format, std::int32_t code, ...) __attribute__((format(printf, 1, 3)));

// Replaces the sink; an empty function restores the standard error stream.
void SetDeviceLinkLogSink(std::function<void(const std::string&)> sink);
