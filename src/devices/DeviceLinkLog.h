// The device link's error log: "%08u (0x%08X). %s - %s" with the tick count, the result code, the
// caller's text and the code's error text, written to a settable sink (standard error by default).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

// The system text of a result's low 16 bits (an error number), without a trailing line end;
// "The device is no longer available." for a vanished device (0x80070037). False, with the text
// left alone, when the system has no text for it.
bool DeviceLinkSystemText(std::int32_t code, std::string& text);

// "Torvenmark error." for facilities 200 to 213, else the system text of the code's low 16 bits.
std::string DeviceLinkErrorText(std::int32_t code);

void LogDeviceLinkError(const char* format, std::int32_t code, ...) __attribute__((format(printf, 1, 3)));
void LogDeviceLinkErrorV(const char* format, std::int32_t code, va_list args) __attribute__((format(printf, 1, 0)));

// Replaces the sink; an empty function restores the standard error stream.
void SetDeviceLinkLogSink(std::function<void(const std::string&)> sink);
