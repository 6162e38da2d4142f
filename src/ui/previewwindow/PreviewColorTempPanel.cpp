// The colour temperature and exposure panel of camera systems on the window's form: made once
// at the hardware start when a camera interface exists, shown only in camera mode, refreshed
// with the setup controls and after every preview update, and the end of its drags' real-time
// curve feedback.
#include <QScrollArea>

#include "ui/frame/ModeButton.h"
#include "ui/frame/PreviewServiceLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/PreviewUpdater.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// The tool area's grid margins either side of the panel.
constexpr int kPanelToolAreaMargins = 4;

IColorTempPanelLink* PanelOf(QWidget* window) {
    return dynamic_cast<IColorTempPanelLink*>(window);
}

} // namespace

void CPreviewWindow::CreateColorTempChild() {
    if (m_pColorTempWindow || !m_pCamera)
        return;
    // The form puts it in its row below the colour-mode combo and the auto-focus group, at
    // the tool area's left edge with its own size; hidden until camera mode shows it.
    QWidget* panel =
        GetPreviewServiceLinks().CreateColorTempPanel(m_pToolArea ? m_pToolArea : static_cast<QWidget*>(this));
    if (!panel)
        return;
    // Its own width and height: the tool area widens for it when it is narrower.
    panel->setFixedSize(panel->size());
    if (m_pToolArea && m_pFormScroll && m_pToolArea->width() < panel->width() + kPanelToolAreaMargins) {
        const int extra = m_pFormScroll->width() - m_pToolArea->width();
        m_pToolArea->setFixedWidth(panel->width() + kPanelToolAreaMargins);
        m_pFormScroll->setFixedWidth(m_pToolArea->width() + extra);
    }
    SetColorTempWindow(panel);
    if (IsCameraMode()) {
        SetControlVisible(5, panel);
        SetControlEnabled(panel, true);
    }
}

IColorTempPanelLink* CPreviewWindow::GetColorTempBehavior() const {
    return PanelOf(m_pColorTempWindow);
}

CModeButton* CPreviewWindow::GetNeutralPickButton() const {
    if (!m_pColorTempWindow)
        return nullptr;
    return dynamic_cast<CModeButton*>(GetDlgItem(m_pColorTempWindow, kNeutralPickButtonId));
}

QWidget* CPreviewWindow::GetColorTempExposureScale() const {
    IColorTempPanelLink* panel = PanelOf(m_pColorTempWindow);
    return panel ? panel->GetExposureMeter() : nullptr;
}

void CPreviewWindow::RefreshColorTempPanel() {
    if (IColorTempPanelLink* panel = PanelOf(m_pColorTempWindow))
        panel->UpdateFromCurrentCorrection();
}

bool CPreviewWindow::IsUpdaterActive() {
    return m_pPreviewUpdater && m_pPreviewUpdater->IsActive();
}

void CPreviewWindow::ClearUpdaterActive() {
    if (m_pPreviewUpdater)
        m_pPreviewUpdater->EndFeedback();
}

void CPreviewWindow::RestoreMonitorGammaRamp() {
    // Also reached from the preview's update thread: the updater writes the saved ramp back
    // under its own lock (in gamma-ramp mode only) and clears its mark; no widget is touched.
    if (m_pPreviewUpdater)
        m_pPreviewUpdater->RestoreMonitorRamp();
}
