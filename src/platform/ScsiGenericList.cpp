#include "platform/ScsiGenericList.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// sysfs attribute files are small; anything longer is not one of them.
constexpr std::size_t kMaxAttributeLength = 256;

std::string ReadAttribute(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::string text(kMaxAttributeLength, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A decimal number of at most six digits, the whole text.
bool ParseSmallNumber(std::string_view text, int& value) {
    if (text.empty() || text.size() > 6)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool ParseAddress(const std::string& text, SScsiGenericDevice& device) {
    int values[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t colon = i < 3 ? text.find(':', start) : text.size();
        if (colon == std::string::npos)
            return false;
        if (!ParseSmallNumber(std::string_view(text).substr(start, colon - start), values[i]))
            return false;
        start = colon + 1;
    }
    device.host = values[0];
    device.channel = values[1];
    device.target = values[2];
    device.lun = values[3];
    return true;
}

// Printable ASCII only: INQUIRY texts end up in trace lines and folder names.
std::string CleanText(const std::string& text) {
    std::string clean = Trim(text);
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return clean;
}

} // namespace

EScsiAttachment AttachmentOfHostDriver(const std::string& procName) {
    if (procName == "usb-storage" || procName == "uas")
        return EScsiAttachment::eUsb;
    if (procName == "sbp2")
        return EScsiAttachment::eFireWire;
    return EScsiAttachment::eScsi;
}

bool ParseScsiGenericEntry(const SScsiGenericSysfsEntry& entry, SScsiGenericDevice& device) {
    int number = 0;
    if (entry.name.size() < 3 || entry.name.compare(0, 2, "sg") != 0 ||
        !ParseSmallNumber(std::string_view(entry.name).substr(2), number))
        return false;
    SScsiGenericDevice parsed;
    if (!ParseAddress(Trim(entry.address), parsed))
        return false;
    if (!ParseSmallNumber(Trim(entry.type), parsed.type) || parsed.type > 0x1F)
        return false;
    parsed.name = entry.name;
    parsed.node = "/dev/" + entry.name;
    parsed.vendor = CleanText(entry.vendor);
    parsed.model = CleanText(entry.model);
    parsed.revision = CleanText(entry.revision);
    parsed.procName = CleanText(entry.procName);
    parsed.attachment = AttachmentOfHostDriver(parsed.procName);
    device = std::move(parsed);
    return true;
}

std::vector<SScsiGenericDevice> ListScsiGenericDevices(const std::string& sysfsRoot) {
    std::vector<SScsiGenericDevice> devices;
    const fs::path root(sysfsRoot);
    std::error_code error;
    fs::directory_iterator it(root / "class" / "scsi_generic", error);
    if (error)
        return devices;
    for (const auto& item : it) {
        SScsiGenericSysfsEntry entry;
        entry.name = item.path().filename().string();
        const fs::path deviceLink = item.path() / "device";
        std::error_code linkError;
        const fs::path target = fs::canonical(deviceLink, linkError);
        if (linkError)
            continue;
        entry.address = target.filename().string();
        entry.vendor = ReadAttribute(target / "vendor");
        entry.model = ReadAttribute(target / "model");
        entry.revision = ReadAttribute(target / "rev");
        entry.type = ReadAttribute(target / "type");
        SScsiGenericDevice device;
        SScsiGenericDevice probe;
        if (!ParseAddress(Trim(entry.address), probe))
            continue;
        entry.procName =
            ReadAttribute(root / "class" / "scsi_host" / ("host" + std::to_string(probe.host)) / "proc_name");
        if (ParseScsiGenericEntry(entry, device))
            devices.push_back(std::move(device));
    }
    std::sort(devices.begin(), devices.end(), [](const SScsiGenericDevice& a, const SScsiGenericDevice& b) {
        return std::tie(a.host, a.channel, a.target, a.lun, a.name) <
               std::tie(b.host, b.channel, b.target, b.lun, b.name);
    });
    return devices;
}

std::vector<SScsiHost> ListScsiHosts(const std::string& sysfsRoot) {
    std::vector<SScsiHost> hosts;
    std::error_code error;
    fs::directory_iterator it(fs::path(sysfsRoot) / "class" / "scsi_host", error);
    if (error)
        return hosts;
    for (const auto& item : it) {
        const std::string name = item.path().filename().string();
        SScsiHost host;
        if (name.size() < 5 || name.compare(0, 4, "host") != 0 ||
            !ParseSmallNumber(std::string_view(name).substr(4), host.number))
            continue;
        host.procName = CleanText(ReadAttribute(item.path() / "proc_name"));
        hosts.push_back(std::move(host));
    }
    std::sort(hosts.begin(), hosts.end(),
              [](const SScsiHost& a, const SScsiHost& b) { return a.number < b.number; });
    return hosts;
}

int IndexOfScsiHost(const std::vector<SScsiHost>& hosts, int number) {
    for (std::size_t i = 0; i < hosts.size(); ++i)
        if (hosts[i].number == number)
            return static_cast<int>(i);
    return -1;
}
