// The analogue front end settings of a camera back: its identity values and the gain and
// offset register codes, converted to and from a linear gain and an offset in millivolts by
// the scale of the back's electronics.
#pragma once

#include <array>
#include <cstdint>

#include "camera/commands/BackParameterRecord.h"

class CCameraHW;

class CCameraBackParams {
public:
    CCameraBackParams() = default;
    // Models 661 start with serial 10001, models 662 and 663 with 20001.
    explicit CCameraBackParams(int model);
    virtual const std::uint16_t* GetRegisterMap() const;
    virtual ~CCameraBackParams() = default;

    double GainFromCode(int code) const;
    // Codes of a gain and an offset; the first generation's offset code without range bits.
    void CodesFromGainOffset(double gain, double offsetMv, std::uint16_t* gainCodeOut,
                             std::uint16_t* offsetCodeOut) const;
    void GainOffsetFromCodes(double* gainOut, double* offsetMvOut) const;
    void SetGainOffset(double gain, double offsetMv);
    void GetCodes(std::uint16_t* gainCodeOut, std::uint16_t* offsetCodeOut) const;
    void SetCodes(std::uint16_t gainCode, std::uint16_t offsetCode);
    void GetAdjustLimits(bool flag, double* firstOut, double* secondOut) const;
    // name receives up to four characters and a terminating zero.
    void GetBackInfo(std::int32_t* serialOut, std::uint16_t* secondIdOut, char name[5], std::uint16_t* firstIdOut,
                     std::uint16_t* bodyA, std::uint16_t* bodyB, std::uint16_t* bodyC) const;
    void SetBackInfo(std::int32_t serial, const char* idText, std::uint16_t secondId, std::uint16_t firstId,
                     std::uint16_t bodyA, std::uint16_t bodyB, std::uint16_t bodyC, const char* nameText);
    void SetModeValue(std::uint16_t value) { modeValues[0] = value; }
    std::uint16_t GetFlag() const { return flag; }
    void SetFlag(std::uint16_t value) { flag = value; }
    CBackParameterRecord* GetBackBlock() { return &backBlock; }
    void GetStatusGroup(int index, std::uint32_t out[5]) const;
    void SetStatusGroups(const std::array<std::uint32_t, 5>& first, const std::array<std::uint32_t, 5>& second);
    // Fills the params from the connected back.
    void ReadFromBack(CCameraHW& hw);
    // Both status groups from the back's status; unchanged when its status page does not read.
    void ReadStatusGroups(CCameraHW& hw);

    std::array<std::uint16_t, 2> identity{230, 3025};
    CBackParameterRecord backBlock;
    std::uint16_t gainCode = 350;
    std::uint16_t offsetCode = 180;
    std::uint32_t nameCode = 0x686B6E00;
    std::array<std::uint16_t, 3> bodyValues{};
    std::array<std::uint16_t, 3> modeValues{2, 0, 2};
    std::uint16_t flag = 0;
    std::array<std::uint32_t, 3> reserved{};
    std::array<std::array<std::uint32_t, 5>, 2> statusGroups{};
    std::int32_t serial = 0;
    std::array<char, 10> bodyIdText{};
    std::int32_t backType = 1;
};

// The first-generation offset code with its range bits (0x100 lowered by 200 mV, 0x200 raised
// by 200 mV, 0x300 raised by 400 mV) and back.
std::uint16_t FirstGenerationOffsetCode(double offsetMv, bool withRange);
double FirstGenerationOffsetFromCode(std::uint16_t code);
