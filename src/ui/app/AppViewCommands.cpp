// The preview display, zoom and setup commands that the application hands to the preview
// window or its view, so that they work whichever window has the focus, and the image
// information, crop reset and custom frame commands.
#include <QApplication>

#include "core/AppState.h"
#include "core/TraceLog.h"
#include "ui/app/App.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"

namespace {

// How a forwarded command is enabled and checked.
enum class EEnable { eWithPreview, eFirstBrowserHasThumbnails, eShowsImage, eAlways };
enum class ECheck { eNone, eWindowOption, eViewOverlay };

struct CForwardedCommand {
    int m_command;
    int m_previewCommand;
    bool m_clearGhost;
    EEnable m_enable;
    ECheck m_check;
};

constexpr CForwardedCommand kForwarded[] = {
    {32967, 2032, false, EEnable::eWithPreview, ECheck::eWindowOption},
    {32968, 32927, false, EEnable::eWithPreview, ECheck::eViewOverlay},
    {32969, 32923, false, EEnable::eWithPreview, ECheck::eWindowOption},
    {32971, 32924, true, EEnable::eFirstBrowserHasThumbnails, ECheck::eNone},
    {32972, 32925, true, EEnable::eFirstBrowserHasThumbnails, ECheck::eNone},
    {32973, 32921, false, EEnable::eShowsImage, ECheck::eNone},
    {32974, 1067, false, EEnable::eShowsImage, ECheck::eNone},
    {32975, 1078, false, EEnable::eShowsImage, ECheck::eWindowOption},
    {32976, 1023, false, EEnable::eAlways, ECheck::eNone},
    {32977, 1024, false, EEnable::eAlways, ECheck::eNone},
    {32978, 1025, false, EEnable::eAlways, ECheck::eNone},
};

constexpr int kDisplayOptionCommand = 32970;
constexpr int kActualSizeCommand = 32979;
constexpr int kImageInformationCommand = 32961;
constexpr int kResetCropCommand = 33029;
constexpr int kApplyCustomFramesCommand = 33333;
constexpr int kValidateSetupCommand = 33334;

} // namespace

void CApp::OnImageInformation() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    if (!preview)
        return;
    if (QWidget* active = GetActiveIconWindow()) {
        auto* browser = dynamic_cast<IBrowserWindowLink*>(active);
        IIconViewerLink* viewer = browser ? browser->GetIconViewer() : nullptr;
        IThumbnailListLink* list = viewer ? viewer->GetThumbnailList() : nullptr;
        if (list && list->CountSelected() > 0) {
            browser->OpenSelected();
            return;
        }
    }
    ICaptureFlowLink* flow = preview->GetCaptureFlow();
    IThumbnailListLink* list = flow ? flow->GetThumbnailList() : nullptr;
    if (!list || !flow->HasCurrentFile())
        return;
    const std::string path = flow->GetCurrentFileSpec().GetFullPath();
    if (!list->FindImage(path, nullptr))
        return;
    if (IsCtrlKeyDownNow() && IsAltKeyDownNow() && !IsShiftKeyDownNow()) {
        ShowCardBrowser(false);
        return;
    }
    list->OpenInfoWindow(path);
}

