#include "devices/DeviceManager.h"

#include <array>

#include "devices/Device.h"
#include "devices/DeviceLayers.h"
#include "devices/HWInterface.h"
#include "devices/HWInterfaceVirtual.h"
#include "settings/MessageFactory.h"

namespace {

constexpr std::int16_t kDevicesSection = 6;
constexpr std::int16_t kDeviceStuffSection = 7;
constexpr int kVirtualScannerText = 11;
constexpr int kVirtualCameraText = 12;
constexpr int kVirtualCameraModelCode = 4;
constexpr int kVirtualScannerModelNumber = 5;
constexpr std::uint32_t kInquiryLength = 96;

std::string CatalogueText(std::int16_t section, int number, const char* fallback) {
    CMessageFactory* factory = GetMessageFactory();
    std::string text = factory != nullptr ? factory->GetMessage(section, number) : std::string();
    return text.empty() ? std::string(fallback) : text;
}

bool SameAddress(const CDeviceID& a, const CDeviceID& b) {
    return a.bus == b.bus && a.unit == b.unit;
}

} // namespace

CDeviceManager::CDeviceManager(IDeviceCamera* camera, IDeviceScanner* scanner)
    : fScanner(scanner), fCamera(camera), fCamerasEnabled(camera != nullptr),
      fScannersEnabled(scanner != nullptr) {}

CDeviceManager::~CDeviceManager() {
    DeleteDevices();
}

void CDeviceManager::DeleteDevices() {
    for (CDevice* device : fDevices)
        delete device;
    fDevices.clear();
    fCurrent = -1;
    fClaimed = nullptr;
}

std::int16_t CDeviceManager::Rescan(bool addVirtual, const CDeviceID* wanted) {
    const bool keepSelection = fCurrent != -1 && wanted == nullptr;
    CDeviceID remembered(0, 0, 0);
    if (keepSelection) {
        if (CDevice* current = GetCurrentDevice(); current != nullptr && current->GetInterface() != nullptr)
            remembered = current->GetInterface()->GetDeviceID();
    }

    // No layer may keep a transport that is about to be deleted: the camera's command layer and the
    // scanner both let go of it first.
    for (CDevice* device : fDevices) {
        CHWInterface* hwInterface = device->GetInterface();
        if (hwInterface != nullptr) {
            if (IDeviceCamera* camera = device->GetCamera();
                camera != nullptr && camera->GetCommandInterface() == hwInterface)
                camera->Connect(nullptr, true);
            if (IDeviceScanner* scanner = device->GetScanner();
                scanner != nullptr && scanner->GetInterface() == hwInterface)
                scanner->SetInterface(nullptr);
        }
    }
    DeleteDevices();

    CreateDeviceFolder(GetDevicesFolder());

    bool found = false;
    if (wanted != nullptr)
        found = ScanFrom(false, false, *wanted);
    if (wanted == nullptr || !found) {
        const bool stopAtFirst = wanted != nullptr;
        found = ScanFrom(true, stopAtFirst, CDeviceID(0, 0, 0));
        if (IsBus5ScanEnabled() && (!found || wanted == nullptr))
            found |= ScanFrom(true, stopAtFirst, CDeviceID(5, 0, 0));
        if (IsBus9ScanEnabled() && (!found || wanted == nullptr))
            found |= ScanFrom(true, stopAtFirst, CDeviceID(9, 0, 0));
    }

    if ((keepSelection && remembered.unit >= kVirtualCameraUnit) || addVirtual || !found) {
        if (fCamera != nullptr && fCamerasEnabled) {
            auto* device =
                new CDevice(nullptr, fCamera, new CHWInterfaceVirtual(CDeviceID(0, kVirtualCameraUnit, 0)),
                            CFileSpec(), kDeviceTypeCamera);
            device->SetModelName(fCamera->GetBackModelName(kVirtualCameraModelCode));
            device->SetName(CatalogueText(kDeviceStuffSection, kVirtualCameraText, ""));
            fDevices.push_back(device);
        }
        if (fScanner != nullptr && fScannersEnabled) {
            auto* device =
                new CDevice(fScanner, fCamera, new CHWInterfaceVirtual(CDeviceID(0, kVirtualScannerUnit, 0)),
                            CFileSpec(), kDeviceTypeScanner);
            device->SetModelName(fScanner->GetScannerModelName(kVirtualScannerModelNumber));
            device->SetName(CatalogueText(kDeviceStuffSection, kVirtualScannerText, ""));
            fDevices.push_back(device);
        }
    }

    if (keepSelection)
        SelectDevice(remembered);
    return 0;
}

bool CDeviceManager::ScanFrom(bool walk, bool stopAtFirst, CDeviceID start) {
    CHWInterface* walker = CreateInterface(start);
    if (walker == nullptr)
        return false;
    bool found = false;
    do {
        found |= ProbeDevice(walker);
    } while (!(stopAtFirst && found) && walk && WalkNext(walker));
    delete walker;
    return found;
}

