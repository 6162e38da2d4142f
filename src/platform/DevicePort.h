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

// The driver's bus-reset request (4-byte input, no output).
inline constexpr std::uint32_t kIoctlBusReset = 0x222064;

// Request statuses the driver writes through SScsiScanCmd::srbStatus.
inline constexpr std::uint8_t kSrbStatusPending = 0x00;
inline constexpr std::uint8_t kSrbStatusSuccess = 0x01;
inline constexpr std::uint8_t kSrbStatusError = 0x04;
inline constexpr std::uint8_t kSrbStatusBusy = 0x05;
inline constexpr std::uint8_t kSrbStatusDataOverrun = 0x12;
inline constexpr std::uint8_t kSrbStatusAutosenseValid = 0x80;

// The answer of kIoctlScsiScanGetInfo (144 bytes).
struct SScsiScanInfo {
    std::uint32_t size = 144;
    std::uint32_t flags = 0;
    std::uint8_t portNumber = 0;
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
    char adapterName[128] = {};
    std::uint32_t reserved = 0;
};
static_assert(sizeof(SScsiScanInfo) == 144);

// An asynchronous request in flight on a port: started by StartDevicePortRequest, ended by
// TakeDevicePortResult. The request's own state lives in `state` until then.
struct SDevicePortAsync {
    bool pending = false;
    SScsiScanCmd* command = nullptr;
    alignas(8) unsigned char state[128] = {};
};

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

// Starts a kIoctlScsiScanCmd request without waiting for it (`data` holds the command's transfer
// length): 0, or an error number.
int StartDevicePortRequest(int fd, SScsiScanCmd& command, void* data, SDevicePortAsync& request);
// Ends a started request when it has finished (waiting up to timeoutMs; 0 tests only): 0 with the
// status, sense and byte count written; EINPROGRESS while it runs; another error number when the
// node failed, which ends the request too.
int TakeDevicePortResult(int fd, SDevicePortAsync& request, int timeoutMs, std::uint32_t* bytesReturned);
