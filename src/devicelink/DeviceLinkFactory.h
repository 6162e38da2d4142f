// Installs the device link's makers in the device access layer: the server test, the client on
// the 3 MiB link and the direct scanner device. Called at start-up, before devices are searched.
#pragma once

void InstallDeviceLinkFactory();
