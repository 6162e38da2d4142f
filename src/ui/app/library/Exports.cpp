// libVantrel.so: the program's shared library. It exports exactly the five entry points that
// the host calls (the version script hides everything else) and holds the one application
// object, constructed when the library is loaded.
#include <memory>

#include "ui/app/App.h"
#include "ui/app/AppUserInterfaceHost.h"
#include "ui/app/EntryPoints.h"
#include "ui/browser/BrowserPreviewLink.h"
#include "ui/browser/BrowserWindowFactory.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/RuvoInfoHost.h"
#include "ui/frame/BrowserContext.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/DetailWindowFactory.h"
#include "ui/preview/GridOptionsDialog.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/remote/TQRPServerWindowLink.h"
#include "ui/service/DebugWindow.h"
#include "ui/service/JpegQualityDialog.h"
#include "ui/service/LocalServerPage.h"
#include "ui/service/LogProgressWindow.h"
#include "ui/service/MenuColorDialog.h"
#include "ui/service/MiscToolsPage.h"
#include "ui/service/PreviewServiceLinksImpl.h"
#include "ui/service/RecycleDialogs.h"
#include "ui/service/ScanRuvoWindowFactory.h"
#include "ui/service/ServiceWindows.h"
#include "ui/service/WindowSwitcher.h"
#include "ui/tools/CustomFrameWindowFactory.h"
#include "ui/tools/HistogramWindow.h"
#include "ui/tools/OutputProfilesPage.h"
#include "ui/tools/SetupSheet.h"

namespace {

CApp theApp;

// The main frame makes the remote-control server window through this factory.
[[maybe_unused]] const bool serverWindowFactoryInstalled = (InstallTQRPServerWindowFactory(), true);

// The preview window reaches the image browser windows (stepping through images, deleting,
// thumbnail refreshes, the browser's buttons) through this link; it looks the windows up at
// every call, so it holds no browser that has gone.
CBrowserPreviewLink thePreviewBrowserLink(theApp);

// The start-up makes the preview window (its document, child frame and window) through this
// factory, linked to the image browser.
IPreviewWindowLink* CreateLinkedPreviewDocument(QWidget* mainFrame) {
    IPreviewWindowLink* link = CreatePreviewDocument(mainFrame);
    if (auto* window = dynamic_cast<CPreviewWindow*>(link))
        window->SetImageBrowser(&thePreviewBrowserLink);
    return link;
}

[[maybe_unused]] const bool previewDocumentFactoryInstalled =
    (theApp.SetPreviewDocumentFactory(&CreateLinkedPreviewDocument), true);

// The debug console and the capture log window are made on first use through these
// factories.
[[maybe_unused]] const bool serviceWindowsInstalled =
    (InstallDebugConsole(theApp), InstallLogProgressWindow(theApp), true);

// The service commands open the monitor window, the motor positions dialog and the preventive
// maintenance window of the service windows folder.
[[maybe_unused]] const bool scannerServiceWindowsInstalled = (InstallServiceWindows(theApp), true);

// The preview window opens the service folder's dialogs, its colour temperature panel and the
// capture log through these links.
[[maybe_unused]] const bool previewServiceLinksInstalled = (InstallPreviewServiceLinks(), true);

// The main frame's Setup command runs the setup sheet through this factory.
[[maybe_unused]] const bool setupSheetInstalled = (InstallSetupSheet(), true);

// The preview window loads the grid spacing at the end of its hardware start and saves it
// when it goes.
[[maybe_unused]] const bool gridSettingsHooksInstalled =
    (CPreviewWindow::SetGridSettingsHooks(&LoadGridSettings, &SaveGridSettings), true);

// The Preferences command asks the detail views' threaded switch through the application's
// host.
[[maybe_unused]] const bool detailThreadedQueryInstalled = (SetDetailThreadedQuery(&TDetailView::IsThreadedDetail), true);

// The histogram window has the application normalise the crop before it computes its
// histograms.
[[maybe_unused]] const bool cropNormalizerInstalled =
    (CHistogramWindow::SetCropNormalizer([] { return theApp.NormalizeCrop(); }), true);

// The custom frame window is made through this folder's factory, and the preferences sheet
// gets its output profiles page.
[[maybe_unused]] const bool toolWindowsInstalled =
    (theApp.SetToolWindowFactory(std::make_unique<CCustomFrameWindowFactory>()), InstallOutputProfilesPage(), true);

// The scan-to-file window is made through the service windows' factory, in front of the
// custom frame window's.
[[maybe_unused]] const bool serviceToolWindowsInstalled = (InstallServiceToolWindowFactory(theApp), true);

// The detail window is made through the preview folder's factory, tied to the preview view.
[[maybe_unused]] const bool detailToolWindowsInstalled = (InstallDetailToolWindowFactory(theApp), true);

// The preferences sheet's service pages and menu colour dialog, and the Ctrl+Tab window
// switcher.
[[maybe_unused]] const bool servicePagesInstalled =
    (InstallMiscToolsPage(), InstallLocalServerPage(), InstallMenuColorDialog(), InstallWindowSwitcher(theApp),
     theApp.SetIdleDllCheck([](std::int64_t now) { RunPeriodicDllCheck(now); }), true);

// The image browser and the image bank windows are made through the browser's factory.
[[maybe_unused]] const bool browserWindowsInstalled = (InstallBrowserToolWindowFactory(theApp), true);

// The viewers' deletion asks through the recycle-files dialog and keeps the mode it chose.
[[maybe_unused]] const bool browserRecycleInstalled =
    (GetBrowserContext().runRecycleDialog =
         [](CIconViewer* viewer, QWidget* parent, bool allowRecycle, int& mode) {
             const bool ok = ShowRecycleSelectionDialog(viewer, parent, allowRecycle);
             mode = GetBrowserRecycleMode();
             return ok;
         },
     true);

// A batch save asks about targets that exist with the duplicate-files dialog.
[[maybe_unused]] const bool browserDuplicatesInstalled =
    (GetBrowserContext().runDuplicatesDialog =
         [](std::vector<std::u16string>& existing, QWidget* parent) {
             return ShowDuplicateFilesDialog(existing, parent);
         },
     true);

// A JPEG save asks its quality with the quality dialog.
[[maybe_unused]] const bool jpegQualityInstalled = (InstallJpegQualityDialog(), true);

// The image lists open a scan file's properties in the information window.
[[maybe_unused]] const bool infoWindowsInstalled = (InstallRuvoInfoWindows(), true);

// The Qt application object lives from the run until the fatal-error box, if any, is gone.
struct CQtApplicationRelease {
    ~CQtApplicationRelease() { theApp.ReleaseQtApplication(); }
};

} // namespace

extern "C" {

void SetVMBaseAddress(void* base) {
    EntrySetVMBaseAddress(base);
}

void SetCmdLineArg(const char16_t* path) {
    EntrySetCmdLineArg(path);
}

bool OLEInitialiseVantrelDLL() {
    return EntryOLEInitialise(theApp);
}

int RunVantrelDLL(const char16_t* mutexName) {
    CQtApplicationRelease release;
    return EntryRunVantrelDLL(theApp, mutexName);
}

void OLEUnInitialiseVantrelDLL() {
    EntryOLEUnInitialise(theApp);
}
}
