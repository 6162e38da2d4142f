// The execute-SCSI request block of the host adapter layer, as the SCSI transports fill it for
// every command, and the two calls of that layer. Here the host adapters are the system's SCSI
// hosts (numbered by their index among the hosts) and a request runs on the SCSI generic node of
// its host and target.
#pragma once

#include <cstdint>

#include "devices/ScannerIoctl.h"

// Request codes and statuses of the block.
inline constexpr std::uint8_t kSrbCmdExecScsi = 0x02;
inline constexpr std::uint8_t kSrbPending = 0x00;
inline constexpr std::uint8_t kSrbComplete = 0x01;
inline constexpr std::uint8_t kSrbAborted = 0x02;
inline constexpr std::uint8_t kSrbError = 0x04;
inline constexpr std::uint8_t kSrbInvalidCommand = 0x80;
inline constexpr std::uint8_t kSrbNoDevice = 0x82;
inline constexpr std::uint8_t kSrbFailed = 0xE0;
// Flags.
inline constexpr std::uint8_t kSrbDirIn = 0x08;
inline constexpr std::uint8_t kSrbDirOut = 0x10;
inline constexpr std::uint8_t kSrbEventNotify = 0x40;
inline constexpr std::uint8_t kAspiSenseLength = 14;

// The completion of asynchronous requests of one transport: the node the request runs on.
class CAspiCompletion {
public:
    CAspiCompletion() { InitPortRecord(record); }
    CAspiCompletion(const CAspiCompletion&) = delete;
    CAspiCompletion& operator=(const CAspiCompletion&) = delete;
    ~CAspiCompletion() { Close(); }
    void Close() {
        if (record.hFileHandle >= 0)
            IOCTL_TermDevice(0, record);
    }

    ScannerPortRecord record;
};

struct SSrbExecScsiCmd {
    std::uint8_t SRB_Cmd = 0;
    std::uint8_t SRB_Status = 0;
    std::uint8_t SRB_HaId = 0;
    std::uint8_t SRB_Flags = 0;
    std::uint32_t SRB_Hdr_Rsvd = 0;
    std::uint8_t SRB_Target = 0;
    std::uint8_t SRB_Lun = 0;
    std::uint16_t SRB_Rsvd1 = 0;
    std::uint32_t SRB_BufLen = 0;
    std::uint8_t* SRB_BufPointer = nullptr;
    std::uint8_t SRB_SenseLen = 0;
    std::uint8_t SRB_CDBLen = 0;
    std::uint8_t SRB_HaStat = 0;
    std::uint8_t SRB_TargStat = 0;
    CAspiCompletion* SRB_PostProc = nullptr; // the completion of an asynchronous request
    std::uint8_t SRB_Rsvd2[20] = {};
    std::uint8_t CDBByte[16] = {};
    std::uint8_t SenseArea[16] = {};
    // Not part of the layer's block: the bytes a finished data-in request delivered (the
    // transfer length less the residual), -1 when unknown.
    std::int32_t DataInCount = -1;
};

// The host adapter layer's support information: 0x01 in bits 8..15 (ready) and the number of host
// adapters in bits 0..7.
std::uint32_t GetASPI32SupportInfo();
// Runs the request. A synchronous one (no SRB_PostProc) has finished when this returns; an
// asynchronous one runs on until its completion reports it. Returns the block's SRB_Status, or
// -1 when the device was lost (time-out, or gone).
std::int32_t SendASPI32Command(SSrbExecScsiCmd& block);
// Tests an asynchronous request without waiting: 1 finished (the block is filled), 0 still
// running, -1 the device was lost.
int PollASPI32Completion(SSrbExecScsiCmd& block);
