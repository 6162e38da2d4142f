#include "devices/ScannerIoctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "devices/AspiRequest.h"
#include "devices/CommandNames.h"
#include "devices/FirmwareUploadFlag.h"
#include "devices/DeviceIoControlClient.h"
#include "devices/ScsiReplies.h"
#include "platform/ScsiGenericPort.h"
#include "tables/MakerIds.h"

namespace {

std::recursive_mutex gRequestLock;
thread_local int tPortError = 0;

constexpr std::uint8_t kScsiScanDataIn = 0x40;
constexpr std::uint8_t kScsiScanDataOut = 0x80;
constexpr std::uint8_t kReadExtOpcode = 0x28;

// Error boxes only on the old systems that had no other way to report.
bool ShowErrorBoxes() {
    static const bool show = !IsWindowsXPOrLater() && !Is64BitWindows();
    return show;
}

void ErrorBox(const char* text) {
    if (ShowErrorBoxes())
        ShowSystemErrorMessage(text, nullptr);
}

bool IsLostError(int error) {
    return error == ENODEV || error == ENXIO || error == ETIMEDOUT;
}

// Traces what a failed node call means for the device behind it.
void TraceNodeError(const std::string& portName, int error) {
    if (error == EACCES || error == EPERM)
        TraceLog(eTraceScsi, "ERROR! %s: permission denied (no read and write access to the node)",
                 portName.c_str());
    else if (error == ETIMEDOUT)
        TraceLog(eTraceScsi, "ERROR! %s: the device did not answer in time, device lost", portName.c_str());
    else if (IsLostError(error))
        TraceLog(eTraceScsi, "ERROR! %s: the device has gone (err:%d), device lost", portName.c_str(), error);
}

int OpenNode(const std::string& portName) {
    errno = 0;
    const int fd = OpenDevicePort(portName);
    tPortError = fd < 0 ? (errno != 0 ? errno : EIO) : 0;
    return fd;
}

std::uint32_t ByteSum(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += bytes[i];
    return sum;
}

void TraceCommand(const ScannerPortRecord& record) {
    const SScsiScanCmd& srb = record.Srb;
    std::string line = std::string("Cdb: ") + GetCommandName(srb.cdb[0]);
    char part[32];
    for (int i = 0; i < 10; ++i) {
        if (srb.cdb[i] == 0)
            continue;
        std::snprintf(part, sizeof part, "[%i]:%i ", i, srb.cdb[i]);
        line += part;
    }
    line += record.async ? " Async command:YES" : " Async command:NO";
    TraceLog(eTraceScsi, "%s", line.c_str());
    std::uint8_t image[kScsiScanCmdWireSize];
    WriteScsiScanCmd(srb, image);
    const std::uint32_t dataSum =
        srb.transferLength < 200 && record.data != nullptr ? ByteSum(record.data, srb.transferLength) : 0;
    TraceLog(eTraceScsi, "Size InBuf: %u InCheckSum: %u Size OutBuf: %u OutCheckSum: %u",
             kScsiScanCmdWireSize, ByteSum(image, sizeof image), srb.transferLength, dataSum);
}

// A good data-in request that brought fewer bytes than asked for. A READ(10) whose data begins
// with the no-data marker is the device saying "nothing yet"; any other short READ(10) lost image
// data and fails.
bool ShortTransferFails(const ScannerPortRecord& record, std::uint32_t returned) {
    const SScsiScanCmd& srb = record.Srb;
    const std::uint8_t status = record.SrbStatus & 0x3F;
    if (returned == srb.transferLength || srb.srbFlags != kScsiScanDataIn ||
        (status != kSrbStatusSuccess && status != kSrbStatusDataOverrun))
        return false;
    if (srb.cdb[0] != kReadExtOpcode) {
        TraceLog(eTraceScsi, "ERROR! SYNC 2.pae->Srb.TransferLength:%d != returned:%d!!! lastError:%d\n",
                 static_cast<int>(srb.transferLength), static_cast<int>(returned), 0);
        return false;
    }
    const bool marker =
        returned >= 2 && record.data != nullptr && record.data[0] == 0xFF && record.data[1] == 0xFF;
    if (marker)
        return false;
    TraceLog(eTraceScsi, "ERROR! SYNC 1.pae->Srb.TransferLength:%d != returned:%d!!! lastError:%d\n",
             static_cast<int>(srb.transferLength), static_cast<int>(returned), 0);
    return true;
}

// Records what a failed request call means; true when it failed.
bool NoteRequestError(ScannerPortRecord& record, int error) {
    tPortError = error;
    if (error == 0)
        return false;
    TraceLog(eTraceScsi, "ERROR! IOCTL_ExecuteScsiRequest hmm.. lastError:%d", error);
    char text[128];
    std::snprintf(text, sizeof text, "%s Cdb[0]:%x lastErr:%d", "IOCTL_ExecuteScsiRequest", record.Srb.cdb[0],
                  error);
    TraceLog(eTraceScsi, "%s", text);
    ErrorBox(text);
    if (error == EPERM)
        // The node is open, so this is the kernel's command filter: it passes vendor opcodes
        // only to scanner nodes or to a process with CAP_SYS_RAWIO.
        TraceLog(eTraceScsi,
                 "ERROR! %s: the kernel refused opcode 0x%02X (EPERM: not a scanner node and no "
                 "CAP_SYS_RAWIO), command failed",
                 record.portName.c_str(), record.Srb.cdb[0]);
    else
        TraceNodeError(record.portName, error);
    if (IsLostError(error))
        record.lostError = error;
    return true;
}

} // namespace

