#include "devices/TransportSetup.h"

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/HWInterfaceSCSIPC.h"

void CleanUpTransportsAtExit() {
    FreeAspi();
    FreeIOCTLDeviceLists();
    SetAppShuttingDown(true);
}

CHWInterface* CreateScsiTransport(CDeviceID id) {
    DetectTransports();
    CDebugSettings* settings = GetDebugSettings();
    const int kind = settings != nullptr ? settings->m_TransportKind : 0;
    CHWInterface* transport = nullptr;
    if (IsFireWireTransportUsable() && kind == kTransportKindIoctl)
        transport = new CHWInterfaceIOCTLPC(id);
    else if ((GetTransportMask() & kTransportMaskAspi) != 0 && kind == kTransportKindAspi)
        transport = new CHWInterfaceSCSIPC();
    return transport;
}
