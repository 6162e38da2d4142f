#include "platform/ScsiGenericPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <linux/fs.h>
#include <scsi/sg.h>

#include "platform/DevicePort.h"
#include "platform/NodeIo.h"
#include "platform/ScsiGenericList.h"

namespace {

// Host statuses of the SCSI midlayer.
constexpr unsigned kDidNoConnect = 0x01;
constexpr unsigned kDidBusBusy = 0x02;
constexpr unsigned kDidTimeOut = 0x03;
constexpr unsigned kDidBadTarget = 0x04;
constexpr unsigned kDidSoftError = 0x0B;
constexpr unsigned kDidImmRetry = 0x0C;
constexpr unsigned kDidRequeue = 0x0D;
constexpr unsigned kDriverTimeout = 0x06;

// SAM status bytes.
constexpr unsigned kStatusCheckCondition = 0x02;
constexpr unsigned kStatusBusy = 0x08;
constexpr unsigned kStatusTaskSetFull = 0x28;

constexpr std::uint8_t kSrbFlagsDataIn = 0x40;
constexpr std::uint8_t kSrbFlagsDataOut = 0x80;

static_assert(sizeof(sg_io_hdr) <= sizeof(SDevicePortAsync::state));

std::mutex gRootLock;
std::string gSysfsRoot = "/sys";

int Errno() {
    return errno != 0 ? errno : EIO;
}

void WriteOutcome(SScsiScanCmd& command, const sg_io_hdr& header, std::uint32_t* bytesReturned,
                  const SScsiOutcome& outcome) {
    if (command.srbStatus != nullptr)
        *command.srbStatus = outcome.requestStatus;
    // Sense bytes the device did not write stay zero.
    if (command.senseBuffer != nullptr && header.sb_len_wr < command.senseLength)
        std::memset(command.senseBuffer + header.sb_len_wr, 0, command.senseLength - header.sb_len_wr);
    if (bytesReturned != nullptr)
        *bytesReturned = outcome.bytes;
}

int ExecuteCommand(int fd, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                   std::uint32_t* bytesReturned) {
    if (in == nullptr || inSize != kScsiScanCmdWireSize)
        return EINVAL;
    auto& command = *static_cast<SScsiScanCmd*>(in);
    if (command.transferLength > outSize || (command.transferLength != 0 && out == nullptr))
        return EINVAL;
    sg_io_hdr header;
    BuildSgIoHeader(command, out, header);
    errno = 0;
    if (GetNodeIo().Ioctl(fd, SG_IO, &header) != 0)
        return Errno();
    const SScsiOutcome outcome = MapSgIoOutcome(header);
    if (outcome.error != 0)
        return outcome.error;
    WriteOutcome(command, header, bytesReturned, outcome);
    return 0;
}

int GetInfo(int fd, void* out, std::uint32_t outSize, std::uint32_t* bytesReturned) {
    if (out == nullptr || outSize < sizeof(SScsiScanInfo))
        return EINVAL;
    sg_scsi_id id{};
    errno = 0;
    if (GetNodeIo().Ioctl(fd, SG_GET_SCSI_ID, &id) != 0)
        return Errno();
    const std::vector<SScsiHost> hosts = ListScsiHosts(GetScsiSysfsRoot());
    const int index = IndexOfScsiHost(hosts, id.host_no);
    if (index < 0 || index > 255)
        return ENODEV;
    // A device behind a FireWire host does not answer the info request.
    if (AttachmentOfHostDriver(hosts[static_cast<std::size_t>(index)].procName) == EScsiAttachment::eFireWire)
        return ENOTTY;
    SScsiScanInfo info;
    info.portNumber = static_cast<std::uint8_t>(index);
    info.pathId = static_cast<std::uint8_t>(id.channel);
    info.targetId = static_cast<std::uint8_t>(id.scsi_id);
    info.lun = static_cast<std::uint8_t>(id.lun);
    const std::string name = hosts[static_cast<std::size_t>(index)].procName;
    std::memcpy(info.adapterName, name.data(), std::min(name.size(), sizeof info.adapterName - 1));
    std::memcpy(out, &info, sizeof info);
    if (bytesReturned != nullptr)
        *bytesReturned = sizeof info;
    return 0;
}

int BusReset(int fd) {
    int value = SG_SCSI_RESET_BUS;
    errno = 0;
    return GetNodeIo().Ioctl(fd, SG_SCSI_RESET, &value) != 0 ? Errno() : 0;
}

} // namespace

