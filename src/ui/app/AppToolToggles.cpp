// The toggles of the browser, exposure, colour info, task, scan-to-file and live video
// windows, the image commands that act on a browser's selection or on the preview's capture
// file (approval level, modify selected images, neutralisation presets, preprocessing), and
// the accessors through which the preview window, the main frame and the browsers reach
// each other.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include <QApplication>

#include "camera/capture/ModifySelectedParams.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageDataPC.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/Neutralization.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"

namespace {

constexpr int kCameraModelUnset = 99;
constexpr int kCameraModelPromptText = 193;
constexpr std::int16_t kCameraModelPromptSection = 2;
constexpr int kCameraModelPromptNumber = 9;
// The control of a browser window whose state enables Modify Selected Images.
constexpr int kModifyControlId = 1731;

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    return QString::fromStdU16String(a).compare(QString::fromStdU16String(b), Qt::CaseInsensitive) == 0;
}

// A browser window counts as active when it is visible and its top-level window is active.
bool IsActiveBrowser(QWidget* window) {
    return window && window->isVisible() && window->window()->isActiveWindow();
}

} // namespace

// --- Accessors ---

QWidget* CApp::GetBrowserWindow(bool cardBrowser) const {
    return ExistingWindow(cardBrowser ? EToolWindow::eCardBrowser : EToolWindow::eIconViewer);
}

IIconViewerLink* CApp::GetBrowserView(bool cardBrowser) const {
    auto* browser = dynamic_cast<IBrowserWindowLink*>(GetBrowserWindow(cardBrowser));
    return browser ? browser->GetIconViewer() : nullptr;
}

IThumbnailListLink* CApp::GetBrowserThumbnailList(bool cardBrowser) const {
    IIconViewerLink* viewer = GetBrowserView(cardBrowser);
    return viewer ? viewer->GetThumbnailList() : nullptr;
}

QWidget* CApp::GetActiveIconWindow() const {
    for (bool card : {false, true}) {
        if (QWidget* window = GetBrowserWindow(card); IsActiveBrowser(window))
            return window;
    }
    return nullptr;
}

IIconViewerLink* CApp::GetActiveIconViewer() const {
    auto* browser = dynamic_cast<IBrowserWindowLink*>(GetActiveIconWindow());
    return browser ? browser->GetIconViewer() : nullptr;
}

void CApp::NotifyBrowserDrop() {
    QWidget* window = GetBrowserWindow(true);
    if (auto* browser = dynamic_cast<IBrowserWindowLink*>(window); browser && window->isVisible())
        browser->NotifyDrop();
}

bool CApp::IsCameraActive() const {
    IPreviewWindowLink* preview = GetPreviewWindow();
    return preview && preview->GetCurrentDeviceType() == 1;
}

bool CApp::SetCameraMode(bool camera) {
    IPreviewWindowLink* preview = GetPreviewWindow();
    ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
    if (!flow || !GetPreviewView() || preview->IsCameraMode() == camera)
        return false;
    flow->SetCameraFlag(camera);
    preview->ConfigureForCurrentDevice(false);
    return true;
}

bool CApp::AddInsertedMedium(const std::u16string& root) {
    std::error_code error;
    if (root.empty() || !std::filesystem::is_directory(WideToUtf8String(root), error) || IsInsertedMedium(root))
        return false;
    m_insertedMedia.push_back(root);
    return true;
}

bool CApp::IsInsertedMedium(const std::u16string& root) const {
    return std::any_of(m_insertedMedia.begin(), m_insertedMedia.end(),
                       [&](const std::u16string& entry) { return EqualNoCase(entry, root); });
}

bool CApp::RemoveInsertedMedium(const std::u16string& root) {
    auto found = std::find_if(m_insertedMedia.begin(), m_insertedMedia.end(),
                              [&](const std::u16string& entry) { return EqualNoCase(entry, root); });
    if (found == m_insertedMedia.end())
        return false;
    m_insertedMedia.erase(found);
    return true;
}

void CApp::RefreshSetupMenu() {
    if (IsAppQuitting())
        return;
    auto* batch = dynamic_cast<IBatchScanWindowLink*>(ExistingWindow(EToolWindow::eBatchScan));
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (batch && preview && !preview->IsCameraMode())
        batch->RefreshSetupMenu();
}