std::string ScannerPortName(int number) {
    return kScannerPortPrefix + std::to_string(number);
}

void InitPortRecord(ScannerPortRecord& record) {
    record.Srb = SScsiScanCmd();
    record.SrbStatus = 0;
    record.data = nullptr;
    std::memset(record.sense, 0, sizeof record.sense);
    record.hFileHandle = -1;
    record.overlapped = SDevicePortAsync();
    record.async = false;
    record.portName.clear();
    record.lostError = 0;
}

bool CheckInquiryVendor(const std::uint8_t* inquiry, std::size_t length, std::string& scannerName,
                        const std::string& adapterName) {
    if (!IsSupportedMakerInquiry(std::span<const std::uint8_t>(inquiry, length)))
        return false;
    scannerName = InquiryDeviceName(inquiry, length);
    TraceLog(eTraceScsi, "CheckInquiryVendor: adapter_name:%s scanner_name:%s", adapterName.c_str(),
             scannerName.c_str());
    return true;
}

bool IOCTL_FindDevices(int& isNotScsi, SScsiScanInfo* info, const std::string& portName,
                       std::string& scannerName) {
    if (IsDeviceLoggingEnabled())
        TraceLog(eTraceScsi, "0.IOCTL_FindDevices - calling CreateFile on port now :%s", portName.c_str());
    const int fd = OpenNode(portName);
    if (fd < 0) {
        const int error = tPortError;
        // No node: no device on this port, which is no error.
        if (error == ENOENT)
            return false;
        TraceNodeError(portName, error);
        TraceLog(eTraceScsi,
                 "ERROR! 1b.IOCTL_FindDevices - Failure CreateFile (FILE_SHARE_READ only) handle :%s err:%d",
                 portName.c_str(), error);
        tPortError = error;
        return false;
    }

    SScsiScanInfo localInfo;
    SScsiScanInfo& scsiInfo = info != nullptr ? *info : localInfo;
    scsiInfo = SScsiScanInfo();
    std::uint32_t returned = 0;
    const bool infoOk = DeviceIoControlEx(nullptr, fd, portName, kIoctlScsiScanGetInfo, nullptr, 0, &scsiInfo,
                                          sizeof scsiInfo, &returned, false) &&
                        returned == sizeof scsiInfo;
    isNotScsi = infoOk ? 0 : 1;

    std::uint8_t data[kInquiryProbeLength] = {};
    std::uint8_t sense[32] = {};
    std::uint8_t status = 0;
    SScsiScanCmd command;
    command.size = kScsiScanCmdWireSize;
    command.srbFlags = kScsiScanDataIn;
    command.cdbLength = 6;
    command.senseLength = kAspiSenseLength;
    command.transferLength = kInquiryProbeLength;
    command.cdb[0] = 0x12;
    command.cdb[4] = kInquiryProbeLength;
    command.srbStatus = &status;
    command.senseBuffer = sense;
    returned = 0;
    const bool inquiryOk = DeviceIoControlEx(nullptr, fd, portName, kIoctlScsiScanCmd, &command,
                                             kScsiScanCmdWireSize, data, sizeof data, &returned, false);
    const int inquiryError = inquiryOk ? 0 : static_cast<int>(GetLastDeviceIoError());

    CloseDevicePort(fd);
    if (IsDeviceLoggingEnabled())
        TraceLog(eTraceScsi, "IOCTL_FindDevices -  closing handle succeeded :%s err:%d", portName.c_str(), 0);

    if (!inquiryOk || (status & 0x3F) != kSrbStatusSuccess) {
        TraceNodeError(portName, inquiryError);
        TraceLog(
            eTraceScsi,
            "ERROR! 2.IOCTL_FindDevices- DeviceIoControl(IOCTL_SCSISCAN_CMD) Failure! adapter_name:%s err:%d",
            portName.c_str(), inquiryError);
        tPortError = inquiryError != 0 ? inquiryError : EIO;
        return false;
    }
    tPortError = 0;

    // Only the bytes that arrived are looked at.
    const std::size_t length = std::min<std::size_t>(returned, sizeof data);
    if (IsSupportedMakerInquiry(std::span<const std::uint8_t>(data, length)) &&
        (!infoOk || scsiInfo.lun == 0)) {
        scannerName = InquiryDeviceName(data, length);
        TraceLog(eTraceScsi,
                 "IOCTL_FindDevices- Inquiry OK: found device (scsi_info.Lun == 0): adapter_name:%s "
                 "scanner_name:%s",
                 portName.c_str(), scannerName.c_str());
        return true;
    }
    const SInquiryText text = ReadInquiryText(data, length);
    TraceLog(eTraceScsi, "IOCTL_FindDevices- accepted vendors: %s %s %s %s", kMakerIdCameraBack,
             kMakerIdFormerName, kMakerIdLeica, kMakerIdShortName);
    TraceLog(eTraceScsi, "IOCTL_FindDevices- not accepted: vendor:%s Lun:%d port:%s inquiry:%s%s%s",
             text.vendor.c_str(), scsiInfo.lun, portName.c_str(), text.vendor.c_str(), text.product.c_str(),
             text.revision.c_str());
    return false;
}

