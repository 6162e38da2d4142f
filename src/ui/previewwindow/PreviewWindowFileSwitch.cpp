// The window's private messages and the switch of the shown file: the write check of a file
// before it is shown, the main window's caption, the removal of images from the browser
// list, the clearing of the shown image and the two callbacks of the capture flow.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include <QAbstractButton>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "camera/capture/ThumbnailHandler.h"
#include "color/ProfileFiles.h"
#include "core/AppState.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/TempNames.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WaitCursor.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "settings/SetupHandler.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewBrowserLinks.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/CropTracker.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/CaptureChunk.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/frame/PreviewLinks.h"

namespace {

constexpr unsigned kExitSizeMoveMessage = 562;
constexpr unsigned kOpenBrowserImageMessage = 30300;
constexpr unsigned kOpeningBrowserImageText = 41937;
constexpr unsigned kTitlePreviewText = 41753;
constexpr unsigned kRemoveImagesMessage = 30302;
constexpr unsigned kProcessTempFilesMessage = 30303;
constexpr unsigned kThumbnailDisplayMessage = 30304;
constexpr unsigned kRefreshBrowserFolderMessage = 30313;
constexpr unsigned kInfoWindowsCloseMessage = 30316;
constexpr unsigned kOverlaySliderMessage = 30331;
constexpr unsigned kDetailFeedbackMessage = 30340;
constexpr unsigned kShowCaptureImageMessage = 30309;
constexpr unsigned kSelectFileSettingMessage = 30310;
constexpr unsigned kReselectAfterFileChangeMessage = 30311;
constexpr unsigned kThumbnailsRemovedMessage = 30314;
constexpr unsigned kDeleteImagesMessage = 30321;
constexpr unsigned kShowMainFrameMessage = 30319;
constexpr unsigned kPanelControlsMessage = 30320;
constexpr unsigned kCaptureFileShownMessage = 30307;
constexpr unsigned kRebuildCurrentThumbnailMessage = 30308;
// The open button of a browser window, disabled while its opens are pending.
constexpr unsigned kFirstPrivateMessage = 30300;
constexpr unsigned kLastPrivateMessage = 30340;
constexpr std::uint32_t kRefillBitOfSwitch = 0x8000000;
constexpr std::uint32_t kViewKeptBitOfSwitch = 0x10000000;
constexpr int kFileWorkState = 0x400000;
constexpr int kCropLockButtonOfSwitch = 2019;
// Every correction tool window but the exposure window.
constexpr int kCorrectionWindowsOfSwitch = 0x2F;
// Lines that go straight into the preview buffer; longer chunks pass a line buffer.
constexpr int kDirectLineLimit = 200;

// The file exists and can be written: access(2) for both, a write permission bit set, and
// the file opened for writing (without changing anything) and closed again.
bool IsFileWritable(const CFileSpec& file) {
    const std::string path = file.GetFullPath();
    if (file.GetName().empty() || path.empty())
        return false;
    if (access(path.c_str(), F_OK) != 0 || access(path.c_str(), W_OK) != 0)
        return false;
    // A file that nobody may write counts as read-only, for the super-user as well.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    FILE* stream = std::fopen(path.c_str(), "r+b");
    if (!stream)
        return false;
    std::fclose(stream);
    return true;
}

// Keeps the image data's status record busy for the switch and clears it on every way out.
class CSwitchStatusScope {
public:
    explicit CSwitchStatusScope(CImageData* data) : m_data(data) {
        if (m_data) {
            m_data->GetStatusRecord().Clear();
            m_data->GetStatusRecord().busy = true;
        }
    }
    ~CSwitchStatusScope() {
        if (m_data)
            m_data->GetStatusRecord().Clear();
    }
    CSwitchStatusScope(const CSwitchStatusScope&) = delete;
    CSwitchStatusScope& operator=(const CSwitchStatusScope&) = delete;

private:
    CImageData* m_data;
};


// The viewer a browser's message names (its viewer widget or its window); null when none.
IPreviewBrowserViewer* SenderViewer(IPreviewImageBrowser* browser, std::uintptr_t sender) {
    return browser && sender ? browser->FindSenderViewer(sender) : nullptr;
}

} // namespace

