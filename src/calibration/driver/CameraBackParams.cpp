#include "calibration/driver/CameraBackParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/commands/CameraHW.h"

namespace {

constexpr std::uint16_t kRegisterMap[6] = {2000, 11, 27, 12, 13, 14};
constexpr double kFirstGenerationLimit = 297.65625;

std::uint16_t LimitCode(double value, double highest) {
    return static_cast<std::uint16_t>(std::clamp(value, 0.0, highest));
}

}  // namespace

CCameraBackParams::CCameraBackParams(int model) {
    if (model == 661)
        serial = 10001;
    else if (model == 662 || model == 663)
        serial = 20001;
}

const std::uint16_t* CCameraBackParams::GetRegisterMap() const {
    return kRegisterMap;
}

double CCameraBackParams::GainFromCode(int code) const {
    const double x = code;
    switch (backType) {
    case 2:
        return 6.0 / ((63.0 - x) / 63.0 * 5.0 + 1.0);
    case 3:
        return std::pow(10.0, ((x - 95.0) * 34.0 / 928.0 + 2.0 + 3.3) / 20.0);
    case 4:
        return std::pow(10.0, x * 0.035 / 20.0);
    default:
        return x * 9.0 / 1024.0 + 1.0;
    }
}

std::uint16_t FirstGenerationOffsetCode(double offsetMv, bool withRange) {
    double o = offsetMv;
    std::uint16_t range = 0;
    if (o < -450.0) {
        o += 400.0;
        range = 0x300;
    } else if (o < -250.0) {
        o += 200.0;
        range = 0x200;
    } else if (o > 250.0) {
        o -= 200.0;
        range = 0x100;
    }
    std::uint16_t code;
    if (o <= -kFirstGenerationLimit) {
        code = 255;
    } else if (o >= kFirstGenerationLimit) {
        code = 127;
    } else {
        const double f = o * 128.0 / 300.0;
        if (f < 0.0)
            code = f <= -127.0 ? 255 : static_cast<std::uint16_t>(0x80 | (static_cast<int>(-f) & 0x7F));
        else
            code = f >= 127.0 ? 127 : static_cast<std::uint16_t>(static_cast<int>(f) & 0x7F);
    }
    return withRange ? static_cast<std::uint16_t>(code | range) : code;
}

double FirstGenerationOffsetFromCode(std::uint16_t code) {
    double o = 300.0 * (code & 0x7F) / 128.0;
    if (code & 0x80)
        o = -o;
    switch (code & 0x300) {
    case 0x100:
        return o + 200.0;
    case 0x200:
        return o - 200.0;
    case 0x300:
        return o - 400.0;
    default:
        return o;
    }
}

void CCameraBackParams::CodesFromGainOffset(double gain, double offsetMv, std::uint16_t* gainCodeOut,
                                            std::uint16_t* offsetCodeOut) const {
    std::uint16_t g = 0, o = 0;
    switch (backType) {
    case 2: {
        const double clamped = std::clamp(gain, 1.0, 6.0);
        g = LimitCode(63.0 - (6.0 / clamped - 1.0) * 63.0 / 5.0, 63.0);
        const double magnitude = std::min(std::fabs(offsetMv) * 255.0 / 300.0 + 0.5, 255.0);
        o = static_cast<std::uint16_t>(static_cast<int>(magnitude) | (offsetMv < 0.0 ? 0x100 : 0));
        break;
    }
    case 3:
    case 4: {
        if (backType == 3)
            g = gain < 1.23 ? 0 : gain > 92.26 ? 1023
                                               : LimitCode((20.0 * std::log10(gain) - 2.0 - 3.3) * 928.0 / 34.0 + 95.0 + 0.5,
                                                           1023.0);
        else
            g = gain < 1.0 ? 0 : gain > 7.94 ? 1023 : LimitCode(20.0 * std::log10(gain) / 0.035 + 0.5, 1023.0);
        // A negative offset wraps to a large unsigned value and so gives 255.
        const auto raw = static_cast<std::uint16_t>(static_cast<std::int32_t>(offsetMv));
        o = raw >= 256 ? 255 : raw;
        break;
    }
    default:
        g = gain <= 1.0 ? 0 : gain >= 10.0 ? 1023 : LimitCode((gain - 1.0) * 1024.0 / 9.0 + 0.5, 1023.0);
        o = FirstGenerationOffsetCode(offsetMv, false);
        break;
    }
    if (gainCodeOut)
        *gainCodeOut = g;
    if (offsetCodeOut)
        *offsetCodeOut = o;
}

void CCameraBackParams::GainOffsetFromCodes(double* gainOut, double* offsetMvOut) const {
    int code = gainCode;
    if (backType == 3 || backType == 4)
        code = std::clamp(code, 0, 1023);
    if (gainOut)
        *gainOut = GainFromCode(code);
    double offset;
    switch (backType) {
    case 2:
        offset = (offsetCode & 0xFF) * 300.0 / 255.0;
        if (offsetCode & 0x100)
            offset = -offset;
        break;
    case 3:
    case 4:
        offset = (offsetCode & 0x8000) ? 0.0 : std::min<int>(offsetCode, 255);
        break;
    default:
        offset = FirstGenerationOffsetFromCode(offsetCode);
        break;
    }
    if (offsetMvOut)
        *offsetMvOut = offset;
}

void CCameraBackParams::SetGainOffset(double gain, double offsetMv) {
    CodesFromGainOffset(gain, offsetMv, &gainCode, &offsetCode);
    if (backType != 2 && backType != 3 && backType != 4)
        offsetCode = FirstGenerationOffsetCode(offsetMv, true);
}

