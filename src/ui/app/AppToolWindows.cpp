// The tool windows of the application object: their creation in the start-up order, their
// placement from the saved window states with the preview's toggle buttons following their
// visibility, and the storing of their states and of the browser settings.
#include <QWidget>

#include "camera/capture/ThumbnailHandler.h"
#include "core/FileSpec.h"
#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "settings/Progress.h"
#include "settings/PreferencesPC.h"
#include "ui/app/AboutTexts.h"
#include "ui/app/App.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/Navigator.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToneGenerator.h"
#include "ui/frame/ToolManager.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/tasks/TaskWindow.h"

namespace {

// The image name of the browser settings keeps at most this many bytes.
constexpr std::size_t kMaxImageNameBytes = 268;
// The task window's size before its stored place is applied: wide enough for the unfinished
// count beside its two buttons, and for a row's file name beside the progress bar that runs
// from under the Remove button while the task is at work.
constexpr int kTaskWindowWidth = 460;
constexpr int kTaskWindowHeight = 200;

CFileSpec PreferenceFolderSpec(const std::string& folder) {
    CFileSpec spec;
    SetFileSpecFromPath(Utf8StringToWide(folder), spec);
    return spec;
}

bool IsDisclosureButtonDown(QWidget* window) {
    auto* button = dynamic_cast<CModeButton*>(GetDlgItem(window, kDisclosureButtonId));
    return button && button->IsDown();
}

} // namespace

CToolManager* CApp::EnsureToolManager() {
    if (!m_pToolManager)
        m_pToolManager = std::make_unique<CToolManager>();
    return m_pToolManager.get();
}

void CApp::SetToolWindowFactory(std::unique_ptr<IToolWindowFactory> factory) {
    m_pToolWindowFactory = std::move(factory);
}

std::unique_ptr<IToolWindowFactory> CApp::TakeToolWindowFactory() {
    return std::move(m_pToolWindowFactory);
}

void CApp::SyncToolButton(EToolWindow kind) {
    CToolWindow* window = GetToolWindow(kind);
    IPreviewViewLink* view = GetPreviewView();
    if (!window || !view)
        return;
    if (IPreviewWindowLink* preview = view->GetPreviewWindow())
        preview->SetToolButtonCheck(GetToolWindowSpec(kind).m_toolIndex, window->isVisible());
}

CToolWindow* CApp::CreateToolWindow(EToolWindow kind, CToolManager* manager, IPreviewViewLink* view,
                                    CImageCorrection* correction) {
    const int slot = static_cast<int>(kind);
    if (m_toolWindows[slot])
        return m_toolWindows[slot];
    if (!m_pToolWindowFactory)
        m_pToolWindowFactory = std::make_unique<CDefaultToolWindowFactory>();
    const CToolWindowSpec& spec = GetToolWindowSpec(kind);
    CToolWindow* window = nullptr;
    if (kind == EToolWindow::eTask) {
        window = new CTaskWindow(manager, view);
        window->resize(kTaskWindowWidth, kTaskWindowHeight);
    } else {
        window = m_pToolWindowFactory->CreateToolWindow(spec, manager, view, correction);
    }
    if (!window)
        return nullptr;
    m_toolWindows[slot] = window;
    if (!window->Create(spec.m_templateId, nullptr))
        TraceLog(eTraceApp, "CApp: the %s window's dialog was not created\n", spec.m_name);
    return window;
}

void CApp::HideWithStoredSize(CToolWindow* window, std::int16_t stateIndex, QSize templateSize) {
    const CWindowState state = ::GetWindowState(stateIndex);
    const int width = state.m_right - state.m_left;
    const int height = state.m_bottom - state.m_top;
    window->hide();
    window->resize(width != 0 ? width : templateSize.width(), height != 0 ? height : templateSize.height());
}

namespace {

// Places the window from its saved state; a window with disclosure opens or closes its
// section by the saved state.
void PlaceToolWindow(CToolWindow* window, const CToolWindowSpec& spec) {
    const bool disclosed = RestoreWindowState(spec.m_stateIndex, GetAppPreferences(), window, spec.m_applySize);
    if (spec.m_disclosure)
        window->Disclose(disclosed, kDisclosureAnchorId, kDisclosureButtonId);
}

} // namespace

