// What the application does with the SCSI transports at exit, and the transport factory that
// the desktop device manager uses. (The start-up choice of the transport kind is the
// application's device record: CApp::InitTransportRecord.)
#pragma once

class CDeviceID;
class CHWInterface;

// Exit: frees the host adapter layer, closes and empties the device lists, marks the shut-down.
void CleanUpTransportsAtExit();
// The transport of an address as the chosen kind allows: the driver transport or the host
// adapter transport; none when neither is usable.
CHWInterface* CreateScsiTransport(CDeviceID id);
