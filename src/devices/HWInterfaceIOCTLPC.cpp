#include "devices/HWInterfaceIOCTLPC.h"

#include <atomic>
#include <list>
#include <mutex>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WaitCursor.h"
#include "devices/DeviceIoControlClient.h"
#include "devices/FirmwareUploadFlag.h"
#include "devices/StillImageManager.h"
#include "platform/ScsiGenericPort.h"

namespace {

using EntryList = std::list<IOCTLDeviceEntryPtr>;

// The device lists of the process, one lock for both.
std::recursive_mutex gListLock;
EntryList gScsiList;
EntryList gFireWireList;
std::atomic<bool> gRebuildLists{true};

constexpr unsigned kUnknownDeviceTextId = 41574;
constexpr unsigned kNotRespondingTextId = 41715;
constexpr unsigned kNotRespondingHelpTextId = 41714;
// Two more texts of the language resources end the message; they have no English default.
constexpr unsigned kNotRespondingTrailerTextId = 101;
constexpr unsigned kNotRespondingCloseTextId = 122;

std::string Text(unsigned id, const char* english) {
    return WideToUtf8String(LoadResourceText(english, id));
}

EntryList& ListForBus(int bus) {
    return bus >= kFireWireBus ? gFireWireList : gScsiList;
}

IOCTLDeviceEntryPtr FindIn(const EntryList& list, int bus, int unit) {
    for (const IOCTLDeviceEntryPtr& entry : list)
        if (entry->GetBus() == bus && entry->GetUnit() == unit)
            return entry;
    return nullptr;
}

} // namespace

IOCTLDeviceEntryPtr FindIOCTLDevice(int bus, int unit) {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    if (bus < kFireWireBus)
        if (IOCTLDeviceEntryPtr entry = FindIn(gScsiList, bus, unit))
            return entry;
    return FindIn(gFireWireList, bus, unit);
}

void CloseEntry(CHWInterfaceIOCTLPC* hwInterface, ScannerPortRecord& record, int port) {
    if (!IsAppShuttingDown() && record.hFileHandle >= 0 && IsLocalServerMode()) {
        const IOCTLDeviceEntryPtr current = hwInterface != nullptr ? hwInterface->GetDriverEntry() : nullptr;
        if (hwInterface == nullptr ||
            (current != nullptr && current->record.hFileHandle == record.hFileHandle))
            if (CDeviceIoControlClient* client = GetExistingDeviceIoControlClient())
                client->PostLocalServerNotification(eNotifyServerOther);
    }
    IOCTL_TermDevice(port, record);
}

void CloseAllDevices(CHWInterfaceIOCTLPC* hwInterface) {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    for (EntryList* list : {&gScsiList, &gFireWireList})
        for (const IOCTLDeviceEntryPtr& entry : *list)
            if (entry->IsOpen())
                CloseEntry(hwInterface, entry->record, entry->port);
}

void FreeIOCTLDeviceLists() {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    CloseAllDevices(nullptr);
    gScsiList.clear();
    gFireWireList.clear();
}

void BusResetAll() {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    for (EntryList* list : {&gFireWireList, &gScsiList})
        for (const IOCTLDeviceEntryPtr& entry : *list)
            if (entry->IsOpen())
                BusReset(entry->record.hFileHandle, false);
}

std::string DescribeDeviceEntry(const IOCTLDeviceEntry& entry, CHWInterfaceIOCTLPC* hwInterface) {
    bool current = false;
    if (hwInterface != nullptr) {
        const CDeviceID id = hwInterface->GetDeviceID();
        current = FindIOCTLDevice(id.bus, id.unit).get() == &entry;
    }
    const char* protocol = entry.mode == 1                 ? "ASPI"
                           : entry.GetBus() < kFireWireBus ? "SCSI IOCtl"
                                                           : "FireWire IOCtl";
    return FormatUtf8("No:%d Cur:%s Prot:%s Maxblck:%d devName:%s GUID:%s adapterName:%s Bus:%d Target:%d\n",
                      entry.port, current ? "Yes" : "No", protocol, entry.maxBlock, entry.deviceName.c_str(),
                      entry.stillImageId.c_str(), entry.record.portName.c_str(), entry.GetBus(),
                      entry.GetUnit());
}

bool IsGhostDevice(const SScsiScanInfo& info) {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    for (const IOCTLDeviceEntryPtr& entry : gScsiList)
        if (entry->info.pathId == info.pathId && entry->info.targetId == info.targetId &&
            entry->info.lun != info.lun)
            return true;
    return false;
}

