// The message catalogue's groups: the section names of messages.xml and the group
// numbers with which the rest of the program asks for a text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct MessageGroupEntry {
    bool isLast;           // only on the last row; a walk stops after it
    std::int32_t id;       // the number callers pass with a message number
    std::string_view name; // the catalogue section, compared with exact case
};

// Table order is the order in which the message factory creates its groups. The last
// two rows are deliberately out of id order, so a group is always found by its id
// (FindMessageGroup), never by using the id as a position.
inline constexpr std::array<MessageGroupEntry, 25> kMessageGroups{{
    {false, 0, "Camera"},
    {false, 1, "CameraProgress"},
    {false, 2, "CaptureError"},
    {false, 3, "ColorDeviceErrors"},
    {false, 4, "Confirm"},
    {false, 5, "CorrPartNames"},
    {false, 6, "Devices"},
    {false, 7, "DeviceStuff"},
    {false, 8, "FrameNames"},
    {false, 9, "FrameStuff"},
    {false, 10, "Q1FirmwareInfo"},
    {false, 11, "Q1FirmwareError"},
    {false, 12, "ImageStatus"},
    {false, 13, "Labels"},
    {false, 14, "Locations"},
    {false, 15, "MiscErrors"},
    {false, 16, "ModelSpec"},
    {false, 17, "Prefixes"},
    {false, 18, "Processing"},
    {false, 19, "Scanner"},
    {false, 20, "ScannerErrors"},
    {false, 21, "ScannerProgress"},
    {false, 22, "SenseErrors"},
    {false, 24, "FilmCurveMenu"},
    {true, 23, "SpecialCharacters"},
}};

// The text used wherever a group number names no group.
inline constexpr std::string_view kUnknownMessageGroupName = "Unknown group!";

// The first row whose id equals `id`, walking up to and including the row marked last;
// null when no row matches.
constexpr const MessageGroupEntry* FindMessageGroup(std::int32_t id) {
    for (const MessageGroupEntry& entry : kMessageGroups) {
        if (entry.id == id) {
            return &entry;
        }
        if (entry.isLast) {
            break;
        }
    }
    return nullptr;
}

// The group's name, or "Unknown group!" when the number names no group.
constexpr std::string_view GetMessageGroupName(std::int32_t id) {
    const MessageGroupEntry* entry = FindMessageGroup(id);
    return entry != nullptr ? entry->name : kUnknownMessageGroupName;
}
