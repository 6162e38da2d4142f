// CDevice: one entry of the device list: a scanner or camera back with its own transport (none for
// a device known only from its folder), its names and its settings folder.
#pragma once

#include <cstdint>
#include <string>

#include "core/FileSpec.h"

class CHWInterface;
class IDeviceCamera;
class IDeviceScanner;

inline constexpr std::int32_t kDeviceTypeScanner = 0;
inline constexpr std::int32_t kDeviceTypeCamera = 1;

class CDevice {
public:
    // Names are at most this many bytes (the stored form keeps a terminator in 60).
    static constexpr std::size_t kMaxNameLength = 59;

    CDevice(IDeviceScanner* scanner, IDeviceCamera* camera, CHWInterface* hwInterface,
            const CFileSpec& folder, std::int32_t type);
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;
    ~CDevice();

    // Hands the transport to the scanner or camera layer.
    void AttachInterface();
    // Takes it back when the device stops being current.
    void Release();
    void SetDeviceFolder(const CFileSpec& folder);

    void SetName(const std::string& name);
    void SetModelName(const std::string& name);
    const std::string& GetName() const { return fName; }
    const std::string& GetModelName() const { return fModelName; }
    CHWInterface* GetInterface() const { return fInterface; }
    std::int32_t GetType() const { return fType; }
    const CFileSpec& GetFolder() const { return fFolder; }
    IDeviceScanner* GetScanner() const { return fScanner; }
    IDeviceCamera* GetCamera() const { return fCamera; }

    // Checks the user interface makes of a device (each false for no device).
    // No transport, or a virtual one.
    static bool IsVirtual(const CDevice* device);
    // A transport, and with excludeVirtualNames a name that does not hold "VIRTUAL" in any case.
    static bool IsUsable(const CDevice* device, bool excludeVirtualNames);
    // A transport on a bus below 9 (bus 9 and above are FireWire).
    static bool IsOnSCSIBus(const CDevice* device);

private:
    std::string fName;
    std::string fModelName;
    IDeviceScanner* fScanner;
    IDeviceCamera* fCamera;
    CHWInterface* fInterface;
    std::int32_t fType;
    CFileSpec fFolder;
};
