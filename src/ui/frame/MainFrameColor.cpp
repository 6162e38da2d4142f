// The main frame's colour handling: the monitor check after a move across monitors, the
// reaction to changed colour settings, the setup sheet's colour management page, and the
// status panes lined up with the preview view.
#include <QMoveEvent>
#include <QWidget>

#include "core/AppState.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/FrameColorLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SbEx.h"
#include "ui/kit/QtPlatform.h"

namespace {

// The status panes start this far left of the preview view.
constexpr int kStatusPaneInset = 9;

} // namespace

IFrameColorLink* CMainFrame::ColorLink() const {
    return m_pColorLink ? m_pColorLink : &GetAppColorLink();
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (m_monitorCount > 1)
        CheckMonitorAfterMove();
}

void CMainFrame::CheckMonitorAfterMove() {
    IFrameColorLink* colors = ColorLink();
    if (IsAppQuitting() || !colors || !colors->HasColorManager() || !isVisible())
        return;
    colors->ResetProfileCache(true);
    if (colors->HasMonitorChanged()) {
        const bool valid = colors->IsDisplayProfileValid();
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        if (preview)
            preview->UpdateMonitorForColorManager();
        if (valid && colors->CheckOutputProfiles() == 0 && preview && preview->HasPreviewView() &&
            preview->HasPreviewImage())
            preview->UpdatePreviewView(1);
    }
    colors->ResetProfileCache(false);
}

void CMainFrame::OnColorProfilesChanged() {
    IFrameColorLink* colors = ColorLink();
    if (IsAppQuitting() || !colors || !colors->HasColorManager())
        return;
    colors->SetProfilesChanged();
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    if (colors->HasDeviceProfileChanged() && preview && preview->HasPreviewView())
        preview->RequestPreviewUpdate(1, 0);
    if (colors->HasMonitorProfileChanged() && m_pSetupSheet && !m_bNoSheetRaise && preview &&
        preview->HasPreviewView() && !preview->HasPreviewImage()) {
        m_pSetupSheet->RefreshICMPage();
        m_pSetupSheet->Raise();
    }
}

void CMainFrame::ReloadMonitorProfiles() {
    IFrameColorLink* colors = ColorLink();
    if (IsAppQuitting() || !colors || !colors->HasColorManager())
        return;
    colors->ResetProfileCache(true);
    colors->CheckOutputProfiles();
    colors->ResetProfileCache(false);
    if (IPreviewWindowLink* preview = GetPreviewWindowLink()) {
        preview->UpdateMonitorForColorManager();
        if (preview->HasPreviewView() && preview->HasPreviewImage())
            preview->UpdatePreviewView(1);
    }
    OnColorProfilesChanged();
}

void RefreshSetupSheetICMPage(CMainFrame* frame, bool refreshDescription) {
    ISetupSheetLink* sheet = frame ? frame->GetSetupSheet() : nullptr;
    if (!sheet)
        return;
    if (sheet->GetActivePage() == kSetupSheetICMPage) {
        if (sheet->HasICMPageWindow()) {
            sheet->RefreshICMPage();
        } else {
            sheet->MarkICMPageRefreshPending();
            sheet->PostICMPageRefresh();
        }
    } else {
        sheet->MarkICMPageRefreshPending();
    }
    if (refreshDescription && frame->GetPreviewWindowLink())
        sheet->RefreshDescriptionPage();
}

void CMainFrame::AlignStatusPanes(QWidget* previewView) {
    if (!previewView) {
        IAppLink* app = GetAppLink();
        IPreviewViewLink* view =
            app && app->GetMainFrame() == this && GetPreviewWindowLink() ? app->GetPreviewView() : nullptr;
        previewView = view ? qobject_cast<QWidget*>(view->GetLinkObject()) : nullptr;
    }
    if (!previewView || !m_pStatusBar)
        return;
    const int left = m_pStatusBar->mapFromGlobal(previewView->mapToGlobal(QPoint(0, 0))).x();
    m_pStatusBar->SetupPanes(left - kStatusPaneInset, true);
}