std::size_t DeviceListCount(int kind) {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    return kind == 1 ? gScsiList.size() : gFireWireList.size();
}

void SetIOCTLDeviceListRebuild(bool rebuild) {
    gRebuildLists.store(rebuild);
}

void CHWInterfaceIOCTLPC::FindDevices(CHWInterfaceIOCTLPC* hwInterface, bool closeAfter) {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    // Ctrl held at the start traces the search as if event logging were on.
    const bool ctrlAtStart = IsKeyHeld(eHeldKeyCtrl);
    const bool logEventBefore = ctrlAtStart ? SetLogEvent(true) : false;
    if (IsDeviceLoggingEnabled())
        TraceLog(eTraceScsi, "ENTER CHWInterfaceIOCTLPC::FindDevices");
    CloseAllDevices(nullptr);
    gScsiList.clear();
    gFireWireList.clear();

    int expected = 0;
    CStillImageManager* manager = GetStillImageManager();
    CDebugSettings* settings = GetDebugSettings();
    const bool useManager =
        manager != nullptr && manager->IsEnabled() && settings != nullptr && settings->m_UseSTIManager;
    CStillImageManager::List records;
    if (useManager) {
        std::vector<std::string> vendors;
        AddAcceptedStiVendors(vendors);
        expected = manager->RefreshDeviceRecords(true, vendors, records);
    } else {
        TraceLog(eTraceScsi, "STI manager not supported!\n");
    }
    std::vector<bool> taken(records.size(), false);
    const bool ioctlUsable = IsIOCTLTransportUsable();
    const bool fireWireUsable = IsFireWireTransportUsable();
    int found = 0;
    int fireWireCount = 0;

    for (int n = 0; n < kMaxScannerPorts; ++n) {
        // Holding Ctrl ends the search early.
        if (n > 0 && IsKeyHeld(eHeldKeyCtrl))
            break;
        const std::string portName = ScannerPortName(n);
        int isNotScsi = 0;
        SScsiScanInfo info;
        std::string name;
        if (IOCTL_FindDevices(isNotScsi, &info, portName, name)) {
            auto entry = std::make_shared<IOCTLDeviceEntry>();
            InitPortRecord(entry->record);
            entry->port = n;
            entry->mode = isNotScsi != 0 ? kDeviceModeFireWire : kDeviceModeIoctl;
            entry->deviceName = name;
            entry->record.portName = portName;
            if (!OpenPort(entry->record, n)) {
                const int error = GetLastPortError();
                if (expected == 0)
                    TraceLog(eTraceScsi,
                             "3.Current device doesn't response correctly "
                             "(IOCTL_InitDevice):\nScanner_name\n%s \nLastError:%d",
                             name.c_str(), error);
                else if (error != 0)
                    if (const CSTI_DEVICE_INFORMATION* record = manager->FindRecordByPortName(portName))
                        TraceLog(eTraceScsi,
                                 "2.Current Quorax device doesn't response correctly "
                                 "(IOCTL_InitDevice):\nDeviceInfo\n%s \nLastError:%d",
                                 CStillImageManager::Describe(*record).c_str(), error);
                continue;
            }
            if (entry->mode == kDeviceModeIoctl) {
                entry->info = info;
                // A large installation: the ports of the next seven devices are not looked at.
                if (expected > 8) {
                    expected -= 7;
                    n += 7;
                }
            } else {
                entry->info = SScsiScanInfo();
                entry->info.portNumber = kFireWireBus;
                entry->info.targetId = static_cast<std::uint8_t>(fireWireCount++);
            }
            entry->maxBlock = hwInterface != nullptr ? hwInterface->fMaxTransfer : 0;
            if (expected > 0 && useManager) {
                const CSTI_DEVICE_INFORMATION* record = nullptr;
                for (std::size_t i = 0; i < records.size() && record == nullptr; ++i)
                    if (!taken[i] && records[i].portName == portName) {
                        record = &records[i];
                        taken[i] = true;
                    }
                for (std::size_t i = 0; i < records.size() && record == nullptr; ++i)
                    if (!taken[i]) {
                        record = &records[i];
                        taken[i] = true;
                    }
                if (record != nullptr)
                    entry->stillImageId = record->internalName.substr(0, 255);
            }
            TraceLog(eTraceScsi, "%s", DescribeDeviceEntry(*entry, hwInterface).c_str());
            ++found;
            if (entry->mode == kDeviceModeIoctl && ioctlUsable) {
                gScsiList.push_back(entry);
            } else if (fireWireUsable) {
                gFireWireList.push_back(entry);
            } else {
                TraceLog(eTraceScsi,
                         "1.Current Quorax device is not accepted since the protocol is either wrong or the "
                         "hardware "
                         "interface can't run it (dev.mode:%d) CanRunFirewire:%d CanRunIOCTL:%d",
                         entry->mode, 0, ioctlUsable ? 1 : 0);
                IOCTL_TermDevice(n, entry->record);
            }
            if (expected > 0 && found >= expected) {
                TraceLog(eTraceScsi, "Bingo! now found all %d valid device(s).", found);
                break;
            }
            continue;
        }

        const int error = GetLastPortError();
        if (expected == 0) {
            if (error != 0 && error != ENOENT)
                TraceLog(eTraceScsi,
                         "5.Current device doesn't response correctly (IOCTL_FindDevices):\nScanner_name\n%s "
                         "\nLastError:%d",
                         portName.c_str(), error);
            continue;
        }
        if (error == 0 || error == ENOENT)
            continue;
        const CSTI_DEVICE_INFORMATION* record = manager->FindRecordByPortName(portName);
        if (record == nullptr)
            continue;
        TraceLog(eTraceScsi,
                 "4.Current Quorax device doesn't response correctly (IOCTL_FindDevices):\nDeviceInfo\n%s "
                 "\nLastError:%d",
                 CStillImageManager::Describe(*record).c_str(), error);
        const bool ghost = IsGhostDevice(info);
        if (ghost && found > 0 && found < expected) {
            --expected;
            TraceLog(eTraceScsi, "4a.It's a scsi ghost device - just skip it");
            if (found == expected) {
                TraceLog(eTraceScsi, "Bingo! now found all %d valid device(s).", found);
                break;
            }
        } else if (found > 0 && !ghost) {
            const std::string text =
                Text(kNotRespondingTextId, "Current Quorax device doesn't response correctly.") +
                "\n\nPort:" + record->portName + "\nName:" + record->deviceDescription +
                "\nError:" + std::to_string(error) + "\n\n" +
                Text(kNotRespondingHelpTextId, "Help:\n\nTry to unplug/plug the device cable OR \nSimply "
                                               "turn the power off/on.\nThen force a "
                                               "re-scan of the system device list (by right handclicking on "
                                               "the rootnode) found in the system "
                                               "control panel.") +
                Text(kNotRespondingTrailerTextId, "") + Text(kNotRespondingCloseTextId, "");
            AppMessageBox(Utf8StringToWide(text), MB_ICONERROR);
        }
    }

    if (closeAfter) {
        CloseAllDevices(hwInterface);
        if (hwInterface != nullptr)
            hwInterface->m_pDriverId = nullptr;
    }
    if (ctrlAtStart)
        SetLogEvent(logEventBefore);
    if (IsDeviceLoggingEnabled())
        TraceLog(eTraceScsi, "EXIT CHWInterfaceIOCTLPC::FindDevices");
}

