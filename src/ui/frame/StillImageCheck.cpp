#include "ui/frame/StillImageCheck.h"

#include <vector>

#include "devices/ScannerIoctl.h"
#include "devices/StillImageManager.h"

namespace {

constexpr std::size_t kMaxKeptPortLength = 255;

} // namespace

bool IsDriverPortOfNumber(const std::string& name, int number) {
    const std::string prefix = kScannerPortPrefix;
    if (number < 0 || name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return std::stoi(digits) == number;
}

bool CompareStillImageList(CStillImageManager& manager, int deviceNumber, const std::string& keptPort,
                           bool& found) {
    std::vector<std::string> vendors;
    AddAcceptedStiVendors(vendors);
    manager.RequestEnumeration();
    std::vector<std::string> names;
    manager.RefreshDeviceList(true, vendors, names);
    if (!manager.HasListChanged())
        return false;
    for (const std::string& name : names)
        if (IsDriverPortOfNumber(name, deviceNumber))
            found = true;
    if (!keptPort.empty())
        found = manager.FindRecordByPortName(keptPort.substr(0, kMaxKeptPortLength)) != nullptr;
    return true;
}
