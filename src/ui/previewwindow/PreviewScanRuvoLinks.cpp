// What the scan-to-file window asks of the preview window: its runs into raw scan files, its
// manual preview, the feeder slot, the description toggle, the view's crop frame, the
// effective resolution of its set and whether a scanner is the current device. Each answer
// is one of the window's own roads.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/FileSpec.h"
#include "devices/Device.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewWindow.h"

int CPreviewWindow::ScanToRuvoFiles(const std::string& jobFolder, bool single, bool calibrated) {
    CFileSpec target;
    target.SetPath(jobFolder);
    return ScanToRawFiles(target, single, calibrated);
}

int CPreviewWindow::ScanPreview(int mode, int flags) {
    return ScanPreview(mode != 0, flags);
}

void CPreviewWindow::SyncDescriptionToggle() {
    SyncDescriptionToggle('?');
}

bool CPreviewWindow::IsViewCropSet() {
    return m_pPreview && m_pPreview->m_bShowCropTracker;
}

void CPreviewWindow::ApplyScanRuvoResolution() {
    IAppLink* app = GetAppLink();
    auto* window = app ? dynamic_cast<IScanToFileWindowLink*>(app->GetToolWindow(EToolWindow::eScanRuvo)) : nullptr;
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!window || !description)
        return;
    // Rounded half away from zero.
    const double resolution = std::round(window->GetEffectiveResolution());
    // A window without an open scanner has no resolution to give.
    if (resolution >= 1.0 && resolution <= 65535.0)
        description->m_resolution = static_cast<std::uint16_t>(resolution);
}

bool CPreviewWindow::IsCurrentDeviceNotScanner() {
    return GetCurrentDeviceType() == kDeviceTypeCamera || IsCurrentDeviceVirtual();
}
