// The device transport record of the diagnostic settings (how the current device is reached,
// which transports this system offers, the device's identification text), the refresh of the
// diagnostic windows at each device change, and the service menu that debug mode adds.
#include <algorithm>
#include <cstring>
#include <string>

#include <QMenuBar>
#include <QString>

#include "core/DebugSettings.h"
#include "core/DeviceID.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "devices/Device.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/ScannerIoctl.h"
#include "ui/app/App.h"
#include "ui/app/DeviceRecord.h"
#include "ui/frame/DeviceRecordLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/MenuHelpers.h"

namespace {

constexpr std::uint32_t kDeviceRecordMaxTransfer = 0x10000;
constexpr int kServiceMenuAnchorCommand = 32980;
constexpr int kNoScannerNumber = 255;
// The transport name field holds at most this many characters.
constexpr std::size_t kTransportNameLength = 8;

struct SServiceMenuItem {
    int command;
    const char* english;
};
constexpr SServiceMenuItem kServiceMenuItems[] = {
    {41665, "CCD calibration..."}, {41666, "Monitor window"}, {41667, "Motor positions"}, {41668, "Position"},
    {41669, "Info"},               {41670, "Ram test"},       {41845, "Calvex Hardware Test"},
};

void SetRecordTransport(CDebugSettings* settings, int kind, const char* name) {
    settings->m_TransportKind = kind;
    const std::size_t length = std::min(std::strlen(name), kTransportNameLength);
    std::memcpy(settings->m_TransportName, name, length);
    settings->m_TransportName[length] = '\0';
}

bool IsIoctlVersion(int versionId) {
    return versionId == 2 || versionId == 3 || versionId == 7 || versionId == 9 || versionId == 10 ||
           versionId == 11;
}

} // namespace

void FillTransportRecord(CDebugSettings* settings, int versionId, int mask, bool aspiLoaded) {
    if (settings == nullptr)
        return;
    settings->m_AspiAvailable = (mask & kTransportMaskAspi) != 0 && aspiLoaded;
    settings->m_DriverAvailable = (mask & kTransportMaskIoctl) != 0 && IsIoctlVersion(versionId);
    if (settings->m_DriverAvailable)
        SetRecordTransport(settings, kTransportKindIoctl, "IOCtl");
    else if (settings->m_AspiAvailable)
        SetRecordTransport(settings, kTransportKindAspi, "ASPI");
}

void CApp::InitTransportRecord() {
    CDebugSettings* settings = GetDebugSettings();
    if (settings == nullptr)
        return;
    // The driver transport's requests go to the SCSI generic nodes from now on; without this
    // no device is ever reached.
    InitIOCTLLock();
    DetectTransports();
    std::string name;
    int id = 0;
    GetWindowsVersion(name, id);
    FillTransportRecord(settings, id, GetTransportMask(), IsAspiLoaded());
}

