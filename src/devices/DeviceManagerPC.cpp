#include "devices/DeviceManagerPC.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "devices/HWInterface.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "platform/XdgFolders.h"

CDeviceManagerPC::CDeviceManagerPC(IDeviceCamera* camera, IDeviceScanner* scanner, std::string devicesFolder)
    : CDeviceManager(camera, scanner), fDevicesFolder(std::move(devicesFolder)) {}

std::int16_t CDeviceManagerPC::Rescan(bool addVirtual, const CDeviceID* wanted) {
    // The driver transport built first in this rescan finds the devices again.
    SetIOCTLDeviceListRebuild(true);
    const std::int16_t result = CDeviceManager::Rescan(addVirtual, wanted);
    AddFolderDevices();
    return result;
}

void CDeviceManagerPC::EnumerateDeviceFolders(std::vector<std::string>& names) {
    std::error_code error;
    std::filesystem::directory_iterator it(GetDevicesFolder().GetFullPath(), error);
    if (error)
        return;
    for (const auto& entry : it) {
        std::error_code typeError;
        if (!entry.is_directory(typeError))
            continue;
        const std::string name = entry.path().filename().string();
        // Only the two kinds of device folder: "S <serial>" and "C <name>".
        if (name.size() > 2 && (name[0] == 'S' || name[0] == 'C') && name[1] == ' ')
            names.push_back(name);
    }
    // Directory order is arbitrary; a sorted list keeps the device list stable between runs.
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
    std::filesystem::create_directories(path, error);
}

CFileSpec CDeviceManagerPC::GetDevicesFolder() {
    if (!fDevicesFolder.empty()) {
        CFileSpec folder;
        folder.SetPath(fDevicesFolder);
        return folder;
    }
    CFileSpec folder = CDeviceManager::GetDevicesFolder();
    folder.SetPath(GetXdgDataHome() + "/Vantrel");
    return folder;
}

bool CDeviceManagerPC::ImportDevicesFolder(const std::string& rootFolder, const std::string& newFolder, bool force) {
    auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return text;
    };
    if (rootFolder.empty() || newFolder.empty() || lower(rootFolder) == lower(newFolder) ||
        lower(newFolder).rfind(lower(rootFolder) + '/', 0) == 0 || (fImportDone && !force))
        return false;
    std::error_code error;
    const std::filesystem::path from(rootFolder), to(newFolder);
    std::filesystem::create_directories(to, error);
    if (!std::filesystem::is_directory(to, error))
        return false;
    bool copied = false;
    if (std::filesystem::is_directory(from, error) && !std::filesystem::equivalent(from, to, error)) {
        std::filesystem::copy(from, to,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing,
                              error);
        copied = !error;
    }
    fImportDone = true;
    return copied;
}
