// The About command, the start-up splash and the texts they show.
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QString>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "platform/StringConversions.h"
#include "devices/Device.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/LogPage.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "ui/app/AboutTexts.h"
#include "ui/app/App.h"
#include "ui/frame/AboutDlg.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/DeviceRecordLinks.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"

namespace {

constexpr int kAboutGhostDelayMs = 200;
// The model-table generation of the scanners with the information log page.
constexpr std::uint32_t kLogPageGeneration = 2;

std::mutex gLedsLock;
std::string gLedsFolder = "/sys/class/leds";

QString AboutQString(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The version line of the about window and the splash: the language's version line, or the
// version text the application kept from the user ini when there is no version information.
QString AboutVersionLine(const CApp& app) {
    const std::u16string line = app.GetLanguageVersionText();
    return line.empty() ? QString::fromStdString(app.GetStoredVersionText()) : AboutQString(line);
}

} // namespace

std::u16string GetScannerOnlyText() {
    if (!IsScannerOnlyScheme())
        return {};
    std::u16string text(1, u'(');
    text += LoadResourceText("Scanner only", 46096);
    text += u')';
    return text;
}

std::u16string GetScanCountText() {
    CApp* app = CApp::GetApp();
    IPreviewWindowLink* preview = app ? app->GetPreviewWindow() : nullptr;
    auto* links = dynamic_cast<IDeviceRecordLinks*>(preview);
    CDevice* device = links ? links->GetCurrentDevice() : nullptr;
    if (device == nullptr || device->GetType() != kDeviceTypeScanner || device->GetInterface() == nullptr)
        return {};
    // Only the models of generation 2 keep the information log page.
    const auto* scanner = dynamic_cast<const CScanner*>(device->GetScanner());
    if (scanner == nullptr || GetScannerModelRow(scanner->GetModel()).generation != kLogPageGeneration)
        return {};
    CLogPageInfo page;
    ReadLogPage(device->GetInterface(), page);
    return Utf8StringToWide("Number of scans:" + std::to_string(static_cast<int>(page.GetNumberOfScans())));
}

void SetKeyboardLedsFolder(const std::string& folder) {
    std::lock_guard lock(gLedsLock);
    gLedsFolder = folder;
}

bool IsCapsLockOn() {
    std::string folder;
    {
        std::lock_guard lock(gLedsLock);
        folder = gLedsFolder;
    }
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with("::capslock"))
            continue;
        int brightness = 0;
        if (std::ifstream(it->path() / "brightness") >> brightness; brightness > 0)
            return true;
    }
    return false;
}

void ShowStartUpText(const char* english, unsigned id) {
    const QString text = *english ? ResourceQString(english, id) : QString();
    if (!text.isEmpty())
        TraceLog(eTraceApp, "%s\n", text.toUtf8().constData());
    SetStartupTextOfAboutWindow(text);
}

void ShowSplashAgain() {
    if (IsAppQuitting())
        return;
    if (CAboutDlg* current = CAboutDlg::GetCurrent()) {
        if (!current->isVisible())
            current->show();
        return;
    }
    CApp* app = CApp::GetApp();
    std::u16string base = GetScannerOnlyText();
    if (app != nullptr) {
        const std::u16string count = GetScanCountText();
        if (!count.empty())
            base = base.empty() ? count : base + u"\t\t\t\t\t\t" + count;
    }
    const QString version = app ? AboutVersionLine(*app) : QString();
    auto* splash = new CAboutDlg(CAboutDlg::kSplashDisplayTime, false, version, QString());
    splash->SetText(AboutQString(base));
    if (!splash->Create())
        delete splash;
}

void CApp::ShowAboutBox() {
    CDelayGhostRectCursor ghost(kAboutGhostDelayMs);
    ClearPreviewDragGhost();
    auto* about =
        new CAboutDlg(CAboutDlg::kAboutDisplayTime, true, AboutVersionLine(*this), AboutQString(GetSerialNumberText(true)));
    about->SetText(AboutQString(GetScannerOnlyText()));
    if (!about->Create())
        delete about;
}

bool CApp::ShowStartUpSplash() {
    const CDebugSettings* settings = GetDebugSettings();
    if (IsRestartInProgress() || settings == nullptr || !settings->m_ShowSplashDialog || IsCapsLockOn())
        return false;
    auto* splash = new CAboutDlg(CAboutDlg::kSplashDisplayTime, false, AboutVersionLine(*this), QString());
    if (!splash->Create()) {
        delete splash;
        return false;
    }
    return true;
}
