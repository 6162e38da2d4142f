// The EEPROM pages (code 0x24): the production data of each back family (serials, sensor,
// gain and offset table, production signature and date, usage statistics).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageEEPROM = 0x24;

// The gain and offset table of the type-3 page, column C and the two piezo values decoded.
struct SBackEEPROMTable {
    std::array<std::uint16_t, 16> columnA{};
    std::array<std::uint16_t, 16> columnB{};
    std::array<float, 16> columnC{};
    float piezo1 = 0.0f;
    float piezo2 = 0.0f;
    bool valid = false;      // flag bit 0
    bool secondForm = false; // flag bit 1
};

// Back type 3, 166 bytes.
class CModePageBackEEPROM : public CModePage {
public:
    CModePageBackEEPROM();
    std::uint8_t GetVersion() const { return Get8(3); }

    std::uint16_t GetColumnA(int i) const { return InTable(i) ? Get16(4 + 2 * Index(i)) : 0; }
    void SetColumnA(int i, std::uint16_t v) { if (InTable(i)) Set16(4 + 2 * Index(i), v); }
    std::uint16_t GetColumnB(int i) const { return InTable(i) ? Get16(36 + 2 * Index(i)) : 0; }
    void SetColumnB(int i, std::uint16_t v) { if (InTable(i)) Set16(36 + 2 * Index(i), v); }
    // Entry 0 in quarters; entries 1-15 sign and magnitude in 64ths.
    float GetColumnC(int i) const;
    void SetColumnC(int i, float value);
    // Sign and magnitude in 256ths; index 0 or 1.
    float GetPiezoStuff(int index) const;
    void SetPiezoStuff(int index, float value);

    std::uint32_t GetSerialNumber() const { return Get32(88); }
    void SetSerialNumber(std::uint32_t v) { Set32(88, v); }
    std::uint8_t GetCCDOrientation() const { return Get8(94); }
    void SetCCDOrientation(std::uint8_t v) { Set8(94, v); }
    std::string GetProductionSignature() const;
    // The four signature bytes as one number, the first in the highest byte.
    std::uint32_t GetSignatureNumber() const;
    // Up to 4 characters, the rest zero.
    void SetProductionSignature(const std::string& text);
    std::uint16_t GetProductionYear() const { return Get16(99); }
    std::uint8_t GetProductionMonth() const { return Get8(101); }
    std::uint8_t GetProductionDay() const { return Get8(102); }
    void SetProductionDate(std::uint16_t year, std::uint8_t month, std::uint8_t day);
    std::uint8_t GetHWType() const { return Get8(103); }
    void SetHWType(std::uint8_t v) { Set8(103, v); }
    std::uint32_t GetCCDSerialNumber() const { return Get32(104); }
    void SetCCDSerialNumber(std::uint32_t v) { Set32(104, v); }
    // 4 = "Kodak KAF 16802C", 6 = "Kodak KAF 22000C".
    std::uint8_t GetCCDType() const { return Get8(108); }
    void SetCCDType(std::uint8_t v) { Set8(108, v); }
    std::uint16_t GetCCDWidth() const { return Get16(109); }
    void SetCCDWidth() { Set16(109, 4138); }
    std::uint16_t GetCCDHeight() const { return Get16(111); }
    void SetCCDHeight(std::uint16_t v) { Set16(111, v); }
    std::uint16_t GetADCOffset() const { return Get16(113); }
    void SetADCOffset(std::uint16_t v) { Set16(113, v); }
    std::uint16_t GetADCGain() const { return Get16(115); }
    void SetADCGain(std::uint16_t v) { Set16(115, v); }
    std::uint8_t GetVendor() const { return Get8(117); }
    void SetVendor(std::uint8_t v) { Set8(117, v); }
    // 1 = "BG39", 2 = "BG40".
    std::uint8_t GetIRFilter() const { return Get8(118); }
    void SetIRFilter() { Set8(118, 1); }
    std::uint16_t GetReferenceGray(int i) const { return i >= 0 && i < 3 ? Get16(119 + 2 * Index(i)) : 0; }
    void SetReferenceGray(int i, std::uint16_t v) { if (i >= 0 && i < 3) Set16(119 + 2 * Index(i), v); }
    std::uint8_t GetTableFlags() const { return Get8(125); }
    std::uint16_t GetCheckSum() const { return Get16(140); }
    std::uint32_t GetStatistics(int i) const { return i >= 0 && i < 5 ? Get32(142 + 4 * Index(i)) : 0; }
    void SetStatistics(int i, std::uint32_t v) { if (i >= 0 && i < 5) Set32(142 + 4 * Index(i), v); }
    std::uint32_t GetImageID() const { return Get32(162); }
    void SetImageID(std::uint32_t v) { Set32(162, v); }

    SBackEEPROMTable GetTable() const;
    // Columns A and B as given; column C and the piezo values scaled, rounded and stored in
    // the encoding the getters read (negative values as sign and magnitude), clamped to
    // their fields; byte 125 from the two flags, byte 126 cleared.
    void SetTable(const SBackEEPROMTable& table);
    // The 16-bit sum of page bytes 3 to 139, stored at 140.
    void UpdateCheckSum();
    static constexpr std::uint16_t kCheckSumFirst = 3, kCheckSumLast = 139;
    std::uint16_t ComputeCheckSum() const;
    // False when page bytes 8 to 102 are all 0xFF (or were not delivered).
    bool IsProgrammed() const;
    // Statistics 0-4; a first value of 0 also clears the statistics extension (127-139).
    void SetAllStatistics(const std::array<std::uint32_t, 5>& values);

private:
    static bool InTable(int i) { return i >= 0 && i < 16; }
    static std::size_t Index(int i) { return static_cast<std::size_t>(i); }
};

