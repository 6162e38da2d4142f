// The long-lived objects start-up makes for every later window (the preferences, the film
// holder frame manager, the colour manager and the image data), the saving of the user's
// settings, the close of the card browser at exit and the export folder.
#include <array>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include <QWidget>

#include "color/ICMColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/FileVersionInfo.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "film/FrameManager.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "tasks/LocationManager.h"
#include "ui/app/AboutTexts.h"
#include "ui/app/App.h"
#include "ui/app/AppServices.h"
#include "ui/app/PluginInstallerPC.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ProgressPC.h"
#include "ui/kit/WindowPlacement.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kDamagedFramePreferencesText = 41733;
constexpr const char* kFramePreferenceFiles[] = {"FramesPref.prf", "FramesPref.xml"};
constexpr const char* kExportFolderName = "VorlaneFolder";
constexpr std::uint16_t kDefaultResolution = 300;

CFileSpec FolderSpecOf(const std::string& folder) {
    CFileSpec spec;
    spec.SetPath(folder);
    return spec;
}

std::mutex gMakerLock;
CApp::FrameManagerMaker gFrameManagerMaker;

CFrameManager* MakeFrameManager() {
    CApp::FrameManagerMaker maker;
    {
        std::lock_guard lock(gMakerLock);
        maker = gFrameManagerMaker;
    }
    return maker ? maker() : new CFrameManager;
}

// Moves a damaged frame preference file aside instead of deleting it: the user's frames
// stay on disk as "<name>_DAMAGED" (a number added when that name is taken).
void MoveAside(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error)))
        return;
    fs::path target = file;
    target += "_DAMAGED";
    for (int n = 2; fs::exists(fs::symlink_status(target, error)) && n < 100; ++n) {
        target = file;
        target += "_DAMAGED" + std::to_string(n);
    }
    fs::rename(file, target, error);
    if (error) {
        TraceLog(eTraceApp, "EnsureFrameManager: %s could not be moved aside (%s); removed",
                 file.filename().c_str(), error.message().c_str());
        fs::remove(file, error);
    }
}

} // namespace

void CApp::SetFrameManagerMaker(FrameManagerMaker maker) {
    std::lock_guard lock(gMakerLock);
    gFrameManagerMaker = std::move(maker);
}

bool EnsureFrameManager() {
    if (GetFrameManager())
        return true;
    try {
        SetFrameManager(MakeFrameManager());
        return GetFrameManager() != nullptr;
    } catch (...) {
        AppMessageBox(LoadResourceText("The preference file seems to be damaged - preferences have been reset!.",
                                       kDamagedFramePreferencesText),
                      MB_ICONERROR, kDamagedFramePreferencesText);
        if (GetAppPreferences()) {
            const std::string folder = GetPrefsFolderSpec().GetPath();
            if (!folder.empty()) {
                for (const char* name : kFramePreferenceFiles)
                    MoveAside(fs::path(folder) / name);
            }
        }
        delete GetFrameManager();
        SetFrameManager(nullptr);
        // The files are gone now: the second manager starts from the defaults.
        try {
            SetFrameManager(MakeFrameManager());
        } catch (...) {
            SetFrameManager(nullptr);
        }
    }
    return GetFrameManager() != nullptr;
}

CPreferencesPC* CApp::EnsurePreferences() {
    if (!m_pPreferences) {
        try {
            m_pPreferences = std::make_unique<CPreferencesPC>();
        } catch (const std::bad_alloc&) {
            m_pPreferences.reset();
        }
        SetAppPreferences(m_pPreferences.get());
    }
    return m_pPreferences.get();
}

void CApp::InstallImageDataProgress() {
    if (!m_pImageData)
        return;
    // Its positions also reach the batch scan window, when there is one.
    auto* window = new (std::nothrow) CProgressPC(-1, &BatchProgressCallback, nullptr, true);
    // The image data owns its window: it takes no parent that would delete it first.
    if (window != nullptr && window->parentWidget() != nullptr)
        window->setParent(nullptr, window->windowFlags());
    m_pImageData->SetProgress(window);
    if (window != nullptr) {
        RestoreWindowState(kImageDataProgressState, GetAppPreferences(), window, false);
        window->hide();
    }
}