bool CDeviceManager::ProbeDevice(CHWInterface* walker) {
    std::array<std::uint8_t, kInquiryLength> inquiry{};
    if (!walker->CheckDevice(inquiry.data(), kInquiryLength))
        return false;

    std::string serial;
    std::string modelName;
    std::int32_t type = -1;
    if (fScannersEnabled && fScanner != nullptr &&
        fScanner->IdentifyDevice(walker, inquiry.data(), serial, modelName))
        type = kDeviceTypeScanner;
    else if (fCamera != nullptr && fCamerasEnabled &&
             fCamera->IdentifyDevice(inquiry.data(), walker, serial, modelName))
        type = kDeviceTypeCamera;
    walker->Disconnect();
    if (type < 0)
        return false;

    auto* device = new CDevice(fScanner, fCamera, CreateInterface(walker->GetDeviceID()), CFileSpec(), type);
    device->SetModelName(modelName);
    device->SetName(serial);
    const CFileSpec folder = ComputeDeviceFolder(device);
    CreateDeviceFolder(folder);
    device->SetDeviceFolder(folder);
    fDevices.push_back(device);
    return true;
}

CFileSpec CDeviceManager::ComputeDeviceFolder(const CDevice* device) {
    CFileSpec folder = GetDevicesFolder();
    folder.AppendToName((device->GetType() == kDeviceTypeScanner ? "S " : "C ") + device->GetName());
    return folder;
}

void CDeviceManager::SelectFirstDevice() {
    for (std::size_t i = 0; i < fDevices.size(); ++i) {
        if (fDevices[i]->GetInterface() == nullptr)
            continue;
        fCurrent = static_cast<std::int16_t>(i);
        fDevices[i]->AttachInterface();
        SelectColorDevice(fCurrent, true);
        return;
    }
}

bool CDeviceManager::WalkNext(CHWInterface* walker) {
    return walker->NextDeviceID();
}

bool CDeviceManager::DeviceArrived(CDeviceID id) {
    if (!fAutoRescan) {
        fRescanPending = true;
        return false;
    }
    CDevice* current = GetCurrentDevice();
    if (current == nullptr)
        return false;
    if (CHWInterface* hw = current->GetInterface(); hw != nullptr && !hw->IsVirtual() && hw->IsConnected())
        return false;
    SetRescanning(true);
    Rescan(false, nullptr);
    SelectDevice(id);
    SetRescanning(false);
    return true;
}

void CDeviceManager::DeviceRemoved(CDeviceID id) {
    for (std::size_t i = 0; i < fDevices.size(); ++i) {
        CHWInterface* hw = fDevices[i]->GetInterface();
        if (hw == nullptr || !SameAddress(hw->GetDeviceID(), id))
            continue;
        hw->SetConnected(false);
        if (static_cast<std::int16_t>(i) == fCurrent)
            fDevices[i]->Release();
    }
    fRescanPending = true;
}

std::int16_t CDeviceManager::ReattachDevice(CDeviceID id) {
    const std::int16_t index = FindIndex(id.bus, id.unit);
    if (index == -1 || index != fCurrent)
        return index;
    CDevice* device = fDevices[index];
    if (device->GetType() == kDeviceTypeCamera) {
        if (IDeviceCamera* camera = device->GetCamera()) {
            camera->Connect(device->GetInterface(), true);
            camera->OnInterfaceAttached();
        }
    } else if (IDeviceScanner* scanner = device->GetScanner()) {
        scanner->SetInterface(device->GetInterface());
    }
    // The re-attached device's index, so that callers can tell it apart from "not listed".
    return index;
}

void CDeviceManager::SelectColorDevice(std::int16_t index, bool force) {
    CDevice* device = GetDevice(index);
    if (device == nullptr)
        return;
    const bool effectiveForce = fRescanning || force;
    if (device->GetType() == kDeviceTypeCamera) {
        if (IDeviceCamera* camera = device->GetCamera())
            camera->SetColorDevice(camera->GetModeText(0, device->GetModelName(), device->GetName()),
                                   effectiveForce);
    } else if (IDeviceScanner* scanner = device->GetScanner()) {
        scanner->SetColorDevice(scanner->GetColorDeviceName(device->GetModelName(), device->GetName()),
                                effectiveForce);
    }
}

CFileSpec CDeviceManager::GetDevicesFolder() {
    CFileSpec folder;
    folder.AppendToName(CatalogueText(kDevicesSection, 1, "Devices"));
    return folder;
}

CDevice* CDeviceManager::GetCurrentDevice() const {
    return GetDevice(fCurrent);
}

CDevice* CDeviceManager::GetDevice(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= fDevices.size())
        return nullptr;
    return fDevices[static_cast<std::size_t>(index)];
}

void CDeviceManager::Activate(std::int16_t index) {
    if (index != fCurrent && fCurrent >= 0) {
        if (CDevice* current = GetCurrentDevice())
            current->Release();
    }
    fCurrent = GetDevice(index) != nullptr ? index : -1;
    if (fCurrent >= 0)
        fDevices[fCurrent]->AttachInterface();
}

