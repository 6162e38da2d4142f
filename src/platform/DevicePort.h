// The port call of the scanner devices: a device opened by its path and a control request on it,
// in the shape of the driver interface the device layers speak. The request itself is carried by
// the function that the SCSI transport installs (SG_IO); without one every request fails with
// ENOSYS.
#pragma once

#include <cstdint>
#include <string>

// Control codes of the scanner driver interface.
inline constexpr std::uint32_t kIoctlScsiScanCmd = 0x190012;
inline constexpr std::uint32_t kIoctlScsiScanGetInfo = 0x190022;

// The command block of kIoctlScsiScanCmd. On the wire it is 44 bytes (field by field, the two
// pointers as 0); callers pass it with the in size kScsiScanCmdWireSize.
struct SScsiScanCmd {
    std::uint32_t reserved1 = 0;
    std::uint32_t size = 44;
    std::uint32_t srbFlags = 0;
    std::uint8_t cdbLength = 0;
    std::uint8_t senseLength = 0;
    std::uint8_t reserved2 = 0;
    std::uint8_t reserved3 = 0;
    std::uint32_t transferLength = 0;
    std::uint8_t cdb[16] = {};
    std::uint8_t* srbStatus = nullptr;   // one byte
    std::uint8_t* senseBuffer = nullptr; // senseLength bytes
};

inline constexpr std::uint32_t kScsiScanCmdWireSize = 44;

// Opens the device read and write (existing only); when that fails for another reason than a
// missing file, read only. The descriptor, or -1 with errno set.
int OpenDevicePort(const std::string& path);
void CloseDevicePort(int fd);

using DevicePortControlFunction = int (*)(int fd, std::uint32_t code, void* in, std::uint32_t inSize,
                                          void* out, std::uint32_t outSize, std::uint32_t* bytesReturned);

// Runs a control request on an open device: 0 or an error number.
int DevicePortControl(int fd, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                      std::uint32_t outSize, std::uint32_t* bytesReturned);
// Installs the function that carries the requests (null: none).
void SetDevicePortControl(DevicePortControlFunction function);
