// Simulated devices behind the scanner driver's transport: a fake sysfs tree and the node
// layer that answers the SCSI generic nodes. Install() makes them the transport's and sets the
// driver transport up; the destructor frees the device lists and puts the real ones back.
#pragma once

#include "core/DebugSettings.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/ScannerIoctl.h"
#include "platform/DevicePort.h"
#include "platform/NodeIo.h"
#include "platform/ScsiGenericPort.h"
#include "testing/FakeSysfs.h"
#include "testing/SimulatedNodes.h"

class CDriverNodes {
public:
    CDriverNodes() = default;
    CDriverNodes(const CDriverNodes&) = delete;
    CDriverNodes& operator=(const CDriverNodes&) = delete;
    ~CDriverNodes() {
        FreeIOCTLDeviceLists();
        SetIOCTLDeviceListRebuild(true);
        SetNodeIo(nullptr);
        SetScsiSysfsRoot("");
        SetDevicePortControl(nullptr);
        ResetTransportState();
    }

    // After the nodes were added.
    void Install() {
        SetScsiSysfsRoot(sysfs.Root());
        SetNodeIo(&nodes);
        ResetTransportState();
        GetDebugSettings()->m_TransportKind = kTransportKindIoctl;
        InitIOCTLLock();
        DetectTransports();
        SetIOCTLDeviceListRebuild(true);
    }

    CFakeSysfs sysfs;
    CSimulatedNodes nodes;
};
