// What the application does with the SCSI transports at exit, and the transport factory that
// the desktop device manager uses. (The start-up choice of the transport kind is the
// application's device record: CApp::InitTransportRecord.)
#pragma once

class CDeviceID;
class CHWInterface;

// Exit: frees the host adapter layer, closes and empties the device lists, marks the shut-down.
void CleanUpTransportsAtExit();
// The transport of an address: on a system whose commands go through the device link (64-bit
// Windows) the device link transport; otherwise, as the chosen kind allows, the driver transport
// or the host adapter transport; none when neither is usable.
CHWInterface* CreateScsiTransport(CDeviceID id);

// Whether commands go through the device link: Is64BitWindows unless the application installs
// its own answer (the one its start-up of the device link server follows); null puts the
// default back.
using DeviceLinkSystemQuery = bool (*)();
void SetDeviceLinkSystemQuery(DeviceLinkSystemQuery query);
bool IsDeviceLinkSystem();
