#include "devices/DeviceLinkLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "devices/SCSIScanInterface.h"
#include "platform/Clock.h"

namespace {

std::mutex gSinkLock;
std::function<void(const std::string&)> gSink;

} // namespace

std::string DeviceLinkErrorText(std::int32_t code) {
    const std::uint32_t facility = ResultFacility(code);
    if (facility >= 200 && facility <= 213)
        return "Torvenmark error.";
    char buffer[256];
    const char* text = strerror_r(static_cast<int>(code & 0xFFFF), buffer, sizeof buffer);
    std::string result = text != nullptr ? text : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

void LogDeviceLinkError(const char* format, std::int32_t code, ...) {
    char text[1024];
    va_list args;
    va_start(args, code);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[1400];
    std::snprintf(line, sizeof line, "%08u (0x%08X). %s - %s", GetTickCount(), static_cast<unsigned>(code),
                  text, DeviceLinkErrorText(code).c_str());
    std::lock_guard<std::mutex> hold(gSinkLock);
    if (gSink)
        gSink(line);
    else
        std::fprintf(stderr, "%s\n", line);
}

void SetDeviceLinkLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> hold(gSinkLock);
    gSink = std::move(sink);
}
