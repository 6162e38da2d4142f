// What the device manager asks of the scanner and camera layers. The scanner object
// (CScannerSCSI) and the camera object (CCamera) implement these; the manager holds them
// without owning them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class CFileSpec;
class CHWInterface;
class ICameraTransferHW;

// Set by the scanner layer when the user stops a scan (a read reports the stop); the scan
// loops and the line reader give up while it is set. Written by the transfer's completion and
// read by the scan thread.
inline std::atomic<bool> gScanAbort{false};

class IDeviceScanner {
public:
    virtual ~IDeviceScanner() = default;
    // Replaces the scanner's transport (none only removes it).
    virtual void SetInterface(CHWInterface* hwInterface) = 0;
    virtual CHWInterface* GetInterface() = 0;
    // True when the 96 bytes of INQUIRY data name a supported scanner; fills its serial and model name.
    virtual bool IdentifyDevice(CHWInterface* hwInterface, const std::uint8_t* inquiry, std::string& serial,
                                std::string& modelName) = 0;
    // The model name of a model number; empty for unknown numbers.
    virtual std::string GetScannerModelName(int modelNumber) = 0;
    virtual std::string GetColorDeviceName(const std::string& modelName, const std::string& serial) = 0;
    virtual void SetColorDevice(const std::string& name, bool force) = 0;
    virtual void SetFolder(const CFileSpec& folder) = 0;
    virtual void MarkForReidentification() = 0;
    // The model's capability bit 0x10: send D2 00 00 00 00 00 when the device is released.
    virtual bool SendsD2OnRelease() = 0;

    // --- scan data, for the line reader; a base without scan data reads nothing ---
    // The model table allows reads of several lines per transfer.
    virtual bool AllowsMultiLineReads() { return false; }
    // Reads sampleCount 16-bit samples (lines of them) into destination: an asynchronous read
    // only starts, a synchronous one returns when it has finished. 0 when issued.
    virtual std::int16_t ReadScanData(void* /*destination*/, std::uint32_t /*sampleCount*/, bool /*asynchronous*/,
                                      std::uint8_t /*readFlag*/, int /*unit*/, std::uint32_t /*lines*/) {
        return -1;
    }
    // True when the pending read has finished; resent tells that the transport sent it again.
    virtual bool IsReadDone(bool& resent) {
        resent = false;
        return true;
    }
};

class IDeviceCamera {
public:
    virtual ~IDeviceCamera() = default;
    // Attaches the interface to the back's command layer; none detaches it.
    virtual int Connect(CHWInterface* hwInterface, bool flag) = 0;
    // The interface the command layer currently uses (none when detached).
    virtual CHWInterface* GetCommandInterface() = 0;
    // True when the INQUIRY data is a camera back of a known type; fills its name and model name.
    virtual bool IdentifyDevice(const std::uint8_t* inquiry, CHWInterface* hwInterface, std::string& name,
                                std::string& modelName) = 0;
    virtual void GetBackIdentity(std::string& name, std::string& modelName) = 0;
    // "Unknown" for model codes it does not know.
    virtual std::string GetBackModelName(int modelCode) = 0;
    virtual std::string GetModeText(int flag, const std::string& modelName, const std::string& name) = 0;
    virtual void SetColorDevice(const std::string& name, bool force) = 0;
    virtual void OnInterfaceAttached() = 0;
    virtual void OnInterfaceReleased() = 0;
    virtual void SetRescanning(bool rescanning) = 0;
    virtual void SetFolder(const CFileSpec& folder) = 0;
    // The back's command layer; none for a camera without one.
    virtual ICameraTransferHW* GetCommandLayer() { return nullptr; }
};
