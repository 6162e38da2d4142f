// The windows the preview window drives in the running application: the device list dialog,
// the feeder maintenance window, the camera-system update, the capture-folder (card browser)
// window, the tool windows of the other kind of source, the custom frame window and the
// colour-temperature panel's exposure-window toggle.
#pragma once

class IPreviewDeviceNeighbours;

// The process-wide neighbours the application's preview window is given.
IPreviewDeviceNeighbours& GetPreviewNeighbours();