// The table of the type-7 page (variable form only), as stored.
struct SEEPROMTable {
    std::array<std::uint16_t, 16> columnA{};
    std::array<std::uint16_t, 16> columnB{};
    std::array<std::uint8_t, 16> columnC{};
    std::array<std::uint16_t, 3> values{};
};

// Back type 7: 64 bytes (short form, below firmware 160) or variable.
class CModePageEEPROM : public CModePage {
public:
    explicit CModePageEEPROM(bool shortForm);
    bool IsShortForm() const { return m_shortForm; }
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetEEPROMWord() const { return Get16(4); }
    void SetEEPROMWord(std::uint16_t v) { Set16(4, v); }
    // 0xFF reads as 0.
    std::uint8_t GetEEPROMByte() const { return Get8(6) == 0xFF ? 0 : Get8(6); }
    void ClearEEPROMByte() { Set8(6, 0); }
    std::string GetProductionSignature() const;
    // The four signature bytes as one number, the first in the highest byte.
    std::uint32_t GetSignatureNumber() const;
    void SetProductionSignature(const std::string& text);
    std::uint16_t GetProductionYear() const { return Get16(11); }
    std::uint8_t GetProductionMonth() const { return Get8(13); }
    std::uint8_t GetProductionDay() const { return Get8(14); }
    void SetProductionDate(std::uint16_t year, std::uint8_t month, std::uint8_t day);
    std::uint8_t GetHWType() const { return Get8(15); }
    void SetHWType(std::uint8_t v) { Set8(15, v); }
    std::uint32_t GetEEPROMValue() const { return Get32(16); }
    void SetEEPROMValue(std::uint32_t v) { Set32(16, v); }
    std::uint8_t GetSensorCode() const { return Get8(20); }
    void SetSensorCode(std::uint8_t v) { Set8(20, v); }
    // Sensor values 1-4.
    std::uint16_t GetSensorValue(int i) const { return i >= 1 && i <= 4 ? Get16(21 + 2 * static_cast<std::size_t>(i - 1)) : 0; }
    void SetSensorValue(int i, std::uint16_t v) { if (i >= 1 && i <= 4) Set16(21 + 2 * static_cast<std::size_t>(i - 1), v); }
    std::uint32_t GetStatistics(int i) const { return i >= 0 && i < 3 ? Get32(52 + 4 * static_cast<std::size_t>(i)) : 0; }
    void ClearStatistics();
    // False for the short form or when fewer than 158 buffer bytes were read.
    bool GetTable(SEEPROMTable& table) const;

private:
    bool m_shortForm;
};

// Back type 5, 64 bytes.
class CModePageLeicaEEPROM : public CModePage {
public:
    CModePageLeicaEEPROM();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetEEPROMWord() const { return Get16(4); }
    void ClearEEPROMWord() { Set16(4, 0); }
    std::string GetProductionSignature() const;
    // The four signature bytes as one number, the first in the highest byte.
    std::uint32_t GetSignatureNumber() const;
    void SetProductionSignature(const std::string& text);
    std::uint16_t GetProductionYear() const { return Get16(11); }
    std::uint8_t GetProductionMonth() const { return Get8(13); }
    std::uint8_t GetProductionDay() const { return Get8(14); }
    void SetProductionDate(std::uint16_t year, std::uint8_t month, std::uint8_t day);
    std::uint8_t GetHWType() const { return Get8(15); }
    void ClearHWType() { Set8(15, 0); }
    std::uint32_t GetEEPROMValue() const { return Get32(16); }
    void ClearEEPROMValue() { Set32(16, 0); }
    std::uint8_t GetSensorCode() const { return Get8(20); }
    void SetSensorCode() { Set8(20, 7); }
    std::uint16_t GetSensorWidth() const { return Get16(21); }
    void SetSensorWidth() { Set16(21, 4012); }
    std::uint16_t GetSensorHeight() const { return Get16(23); }
    void SetSensorHeight() { Set16(23, 2684); }
    std::uint16_t GetSensorValue3() const { return Get16(25); }
    void SetSensorValue3(std::uint16_t v) { Set16(25, v); }
    std::uint16_t GetSensorValue4() const { return Get16(27); }
    void SetSensorValue4(std::uint16_t v) { Set16(27, v); }
    std::uint16_t GetCheckSum() const { return Get16(49); }
    void UpdateCheckSum() { Set16(49, ComputeCheckSum()); }
    std::uint32_t GetStatistics(int i) const { return i >= 0 && i < 3 ? Get32(52 + 4 * static_cast<std::size_t>(i)) : 0; }
    void ClearStatistics();
    // The 16-bit sum of page bytes 4 to 48.
    std::uint16_t ComputeCheckSum() const;
    bool IsCheckSumGood() const { return Holds(49, 2) && ComputeCheckSum() == GetCheckSum(); }
    // Page bytes 3 to 63 become 0xFF.
    void Erase();
};