bool FindDevicesOnPort(int number, SScsiScanInfo* info) {
    int isNotScsi = 0;
    std::string name;
    return IOCTL_FindDevices(isNotScsi, info, ScannerPortName(number), name);
}

bool IOCTL_InitDevice(const std::string& portName, ScannerPortRecord& record) {
    if (record.hFileHandle >= 0) {
        TraceLog(eTraceScsi, "ERROR! 0.IOCTL_InitDevice - ae.hFileHandle NOT NULL :%s", portName.c_str());
        CloseDevicePort(record.hFileHandle);
        TraceLog(eTraceScsi, "0a.IOCTL_InitDevice - closing ae.hFileHandle succeeded :%s err:%d",
                 portName.c_str(), 0);
        record.hFileHandle = -1;
    }
    record.overlapped = SDevicePortAsync();
    record.portName = portName;
    record.lostError = 0;
    TraceLog(eTraceScsi, "0a.IOCTL_InitDevice - calling CreateFile on port now :%s", portName.c_str());
    const int fd = OpenNode(portName);
    if (fd >= 0) {
        record.hFileHandle = fd;
        return true;
    }
    if (tPortError == ENOENT)
        return false;
    TraceNodeError(portName, tPortError);
    TraceLog(eTraceScsi, "ERROR! 1.IOCTL_InitDevice - Failure! CreateFile handle :%s err:%d",
             portName.c_str(), tPortError);
    return false;
}

bool OpenPort(ScannerPortRecord& record, int number) {
    return IOCTL_InitDevice(ScannerPortName(number), record);
}

