#include "devicelink/LinkResult.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "devices/DeviceLinkLog.h"
#include "devices/SCSIScanInterface.h"

static_assert(kScanCloseServer == static_cast<std::int32_t>(0x80D4000C));
static_assert(HResultFromWin32(55) == kDeviceLinkDeviceGone);

std::int32_t ResultFromSystemError(int error) {
    if (error == ENODEV || error == ENXIO || error == EIO)
        return kDeviceLinkDeviceGone;
    return HResultFromWin32(error);
}

std::int32_t GetLinkErrorText(std::int32_t code, std::string& text) {
    return DeviceLinkSystemText(code, text) ? 0 : kResultNoMessageText;
}

void LogLinkResult(std::int32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogDeviceLinkErrorV(format, code, args);
    va_end(args);
}

void SetLinkLogSink(std::function<void(const std::string&)> sink) {
    SetDeviceLinkLogSink(std::move(sink));
}

void WriteLogLineToStdErr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string FormatServiceFailureLine(std::int32_t code, std::uint32_t tickCount) {
    std::string text;
    if (IsOwnResult(code))
        text = "Torvenmark code";
    else if (GetLinkErrorText(code, text) != 0)
        text = "System error without a message";
    char line[256];
    std::snprintf(line, sizeof line, "%08u (0x%08X). %s", tickCount, static_cast<unsigned>(code), text.c_str());
    return line;
}

std::string ServiceIndicatorText(int position) {
    return std::string(static_cast<std::size_t>(position & 7), ' ') + ".";
}
