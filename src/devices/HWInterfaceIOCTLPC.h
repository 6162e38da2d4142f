// CHWInterfaceIOCTLPC: the driver transport. It keeps the host adapter transport's request block,
// statuses and asynchronous polling, runs each block through the scanner driver library on a
// driver port, and addresses devices through two process-wide lists built from the ports: the
// SCSI list (bus = the port's host index, unit = target id) and the FireWire list (bus 9, unit =
// order of discovery). The lists are guarded by one lock.
#pragma once

#include <memory>
#include <string>

#include "devices/HWInterfaceSCSIPC.h"
#include "devices/ScannerIoctl.h"

inline constexpr int kFireWireBus = 9;
inline constexpr int kDeviceModeIoctl = 2;
inline constexpr int kDeviceModeFireWire = 4;

struct IOCTLDeviceEntry {
    int port = -1;
    int mode = kDeviceModeIoctl;
    std::int32_t maxBlock = 0;
    std::string deviceName;
    std::string stillImageId;
    SScsiScanInfo info;
    ScannerPortRecord record;

    int GetBus() const { return info.portNumber; }
    int GetUnit() const { return info.targetId; }
    bool IsOpen() const { return record.hFileHandle >= 0; }
};
using IOCTLDeviceEntryPtr = std::shared_ptr<IOCTLDeviceEntry>;

class CHWInterfaceIOCTLPC : public CHWInterfaceSCSIPC {
public:
    explicit CHWInterfaceIOCTLPC(CDeviceID id);
    ~CHWInterfaceIOCTLPC() override;

    bool CheckDevice(void* inquiryData, std::uint32_t length) override;
    bool IsValidDeviceID(CDeviceID id) override;
    bool NextDeviceID() override;
    bool Connect() override;
    bool Disconnect() override;
    void RescanDevices() override;
    void ListDevices() override;
    std::string GetConnectionText() override;
    std::string GetDeviceKindText() override;
    int GetDeviceHandle() override;
    void OnDeviceReleased(const CDeviceID* id) override;
    std::int32_t SendHWCommand(SSrbExecScsiCmd& block, bool async) override;
    int PollHWCompletion() override;
    bool InitMaxTransferSize() override { return false; }
    std::int32_t GetNodeTransferLimit() override;

    bool JITConnect();
    void SelectFirstOpenDevice();
    bool RescanAllDevices();
    bool ReportInquiry();
    bool IsJITConnected() const { return fJITConnected; }
    IOCTLDeviceEntryPtr GetDriverEntry() const { return m_pDriverId; }

    // Builds both lists from the driver ports (closing every port afterwards when asked).
    static void FindDevices(CHWInterfaceIOCTLPC* hwInterface, bool closeAfter);

private:
    bool fJITConnected = false;
    int fWalkCursor = -1;
    IOCTLDeviceEntryPtr m_pDriverId;
};

// The entry of an address: for a bus below 9 the SCSI list first, then the FireWire list.
IOCTLDeviceEntryPtr FindIOCTLDevice(int bus, int unit);
// Closes every open port, SCSI list first.
void CloseAllDevices(CHWInterfaceIOCTLPC* hwInterface);
void CloseEntry(CHWInterfaceIOCTLPC* hwInterface, ScannerPortRecord& record, int port);
// Closes every port and empties both lists.
void FreeIOCTLDeviceLists();
// Resets the bus of every open entry, FireWire list first.
void BusResetAll();
std::string DescribeDeviceEntry(const IOCTLDeviceEntry& entry, CHWInterfaceIOCTLPC* hwInterface);
bool IsGhostDevice(const SScsiScanInfo& info);
// Kind 1: the SCSI list, else the FireWire list.
std::size_t DeviceListCount(int kind);
// Makes the next driver transport rebuild the lists (set at the start of each rescan).
void SetIOCTLDeviceListRebuild(bool rebuild);
