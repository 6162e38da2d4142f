// What the application does with the SCSI transports at start-up and exit, and the transport
// factory that the desktop device manager uses.
#pragma once

class CDeviceID;
class CHWInterface;

// Start-up: installs the port call, detects the transports and chooses the kind: 2 ("IOCtl")
// when the driver transport is usable, else 1 ("ASPI") when the mask allows the host adapter
// layer and it is loaded, else 0. The kind and its name are kept in the diagnostic settings.
int ChooseStartupTransport();
// Exit: frees the host adapter layer, closes and empties the device lists, marks the shut-down.
void CleanUpTransportsAtExit();
// The transport of an address as the chosen kind allows: the driver transport or the host
// adapter transport; none when neither is usable.
CHWInterface* CreateScsiTransport(CDeviceID id);
