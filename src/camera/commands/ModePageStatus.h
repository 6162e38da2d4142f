// The status pages (code 0x21): the short form that the command layer polls, the full page of
// the type-3 backs and the page of the Leica and later backs. Clock, orientation, temperatures
// and supply values.
#pragma once

#include <cstdint>

#include "scanner/ModePage.h"

class CK40_Date;

inline constexpr std::uint8_t kPageStatus = 0x21;

// The first bytes of the status page; its length is given by its creator (8 for the
// command layer's status object).
class CModePageShortStatus : public CModePage {
public:
    explicit CModePageShortStatus(std::uint16_t length);
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint8_t GetBankState() const { return Get8(4); }
    std::uint8_t GetBackState() const { return Get8(5); }
    std::uint16_t GetStatusBits() const { return Get16(6); }
    // Copies the header and page bytes 0 to 6 (15 buffer bytes) of another status page.
    void CopyStatusFrom(const CModePageShortStatus& other);
    // Clears page bytes 4 to 7.
    void ClearState();
};

// Back type 3: 24 bytes, 28 with the ADC voltage.
class CModePageStatus : public CModePageShortStatus {
public:
    explicit CModePageStatus(bool withADCVoltage);
    CK40_Date GetDate() const;
    void SetDate(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                 std::uint8_t second);
    // In 1/64 degree; values below -360 degrees are brought back by 0xA600 (modulo 2^16).
    std::int16_t GetOrientation() const;
    std::uint8_t GetBatteryStatus() const { return Get8(17); }
    // Unsigned 8.8 fixed point degrees Celsius; index 1 is the sensor; 0 for index 2 and above.
    std::uint16_t GetTemperature(int index) const;
    // Whole degrees of the sensor temperature (the high byte of temperature 1).
    std::uint8_t GetSensorDegrees() const { return Get8(22); }
    // The camera adapter code; a page of version 0 reports adapter 4.
    std::uint8_t GetAdapter() const;
    // Volts; only the 28-byte form holds it.
    double GetADCVoltage() const { return Get16(26) * 0.001; }
};

// Back types 5 and 7: 39 bytes, or variable.
class CModePageStatus2 : public CModePage {
public:
    explicit CModePageStatus2(bool variable);
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint8_t GetStateByte() const { return Get8(4); }
    std::uint16_t GetStatusBits() const { return Get16(6); }
    CK40_Date GetDate() const;
    void SetDate(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                 std::uint8_t second);
    // The page holds whole degrees; answered in 1/64 degree like CModePageStatus.
    std::int32_t GetOrientation() const;
    std::uint8_t GetBatteryByte() const { return Get8(17); }
    std::uint16_t GetSensorTemperature() const { return Get16(19); }
    // Supply voltage 0 to 7 in volts; 0 above 7.
    double GetVoltage(int index) const;
    // Bytes of the back's log text; 0 unless a variable read delivered it.
    std::uint32_t GetLogSize() const { return Get32(39); }
};
