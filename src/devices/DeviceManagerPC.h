// CDeviceManagerPC: the desktop device manager. Device folders live below the per-user data
// folder; transports come from the transport factory that start-up installs (none: no transport is
// usable and discovery finds nothing but the virtual and folder devices).
#pragma once

#include <functional>

#include "devices/DeviceManager.h"

class CDeviceManagerPC : public CDeviceManager {
public:
    // Makes the transport for one address; null when it has none there.
    using TransportFactory = std::function<CHWInterface*(CDeviceID)>;

    // An empty devices folder means "Devices" below the per-user data folder of the program.
    CDeviceManagerPC(IDeviceCamera* camera, IDeviceScanner* scanner, std::string devicesFolder = {});

    void SetTransportFactory(TransportFactory factory) { fTransportFactory = std::move(factory); }

    // The base rebuild, then the devices known only from their folders.
    std::int16_t Rescan(bool addVirtual, const CDeviceID* wanted) override;
    void EnumerateDeviceFolders(std::vector<std::string>& names) override;
    CHWInterface* CreateInterface(CDeviceID id) override;
    void CreateDeviceFolder(const CFileSpec& folder) override;
    CFileSpec GetDevicesFolder() override;
    // Copies the contents of the current root folder into the new folder, once, or again when
    // forced; nothing when the two name one folder or the new one cannot be made. True when
    // it copied.
    bool ImportDevicesFolder(const std::string& rootFolder, const std::string& newFolder, bool force);

private:
    std::string fDevicesFolder;
    TransportFactory fTransportFactory;
    bool fImportDone = false;
};
