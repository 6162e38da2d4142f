// The open capture file as the window shows it: its stored image settings in the setups
// combo, the approval level of a raw file (shown in the status bar, stepped and written into
// the file), and the window's reaction to the stages of the capture flow.
#include <algorithm>
#include <memory>

#include <QComboBox>

#include "core/AppState.h"
#include "core/TraceLog.h"
#include "camera/capture/ThumbnailHandler.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/SetupHandler.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewBrowserLinks.h"
#include "ui/frame/SbEx.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/ScopeCleanup.h"

namespace {

constexpr int kHighestApprovalLevel = 2;
constexpr int kNoFileSettingIndex = -1001;
constexpr std::uint32_t kRefillBitOfCaptureFile = 0x8000000;
constexpr std::uint32_t kOwnControlsBitOfCaptureFile = 0x800000;

CSbEx* StatusBar() {
    IAppLink* app = GetAppLink();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    return frame ? frame->GetStatusBar() : nullptr;
}

} // namespace

bool CPreviewWindow::IsShowingFile() {
    return HasPreviewImage() && IsFileSourceActive();
}

int CPreviewWindow::GetShownApprovalLevel() {
    CSbEx* bar = StatusBar();
    return bar ? bar->GetApprovalLevel() : 0;
}

void CPreviewWindow::ShowApprovalLevel(int level) {
    if (CSbEx* bar = StatusBar())
        bar->SetApprovalLevel(level);
}

int CPreviewWindow::ReadRawApprovalLevel() {
    if (!m_pCaptureFlow || !m_pCaptureFlow->HasCurrentFile())
        return 0;
    CRawImageFile file(m_pCaptureFlow->GetCurrentFileSpec());
    return file.IsRaw() ? file.GetApprovalLevel() : 0;
}

void CPreviewWindow::UpdateStatusFromRawFile() {
    const int level = IsShowingFile() ? ReadRawApprovalLevel() : 0;
    ShowApprovalLevel(level);
}

void CPreviewWindow::SetApprovalLevel(int level) {
    if (level != -1 && level != GetShownApprovalLevel())
        ShowApprovalLevel(level);
    if (!m_pCaptureFlow || !m_pCaptureFlow->HasCurrentFile())
        return;
    const CFileSpec spec = m_pCaptureFlow->GetCurrentFileSpec();
    // The update thread may be reading the shown file: the level is written between renders.
    if (m_pPreview)
        m_pPreview->LockUpdate();
    CScopeCleanup unlock([this] {
        if (m_pPreview)
            m_pPreview->UnlockUpdate();
    });
    try {
        // The list's own record takes the level, so that it does not keep the old one and
        // write it back later; the file is opened here only when the list does not hold it.
        CThumbnailHandler* list = GetThumbnailListFor(0);
        CRawImageFile* record = list ? list->FindImage(spec, true) : nullptr;
        std::unique_ptr<CRawImageFile> opened;
        if (!record) {
            opened = std::make_unique<CRawImageFile>(spec);
            record = opened.get();
        }
        if (!record->IsRaw())
            return;
        const int stored = record->GetApprovalLevel();
        int next = stored;
        if (m_pCaptureFlow->AcceptsApprovalChange()) {
            // A damaged level is brought into the scale before it is stepped.
            next = level == -1 ? (std::clamp(stored, 0, kHighestApprovalLevel) + 1) % (kHighestApprovalLevel + 1) : level;
            if (record->SetApprovalLevel(static_cast<std::int16_t>(next)) != 0)
                next = stored;
            else
                m_pCaptureFlow->ApprovalLevelChanged(next);
        }
        if (next != stored) {
            if (m_pImageBrowser && m_pImageBrowser->GetViewer())
                m_pImageBrowser->RefreshThumbnail(spec);
            if (list)
                list->RefreshImage(spec);
        }
        if (level == -1 && GetShownApprovalLevel() != next)
            ShowApprovalLevel(next);
    } catch (const std::exception& error) {
        TraceLog(kTraceAll, "CPreviewWindow::SetApprovalLevel: %s", error.what());
    } catch (...) {
        TraceLog(kTraceAll, "CPreviewWindow::SetApprovalLevel: unknown exception");
    }
}

int CPreviewWindow::WriteApprovalLevel(int level) {
    SetApprovalLevel(level);
    return ReadRawApprovalLevel();
}

