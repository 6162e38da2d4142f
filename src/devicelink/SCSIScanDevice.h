// IOCTL::SCSIScanDevice: a scanner device node ("/dev/sg<n>") driven directly. A waiting command
// is one SG_IO request; a command without waiting is started with the sg write and collected by
// PollDataReady (a poll, then the read). Results are link result codes.
#pragma once

#include <cstdint>

#include "devices/SCSIScanInterface.h"
#include "platform/DevicePort.h"

namespace IOCTL {

class SCSIScanDevice : public ISCSIScanInterface {
public:
    SCSIScanDevice() = default;
    SCSIScanDevice(const SCSIScanDevice&) = delete;
    SCSIScanDevice& operator=(const SCSIScanDevice&) = delete;
    ~SCSIScanDevice() override;

    std::int32_t IsDeviceOpen() override;
    // Opened for overlapped use, as the server does.
    std::int32_t OpenDevice(int number) override { return OpenDevice(number, true); }
    std::int32_t OpenDevice(int number, bool overlapped);
    std::int32_t CloseDevice() override;
    std::int32_t TestDevice(int number) override;
    std::int32_t SendCommand(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer, std::uint32_t dataLength,
                             bool dataOut, bool noWait) override;
    std::int32_t PollDataReady(std::uint32_t timeoutMs) override;
    std::int32_t GetSense(std::uint32_t* srbStatus, std::uint8_t* sense, std::uint32_t length) override;

    // The time a waiting command's reply may take.
    static constexpr std::uint32_t kCommandTimeoutMs = 15000;

private:
    // Collects a command started without waiting that is still outstanding, so that its record,
    // status, sense and data buffer may be reused: 0, or kScanCommandTimeout while it runs on.
    std::int32_t SettleOutstanding();

    SScsiScanCmd m_command;
    std::uint8_t m_srbStatus = 0;
    std::uint8_t m_sense[18] = {};
    int m_fd = -1;
    SDevicePortAsync m_overlapped;
    bool m_overlappedOpen = false;
};

} // namespace IOCTL