bool CApp::NormalizeCrop() {
    CImageDataPC* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!description)
        return false;
    float width = 0.0f;
    float height = 0.0f;
    if (data->GetCurrentSource())
        data->GetSourceExtent(width, height);
    bool changed = false;
    const auto replace = [&changed](float& edge, float by) {
        if (edge < 0.0f) {
            edge = by;
            changed = true;
        }
    };
    replace(description->m_cropLeft, 0.0f);
    replace(description->m_cropTop, 0.0f);
    replace(description->m_cropRight, width);
    replace(description->m_cropBottom, height);
    if (changed)
        if (IPreviewViewLink* view = GetPreviewView()) {
            view->ResetBufferHandler(true);
            view->UpdateCropTracker();
        }
    return changed;
}

void CApp::UpdateHistogramAndExposure() {
    if (IsAppQuitting())
        return;
    IPreviewViewLink* view = GetPreviewView();
    auto* histogram = dynamic_cast<IHistogramWindowLink*>(ExistingWindow(EToolWindow::eHistogram));
    if (histogram && view && view->ShowsImage()) {
        histogram->UpdateHistograms();
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
        if (flow && flow->CheckCurrentFile())
            preview->UpdateStatusFromRawFile();
    }
    if (CToolWindow* exposure = ExistingWindow(EToolWindow::eExposure)) {
        exposure->UpdateControls();
        if (auto* link = dynamic_cast<IExposureWindowLink*>(exposure))
            link->UpdateExposureLevel();
    }
}

void CApp::InvalidateTextureWindow() {
    if (CToolWindow* texture = ExistingWindow(EToolWindow::eTexture))
        texture->update();
}

void CApp::RestartGhostRectTimer(int delay) {
    if (IPreviewViewLink* view = GetPreviewView())
        view->RestartGhostRectTimer(delay);
}

// --- Window toggles ---

void CApp::ToggleIconViewerWindow() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!preview)
        return;
    if (!ExistingWindow(EToolWindow::eIconViewer))
        CreateIconViewerWindow(EnsureToolManager(), GetPreviewView());
    CToolWindow* window = ExistingWindow(EToolWindow::eIconViewer);
    if (!window)
        return;
    if (preview->IsIconViewerButtonRemembered() && window->isVisible()) {
        window->Show(kSwHide);
    } else {
        window->Show(window->isMinimized() ? kSwRestore : kSwShow);
        window->raise();
        window->activateWindow();
    }
    window->setEnabled(window->isVisible());
    preview->RefreshIconViewerButton();
}

void CApp::ToggleGroupWindow(EToolWindow kind, int buttonIndex, bool refresh) {
    CToolWindow* window = ExistingWindow(kind);
    if (!window)
        return;
    m_bToolWindowDisplay = true;
    if (window->isVisible()) {
        window->Show(kSwHide);
    } else {
        window->Show(kSwShow);
        if (refresh)
            window->UpdateControls();
    }
    window->setEnabled(window->isVisible());
    if (IPreviewWindowLink* preview = GetPreviewWindowLink())
        preview->SetToolButtonCheck(buttonIndex, window->isVisible());
}

void CApp::ToggleExposureWindow() {
    ToggleGroupWindow(EToolWindow::eExposure, 8, true);
}

void CApp::ToggleColorInfoWindow() {
    ToggleGroupWindow(EToolWindow::eColorInfo, 9, false);
}

void CApp::ToggleTaskWindow() {
    CToolWindow* window = ExistingWindow(EToolWindow::eTask);
    if (!window)
        return;
    if (window->isMinimized()) {
        window->showNormal();
        window->raise();
    } else if (window->isVisible() && !window->isActiveWindow()) {
        window->raise();
        window->activateWindow();
    } else if (window->isVisible()) {
        window->Show(kSwHide);
    } else {
        window->Show(kSwShow);
    }
    window->setEnabled(true);
}

