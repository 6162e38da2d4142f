#include "devicelink/SCSIScanDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devicelink/LinkResult.h"
#include "platform/ScsiGenericPort.h"

namespace IOCTL {

namespace {

constexpr std::uint32_t kSrbFlagsDataIn = 0x40;
constexpr std::uint32_t kSrbFlagsDataOut = 0x80;

// The result of a finished request: its request status, or the node's error.
std::int32_t RequestResult(int error, std::uint8_t srbStatus) {
    if (error == ETIMEDOUT)
        return kScanCommandTimeout;
    if (error != 0)
        return ResultFromSystemError(error);
    return ScanStatusResult(srbStatus);
}

} // namespace

SCSIScanDevice::~SCSIScanDevice() {
    CloseDevice();
}

std::int32_t SCSIScanDevice::IsDeviceOpen() {
    return m_fd >= 0 ? 0 : kScanDeviceNotOpen;
}

std::int32_t SCSIScanDevice::OpenDevice(int number, bool overlapped) {
    if (m_fd >= 0)
        return kScanAlreadyOpen;
    char path[80];
    std::snprintf(path, sizeof path, "/dev/sg%d", number);
    errno = 0;
    const int fd = OpenDevicePort(path);
    if (fd < 0)
        return ResultFromSystemError(errno != 0 ? errno : ENODEV);
    m_fd = fd;
    m_overlappedOpen = overlapped;
    m_overlapped = SDevicePortAsync{};
    return 0;
}

std::int32_t SCSIScanDevice::CloseDevice() {
    if (m_fd < 0)
        return kScanNotOpenOnClose;
    // A started request is read back first, so that the node holds no request into our buffers.
    SettleOutstanding();
    CloseDevicePort(m_fd);
    m_fd = -1;
    m_overlapped = SDevicePortAsync{};
    return 0;
}

std::int32_t SCSIScanDevice::TestDevice(int) {
    if (m_fd < 0)
        return kScanDeviceNotOpen;
    const std::uint8_t testUnitReady[6] = {};
    return SendCommand(testUnitReady, sizeof testUnitReady, nullptr, 0, false, false);
}

std::int32_t SCSIScanDevice::SettleOutstanding() {
    if (!m_overlapped.pending)
        return 0;
    std::uint32_t bytes = 0;
    const int error = TakeDevicePortResult(m_fd, m_overlapped, static_cast<int>(kScsiRequestTimeoutMs), &bytes);
    return error == EINPROGRESS ? kScanCommandTimeout : 0;
}

std::int32_t SCSIScanDevice::SendCommand(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                                         std::uint32_t dataLength, bool dataOut, bool noWait) {
    if (m_fd < 0)
        return kScanDeviceNotOpen;
    if (cdb == nullptr || cdbLength > sizeof m_command.cdb || (dataLength != 0 && buffer == nullptr))
        return HResultFromWin32(EINVAL);
    if (const std::int32_t settled = SettleOutstanding(); settled != 0)
        return settled;
    m_command = SScsiScanCmd{};
    m_srbStatus = 0;
    std::memset(m_sense, 0, sizeof m_sense);
    m_command.size = kScsiScanCmdWireSize;
    m_command.srbFlags = dataLength == 0 ? 0 : (dataOut ? kSrbFlagsDataOut : kSrbFlagsDataIn);
    m_command.cdbLength = cdbLength;
    m_command.senseLength = sizeof m_sense;
    m_command.transferLength = dataLength;
    std::memcpy(m_command.cdb, cdb, cdbLength);
    m_command.srbStatus = &m_srbStatus;
    m_command.senseBuffer = m_sense;
    if (noWait) {
        const int error = StartDevicePortRequest(m_fd, m_command, dataLength != 0 ? buffer : nullptr, m_overlapped);
        return error != 0 ? ResultFromSystemError(error) : ScanStatusResult(0);
    }
    std::uint32_t bytes = 0;
    const int error = ScsiGenericPortControl(m_fd, kIoctlScsiScanCmd, &m_command, kScsiScanCmdWireSize,
                                             dataLength != 0 ? buffer : nullptr, dataLength, &bytes);
    return RequestResult(error, m_srbStatus);
}

std::int32_t SCSIScanDevice::PollDataReady(std::uint32_t timeoutMs) {
    if (m_fd < 0 || !m_overlapped.pending)
        return kScanNothingPending;
    std::uint32_t bytes = 0;
    const int error = TakeDevicePortResult(m_fd, m_overlapped, static_cast<int>(timeoutMs), &bytes);
    if (error == EINPROGRESS)
        return kScanCommandTimeout;
    const std::int32_t result = RequestResult(error, m_srbStatus);
    return LinkSucceeded(result) ? 0 : result;
}

std::int32_t SCSIScanDevice::GetSense(std::uint32_t* srbStatus, std::uint8_t* sense, std::uint32_t length) {
    if (srbStatus != nullptr)
        *srbStatus = m_srbStatus;
    if (sense != nullptr) {
        if (length > sizeof m_sense)
            return kScanSenseTooLong;
        std::memcpy(sense, m_sense, length);
    }
    return 0;
}

} // namespace IOCTL
