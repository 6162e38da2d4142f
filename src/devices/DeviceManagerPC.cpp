#include "devices/DeviceManagerPC.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/AppState.h"
#include "core/FileWalker.h"
#include "core/IniFile.h"
#include "core/KeyStateSource.h"
#include "devices/Device.h"
#include "devices/DeviceLayers.h"
#include "devices/HWInterface.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/HWInterfaceVirtual.h"
#include "platform/XdgFolders.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/Progress.h"

namespace fs = std::filesystem;

std::atomic<bool> CDeviceManagerPC::sAllVirtualTypes{false};
std::atomic<bool> CDeviceManagerPC::sRescanStarted{false};
std::atomic<int> CDeviceManagerPC::sActivating{0};

namespace {

constexpr const char* kPcActionSection = "Action";
constexpr const char* kPcImportKey = "ImportDeviceFolder";
constexpr const char* kPcAllVirtualKey = "AddAllVirtualDeviceTypes";
constexpr const char* kPcImportText = "Importing Devices folder from previous installation...";
constexpr std::int16_t kPcDevicesSection = 6;
constexpr std::int16_t kPcDeviceStuffSection = 7;
constexpr int kPcVirtualScannerText = 11;
constexpr int kPcVirtualCameraText = 12;
constexpr int kPcFirstVirtualBack = 7;
constexpr int kPcLastVirtualBack = 18;
constexpr int kPcFirstVirtualScanner = 4;
constexpr int kPcLastVirtualScanner = 13;

std::mutex PcGImportSinkLock;
CDeviceManagerPC::ImportTextSink PcGImportSink;

std::string PcCatalogueTextOr(std::int16_t section, int number, const char* fallback) {
    CMessageFactory* factory = GetMessageFactory();
    std::string text = factory != nullptr ? factory->GetMessage(section, number) : std::string();
    return text.empty() ? std::string(fallback) : text;
}

std::string PcLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool PcEndsWithSeparator(const std::string& path) {
    return !path.empty() && path.back() == '/';
}

// The import's progress: the position of the progress reporter (the context) with its
// messages let through, or without one the splash window's start-up text.
void PcReportImportProgress(double percent, void* context) {
    const auto rounded = static_cast<unsigned>(std::min(100.0, std::round(percent)));
    if (auto* progress = static_cast<CProgress*>(context)) {
        progress->SetPosition(rounded);
        progress->IsCancelled();
        return;
    }
    std::lock_guard<std::mutex> lock(PcGImportSinkLock);
    if (PcGImportSink)
        PcGImportSink(std::string(kPcImportText) + " " + std::to_string(rounded) + "%");
}

} // namespace

CDeviceManagerPC::CDeviceManagerPC(IDeviceCamera* camera, IDeviceScanner* scanner, std::string devicesFolder,
                                   std::string settingsFile)
    : CDeviceManager(camera, scanner), fDevicesFolder(std::move(devicesFolder)),
      fSettingsFile(settingsFile.empty() ? BuildUserLinksIniPathIfReady() : std::move(settingsFile)) {
    if (fSettingsFile.empty())
        return;
    CIniLock lock;
    std::error_code error;
    if (!fs::is_regular_file(fSettingsFile, error))
        return;
    OzkIniFile ini(fSettingsFile.c_str(), false);
    if (!ini.Read())
        return;
    fSettingsRead = true;
    // A value that is no number counts as 0.
    if (!ini.GetString(kPcActionSection, kPcImportKey, "").empty())
        fImportRequested = ini.GetInt(kPcActionSection, kPcImportKey, 0) != 0;
    sAllVirtualTypes = ini.GetInt(kPcActionSection, kPcAllVirtualKey, 0) == 1;
}

CDeviceManagerPC::~CDeviceManagerPC() {
    // Every layer lets go of the transports before the devices are deleted.
    for (std::size_t i = 0; i < GetDeviceCount(); ++i) {
        CDevice* device = GetDevice(static_cast<int>(i));
        CHWInterface* hw = device != nullptr ? device->GetInterface() : nullptr;
        if (hw == nullptr)
            continue;
        if (IDeviceCamera* camera = device->GetCamera(); camera != nullptr && camera->GetCommandInterface() == hw)
            camera->Connect(nullptr, true);
        if (IDeviceScanner* scanner = device->GetScanner(); scanner != nullptr && scanner->GetInterface() == hw) {
            scanner->MarkForReidentification();
            if (hw->IsConnected() && scanner->SendsD2OnRelease()) {
                static constexpr std::uint8_t kReleaseCdb[6] = {0xD2, 0, 0, 0, 0, 0};
                hw->SendCommand(kReleaseCdb, 0, nullptr, false);
            }
            scanner->SetInterface(nullptr);
        }
    }
    if (fSettingsRead) {
        CIniLock lock;
        OzkIniFile ini(fSettingsFile.c_str(), false);
        if (ini.Read()) {
            ini.SetString("1", kPcActionSection, kPcImportKey);
            ini.SetInt(kPcActionSection, kPcAllVirtualKey, sAllVirtualTypes ? 1 : 0);
            ini.Write();
        }
    }
}

