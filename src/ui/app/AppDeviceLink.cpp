// The device link server that a 64-bit system's tray program hosts: start-up makes sure one
// runs before devices are searched (or ends), and exit stops the local server program and
// stores its settings.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "devicelink/SCSIScanClient.h"
#include "devicelink/SCSIScanLink.h"
#include "devices/LocalServerManager.h"
#include "platform/Clock.h"
#include "platform/ProcessSpawn.h"
#include "ui/app/AboutTexts.h"
#include "ui/app/App.h"
#include "ui/app/DeviceLinkStart.h"
#include "ui/frame/SharedHelpers.h"

namespace {

constexpr std::int32_t kCloseServerNotRunning = static_cast<std::int32_t>(0x80D4000Cu);
constexpr auto kServerSettleTime = std::chrono::milliseconds(1000);
constexpr auto kServerPollStep = std::chrono::milliseconds(20);

std::atomic<int> gSystem64BitOverride{-1};
std::mutex gTrayStarterLock;
DeviceLinkTrayStarter gTrayStarter;
DeviceLinkCloseSender gCloseSender;

int StartTray(const std::vector<std::string>& argv) {
    DeviceLinkTrayStarter starter;
    {
        std::lock_guard lock(gTrayStarterLock);
        starter = gTrayStarter;
    }
    return starter ? starter(argv) : SpawnProcess(argv);
}

// Waits up to the settle time for the server marker to appear; true when it is there.
bool WaitForServerMarker() {
    const auto deadline = std::chrono::steady_clock::now() + kServerSettleTime;
    while (!IsServerMutexPresent()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kServerPollStep);
    }
    return true;
}

} // namespace

void SetDeviceLinkSystem64BitOverride(int value) {
    gSystem64BitOverride.store(value);
}

bool IsDeviceLinkSystem64Bit() {
    const int value = gSystem64BitOverride.load();
    return value < 0 ? Is64BitWindows() : value != 0;
}

void SetDeviceLinkTrayStarter(DeviceLinkTrayStarter starter) {
    std::lock_guard lock(gTrayStarterLock);
    gTrayStarter = std::move(starter);
}

void SetDeviceLinkCloseSender(DeviceLinkCloseSender sender) {
    std::lock_guard lock(gTrayStarterLock);
    gCloseSender = std::move(sender);
}

void CApp::CloseDeviceLinkServer() {
    if (!IsDeviceLinkSystem64Bit() || !IsServerMutexPresent())
        return;
    DeviceLinkCloseSender sender;
    {
        std::lock_guard lock(gTrayStarterLock);
        sender = gCloseSender;
    }
    const std::int32_t result = sender ? sender() : SCSIScanClient::SendCloseServer(*GetSystemMillisecondClock());
    TraceLog(eTraceApp, "CApp: close request to the device link server: 0x%08X", static_cast<unsigned>(result));
}

bool CApp::StartDeviceLinkServer() {
    if (!IsDeviceLinkSystem64Bit())
        return true;
    ShowStartUpText("Initializing local 64 bit server...", 45103);
    if (IsServerMutexPresent()) {
        // A server of an earlier run: asked to close, so that a current one serves.
        const std::int32_t result = SCSIScanClient::SendCloseServer(*GetSystemMillisecondClock());
        if (result != 0 && result != kCloseServerNotRunning) {
            std::this_thread::sleep_for(kServerSettleTime);
            if (IsServerMutexPresent())
                AppMessageBox(u"Please close the TorDeviceLinkTray64.exe before continuing.");
        }
    }
    if (!IsServerMutexPresent()) {
        const std::string tray =
            (std::filesystem::path(WideToUtf8String(GetProgramFolder())) / kDeviceLinkTrayProgram).string();
        if (StartTray({tray}) == 0)
            WaitForServerMarker();
        else
            AppMessageBox(LoadResourceText("Error starting local server", 45102));
    }
    return IsServerMutexPresent();
}

int CApp::StopLocalServerAndSaveSettings() {
    if (!m_pMainFrame)
        return 0;
    SetLocalServerAutoRestart(false);
    CLocalServerManager* manager = GetLocalServerManager();
    int result = 1;
    if (manager != nullptr && manager->IsStarted())
        result = manager->StopLocalServer() ? 0 : 1;
    std::string path = GetLocalServerPath();
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        path.clear();
    const std::string userLinks = GetUserLinksIniPath();
    if (EnsurePreferences() != nullptr && !userLinks.empty() && std::filesystem::is_regular_file(userLinks, error)) {
        WriteUserIniString(path, kLocalServerSection, kLocalServerKey);
        WriteUserIniInt(kLocalServerSection, kLocalServerWaitPeriodKey,
                        manager != nullptr ? manager->GetWaitPeriod() : -1);
    }
    return result;
}
