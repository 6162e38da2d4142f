#include "devices/HWInterfaceSCSIPC.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "devices/CommandNames.h"
#include "devices/DeviceIoControlClient.h"
#include "devices/LocalServerManager.h"
#include "devices/ScsiReplies.h"
#include "platform/DevicePort.h"
#include "platform/ScsiGenericList.h"
#include "platform/ScsiGenericPort.h"

namespace {

constexpr unsigned kAspiMessageId = 41572;
constexpr unsigned kTransferSizeTextId = 41573;
constexpr std::int32_t kMaxTransfer32 = 2048000;
constexpr std::int32_t kMaxTransfer64 = 1024000;

// The process-wide state of the host adapter layer. Set up on first use; guarded so that
// interfaces built on several threads agree.
std::mutex gStateLock;
int gTransportMask = 0;
std::string gWindowsName;
int gWindowsId = 0;
bool gAspiLoaded = false;
std::uint8_t gHostAdapterCount = 0;
std::int16_t gAspiUsers = 0;
std::atomic<CHWInterfaceSCSIPC*> gLastInterface{nullptr};

int VersionId() {
    std::lock_guard<std::mutex> hold(gStateLock);
    return gWindowsId;
}

} // namespace

int TransportMaskForVersion(int versionId) {
    static constexpr int kMasks[12] = {0, 1, 7, 7, 1, 1, 5, 7, 0, 7, 7, 7};
    return versionId >= 0 && versionId < 12 ? kMasks[versionId] : 0;
}

void DetectTransports() {
    std::string name;
    int id = 0;
    {
        std::lock_guard<std::mutex> hold(gStateLock);
        if (gTransportMask != 0)
            return;
    }
    GetWindowsVersion(name, id);
    std::lock_guard<std::mutex> hold(gStateLock);
    if (gTransportMask != 0)
        return;
    gWindowsName = name;
    gWindowsId = id;
    gTransportMask = TransportMaskForVersion(id);
}

int GetTransportMask() {
    std::lock_guard<std::mutex> hold(gStateLock);
    return gTransportMask;
}

bool IsIOCTLTransportUsable() {
    const int id = VersionId();
    return (GetTransportMask() & kTransportMaskIoctl) != 0 &&
           (id == 2 || id == 3 || id == 7 || id == 9 || id == 10 || id == 11);
}

bool IsFireWireTransportUsable() {
    const int id = VersionId();
    return (GetTransportMask() & kTransportMaskFireWire) != 0 && id >= 2 && id <= 11 && id != 4 && id != 5 &&
           id != 8;
}

bool IsAspiNeeded() {
    return IsWindows98SE() || ((GetTransportMask() & kTransportMaskAspi) != 0 && !IsIOCTLTransportUsable() &&
                               !IsFireWireTransportUsable());
}

bool IsAspiLoaded() {
    std::lock_guard<std::mutex> hold(gStateLock);
    return gAspiLoaded;
}

void FreeAspi() {
    std::lock_guard<std::mutex> hold(gStateLock);
    gAspiLoaded = false;
    gAspiUsers = 0;
}

void ResetTransportState() {
    std::lock_guard<std::mutex> hold(gStateLock);
    gTransportMask = 0;
    gWindowsName.clear();
    gWindowsId = 0;
    gAspiLoaded = false;
    gHostAdapterCount = 0;
    gAspiUsers = 0;
}

bool IsLocalServerMode() {
    return GetExistingDeviceIoControlClient() != nullptr && IsLoggedOnToLocalServer();
}

void SendInquiryInfo(const std::string& text) {
    // Only a server the program has logged on to hears of the device.
    if (text.empty() || !IsLocalServerMode())
        return;
    if (CDeviceIoControlClient* client = GetExistingDeviceIoControlClient())
        client->SendInquiryInfo(text);
}

bool IsExactlyASPIInterface(const CHWInterface* object) {
    return object != nullptr && typeid(*object) == typeid(CHWInterfaceSCSIPC);
}

CHWInterfaceSCSIPC* GetLastAspiInterface() {
    return gLastInterface.load();
}

