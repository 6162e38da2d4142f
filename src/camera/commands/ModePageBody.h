// The camera body pages (code 0x25): aperture and shutter time the body reports and the
// back asks it to set, with the conversions between f-numbers, times and exposure codes.
#pragma once

#include <array>
#include <cstdint>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageCameraBody = 0x25;

// Back type 3, 34 bytes. The fields marked "from version 2" read 0 and keep their setters
// from writing while the page's version is below 2.
class CModePageCameraBody : public CModePage {
public:
    static constexpr std::uint16_t kActionBody = 1, kActionAperture = 2, kActionShutter = 4;

    CModePageCameraBody();
    std::uint8_t GetVersion() const { return Get8(3); }
    // From version 2.
    std::uint16_t GetAction() const { return V2() ? Get16(4) : 0; }
    void SetAction(std::uint16_t bits) { if (V2()) Set16(4, bits); }
    std::uint8_t GetCameraBody() const { return Get8(6); }
    // Also asks for the new body (from version 2) when the code changes.
    void SetCameraBody(std::uint8_t code);
    // Tenths of the f-number; from version 2.
    std::uint16_t GetAperture() const { return V2() ? Get16(7) : 0; }
    // Also asks for the new aperture when the body accepts one.
    void SetAperture(std::uint16_t tenths);
    std::uint32_t GetShutterMicroSecs() const { return V2() ? Get32(9) : 0; }
    // Also asks for the new time when the body accepts one.
    void SetShutterMicroSecs(std::uint32_t us);
    std::uint16_t GetCurrentAperture() const { return V2() ? Get16(13) : 0; }
    std::uint16_t GetMinAperture() const { return V2() ? Get16(15) : 0; }
    std::uint16_t GetMaxAperture() const { return V2() ? Get16(17) : 0; }
    // 0 the body takes no aperture from the back, 2 half steps, 3-7 third steps.
    std::uint8_t GetApertureType() const { return Get8(19); }
    std::uint32_t GetCurrentShutterMicroSecs() const { return V2() ? Get32(20) : 0; }
    std::uint32_t GetMinShutterMicroSecs() const { return V2() ? Get32(24) : 0; }
    std::uint32_t GetMaxShutterMicroSecs() const { return V2() ? Get32(28) : 0; }
    // As the aperture type, for shutter times.
    std::uint8_t GetShutterType() const { return Get8(32); }
    std::uint8_t GetBatteryStatus() const { return Get8(33); }
    // The bytes as they stand, whatever the version (for the page dump).
    std::uint16_t GetRaw16(std::size_t offset) const { return Get16(offset); }
    std::uint32_t GetRaw32(std::size_t offset) const { return Get32(offset); }

    // Aperture codes are 20 × log2(f): tenths of the f-number to code, and back in the
    // body's steps.
    static int ApertureValueToCode(int tenths);
    int ApertureCodeToValue(int code) const;
    // Shutter codes are 10 × log2(t × 8000), in the body's steps.
    int ShutterTimeToCode(std::uint32_t microseconds) const;
    // 16.16 rationals (numerator high); a zero denominator gives 0.
    static std::uint32_t ApertureValueToRational(int tenths);
    static int RationalToApertureValue(std::uint32_t rational);

private:
    bool V2() const { return Get8(3) >= 2; }
};

// Back type 7: 80 bytes, or 140 (the long form, from firmware 212). Apertures and times are
// 16.16 rationals.
class CModePageCameraBody2 : public CModePage {
public:
    static constexpr std::uint32_t kWriteAperture = 0x8000, kWriteShutter = 0x4000, kWriteExposureValue = 0x2000,
                                   kReportAll = 0x1000, kWriteExposureMode = 0x0800, kWriteAdjust = 0x80,
                                   kReportRanges = 0x20;

    explicit CModePageCameraBody2(bool longForm);
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint32_t GetRequest() const { return Get32(4); }
    void SetRequest(std::uint32_t bits) { Set32(4, bits); }
    std::uint16_t GetBodyWord1() const { return Get16(8); }
    void SetBodyWord1(std::uint16_t v) { Set16(8, v); }
    std::uint16_t GetBodyWord2() const { return Get16(10); }
    std::uint32_t GetApertureToWrite() const { return Get32(12); }
    void SetApertureToWrite(std::uint32_t rational) { Set32(12, rational); }
    std::uint32_t GetShutterToWrite() const { return Get32(16); }
    void SetShutterToWrite(std::uint32_t rational) { Set32(16, rational); }
    // Body values 1-3 and 4-6, 7 and 8 (8: long form only).
    std::uint32_t GetBodyValue(int n) const;
    // Two aperture limits, the shortest and the longest time, two more values.
    std::array<std::uint32_t, 6> GetExposureRanges() const;
    std::array<std::uint32_t, 3> GetBodyValues4To6() const;
    std::uint16_t GetAdjustValue() const { return Get16(56); }
    // Stores number × 25 and asks for it to be written (request bit 0x80).
    void SetAdjustValue(int number);
    std::uint16_t GetBodyWord3() const { return Get16(58); }
    std::uint16_t GetBodyWord4() const { return Get16(72); }
    std::uint16_t GetBodyWord5() const { return Get16(74); }
    // Long form only.
    std::uint32_t GetCurrentShutter() const { return Get32(84); }
    void SetCurrentShutter(std::uint32_t rational) { Set32(84, rational); }
    std::uint32_t GetCurrentAperture() const { return Get32(88); }
    void SetCurrentAperture(std::uint32_t rational) { Set32(88, rational); }
    std::uint32_t GetExposureValue() const { return Get32(92); }
    void SetExposureValue(std::uint32_t v) { Set32(92, v); }
    // The body's exposure mode (0 M, 1 A, 2 S, 3 P, 4 Pv; long form only). The byte after
    // the exposure value and its request bit 0x0800 are ours.
    std::uint8_t GetExposureMode() const { return Get8(96); }
    void SetExposureMode(std::uint8_t mode) { Set8(96, mode); }
};

// Back type 5, 18 bytes.
class CModePageLeicaBody : public CModePage {
public:
    static constexpr int kNoShutterCode = 254;

    CModePageLeicaBody();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetShutterNumerator() const { return Get16(4); }
    std::uint16_t GetShutterDenominator() const { return Get16(6); }
    std::uint16_t GetAperture() const { return Get16(8); }
    std::uint16_t GetFocalLength() const { return Get16(10); }
    float GetLensValue() const { return static_cast<float>(Get16(12)) / 10.0f; }
    std::uint16_t GetLensWord() const { return Get16(14); }
    std::uint8_t GetLensId() const { return Get8(16); }
    std::uint8_t GetLensByte() const { return Get8(17); }
    void SetLensByte(std::uint8_t v) { Set8(17, v); }

    // The page's shutter time as a code (254: none).
    int GetShutterCode() const { return ShutterCode(GetShutterNumerator(), GetShutterDenominator()); }
    static int ShutterCode(std::uint16_t numerator, std::uint16_t denominator);
    // Tenths of the f-number to a code in half steps.
    static int ApertureCode(std::uint16_t tenths);
};