bool CPreviewWindow::OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == kExitSizeMoveMessage) {
        // The view is fitted again to its new size: the zoom readout shows the new scale.
        if (m_pPreview) {
            m_pPreview->FitToPage();
            UpdateZoomLabel();
        }
        return true;
    }
    if (message == kPreviewAltKey1Message || message == kPreviewAltKey2Message || message == kWmKeyDown) {
        // Keys of the preview typed in a tool window (Alt+1, Alt+2 and the keys it passes on):
        // run as the keys' own messages.
        CKeyMessage key;
        key.m_message = message;
        key.m_key = static_cast<unsigned>(wParam);
        key.m_lParam = lParam;
        PreTranslateMessage(key);
        return true;
    }
    if (message < kFirstPrivateMessage || message > kLastPrivateMessage || message == kOpenCommandLineFileMessage)
        return false;
    switch (message) {
    case kOpenBrowserImageMessage:
        ShowFile(CFileSpec(), -1, false);
        // The view's status text: the end of the picture's render clears it.
        if (m_pPreview)
            m_pPreview->ShowStatusText(kOpeningBrowserImageText);
        // The browser counts its outstanding open requests; its open button comes back with
        // the last one.
        if (auto* browserWindow = reinterpret_cast<QWidget*>(lParam))
            OnBrowserOpenHandled(browserWindow);
        break;
    case kRemoveImagesMessage:
        RemoveImagesFromList(SenderViewer(m_pImageBrowser, wParam), nullptr, false, lParam != 0);
        break;
    case kDeleteImagesMessage:
        RemoveImagesFromList(SenderViewer(m_pImageBrowser, wParam), nullptr, true, false);
        break;
    case kProcessTempFilesMessage:
        if (!IsAppClosing() && m_pCaptureFlow)
            m_pCaptureFlow->ProcessTempFiles();
        break;
    case kThumbnailDisplayMessage:
        // From a browser window (its Load button): the window's selection is opened; any other
        // value is the display value of one redraw of the open file's list.
        if (IsAppClosing())
            break;
        if (IPreviewBrowserViewer* viewer = SenderViewer(m_pImageBrowser, wParam))
            OpenViewerSelection(*viewer);
        else
            RunWithThumbnailOption(static_cast<std::int16_t>(wParam), [](CThumbnailHandler& list) { list.RefreshView(); });
        break;
    case kRefreshBrowserFolderMessage:
        if (!IsAppClosing() && m_pImageBrowser)
            if (IPreviewBrowserViewer* viewer = m_pImageBrowser->GetViewer())
                viewer->RefreshHandler();
        break;
    case kInfoWindowsCloseMessage:
        // An information window closed with Alt held: every information window of both browser
        // windows closes, and their grids are laid out again.
        if (wParam && !IsAppClosing() && m_pImageBrowser) {
            for (IPreviewBrowserViewer* viewer : {m_pImageBrowser->GetViewer(), m_pImageBrowser->GetSecondViewer()}) {
                if (!viewer)
                    continue;
                viewer->CloseAllViewWindows();
                viewer->RecalcLayout();
            }
        }
        break;
    case kOverlaySliderMessage:
        OnOverlaySlider();
        break;
    case kDetailFeedbackMessage:
        // Every detail view takes its feedback image anew from the shown image.
        if (!IsAppClosing() && m_pPreview)
            if (IPreviewDetailWindow* detail = m_pPreview->GetNeighbours().detailWindow)
                detail->UpdateFeedbackAll(0, -1, 2);
        break;
    case kShowCaptureImageMessage:
        ShowCaptureFileImage(static_cast<int>(lParam));
        break;
    case kSelectFileSettingMessage:
        SelectFileSetting(static_cast<int>(lParam));
        break;
    case kReselectAfterFileChangeMessage:
        m_StateFlags |= kRefillBitOfSwitch;
        SelectSetupAfterSwitch(true, 1);
        break;
    case kThumbnailsRemovedMessage:
        OnThumbnailsRemoved(SenderViewer(m_pImageBrowser, wParam));
        break;
    case kShowMainFrameMessage:
        if (IAppLink* app = GetAppLink())
            if (CMainFrame* frame = app->GetMainFrame(); frame && !IsFullScreen()) {
                if (frame->isMinimized())
                    frame->showNormal();
                frame->raise();
                frame->activateWindow();
            }
        break;
    case kPanelControlsMessage:
        // The crop lock and the resolution list were changed behind the column's back: their
        // records take what they show now, and the next heartbeat restacks the column.
        if (IsPanelShown()) {
            for (int id : {kCropLockButtonOfSwitch, kResolutionCombo})
                if (QWidget* control = GetControl(id))
                    if (PanelLayoutRecord* record = FindLayoutRecord(control)) {
                        record->enabled = control->isEnabled();
                        record->visible = !control->isHidden();
                    }
            m_bPanelLayoutDirty = true;
        }
        if (wParam)
            OnResolutionSelChange();
        break;
    case kCaptureFileShownMessage:
        // The camera flow's current file, when the window shows it: title and its icon.
        if (!IsAppClosing() && m_pCaptureFlow && m_pCaptureFlow->GetFileKind() == kCaptureFileCamera)
            if (CAppCaptureFlow* camera = GetInstalledCaptureFlow(); camera && !camera->GetCurrentFile().GetName().empty()) {
                SetMainWindowTitle(QString::fromStdString(camera->GetCurrentFile().GetFullPath()));
                if (m_pImageBrowser)
                    m_pImageBrowser->RefreshThumbnail(camera->GetCurrentFile());
            }
        break;
    case kRebuildCurrentThumbnailMessage:
        // The open file's thumbnail is rebuilt from its record; the browser's buttons follow.
        if (!IsAppClosing() && m_pCaptureFlow && m_pImageBrowser && m_pCaptureFlow->HasCurrentFile()) {
            m_pImageBrowser->RefreshThumbnail(m_pCaptureFlow->GetCurrentFileSpec());
            m_pImageBrowser->UpdateButtons();
        }
        break;
    case kMonitorProfileChangedMessage:
        if (IAppLink* app = GetAppLink())
            if (CMainFrame* frame = app->GetMainFrame())
                frame->ReloadMonitorProfiles();
        break;
    case kCloseAllToolWindowsMessage:
        // The tool window that was closed with Alt held: the others close (hide) as well.
        if (wParam)
            if (IAppLink* app = GetAppLink())
                app->CloseOtherWindows(reinterpret_cast<CToolWindow*>(wParam));
        break;
    default:
        break;
    }
    return true;
}

