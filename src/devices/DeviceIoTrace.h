// Traces of the local server channel: formatted texts handed to a hook that the debug description
// window installs; only texts of the application's main thread reach it.
#pragma once

#include <string>

using DeviceIoTraceHook = void (*)(const std::string& text);

void SetDeviceIoTraceHook(DeviceIoTraceHook hook);
DeviceIoTraceHook GetDeviceIoTraceHook();
// Formats the text and passes it to the hook when one is installed and the caller runs on the
// main thread; returns whether the caller is on the main thread.
bool TraceDeviceIo(const char* format, ...) __attribute__((format(printf, 1, 2)));