void CCameraBackParams::GetCodes(std::uint16_t* gainCodeOut, std::uint16_t* offsetCodeOut) const {
    *gainCodeOut = gainCode;
    *offsetCodeOut = offsetCode;
}

void CCameraBackParams::SetCodes(std::uint16_t newGainCode, std::uint16_t newOffsetCode) {
    gainCode = newGainCode;
    offsetCode = newOffsetCode;
}

void CCameraBackParams::GetAdjustLimits(bool adjustFlag, double* firstOut, double* secondOut) const {
    switch (backType) {
    case 2:
        *firstOut = 30;
        *secondOut = 1.56;
        break;
    case 3:
        *firstOut = 30;
        *secondOut = 2.8;
        break;
    case 4:
        *firstOut = adjustFlag ? 240 : 100;
        *secondOut = 2.25;
        break;
    default:
        *firstOut = 0;
        *secondOut = 1.0;
        break;
    }
}

void CCameraBackParams::GetBackInfo(std::int32_t* serialOut, std::uint16_t* secondIdOut, char name[5],
                                    std::uint16_t* firstIdOut, std::uint16_t* bodyA, std::uint16_t* bodyB,
                                    std::uint16_t* bodyC) const {
    *serialOut = serial;
    *secondIdOut = identity[1];
    *firstIdOut = identity[0];
    int length = 0;
    for (; length < 4; ++length) {
        const char c = static_cast<char>((nameCode >> (24 - 8 * length)) & 0xFF);
        if (c == 0)
            break;
        name[length] = c;
    }
    std::fill(name + length, name + 5, '\0');
    *bodyA = bodyValues[0];
    *bodyB = bodyValues[1];
    *bodyC = bodyValues[2];
}

void CCameraBackParams::SetBackInfo(std::int32_t newSerial, const char* idText, std::uint16_t secondId,
                                    std::uint16_t firstId, std::uint16_t bodyA, std::uint16_t bodyB,
                                    std::uint16_t bodyC, const char* nameText) {
    serial = newSerial;
    identity[1] = secondId;
    identity[0] = firstId;
    bodyValues = {bodyA, bodyB, bodyC};
    nameCode = 0;
    for (int i = 0; nameText && i < 4 && nameText[i] != '\0'; ++i)
        nameCode |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(nameText[i])) << (24 - 8 * i);
    if (idText) {
        bodyIdText.fill('\0');
        for (std::size_t i = 0; i + 1 < bodyIdText.size() && idText[i] != '\0'; ++i)
            bodyIdText[i] = idText[i];
    }
}

void CCameraBackParams::GetStatusGroup(int index, std::uint32_t out[5]) const {
    const auto& group = statusGroups[index == 1 ? 1 : 0];
    std::copy(group.begin(), group.end(), out);
}

void CCameraBackParams::SetStatusGroups(const std::array<std::uint32_t, 5>& first,
                                        const std::array<std::uint32_t, 5>& second) {
    statusGroups[0] = first;
    statusGroups[1] = second;
}

void CCameraBackParams::ReadFromBack(CCameraHW& hw) {
    serial = static_cast<std::int32_t>(hw.GetSerialNumber());
    backType = hw.GetCalibrationGeneration();
    const int type = hw.GetBackType();
    ReadStatusGroups(hw);
    if (type == kBackCalvex) {
        if (!backBlock.ReadEEPROMData(hw, true)) {
            identity = {0, 0};
            backBlock = CBackParameterRecord();
            gainCode = 27;
            offsetCode = 17;
            nameCode = 0;
            // The body's query is ours: the body page read by the back gives the body code,
            // the body model and the adapter code (all 0 when no body answers).
            bodyValues = {};
            if (hw.ReadCameraBody() == kCamOK) {
                CCameraHW::SBackState state;
                hw.GetStatusRecord(state);
                const auto clip = [](std::int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 65535)); };
                bodyValues = {clip(hw.GetBodyCode()), clip(state.bodyModel), clip(hw.GetBodyAdapterCode())};
            }
            modeValues = {4, 2, 0};
            flag = 0;
            reserved = {};
            serial = (bodyValues[0] % 100) * 1000000 + 1000;
        }
        return;
    }
    if (type == kBackLeica || type == kBackLater) {
        if (type == kBackLater)
            backBlock.ReadEEPROMData(hw, true);
        const auto& text = hw.DeviceIdentity().identificationText;
        const std::size_t length = type == kBackLeica ? 8 : bodyIdText.size();
        bodyIdText.fill('\0');
        std::copy_n(text.begin(), std::min(length, bodyIdText.size() - 1), bodyIdText.begin());
    }
}

void CCameraBackParams::ReadStatusGroups(CCameraHW& hw) {
    // Which status values fill the two groups is ours: the first holds the status page's four
    // values (status bits, bank state, back state, page version) and the sensor temperature in
    // degrees, the second the status record's file count, first shot, picture size, bytes
    // still to transfer and transfer position. Nothing changes when the status page does not
    // read.
    std::array<std::uint32_t, 4> values{};
    if (hw.ReadBackStatusValues(values) != kCamOK)
        return;
    int degrees = 0;
    if (hw.GetTemperature(degrees) != kCamOK)
        degrees = 0;
    CCameraHW::SBackState state;
    hw.GetStatusRecord(state);
    statusGroups[0] = {values[0], values[1], values[2], values[3], static_cast<std::uint32_t>(degrees)};
    statusGroups[1] = {state.fileCount, state.firstShotId, state.pictureSize, state.bytesToTransfer,
                       state.transferPosition};
}
