#include "devices/Device.h"

#include <algorithm>
#include <cctype>

#include "devices/DeviceLayers.h"
#include "devices/HWInterface.h"

namespace {

std::string CutName(const std::string& name) {
    std::string cut = name.substr(0, std::min(name.size(), CDevice::kMaxNameLength));
    // The stored form is zero-terminated: an embedded zero ends the name.
    if (const auto zero = cut.find('\0'); zero != std::string::npos)
        cut.resize(zero);
    return cut;
}

} // namespace

CDevice::CDevice(IDeviceScanner* scanner, IDeviceCamera* camera, CHWInterface* hwInterface,
                 const CFileSpec& folder, std::int32_t type)
    : fScanner(scanner), fCamera(camera), fInterface(hwInterface), fType(type), fFolder(folder) {}

CDevice::~CDevice() {
    delete fInterface;
}

void CDevice::SetName(const std::string& name) {
    fName = CutName(name);
}

void CDevice::SetModelName(const std::string& name) {
    fModelName = CutName(name);
}

void CDevice::AttachInterface() {
    if (fInterface == nullptr)
        return;
    if (fType != kDeviceTypeScanner) {
        if (fCamera == nullptr)
            return;
        fCamera->SetFolder(fFolder);
        fCamera->Connect(fInterface, true);
        if (!fInterface->IsVirtual())
            fCamera->OnInterfaceAttached();
    } else if (fScanner != nullptr) {
        fScanner->SetFolder(fFolder);
        fScanner->SetInterface(fInterface);
    }
}

void CDevice::Release() {
    if (fType == kDeviceTypeCamera) {
        if (fCamera == nullptr)
            return;
        fCamera->Connect(nullptr, true);
        fCamera->OnInterfaceReleased();
    } else if (fType == kDeviceTypeScanner && fScanner != nullptr) {
        fScanner->MarkForReidentification();
        CHWInterface* current = fScanner->GetInterface();
        if (current != nullptr && current->IsConnected() && fScanner->SendsD2OnRelease()) {
            static constexpr std::uint8_t kReleaseCdb[6] = {0xD2, 0, 0, 0, 0, 0};
            current->SendCommand(kReleaseCdb, 0, nullptr, false);
        }
        fScanner->SetInterface(nullptr);
    }
}

void CDevice::SetDeviceFolder(const CFileSpec& folder) {
    fFolder = folder;
    if (fType == kDeviceTypeCamera) {
        if (fCamera != nullptr)
            fCamera->SetFolder(folder);
    } else if (fType == kDeviceTypeScanner && fScanner != nullptr) {
        fScanner->SetFolder(folder);
    }
}

bool CDevice::IsVirtual(const CDevice* device) {
    if (device == nullptr)
        return false;
    return device->fInterface == nullptr || device->fInterface->IsVirtual();
}

bool CDevice::IsUsable(const CDevice* device, bool excludeVirtualNames) {
    if (device == nullptr || device->fInterface == nullptr)
        return false;
    if (!excludeVirtualNames)
        return true;
    std::string upper = device->fName;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper.find("VIRTUAL") == std::string::npos;
}

bool CDevice::IsOnSCSIBus(const CDevice* device) {
    return device != nullptr && device->fInterface != nullptr && device->fInterface->fDeviceID.bus < 9;
}
