// CStillImageManager: the still-image device list, here the SCSI generic devices listed in
// sysfs: one record per device of an accepted maker (vendor description = the INQUIRY
// vendor, port name = the device node, internal name "sgN H:C:T:L"). The driver transport
// asks it how many devices to expect and pairs each found port with the record of the same
// port name; the device list and the device search ask it for port and internal names. One
// manager per process, usable where the system offers it and the diagnostic setting
// UseSTIManager is on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Hardware configuration bit of a record reached over FireWire.
inline constexpr std::uint32_t kStillImageFireWire = 0x1;

// One still-image device.
struct CSTI_DEVICE_INFORMATION {
    CSTI_DEVICE_INFORMATION() = default;
    CSTI_DEVICE_INFORMATION(const CSTI_DEVICE_INFORMATION&) = default;
    CSTI_DEVICE_INFORMATION& operator=(const CSTI_DEVICE_INFORMATION&) = default;
    virtual ~CSTI_DEVICE_INFORMATION() = default;
    // Every field but the size.
    bool operator==(const CSTI_DEVICE_INFORMATION& other) const;

    std::uint32_t size = 0;
    std::uint32_t deviceType = 0;
    std::string internalName;
    std::uint32_t capabilities = 0;
    std::uint32_t hardwareConfiguration = 0;
    std::string vendorDescription;
    std::string deviceDescription;
    std::string portName;
    std::string propProvider;
    std::string localName;
};

class CStillImageManager {
public:
    using List = std::vector<CSTI_DEVICE_INFORMATION>;

    // Enabled unless the system version is unknown or one without still-image devices, and
    // the diagnostic setting UseSTIManager is on.
    CStillImageManager();
    CStillImageManager(const CStillImageManager&) = delete;
    CStillImageManager& operator=(const CStillImageManager&) = delete;
    virtual ~CStillImageManager();

    bool IsEnabled() const;
    // The port names (a record without one: "zero_portname_length") after enumerating when
    // asked, usable and requested; the count.
    int RefreshDeviceList(bool enumerate, const std::vector<std::string>& vendors, std::vector<std::string>& out);
    // The internal names (empty ones skipped), the same way; the list-changed flag stays.
    int GetDeviceInternalNames(bool enumerate, const std::vector<std::string>& vendors,
                               std::vector<std::string>& out);
    // The driver's device discovery: enumerates whenever asked (it requests its own
    // enumeration) and copies the records.
    int RefreshDeviceRecords(bool enumerate, const std::vector<std::string>& vendors, List& out);
    // Refills the list with the accepted devices (an empty vendor list accepts every one).
    void EnumerateDevices(const std::vector<std::string>& vendors);

    List::const_iterator FindByPortName(const std::string& portName) const;
    List::const_iterator GetRecordAt(std::size_t index) const { return m_Devices.begin() + static_cast<long>(index); }
    List::const_iterator End() const { return m_Devices.end(); }
    // The record of the port name, null when none.
    const CSTI_DEVICE_INFORMATION* FindRecordByPortName(const std::string& portName) const;
    bool HasInternalName(const std::string& name) const;
    bool ContainsDevice(const CSTI_DEVICE_INFORMATION& record) const;
    bool HasListChanged();

    void RequestEnumeration() { m_bEnumerateRequested = true; }
    bool IsEnumerationRequested() const { return m_bEnumerateRequested; }
    const List& GetDevices() const { return m_Devices; }
    std::size_t GetCount() const { return m_Devices.size(); }
    // The record's fields, one "name:value" line each.
    static std::string Describe(const CSTI_DEVICE_INFORMATION& record);

private:
    List m_Devices;
    List m_PreviousDevices;
    bool m_bEnabled = false;
    bool m_bEnumerateRequested = true;
    bool m_bListChanged = true;
};

// The process's manager, created on first use; null unless it is usable.
CStillImageManager* GetStillImageManager();
void ReleaseStillImageManager();
// The accepted vendor names of the makers (compared as the device layer's maker test).
void AddAcceptedStiVendors(std::vector<std::string>& vendors);