namespace {

// Step 13 of the set-up: the scanner-related preferences go into the image data's scanner.
void HandScannerItsPreferences(CScannerSCSI& scanner, const CPreferences* preferences, CColorManager* colors) {
    const bool initialised = scanner.IsConnected();
    scanner.SetColorManager(colors);
    if (preferences == nullptr)
        return;
    if (!initialised)
        scanner.SetStartValue(preferences->GetScannerValue());
    scanner.SetAutofocus(preferences->GetAutoFocus());
    scanner.SetOptionFlag(preferences->GetScannerPageFlag());
    scanner.SetIdleTimers(preferences->GetLightOff(), preferences->GetPowerOff());
    scanner.SetPreviewOption(preferences->GetPreviewBatch());
    if (initialised && scanner.KeepsOwnPositionTables())
        return;
    std::array<std::int32_t, CScannerSCSI::kStoredTriples> drum{}, optic{}, ccd{};
    for (int i = 0; i < CScannerSCSI::kStoredTriples; ++i) {
        drum[static_cast<std::size_t>(i)] = preferences->GetDrumPos(i);
        optic[static_cast<std::size_t>(i)] = preferences->GetOpticPos(i);
        ccd[static_cast<std::size_t>(i)] = preferences->GetCCDPos(i);
    }
    scanner.SetPositionTables(drum, optic, ccd);
}

} // namespace