void CDeviceManagerPC::SetImportTextSink(ImportTextSink sink) {
    std::lock_guard<std::mutex> lock(PcGImportSinkLock);
    PcGImportSink = std::move(sink);
}

std::int16_t CDeviceManagerPC::Rescan(bool addVirtual, const CDeviceID* wanted) {
    sRescanStarted = true;
    // The driver transport built first in this rescan finds the devices again.
    SetIOCTLDeviceListRebuild(true);
    const std::int16_t result = CDeviceManager::Rescan(addVirtual, wanted);
    AddFolderDevices();
    sAllVirtualTypes = IsKeyHeld(eHeldKeyAlt);
    if (sAllVirtualTypes) {
        if (IDeviceCamera* camera = GetCameraObject())
            for (int code = kPcFirstVirtualBack; code <= kPcLastVirtualBack; ++code) {
                auto* device = new CDevice(nullptr, camera, new CHWInterfaceVirtual(CDeviceID(0, kVirtualCameraUnit, 0)),
                                           CFileSpec(), kDeviceTypeCamera);
                device->SetModelName(camera->GetBackModelName(code));
                device->SetName(PcCatalogueTextOr(kPcDeviceStuffSection, kPcVirtualCameraText, "Virtual camera"));
                AppendDevice(device);
            }
        if (IDeviceScanner* scanner = GetScannerObject())
            for (int model = kPcFirstVirtualScanner; model <= kPcLastVirtualScanner; ++model) {
                auto* device = new CDevice(scanner, GetCameraObject(),
                                           new CHWInterfaceVirtual(CDeviceID(0, kVirtualScannerUnit, 0)), CFileSpec(),
                                           kDeviceTypeScanner);
                device->SetName(PcCatalogueTextOr(kPcDeviceStuffSection, kPcVirtualScannerText, "Virtual scanner"));
                device->SetModelName(scanner->GetScannerModelName(model));
                AppendDevice(device);
            }
    }
    return result;
}

void CDeviceManagerPC::EnumerateDeviceFolders(std::vector<std::string>& names) {
    names.clear();
    const CFileSpec folder = GetDevicesFolder();
    CreateDeviceFolder(folder);
    // Only the two kinds of device folder, "S <serial>" and "C <name>", and only the devices
    // folder's own entries: a folder inside a device's folder is no device of its own.
    CVantrelDirFetcher fetcher;
    fetcher.SetRoot(folder.GetFullPath());
    fetcher.SetMaxDepth(0);
    names = fetcher.GetFolderNames(true);
    // The walk gives byte order; kept sorted so that the device list is stable between runs.
    std::sort(names.begin(), names.end());
}

CHWInterface* CDeviceManagerPC::CreateInterface(CDeviceID id) {
    if (!fTransportFactory)
        return nullptr;
    CHWInterface* hwInterface = fTransportFactory(id);
    if (hwInterface != nullptr)
        hwInterface->SetDeviceID(id);
    return hwInterface;
}

void CDeviceManagerPC::CreateDeviceFolder(const CFileSpec& folder) {
    const std::string path = folder.GetFullPath();
    if (path.empty())
        return;
    std::error_code error;
    const bool exists = fs::is_directory(path, error);
    if (fImportRequested && folder.GetFullPath() == GetDevicesFolder().GetFullPath() &&
        (!exists || CountFiles(path) == 0))
        ImportDevicesFolder(path, nullptr, false);
    fs::create_directories(path, error);
}

std::string CDeviceManagerPC::DeviceRoot() const {
    if (!fDeviceRoot.empty())
        return fDeviceRoot;
    CPreferencesPC* preferences = GetAppPreferences();
    return preferences != nullptr ? preferences->GetDeviceRootFolder() : std::string();
}

