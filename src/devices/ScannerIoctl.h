// The scanner driver library: finds the makers' devices on the driver ports ("/dev/sg%d", numbered
// from 0), opens and closes ports, runs one SCSI request given as a host adapter request block and
// writes the outcome back into that block, so that the driver transport reuses the host adapter
// transport's command logic. Every driver call goes through DeviceIoControlEx (the local server
// when one is logged on, else the node itself); requests are serialised by one process-wide lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/DevicePort.h"

struct SSrbExecScsiCmd;

// Prefix of the driver ports; the port number follows.
inline constexpr const char* kScannerPortPrefix = "/dev/sg";
inline constexpr int kMaxScannerPorts = 1000;
inline constexpr std::uint32_t kInquiryProbeLength = 96;

// One port and its request.
struct ScannerPortRecord {
    SScsiScanCmd Srb;
    std::uint8_t SrbStatus = 0;
    std::uint8_t* data = nullptr;
    std::uint8_t sense[32] = {};
    int hFileHandle = -1;
    SDevicePortAsync overlapped;
    bool async = false;
    std::string portName;
    // The error that lost the device (time-out, or the node gone); 0 while it answers.
    int lostError = 0;
    // Bytes the last finished request moved (its transfer length less the residual); -1 until
    // it has finished.
    std::int32_t returned = -1;
};

// "/dev/sg<number>".
std::string ScannerPortName(int number);

void InitPortRecord(ScannerPortRecord& record);
// Is a device of the makers on this port? `isNotScsi` is 1 when the info request failed (a
// FireWire device); `scannerName` is "<vendor> <product> <revision>".
bool IOCTL_FindDevices(int& isNotScsi, SScsiScanInfo* info, const std::string& portName,
                       std::string& scannerName);
bool FindDevicesOnPort(int number, SScsiScanInfo* info);
bool IOCTL_InitDevice(const std::string& portName, ScannerPortRecord& record);
bool OpenPort(ScannerPortRecord& record, int number);
bool IOCTL_TermDevice(int number, ScannerPortRecord& record);
bool IOCTL_GetDeviceInfo(SScsiScanInfo& info, ScannerPortRecord& record);
void BuildScsiScanCommand(ScannerPortRecord& record, SSrbExecScsiCmd& block);
// Runs the block on the record's port: 0, or -1 when the device was lost (time-out or gone).
std::int32_t SubmitRequest(ScannerPortRecord& record, SSrbExecScsiCmd& block);
// True when the request failed.
bool IOCTL_ExecuteScsiRequest(ScannerPortRecord& record);
void IOCTL_IOCTL2Aspi(SSrbExecScsiCmd& block, ScannerPortRecord& record, bool failed);
// Ends an asynchronous request of the record when it has finished (without waiting): 1 finished
// (the block is filled), 0 still running, -1 the device was lost.
int IOCTL_CompleteRequest(ScannerPortRecord& record, SSrbExecScsiCmd& block);
// The driver's bus reset on an open port: 0 or the error number.
int BusReset(int handle, bool close);
int BusResetPort(const std::string& portName);
bool CheckInquiryVendor(const std::uint8_t* inquiry, std::size_t length, std::string& scannerName,
                        const std::string& adapterName);

// The error of the calling thread's last failed port call (errno values); 0 after a success.
int GetLastPortError();

// Start-up: creates the request lock and installs the SCSI generic port call.
void InitIOCTLLock();