bool CApp::InitPreferencesAndProcessing() {
    const bool restart = m_bRestartInProgress;
    // 1.
    CFileSpec::SetWindowsSeparator();
    // 2.
    if (!restart && !m_preferencesFolder.empty())
        SetPrefsFolderSpec(FolderSpecOf(WideToUtf8String(m_preferencesFolder)));
    // 3.
    if (!m_pVersionInfo) {
        try {
            m_pVersionInfo = std::make_unique<CFileVersionInfo>();
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_pVersionInfo->Load(WideToUtf8String(m_modulePath), 1033);
    }
    // 4.
    delete GetFrameManager();
    SetFrameManager(nullptr);
    // 5.
    CPreferencesPC* preferences = EnsurePreferences();
    // 6.
    EnsureFrameManager();
    // 7.
    if (!restart)
        InstallScratchpadFolder();
    // 8.
    if (IsWindows2000OrLater() && !m_pColorManager) {
        try {
            m_pColorManager = std::make_unique<CICMColorManager>(WideToUtf8String(m_programFolder));
        } catch (const std::exception& exception) {
            TraceLog(eTraceApp, "CApp::InitPreferencesAndProcessing: no colour manager (%s)", exception.what());
        }
    }
    // 9.
    CImageCorrection* correction = preferences ? preferences->GetImageCorrection() : nullptr;
    CImageDescription* description = preferences ? preferences->GetImageDescription() : nullptr;
    if (description && description->m_resolution == 0)
        description->m_resolution = kDefaultResolution;
    // 10.
    m_pImageData.reset();
    try {
        m_pImageData = std::make_unique<CImageDataPC>();
    } catch (const std::bad_alloc&) {
        m_pImageData.reset();
    }
    if (m_pImageData) {
        InstallImageDataProgress();
        // 11. The file source takes the description when it starts a scan.
        m_pImageData->SetCorrection(correction);
        m_pImageData->SetDescription(description);
        // 12.
        if (m_pColorManager) {
            m_pImageData->SetColorManager(m_pColorManager.get());
        } else {
            m_pImageData->SetColorManager(new CICMColorManager);
            m_pImageData->SetOwnsColorManager(true);
        }
        m_pImageData->PrepareCorrection();
        // The preview pixels that every road fills (a preview scan, a camera shot, a file
        // switched to) live as long as the image data.
        m_pImageData->AllocatePreviewBuffer();
        // 13. The film scanner takes its settings from the preferences; with the image data's
        // colour manager it selects its colour device (its family's factory profile) whenever
        // the device manager makes it current.
        if (auto* scanner = dynamic_cast<CScannerSCSI*>(m_pImageData->GetDeviceScanner()))
            HandScannerItsPreferences(*scanner, preferences, m_pImageData->GetColorManager());
    }
    // 14.
    if (!restart) {
        ShowStartUpText("Checking Ruvo Plugin installations...", 43011);
        std::string plugins = WideToUtf8String(m_programFolder);
        if (!plugins.empty() && plugins.back() != '/')
            plugins += '/';
        CPluginInstallerPC installer(plugins + "Plugins");
        installer.InstallPlugins();
    }
    // 15.
    if (m_pImageData)
        CImageData::ApplyProfiles(m_pImageData.get(), nullptr);
    // 16.
    if (!restart)
        InitStackHandler();
    return true;
}

void CApp::InitExportFolder() {
    CPreferencesPC* preferences = GetAppPreferences();
    if (!preferences || m_preferencesFolder.empty())
        return;
    const fs::path folder = fs::path(WideToUtf8String(m_preferencesFolder)) / kExportFolderName;
    std::error_code error;
    if (fs::is_directory(folder, error))
        preferences->SetVorlaneFolder(FolderSpecOf(folder.string() + "/"));
}

void CApp::WritePreferences() {
    // The three position tables of the image data stay with the scanner's calibration on
    // this system: there is nothing to copy into the preferences first.
    CPreferencesPC* preferences = GetAppPreferences();
    if (!preferences)
        return;
    preferences->WritePreferenceFiles();
    if (CFrameManager* frames = GetFrameManager())
        frames->Save();
}

void CApp::SavePreferences() {
    if (CPreferencesPC* preferences = GetAppPreferences()) {
        // 1.
        if (m_pRemoteControlDialog && m_pRemoteControlWindow)
            m_pRemoteControlDialog->SaveSettings();
        // 2.
        StoreBrowserSettings();
        SaveToolWindowStates();
        // 3.
        WriteSettingsKeys();
        if (m_pLocationManager)
            m_pLocationManager->SaveLocations();
        // 4.
        (void)preferences;
        WritePreferences();
    }
    // 5.
    SaveAllModified();
}

void CApp::CloseBrowserWindow() {
    CToolWindow* window = GetToolWindow(EToolWindow::eCardBrowser);
    if (!window)
        return;
    auto* browser = dynamic_cast<IBrowserWindowLink*>(window);
    IIconViewerLink* viewer = browser ? browser->GetIconViewer() : nullptr;
    // 1.
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    const bool camera = !preview || (preview->GetCaptureFlow() && preview->GetCurrentDeviceType() == 1);
    bool changed = false;
    // 2.
    if ((viewer && viewer->MayClose()) || !camera) {
        try {
            CPreferencesPC* preferences = GetAppPreferences();
            StoreWindowState(window, preferences, GetToolWindowSpec(EToolWindow::eCardBrowser).m_stateIndex, false);
            window->hide();
            auto* source = dynamic_cast<IBrowserSettingsSource*>(window);
            if (preferences && viewer && source && viewer->GetViewerWidget() && viewer->HaveSettingsChanged()) {
                const CBrowserViewerSettings settings = source->GetViewerSettings();
                preferences->SetHWIconSize(ThumbnailSizeClass(settings.m_zoom));
                preferences->SetHWIconOrdering(settings.m_viewValue);
                preferences->SetHWSortByApproval(settings.m_optionChecked);
                preferences->SetHWIncludeTransferred(settings.m_transferredChecked);
            }
            window->close();
        } catch (const std::exception& exception) {
            ReportException(exception, "..\\Source\\Lumvane", __LINE__);
        } catch (...) {
            ReportUnknownException("..\\Source\\Lumvane", __LINE__);
        }
        // The preview window's remembered card-browser state follows the window's end.
        m_toolWindows[static_cast<int>(EToolWindow::eCardBrowser)] = SafeDestroyWindow(window);
        return;
    }
    // 3.
    if (!IsAppQuitting() && viewer) {
        viewer->ClearPendingRefresh();
        changed = true;
    }
    // 4.
    if (!IsAppQuitting() && browser && changed)
        browser->UpdateLocationCombo(true, false, false);
}