bool IOCTL_TermDevice(int number, ScannerPortRecord& record) {
    if (record.hFileHandle < 0) {
        TraceLog(eTraceScsi, "2.IOCTL_TermDevice - handle is NULL no:%d addr:%p", number,
                 static_cast<void*>(&record));
        return false;
    }
    CloseDevicePort(record.hFileHandle);
    TraceLog(eTraceScsi, "1.IOCTL_TermDevice - succeeded closing handle no:%d addr:%p", number,
             static_cast<void*>(&record));
    record.hFileHandle = -1;
    record.overlapped = SDevicePortAsync();
    return true;
}

bool IOCTL_GetDeviceInfo(SScsiScanInfo& info, ScannerPortRecord& record) {
    if (record.hFileHandle < 0)
        return false;
    info = SScsiScanInfo();
    std::uint32_t returned = 0;
    return DeviceIoControlEx(nullptr, record.hFileHandle, record.portName, kIoctlScsiScanGetInfo, nullptr, 0,
                             &info, sizeof info, &returned, false);
}

void BuildScsiScanCommand(ScannerPortRecord& record, SSrbExecScsiCmd& block) {
    SScsiScanCmd& srb = record.Srb;
    srb = SScsiScanCmd();
    srb.size = kScsiScanCmdWireSize;
    const std::uint8_t direction = block.SRB_Flags & (kSrbDirIn | kSrbDirOut);
    srb.srbFlags = direction == kSrbDirIn ? kScsiScanDataIn : direction == kSrbDirOut ? kScsiScanDataOut : 0;
    srb.cdbLength = std::min<std::uint8_t>(block.SRB_CDBLen, sizeof srb.cdb);
    srb.senseLength = std::min<std::uint8_t>(block.SRB_SenseLen, sizeof record.sense);
    srb.transferLength = block.SRB_BufLen;
    std::memcpy(srb.cdb, block.CDBByte, sizeof srb.cdb);
    record.SrbStatus = 0;
    srb.srbStatus = &record.SrbStatus;
    std::memset(record.sense, 0, sizeof record.sense);
    srb.senseBuffer = record.sense;
    record.data = block.SRB_BufPointer;
    record.returned = -1;
}

bool IOCTL_ExecuteScsiRequest(ScannerPortRecord& record) {
    if (record.hFileHandle < 0)
        return true;
    // While the firmware dialog uploads a package it owns the device: no lock, no trace.
    const bool firmware = IsFirmwareUploadActive();
    std::unique_lock<std::recursive_mutex> hold(gRequestLock, std::defer_lock);
    if (!firmware)
        hold.lock();
    if (!firmware && IsDeviceLoggingEnabled())
        TraceCommand(record);

    const std::uint32_t length = record.Srb.transferLength;
    // Asynchronous requests start on the node and end in IOCTL_CompleteRequest; through the local
    // server they run to their end here.
    if (record.async && GetExistingDeviceIoControlClient() == nullptr) {
        const int error =
            StartDevicePortRequest(record.hFileHandle, record.Srb, record.data, record.overlapped);
        return NoteRequestError(record, error);
    }
    record.overlapped.pending = false;
    std::uint32_t returned = 0;
    const bool ok =
        DeviceIoControlEx(nullptr, record.hFileHandle, record.portName, kIoctlScsiScanCmd, &record.Srb,
                          kScsiScanCmdWireSize, record.data, length, &returned, false);
    if (!ok)
        return NoteRequestError(record, static_cast<int>(GetLastDeviceIoError()));
    tPortError = 0;
    record.returned = static_cast<std::int32_t>(returned);
    return ShortTransferFails(record, returned);
}

