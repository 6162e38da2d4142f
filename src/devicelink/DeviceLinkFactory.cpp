#include "devicelink/DeviceLinkFactory.h"

#include "devicelink/CommandHeader.h"
#include "devicelink/SCSIScanClient.h"
#include "devicelink/SCSIScanDevice.h"
#include "devices/SCSIScanInterface.h"

void InstallDeviceLinkFactory() {
    SetDeviceLinkFactory({[] { return IsServerMutexPresent(); },
                          []() -> ISCSIScanInterface* { return new SCSIScanClient(kLinkBufferSize); },
                          []() -> ISCSIScanInterface* { return new IOCTL::SCSIScanDevice; }});
}