CHWInterfaceIOCTLPC::CHWInterfaceIOCTLPC(CDeviceID id) {
    fCheckSenseOnCompletion = 1;
    fDeviceID = id;
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    if (gRebuildLists.exchange(false)) {
        CloseAllDevices(nullptr);
        FindDevices(this, false);
    }
    SelectFirstOpenDevice();
    fWalkCursor = ListForBus(id.bus).empty() ? -1 : 0;
}

CHWInterfaceIOCTLPC::~CHWInterfaceIOCTLPC() = default;

void CHWInterfaceIOCTLPC::SelectFirstOpenDevice() {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    if (m_pDriverId != nullptr && m_pDriverId->IsOpen() && !IsFirmwareUploadActive())
        CloseEntry(this, m_pDriverId->record, m_pDriverId->port);
    m_pDriverId = nullptr;
    for (EntryList* list : {&gFireWireList, &gScsiList})
        for (const IOCTLDeviceEntryPtr& entry : *list)
            if (entry->IsOpen()) {
                m_pDriverId = entry;
                return;
            }
}

bool CHWInterfaceIOCTLPC::IsValidDeviceID(CDeviceID id) {
    return FindIOCTLDevice(id.bus, id.unit) != nullptr;
}

bool CHWInterfaceIOCTLPC::NextDeviceID() {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    const EntryList& list = ListForBus(fDeviceID.bus);
    if (fWalkCursor < 0 || list.empty())
        return false;
    auto it = list.begin();
    for (int i = 0; i < fWalkCursor && it != list.end(); ++i)
        ++it;
    if (it != list.end() && (*it)->GetBus() == fDeviceID.bus && (*it)->GetUnit() == fDeviceID.unit) {
        ++it;
        ++fWalkCursor;
    }
    if (it == list.end()) {
        fWalkCursor = -1;
        return false;
    }
    fDeviceID = CDeviceID((*it)->GetBus(), (*it)->GetUnit(), 0);
    ++it;
    ++fWalkCursor;
    if (it == list.end())
        fWalkCursor = -1;
    return true;
}

