#include "devices/LocalServerManager.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "devices/DeviceIoControlClient.h"

namespace {

constexpr const char* kSectionName = "LocalServerSection";
constexpr const char* kProfileKey = "Software\\Vantrel\\Vantrel\\LocalServerSection";
constexpr const char* kKeyNames[] = {
    "LocalServerShowMessages", "LocalServerStartupTrayed", "ServerLogState",
    "ServerLogPath",           "ServerShowState",          "ServerTopPos",
    "ServerLeftPos",           "ServerDisclosure0",        "ServerDisclosure1"};
constexpr unsigned kStopFailedTextId = 44192;
// The restart waits this long for the stopped server's notification.
constexpr auto kRestartWait = std::chrono::milliseconds(10000);
constexpr unsigned kFileDialogFlags = 0x881800;
constexpr int kServerFolderSlot = 30;

std::atomic<CLocalServerManager*> gCurrentManager{nullptr};
std::atomic<LocalServerMessageCallback> gCallback{nullptr};
std::atomic<bool> gAutoRestart{true};
std::atomic<int> gModalDepth{0};

int ReadProfileInt(const char* key, int defaultValue) {
    std::u16string value;
    if (!ReadRegistryString(eRegistryCurrentUser, kProfileKey, value, key) || value.empty())
        return defaultValue;
    return std::atoi(WideToUtf8String(value).c_str());
}

void WriteProfileText(const char* key, const std::string& value) {
    WriteRegistryString(kProfileKey, eRegistryCurrentUser, key, Utf8StringToWide(value));
}

bool IsExistingFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

LocalServerMessageCallback ExchangeLocalServerMessageCallback(LocalServerMessageCallback callback) {
    return gCallback.exchange(callback);
}

bool GetLocalServerAutoRestart() {
    return gAutoRestart.load();
}

void SetLocalServerAutoRestart(bool autoRestart) {
    gAutoRestart.store(autoRestart);
}

const char* GetLocalServerKeyName(int id) {
    return id >= 1 && id <= 9 ? kKeyNames[id - 1] : "";
}

const char* GetLocalServerSectionName() {
    return kSectionName;
}

CLocalServerManager* GetLocalServerManager() {
    return gCurrentManager.load();
}

bool IsLoggedOnToLocalServer() {
    CLocalServerManager* manager = GetLocalServerManager();
    return manager != nullptr && manager->IsLoggedOn();
}

bool CLocalServerWindowDispatcher::Create(CDeviceIoControlClient& client) {
    if (fSocket.IsOpen())
        return true;
    if (client.GetRuntimeFolder().empty() || fSocket.Open(client.GetRuntimeFolder()) != 0)
        return false;
    client.SetNotificationSocket(&fSocket);
    // From now on the notifications arrive as the user interface's messages do.
    if (fWatchFactory)
        fWatch = fWatchFactory(*this);
    return true;
}

bool CLocalServerWindowDispatcher::DispatchOne(int timeoutMs) {
    SLocalNotification notification;
    if (!fSocket.IsOpen() || !fSocket.Receive(timeoutMs, notification))
        return false;
    OnRegisteredMessage(notification.wParam, notification.code);
    return true;
}

std::int64_t CLocalServerWindowDispatcher::OnRegisteredMessage(std::int64_t wParam, std::int64_t lParam) {
    if (wParam == getpid() || fManager == nullptr)
        return 1;
    return fManager->OnMessageCallBack(wParam, lParam);
}

CLocalServerManager::CLocalServerManager(CDeviceIoControlClient* client) : fClient(client) {
    gCurrentManager.store(this);
}

CLocalServerManager::~CLocalServerManager() {
    StopLocalServer();
    CLocalServerManager* self = this;
    gCurrentManager.compare_exchange_strong(self, nullptr);
    if (fClient != nullptr)
        fClient->SetNotificationSocket(nullptr);
}

CDeviceIoControlClient* CLocalServerManager::Client(bool create) {
    if (fClient == nullptr && create)
        fClient = GetDeviceIoControlClient();
    return fClient;
}

void CLocalServerManager::OnServerLoggedOff(const CDeviceIoControlClient* client) {
    if (client == nullptr || client != fClient)
        return;
    fLoggedOn = false;
    fWindowShown = false;
}

bool CLocalServerManager::StartLocalServer() {
    CDeviceIoControlClient* client = Client(true);
    if (client == nullptr)
        return false;
    if (!fDispatcher.Exists()) {
        if (!fDispatcher.Create(*client)) {
            fLastError = "Error: Creating invisible message window";
            return false;
        }
    }
    fDispatcher.Attach(this);

    if (!IsExistingFile(fServerPath)) {
        std::string chosen;
        if (!ChooseLocalServer(chosen, nullptr)) {
            fLastError = "Error: User cancelled local server selection!";
            return false;
        }
        fServerPath = chosen;
    }
    char executable[256] = {};
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    const std::string name =
        length > 0 ? std::filesystem::path(executable).stem().string() : std::string("vantrel");
    const std::string logonText =
        GetModuleFolder(reinterpret_cast<const void*>(&GetLocalServerManager)) + name + ".exe";
    const int windows = client->CountServerConsoleWindows();
    fLoggedOn = client->SendLogOn(fServerPath, logonText, windows == 0);
    if (fLoggedOn) {
        fLastError.clear();
        fStarted = true;
    } else {
        fLastError = "Error: sending a logon request to local server!";
        StopLocalServer();
    }
    return fLoggedOn;
}

void CLocalServerManager::NoteStopFailure(std::uint32_t result) {
    fLastError = FormatUtf8(
        "%s %u",
        WideToUtf8String(LoadResourceText("Failed to stop local server error:", kStopFailedTextId)).c_str(),
        result);
    TraceLog(eTraceScsi, "Failed to stop local server error:%u", result);
}

void CLocalServerManager::WaitForOldServer() {
    // The stopped server gives up its lock when it exits; wait for that instead of a fixed pause.
    if (IsAppQuitting() || fClient == nullptr)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(fSettleMs);
    while (fClient->CountServerConsoleWindows() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool CLocalServerManager::StopLocalServer() {
    CDeviceIoControlClient* client = Client(false);
    if (client == nullptr)
        return false;
    const int windows = client->CountServerConsoleWindows();
    if (windows != 0)
        client->PostLocalServerNotification(eNotifyStopRequest);
    fLoggedOn = false;
    fWindowShown = false;
    fLastError.clear();
    if (windows == 0)
        return true;
    const std::uint32_t result = client->WaitServerProcessSignal();
    bool stopped = true;
    if (result != 0) {
        NoteStopFailure(result);
        stopped = false;
    } else {
        WaitForOldServer();
    }
    client->ResetSinkEvents(false, true);
    return stopped;
}

bool CLocalServerManager::RestartLocalServer() {
    bool stoppedOne = false;
    if (fLoggedOn) {
        if (!StopLocalServer())
            return false;
        stoppedOne = true;
    }
    const bool result = StartLocalServer();
    if (stoppedOne && result && fLoggedOn) {
        // The stopped server's notification (2 or 5) clears the flag; it must not restart again.
        fRestarting = true;
        const auto deadline = std::chrono::steady_clock::now() + kRestartWait;
        while (fLoggedOn && std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            fDispatcher.DispatchOne(static_cast<int>(std::max<long long>(1, left.count())));
        }
        fRestarting = false;
        fLoggedOn = true;
    }
    return result;
}

bool CLocalServerManager::ChooseLocalServer(std::string& path, void* parentWindow) {
    std::string title = "Please select a local server (Hostbridge64.exe)";
    if (!Is64BitWindows())
        for (std::size_t at = title.find("64"); at != std::string::npos; at = title.find("64", at + 2))
            title.replace(at, 2, "32");
    CFileDialogRequest dialog;
    dialog.m_open = true;
    dialog.m_title = Utf8StringToWide(title);
    dialog.m_defaultExtension = u".exe";
    dialog.m_filter = u"Application (*.exe)|*.exe|All Files (*.*)|*.*||";
    dialog.m_flags = kFileDialogFlags;
    dialog.m_folderSlot = kServerFolderSlot;
    dialog.m_parent = static_cast<WindowHandle>(parentWindow);
    if (RunModalFileDialog(&dialog) != IDOK)
        return false;
    path = WideToUtf8String(dialog.m_path);
    return true;
}

std::int64_t CLocalServerManager::OnMessageCallBack(std::int64_t wParam, std::int64_t lParam) {
    if (lParam != 0) {
        TraceLog(eTraceScsi, "CLocalServerManager::OnMessageCallBack(Peer message)\r\n");
        switch (lParam) {
        case eNotifyServerStopped:
        case eNotifyServerSinksMissing:
            // Only a server that stopped while logged on is restarted: a stop asked for here has
            // cleared the flag already, and so has a restart waiting for this notification.
            if (fLoggedOn) {
                fLoggedOn = false;
                fWindowShown = false;
                TraceLog(eTraceScsi, "Local Server stopped");
                if (lParam == eNotifyServerStopped && !fRestarting && !IsAppQuitting() &&
                    GetLocalServerAutoRestart() && fClient != nullptr) {
                    const std::uint32_t result = fClient->WaitServerProcessSignal();
                    if (result != 0)
                        NoteStopFailure(result);
                    WaitForOldServer();
                    fClient->ResetSinkEvents(true, true);
                    RestartLocalServer();
                }
            }
            break;
        case eNotifyShowWindow:
            fWindowShown = true;
            TraceLog(eTraceScsi, "Server maximised");
            break;
        case eNotifyHideWindow:
            fWindowShown = false;
            TraceLog(eTraceScsi, "Server minimised in tray");
            break;
        default:
            break;
        }
    } else if (fClient != nullptr) {
        TraceLog(eTraceScsi, "CLocalServerManager::OnMessageCallBack(DeviceIoControl message)\r\n");
        fClient->ReadServerResponse();
    }
    if (const LocalServerMessageCallback callback = gCallback.load())
        callback(wParam, lParam);
    return 1;
}

int CLocalServerManager::GetShowMessages() {
    return ReadProfileInt(kKeyNames[0], 0);
}
int CLocalServerManager::GetStartupTrayed() {
    return ReadProfileInt(kKeyNames[1], 1);
}
int CLocalServerManager::GetLogState() {
    return ReadProfileInt(kKeyNames[2], 0);
}
std::string CLocalServerManager::GetLogPath() {
    std::u16string value;
    ReadRegistryString(eRegistryCurrentUser, kProfileKey, value, kKeyNames[3]);
    return WideToUtf8String(value);
}
void CLocalServerManager::SetShowMessages(int value) {
    WriteProfileText(kKeyNames[0], std::to_string(value));
}
void CLocalServerManager::SetStartupTrayed(int value) {
    WriteProfileText(kKeyNames[1], std::to_string(value));
}
void CLocalServerManager::SetLogState(int value) {
    WriteProfileText(kKeyNames[2], std::to_string(value));
}
void CLocalServerManager::SetLogPath(const std::string& path) {
    WriteProfileText(kKeyNames[3], path);
}

int CLocalServerManager::GetWaitPeriod() {
    CDeviceIoControlClient* client = Client(false);
    return static_cast<int>(client != nullptr ? client->GetWaitPeriod() : kWaitForever);
}

bool CLocalServerManager::SendWaitPeriodToServer(std::uint32_t milliseconds) {
    CDeviceIoControlClient* client = Client(true);
    return client != nullptr && client->SendWaitPeriod(milliseconds);
}

bool CLocalServerManager::PingLocalServer(std::uint32_t timeoutMs) {
    CDeviceIoControlClient* client = Client(true);
    return client != nullptr && client->SendPingServer(timeoutMs);
}

bool CLocalServerManager::IsSecondServerConsoleRunning() {
    CDeviceIoControlClient* client = Client(true);
    return client != nullptr && client->CountServerConsoleWindows() > 1;
}

int CLocalServerManager::ShowServerWindow(bool show) {
    if (CDeviceIoControlClient* client = Client(true))
        client->PostLocalServerNotification(show ? eNotifyShowWindow : eNotifyHideWindow);
    return 1;
}

int RunModalFileDialog(CFileDialogRequest* dialog) {
    if (dialog == nullptr)
        return -1;
    CMessageBoxPresenter& presenter = GetMessageBoxPresenter();
    presenter.DisableAppWindows();
    ++gModalDepth;
    int result = -1;
    try {
        result = presenter.RunFileDialog(*dialog);
    } catch (...) {
        result = -1;
    }
    --gModalDepth;
    presenter.EnableAppWindows();
    return result;
}

void StopLocalServerAtExit() {
    SetLocalServerAutoRestart(false);
    if (CLocalServerManager* manager = GetLocalServerManager(); manager != nullptr && manager->IsLoggedOn())
        manager->StopLocalServer();
}
