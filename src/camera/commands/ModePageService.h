// The service pages: the back's LCD format (0x28), the calibration page (0x29) and the debug
// features of the later backs (0x2E).
#pragma once

#include <cstdint>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageLCD = 0x28;
inline constexpr std::uint8_t kPageCalibration = 0x29;
inline constexpr std::uint8_t kPageDebugFeatures = 0x2E;

// 8 bytes.
class CModePageLCD : public CModePage {
public:
    CModePageLCD() : CModePage(kPageLCD, 8) {}
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint8_t GetSamplesPerPixel() const { return Get8(4); }
    std::uint8_t GetBitsPerPixel() const { return Get8(5); }
    std::uint8_t GetWidth() const { return Get8(6); }
    std::uint8_t GetHeight() const { return Get8(7); }
};

// 18 bytes: three 16-bit and two 32-bit values.
class CModePageCalibration : public CModePage {
public:
    CModePageCalibration() : CModePage(kPageCalibration, 18) {}
    std::uint8_t GetVersion() const { return Get8(3); }
    // Index 0-2.
    std::uint16_t GetWord(int i) const { return i >= 0 && i < 3 ? Get16(4 + 2 * static_cast<std::size_t>(i)) : 0; }
    void SetWord(int i, std::uint16_t v) { if (i >= 0 && i < 3) Set16(4 + 2 * static_cast<std::size_t>(i), v); }
    // Index 0-1.
    std::uint32_t GetValue(int i) const { return i == 0 || i == 1 ? Get32(10 + 4 * static_cast<std::size_t>(i)) : 0; }
    void SetValue(int i, std::uint32_t v) { if (i == 0 || i == 1) Set32(10 + 4 * static_cast<std::size_t>(i), v); }
};

// Back type 7, 28 bytes.
class CModePageDebugFeatures : public CModePage {
public:
    CModePageDebugFeatures() : CModePage(kPageDebugFeatures, 28) {}
    std::uint8_t GetVersion() const { return Get8(3); }
    // Index 0-2: the fields at 16, 20 and 24.
    std::uint32_t GetField(int i) const { return i >= 0 && i < 3 ? Get32(16 + 4 * static_cast<std::size_t>(i)) : 0; }
    // Writes 1, the value and 0.
    void SetStoragePosition(std::uint32_t position) {
        Set32(16, 1);
        Set32(20, position);
        Set32(24, 0);
    }
};
