#include "devices/TransportSetup.h"

#include <atomic>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/WindowsVersion.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "devices/HWInterfaceSCSIScanPC.h"

namespace {

std::atomic<DeviceLinkSystemQuery> gDeviceLinkSystemQuery{nullptr};

} // namespace

void SetDeviceLinkSystemQuery(DeviceLinkSystemQuery query) {
    gDeviceLinkSystemQuery.store(query);
}

bool IsDeviceLinkSystem() {
    const DeviceLinkSystemQuery query = gDeviceLinkSystemQuery.load();
    return query != nullptr ? query() : Is64BitWindows();
}

void CleanUpTransportsAtExit() {
    FreeAspi();
    FreeIOCTLDeviceLists();
    SetAppShuttingDown(true);
}

CHWInterface* CreateScsiTransport(CDeviceID id) {
    if (IsDeviceLinkSystem())
        return new CHWInterfaceSCSIScanPC(true);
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