bool CDeviceManager::SelectDevice(CDeviceID id) {
    const std::int16_t index = FindIndex(id.bus, id.unit);
    if (index == -1)
        return false;
    if (index != fCurrent) {
        Activate(index);
        SelectColorDevice(index, false);
    }
    return true;
}

std::int16_t CDeviceManager::FindIndex(std::int32_t bus, std::int32_t unit) const {
    for (std::size_t i = 0; i < fDevices.size(); ++i) {
        const CHWInterface* hw = fDevices[i]->GetInterface();
        if (hw != nullptr && hw->fDeviceID.bus == bus && hw->fDeviceID.unit == unit)
            return static_cast<std::int16_t>(i);
    }
    return -1;
}

std::int16_t CDeviceManager::FindIndexOf(const CDevice* device) const {
    for (std::size_t i = 0; i < fDevices.size(); ++i) {
        if (fDevices[i]->GetType() == device->GetType() && fDevices[i]->GetName() == device->GetName())
            return static_cast<std::int16_t>(i);
    }
    return -1;
}

void CDeviceManager::ReleaseByID(CDeviceID id) {
    for (std::size_t i = 0; i < fDevices.size(); ++i) {
        CHWInterface* hw = fDevices[i]->GetInterface();
        if (hw == nullptr || !hw->ReleaseDevice(&id) || static_cast<std::int16_t>(i) != fCurrent)
            continue;
        if (fDevices[i]->GetType() == kDeviceTypeCamera && fDevices[i]->GetCamera() != nullptr)
            fDevices[i]->GetCamera()->OnInterfaceReleased();
    }
    fRescanPending = true;
}

bool CDeviceManager::CloseDeviceAt(CDeviceID address) {
    CDevice* current = GetCurrentDevice();
    const CHWInterface* hw = current ? current->GetInterface() : nullptr;
    if (!hw || hw->fDeviceID.bus != address.bus || hw->fDeviceID.unit != address.unit)
        return false;
    current->Release();
    if (fClaimed == hw)
        fClaimed = nullptr;
    fCurrent = -1;
    return true;
}

bool CDeviceManager::SelectDeviceOfType(std::int32_t type, bool isVirtual, bool open) {
    for (std::size_t i = 0; i < fDevices.size(); ++i) {
        CHWInterface* hw = fDevices[i]->GetInterface();
        if (!hw || fDevices[i]->GetType() != type || hw->IsVirtual() != isVirtual)
            continue;
        const auto index = static_cast<std::int16_t>(i);
        if (open) {
            Activate(index);
            SelectColorDevice(index, false);
        } else {
            if (fCurrent >= 0 && fCurrent != index)
                fDevices[fCurrent]->Release();
            fCurrent = index;
        }
        return true;
    }
    return false;
}

bool CDeviceManager::ClaimCurrentInterface() {
    CDevice* current = GetCurrentDevice();
    if (!current || !current->GetInterface())
        return false;
    fClaimed = current->GetInterface();
    return true;
}

void CDeviceManager::UpdateDeviceFolder(CDevice* device) {
    if (device->GetType() == kDeviceTypeCamera && device->GetCamera() != nullptr) {
        std::string name;
        std::string modelName;
        device->GetCamera()->GetBackIdentity(name, modelName);
        device->SetName(name);
        device->SetModelName(modelName);
    }
    const CFileSpec folder = ComputeDeviceFolder(device);
    CreateDeviceFolder(folder);
    device->SetDeviceFolder(folder);
}

void CDeviceManager::AddFolderDevices() {
    std::vector<std::string> names;
    EnumerateDeviceFolders(names);
    for (const std::string& name : names) {
        const std::int32_t type = !name.empty() && name[0] == 'C' ? kDeviceTypeCamera : kDeviceTypeScanner;
        auto* device = new CDevice(fScanner, fCamera, nullptr, CFileSpec(), type);
        device->SetName(name.size() > 2 ? name.substr(2) : std::string());
        const bool enabled = type == kDeviceTypeCamera ? fCamerasEnabled : fScannersEnabled;
        if (!enabled || FindIndexOf(device) != -1) {
            delete device;
            continue;
        }
        if (type == kDeviceTypeCamera) {
            if (name.find("C KZ") != std::string::npos)
                device->SetModelName("Calvex");
            else if (fCamera != nullptr)
                device->SetModelName(fCamera->GetBackModelName(kVirtualCameraModelCode));
        } else {
            device->SetModelName("Sindral");
        }
        fDevices.push_back(device);
    }
}

bool CDeviceManager::TakeRescanPending() {
    const bool pending = fRescanPending;
    fRescanPending = false;
    return pending;
}

void CDeviceManager::SetRescanning(bool rescanning) {
    fRescanning = rescanning;
    if (fCamera != nullptr)
        fCamera->SetRescanning(rescanning);
}

bool CDeviceManager::IsKindEnabled(std::int32_t type) const {
    if (type == kDeviceTypeScanner)
        return fScannersEnabled;
    if (type == kDeviceTypeCamera)
        return fCamerasEnabled;
    return false;
}