void BuildSgIoHeader(const SScsiScanCmd& command, void* data, sg_io_hdr& header) {
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    if (command.srbFlags == kSrbFlagsDataIn)
        header.dxfer_direction = SG_DXFER_FROM_DEV;
    else if (command.srbFlags == kSrbFlagsDataOut)
        header.dxfer_direction = SG_DXFER_TO_DEV;
    else
        header.dxfer_direction = SG_DXFER_NONE;
    header.cmd_len = std::min<std::uint8_t>(command.cdbLength, sizeof command.cdb);
    header.cmdp = const_cast<unsigned char*>(command.cdb);
    header.mx_sb_len = command.senseBuffer != nullptr ? command.senseLength : 0;
    header.sbp = command.senseBuffer;
    if (header.dxfer_direction != SG_DXFER_NONE) {
        header.dxfer_len = command.transferLength;
        header.dxferp = data;
    }
    header.timeout = kScsiRequestTimeoutMs;
}

SScsiOutcome MapSgIoOutcome(const sg_io_hdr& header) {
    SScsiOutcome outcome;
    const unsigned host = header.host_status;
    if (host == kDidTimeOut || (header.driver_status & 0x0F) == kDriverTimeout) {
        outcome.error = ETIMEDOUT;
        return outcome;
    }
    if (host == kDidNoConnect || host == kDidBadTarget) {
        outcome.error = ENODEV;
        return outcome;
    }
    // A residual outside the transfer leaves nothing that can be trusted.
    if (header.resid >= 0 && static_cast<unsigned>(header.resid) <= header.dxfer_len)
        outcome.bytes = header.dxfer_len - static_cast<unsigned>(header.resid);
    const unsigned status = header.status & 0xFE;
    if (status == kStatusCheckCondition)
        outcome.requestStatus =
            header.sb_len_wr > 0 ? kSrbStatusAutosenseValid | kSrbStatusError : kSrbStatusError;
    else if (status == kStatusBusy || status == kStatusTaskSetFull)
        outcome.requestStatus = kSrbStatusBusy;
    else if (status != 0)
        outcome.requestStatus = kSrbStatusError;
    else if (host == kDidBusBusy || host == kDidSoftError || host == kDidImmRetry || host == kDidRequeue)
        outcome.requestStatus = kSrbStatusBusy;
    else if (host != 0)
        outcome.requestStatus = kSrbStatusError;
    else
        outcome.requestStatus = kSrbStatusSuccess;
    return outcome;
}

int ScsiGenericPortControl(int fd, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                           std::uint32_t outSize, std::uint32_t* bytesReturned) {
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    switch (code) {
    case kIoctlScsiScanCmd:
        return ExecuteCommand(fd, in, inSize, out, outSize, bytesReturned);
    case kIoctlScsiScanGetInfo:
        return GetInfo(fd, out, outSize, bytesReturned);
    case kIoctlBusReset:
        return BusReset(fd);
    default:
        return EINVAL;
    }
}

int StartDevicePortRequest(int fd, SScsiScanCmd& command, void* data, SDevicePortAsync& request) {
    auto& header = *reinterpret_cast<sg_io_hdr*>(request.state);
    BuildSgIoHeader(command, data, header);
    request.command = &command;
    request.pending = false;
    errno = 0;
    const ssize_t written = GetNodeIo().Write(fd, &header, sizeof header);
    if (written != static_cast<ssize_t>(sizeof header))
        return written < 0 ? Errno() : EIO;
    request.pending = true;
    return 0;
}

int TakeDevicePortResult(int fd, SDevicePortAsync& request, int timeoutMs, std::uint32_t* bytesReturned) {
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (!request.pending || request.command == nullptr)
        return EINVAL;
    CNodeIo& io = GetNodeIo();
    errno = 0;
    const int ready = io.PollReadable(fd, timeoutMs);
    if (ready == 0)
        return EINPROGRESS;
    request.pending = false;
    if (ready < 0)
        return Errno();
    auto& header = *reinterpret_cast<sg_io_hdr*>(request.state);
    errno = 0;
    if (io.Read(fd, &header, sizeof header) != static_cast<ssize_t>(sizeof header))
        return Errno();
    const SScsiOutcome outcome = MapSgIoOutcome(header);
    if (outcome.error != 0)
        return outcome.error;
    WriteOutcome(*request.command, header, bytesReturned, outcome);
    return 0;
}

std::int32_t GetNodeTransferLimit(int fd) {
    int bytes = 0;
    if (GetNodeIo().Ioctl(fd, BLKSECTGET, &bytes) != 0 || bytes <= 0)
        return 0;
    return bytes;
}

void SetScsiSysfsRoot(const std::string& root) {
    std::lock_guard<std::mutex> hold(gRootLock);
    gSysfsRoot = root.empty() ? "/sys" : root;
}

std::string GetScsiSysfsRoot() {
    std::lock_guard<std::mutex> hold(gRootLock);
    return gSysfsRoot;
}