bool CHWInterfaceIOCTLPC::CheckDevice(void* inquiryData, std::uint32_t length) {
    const bool ok = CHWInterface::CheckDevice(inquiryData, length);
    if (IsDeviceLoggingEnabled()) {
        if (ok) {
            const auto* data = static_cast<const std::uint8_t*>(inquiryData);
            auto field = [&](std::size_t offset, std::size_t width) {
                return offset < length ? std::string(reinterpret_cast<const char*>(data) + offset,
                                                     std::min<std::size_t>(width, length - offset))
                                       : std::string();
            };
            TraceLog(eTraceScsi, "CheckDevice suceeded and returned vendor:%s revision:%s product:%s",
                     field(8, 8).c_str(), field(32, 4).c_str(), field(16, 16).c_str());
        } else {
            TraceLog(eTraceScsi, "CheckDevice failed!");
        }
    }
    return ok;
}

bool CHWInterfaceIOCTLPC::Connect() {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    if (!fJITConnected) {
        CloseAllDevices(this);
        m_pDriverId = nullptr;
        FindDevices(this, true);
        m_pDriverId = FindIOCTLDevice(fDeviceID.bus, fDeviceID.unit);
        if (m_pDriverId == nullptr)
            SelectFirstOpenDevice();
        if (m_pDriverId != nullptr && m_pDriverId->port >= 0 &&
            OpenPort(m_pDriverId->record, m_pDriverId->port)) {
            TraceLog(eTraceScsi, "Device Connected!: %s", GetConnectionText().c_str());
            fJITConnected = true;
            fConnected = true;
        }
    } else {
        fConnected = true;
    }
    TraceLog(eTraceScsi,
             "CHWInterfaceIOCTLPC::Connect fDeviceID.GetBus():%d  fDeviceID.GetUnit():%d returns %d",
             fDeviceID.bus, fDeviceID.unit, fJITConnected ? 1 : 0);
    return fJITConnected;
}

bool CHWInterfaceIOCTLPC::JITConnect() {
    TraceLog(eTraceScsi, "Calls CHWInterfaceIOCTLPC::JITConnect");
    if (m_pDriverId == nullptr || m_pDriverId->port < 0) {
        TraceLog(eTraceScsi,
                 "2.CHWInterfaceIOCTLPC::JITConnect is m_pDriverId NULL ? m_pDriverId:%p m_pDriverId->no:%d",
                 static_cast<void*>(m_pDriverId.get()), m_pDriverId != nullptr ? m_pDriverId->port : -1);
    } else if (m_pDriverId->IsOpen()) {
        TraceLog(eTraceScsi, "4.CHWInterfaceIOCTLPC::JITConnect m_pDriverId->ae.hFileHandle != NULL");
        fJITConnected = fConnected = true;
    } else {
        TraceLog(eTraceScsi, "1.CHWInterfaceIOCTLPC::JITConnect m_pDriverId->ae.hFileHandle == NULL");
        if (OpenPort(m_pDriverId->record, m_pDriverId->port)) {
            fJITConnected = fConnected = true;
            TraceLog(eTraceScsi, "2.CHWInterfaceIOCTLPC::JITConnect Bingo! IOCTL_InitDevice returned true");
        } else {
            TraceLog(eTraceScsi, "3.CHWInterfaceIOCTLPC::JITConnect failed IOCTL_InitDevice returned false");
        }
    }
    TraceLog(eTraceScsi, "CHWInterfaceIOCTLPC::JITConnect returns %d", fJITConnected ? 1 : 0);
    return fJITConnected;
}

std::int32_t CHWInterfaceIOCTLPC::SendHWCommand(SSrbExecScsiCmd& block, bool async) {
    if (!(IsFirmwareUploadActive() && m_pDriverId != nullptr)) {
        m_pDriverId = FindIOCTLDevice(fDeviceID.bus, fDeviceID.unit);
        if (m_pDriverId != nullptr && (!fConnected || !m_pDriverId->IsOpen()))
            JITConnect();
    }
    if (m_pDriverId != nullptr && m_pDriverId->IsOpen()) {
        m_pDriverId->record.async = async;
        if (SubmitRequest(m_pDriverId->record, block) < 0)
            return -1;
        return block.SRB_Status;
    }
    TraceLog(eTraceScsi, "SendHWCommand device Bus:%d Unit:%d not found!", fDeviceID.bus, fDeviceID.unit);
    block.SRB_Status = kSrbError;
    block.SRB_TargStat = 4;
    return kSrbError;
}

