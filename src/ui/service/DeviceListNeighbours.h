// The preview window's device list: the modal CDeviceListDialog over its device manager, and
// the refill of the open dialog after the preview window searched the devices again.
#pragma once

class IPreviewDeviceNeighbours;

// The process-wide neighbours that run the device list (the other neighbours do nothing).
IPreviewDeviceNeighbours& GetDeviceListNeighbours();