#define VANTREL_PLAIN_CREATE(Routine, Kind)                                                                  \
    void CApp::Routine(CToolManager* manager, IPreviewViewLink* view) {                                      \
        if (GetToolWindow(Kind))                                                                             \
            return;                                                                                          \
        if (CToolWindow* window = CreateToolWindow(Kind, manager, view, nullptr)) {                          \
            PlaceToolWindow(window, GetToolWindowSpec(Kind));                                                \
            SyncToolButton(Kind);                                                                            \
        }                                                                                                    \
    }

#define VANTREL_CORRECTION_CREATE(Routine, Kind)                                                             \
    void CApp::Routine(CToolManager* manager, IPreviewViewLink* view, CImageCorrection* correction) {       \
        if (GetToolWindow(Kind))                                                                             \
            return;                                                                                          \
        if (CToolWindow* window = CreateToolWindow(Kind, manager, view, correction)) {                       \
            PlaceToolWindow(window, GetToolWindowSpec(Kind));                                                \
            SyncToolButton(Kind);                                                                            \
        }                                                                                                    \
    }

VANTREL_CORRECTION_CREATE(CreateGradationWindow, EToolWindow::eGradation)
VANTREL_CORRECTION_CREATE(CreateColorCorrectionWindow, EToolWindow::eColorCorrection)
VANTREL_CORRECTION_CREATE(CreateTextureWindow, EToolWindow::eTexture)
VANTREL_CORRECTION_CREATE(CreateColorInfoWindow, EToolWindow::eColorInfo)
VANTREL_PLAIN_CREATE(CreateHistogramWindow, EToolWindow::eHistogram)
void CApp::CreateDetailWindow(CToolManager* manager, IPreviewViewLink* view) {
    if (GetToolWindow(EToolWindow::eDetail))
        return;
    if (CToolWindow* window = CreateToolWindow(EToolWindow::eDetail, manager, view, nullptr)) {
        PlaceToolWindow(window, GetToolWindowSpec(EToolWindow::eDetail));
        SyncToolButton(EToolWindow::eDetail);
        // The window then shows the number of views its settings ask for.
        if (auto* detail = dynamic_cast<IDetailWindowLink*>(window))
            detail->SyncViewCount();
    }
}
VANTREL_PLAIN_CREATE(CreateBatchScanWindow, EToolWindow::eBatchScan)
VANTREL_PLAIN_CREATE(CreateExposureWindow, EToolWindow::eExposure)

void CApp::CreateIconViewerWindow(CToolManager* manager, IPreviewViewLink* view) {
    if (GetToolWindow(EToolWindow::eIconViewer))
        return;
    if (CToolWindow* window = CreateToolWindow(EToolWindow::eIconViewer, manager, view, nullptr)) {
        if (auto* browser = dynamic_cast<IBrowserWindowLink*>(window))
            browser->AttachMenu();
        PlaceToolWindow(window, GetToolWindowSpec(EToolWindow::eIconViewer));
        // A viewer that shows no folder keeps no recent file of a folder.
        if (IIconViewerLink* viewer = GetBrowserView(false); viewer && viewer->GetShownFolder().empty())
            PruneRecentFiles();
        SyncToolButton(EToolWindow::eIconViewer);
        // A browser made after the capture flow shows the flow's capture folder list, read
        // through the flow at once.
        LinkBrowserToCaptureFlow();
        if (IIconViewerLink* viewer = m_pCameraCaptureFlow ? GetBrowserView(false) : nullptr;
            viewer && viewer->GetCaptureFolderList())
            viewer->RefreshFolder();
    }
}

void CApp::RestoreBrowserWindow() {
    const CWindowState state = GetWindowState(GetToolWindowSpec(EToolWindow::eIconViewer).m_stateIndex);
    QWidget* browser = GetBrowserWindow(false);
    if (!state.m_visible || !browser)
        return;
    if (state.IsMaximized())
        browser->showMaximized();
    else if (browser->isHidden() || browser->isMinimized())
        browser->showNormal();
    browser->setEnabled(true);
    browser->raise();
    browser->activateWindow();
    if (IPreviewWindowLink* preview = GetPreviewWindowLink())
        preview->RefreshIconViewerButton();
}

