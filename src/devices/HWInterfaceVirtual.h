// CHWInterfaceVirtual: the transport of the virtual camera back and the virtual scanner. Every
// command "works": it sends nothing and answers good, so the INQUIRY probe succeeds too.
#pragma once

#include "devices/HWInterface.h"

class CHWInterfaceVirtual : public CHWInterface {
public:
    explicit CHWInterfaceVirtual(CDeviceID id) { fDeviceID = id; }

    std::int16_t SendCommand(const std::uint8_t[], std::uint32_t, void*, bool) override { return 0; }
    bool IsVirtual() override { return true; }
};
