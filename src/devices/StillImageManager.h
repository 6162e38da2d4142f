// CStillImageManager: the still-image device list, here the SCSI generic devices listed in sysfs:
// one record per device of an accepted maker. The driver transport asks it how many devices to
// expect and takes each found port's identifier text from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct SStillImageRecord {
    std::string portName;   // "/dev/sg3"
    std::string deviceName; // vendor, product and revision
    std::string identifier; // "sg3 3:0:4:0"
    int deviceType = -1;
    bool fireWire = false;
};

class CStillImageManager {
public:
    // Refills the list with the devices whose vendor is in `vendors` (compared as the driver
    // library compares them); `enumerate` false keeps the present list. Returns the count.
    int RefreshDeviceList(bool enumerate, const std::vector<std::string>& vendors,
                          std::vector<SStillImageRecord>& out);

    const SStillImageRecord* FindByPortName(const std::string& portName) const;
    const SStillImageRecord* GetByIndex(std::size_t index) const;
    std::size_t GetCount() const { return fRecords.size(); }
    // "Type:%d FireWire:%s Name:%s Port:%s Id:%s".
    static std::string Describe(const SStillImageRecord& record);

    bool fEnabled = true;

private:
    std::vector<SStillImageRecord> fRecords;
};

// The process's manager, created on first use.
CStillImageManager* GetStillImageManager();
// The accepted vendor names of the makers.
void AddAcceptedStiVendors(std::vector<std::string>& vendors);