void CApp::CreateBrowserWindow(CToolManager* manager, IPreviewViewLink* view) {
    if (GetToolWindow(EToolWindow::eCardBrowser))
        return;
    if (CToolWindow* window = CreateToolWindow(EToolWindow::eCardBrowser, manager, view, nullptr)) {
        if (auto* browser = dynamic_cast<IBrowserWindowLink*>(window))
            browser->AttachMenu();
        // Its list starts in the card browser folder the preferences keep (not read here).
        IIconViewerLink* viewer = GetBrowserView(true);
        if (CThumbnailHandler* list = viewer ? viewer->GetCaptureFolderList() : nullptr)
            if (const CPreferencesPC* preferences = GetAppPreferences())
                list->SetFolder(preferences->GetDefaultHWImageLocationSpec());
        PlaceToolWindow(window, GetToolWindowSpec(EToolWindow::eCardBrowser));
        SyncToolButton(EToolWindow::eCardBrowser);
        // Its list of the camera back's images is the capture flow's card list; with a camera
        // it shows the camera's card.
        ShowCameraCardInCardBrowser();
        if (auto* browser = dynamic_cast<IBrowserWindowLink*>(window))
            browser->UpdateLocationCombo(true, true, false);
    }
}

#undef VANTREL_PLAIN_CREATE
#undef VANTREL_CORRECTION_CREATE

void CApp::CreateLiveVideoWindow(CToolManager* manager, IPreviewViewLink* view) {
    if (GetToolWindow(EToolWindow::eLiveVideo))
        return;
    CToolWindow* window = CreateToolWindow(EToolWindow::eLiveVideo, manager, view, nullptr);
    if (!window)
        return;
    const CToolWindowSpec& spec = GetToolWindowSpec(EToolWindow::eLiveVideo);
    const QSize templateSize = window->size();
    RestoreWindowState(spec.m_stateIndex, GetAppPreferences(), window, false);
    HideWithStoredSize(window, spec.m_stateIndex, templateSize);
    SyncToolButton(EToolWindow::eLiveVideo);
}

void CApp::CreateLiveVideoDetailWindow(CToolManager* manager, IPreviewViewLink* view) {
    if (GetToolWindow(EToolWindow::eLiveVideoDetail))
        return;
    CToolWindow* window = CreateToolWindow(EToolWindow::eLiveVideoDetail, manager, view, nullptr);
    if (!window)
        return;
    RestoreWindowState(GetToolWindowSpec(EToolWindow::eLiveVideoDetail).m_stateIndex, GetAppPreferences(), window,
                       false);
    window->hide();
    SyncToolButton(EToolWindow::eLiveVideoDetail);
}

namespace {

// A stored state with no width or no height.
bool HasZeroStoredSize(std::int16_t index) {
    const CWindowState state = ::GetWindowState(index);
    return state.m_right - state.m_left == 0 || state.m_bottom - state.m_top == 0;
}

} // namespace

bool CApp::HasScannerObject() {
    if (m_scannerProbe)
        return m_scannerProbe();
    IPreviewWindowLink* preview = GetPreviewWindow();
    const CImageData* data = preview ? preview->GetImageData() : nullptr;
    return data && data->GetDeviceScanner();
}

void CApp::CreateTaskWindow(CToolManager* manager, IPreviewViewLink* view) {
    if (GetToolWindow(EToolWindow::eTask) || !HasScannerObject())
        return;
    CToolWindow* window = CreateToolWindow(EToolWindow::eTask, manager, view, nullptr);
    if (!window)
        return;
    m_pTaskWindow = dynamic_cast<CTaskWindow*>(window);
    // A window made after the camera flow's start lists that flow's tasks.
    if (CAppCaptureFlow* flow = GetCameraCaptureFlow(); flow != nullptr && m_pTaskWindow != nullptr)
        if (CTaskManager* tasks = flow->GetTaskManager())
            m_pTaskWindow->SetTaskManager(tasks);
    const CToolWindowSpec& spec = GetToolWindowSpec(EToolWindow::eTask);
    // A stored 0 keeps the size of the template, not what the placement made of it.
    const QSize templateSize = window->size();
    RestoreWindowState(spec.m_stateIndex, GetAppPreferences(), window, true);
    if (HasZeroStoredSize(spec.m_stateIndex))
        HideWithStoredSize(window, spec.m_stateIndex, templateSize);
    SyncToolButton(EToolWindow::eTask);
}

CTaskWindow* CApp::GetTaskWindow() const {
    // The guarded slot is null once the window is gone.
    return m_pTaskWindow && GetToolWindow(EToolWindow::eTask) == m_pTaskWindow ? m_pTaskWindow : nullptr;
}