void CApp::BuildViewCommands() {
    for (const CForwardedCommand& entry : kForwarded) {
        m_commands.AddCommand(entry.m_command, [this, entry](int) {
            IPreviewWindowLink* preview = GetPreviewWindow();
            if (!preview)
                return;
            if (entry.m_clearGhost)
                ClearPreviewDragGhost();
            preview->RunCommand(entry.m_previewCommand);
        });
        m_commands.AddUpdate(entry.m_command, [this, entry](CCmdUI& ui) {
            IPreviewWindowLink* preview = GetPreviewWindowLink();
            IPreviewViewLink* view = GetPreviewView();
            switch (entry.m_enable) {
            case EEnable::eWithPreview:
                ui.Enable(preview != nullptr);
                break;
            case EEnable::eFirstBrowserHasThumbnails: {
                IIconViewerLink* viewer = GetBrowserView(false);
                ui.Enable(preview && viewer && viewer->GetLayoutRows() * viewer->GetLayoutColumns() != 0);
                break;
            }
            case EEnable::eShowsImage:
                ui.Enable(view && view->ShowsImage());
                break;
            case EEnable::eAlways:
                ui.Enable(true);
                break;
            }
            if (entry.m_check == ECheck::eWindowOption)
                ui.SetCheck(preview && preview->IsCommandOptionOn(entry.m_previewCommand) ? 1 : 0);
            else if (entry.m_check == ECheck::eViewOverlay)
                ui.SetCheck(view && view->IsOverlayOn() ? 1 : 0);
        });
    }

    m_commands.AddCommand(kDisplayOptionCommand, [this](int) {
        if (IPreviewWindowLink* preview = GetPreviewWindow())
            preview->ToggleDisplayOption();
    });
    m_commands.AddUpdate(kDisplayOptionCommand, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindowLink();
        const bool offered = preview && preview->IsDisplayOptionOffered();
        ui.Enable(offered);
        ui.SetCheck(offered && preview->IsDisplayOptionOn() ? 1 : 0);
    });

    m_commands.AddCommand(kActualSizeCommand, [this](int) {
        if (IPreviewWindowLink* preview = GetPreviewWindow(); preview && GetPreviewView())
            preview->ZoomPreviewTo100();
    });
    m_commands.AddUpdate(kActualSizeCommand, [](CCmdUI& ui) { ui.Enable(true); });

    // No update rule: the framework enables it.
    m_commands.AddCommand(kValidateSetupCommand, [this](int) {
        if (IsAppQuitting())
            return;
        if (IPreviewWindowLink* preview = GetPreviewWindow())
            preview->MakeCurrentSetupValid();
    });

    m_commands.AddCommand(kImageInformationCommand, [this](int) { OnImageInformation(); });
    m_commands.AddUpdate(kImageInformationCommand, [this](CCmdUI& ui) {
        IPreviewWindowLink* preview = GetPreviewWindow();
        ICaptureFlowLink* flow = preview ? preview->GetCaptureFlow() : nullptr;
        IIconViewerLink* viewer = GetBrowserView(false);
        IPreviewViewLink* view = GetPreviewView();
        // Decided only when all of them exist; otherwise the item stays as it is.
        if (!flow || !ExistingWindow(EToolWindow::eIconViewer) || !view)
            return;
        IThumbnailListLink* browserList = viewer ? viewer->GetThumbnailList() : nullptr;
        bool enable = browserList && browserList->CountSelected() > 0;
        if (!enable) {
            const std::string path = flow->GetCurrentFileSpec().GetFullPath();
            enable = view->ShowsImage() && !path.empty();
            if (enable) {
                if (IThumbnailListLink* flowList = flow->GetThumbnailList())
                    enable = flowList->FindImage(path, nullptr);
            }
        }
        ui.Enable(enable);
    });

    m_commands.AddCommand(kResetCropCommand, [this](int) {
        if (IsAppQuitting())
            return;
        // The crop goes: the whole source is the crop frame again, and the tracker follows.
        if (IPreviewViewLink* view = GetPreviewWindow() ? GetPreviewView() : nullptr) {
            view->ClearCrop();
            view->ResetCrop();
        }
    });
    m_commands.AddUpdate(kResetCropCommand, [this](CCmdUI& ui) {
        IPreviewViewLink* view = GetPreviewView();
        ui.Enable(!IsAppQuitting() && view && view->ShowsImage() && !view->IsCropEmpty());
    });

    // No update rule: the framework enables it.
    // The window switcher's Custom Frames row sends it too: the window opens (made when
    // missing) and is brought up before it applies its frames.
    m_commands.AddCommand(kApplyCustomFramesCommand, [this](int) {
        if (IsAppQuitting() || !GetPreviewWindow())
            return;
        if (!GetToolWindow(EToolWindow::eCustomFrame))
            CreateFrameWindow(EnsureToolManager(), GetPreviewView());
        if (CToolWindow* window = GetToolWindow(EToolWindow::eCustomFrame)) {
            window->show();
            window->raise();
            window->activateWindow();
            SyncToolButton(EToolWindow::eCustomFrame);
        }
        auto* frames = dynamic_cast<ICustomFrameWindowLink*>(ExistingWindow(EToolWindow::eCustomFrame));
        if (frames && HasScannerObject())
            frames->ApplyFramesToScanner();
    });
}
