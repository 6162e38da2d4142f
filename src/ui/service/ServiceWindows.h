// The service windows of this folder as the application's service commands open them: the
// scanner monitor window (41666), the motor positions dialog (41667) and the preventive
// maintenance window (33063). The position and information dialogs stay the frame's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CApp;
class CFrameManager;
class IServiceWindows;

// The holders the monitor window offers: the frame menu's usable frames, in menu order.
std::vector<std::int32_t> CollectMonitorHolderIds(const CFrameManager* frames);

std::unique_ptr<IServiceWindows> MakeServiceFolderWindows();
void InstallServiceWindows(CApp& app);
// True while the monitor window runs (a second request then does nothing).
bool IsMonitorWindowOpen();
