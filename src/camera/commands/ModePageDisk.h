// The storage pages: the internal disk and the memory card (code 0x27), their file tables
// (code 0x2A), the shot selection and the logical disk (code 0x2B).
#pragma once

#include <cstdint>
#include <string>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageDisk = 0x27;
inline constexpr std::uint8_t kPageFAT = 0x2A;
inline constexpr std::uint8_t kPageDataSelection = 0x2B;

// Back type 3, 80 bytes: the internal disk.
class CModePageDisk : public CModePage {
public:
    CModePageDisk();
    std::uint8_t GetVersion() const { return Get8(3); }
    bool IsInUse() const { return Get8(4) != 0; }
    std::uint16_t GetDriveClassification() const { return Get16(5); }
    // Up to 20 and 40 characters, ending at a zero byte.
    std::string GetSerialNumber() const;
    std::string GetModelNumber() const;
    std::uint16_t GetNoOfCylinders() const { return Get16(67); }
    std::uint16_t GetNoOfHeads() const { return Get16(69); }
    std::uint16_t GetNoOfSectorsPerTrack() const { return Get16(71); }
    std::uint32_t GetNoOfSectors() const { return Get32(73); }
    std::uint16_t GetHWResetResults() const { return Get16(77); }
    std::int8_t GetTemperature() const { return static_cast<std::int8_t>(Get8(79)); }
};

// Back type 7, 67 bytes: the memory card.
class CModePageCard : public CModePage {
public:
    CModePageCard();
    std::uint8_t GetVersion() const { return Get8(3); }
    // Card flags 1 to 4.
    bool GetCardFlag(int number) const { return number >= 1 && number <= 4 && Get8(3 + number) != 0; }
    std::uint8_t GetCardType() const { return Get8(8); }
    std::uint16_t GetCardWord() const { return Get16(9); }
    std::string GetCardText() const;
    std::uint8_t GetCardByteA() const { return Get8(17); }
    std::uint8_t GetCardByteB() const { return Get8(18); }
    // Card values 1 to 12.
    std::uint32_t GetCardValue(int number) const;
};

// Back type 3, 96 bytes: the file table of the internal disk.
class CModePageFAT : public CModePage {
public:
    CModePageFAT();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::string GetIdentification() const;
    std::uint32_t GetMaximumFileCount() const { return Get32(68); }
    std::uint32_t GetFileCount() const { return Get32(72); }
    std::uint32_t GetSmallSize() const { return Get32(76); }
    std::uint32_t GetLargeSize() const { return Get32(80); }
    std::uint32_t GetFirstBlock() const { return Get32(84); }
    std::uint32_t GetLastBlock() const { return Get32(88); }
    std::uint32_t GetFATVersion() const { return Get32(92); }
    // A table of 100 to 4999 files and a version below 3.
    bool IsUsable() const;
};

// Back type 7, 139 bytes.
class CModePageCardFAT : public CModePage {
public:
    CModePageCardFAT();
    std::uint8_t GetVersion() const { return Get8(3); }
    // The card's name, 12 characters, the name of the card's image directory.
    std::string GetCardName() const;
};

// Back type 3, 12 bytes: chooses the shot that the next picture read delivers.
class CModePageDataSelection : public CModePage {
public:
    CModePageDataSelection();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint32_t GetBackID() const { return Get32(4); }
    std::uint32_t GetFileID() const { return Get32(8); }
    void SetSelection(std::uint32_t backId, std::uint32_t fileId);
};

// Back type 5 (32 bytes) and type 7 (variable).
class CModePageLogicalDisk : public CModePage {
public:
    explicit CModePageLogicalDisk(bool fixed);
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetFileCount() const { return Get16(4); }
    std::uint16_t GetDiskWord1() const { return Get16(8); }
    std::uint16_t GetDiskWord2() const { return Get16(12); }
    std::uint32_t GetCapacity() const { return Get32(16); }
    std::uint16_t GetDiskWord3() const { return Get16(20); }
    std::uint32_t GetDiskValueA() const { return Get32(24); }
    std::uint32_t GetDiskValueB() const { return Get32(28); }
    // Variable form only; 0 when not delivered.
    std::uint32_t GetDiskValueC() const { return Get32(32); }
};