int CHWInterfaceIOCTLPC::PollHWCompletion() {
    if (m_pDriverId == nullptr || !m_pDriverId->IsOpen())
        return -1;
    return IOCTL_CompleteRequest(m_pDriverId->record, fExecSCSICmd);
}

bool CHWInterfaceIOCTLPC::Disconnect() {
    if (m_pDriverId != nullptr) {
        TraceLog(eTraceScsi,
                 "CHWInterfaceIOCTLPC::Disconnect m_pDriverId->no:%d m_pDriverId->ae.hFileHandle:%x",
                 m_pDriverId->port, static_cast<unsigned>(m_pDriverId->record.hFileHandle));
        std::lock_guard<std::recursive_mutex> hold(gListLock);
        if (m_pDriverId->IsOpen())
            CloseEntry(this, m_pDriverId->record, m_pDriverId->port);
    }
    m_pDriverId = nullptr;
    fJITConnected = false;
    fConnected = false;
    return false;
}

void CHWInterfaceIOCTLPC::OnDeviceReleased(const CDeviceID* id) {
    if (id == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    const IOCTLDeviceEntryPtr entry = FindIOCTLDevice(id->bus, id->unit);
    if (entry == nullptr)
        return;
    if (entry == m_pDriverId) {
        Disconnect();
        m_pDriverId = nullptr;
    } else if (entry->IsOpen()) {
        CloseEntry(this, entry->record, entry->port);
    }
    EntryList& list = id->bus > 8 ? gFireWireList : gScsiList;
    list.remove(entry);
}

void CHWInterfaceIOCTLPC::RescanDevices() {
    if (!IsIOCTLTransportUsable() && !IsFireWireTransportUsable())
        return;
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    CloseAllDevices(this);
    m_pDriverId = nullptr;
    FindDevices(this, false);
    SelectFirstOpenDevice();
}

bool CHWInterfaceIOCTLPC::RescanAllDevices() {
    CWaitCursorScope waiting;
    try {
        std::lock_guard<std::recursive_mutex> hold(gListLock);
        CloseAllDevices(this);
        m_pDriverId = nullptr;
        FindDevices(this, false);
    } catch (...) {
        return false;
    }
    return true;
}

bool CHWInterfaceIOCTLPC::ReportInquiry() {
    if (IsAppShuttingDown() || m_pDriverId == nullptr)
        return false;
    SendInquiryInfo(m_pDriverId->deviceName);
    return true;
}

void CHWInterfaceIOCTLPC::ListDevices() {
    std::lock_guard<std::recursive_mutex> hold(gListLock);
    for (EntryList* list : {&gFireWireList, &gScsiList})
        for (const IOCTLDeviceEntryPtr& entry : *list)
            TraceLog(eTraceScsi, "%s", DescribeDeviceEntry(*entry, this).c_str());
}

std::string CHWInterfaceIOCTLPC::GetConnectionText() {
    if (m_pDriverId != nullptr && m_pDriverId->IsOpen())
        return DescribeDeviceEntry(*m_pDriverId, this);
    return Text(kUnknownDeviceTextId, "Unknown device\n");
}

std::string CHWInterfaceIOCTLPC::GetDeviceKindText() {
    if (m_pDriverId != nullptr && m_pDriverId->IsOpen() && fJITConnected) {
        if (m_pDriverId->mode == kDeviceModeFireWire)
            return "FireWire IOCtl device";
        if (m_pDriverId->mode == kDeviceModeIoctl)
            return "SCSI IOCtl device";
    }
    return "Unknown device";
}

int CHWInterfaceIOCTLPC::GetDeviceHandle() {
    const IOCTLDeviceEntryPtr entry = FindIOCTLDevice(fDeviceID.bus, fDeviceID.unit);
    return entry != nullptr ? entry->record.hFileHandle : -1;
}

std::int32_t CHWInterfaceIOCTLPC::GetNodeTransferLimit() {
    const IOCTLDeviceEntryPtr entry = FindIOCTLDevice(fDeviceID.bus, fDeviceID.unit);
    if (entry == nullptr || !entry->IsOpen())
        return 0;
    return ::GetNodeTransferLimit(entry->record.hFileHandle);
}
