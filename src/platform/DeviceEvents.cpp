#include "platform/DeviceEvents.h"

#include <algorithm>
#include <fcntl.h>
#include <libudev.h>
#include <sstream>
#include <unistd.h>

namespace {

const char* const kWatchedSubsystems[] = {"scsi_generic", "usb", "firewire", "block"};

bool IsWatchedSubsystem(const std::string& subsystem) {
    return std::any_of(std::begin(kWatchedSubsystems), std::end(kWatchedSubsystems),
                       [&](const char* name) { return subsystem == name; });
}

const std::string* FindProperty(const std::map<std::string, std::string>& properties, const char* key) {
    const auto it = properties.find(key);
    return it == properties.end() || it->second.empty() ? nullptr : &it->second;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = line.find(' ', start);
        const std::size_t stop = end == std::string::npos ? line.size() : end;
        if (stop > start)
            fields.push_back(line.substr(start, stop - start));
        start = stop + 1;
    }
    return fields;
}

bool ReadFlag(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char c = 0;
    const bool one = ::read(fd, &c, 1) == 1 && c == '1';
    ::close(fd);
    return one;
}

bool IsMajorMinor(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); }) &&
           std::count(text.begin(), text.end(), ':') == 1;
}

} // namespace

bool DecodeMountField(const std::string& field, std::string& decoded) {
    decoded.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            decoded += field[i];
            continue;
        }
        if (i + 3 >= field.size())
            return false;
        int value = 0;
        for (std::size_t k = 1; k <= 3; ++k) {
            const char c = field[i + k];
            if (c < '0' || c > '7')
                return false;
            value = value * 8 + (c - '0');
        }
        if (value == 0 || value > 0xFF)
            return false;
        decoded += static_cast<char>(value);
        i += 3;
    }
    return true;
}

std::vector<CDeviceNote> TranslateUdevEvent(const std::map<std::string, std::string>& properties) {
    const std::string* action = FindProperty(properties, "ACTION");
    const std::string* subsystem = FindProperty(properties, "SUBSYSTEM");
    const std::string* devpath = FindProperty(properties, "DEVPATH");
    if (!action || !subsystem || !devpath || !IsWatchedSubsystem(*subsystem))
        return {};
    unsigned event = 0;
    if (*action == "add")
        event = kDbtDeviceArrival;
    else if (*action == "remove")
        event = kDbtDeviceRemoveComplete;
    else
        return {};
    CDeviceNote nodes;
    nodes.m_eventType = kDbtDevNodesChanged;
    CDeviceNote change;
    change.m_eventType = event;
    change.m_deviceType = kDbtDevTypDeviceInterface;
    change.m_text = *devpath;
    return {nodes, change};
}

std::vector<CMountEntry> ParseMountInfo(const std::string& text) {
    std::vector<CMountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = SplitFields(line);
        // id, parent, major:minor, root, mount point, options, optional fields, "-", type, source.
        const auto dash = std::find(fields.begin() + std::min<std::size_t>(fields.size(), 6), fields.end(), "-");
        if (fields.size() < 9 || dash == fields.end() || fields.end() - dash < 3)
            continue;
        CMountEntry entry;
        if (!IsMajorMinor(fields[2]) || !DecodeMountField(fields[4], entry.m_mountPath) ||
            !DecodeMountField(*(dash + 1), entry.m_fsType) || !DecodeMountField(*(dash + 2), entry.m_source) ||
            entry.m_mountPath.empty() || entry.m_mountPath[0] != '/')
            continue;
        entry.m_majorMinor = fields[2];
        entries.push_back(std::move(entry));
    }
    return entries;
}

CVolumeSlots::CVolumeSlots(RemovableTest removable) : m_removable(std::move(removable)) {}

int CVolumeSlots::SlotOf(const std::string& path) {
    for (int slot = 0; slot < 26; ++slot)
        if (m_paths[slot] == path)
            return slot;
    for (int slot = 0; slot < 26; ++slot)
        if (m_paths[slot].empty()) {
            m_paths[slot] = path;
            return slot;
        }
    return -1;
}

