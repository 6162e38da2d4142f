// The main frame's device-change handling: device-change broadcasts and media notes come
// from the udev monitor and the mount table; a burst of device notes restarts one quiet
// interval after which the device list is checked once.
#include <cstdio>
#include <utility>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include "core/AppState.h"
#include "core/DiagnosticTexts.h"
#include "core/PathHelpers.h"
#include "core/TraceLog.h"
#include "platform/DeviceEvents.h"
#include "platform/DriveType.h"
#include "platform/StringConversions.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"

namespace {

constexpr std::uint32_t kDeviceTraceCategory = 0x400;

std::string FormatDeviceTrace(const char* format, unsigned long a, unsigned long b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// The live sources: the udev monitor and the mount table, watched on the user-interface
// thread.
struct CMainFrame::CDeviceSource {
    CUdevMonitor m_udev;
    CMountTableWatch m_mounts;
    CVolumeSlots m_slots{IsRemovableMount};
    std::unique_ptr<QSocketNotifier> m_udevNotifier;
    std::unique_ptr<QSocketNotifier> m_mountNotifier;
};

void CMainFrame::CDeviceSourceDeleter::operator()(CDeviceSource* source) const {
    delete source;
}

void CMainFrame::TraceDevice(const std::string& line) {
    TraceLog(kDeviceTraceCategory, "%s", line.c_str());
    if (m_deviceTraceSink)
        m_deviceTraceSink(line);
}

bool CMainFrame::IsDeviceListTimerRunning() const {
    return m_pDeviceListTimer && m_pDeviceListTimer->isActive();
}

void CMainFrame::OnDeviceListTimer() {
    UpdateDeviceList();
}

bool CMainFrame::OnDeviceChange(unsigned eventType, const CDeviceNote* header) {
    const unsigned long data = header ? 1 : 0;
    TraceDevice(FormatDeviceTrace("OnDeviceChange rvc nEventType:%lu dwData:%lu", eventType, data));
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    auto examine = [&] {
        if (header)
            ExameDeviceBroadcastEvent(*header, eventType);
    };
    switch (eventType) {
    case 0x18:
        TraceDevice(FormatDeviceTrace("WM_DEVICECHANGE received dwData:%lu", data, 0));
        examine();
        break;
    case kDbtDevNodesChanged: {
        TraceDevice(FormatDeviceTrace("DBT_DEVNODES_CHANGED received dwData:%lu", data, 0));
        if (preview && preview->IsCurrentCameraBusy())
            return true;
        examine();
        IFrameDeviceLink* link = m_pDeviceLink;
        const bool busy = link && (link->IsDeviceSearchRunning() || link->IsCameraOperationBusy() ||
                                   link->GetImagingCount() != 0);
        if (m_deviceListChecks == 0 && !busy) {
            m_bDeviceCheckRequested = true;
        } else {
            TraceDevice("  DBT_DEVNODES_CHANGED SKIPPED");
            if (link)
                link->MarkStillImageRefresh();
        }
        break;
    }
    case 0x8000:
    case 0x8001:
    case 0x8002:
    case 0x8005: {
        const char* name = eventType == 0x8000   ? "DBT_DEVICEARRIVAL"
                           : eventType == 0x8001 ? "DBT_DEVICEQUERYREMOVE"
                           : eventType == 0x8002 ? "DBT_DEVICEQUERYREMOVEFAILED"
                                                 : "DBT_DEVICETYPESPECIFIC";
        TraceDevice(std::string(name) + FormatDeviceTrace(" received dwData:%lu", data, 0));
        examine();
        break;
    }
    case 0x8003:
    case kDbtDeviceRemoveComplete:
        TraceDevice(
            std::string(eventType == 0x8003 ? "DBT_DEVICEREMOVEPENDING" : "DBT_DEVICEREMOVECOMPLETE") +
            FormatDeviceTrace(" received dwData:%lu", data, 0));
        examine();
        if (m_pDeviceLink && !IsAppQuitting())
            m_pDeviceLink->RefreshBrowserWindows();
        break;
    case 0xFFFF:
        // User-defined events carry a name; none of them concerns the device list.
        TraceDevice(FormatDeviceTrace("DBT_USERDEFINED received dwData:%lu", data, 0));
        if (header) {
            TraceDevice("Userdefined name :" + header->m_text);
            if (header->m_text.find("Removal") == std::string::npos)
                TraceDevice("  DBT_USERDEFINED (Removal) SKIPPED");
        }
        return true;
    default:
        TraceDevice(FormatDeviceTrace("Unknown nEventType:%lu received dwData:%lu", eventType, data));
        examine();
        break;
    }
    const bool checkNow = m_bDeviceCheckRequested && !RestartDeviceListTimer();
    if (checkNow)
        UpdateDeviceList();
    return true;
}

bool CMainFrame::RestartDeviceListTimer() {
    if (m_pDeviceListTimer)
        m_pDeviceListTimer->stop();
    if (m_deviceListInterval <= 0) {
        TraceDevice("  Checking the device list now!");
        return false;
    }
    TraceDevice(FormatDeviceTrace("  Restarting the check-the-device-list-timer again timeout is %lu secs.",
                                  static_cast<unsigned long>(m_deviceListInterval / 1000), 0));
    if (!m_pDeviceListTimer) {
        m_pDeviceListTimer = new QTimer(this);
        m_pDeviceListTimer->setSingleShot(true);
        connect(m_pDeviceListTimer, &QTimer::timeout, this, [this] { OnDeviceListTimer(); });
    }
    m_pDeviceListTimer->start(m_deviceListInterval);
    return true;
}

bool CMainFrame::CheckStillImageDevices() {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    IFrameDeviceLink* link = m_pDeviceLink;
    if (!preview || !link || IsAppQuitting() || !preview->HasDeviceManager() ||
        !preview->IsCameraIdleForDeviceCheck())
        return false;
    if (!link->HasStillImageListChanged())
        return false;
    RestartDeviceListTimer();
    m_bDeviceCheckRequested = true;
    return true;
}

bool CMainFrame::InvestigateCameraState(IPreviewWindowLink& preview) {
    IFrameDeviceLink* link = m_pDeviceLink;
    const int before = preview.GetCameraCaptureState(false);
    if (before < 0)
        return true;
    if (!link->IsDeviceSearchRunning() && !link->IsCameraOperationBusy() && link->GetImagingCount() == 0) {
        TraceDevice("Rescaning the device chain now...");
        preview.RescanCameraChain();
    }
    const int after = preview.GetCameraCaptureState(true);
    TraceDevice(
        "Investigating camera status: BEFORE: " + CameraConnectionStateName(static_cast<unsigned>(before)) +
        " AFTER: " + CameraConnectionStateName(static_cast<unsigned>(after)));
    if (after == 2 || after == 3) {
        if (after != before)
            TraceDevice("The camera is plugged on!");
        return true;
    }
    // The back went away or cannot be reached: the device counts as gone.
    return after == before;
}

bool CMainFrame::ExameDeviceBroadcastEvent(const CDeviceNote& header, unsigned eventType) {
    const std::string lead = "   ExameDeviceBroadcastEvent: Received the device type event : ";
    static const std::pair<int, const char*> kTraceOnly[] = {
        {0, "DBT_DEVTYP_OEM"},      {3, "DEV_BROADCAST_PORT"},     {5, "DBT_DEVTYP_DEVICEINTERFACE"},
        {6, "DBT_DEVTYP_HANDLE"},   {23, "DBT_QUERYCHANGECONFIG"}, {25, "DBT_CONFIGCHANGECANCELED"},
        {0x8006, "DBT_CUSTOMEVENT"}};
    for (const auto& [type, name] : kTraceOnly)
        if (header.m_deviceType == type) {
            TraceDevice(lead + name);
            return true;
        }
    switch (header.m_deviceType) {
    case kDbtDevTypVolume:
        break;
    default:
        TraceDevice(
            FormatDeviceTrace("   ExameDeviceBroadcastEvent: Received unknown hdr->dbch_devicetype:%lu",
                              static_cast<unsigned long>(header.m_deviceType), 0));
        return true;
    }
    TraceDevice(lead + "DBT_DEVTYP_VOLUME");
    IFrameDeviceLink* link = m_pDeviceLink;
    if (!link || header.m_unitMask == 0)
        return true;
    for (int slot = 0; slot < 26; ++slot) {
        if (!(header.m_unitMask & (1u << slot)))
            continue;
        // The live source's volume table when it runs, else the link's.
        const int type =
            m_pDeviceSource ? m_pDeviceSource->m_slots.GetDriveType(slot) : link->GetDriveType(slot);
        const std::string drive =
            m_pDeviceSource ? m_pDeviceSource->m_slots.GetDriveText(slot) : link->GetDriveText(slot);
        if (eventType == kDbtDeviceArrival && type == eDriveRemovable) {
            const std::string text = "Media inserted into " + drive;
            if (link->RememberInsertedMedia(drive) && !IsAppQuitting() && link->IsCameraActive())
                link->ShowInsertedMedia(drive);
            TraceDevice(text + " driveType:" + DriveTypeNameOfType(type));
            break;
        }
        if (eventType != kDbtDeviceArrival && type == eDriveNoRootDir) {
            const std::string text = "Media removed " + drive;
            if (!IsAppQuitting() && link->IsCameraActive())
                link->ForgetRemovedMedia(drive);
            TraceDevice(text + " driveType:" + DriveTypeNameOfType(type));
        }
    }
    return true;
}

void CMainFrame::OnShellMediaNotification(const std::string& path, unsigned event) {
    IFrameDeviceLink* link = m_pDeviceLink;
    if (path.empty() || !link)
        return;
    const char* type = DriveTypeName(Utf8StringToWide(path));
    if (event == kShellMediaInserted) {
        TraceDevice("Media inserted into " + path + " driveType:" + type);
        if (link->RememberInsertedMedia(path) && !IsAppQuitting() && link->IsCameraActive())
            link->ShowInsertedMedia(path);
    } else if (event == kShellMediaRemoved) {
        TraceDevice("Media removed from " + path + " driveType:" + type);
        if (!IsAppQuitting())
            link->RefreshBrowserWindows();
        link->ForgetRemovedMedia(path);
    }
}

void CMainFrame::UpdateDeviceList() {
    IPreviewWindowLink* preview = GetPreviewWindowLink();
    IFrameDeviceLink* link = m_pDeviceLink;
    if (!m_bDeviceCheckRequested || !preview || !link)
        return;
    bool wasVirtual = false;
    bool cameraSelected = false;
    if (m_deviceListChecks == 0) {
        ++m_deviceListChecks;
        SetStatusPaneText(2, ResourceQString("Checking for devices...", 41692), true);
        TraceDevice("Calling UpdateDeviceList -> Checking for devices...");
        link->ResetProfileCache(true);
        const bool suspended = link->SuspendICMPoll();
        if (suspended)
            TraceDevice("SuspendICMCaching ICMPollThread");
        bool found = false;
        bool changed = false;
        bool hasInterface = false;
        if (preview->HasCurrentDevice()) {
            wasVirtual = link->IsCurrentDeviceVirtual();
            if (wasVirtual)
                cameraSelected = link->IsVirtualCameraSelected();
            hasInterface = link->HasCurrentInterface();
            changed = link->RefreshDeviceList(found);
            const int cameraState = preview->GetCameraStateCode();
            if (found && !wasVirtual && preview->IsCameraDeviceSelected() && cameraState != 0 &&
                cameraState != 1)
                found = InvestigateCameraState(*preview);
        }
        bool reconnectWait = false;
        if (hasInterface && !wasVirtual && changed && !link->IsCurrentInterfaceConnected()) {
            TraceDevice("bTryReconnect is true wait 1000 millisecs before reconnect");
            // Waits in a nested loop, so the window keeps answering.
            QEventLoop wait;
            QTimer::singleShot(1000, &wait, &QEventLoop::quit);
            wait.exec();
            reconnectWait = true;
        }
        if (found && !reconnectWait) {
            TraceDevice("Device change - but not my current target :-)...");
        } else {
            TraceDevice("changed_devlist is TRUE but current_device_found is NULL -> calls "
                        "m_PreviewWindow->ReInititializeDeviceManager");
            if (hasInterface)
                link->CloseDeviceAt(link->GetCurrentInterfaceAddress());
            if (!(wasVirtual && !changed))
                preview->ReInititializeDeviceManager(true);
            m_bDeviceCheckRequested = false;
        }
        preview->ClearStatusText();
        --m_deviceListChecks;
        TraceDevice("UpdateDeviceList exit");
        link->ResetProfileCache(false);
        if (suspended) {
            link->ResumeICMPoll();
            TraceDevice("ResumeICMCaching ICMPollThread");
        }
    }
    if (!preview->HasCurrentDevice()) {
        TraceDevice("m_PreviewWindow->GetCurrentDevice() is NULL terminates evt. all open file handles...");
        ShowDeviceStatus(false, 0, QString());
        link->FreeIOCTLDeviceLists();
        if (wasVirtual) {
            if (cameraSelected) {
                link->SelectVirtualCamera();
                ShowDeviceStatus(true, 6, QString());
            } else {
                link->SelectVirtualScanner();
                ShowDeviceStatus(true, 7, QString());
            }
        }
    } else if (!IsAppQuitting()) {
        preview->UpdateDeviceStatus(true);
    }
    link->RefreshAfterDeviceCheck();
    m_bDeviceCheckRequested = false;
}

bool CMainFrame::HasMediaNotification() const {
    return m_pDeviceSource && m_pDeviceSource->m_mountNotifier;
}

void CMainFrame::StartDeviceEventSource() {
    if (m_pDeviceSource)
        return;
    m_pDeviceSource.reset(new CDeviceSource);
    CDeviceSource& source = *m_pDeviceSource;
    auto deliver = [this](const std::vector<CDeviceNote>& notes) {
        for (const CDeviceNote& note : notes) {
            if (note.m_shellMedia)
                OnShellMediaNotification(note.m_text, note.m_eventType);
            else
                OnDeviceChange(note.m_eventType, note.m_deviceType >= 0 ? &note : nullptr);
        }
    };
    if (source.m_udev.IsValid()) {
        source.m_udevNotifier =
            std::make_unique<QSocketNotifier>(source.m_udev.GetDescriptor(), QSocketNotifier::Read);
        connect(source.m_udevNotifier.get(), &QSocketNotifier::activated, this,
                [this, deliver] { deliver(TranslateUdevEvent(m_pDeviceSource->m_udev.Receive())); });
    }
    if (source.m_mounts.IsValid()) {
        // The table as it is at start-up is the base: only later changes are notes.
        source.m_slots.Update(ParseMountInfo(source.m_mounts.Read()));
        source.m_mountNotifier =
            std::make_unique<QSocketNotifier>(source.m_mounts.GetDescriptor(), QSocketNotifier::Exception);
        connect(source.m_mountNotifier.get(), &QSocketNotifier::activated, this, [this, deliver] {
            deliver(m_pDeviceSource->m_slots.Update(ParseMountInfo(m_pDeviceSource->m_mounts.Read())));
        });
    }
}
