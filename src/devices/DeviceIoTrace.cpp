#include "devices/DeviceIoTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/MessageBox.h"

namespace {

std::atomic<DeviceIoTraceHook> gHook{nullptr};

} // namespace

void SetDeviceIoTraceHook(DeviceIoTraceHook hook) {
    gHook.store(hook);
}

DeviceIoTraceHook GetDeviceIoTraceHook() {
    return gHook.load();
}

bool TraceDeviceIo(const char* format, ...) {
    const bool mainThread = IsOnMainThread();
    const DeviceIoTraceHook hook = gHook.load();
    if (!mainThread || hook == nullptr)
        return mainThread;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hook(text);
    return true;
}
