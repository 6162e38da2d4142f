#include "devices/DeviceLinkLog.h"

#include <cerrno>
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

bool DeviceLinkSystemText(std::int32_t code, std::string& text) {
    if (code == kDeviceLinkDeviceGone) {
        text = "The device is no longer available.";
        return true;
    }
    char buffer[256];
    errno = 0;
    const char* found = strerror_r(static_cast<int>(ResultCode(code)), buffer, sizeof buffer);
    if (found == nullptr || std::strncmp(found, "Unknown error", 13) == 0)
        return false;
    std::string result = found;
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    text = result;
    return true;
}

std::string DeviceLinkErrorText(std::int32_t code) {
    if (IsOwnResult(code))
        return "Torvenmark error.";
    std::string text;
    DeviceLinkSystemText(code, text);
    return text;
}

void LogDeviceLinkError(const char* format, std::int32_t code, ...) {
    va_list args;
    va_start(args, code);
    LogDeviceLinkErrorV(format, code, args);
    va_end(args);
}

void LogDeviceLinkErrorV(const char* format, std::int32_t code, va_list args) {
    // Fixed room for the caller's text and the finished line; longer ones are cut.
    char text[1008];
    std::vsnprintf(text, sizeof text, format, args);
    char line[272];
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
