#include "devices/StillImageManager.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <ios>
#include <memory>
#include <mutex>
#include <new>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "platform/ScsiGenericList.h"
#include "platform/FrameworkException.h"
#include "platform/ScsiGenericPort.h"
#include "tables/MakerIds.h"

namespace {

constexpr std::uint32_t kStiTraceMask = 0x400;
constexpr std::size_t kStiTraceLength = 1000;
constexpr const char* kNoPortName = "zero_portname_length";

std::mutex gManagerLock;
std::unique_ptr<CStillImageManager> gManager;

std::string UpperTrimmed(std::string text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool UseStiManagerOn() {
    const CDebugSettings* settings = GetDebugSettings();
    return settings != nullptr && settings->m_UseSTIManager;
}

void StiTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void StiTrace(const char* format, ...) {
    if (!IsDeviceLoggingEnabled())
        return;
    char line[kStiTraceLength + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    TraceLog(kStiTraceMask, "%s", line);
}

// A record of a device as the system lists it.
CSTI_DEVICE_INFORMATION RecordOf(const SScsiGenericDevice& device) {
    CSTI_DEVICE_INFORMATION record;
    record.size = sizeof(CSTI_DEVICE_INFORMATION);
    record.deviceType = static_cast<std::uint32_t>(device.type);
    record.internalName = device.name + " " + std::to_string(device.host) + ":" + std::to_string(device.channel) +
                          ":" + std::to_string(device.target) + ":" + std::to_string(device.lun);
    if (record.internalName.size() > 128)
        record.internalName.resize(128);
    record.hardwareConfiguration = device.attachment == EScsiAttachment::eFireWire ? kStillImageFireWire : 0;
    record.vendorDescription = device.vendor;
    record.deviceDescription = device.vendor + " " + device.model + " " + device.revision;
    record.portName = device.node;
    return record;
}

// The raw description of the i-th listed device.
std::string RawDescription(int index, const CSTI_DEVICE_INFORMATION& record) {
    return FormatUtf8("%d pInfo->DeviceType:%u\n%d pInfo->DeviceCapabilities.dwGeneric:%u\n"
                      "%d pInfo->szDeviceInternalName:%s\n%d pInfo->dwHardwareConfiguration:%u\n"
                      "%d pInfo->pszVendorDescription:%s\n%d pInfo->pszPortName:%s\n"
                      "%d pInfo->pszPropProvider:%s\n%d pInfo->pszLocalName:%s\n",
                      index, record.deviceType, index, record.capabilities, index, record.internalName.c_str(),
                      index, record.hardwareConfiguration, index, record.vendorDescription.c_str(), index,
                      record.portName.c_str(), index, record.propProvider.c_str(), index, record.localName.c_str());
}

// Vendors are compared as the device layer's maker test does: the first six characters,
// blanks trimmed, letter case ignored.
bool IsAcceptedVendor(const std::string& vendor, const std::vector<std::string>& vendors) {
    if (vendors.empty())
        return true;
    const std::string wanted = UpperTrimmed(vendor.substr(0, kInquiryVendorLength));
    if (wanted.empty())
        return false;
    return std::any_of(vendors.begin(), vendors.end(), [&](const std::string& name) {
        const std::string upper = UpperTrimmed(name);
        return !upper.empty() && upper == wanted;
    });
}

} // namespace

bool CSTI_DEVICE_INFORMATION::operator==(const CSTI_DEVICE_INFORMATION& other) const {
    return deviceType == other.deviceType && internalName == other.internalName &&
           capabilities == other.capabilities && hardwareConfiguration == other.hardwareConfiguration &&
           vendorDescription == other.vendorDescription && deviceDescription == other.deviceDescription &&
           portName == other.portName && propProvider == other.propProvider && localName == other.localName;
}

CStillImageManager::CStillImageManager() {
    std::string name;
    int id = 0;
    const bool known = GetWindowsVersion(name, id);
    m_bEnabled = known && id != 0 && id != 1 && id != 4 && id != 8 && UseStiManagerOn();
}

CStillImageManager::~CStillImageManager() = default;

bool CStillImageManager::IsEnabled() const {
    return m_bEnabled && UseStiManagerOn();
}

void CStillImageManager::EnumerateDevices(const std::vector<std::string>& vendors) {
    m_PreviousDevices = m_Devices;
    m_Devices.clear();
    if (IsDeviceLoggingEnabled() && !UseStiManagerOn()) {
        StiTrace("STI manager SKIPPED!\n");
        return;
    }
    if (!IsEnabled()) {
        StiTrace("STI Not supported.\n");
    } else {
        const std::vector<SScsiGenericDevice> devices = ListScsiGenericDevices(GetScsiSysfsRoot());
        if (devices.empty())
            StiTrace("EMPTY STI list.\n");
        int index = 0;
        for (const SScsiGenericDevice& device : devices) {
            const CSTI_DEVICE_INFORMATION record = RecordOf(device);
            StiTrace("%s", RawDescription(index++, record).c_str());
            if (IsAcceptedVendor(record.vendorDescription, vendors)) {
                StiTrace("OK! STI manager found Quorax device:\nDeviceInfo\n%s", Describe(record).c_str());
                m_Devices.push_back(record);
            } else {
                StiTrace("SKIPPED! STI manager skipping the device :\nDeviceInfo\n%s NOT found in match_vendors list",
                         Describe(record).c_str());
            }
        }
    }
    m_bEnumerateRequested = false;
}

int CStillImageManager::RefreshDeviceList(bool enumerate, const std::vector<std::string>& vendors,
                                          std::vector<std::string>& out) {
    out.clear();
    if (enumerate && IsEnabled() && m_bEnumerateRequested)
        EnumerateDevices(vendors);
    else
        m_bListChanged = false;
    for (const CSTI_DEVICE_INFORMATION& record : m_Devices)
        out.push_back(record.portName.empty() ? std::string(kNoPortName) : record.portName);
    return static_cast<int>(out.size());
}

int CStillImageManager::GetDeviceInternalNames(bool enumerate, const std::vector<std::string>& vendors,
                                               std::vector<std::string>& out) {
    out.clear();
    if (enumerate && IsEnabled() && m_bEnumerateRequested)
        EnumerateDevices(vendors);
    for (const CSTI_DEVICE_INFORMATION& record : m_Devices)
        if (!record.internalName.empty())
            out.push_back(record.internalName);
    return static_cast<int>(out.size());
}

int CStillImageManager::RefreshDeviceRecords(bool enumerate, const std::vector<std::string>& vendors, List& out) {
    if (enumerate) {
        m_bEnumerateRequested = true;
        EnumerateDevices(vendors);
    }
    out = m_Devices;
    return static_cast<int>(out.size());
}

CStillImageManager::List::const_iterator CStillImageManager::FindByPortName(const std::string& portName) const {
    return std::find_if(m_Devices.begin(), m_Devices.end(), [&](const CSTI_DEVICE_INFORMATION& record) {
        return !record.portName.empty() && record.portName == portName;
    });
}

const CSTI_DEVICE_INFORMATION* CStillImageManager::FindRecordByPortName(const std::string& portName) const {
    const auto found = FindByPortName(portName);
    return found == m_Devices.end() ? nullptr : &*found;
}

bool CStillImageManager::HasInternalName(const std::string& name) const {
    return std::any_of(m_Devices.begin(), m_Devices.end(),
                       [&](const CSTI_DEVICE_INFORMATION& record) { return record.internalName == name; });
}

bool CStillImageManager::ContainsDevice(const CSTI_DEVICE_INFORMATION& record) const {
    return std::find(m_Devices.begin(), m_Devices.end(), record) != m_Devices.end();
}

bool CStillImageManager::HasListChanged() {
    if (m_Devices.size() != m_PreviousDevices.size())
        m_bListChanged = true;
    else if (m_Devices.empty())
        m_bListChanged = false;
    else
        m_bListChanged = m_Devices != m_PreviousDevices;
    return m_bListChanged;
}

std::string CStillImageManager::Describe(const CSTI_DEVICE_INFORMATION& record) {
    return FormatUtf8("DeviceType:%u\nDeviceCapabilities.dwGeneric:%u\nszDeviceInternalName:%s\n"
                      "dwHardwareConfiguration:%u\npszVendorDescription:%s\npszPortName:%s\n"
                      "pszPropProvider:%s\npszLocalName:%s\n",
                      record.deviceType, record.capabilities, record.internalName.c_str(),
                      record.hardwareConfiguration, record.vendorDescription.c_str(), record.portName.c_str(),
                      record.propProvider.c_str(), record.localName.c_str());
}

CStillImageManager* GetStillImageManager() {
    std::exception_ptr failure;
    {
        std::lock_guard lock(gManagerLock);
        if (gManager)
            return gManager->IsEnabled() ? gManager.get() : nullptr;
        try {
            gManager = std::make_unique<CStillImageManager>();
            return gManager->IsEnabled() ? gManager.get() : nullptr;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Reported outside the lock: memory and framework exceptions give the out-of-memory box,
    // file ones the file box (each unless it reports itself); anything else passes silently.
    // The next call tries again.
    try {
        std::rethrow_exception(failure);
    } catch (const CFrameworkException&) {
        ReportCurrentException(__FILE__, __LINE__);
    } catch (const std::bad_alloc&) {
        ReportCurrentException(__FILE__, __LINE__);
    } catch (const std::ios_base::failure&) {
        ReportCurrentException(__FILE__, __LINE__);
    } catch (const std::filesystem::filesystem_error&) {
        ReportCurrentException(__FILE__, __LINE__);
    } catch (...) {
    }
    return nullptr;
}

void ReleaseStillImageManager() {
    std::lock_guard lock(gManagerLock);
    gManager.reset();
}

void AddAcceptedStiVendors(std::vector<std::string>& vendors) {
    for (const std::string_view id : kDeviceMakerIds)
        vendors.emplace_back(id);
}