std::vector<CDeviceNote> CVolumeSlots::Update(const std::vector<CMountEntry>& entries) {
    std::vector<std::string> now;
    for (const CMountEntry& entry : entries)
        if (std::find(now.begin(), now.end(), entry.m_mountPath) == now.end() && m_removable && m_removable(entry))
            now.push_back(entry.m_mountPath);
    std::vector<CDeviceNote> notes;
    auto note = [&](const std::string& path, bool arrived) {
        CDeviceNote shell;
        shell.m_shellMedia = true;
        shell.m_eventType = arrived ? kShellMediaInserted : kShellMediaRemoved;
        shell.m_text = path;
        notes.push_back(shell);
        const int slot = SlotOf(path);
        if (slot < 0)
            return;
        m_mounted[slot] = arrived;
        CDeviceNote volume;
        volume.m_eventType = arrived ? kDbtDeviceArrival : kDbtDeviceRemoveComplete;
        volume.m_deviceType = kDbtDevTypVolume;
        volume.m_unitMask = 1u << slot;
        volume.m_text = path;
        notes.push_back(volume);
    };
    for (const std::string& path : m_current)
        if (std::find(now.begin(), now.end(), path) == now.end())
            note(path, false);
    for (const std::string& path : now)
        if (std::find(m_current.begin(), m_current.end(), path) == m_current.end())
            note(path, true);
    m_current = std::move(now);
    return notes;
}

int CVolumeSlots::GetDriveType(int slot) const {
    if (slot < 0 || slot >= 26 || m_paths[slot].empty())
        return 0;
    return m_mounted[slot] ? 2 : 1;
}

std::string CVolumeSlots::GetDriveText(int slot) const {
    return slot < 0 || slot >= 26 ? std::string() : m_paths[slot];
}

bool IsRemovableMount(const CMountEntry& entry) {
    if (!IsMajorMinor(entry.m_majorMinor) || entry.m_majorMinor.compare(0, 2, "0:") == 0)
        return false;
    const std::string base = "/sys/dev/block/" + entry.m_majorMinor;
    return ReadFlag(base + "/removable") || ReadFlag(base + "/../removable");
}

struct CUdevMonitor::CImpl {
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

CUdevMonitor::CUdevMonitor() : m_impl(std::make_unique<CImpl>()) {
    m_impl->m_udev = udev_new();
    if (!m_impl->m_udev)
        return;
    m_impl->m_monitor = udev_monitor_new_from_netlink(m_impl->m_udev, "udev");
    if (!m_impl->m_monitor)
        return;
    for (const char* subsystem : kWatchedSubsystems)
        udev_monitor_filter_add_match_subsystem_devtype(m_impl->m_monitor, subsystem, nullptr);
    if (udev_monitor_enable_receiving(m_impl->m_monitor) < 0)
        return;
    m_fd = udev_monitor_get_fd(m_impl->m_monitor);
}

CUdevMonitor::~CUdevMonitor() {
    if (m_impl->m_monitor)
        udev_monitor_unref(m_impl->m_monitor);
    if (m_impl->m_udev)
        udev_unref(m_impl->m_udev);
}

std::map<std::string, std::string> CUdevMonitor::Receive() {
    std::map<std::string, std::string> properties;
    if (m_fd < 0)
        return properties;
    udev_device* device = udev_monitor_receive_device(m_impl->m_monitor);
    if (!device)
        return properties;
    for (udev_list_entry* entry = udev_device_get_properties_list_entry(device); entry;
         entry = udev_list_entry_get_next(entry)) {
        const char* name = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        if (name)
            properties[name] = value ? value : "";
    }
    udev_device_unref(device);
    return properties;
}

CMountTableWatch::CMountTableWatch(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

CMountTableWatch::~CMountTableWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string CMountTableWatch::Read() {
    std::string text;
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_SET) < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}
