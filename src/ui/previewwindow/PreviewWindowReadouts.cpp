// How the preview window's readouts follow it: the readout row at control 1277, the colour
// info window's rows, the levels window's form and the texture window's colour noise row take
// the kind of source, and the rows take the correction's colour mode.
#include <cstdint>
#include <cstring>

#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/previewwindow/PreviewWindow.h"

void CPreviewWindow::ApplySourceModeToReadouts(bool camera) {
    if (auto* row = dynamic_cast<CColorInfoView*>(m_pColorInfoView)) {
        row->m_bShowValueBox = camera;
        row->m_bShowSign = camera;
        row->m_Gaps = {3, 3, 3, 3};
        row->update();
    }
    IAppLink* app = GetAppLink();
    if (!app)
        return;
    if (auto* info = dynamic_cast<IColorInfoWindowLink*>(app->GetToolWindow(EToolWindow::eColorInfo)))
        info->SetCompactReadouts(!camera);
    // The levels window takes its camera or scanner form.
    if (auto* histogram = dynamic_cast<IHistogramWindowLink*>(app->GetToolWindow(EToolWindow::eHistogram)))
        histogram->SetCameraMode(camera);
    if (auto* texture = dynamic_cast<ITextureWindowLink*>(app->GetToolWindow(EToolWindow::eTexture)))
        if (GetPreviewCaptureFlow())
            texture->SetColorNoiseEnabled(camera);
}

void CPreviewWindow::ShowHistogramForSource(bool camera) {
    IAppLink* app = GetAppLink();
    if (auto* histogram = app ? dynamic_cast<IHistogramWindowLink*>(app->GetToolWindow(EToolWindow::eHistogram)) : nullptr)
        histogram->SetCameraMode(camera);
}

void CPreviewWindow::ApplyColorModeToReadouts(bool refreshPoints) {
    CImageData* data = GetImageData();
    const CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    const int mode = correction ? correction->m_mode : 0;
    IAppLink* app = GetAppLink();
    auto* info = app ? dynamic_cast<IColorInfoWindowLink*>(app->GetToolWindow(EToolWindow::eColorInfo)) : nullptr;
    if (refreshPoints) {
        if (info)
            info->RefreshForColorMode(mode);
        return;
    }
    if (HasPreviewImage()) {
        if (info)
            info->SetColorMode(mode, true);
        return;
    }
    // Without an image the row shows practically zero values in the mode.
    bool changed = false;
    if (auto* row = dynamic_cast<CColorInfoView*>(m_pColorInfoView)) {
        CColorReading blank;
        const std::uint32_t bits = 0x06060606u;
        float tiny = 0.0f;
        std::memcpy(&tiny, &bits, sizeof tiny);
        blank.value = tiny;
        blank.channels = {tiny, tiny, tiny, tiny};
        changed = row->SetValues(blank, mode);
        row->repaint();
    }
    if (info)
        info->SetColorMode(mode, changed);
}