CHWInterfaceSCSIPC::CHWInterfaceSCSIPC() {
    fDeviceLost = false;
    fCheckSenseOnCompletion = 0;
    fTransferLimitMode = 0;
    InitMaxTransferSize();
    fMaxBus = 0;
    fIgnoreNoDataMarker = false;
    bool load = false;
    {
        std::lock_guard<std::mutex> hold(gStateLock);
        load = gAspiUsers++ == 0;
    }
    if (load && IsAspiNeeded())
        LoadASPI();
    {
        std::lock_guard<std::mutex> hold(gStateLock);
        fMaxBus = static_cast<std::int16_t>(gHostAdapterCount - 1);
        // With no host adapter this interface walks nothing; later ones get bus 0.
        if (gHostAdapterCount == 0)
            gHostAdapterCount = 1;
    }
    fExecSCSICmd = SSrbExecScsiCmd();
    if (!IsLocalServerMode())
        fCompletionEvent = std::make_unique<CAspiCompletion>();
    fMaxUnit = 6;
    fCurrentAsync = false;
    gLastInterface.store(this);
}

CHWInterfaceSCSIPC::~CHWInterfaceSCSIPC() {
    {
        std::lock_guard<std::mutex> hold(gStateLock);
        if (gAspiUsers > 0)
            --gAspiUsers;
    }
    CHWInterfaceSCSIPC* self = this;
    gLastInterface.compare_exchange_strong(self, nullptr);
}

std::int16_t CHWInterfaceSCSIPC::LoadASPI() {
    {
        std::lock_guard<std::mutex> hold(gStateLock);
        if (gAspiLoaded)
            return 0;
    }
    const std::uint32_t info = GetASPI32SupportInfo();
    if (((info >> 8) & 0xFF) == kSrbComplete) {
        {
            std::lock_guard<std::mutex> hold(gStateLock);
            gAspiLoaded = true;
            gHostAdapterCount = static_cast<std::uint8_t>(info & 0xFF);
        }
        RescanDevices();
        return 0;
    }
    if (IsAspiNeeded()) {
        std::string name;
        {
            std::lock_guard<std::mutex> hold(gStateLock);
            name = gWindowsName;
        }
        // The text comes from the language pack: its inserts are filled in by hand, never
        // used as a format.
        std::string text = WideToUtf8String(
            LoadResourceText("The SCSI host adapter layer cannot be used (error %d, %s).", kAspiMessageId));
        if (const auto at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(info));
        for (const char* insert : {"%s", "%S"})
            if (const auto at = text.find(insert); at != std::string::npos) {
                text.replace(at, 2, name);
                break;
            }
        AppMessageBox(Utf8StringToWide(text), MB_ICONERROR);
        GetMessageBoxPresenter().PostQuit(0);
    }
    return 2;
}

bool CHWInterfaceSCSIPC::InitMaxTransferSize() {
    if (CDebugSettings* settings = GetDebugSettings(); settings != nullptr) {
        fMaxTransfer = fTransferLimitMode == 1 ? settings->m_ScannerDebugValue : settings->m_CameraDebugValue;
        return true;
    }
    const std::string text = WideToUtf8String(LoadResourceText("65536", kTransferSizeTextId));
    fMaxTransfer = std::atoi(text.c_str());
    return true;
}

std::int32_t CHWInterfaceSCSIPC::GetNodeTransferLimit() {
    const std::string root = GetScsiSysfsRoot();
    const std::vector<SScsiHost> hosts = ListScsiHosts(root);
    for (const SScsiGenericDevice& device : ListScsiGenericDevices(root)) {
        if (IndexOfScsiHost(hosts, device.host) != fDeviceID.bus || device.target != fDeviceID.unit ||
            device.lun != 0)
            continue;
        const int fd = OpenDevicePort(device.node);
        if (fd < 0)
            return 0;
        const std::int32_t limit = ::GetNodeTransferLimit(fd);
        CloseDevicePort(fd);
        return limit;
    }
    return 0;
}

std::int32_t CHWInterfaceSCSIPC::GetMaxTransferSize() {
    std::int32_t size =
        fTransferLimitMode == 1 ? fMaxTransfer : (Is64BitWindows() ? kMaxTransfer64 : kMaxTransfer32);
    const std::int32_t limit = GetNodeTransferLimit();
    if (limit > 0 && limit < size)
        size = limit;
    return size;
}

std::int16_t CHWInterfaceSCSIPC::BlockStatus() const {
    if (fExecSCSICmd.SRB_Status == kSrbComplete || fExecSCSICmd.SRB_Status == kSrbError)
        return fExecSCSICmd.SRB_TargStat;
    return fExecSCSICmd.SRB_Status;
}

void CHWInterfaceSCSIPC::NoteDataInCount() {
    const SSrbExecScsiCmd& block = fExecSCSICmd;
    if ((block.SRB_Flags & kSrbDirIn) == 0 || block.DataInCount < 0)
        fLastDataInCount = -1;
    else
        fLastDataInCount = std::min<std::int32_t>(block.DataInCount, static_cast<std::int32_t>(block.SRB_BufLen));
}

