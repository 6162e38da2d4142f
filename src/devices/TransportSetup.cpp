#include "devices/TransportSetup.h"

#include <cstdio>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/ScannerIoctl.h"

int ChooseStartupTransport() {
    InitIOCTLLock();
    DetectTransports();
    int kind = 0;
    if (IsIOCTLTransportUsable())
        kind = kTransportKindIoctl;
    else if ((GetTransportMask() & kTransportMaskAspi) != 0 && IsAspiLoaded())
        kind = kTransportKindAspi;
    if (CDebugSettings* settings = GetDebugSettings(); settings != nullptr) {
        settings->m_TransportKind = kind;
        std::snprintf(settings->m_TransportName, sizeof settings->m_TransportName, "%s",
                      kind == kTransportKindIoctl  ? "IOCtl"
                      : kind == kTransportKindAspi ? "ASPI"
                                                   : "");
        settings->m_DriverAvailable = IsIOCTLTransportUsable();
        settings->m_AspiAvailable = IsAspiLoaded();
    }
    return kind;
}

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