void CApp::ToggleScanRuvoWindow() {
    ClearPreviewDragGhost();
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!preview)
        return;
    const bool created = !ExistingWindow(EToolWindow::eScanRuvo);
    if (created)
        CreateScanRuvoWindow(EnsureToolManager(), GetPreviewView());
    CToolWindow* window = ExistingWindow(EToolWindow::eScanRuvo);
    if (!window)
        return;
    m_bToolWindowDisplay = true;
    if (preview->IsScanToFileButtonRemembered() && window->isVisible()) {
        window->Show(kSwHide);
    } else if (auto* scanToFile = dynamic_cast<IScanToFileWindowLink*>(window)) {
        scanToFile->ShowScanRuvoWindow(!created);
    } else {
        window->setEnabled(true);
        window->Show(window->isMinimized() ? kSwRestore : kSwShow);
        window->raise();
        window->activateWindow();
    }
    window->setEnabled(window->isVisible());
    preview->RefreshScanToFileButton();
}

int CApp::GetPreferredCameraModel() {
    if (const CPreferencesPC* preferences = GetAppPreferences())
        return preferences->GetCameraType();
    TraceLog(eTraceApp, "CApp: no preferences object; the camera model counts as unset");
    return kCameraModelUnset;
}

void CApp::PromptCameraModel() {
    std::u16string text;
    if (CMessageFactory* factory = GetMessageFactory())
        text = factory->GetMessageW(kCameraModelPromptSection, kCameraModelPromptNumber);
    if (text.empty())
        text = LoadResourceText("Please select a camera model in the Preferences dialog!", kCameraModelPromptText);
    if (!text.empty())
        AppMessageBox(text, 0);
}

void CApp::ToggleLiveVideo() {
    CToolWindow* window = ExistingWindow(EToolWindow::eLiveVideo);
    if (!window)
        return;
    if (GetPreferredCameraModel() == kCameraModelUnset) {
        PromptCameraModel();
        return;
    }
    auto* video = dynamic_cast<ILiveVideoWindowLink*>(window);
    if (!video)
        return;
    video->SetUpExposure();
    if (window->isVisible())
        video->CloseLiveVideo();
    else
        video->StartLiveVideo();
}

// --- Image commands ---

void CApp::CycleApprovalLevel() {
    if (IsAppQuitting())
        return;
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!preview)
        return;
    if (GetActiveIconWindow()) {
        if (IThumbnailListLink* list = GetActiveIconViewer() ? GetActiveIconViewer()->GetThumbnailList() : nullptr) {
            for (int index : list->GetSelectedIndexes())
                list->SetApprovalLevel(index, (list->GetApprovalLevel(index) + 1) % 3);
        }
        return;
    }
    preview->CycleApprovalLevel();
}

void CApp::OnModifySelected() {
    if (IsAppQuitting())
        return;
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!preview)
        return;
    if (GetActiveIconWindow()) {
        IIconViewerLink* viewer = GetActiveIconViewer();
        IThumbnailListLink* list = viewer ? viewer->GetThumbnailList() : nullptr;
        if (!list)
            return;
        // The browser's viewer is the current viewer for the call, on every way out.
        struct CViewerScope {
            IThumbnailListLink* list;
            QWidget* previous;
            ~CViewerScope() { list->SetCurrentViewer(previous); }
        } scope{list, list->GetCurrentViewer()};
        list->SetCurrentViewer(viewer->GetViewerWidget());
        list->ModifySelected();
        return;
    }
    ICaptureFlowLink* flow = preview->GetCaptureFlow();
    IThumbnailListLink* list = flow ? flow->GetThumbnailList() : nullptr;
    if (!list)
        return;
    // The list's parameters and current viewer come back however the routine ends.
    struct CRestoreScope {
        IThumbnailListLink* list;
        CModifySelectedParams saved;
        QWidget* previousViewer;
        ~CRestoreScope() {
            list->SetCurrentViewer(previousViewer);
            list->GetModifyParams() = saved;
        }
    } scope{list, list->GetModifyParams(), list->GetCurrentViewer()};

    CModifySelectedParams params = scope.saved;
    params.m_addSetting = 1;
    params.m_rename = 0;
    params.m_neutralise = 0;
    params.m_afterAction = 0;
    params.m_changeIptc = 0;
    const bool camera = flow->GetSourceKind() == 1;
    for (int flag = 0; flag < 5; ++flag)
        params.m_furtherFlags[flag] = 0;
    params.m_furtherFlags[5] = camera ? 1 : 0;
    params.m_furtherFlags[6] = camera ? 1 : 0;
    params.m_setting.reset();
    params.m_settingMode = 2;
    params.m_neutralization.reset();
    params.m_currentFile = flow->GetCurrentFileSpec();
    params.m_imageChoice = 3;
    list->GetModifyParams() = params;
    list->SetCurrentViewer(preview->GetWindow());
    list->ModifySelected();
}