void CHWInterfaceSCSIPC::MarkLost() {
    TraceLog(eTraceScsi, "ERROR! CHWInterfaceSCSIPC: device Bus:%d Unit:%d lost, every further command fails",
             fDeviceID.bus, fDeviceID.unit);
    Disconnect();
    fDeviceLost = true;
    fCurrentAsync = false;
    fLastStatus = kHwiStatusNoConnection;
}

std::int32_t CHWInterfaceSCSIPC::SendHWCommand(SSrbExecScsiCmd& block, bool) {
    return SendASPI32Command(block);
}

int CHWInterfaceSCSIPC::PollHWCompletion() {
    return PollASPI32Completion(fExecSCSICmd);
}

std::int16_t CHWInterfaceSCSIPC::SendCommand(const std::uint8_t cdb[], std::uint32_t dataLength, void* data,
                                             bool async) {
    if (fCurrentAsync) {
        TraceLog(eTraceScsi, "ERROR! CHWInterfaceSCSIPC::SendCommand Upps! fCurrentAsync is Ready!");
        return kHwiStatusPending;
    }
    if (fDeviceLost)
        return kHwiStatusNoConnection;

    SSrbExecScsiCmd& block = fExecSCSICmd;
    block = SSrbExecScsiCmd();
    block.SRB_Cmd = kSrbCmdExecScsi;
    block.SRB_HaId = static_cast<std::uint8_t>(fDeviceID.bus);
    if (dataLength == 0) {
        block.SRB_Flags = 0;
        TraceLog(eTraceScsi, "SendCommand - SRB_DIR_SCSI(length==0): Direction determined by SCSI");
    } else if (SendsDataOut(cdb)) {
        block.SRB_Flags = kSrbDirOut;
        TraceLog(eTraceScsi, "SendCommand - SRB_DIR_OUT: Transfer from host to SCSI");
    } else {
        block.SRB_Flags = kSrbDirIn;
        TraceLog(eTraceScsi, "SendCommand - SRB_DIR_IN: Transfer from SCSI target to");
    }
    block.SRB_Target = static_cast<std::uint8_t>(fDeviceID.unit);
    block.SRB_BufLen = dataLength;
    block.SRB_BufPointer = static_cast<std::uint8_t*>(data);
    block.SRB_SenseLen = kAspiSenseLength;
    const int group = cdb[0] >> 5;
    block.SRB_CDBLen = group == 0 || group == 6 ? 6 : 10;
    std::memcpy(block.CDBByte, cdb, block.SRB_CDBLen);
    block.SRB_PostProc = async ? fCompletionEvent.get() : nullptr;
    TraceLog(eTraceScsi, async ? "SendCommand - async" : "SendCommand - sync");
    block.SRB_Flags |= kSrbEventNotify;

    fResendRequest.cdb = {};
    std::memcpy(fResendRequest.cdb.data(), cdb, block.SRB_CDBLen);
    fResendRequest.dataLength = dataLength;
    fResendRequest.data = data;
    fResendRequest.async = async;

    fLastDataInCount = -1;
    if (SendHWCommand(block, async) < 0) {
        MarkLost();
        return kHwiStatusNoConnection;
    }

    std::int16_t status = kHwiStatusPending;
    bool marker = false;
    if (async) {
        fCurrentAsync = true;
        fDataReady = false;
    } else {
        // A synchronous request that has not finished when the layer returns never will.
        if (block.SRB_Status == kSrbPending) {
            MarkLost();
            return kHwiStatusNoConnection;
        }
        status = BlockStatus();
        NoteDataInCount();
        if (block.SRB_TargStat == 4)
            TraceLog(eTraceScsi, "ERROR! CHWInterfaceSCSIPC::SendCommand fExecSCSICmd.SRB_TargStat:%d",
                     block.SRB_TargStat);
        if (status == kHwiStatusGood) {
            fLastStatus = kHwiStatusGood;
            marker = CheckNoDataMarker(cdb[0], data);
            if (marker)
                TraceLog(eTraceScsi, "HwiCmd:%s return status code:%s", GetCommandName(cdb[0]),
                         GetStatusText(kHwiStatusBusy).c_str());
        }
        fDataReady = true;
    }
    // The no-data marker of this command keeps its 8.
    if (!marker)
        fLastStatus = status;
    if (status != kHwiStatusGood && status != kHwiStatusPending)
        TraceLog(eTraceScsi, "HwiCmd:%s return status code:%s", GetCommandName(cdb[0]),
                 GetStatusText(status).c_str());
    if (!async)
        CheckSense();
    return fDeviceLost ? kHwiStatusNoConnection : status;
}