CFileSpec CDeviceManagerPC::GetDevicesFolder() {
    CFileSpec base;
    if (!fDevicesFolder.empty()) {
        base.SetPath(fDevicesFolder);
    } else {
        base = CDeviceManager::GetDevicesFolder();
        base.SetPath(GetXdgDataHome() + "/Vantrel");
    }
    std::string root = DeviceRoot();
    if (root.empty())
        return base;
    const std::string basePath = base.GetFullPath();
    if (PcEndsWithSeparator(basePath) && !PcEndsWithSeparator(root))
        root += '/';
    else if (!PcEndsWithSeparator(basePath) && PcEndsWithSeparator(root) && root.size() > 1)
        root.pop_back();
    std::error_code error;
    if (PcLower(root) == PcLower(basePath) || !(fs::is_directory(root, error) || fs::create_directories(root, error)))
        return base;
    const std::string name = PcCatalogueTextOr(kPcDevicesSection, 1, "Devices");
    // A root that already names the folder stands for its parent.
    while (PcEndsWithSeparator(root) && root.size() > 1)
        root.pop_back();
    fs::path parent(root);
    if (parent.filename() == name)
        parent = parent.parent_path();
    CFileSpec folder;
    folder.SetPath((parent / name).string());
    return folder;
}

void CDeviceManagerPC::ImportDevicesFolder(const std::string& newFolder, CProgress* progress, bool force) {
    const std::string root = DeviceRoot();
    // A copy into its own tree would never end.
    if (root.empty() || PcLower(root) == PcLower(newFolder) || IsPathWithin(root, newFolder) ||
        (fImportDone && !force))
        return;
    std::error_code error;
    if (!fs::is_directory(newFolder, error) && !fs::create_directories(newFolder, error))
        return;
    const bool same = fs::equivalent(root, newFolder, error);
    if (!same && !error && fs::is_directory(root, error)) {
        if (progress != nullptr) {
            progress->Begin(100, kPcImportText);
            progress->SetPosition(0);
        }
        // Links are copied as links, never followed; only missing files are copied.
        CopyTree(progress, root, newFolder, &PcReportImportProgress);
        if (progress != nullptr)
            progress->End();
    }
    fImportDone = true;
}

void CDeviceManagerPC::SelectFirstDevice() {
    CDeviceManager::SelectFirstDevice();
    const bool inUse = fLocalServerInUse ? fLocalServerInUse() : IsLocalServerMode();
    const CDevice* device = GetCurrentDevice();
    if (!inUse || device == nullptr || device->GetInterface() == nullptr || IsAppQuitting())
        return;
    if (fSendInquiry)
        fSendInquiry(device->GetName());
    else
        SendInquiryInfo(device->GetName());
}

void CDeviceManagerPC::ActivateDevice(std::int16_t index, bool flag) {
    if (sActivating.fetch_add(1) != 0) {
        sActivating.fetch_sub(1);
        return;
    }
    struct SLeave {
        ~SLeave() { sActivating.fetch_sub(1); }
    } leave;
    CDevice* device = GetDevice(index);
    if (device == nullptr || IsAppQuitting())
        return;
    try {
        if (CDevice::IsVirtual(device)) {
            Activate(index);
        } else if (device->GetType() == kDeviceTypeCamera) {
            if (IDeviceCamera* camera = device->GetCamera())
                camera->SetColorDevice(camera->GetModeText(flag ? 1 : 0, device->GetModelName(), device->GetName()),
                                       flag);
        } else if (IDeviceScanner* scanner = device->GetScanner()) {
            scanner->SetColorDevice(scanner->GetColorDeviceName(device->GetModelName(), device->GetName()), flag);
        }
    } catch (...) {
        // A device that fails here stays as it was.
    }
}

std::int16_t CDeviceManagerPC::CountRealDevices() const {
    std::int16_t count = 0;
    for (std::size_t i = 0; i < GetDeviceCount(); ++i) {
        const CDevice* device = GetDevice(static_cast<int>(i));
        if (device != nullptr && device->GetInterface() != nullptr && device->GetInterface()->fDeviceID.bus < 9)
            ++count;
    }
    return count;
}

bool CDeviceManagerPC::MarkCurrentTransportOpen() {
    CDevice* device = GetCurrentDevice();
    CHWInterface* hw = device != nullptr ? device->GetInterface() : nullptr;
    if (hw == nullptr || hw->IsConnected())
        return false;
    hw->SetConnected(true);
    ClaimCurrentInterface();
    return true;
}
