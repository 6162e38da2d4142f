// The production data of a back, gathered from whichever EEPROM page its family has, in one
// record that does not depend on the back family (the calibration code reads it).
#pragma once

#include <array>
#include <cstdint>

class CCameraHW;

struct SBackTableEntry {
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t c = 0;
};

struct SBackFullEntry {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint8_t c = 0;
    std::uint8_t spare = 0;
};

class CBackParameterRecord {
public:
    static constexpr std::uint32_t kNoTable = 8;
    static constexpr std::uint32_t kTable = 9;
    static constexpr std::uint32_t kTableSecondForm = 10;

    // Fills the record from the back information of `hw` and, where the family needs it or
    // `readFromBack` asks, its EEPROM page. False when the back information is not valid,
    // the page cannot be read or (type 3) is not programmed, or the back type is unknown;
    // the record may then be partly filled.
    bool ReadEEPROMData(CCameraHW& hw, bool readFromBack);

    std::uint16_t hardwareType = 0;
    std::uint16_t ccdSerialNumber = 0;
    std::array<SBackTableEntry, 16> entries{};
    std::array<std::uint16_t, 4> tableValues{};
    std::array<SBackFullEntry, 4> fullEntries{};
    std::uint32_t tableKind = kNoTable;
    std::uint16_t backValue1 = 0;
    std::uint16_t backValue2 = 0;
    std::uint32_t signature = 0;
    std::uint16_t productionYear = 0;
    std::uint16_t productionMonth = 0;
    std::uint16_t productionDay = 0;
    std::uint16_t ccdType = 0;
    std::uint16_t orientation = 0;
    std::uint16_t pageVersion = 0;
    std::uint16_t backValue3 = 0;
    std::uint32_t activeHours = 0;
    std::uint32_t statistics1 = 0;
    std::uint32_t statistics23 = 0;
    std::uint32_t lastValue = 0;

private:
    void ClearTable();
    void CopyFullEntries();
};