CNeutralization* CApp::GetNeutralizationPreset(int index) {
    if (CPreferencesPC* preferences = GetAppPreferences())
        return preferences->GetNeutralization(index);
    TraceLog(eTraceApp, "CApp: no preferences object; neutralisation preset %d not found", index);
    return nullptr;
}

void CApp::OnNeutralizationPreset(int command) {
    if (command < m_firstNeutralizationCommand)
        return;
    OnNeutralization(command - m_firstNeutralizationCommand);
}

void CApp::OnNeutralization(int index) {
    if (IsAppQuitting())
        return;
    IPreviewWindowLink* preview = GetPreviewWindow();
    CNeutralization* preset = GetNeutralizationPreset(index);
    if (!preview || !preset)
        return;
    if (GetActiveIconWindow() && GetActiveIconWindow() == GetBrowserWindow(false)) {
        if (IThumbnailListLink* list = GetBrowserThumbnailList(false))
            list->ApplyNeutralization(*preset);
        return;
    }
    if (IPreviewViewLink* view = GetPreviewView()) {
        const double* gains = preset->GetGains();
        view->ApplyNeutralization(gains[0], gains[1], gains[2]);
    }
}

namespace {
bool IsEnabledByRule(CCommandTarget& target, int command) {
    CCmdUI ui(command);
    return target.OnUpdateCmdUI(ui) && ui.m_enabled;
}
} // namespace

bool CApp::CanApplyNeutralizationPreset(int command) {
    return IsNeutralizationCommand(command) && IsEnabledByRule(*this, command);
}

bool CApp::CanApproveSelection() {
    return IsEnabledByRule(*this, 32962);
}

bool CApp::CanModifySelection() {
    return IsEnabledByRule(*this, 32965);
}

bool CApp::CanProcessRawShot() const {
    if (IsAppQuitting())
        return false;
    QWidget* iconViewer = GetBrowserWindow(false);
    if (!iconViewer || GetActiveIconWindow() != iconViewer) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
        return flow && flow->GetSourceKind() == 1;
    }
    IIconViewerLink* viewer = GetBrowserView(false);
    IThumbnailListLink* list = viewer ? viewer->GetThumbnailList() : nullptr;
    return list && list->CountSelected() > 0 && list->ClassifySelection() && !viewer->IsBusy();
}

namespace {

// The preview case of the small and full raw image tests: the current capture file's record
// is in the flow's list and its raw image is (or is not) a small one.
bool CurrentCaptureIsSmallRaw(IPreviewWindowLink* preview, bool wantSmall) {
    ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
    IThumbnailListLink* list = flow ? flow->GetThumbnailList() : nullptr;
    bool small = false;
    return list && flow->HasCurrentFile() && list->FindImage(flow->GetCurrentFileSpec().GetFullPath(), &small) &&
           small == wantSmall;
}

} // namespace

bool CApp::CanUseSmallRawImage() const {
    if (!CanProcessRawShot())
        return false;
    if (GetBrowserWindow(false) && GetActiveIconWindow() == GetBrowserWindow(false))
        return true;
    return CurrentCaptureIsSmallRaw(GetPreviewWindowLink(), true);
}

bool CApp::CanUseFullRawImage() const {
    if (!CanProcessRawShot())
        return false;
    if (GetBrowserWindow(false) && GetActiveIconWindow() == GetBrowserWindow(false))
        return true;
    return CurrentCaptureIsSmallRaw(GetPreviewWindowLink(), false);
}