void CPreviewWindow::SelectFileSetting(int index) {
    if (IsAppClosing() || !m_pCaptureFlow || !m_pCaptureFlow->HasSetting(index))
        return;
    if (index == kNoFileSettingIndex)
        return;
    auto* combo = dynamic_cast<CSeparatorComboBox*>(GetSetupCombo());
    const int settingIndex = index == -1 ? m_pCaptureFlow->GetCurrentSettingIndex() : index;
    const int line = combo ? FindSetupComboLine(CSetupHandler::CaptureSettingId(settingIndex)) : -1;
    if (line >= 0 && combo->SetCurSel(line) != -1) {
        m_SetupSelection = -1;
        const bool ownControls = (m_StateFlags & kOwnControlsBitOfCaptureFile) != 0;
        m_StateFlags &= ~kOwnControlsBitOfCaptureFile;
        OnSetupSelChange();
        if (ownControls)
            m_StateFlags |= kOwnControlsBitOfCaptureFile;
    }
    BringToTopUnlessFullScreen();
}

void CPreviewWindow::BringToTopUnlessFullScreen() {
    // The full-screen presentation keeps its own window (and its controller) in front.
    if (IsFullScreen())
        return;
    raise();
    if (QWidget* top = window(); top != this)
        top->raise();
}

void CPreviewWindow::ShowCaptureFileImage(int index) {
    if (IsAppClosing() || !m_pCaptureFlow)
        return;
    if (m_pCaptureFlow->HasSetting(index)) {
        if ((index == -1 && m_pCaptureFlow->GetCurrentSettingIndex() < 0) || index == kNoFileSettingIndex)
            SelectSetupByName(GetDefaultSetupName(), false, true);
        else
            LoadSetup(CSetupHandler::CaptureSettingId(index == -1 ? m_pCaptureFlow->GetCurrentSettingIndex() : index), 1);
    }
    m_StateFlags |= kRefillBitOfCaptureFile;
    UpdateSetupCombo(false);
    SetMainWindowTitle(QString::fromStdString(m_pCaptureFlow->GetCurrentFileSpec().GetFullPath()));
    if (CImageData* data = GetImageData()) {
        data->EnsureFileSource();
        data->SetSource(CImageData::kSourceFile);
        if (CImageCorrection* correction = data->GetCorrection())
            correction->SetSourceKind(CImageCorrection::kSourceImageFile);
    }
    m_CaptureSizeMode = m_pCaptureFlow->GetCaptureSizeMode();
    if (m_pPreview) {
        m_pPreview->RecalcLayout(true);
        // The re-layout empties the view's picture: a camera file's stored preview, or the
        // file's own preview through the file scanner, is drawn into it again.
        if (m_pCaptureFlow->GetFileKind() == kCaptureFileCamera) {
            ShowCameraPreview();
        } else if (CImageData* data = GetImageData(); data && data->GetFileSource()) {
            m_pPreview->ClearStoredPreview();
            ShowFilePreview(*data, *data->GetFileSource());
        }
        m_pPreview->FitToPage();
        UpdateZoomLabel();
        m_pPreview->SetHasImage(true);
        m_pPreview->viewport()->update();
    }
    UpdateOutputSize(true);
    // A shot the flow opened itself may follow an empty view: the final-scan button and the
    // crop tracker take the shown file.
    UpdateFinalScanButton();
    if (m_pPreview)
        m_pPreview->UpdateCropTracker();
    UpdateStatusFromRawFile();
    if (m_pPreview) {
        m_pPreview->SetHiresMode(!m_pCaptureFlow->IsReduced() && m_pCaptureFlow->GetFileKind() == kCaptureFileCamera);
        m_pPreview->viewport()->update();
    }
    if (IAppLink* app = GetAppLink())
        if (auto* texture = dynamic_cast<ITextureWindowLink*>(app->GetToolWindow(EToolWindow::eTexture)))
            texture->RefreshDetailViews();
    ShowProgress(QString(), -1);
    BringToTopUnlessFullScreen();
}

void CPreviewWindow::SelectSetupAfterSwitch(bool keepFileSetting, int flags) {
    if (!m_pSetupHandler || IsAppClosing())
        return;
    if (m_CurrentSetupId == -1 && !(m_StateFlags & kRefillBitOfCaptureFile)) {
        m_bSwitchingFile = false;
        return;
    }
    const int current = m_pCaptureFlow ? m_pCaptureFlow->GetCurrentSettingIndex() : -1;
    if (keepFileSetting) {
        if (IsStoredFileSetting(m_CurrentSetupId) && current >= 0)
            LoadSetup(CSetupHandler::CaptureSettingId(current), flags);
        UpdateSetupCombo(false);
    } else {
        UpdateSetupCombo(false);
        if (current >= 0)
            LoadSetup(CSetupHandler::CaptureSettingId(current), flags);
    }
    m_bSwitchingFile = false;
}

