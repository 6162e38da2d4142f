// ISCSIScanInterface: the command interface of the device link: its client (commands relayed to
// the device link server) and its direct device object both offer it. Results are 32-bit codes in
// the HRESULT layout: negative values are failures; success codes of facility 213 carry the
// driver's request status in their low 16 bits.
#pragma once

#include <cstdint>
#include <functional>

inline constexpr std::int32_t kDeviceLinkDeviceGone = static_cast<std::int32_t>(0x80070037);
inline constexpr std::uint32_t kDeviceLinkFacility = 213;

// The facility of a result: bits 16..28.
inline constexpr std::uint32_t ResultFacility(std::int32_t result) {
    return (static_cast<std::uint32_t>(result) >> 16) & 0x1FFF;
}
// The code of a result: bits 0..15.
inline constexpr std::uint32_t ResultCode(std::int32_t result) {
    return static_cast<std::uint32_t>(result) & 0xFFFF;
}

// The device link's own results lie in facilities 200 to 213.
inline constexpr bool IsOwnResult(std::int32_t result) {
    return ResultFacility(result) >= 200 && ResultFacility(result) <= 213;
}

// The SCSI status of a request status (the low 16 bits of a result): autosense valid gives
// CHECK CONDITION (2); success and data overrun give GOOD (0), busy gives BUSY (8), everything
// else 255.
inline constexpr int SrbStatusToScsiStatus(std::uint16_t srbStatus) {
    if (srbStatus & 0x80)
        return 2;
    switch (srbStatus & ~0xC0) {
    case 0x01:
    case 0x12:
        return 0;
    case 0x05:
        return 8;
    default:
        return 255;
    }
}

// A system error number as a failure result (0x80070000 | number); 0 and negative numbers
// stay as they are.
inline constexpr std::int32_t HResultFromWin32(int error) {
    return error <= 0 ? error : static_cast<std::int32_t>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFF));
}

class ISCSIScanInterface {
public:
    virtual ~ISCSIScanInterface() = default;
    virtual std::int32_t OpenDevice(int number) = 0;
    virtual std::int32_t CloseDevice() = 0;
    virtual std::int32_t IsDeviceOpen() = 0;
    virtual std::int32_t TestDevice(int number) = 0;
    // Synchronous calls wait for the reply and copy incoming data back into the buffer.
    virtual std::int32_t SendCommand(const std::uint8_t* cdb, std::uint8_t cdbLength, void* buffer,
                                     std::uint32_t dataLength, bool dataOut, bool async) = 0;
    // Negative while no reply has arrived; copies incoming data back when it has.
    virtual std::int32_t PollDataReady(std::uint32_t timeoutMs) = 0;
    // The request status and up to 18 bytes of sense data of the last command.
    virtual std::int32_t GetSense(std::uint32_t* requestStatus, std::uint8_t* sense,
                                  std::uint32_t length) = 0;
};

// What the device link installs at start-up: whether its server runs, and the makers of its
// client and of its direct device object. Without them no device link object can be made.
struct SDeviceLinkFactory {
    std::function<bool()> isServerRunning;
    std::function<ISCSIScanInterface*()> createClient;
    std::function<ISCSIScanInterface*()> createDevice;
};

void SetDeviceLinkFactory(SDeviceLinkFactory factory);
const SDeviceLinkFactory& GetDeviceLinkFactory();