void CApp::PreprocessImages() {
    if (IsAppQuitting())
        return;
    IPreviewWindowLink* preview = GetPreviewWindow();
    ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
    if (!flow)
        return;
    // The flow's preprocessing is withdrawn: its exception reaches the calling command.
    if (GetBrowserWindow(false) && GetActiveIconWindow() == GetBrowserWindow(false)) {
        IThumbnailListLink* list = GetBrowserThumbnailList(false);
        if (!list)
            return;
        // The selected camera captures that are still small raw images.
        for (int index : list->GetSelectedIndexes()) {
            const CRawImageFile* entry = list->GetEntry(index);
            if (entry && entry->GetImageKind() == 1 && entry->GetWidth() < CThumbnailHandler::kSmallRawWidth)
                flow->PreprocessFile(entry->GetFileSpec().GetFullPath());
        }
        return;
    }
    if (flow->HasCurrentFile())
        flow->PreprocessFile(flow->GetCurrentFileSpec().GetFullPath());
}

void CApp::AddNeutralizationPreset(const CNeutralization& preset) {
    if (CPreferencesPC* preferences = GetAppPreferences()) {
        preferences->AddNeutralization(preset);
        return;
    }
    TraceLog(eTraceApp, "CApp: no preferences object; the neutralisation preset is not stored");
}

bool CApp::AddNeutralizationFromImage(bool fromCurrentFile) {
    if (IsAppQuitting())
        return false;
    IPreviewWindowLink* preview = GetPreviewWindow();
    ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
    if (!flow)
        return false;
    if (fromCurrentFile) {
        if (!flow->HasCurrentFile())
            return false;
        auto raw = std::make_unique<CRawImageFile>(flow->GetCurrentFileSpec());
        return flow->SaveNeutralizationPreset(raw.get());
    }
    IThumbnailListLink* list = GetBrowserThumbnailList(false);
    if (!list || list->CountSelected() <= 0)
        return false;
    const std::vector<int> selected = list->GetSelectedIndexes();
    CRawImageFile* entry = selected.empty() ? nullptr : list->GetEntry(selected.front());
    return entry != nullptr && flow->SaveNeutralizationPreset(entry);
}

void CApp::UnprocessImages() {
    if (IsAppQuitting())
        return;
    if (GetBrowserWindow(false) && GetActiveIconWindow() == GetBrowserWindow(false)) {
        if (IThumbnailListLink* list = GetBrowserThumbnailList(false))
            list->UnprocessSelection();
        return;
    }
    if (IPreviewWindowLink* preview = GetPreviewWindow())
        preview->RefreshCurrentThumbnail();
}

// --- The command table's part ---