bool CPreviewWindow::OpenViewerSelection(IPreviewBrowserViewer& viewer) {
    const int count = viewer.GetImageCount();
    for (int position = 0; position < count; ++position) {
        CFileSpec file;
        if (viewer.GetImage(position, file) && viewer.IsSelected(file))
            return ShowFile(file, -1, false);
    }
    return false;
}

bool CPreviewWindow::AskOkCancel(const QString& text) {
    HideProgressWindow();
    if (m_askOkCancel)
        return m_askOkCancel(text);
    return AppMessageBox(text.toStdU16String(), MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

void CPreviewWindow::SetMainWindowTitle(const QString& name) {
    QString caption = QString::fromStdU16String(GetProductName());
    // A temporary image is named as the preview it is.
    const std::u16string text = name.toStdU16String();
    if (text == kTempFileName || text.find(kTempFileNameInPath) != std::u16string::npos)
        caption += QStringLiteral(" - ") + ResourceQString("Preview", kTitlePreviewText);
    else if (!name.isEmpty())
        caption += QStringLiteral(" - ") + name;
    SetMainFrameCaption(caption);
}

bool CPreviewWindow::IsCurrentFile(const CFileSpec& file) {
    if (!m_pCaptureFlow || !m_pCaptureFlow->HasCurrentFile())
        return false;
    return QString::fromStdString(m_pCaptureFlow->GetCurrentFileSpec().GetFullPath())
               .compare(QString::fromStdString(file.GetFullPath()), Qt::CaseInsensitive) == 0;
}

void CPreviewWindow::ExchangeCurrentFileSpec(const CFileSpec& file) {
    if (m_pCaptureFlow)
        m_pCaptureFlow->RenameOpenFile(file);
}

bool CPreviewWindow::IsFileSupported(const CFileSpec& file) {
    if (IsAppClosing() || !m_pImageBrowser)
        return true;
    if (!m_pImageBrowser->IsCameraFile(file) || !IsScannerOnlyScheme() || GetCurrentCamera())
        return true;
    const QString text =
        QStringLiteral("File: %1\n\n%2.\n\n%3")
            .arg(QString::fromStdString(file.GetFullPath()),
                 ResourceQString("The file is not supported by Vantrel when running in scanner mode only",
                                 59397),
                 ResourceQString("Solution: Switch back to normal mode in the preference dialog.", 59396));
    ShowOutputMessage(text);
    return false;
}

namespace {

// A switch's wait for the full-resolution picture, written to the visible off-screen
// parameters window.
void SetSwitchWaitHires(CPreview* preview, bool wait) {
    if (!preview)
        return;
    preview->SetWaitHiresResult(wait, false);
    if (IOffscreenParamWindow* params = preview->GetNeighbours().offscreenParams; params && params->IsWindowVisible())
        params->Log(wait ? "CPreviewWindow::SwitchToFile m_WaitHiresResult = true"
                         : "CPreviewWindow::SwitchToFile m_WaitHiresResult = false");
}

// The levels window of a newly shown file: its shadow fields start from 0, then it takes the
// camera form for a camera file and the scanner form for any other.
void ShowFileInLevelsWindow(bool cameraFile) {
    IAppLink* app = GetAppLink();
    auto* histogram = app ? dynamic_cast<IHistogramWindowLink*>(app->GetToolWindow(EToolWindow::eHistogram)) : nullptr;
    if (!histogram)
        return;
    histogram->ResetShadowFields();
    histogram->SetCameraMode(cameraFile);
}

} // namespace

bool CPreviewWindow::SwitchToFile(const CFileSpec& file, int openArg, bool requestUpdate, int openFlags) {
    CImageData* data = GetImageData();
    IPreviewCaptureFlow* flow = GetPreviewCaptureFlow();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!flow || !description)
        return false;
    CSwitchStatusScope status(data);
    try {
        // 2 to 4: the view forgets its states; Alt closes the old file first. A render still
        // running reads the records the switch rewrites: it ends first.
        if (m_pPreview) {
            m_pPreview->KillUpdate();
            m_pPreview->m_SetupStateList.ClearUndoHistory();
            m_pPreview->m_SetupStateList.ClearRedoCommands();
        }
        if (m_pPreview)
            m_pPreview->SetThumbnailShown(false, false);
        const CFileSpec previous = flow->GetCurrentFileSpec();
        if (IsKeyHeld(eHeldKeyAlt)) {
            flow->CloseCurrentFile();
            SetMainWindowTitle(QString());
        }
        flow->StopBackgroundReader();
        if (m_pPreview)
            m_pPreview->FlushHiresBuffer();
        const bool keptAutoFocus = description->m_autoFocus;
        const std::int16_t keptRotation = description->m_rotation;

        // 6: an existing file that cannot be written asks first; its protection is never
        // changed. A missing file is left to the capture flow, which refuses it.
        const std::string fullPath = file.GetFullPath();
        if (!IsFileWritable(file) && !fullPath.empty() && access(fullPath.c_str(), F_OK) == 0) {
            const QString question =
                ResourceQString("%s is not writeable.\n\n1.Check your write permissions.\n2.Check if the "
                                "file is locked.\n"
                                "3.Check if the directory is writeable.\n\nContinue anyway?",
                                44193)
                    .replace(QStringLiteral("%s"), QString::fromStdString(file.GetFullPath()));
            if (!AskOkCancel(question))
                return false;
        }

        // 7: the installed colour profiles are read again (a profile installed since the
        // last switch is then found by its description), then the capture flow opens the file.
        RefreshProfileLists();
        bool rawFrameData = false;
        if (!flow->SwitchToFile(file, openArg, openFlags, rawFrameData))
            return false;
        // A raw scan file's thumbnail becomes the main window's icon.
        const std::u16string widePath = Utf8StringToWide(fullPath);
        if (IsRuvoFileName(widePath))
            if (IAppLink* app = GetAppLink(); app && app->GetMainFrame())
                CMainFrame::SetIconFromRawScanFile(app->GetMainFrame(), widePath);

        // 8 to 11.
        StopDetailViews();
        m_bSwitchingFile = true;
        m_CurrentSetupId = -1;
        const bool rotationChanged = keptRotation != description->m_rotation;
        m_StateFlags |= kRefillBitOfSwitch;
        if (m_pImageBrowser && !previous.GetName().empty())
            m_pImageBrowser->RefreshThumbnail(previous);
        if (m_pPreview && rotationChanged && !m_pPreview->IsThumbnailShown())
            m_pPreview->RepaintNow(true, true);
        if (m_pToolManager)
            m_pToolManager->SelectTool(CToolManager::kCropTool);
        ShowProgress(QString(), -1);
        if (m_pPreview && !(m_StateFlags & kViewKeptBitOfSwitch) && rotationChanged && !m_pPreview->IsThumbnailShown())
            m_pPreview->m_bHasImage = false;
        description->m_autoFocus = keptAutoFocus;
        const int kind = flow->GetFileKind();
        ConfigureForCurrentDevice(false);
        flow->SetFileKind(kind);
        ShowFileInLevelsWindow(kind == kCaptureFileCamera);
        // A camera file's stored preview is laid out and drawn at the capture flow's preview
        // size (a scan's file preview was drawn when the file scanner opened it).
        if (m_pPreview && kind == kCaptureFileCamera) {
            m_pPreview->RecalcLayout(true);
            ShowCameraPreview();
        }

        // 12 to 15.
        if (m_pPreview && !((m_StateFlags & kViewKeptBitOfSwitch) && (!rotationChanged || m_pPreview->IsHiresActive())))
            m_pPreview->SetHiresMode(false);
        if (m_pPreview && !flow->IsDirectTransfer())
            m_pPreview->viewport()->update();
        if (IAppLink* app = GetAppLink(); app && !(m_pPreview && m_pPreview->IsThumbnailShown())) {
            app->UpdateHistogramAndExposure();
            app->UpdateCorrectionWindows(kCorrectionWindowsOfSwitch);
        }
        SetMainWindowTitle(QString::fromStdString(file.GetFullPath()));
        if (!(m_StateFlags & kViewKeptBitOfSwitch) || rotationChanged) {
            m_WorkState = kFileWorkState;
            if (m_pPreview && !(m_StateFlags & kViewKeptBitOfSwitch))
                m_pPreview->FitToPage();
            UpdateZoomLabel();
            // The new file's full-resolution picture is awaited only while that display is on.
            SetSwitchWaitHires(m_pPreview, false);
            if (m_pPreview && m_pPreview->IsHiresActive())
                SetSwitchWaitHires(m_pPreview, true);
        }
        SelectSetupAfterSwitch(false, 1);
        UpdateScanButtonText();

        // 16 to 19.
        if (rawFrameData || flow->IsDirectTransfer())
            SetSwitchWaitHires(m_pPreview, false);
        if (m_pPreview) {
            m_pPreview->m_bHasImage = true;
            UpdateFinalScanButton();
            if (m_pPreview->m_pCropTracker)
                m_pPreview->m_pCropTracker->UpdateTrackerRect();
            // A camera file is shown with the full-resolution path on: zoomed past its stored
            // preview, the view draws the capture's developed picture.
            if (!flow->IsDirectTransfer())
                m_pPreview->SetHiresMode(kind == kCaptureFileCamera && !rawFrameData);
            if (requestUpdate)
                m_pPreview->RequestUpdate(0, 0);
        }
        IAppLink* app = GetAppLink();
        if (app)
            app->InvalidateTextureWindow();
        ShowProgress(QString(), -1);
        UpdateOutputSize(true);
        if (app && !(m_pPreview && m_pPreview->IsThumbnailShown())) {
            // Without an image the histograms are computed from what is there now.
            app->UpdateHistogramAndExposure();
            if (!m_pPreview || !m_pPreview->ShowsImage())
                if (auto* histogram = dynamic_cast<IHistogramWindowLink*>(app->GetToolWindow(EToolWindow::eHistogram)))
                    histogram->UpdateHistograms();
        }
        UpdateStatusFromRawFile();
        if (app)
            app->AddToRecentFileList(QString::fromStdString(file.GetFullPath()).toStdU16String());
    } catch (...) {
        // A failed switch is reported, never taken for a shown file.
        if (m_pPreview)
            m_pPreview->m_bHasImage = false;
        CollectCurrentException(__FILE__, __LINE__);
        ShowCollectedMessages();
        m_bSwitchingFile = false;
        return false;
    }
    m_bSwitchingFile = false;
    return true;
}

void CPreviewWindow::RemoveImagesFromList(IPreviewBrowserViewer* viewer, const CFileSpec* file, bool deleteFiles,
                                          bool force) {
    if (IsAppClosing() || !m_pCaptureFlow || !m_pPreview)
        return;
    ShowProgress(QString(), -1);
    UpdateFinalScanButton();
    if (m_pToolManager && m_pToolManager->GetCurrentIndex() == CToolManager::kPreviewPickTool)
        m_pToolManager->SelectTool(CToolManager::kCropTool);
    if (!m_pImageBrowser)
        return;
    IPreviewBrowserViewer* target = viewer ? viewer : m_pImageBrowser->GetViewer();
    if (!target)
        return;
    IPreviewBrowserViewer* second = m_pImageBrowser->GetSecondViewer();
    const bool inSecond = target == second;
    const CFileSpec open = m_pCaptureFlow->GetCurrentFileSpec();
    const bool openAffected = target->HasCurrentImage() && !open.GetName().empty() && target->IsSelected(open);
    bool keepSecond = openAffected || m_pImageBrowser->IsSecondWindowVisible();
    bool affected = false;
    if (file && deleteFiles) {
        affected = target->DeleteFiles({*file});
    } else if (file) {
        if (inSecond) {
            if (target->RemoveSelected() > 0)
                target->RecalcLayout();
        } else {
            m_pCaptureFlow->FileRemoved(file);
        }
        target->RefreshHandler();
        affected = true;
    } else if (deleteFiles) {
        affected = target->DeleteSelected();
    } else if (inSecond) {
        affected = target->RemoveSelected() > 0;
        if (affected)
            target->RecalcLayout();
    } else {
        // The flow deletes the browser's selection (the file the folder watch saw vanish, or
        // those the user deletes permanently) and takes it out of the list; the open file among
        // them is what makes the removal matter to the preview.
        affected = m_pCaptureFlow->FileRemoved(nullptr) || openAffected;
        target->RecalcLayout();
    }
    affected = affected || force;
    if (second)
        keepSecond = true;
    if (!affected && !keepSecond)
        return;
    if (openAffected) {
        const int kind = m_pCaptureFlow->GetFileKind();
        m_pCaptureFlow->CloseCurrentFile();
        m_pCaptureFlow->SetFileKind(kind);
        m_pPreview->RepaintNow(true, true);
        SetMainWindowTitle(QString());
        m_pPreview->m_bHasImage = false;
        m_pPreview->viewport()->update();
        if (m_pSetupHandler) {
            CWaitCursorScope wait;
            m_pSetupHandler->SelectSetupFamily(IsCameraMode() ? CSetupHandlerPart::kCameraFamily
                                                              : CSetupHandlerPart::kScannerFamily);
            m_pSetupHandler->LoadList();
            // The handler's setup (its default, -1 when it has none) becomes the current one.
            if (const std::int32_t id = m_pSetupHandler->GetDefaultSetupId(); id != -1)
                if (SetCurrentSetupIdChecked(id))
                    m_LastAppliedSetupId = id;
            ConfigureForCurrentDevice(false);
            m_StateFlags |= kRefillBitOfSwitch;
            UpdateSetupCombo(false);
        }
    }
    target->RefreshHandler();
    if (keepSecond && !inSecond && second)
        second->RecalcLayout();
}

void CPreviewWindow::ClearShownImage() {
    if (m_pCaptureFlow && m_pCaptureFlow->HasCurrentFile()) {
        m_pCaptureFlow->CloseCurrentFile();
        m_pCaptureFlow->SetCurrentSettingIndex(-1);
        m_pCaptureFlow->StopBackgroundReader();
    }
    SetMainWindowTitle(QString());
    StopDetailViews();
    if (!m_pPreview)
        return;
    m_pPreview->SetWaitHiresResult(false, true);
    m_pPreview->SetThumbnailShown(false, false);
    m_pPreview->ClearStoredPreview();
    m_pPreview->KillUpdate();
    m_pPreview->FlushHiresBuffer();
    m_pPreview->m_bHasImage = false;
    // The rule is ours: with the shown image gone there is no crop left to keep, so a checked
    // crop lock is released and the next entered size changes the crop again.
    if (auto* lock = dynamic_cast<QAbstractButton*>(GetControl(kCropLockButtonOfSwitch)); lock && lock->isChecked())
        lock->setChecked(false);
    UpdateZoomLabel();
    m_pPreview->RepaintNow(true, true);
    if (m_pImageBrowser)
        if (IPreviewBrowserViewer* viewer = m_pImageBrowser->GetViewer())
            viewer->Repaint();
    if (m_pToolManager)
        m_pToolManager->SelectTool(CToolManager::kCropTool);
    ShowProgress(QString(), -1);
    ShowFileInLevelsWindow(m_pCaptureFlow && m_pCaptureFlow->GetFileKind() == kCaptureFileCamera);
}

void CPreviewWindow::StopDetailViews() {
    if (!m_pPreview)
        return;
    if (IPreviewDetailWindow* detail = m_pPreview->GetNeighbours().detailWindow) {
        detail->StopAllViews();
        detail->InvalidateCentreLimits();
    }
}

void CPreviewWindow::OnCaptureEvent(int event) {
    switch (event) {
    case 1:
        if (m_pPreview)
            m_pPreview->RequestUpdate(0, 0);
        break;
    case 2:
        ShowCaptureFileImage(-1);
        break;
    case 3:
        SelectFileSetting(-1);
        break;
    case 4:
        UpdateStatusFromRawFile();
        break;
    default:
        break;
    }
}

void CPreviewWindow::CameraFlowOwnerCallback(int code, std::intptr_t, void* window) {
    auto* self = static_cast<CPreviewWindow*>(window);
    if (!self)
        return;
    if (QThread::currentThread() == self->thread()) {
        self->OnCameraFlowOwnerEvent(code);
        return;
    }
    QPointer<CPreviewWindow> target = self;
    QMetaObject::invokeMethod(
        self,
        [target, code] {
            if (target)
                target->OnCameraFlowOwnerEvent(code);
        },
        Qt::QueuedConnection);
}

void CPreviewWindow::OnCameraFlowOwnerEvent(int code) {
    if (IsAppClosing())
        return;
    auto* flow = dynamic_cast<CPreviewScanFlow*>(GetPreviewCaptureFlow());
    CAppCaptureFlow* camera = GetInstalledCaptureFlow();
    if (!flow || !camera)
        return;
    const bool shown = flow->GetFileKind() == kCaptureFileCamera && flow->HasCurrentFile() &&
                       !camera->GetCurrentFile().GetName().empty() &&
                       flow->GetCurrentFileSpec() == camera->GetCurrentFile();
    switch (code) {
    case 2:
        if (flow->AdoptCameraFile()) {
            ShowCaptureFileImage(-1);
            if (IAppLink* app = GetAppLink())
                app->AddToRecentFileList(QString::fromStdString(flow->GetCurrentFileSpec().GetFullPath()).toStdU16String());
        }
        break;
    case 3:
        if (shown)
            SelectFileSetting(-1);
        break;
    case 4:
        if (shown)
            ClearShownImage();
        break;
    case 5:
        if (shown && ShowCameraPreview() && m_pPreview)
            m_pPreview->RequestUpdate(0, 0);
        break;
    default:
        break;
    }
}

void CPreviewWindow::OnCaptureLines(int firstLine, int lineCount, int width, const std::uint16_t* lines) {
    IPreviewCaptureFlow* flow = m_pCaptureFlow.get();
    CImageData* data = GetImageData();
    if (!flow || !data)
        return;
    if (!lines) {
        flow->UpdatePreviewLines(firstLine, 0);
        // A shot of a capture type other than 0: its histogram and exposure follow the picture
        // (on the window's thread).
        if (const CImageDescription* description = data->GetDescription(); description && description->m_captureType != 0)
            QMetaObject::invokeMethod(this, [] {
                if (IAppLink* app = GetAppLink())
                    app->UpdateHistogramAndExposure();
            });
        flow->EndOfChunks();
        return;
    }
    CImageBuffer* buffer = data->GetPreviewBuffer();
    std::uint16_t* pixels = buffer ? buffer->GetPixels() : nullptr;
    if (!buffer || !pixels)
        return;
    // The chunk is cut to the preview buffer: nothing is written outside it.
    const int bufferWidth = static_cast<int>(buffer->GetWidth());
    const int bufferLines = static_cast<int>(buffer->GetHeight());
    const SCaptureChunkCut cut = CutCaptureChunk(firstLine, lineCount, width, bufferWidth, bufferLines);
    if (cut.rows == 0)
        return;
    const int count = cut.rows;
    if (firstLine == 0 && m_pCamera && flow->RecomputePreviewSize())
        PostMessage(kWmExitSizeMove, 0, 0);
    const bool direct = flow->IsDirectTransfer() || count < kDirectLineLimit;
    std::unique_ptr<std::uint16_t[]> lineBuffer;
    if (!direct) {
        lineBuffer.reset(new (std::nothrow) std::uint16_t[static_cast<std::size_t>(cut.columns) * 3]);
        if (!lineBuffer) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    ShowOutputMessage(
                        ResourceQString("Out of memory !. You should properly quit Vantrel asap.", 41787));
                },
                Qt::QueuedConnection);
            return;
        }
    }
    CopyCaptureChunk(lines, firstLine, lineCount, width, pixels, bufferWidth, bufferLines, lineBuffer.get(),
                     [flow](const std::uint16_t* source, std::uint16_t* target, int columns) {
                         flow->ConvertLine(source, target, columns);
                     });
    flow->UpdatePreviewLines(firstLine, count);
    data->SetPreviewPixelCount(static_cast<std::uint32_t>((firstLine + count) * bufferWidth));
    // The repaint runs on the window's thread.
    QMetaObject::invokeMethod(
        this, [this] {
            if (m_pPreview)
                m_pPreview->viewport()->update();
        },
        Qt::QueuedConnection);
}
