// The main window's placement as it is kept between runs: 44 bytes little-endian, in the
// order of the system's placement record (length, flags, show command, minimised position,
// maximised position, normal rectangle).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

inline constexpr std::uint32_t kPlacementRecordLength = 44;
inline constexpr std::uint32_t kShowNormal = 1;
inline constexpr std::uint32_t kShowMinimized = 2;
inline constexpr std::uint32_t kShowMaximized = 3;

struct CWindowPlacementRecord {
    std::uint32_t m_length = kPlacementRecordLength; // offset 0
    std::uint32_t m_flags = 0;                       // 4
    std::uint32_t m_showCmd = 0;                     // 8
    std::int32_t m_minX = 0, m_minY = 0;             // 12, 16
    std::int32_t m_maxX = 0, m_maxY = 0;             // 20, 24
    std::int32_t m_left = 0, m_top = 0;              // 28, 32
    std::int32_t m_right = 0, m_bottom = 0;          // 36, 40

    std::vector<std::uint8_t> ToBytes() const;
    // False (and nothing changed) unless the data are exactly 44 bytes.
    bool FromBytes(const std::vector<std::uint8_t>& data);
};

// The placement as "MainWinPos" below the maker's key of the user store (core/RegKey.h).
bool ReadPlacementFromRegistry(CWindowPlacementRecord& record);
bool WritePlacementToRegistry(const CWindowPlacementRecord& record);