void CApp::BuildToggleCommands() {
    m_commands.AddCommand(32990, [this](int) { ToggleIconViewerWindow(); });
    m_commands.AddUpdate(32990, [this](CCmdUI& ui) { ui.Enable(HasFramePreview()); });
    m_commands.AddCommand(32989, [this](int) { ToggleExposureWindow(); });
    m_commands.AddUpdate(32989, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindow();
        ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
        ui.Enable(flow && flow->GetSourceKind() == 1);
    });
    m_commands.AddCommand(32991, [this](int) { ToggleColorInfoWindow(); });
    m_commands.AddUpdate(32991, [](CCmdUI& ui) { ui.Enable(true); });
    m_commands.AddCommand(32992, [this](int) { ToggleTaskWindow(); });
    m_commands.AddUpdate(32992, [](CCmdUI& ui) { ui.Enable(true); });
    m_commands.AddCommand(33032, [this](int) { ToggleScanRuvoWindow(); });
    m_commands.AddUpdate(33032, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(preview && !preview->IsCameraMode() && preview->IsScanToFileButtonEnabled());
    });
    m_commands.AddCommand(32799, [this](int) { ToggleLiveVideo(); });
    m_commands.AddUpdate(32799, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(ExistingWindow(EToolWindow::eLiveVideo) && preview && preview->GetCurrentDeviceType() == 1 &&
                  preview->IsLiveVideoSupported());
    });
    m_commands.AddCommand(33051, [this](int) { ShowCameraBrowser(false); });
    m_commands.AddUpdate(33051, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(preview && preview->HasCameraInterface() && preview->GetCurrentDeviceType() == 1);
    });

    m_commands.AddCommand(32962, [this](int) { CycleApprovalLevel(); });
    m_commands.AddUpdate(32962, [this](CCmdUI& ui) {
        if (IsAppQuitting()) {
            ui.Enable(false);
            return;
        }
        if (GetActiveIconWindow()) {
            IIconViewerLink* viewer = GetActiveIconViewer();
            IThumbnailListLink* list = viewer ? viewer->GetThumbnailList() : nullptr;
            ui.Enable(list && list->CountSelected() > 0);
            return;
        }
        // The window answers whether its capture flow has a current file (a raw scan file or
        // a camera file) whose level the command steps.
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ui.Enable(preview && preview->IsCommandEnabled(32962));
    });
    m_commands.AddCommand(32965, [this](int) { OnModifySelected(); });
    m_commands.AddUpdate(32965, [this](CCmdUI& ui) {
        if (IsAppQuitting()) {
            ui.Enable(false);
            return;
        }
        if (QWidget* active = GetActiveIconWindow()) {
            IIconViewerLink* viewer = GetActiveIconViewer();
            IThumbnailListLink* list = viewer ? viewer->GetThumbnailList() : nullptr;
            const bool hasImages = list && list->GetImageCount() > 0;
            auto* settings = dynamic_cast<IBrowserSettingsSource*>(active);
            if (settings && settings->GetViewerSettings().m_showsCamera) {
                ui.Enable(hasImages);
            } else if (QWidget* control = GetDlgItem(active, kModifyControlId)) {
                ui.Enable(control->isEnabled());
            } else {
                ui.Enable(hasImages);
            }
            return;
        }
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
        ui.Enable(flow && flow->HasCurrentFile());
    });
    // Image > Neutralization > Add Neutralization...: the neutral of the browser's first
    // selected image when the icon viewer is active, else of the current capture file.
    m_commands.AddCommand(kAddNeutralizationCommand, [this](int) {
        QWidget* iconViewer = GetBrowserWindow(false);
        AddNeutralizationFromImage(!iconViewer || GetActiveIconWindow() != iconViewer);
    });
    m_commands.AddUpdate(kAddNeutralizationCommand, [this](CCmdUI& ui) { ui.Enable(CanProcessRawShot()); });
    m_commands.AddCommandRange(kFirstNeutralizationCommand, kLastNeutralizationCommand,
                               [this](int command) { OnNeutralizationPreset(command); });
    m_commands.AddUpdateRange(kFirstNeutralizationCommand, kLastNeutralizationCommand,
                              [this](CCmdUI& ui) { ui.Enable(CanProcessRawShot()); });
}

void CApp::BuildApplicationCommands() {
    BuildEditCommands();
    BuildViewCommands();
    BuildToggleCommands();
    // The preview view answers the drag ghost and ghost-rectangle hooks of the modal runner.
    SetClearPreviewDragGhostHook([] {
        CApp* app = CApp::GetApp();
        IPreviewViewLink* view = app ? app->GetPreviewView() : nullptr;
        if (!view)
            return false;
        view->CancelDetailPick();
        return true;
    });
    SetResetPreviewAfterModalHook([] {
        CApp* app = CApp::GetApp();
        if (IPreviewViewLink* view = app ? app->GetPreviewView() : nullptr)
            view->ResetPendingPick();
    });
    SetGhostRectRestartHook([](int delay) {
        if (CApp* app = CApp::GetApp())
            app->RestartGhostRectTimer(delay);
    });
}

// --- The remote control server dialog ---

void CApp::SetRemoteControlDialog(IRemoteControlDialogLink* dialog) {
    m_pRemoteControlDialog = dialog;
    m_pRemoteControlWindow = dialog ? dialog->GetWindow() : nullptr;
}

void CApp::StopRemoteControlDialog() {
    // A dialog whose window has gone meanwhile is forgotten, not called.
    IRemoteControlDialogLink* dialog = m_pRemoteControlWindow ? m_pRemoteControlDialog : nullptr;
    m_pRemoteControlDialog = nullptr;
    if (!dialog)
        return;
    QWidget* window = m_pRemoteControlWindow.data();
    dialog->StopServer();
    window->hide();
    window->setEnabled(false);
    SafeDestroyWindow(window);
    m_pRemoteControlWindow = nullptr;
}