void CApp::CreateFrameWindow(CToolManager* manager, IPreviewViewLink* view) {
    if (GetToolWindow(EToolWindow::eCustomFrame) || !HasScannerObject())
        return;
    CToolWindow* window = CreateToolWindow(EToolWindow::eCustomFrame, manager, view, nullptr);
    if (!window)
        return;
    const CToolWindowSpec& spec = GetToolWindowSpec(EToolWindow::eCustomFrame);
    // A stored 0 keeps the size of the template, not what the placement made of it.
    const QSize templateSize = window->size();
    RestoreWindowState(spec.m_stateIndex, GetAppPreferences(), window, true);
    if (HasZeroStoredSize(spec.m_stateIndex))
        HideWithStoredSize(window, spec.m_stateIndex, templateSize);
    if (auto* frames = dynamic_cast<ICustomFrameWindowLink*>(window))
        frames->SetHolder();
    SyncToolButton(EToolWindow::eCustomFrame);
}

void CApp::CreateScanRuvoWindow(CToolManager* manager, IPreviewViewLink* view) {
    if (!GetAppPreferences() || !HasScannerObject())
        return;
    const bool existed = GetToolWindow(EToolWindow::eScanRuvo) != nullptr;
    CToolWindow* window = CreateToolWindow(EToolWindow::eScanRuvo, manager, view, nullptr);
    if (!window)
        return;
    // Shown through its own routine, which re-reads a window that was there already.
    if (auto* scanToFile = dynamic_cast<IScanToFileWindowLink*>(window))
        scanToFile->ShowScanRuvoWindow(existed);
    else
        window->Show(kSwShow);
    SyncToolButton(EToolWindow::eScanRuvo);
}

// The navigator takes over the exposure window's window flags (its visibility aside) and
// top-most hint and sits on the preview window; the application keeps it.
void CApp::CreateNavigator(IPreviewViewLink* view) {
    IPreviewWindowLink* preview = view ? view->GetPreviewWindow() : nullptr;
    QWidget* parent = preview ? preview->GetWindow() : nullptr;
    if (!parent)
        return;
    if (CToolWindow* exposure = GetToolWindow(EToolWindow::eExposure)) {
        const auto flags = static_cast<long>(exposure->windowFlags());
        SetNavigatorStyles(flags, flags & static_cast<long>(Qt::WindowStaysOnTopHint));
        ApplyNavigatorStyles();
    }
    SetNavigatorWindow(CreateNavigatorWindow(parent));
}

void CApp::CreateToolWindows() {
    CToolManager* manager = EnsureToolManager();
    IPreviewViewLink* view = GetPreviewView();
    CPreferencesPC* preferences = GetAppPreferences();
    CImageCorrection* correction = preferences ? preferences->GetImageCorrection() : nullptr;
    // The splash screen tells each window before it is made.
    auto announce = &ShowStartUpText;
    announce("Initialize magnify tool...", 41583);
    CreateDetailWindow(manager, view);
    CreateBatchScanWindow(manager, view);
    announce("Initialize color correction tool...", 41586);
    CreateColorCorrectionWindow(manager, view, correction);
    announce("Initialize gradation tool...", 41585);
    CreateGradationWindow(manager, view, correction);
    announce("Initialize histogram tool...", 41584);
    CreateHistogramWindow(manager, view);
    announce("Initialize USM tool...", 41582);
    CreateTextureWindow(manager, view, correction);
    announce("Initialize icon viewer tool...", 41581);
    CreateIconViewerWindow(manager, view);
    announce("Initialize expo tool...", 41580);
    CreateExposureWindow(manager, view);
    CreateNavigator(view);
    announce("Initialize color info tool...", 41579);
    CreateColorInfoWindow(manager, view, correction);
    announce("Initialize custom frame tool...", 41730);
    CreateFrameWindow(manager, view);
    announce("Initialize task window...", 41872);
    CreateTaskWindow(manager, view);
}

void CApp::CreateCameraWindows() {
    IPreviewViewLink* view = GetPreviewView();
    IPreviewWindowLink* preview = view ? view->GetPreviewWindow() : nullptr;
    if (!preview || preview->GetCurrentDeviceType() != 1)
        return;
    // A camera found after start-up (the preview reconfigures itself for it) gets its tone
    // generator here too.
    CreateToneGenerator();
    CToolManager* manager = EnsureToolManager();
    CreateLiveVideoWindow(manager, view);
    CreateLiveVideoDetailWindow(manager, view);
}

