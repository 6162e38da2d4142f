// The scanner driver's requests carried by the SCSI generic driver: kIoctlScsiScanCmd is SG_IO
// (or the sg write/poll/read sequence for an asynchronous request), kIoctlScsiScanGetInfo is
// SG_GET_SCSI_ID with the port number taken as the index of the device's host among the SCSI
// hosts, kIoctlBusReset is SG_SCSI_RESET. Every call on the node goes through the node layer.
#pragma once

#include <cstdint>
#include <string>

struct SScsiScanCmd;
struct sg_io_hdr;

// Time-out of every request, in milliseconds.
inline constexpr unsigned kScsiRequestTimeoutMs = 20000;

// The SG_IO header of a command block: direction from SrbFlags (0x40 in, 0x80 out, else none),
// the CDB, the sense buffer of SenseLength bytes and the transfer length.
void BuildSgIoHeader(const SScsiScanCmd& command, void* data, sg_io_hdr& header);

// What a finished request means to the driver's caller.
struct SScsiOutcome {
    std::uint8_t requestStatus = 0; // good 0x01, check condition with sense 0x84, busy 0x05, ...
    std::uint32_t bytes = 0;        // data transferred (never more than the transfer length)
    int error = 0;                  // ETIMEDOUT or ENODEV when the device is lost, else 0
};
SScsiOutcome MapSgIoOutcome(const sg_io_hdr& header);

// The port call of the scanner driver over SCSI generic nodes (installed with
// SetDevicePortControl): 0 or an error number.
int ScsiGenericPortControl(int fd, std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                           std::uint32_t outSize, std::uint32_t* bytesReturned);

// The largest transfer the node accepts (BLKSECTGET), in bytes; 0 when it does not say.
std::int32_t GetNodeTransferLimit(int fd);

// Where the SCSI hosts are listed ("/sys" unless a test set another root).
void SetScsiSysfsRoot(const std::string& root);
std::string GetScsiSysfsRoot();