void CApp::UpdateDeviceDiagnostics() {
    CDebugSettings* settings = GetDebugSettings();
    if (settings == nullptr)
        return;
    IPreviewWindowLink* preview = GetPreviewWindow();
    auto* links = dynamic_cast<IDeviceRecordLinks*>(preview);
    CDevice* device = links ? links->GetCurrentDevice() : nullptr;
    bool realCamera = false;
    if (device != nullptr && device->GetInterface() != nullptr) {
        realCamera = preview->GetCurrentDeviceType() == kDeviceTypeCamera && preview->IsCameraMode() &&
                     !links->IsCameraVirtual();
        if (!realCamera)
            settings->m_ShowNetworkActivityWindow = false;
        if (auto* transport = dynamic_cast<CHWInterfaceSCSIPC*>(device->GetInterface())) {
            if (IsExactlyASPIInterface(transport))
                SetRecordTransport(settings, kTransportKindAspi, "ASPI");
            else if (device->GetType() == kDeviceTypeCamera || transport->GetDeviceID().GetBus() <= 8)
                SetRecordTransport(settings, kTransportKindIoctl, "IOCtl");
            else
                SetRecordTransport(settings, kTransportKindIoctl, "FireWire");
            const std::string serial = WideToUtf8String(GetSerialNumberText(false));
            if (!serial.empty()) {
                const std::size_t length = std::min<std::size_t>(serial.size(), sizeof settings->m_DeviceDescription - 1);
                std::memcpy(settings->m_DeviceDescription, serial.data(), length);
                settings->m_DeviceDescription[length] = '\0';
            }
            settings->m_DeviceRecordValid = true;
            settings->m_AspiMaxTransfer = kDeviceRecordMaxTransfer;
            settings->m_IoctlMaxTransfer = kDeviceRecordMaxTransfer;
        }
    }
    // The diagnostic windows that QV.ini asks for.
    if (settings->m_ShowDebugWindow && links)
        links->ShowOffscreenParameterWindow(true);
    if (settings->m_ShowLogMessageDialog)
        ShowDebugDescriptionWindow(true, settings->m_DebugMessageLevels);
    if (links && links->EnsureRemoteControlDialog()) {
        if (links->IsRemoteControlDialogVisible())
            links->ShowRemoteControlDialog(settings->m_ShowNetworkActivityWindow);
        else if (realCamera)
            links->RestoreRemoteControlDialog();
    }
}

std::u16string CApp::GetSerialNumberText(bool withSuffix) {
    std::string text;
    auto* links = dynamic_cast<IDeviceRecordLinks*>(GetPreviewWindow());
    CDevice* device = links ? links->GetCurrentDevice() : nullptr;
    bool camera = false;
    if (device != nullptr) {
        if (device->GetType() == kDeviceTypeScanner) {
            std::string identification;
            const int number = links->GetScannerIdentification(identification);
            text = number != kNoScannerNumber ? "ID " + std::to_string(number) + ": " + identification : identification;
        } else {
            camera = true;
            std::string back;
            std::string controller;
            std::string revision;
            if (links->GetBackSerial(back)) {
                text = "Back S/N:" + back;
                if (links->GetControllerTexts(controller, revision))
                    text += " Ctl S/N:" + controller + "   " + revision;
            } else if (links->GetControllerTexts(controller, revision)) {
                text = "Ctl S/N:" + controller + "   " + revision;
            } else if (const long serial = links->GetCameraSerialNumber(); serial != -1) {
                text = "Ctl S/N:" + std::to_string(serial);
            }
        }
    }
    // A scanner's text always carries the transport; a camera's only when asked.
    if (camera && !withSuffix)
        return Utf8StringToWide(text);
    const CDebugSettings* settings = GetDebugSettings();
    if (settings != nullptr && settings->m_TransportName[0] != '\0')
        text += std::string(" (") + settings->m_TransportName + ")";
    return Utf8StringToWide(text);
}

void CApp::BuildServiceMenu() {
    if (!GetImageData() || !m_pMainFrame || m_bServiceMenuBuilt)
        return;
    IPreviewWindowLink* preview = GetPreviewWindow();
    auto* links = dynamic_cast<IDeviceRecordLinks*>(preview);
    if (links && GetToolWindow(EToolWindow::eDetail))
        links->ShowDetailMenuButton();
    m_bServiceMenuBuilt = true;
    if (preview) {
        if (preview->GetCurrentDeviceType() == kDeviceTypeCamera) {
            if (links)
                links->UpdateSystemUpdateMenu();
        } else {
            RemoveMainMenuCommand();
        }
    }
    if (QWidget* popup = FindMainMenuItemOwner(kServiceMenuAnchorCommand)) {
        for (const SServiceMenuItem& item : kServiceMenuItems)
            AppendMenuItem(MF_GRAYED | MF_DISABLED, popup, item.command,
                           QString::fromStdU16String(LoadResourceText(item.english, static_cast<unsigned>(item.command))));
    }
    if (QMenuBar* bar = m_pMainFrame->menuBar())
        bar->update();
    TraceLog(eTraceApp, "CApp::BuildServiceMenu: service menu built");
}
