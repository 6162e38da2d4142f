// Device arrival and removal as the main frame hears it: device-change broadcasts (event type
// and a broadcast header) and the shell's media inserted and removed notes. Two sources feed
// them: the udev monitor (device nodes of SCSI generic, USB, FireWire and block devices that
// come and go) and the mount table of the process (removable media mounted and unmounted).
// The translations are plain functions over recorded udev properties and mountinfo texts;
// the live sources only read the system and hand what they read to them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Decodes the octal escapes ("\040") of a field of /proc/self/mountinfo or /proc/self/mounts;
// false for a bad escape.
bool DecodeMountField(const std::string& field, std::string& decoded);

// Device-change event types and broadcast header device types.

inline constexpr unsigned kDbtDevNodesChanged = 7;
inline constexpr unsigned kDbtDeviceArrival = 0x8000;
inline constexpr unsigned kDbtDeviceRemoveComplete = 0x8004;
inline constexpr int kDbtDevTypVolume = 2;
inline constexpr int kDbtDevTypDeviceInterface = 5;
// The shell's media notification message and its two events.
inline constexpr unsigned kShellMediaMessage = 1112;
inline constexpr unsigned kShellMediaInserted = 0x20;
inline constexpr unsigned kShellMediaRemoved = 0x40;

// One notification for the main frame.
struct CDeviceNote {
    // True for the shell media message (event 0x20 or 0x40), false for a device change.
    bool m_shellMedia = false;
    unsigned m_eventType = 0;
    // The broadcast header's device type; -1 without a header.
    int m_deviceType = -1;
    // Volumes: one bit per slot letter, bit 0 for A.
    std::uint32_t m_unitMask = 0;
    // Device interface: the device path; shell media: the mount path.
    std::string m_text;
    bool operator==(const CDeviceNote&) const = default;
};

// The notes of one udev event (its properties): "add" or "remove" of a device of the
// subsystems scsi_generic, usb, firewire or block gives a device-nodes change (7) and an
// arrival (0x8000) or removal (0x8004) with a device-interface header naming DEVPATH. Events
// without ACTION, SUBSYSTEM or DEVPATH, of other actions or other subsystems give nothing.
std::vector<CDeviceNote> TranslateUdevEvent(const std::map<std::string, std::string>& properties);

// One line of /proc/self/mountinfo: the mount path and the source with its device number.
struct CMountEntry {
    std::string m_mountPath;
    std::string m_fsType;
    std::string m_source;
    std::string m_majorMinor;
    bool operator==(const CMountEntry&) const = default;
};

// The entries of a mountinfo text. Octal escapes ("\040" for a blank) are decoded; lines
// without the fields of the format (or with a bad escape) are skipped.
std::vector<CMountEntry> ParseMountInfo(const std::string& text);

// The removable volumes seen so far. Each mount path keeps the slot letter (A to Z) it got
// when it first appeared, so a drive-letter walk over the unit mask finds it again: its drive
// type is 2 (removable) while mounted and 1 (no root) once gone.
class CVolumeSlots {
public:
    // Whether the mount entry is a removable medium.
    using RemovableTest = std::function<bool(const CMountEntry&)>;
    explicit CVolumeSlots(RemovableTest removable);

    // Compares the new mount table with the last one: a new mount of a removable medium gives
    // the shell note 0x20 with its mount path and a volume arrival of its slot; a removable
    // medium that went gives 0x40 and a volume removal. Media beyond the 26th get the shell
    // note only.
    std::vector<CDeviceNote> Update(const std::vector<CMountEntry>& entries);

    // The drive type of slot 0 (A) to 25 (Z): 0 for a slot never used.
    int GetDriveType(int slot) const;
    // The mount path of the slot, empty for a slot never used.
    std::string GetDriveText(int slot) const;

private:
    int SlotOf(const std::string& path);

    RemovableTest m_removable;
    std::array<std::string, 26> m_paths;
    std::array<bool, 26> m_mounted{};
    // Removable mount paths of the last table.
    std::vector<std::string> m_current;
};

// The kernel's removable mark of the block device behind a mount (its own, or its parent
// disk's for a partition), read under /sys/dev/block.
bool IsRemovableMount(const CMountEntry& entry);

// The live udev monitor of the four subsystems; not valid when udev is not there.
class CUdevMonitor {
public:
    CUdevMonitor();
    ~CUdevMonitor();
    CUdevMonitor(const CUdevMonitor&) = delete;
    CUdevMonitor& operator=(const CUdevMonitor&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    // The descriptor that becomes readable when an event waits.
    int GetDescriptor() const { return m_fd; }
    // The properties of the next waiting event; empty when none waits.
    std::map<std::string, std::string> Receive();

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_impl;
    int m_fd = -1;
};

// The process's mount table, whose descriptor reports a change as an exceptional condition
// (POLLPRI).
class CMountTableWatch {
public:
    explicit CMountTableWatch(const std::string& path = "/proc/self/mountinfo");
    ~CMountTableWatch();
    CMountTableWatch(const CMountTableWatch&) = delete;
    CMountTableWatch& operator=(const CMountTableWatch&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    int GetDescriptor() const { return m_fd; }
    // The whole table as it is now (read from the start); empty on failure.
    std::string Read();

private:
    int m_fd = -1;
};