void CApp::CreateToneGenerator() {
    IPreviewViewLink* view = GetPreviewView();
    IPreviewWindowLink* preview = view ? view->GetPreviewWindow() : nullptr;
    if (m_pToneGenerator || !preview || preview->GetCurrentDeviceType() != 1)
        return;
    m_pToneGenerator = std::make_unique<CToneGenerator>();
}

void CApp::StoreToolWindowState(QWidget* window, CPreferences* preferences, std::int16_t index, bool collapsed) {
    StoreWindowState(window, preferences, index, collapsed);
}

void CApp::SaveToolWindowStates() {
    CPreferencesPC* preferences = GetAppPreferences();
    using K = EToolWindow;
    // The image data's progress window is stored hidden.
    if (auto* progress = m_pImageData ? dynamic_cast<QWidget*>(m_pImageData->GetProgress()) : nullptr) {
        progress->hide();
        StoreToolWindowState(progress, preferences, kImageDataProgressState, false);
    }
    if (CToolWindow* live = GetToolWindow(K::eLiveVideo); live && live->isVisible()) {
        live->close();
        live->hide();
    }
    if (CToolWindow* detail = GetToolWindow(K::eLiveVideoDetail); detail && detail->isVisible()) {
        detail->close();
        detail->hide();
    }
    for (K kind : {K::eScanRuvo, K::eCustomFrame, K::eTask}) {
        if (CToolWindow* window = GetToolWindow(kind); window && window->isVisible())
            window->hide();
    }
    static constexpr K kOrder[] = {K::eLiveVideo,       K::eLiveVideoDetail, K::eGradation, K::eHistogram,
                                   K::eColorCorrection, K::eTexture,         K::eDetail,    K::eBatchScan,
                                   K::eIconViewer,      K::eExposure,        K::eColorInfo, K::eScanRuvo,
                                   K::eCustomFrame,     K::eTask,            K::eCardBrowser};
    for (K kind : kOrder) {
        CToolWindow* window = GetToolWindow(kind);
        if (!window)
            continue;
        const bool withButton = kind == K::eGradation || kind == K::eHistogram;
        StoreToolWindowState(window, preferences, GetToolWindowSpec(kind).m_stateIndex,
                             withButton && IsDisclosureButtonDown(window));
    }
}

void CApp::StoreBrowserSettings() {
    CPreferencesPC* preferences = GetAppPreferences();
    if (!preferences)
        return;
    if (auto* viewer = dynamic_cast<IBrowserSettingsSource*>(GetToolWindow(EToolWindow::eIconViewer))) {
        const CBrowserViewerSettings settings = viewer->GetViewerSettings();
        if (settings.m_hasViewer && !settings.m_showsCamera) {
            preferences->SetIconSize(ThumbnailSizeClass(settings.m_zoom));
            preferences->SetIconOrdering(settings.m_viewValue);
            preferences->SetSortByApproval(settings.m_optionChecked);
            preferences->SetProcessWorkflow(0);
            preferences->SetIconFileName(CutUtf8(settings.m_imageName, kMaxImageNameBytes));
            preferences->SetIconFolder(PreferenceFolderSpec(settings.m_folder));
        }
    }
    if (auto* card = dynamic_cast<IBrowserSettingsSource*>(GetToolWindow(EToolWindow::eCardBrowser))) {
        const CBrowserViewerSettings settings = card->GetViewerSettings();
        if (settings.m_hasViewer && settings.m_showsCamera) {
            preferences->SetHWIconSize(ThumbnailSizeClass(settings.m_zoom));
            preferences->SetHWIconOrdering(settings.m_viewValue);
            preferences->SetHWSortByApproval(settings.m_optionChecked);
            preferences->SetSpareWord(0);
            preferences->SetHWIncludeTransferred(settings.m_transferredChecked);
            preferences->SetDefaultHWImageLocation(PreferenceFolderSpec(settings.m_folder));
        }
    }
}

void CApp::DestroyToolWindows() {
    UnlinkBrowserFromCaptureFlow();
    for (QPointer<CToolWindow>& window : m_toolWindows)
        window = SafeDestroyWindow(window.data());
}
