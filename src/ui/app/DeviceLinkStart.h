// Seams of the device link server start and stop: whether the system counts as 64-bit (the
// flag the application reads, Is64BitWindows unless injected), how the tray program is started
// (SpawnProcess unless set) and how the server is asked to close at exit (the client's
// close-server request unless set).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// -1 restores the system's answer; 0 or 1 inject one.
void SetDeviceLinkSystem64BitOverride(int value);
bool IsDeviceLinkSystem64Bit();
// The starter answers 0 or an error number. Null restores SpawnProcess.
using DeviceLinkTrayStarter = std::function<int(const std::vector<std::string>& argv)>;
void SetDeviceLinkTrayStarter(DeviceLinkTrayStarter starter);
// The sender answers the close request's result. Null restores the client's request.
using DeviceLinkCloseSender = std::function<std::int32_t()>;
void SetDeviceLinkCloseSender(DeviceLinkCloseSender sender);
// The tray program below the program folder.
inline constexpr const char* kDeviceLinkTrayProgram = "Misc/TorDeviceLinkTray64";