void CPreviewWindow::OnCaptureFlowStage(int stage, std::uint32_t frame) {
    if (!m_pPreview || IsAppClosing())
        return;
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    switch (stage) {
    case 0:
    case 3: {
        const bool hadImage = m_pPreview->m_bHasImage;
        const bool doNotDraw = m_pPreview->SetDoNotDraw(true);
        m_pPreview->m_bHasImage = false;
        m_pPreview->RepaintNow(true, true);
        m_pPreview->ResetCrop();
        const bool frameChanged = description && description->m_frame != frame;
        if (description)
            description->m_frame = frame;
        UpdateZoomLabel();
        m_pPreview->m_bHasImage = hadImage;
        m_pPreview->SetDoNotDraw(doNotDraw);
        if (frameChanged)
            UpdateOutputSize(true);
        break;
    }
    case 1: {
        if (m_pCaptureFlow)
            m_pCaptureFlow->SetFileKind(kCaptureFileScan);
        m_pPreview->UpdateCropTracker();
        m_pPreview->viewport()->update();
        const bool hadImage = m_pPreview->m_bHasImage;
        m_pPreview->m_bHasImage = false;
        m_pPreview->RecalcLayout(true);
        m_pPreview->FitToPage();
        UpdateZoomLabel();
        m_pPreview->m_bHasImage = hadImage;
        m_pPreview->RepaintNow(true, true);
        // The scanned file, when the browser lists it, becomes its current image.
        if (m_pCaptureFlow && m_pCaptureFlow->HasCurrentFile())
            if (IPreviewBrowserViewer* viewer = m_pImageBrowser ? m_pImageBrowser->GetViewer() : nullptr;
                viewer && viewer->FindImage(m_pCaptureFlow->GetCurrentFileSpec()) >= 0) {
                viewer->RefreshHandler();
                viewer->SelectImage(m_pCaptureFlow->GetCurrentFileSpec());
                m_pCaptureFlow->SetCurrentSettingIndex(0);
            }
        break;
    }
    case 2:
        // Without a current file there is nothing to name: the title stays.
        if (m_pCaptureFlow && m_pCaptureFlow->HasCurrentFile()) {
            const CFileSpec spec = m_pCaptureFlow->GetCurrentFileSpec();
            if (m_pImageBrowser) {
                if (IPreviewBrowserViewer* viewer = m_pImageBrowser->GetViewer())
                    viewer->SelectImage(spec);
                m_pImageBrowser->RefreshThumbnail(spec);
            }
            SetMainWindowTitle(QString::fromStdString(spec.GetFullPath()));
        }
        UpdateFocusIndicator();
        break;
    default:
        break;
    }
}

bool CPreviewWindow::OpenFileInPreview(const CFileSpec* file, int settingIndex, int flags) {
    if (IsAppClosing())
        return false;
    try {
        if (file && !file->GetFullPath().empty()) {
            if (IsFileSupported(*file))
                return SwitchToFile(*file, settingIndex, false, flags);
            return false;
        }
        CFileSpec current;
        if (m_pImageBrowser && m_pImageBrowser->GetCurrentImage(current) && IsFileSupported(current))
            return SwitchToFile(current, -1, false, flags);
    } catch (...) {
        CollectCurrentException(__FILE__, __LINE__);
        ShowCollectedMessages();
    }
    return false;
}

void CPreviewWindow::RefreshCurrentThumbnail() {
    if (m_pCaptureFlow && m_pImageBrowser && m_pCaptureFlow->HasCurrentFile())
        m_pImageBrowser->RefreshThumbnail(m_pCaptureFlow->GetCurrentFileSpec());
}

void CPreviewWindow::OnThumbnailsRemoved(IPreviewBrowserViewer* viewer) {
    IPreviewBrowserViewer* first = m_pImageBrowser ? m_pImageBrowser->GetViewer() : nullptr;
    // The image window's count before the purge tells whether its list changed.
    const int listed = first ? first->GetImageCount() : 0;
    if (CThumbnailHandler* list = GetThumbnailListFor(0))
        list->PurgeRemovedImages();
    if (!first)
        return;
    bool countChanged = false;
    if (viewer == first) {
        first->RefreshHandler();
        countChanged = first->GetImageCount() != listed;
    }
    IPreviewBrowserViewer* second = m_pImageBrowser->GetSecondViewer();
    if (second && m_pImageBrowser->IsSecondWindowVisible() && (viewer == second || countChanged))
        second->RefreshHandler();
}