void IOCTL_IOCTL2Aspi(SSrbExecScsiCmd& block, ScannerPortRecord& record, bool failed) {
    const std::uint8_t status = record.SrbStatus;
    block.DataInCount = record.Srb.srbFlags == kScsiScanDataIn ? record.returned : -1;
    if (failed) {
        block.SRB_Status = kSrbFailed;
        TraceLog(eTraceScsi, "ERROR! IOCTL_IOCTL2Aspi pae->SrbStatus returned :%d bad cc code", status);
        return;
    }
    // Sense that came with the request outranks its success bits (0x92 is a check condition).
    if ((status & kSrbStatusAutosenseValid) != 0 && (status & 0x3F) != kSrbStatusPending) {
        block.SRB_Status = kSrbError;
        block.SRB_TargStat = 2;
        TraceLog(eTraceScsi, "IOCTL_IOCTL2Aspi pae->SrbStatus & SRB_STATUS_AUTOSENSE_VALID returned TRUE");
        const std::size_t count =
            std::min<std::size_t>({record.Srb.senseLength, sizeof record.sense, sizeof block.SenseArea});
        std::memcpy(block.SenseArea, record.sense, count);
        return;
    }
    switch (status & 0x3F) {
    case kSrbStatusPending:
        block.SRB_Status = kSrbPending;
        TraceLog(eTraceScsi, "IOCTL_IOCTL2Aspi pae->SrbStatus returned SRB_STATUS_PENDING");
        return;
    case kSrbStatusSuccess:
    case kSrbStatusDataOverrun:
        block.SRB_Status = kSrbComplete;
        block.SRB_TargStat = 0;
        TraceLog(eTraceScsi, "IOCTL_IOCTL2Aspi pae->SrbStatus returned SRB_STATUS_SUCCESS");
        return;
    case kSrbStatusBusy:
        block.SRB_Status = kSrbError;
        block.SRB_TargStat = 8;
        TraceLog(eTraceScsi, "ERROR! IOCTL_IOCTL2Aspi pae->SrbStatus returned SRB_STATUS_BUSY");
        return;
    default:
        break;
    }
    block.SRB_Status = kSrbError;
    block.SRB_TargStat = status;
    TraceLog(eTraceScsi, "ERROR! IOCTL_IOCTL2Aspi pae->SrbStatus returned :%d", status);
}

std::int32_t SubmitRequest(ScannerPortRecord& record, SSrbExecScsiCmd& block) {
    if (block.SRB_Cmd != kSrbCmdExecScsi) {
        block.SRB_Status = kSrbInvalidCommand;
        return 0;
    }
    BuildScsiScanCommand(record, block);
    const bool failed = IOCTL_ExecuteScsiRequest(record);
    IOCTL_IOCTL2Aspi(block, record, failed);
    // A request that is still running shows it by its pending status.
    if (!failed && record.async && record.overlapped.pending)
        block.SRB_Status = kSrbPending;
    return record.lostError != 0 ? -1 : 0;
}

int IOCTL_CompleteRequest(ScannerPortRecord& record, SSrbExecScsiCmd& block) {
    if (record.lostError != 0)
        return -1;
    if (!record.overlapped.pending)
        return block.SRB_Status != kSrbPending ? 1 : 0;
    std::uint32_t returned = 0;
    const int error = TakeDevicePortResult(record.hFileHandle, record.overlapped, 0, &returned);
    if (error == EINPROGRESS)
        return 0;
    bool failed = NoteRequestError(record, error);
    if (!failed) {
        record.returned = static_cast<std::int32_t>(returned);
        failed = ShortTransferFails(record, returned);
    }
    IOCTL_IOCTL2Aspi(block, record, failed);
    return record.lostError != 0 ? -1 : 1;
}

int BusReset(int handle, bool close) {
    int error = 0;
    if (handle >= 0) {
        std::uint32_t input = 0;
        std::uint32_t returned = 0;
        error = DevicePortControl(handle, kIoctlBusReset, &input, sizeof input, nullptr, 0, &returned);
        TraceLog(eTraceScsi, "Error = 0x%x\r\n", static_cast<unsigned>(error));
        if (close)
            CloseDevicePort(handle);
    } else {
        error = EBADF;
    }
    TraceLog(eTraceScsi, "Exit BusReset = %d\r\n", error);
    return error;
}

int BusResetPort(const std::string& portName) {
    const int fd = OpenNode(portName);
    if (fd < 0)
        return tPortError;
    return BusReset(fd, true);
}

int GetLastPortError() {
    return tPortError;
}

void InitIOCTLLock() {
    SetDevicePortControl(&ScsiGenericPortControl);
}
