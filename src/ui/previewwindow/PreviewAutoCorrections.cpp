// The form's correction buttons: automatic levels, and the current setup's corrections read
// again.
#include "pipeline/ImageData.h"
#include "settings/SetupHandler.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// The correction tool windows whose controls follow a reloaded setup (all but exposure).
constexpr int kReloadedToolWindows = 0x2F;
// The correction record's parts as a setup stores them.
constexpr int kCorrectionParts = 7;

IHistogramWindowLink* AutoCorrectionsHistogram() {
    IAppLink* app = GetAppLink();
    return app ? dynamic_cast<IHistogramWindowLink*>(app->GetToolWindow(EToolWindow::eHistogram)) : nullptr;
}

} // namespace

void CPreviewWindow::OnAutoCorrections() {
    RestoreMonitorGammaRamp();
    CImageData* data = GetImageData();
    if (!data)
        return;
    data->AutoLevels(GetOpenFileKind() == 1);
    if (IHistogramWindowLink* histogram = AutoCorrectionsHistogram())
        histogram->SyncMasterLevels(false);
    if (m_pPreview)
        m_pPreview->RequestUpdate(0, 0);
}

void CPreviewWindow::OnReloadCorrections() {
    RestoreMonitorGammaRamp();
    CImageData* data = GetImageData();
    CImageCorrection* correction = data ? data->GetCorrection() : nullptr;
    if (!m_pSetupHandler || m_CurrentSetupId == -1 || !correction)
        return;
    for (int part = 0; part < kCorrectionParts; ++part)
        m_pSetupHandler->ReadEntryPart(m_CurrentSetupId, part, correction, true);
    SyncDescriptionToggle(kReloadedToolWindows);
    if (m_pPreview)
        m_pPreview->RequestUpdate(0, 0);
}