bool CHWInterfaceSCSIPC::DataReady() {
    if (!fCurrentAsync || fDataReady)
        return fDataReady;
    TraceLog(eTraceScsi, "DataReady - WaitForSingleObject check fCompletionEvent");
    const int result = PollHWCompletion();
    if (result == 0) {
        TraceLog(eTraceScsi, "DataReady - NOT READY waitRes:%u", 258u);
        fDataReady = false;
        return false;
    }
    if (result < 0) {
        // The command ended with the device: it reports -1, and so does every later one.
        MarkLost();
        fDataReady = true;
        FireCompletion();
        return true;
    }
    fDataReady = OnAsyncDataArrivial();
    if (fDataReady)
        FireCompletion();
    return fDataReady;
}

bool CHWInterfaceSCSIPC::OnAsyncDataArrivial() {
    TraceLog(eTraceScsi, "CHWInterfaceSCSIPC::OnAsyncDataArrivial: DataReady - ok ResetEvent");
    fLastStatus = BlockStatus();
    NoteDataInCount();
    if (fLastStatus == kHwiStatusGood)
        CheckNoDataMarker(fExecSCSICmd.CDBByte[0], fExecSCSICmd.SRB_BufPointer);
    TraceLog(eTraceScsi,
             "CHWInterfaceSCSIPC::DataReady data is ready: async:%d fExecSCSICmd.SRB_Status:%d "
             "fExecSCSICmd.SRB_TargStat:%d readDataBusy:%d",
             fCurrentAsync ? 1 : 0, fExecSCSICmd.SRB_Status, fExecSCSICmd.SRB_TargStat,
             fLastStatus == kHwiStatusBusy ? 1 : 0);
    fCurrentAsync = false;
    CheckSense();
    return true;
}

bool CHWInterfaceSCSIPC::CompleteAsyncRequest() {
    if (!fCurrentAsync || fDataReady || !IsLocalServerMode())
        return false;
    fCurrentAsync = false;
    fDataReady = OnAsyncDataArrivial();
    return fDataReady;
}

bool CHWInterfaceSCSIPC::IsNoDataMarker() {
    return fExecSCSICmd.CDBByte[0] == 0x28 && fExecSCSICmd.SRB_BufLen > 2 &&
           fExecSCSICmd.SRB_BufPointer != nullptr && fExecSCSICmd.SRB_BufPointer[0] == 0xFF &&
           fExecSCSICmd.SRB_BufPointer[1] == 0xFF;
}

std::string CHWInterfaceSCSIPC::GetConnectionText() {
    return FormatUtf8("Bus:%i Unit:%i prot:%s\n", fDeviceID.bus, fDeviceID.unit, "ASPI");
}

std::string CHWInterfaceSCSIPC::GetDeviceKindText() {
    return IsAspiLoaded() ? "SCSI ASPI32 device" : "Unknown device";
}

std::int16_t CHWInterfaceSCSIPC::Resend() {
    if (fDeviceLost)
        return kHwiStatusNoConnection;
    fExecSCSICmd.SRB_Status = kSrbPending;
    fExecSCSICmd.SRB_PostProc = fCompletionEvent.get();
    if (SendHWCommand(fExecSCSICmd, true) < 0) {
        MarkLost();
        return kHwiStatusNoConnection;
    }
    TraceLog(eTraceScsi, "CHWInterfaceSCSIPC::Resend");
    fCurrentAsync = true;
    fDataReady = false;
    return 0;
}

void CHWInterfaceSCSIPC::CheckSense() {
    if (fLastStatus != kHwiStatusCheckCondition)
        return;
    const std::size_t length =
        std::min<std::size_t>(fExecSCSICmd.SRB_SenseLen, sizeof fExecSCSICmd.SenseArea);
    const std::uint32_t code = SenseCodeFromSense(fExecSCSICmd.SenseArea, length);
    TraceLog(eTraceScsi, "ERROR! CHWInterfaceSCSIPC::CheckSense status:%s error:%u",
             GetStatusText(kHwiStatusCheckCondition).c_str(), code);
    // Sense data of no known format says nothing a caller could act on.
    SSenseInfo info;
    if (ParseSenseData(fExecSCSICmd.SenseArea, length, info))
        AddSenseCode(code);
}

bool CHWInterfaceSCSIPC::ReleaseDevice(const CDeviceID* id) {
    if (!fConnected || id == nullptr || id->bus != fDeviceID.bus || id->unit != fDeviceID.unit)
        return false;
    fConnected = false;
    OnDeviceReleased(id);
    return true;
}
