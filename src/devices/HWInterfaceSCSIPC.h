// CHWInterfaceSCSIPC: the host adapter transport. It fills one execute-SCSI request block per
// command and hands it to the host adapter layer (here: the SCSI hosts, through their SCSI generic
// nodes); synchronous commands have finished when the call returns, asynchronous ones are polled
// by DataReady, which never waits. It also holds the process-wide decision which transports the
// running system allows, and it is the base of the driver transport (CHWInterfaceIOCTLPC), which
// replaces only the submission step.
#pragma once

#include <memory>
#include <string>

#include "devices/AspiRequest.h"
#include "devices/HWInterface.h"

// Bits of the transport mask.
inline constexpr int kTransportMaskAspi = 1;
inline constexpr int kTransportMaskIoctl = 2;
inline constexpr int kTransportMaskFireWire = 4;
// Transport kinds chosen at start-up.
inline constexpr int kTransportKindAspi = 1;
inline constexpr int kTransportKindIoctl = 2;

// Sets the mask from the system version, once per process (while it is still 0).
void DetectTransports();
int GetTransportMask();
// The mask for a version id.
int TransportMaskForVersion(int versionId);
// Mask bit 1 and a system version that has the scanner driver's SCSI interface.
bool IsIOCTLTransportUsable();
// Mask bit 2 and a system version that has the scanner driver's FireWire interface.
bool IsFireWireTransportUsable();
// True when the host adapter layer must be used.
bool IsAspiNeeded();
bool IsAspiLoaded();
// Program exit: frees the host adapter layer and resets its user count.
void FreeAspi();
// Forgets the process-wide transport state (tests).
void ResetTransportState();

// The local server carries the device requests while the process has a local server client.
bool IsLocalServerMode();
// Passes the text to the local server's inquiry report in local-server mode.
void SendInquiryInfo(const std::string& text);

class CHWInterfaceSCSIPC : public CHWInterface {
public:
    CHWInterfaceSCSIPC();
    ~CHWInterfaceSCSIPC() override;

    std::int16_t SendCommand(const std::uint8_t cdb[], std::uint32_t dataLength, void* data,
                             bool async) override;
    bool DataReady() override;
    std::int32_t GetMaxTransferSize() override;
    std::int16_t Resend() override;
    bool ReleaseDevice(const CDeviceID* id) override;

    virtual bool CompleteAsyncRequest();
    virtual void RescanDevices() {}
    virtual bool OnAsyncDataArrivial();
    virtual bool IsNoDataMarker();
    virtual void ListDevices() {}
    virtual std::string GetConnectionText();
    virtual std::string GetDeviceKindText();
    // The node of the device, or -1.
    virtual int GetDeviceHandle() { return -1; }
    virtual void OnDeviceReleased(const CDeviceID*) {}
    // Runs the block: its SRB_Status, or -1 when the device was lost.
    virtual std::int32_t SendHWCommand(SSrbExecScsiCmd& block, bool async);
    // Tests an outstanding asynchronous request without waiting: 1 finished, 0 running, -1 lost.
    virtual int PollHWCompletion();
    virtual bool InitMaxTransferSize();
    // The largest transfer of the device's node; 0 when unknown.
    virtual std::int32_t GetNodeTransferLimit();

    // The host adapter layer for this interface: 0 loaded or not needed, 1 failed, 2 the layer
    // reported a failure.
    std::int16_t LoadASPI();
    void CheckSense();

    bool IsDeviceLost() const { return fDeviceLost; }
    const SSrbExecScsiCmd& GetRequestBlock() const { return fExecSCSICmd; }

    bool fDeviceLost = false;
    std::int32_t fCheckSenseOnCompletion = 0;
    SSrbExecScsiCmd fExecSCSICmd;
    std::unique_ptr<CAspiCompletion> fCompletionEvent;
    bool fCurrentAsync = false;
    std::int32_t fMaxTransfer = 0;
    std::int32_t fTransferLimitMode = 0;

protected:
    // The command status of the finished block: SRB_TargStat after a completed or failed request,
    // else SRB_Status.
    std::int16_t BlockStatus() const;
    // fLastDataInCount from the finished block: the bytes a data-in request delivered.
    void NoteDataInCount();
    // The device is lost for good: disconnected, and every later command answers -1.
    void MarkLost();
};

// The run-time class test of the application core: true for exactly this class.
bool IsExactlyASPIInterface(const CHWInterface* object);
// The most recently built host adapter interface, none when it was destroyed.
CHWInterfaceSCSIPC* GetLastAspiInterface();
