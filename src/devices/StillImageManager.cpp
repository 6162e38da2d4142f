#include "devices/StillImageManager.h"

#include <algorithm>
#include <cctype>

#include "core/TraceLog.h"
#include "platform/ScsiGenericList.h"
#include "platform/ScsiGenericPort.h"
#include "tables/MakerIds.h"

namespace {

std::string UpperTrimmed(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

int CStillImageManager::RefreshDeviceList(bool enumerate, const std::vector<std::string>& vendors,
                                          std::vector<SStillImageRecord>& out) {
    if (enumerate) {
        fRecords.clear();
        for (const SScsiGenericDevice& device : ListScsiGenericDevices(GetScsiSysfsRoot())) {
            // The driver library compares the first six characters of the vendor field.
            const std::string vendor = UpperTrimmed(device.vendor.substr(0, 6));
            const bool accepted = std::any_of(vendors.begin(), vendors.end(), [&](const std::string& name) {
                return UpperTrimmed(name) == vendor;
            });
            if (!accepted)
                continue;
            SStillImageRecord record;
            record.portName = device.node;
            record.deviceName = device.vendor + " " + device.model + " " + device.revision;
            record.identifier = device.name + " " + std::to_string(device.host) + ":" +
                                std::to_string(device.channel) + ":" + std::to_string(device.target) + ":" +
                                std::to_string(device.lun);
            record.deviceType = device.type;
            record.fireWire = device.attachment == EScsiAttachment::eFireWire;
            fRecords.push_back(std::move(record));
        }
    }
    out = fRecords;
    return static_cast<int>(fRecords.size());
}

const SStillImageRecord* CStillImageManager::FindByPortName(const std::string& portName) const {
    for (const SStillImageRecord& record : fRecords)
        if (record.portName == portName)
            return &record;
    return nullptr;
}

const SStillImageRecord* CStillImageManager::GetByIndex(std::size_t index) const {
    return index < fRecords.size() ? &fRecords[index] : nullptr;
}

std::string CStillImageManager::Describe(const SStillImageRecord& record) {
    return FormatUtf8("Type:%d FireWire:%s Name:%s Port:%s Id:%s", record.deviceType,
                      record.fireWire ? "Yes" : "No", record.deviceName.c_str(), record.portName.c_str(),
                      record.identifier.c_str());
}

CStillImageManager* GetStillImageManager() {
    static CStillImageManager manager;
    return &manager;
}

void AddAcceptedStiVendors(std::vector<std::string>& vendors) {
    for (const std::string_view id : kDeviceMakerIds)
        vendors.emplace_back(id);
}
