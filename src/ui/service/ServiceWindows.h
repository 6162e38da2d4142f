// The service windows of this folder as the application's service commands open them: the
// scanner monitor window (41666), the motor positions dialog (41667) and the preventive
// maintenance window (33063). The position and information dialogs stay the frame's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class IAppLink;
class CFrameManager;
class IPreviewWindowLink;
class IServiceWindows;

// The holders the monitor window offers: the frame menu's usable frames, in menu order.
std::vector<std::int32_t> CollectMonitorHolderIds(const CFrameManager* frames);
// The holders of the preview window's holder list (its frame box filled without the
// "Customize..." entries), once each and in list order; entries without a frame id (headings,
// separators) are left out. Empty without a window or in camera mode.
std::vector<std::int32_t> CollectPreviewHolderIds(IPreviewWindowLink* preview);

std::unique_ptr<IServiceWindows> MakeServiceFolderWindows();
void InstallServiceWindows(IAppLink& app);
// True while the monitor window runs (a second request then does nothing).
bool IsMonitorWindowOpen();
