// CDeviceManagerPC: the desktop device manager. Device folders live below the per-user data
// folder, or below the device root folder of the preferences; transports come from the
// transport factory that start-up installs (none: no transport is usable and discovery finds
// nothing but the virtual and folder devices). "UserLinks.ini" (section "Action") asks for
// the import of a previous installation's Devices folder and keeps whether every virtual back
// and scanner model is offered (the Alt key at the last rescan).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "devices/DeviceManager.h"

class CProgress;

class CDeviceManagerPC : public CDeviceManager {
public:
    // Makes the transport for one address; null when it has none there.
    using TransportFactory = std::function<CHWInterface*(CDeviceID)>;
    // Where the import's progress text goes without a progress reporter (the splash window).
    using ImportTextSink = std::function<void(const std::string&)>;

    // An empty devices folder means "Devices" below the per-user data folder of the program;
    // an empty settings file means the preferences' "UserLinks.ini".
    CDeviceManagerPC(IDeviceCamera* camera, IDeviceScanner* scanner, std::string devicesFolder = {},
                     std::string settingsFile = {});
    // Releases the devices (a scanner whose model asks is sent D2 00 00 00 00 00), then writes
    // the settings file back when it could be read.
    ~CDeviceManagerPC() override;

    void SetTransportFactory(TransportFactory factory) { fTransportFactory = std::move(factory); }

    // The base rebuild and the devices known only from their folders; with the Alt key held,
    // a virtual back of every model code 7 to 18 and a virtual scanner of every model 4 to 13.
    std::int16_t Rescan(bool addVirtual, const CDeviceID* wanted) override;
    void EnumerateDeviceFolders(std::vector<std::string>& names) override;
    CHWInterface* CreateInterface(CDeviceID id) override;
    // Imports a previous installation's folder into the devices folder first when asked
    // and it is missing or holds no files, then creates it.
    void CreateDeviceFolder(const CFileSpec& folder) override;
    // The device root folder's "Devices" folder (the root itself when it already names it),
    // else the per-user one.
    CFileSpec GetDevicesFolder() override;
    // Copies the device root folder's tree into the new folder once (again with force);
    // links are copied as links, never followed.
    void ImportDevicesFolder(const std::string& newFolder, CProgress* progress, bool force);
    // Colour device of the device (virtual ones are only made current); returns at once when
    // called again from inside itself, and does nothing while the application quits.
    void ActivateDevice(std::int16_t index, bool flag) override;
    // The base's choice of the first device with a transport; then, while the local server is
    // in use, a current device with a transport has its name sent to the server as the
    // inquiry text (not while the application quits).
    void SelectFirstDevice() override;
    // Whether the local server is in use and where the inquiry text goes; empty functions
    // (the default) ask the server client of the process.
    void SetLocalServerHooks(std::function<bool()> inUse, std::function<void(const std::string&)> sendInquiry) {
        fLocalServerInUse = std::move(inUse);
        fSendInquiry = std::move(sendInquiry);
    }
    // Devices whose transport's bus is below 9.
    std::int16_t CountRealDevices() const;
    // Makes the first virtual back (scanner) with a transport current, without activating it.
    bool SelectFirstVirtualCamera() { return SelectDeviceOfType(kDeviceKindCamera, true, false); }
    bool SelectFirstVirtualScanner() { return SelectDeviceOfType(kDeviceKindScanner, true, false); }
    // Marks the current device's transport connected (and held) without talking to the
    // device; true when it was not marked before.
    bool MarkCurrentTransportOpen();

    // The device root folder; without one set here, the application preferences' one.
    void SetDeviceRootFolder(const std::string& root) { fDeviceRoot = root; }
    bool IsImportRequested() const { return fImportRequested; }
    bool IsImportDone() const { return fImportDone; }
    static bool GetAllVirtualTypes() { return sAllVirtualTypes.load(); }
    static bool WasRescanStarted() { return sRescanStarted.load(); }
    static void SetImportTextSink(ImportTextSink sink);

private:
    static constexpr std::int32_t kDeviceKindScanner = 0;
    static constexpr std::int32_t kDeviceKindCamera = 1;
    std::string DeviceRoot() const;

    std::string fDevicesFolder;
    std::string fSettingsFile;
    std::string fDeviceRoot;
    TransportFactory fTransportFactory;
    std::function<bool()> fLocalServerInUse;
    std::function<void(const std::string&)> fSendInquiry;
    bool fImportRequested = false;
    bool fImportDone = false;
    bool fSettingsRead = false;

    static std::atomic<bool> sAllVirtualTypes;
    static std::atomic<bool> sRescanStarted;
    static std::atomic<int> sActivating;
};
