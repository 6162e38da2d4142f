// CDeviceManager: the list of devices the program can work with (scanners and camera backs found
// on the transports, the virtual back and scanner, devices known only from their folders) and the
// current one. It walks a transport's addresses, probes each with INQUIRY and lets the scanner and
// camera layers identify what answered. The platform subclass supplies the transports and folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DeviceID.h"
#include "core/FileSpec.h"
#include "core/Streamable.h"

class CDevice;
class CHWInterface;
class IDeviceCamera;
class IDeviceScanner;

// Addresses of the virtual devices.
inline constexpr std::int32_t kVirtualCameraUnit = 8;
inline constexpr std::int32_t kVirtualScannerUnit = 9;

class CDeviceManager : public CStreamable {
public:
    CDeviceManager(IDeviceCamera* camera, IDeviceScanner* scanner);
    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;
    ~CDeviceManager() override;

    // Rebuilds the list: probes the wanted id, else walks the transports, and adds the virtual
    // devices when asked, when nothing was found or when a virtual device was current. Returns 0.
    virtual std::int16_t Rescan(bool addVirtual, const CDeviceID* wanted);
    virtual void EnumerateDeviceFolders(std::vector<std::string>& names) = 0;
    virtual void SelectFirstDevice();
    virtual bool WalkNext(CHWInterface* walker);
    // A new transport for the id (SetDeviceID already called); null when no transport is usable.
    virtual CHWInterface* CreateInterface(CDeviceID id) = 0;
    virtual void OnDeviceEvent(std::intptr_t) {}
    virtual bool IsBus9ScanEnabled() { return true; }
    virtual bool IsBus5ScanEnabled() { return false; }
    virtual bool DeviceArrived(CDeviceID id);
    virtual void DeviceRemoved(CDeviceID id);
    virtual std::int16_t ReattachDevice(CDeviceID id);
    virtual void SelectColorDevice(std::int16_t index, bool force);
    // Hands the device at `index` its colour settings after a user chose it (the device
    // list's select command); the Windows manager makes more of it.
    virtual void ActivateDevice(std::int16_t index, bool flag) { SelectColorDevice(index, flag); }
    virtual void CreateDeviceFolder(const CFileSpec& folder) = 0;
    virtual CFileSpec GetDevicesFolder();

    CDevice* GetCurrentDevice() const;
    std::int16_t GetCurrentIndex() const { return fCurrent; }
    CDevice* GetDevice(int index) const;
    std::size_t GetDeviceCount() const { return fDevices.size(); }
    void Activate(std::int16_t index);
    bool SelectDevice(CDeviceID id);
    std::int16_t FindIndex(std::int32_t bus, std::int32_t unit) const;
    std::int16_t FindIndexOf(const CDevice* device) const;
    void ReleaseByID(CDeviceID id);
    // Closes the current device when its interface has the address (bus and unit); it is no
    // longer current then. True when it was closed.
    bool CloseDeviceAt(CDeviceID address);
    // Makes the first device of the type whose interface is (or is not) virtual current,
    // handing it its interface when `open`; false when there is none.
    bool SelectDeviceOfType(std::int32_t type, bool isVirtual, bool open);
    bool SelectVirtualCamera() { return SelectDeviceOfType(1, true, true); }
    bool SelectVirtualScanner() { return SelectDeviceOfType(0, true, true); }
    // Marks the current device's interface as claimed; false without one.
    bool ClaimCurrentInterface();
    bool IsInterfaceClaimed(const CHWInterface* hw) const { return hw && hw == fClaimed; }
    void UpdateDeviceFolder(CDevice* device);
    // Adds the devices known only from their folders below the devices folder.
    void AddFolderDevices();

    bool TakeRescanPending();
    void SetCamerasEnabled(bool enabled) { fCamerasEnabled = enabled; }
    void SetScannersEnabled(bool enabled) { fScannersEnabled = enabled; }
    void SetAutoRescan(bool enabled) { fAutoRescan = enabled; }
    void SetRescanning(bool rescanning);
    bool IsKindEnabled(std::int32_t type) const;

protected:
    // Appends a device to the list (the list owns it).
    void AppendDevice(CDevice* device) { fDevices.push_back(device); }
    IDeviceCamera* GetCameraObject() const { return fCamera; }
    IDeviceScanner* GetScannerObject() const { return fScanner; }
    // The folder of a device: the devices folder plus "S " or "C " and the device's name.
    CFileSpec ComputeDeviceFolder(const CDevice* device);

private:
    bool ScanFrom(bool walk, bool stopAtFirst, CDeviceID start);
    bool ProbeDevice(CHWInterface* walker);
    void DeleteDevices();

    std::vector<CDevice*> fDevices;
    std::int16_t fCurrent = -1;
    IDeviceScanner* fScanner;
    IDeviceCamera* fCamera;
    bool fCamerasEnabled;
    bool fScannersEnabled;
    bool fRescanPending = false;
    bool fAutoRescan = true;
    bool fRescanning = false;
    const CHWInterface* fClaimed = nullptr;
};
