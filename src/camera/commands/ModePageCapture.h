// The capture pages (code 0x23): the parameters of the next exposure and, after it, the
// geometry, size and error flags of the picture; one variant per back family.
#pragma once

#include <array>
#include <cstdint>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageCapture = 0x23;

// Back type 3, 42 bytes.
class CModePageCapture : public CModePage {
public:
    CModePageCapture();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint32_t GetExposureTime() const { return Get32(4); }
    void SetExposureTime(std::uint32_t ms) { Set32(4, ms); }
    // 0 idle, 1 single shot, 2 black shot, 3 four shots, 4 sixteen shots, 5 live video.
    std::uint8_t GetSequenceType() const { return Get8(8); }
    void SetSequenceType(std::uint8_t type) { Set8(8, type); }
    std::uint8_t GetShotIndex() const { return Get8(9); }
    void SetShotIndex(std::uint8_t index) { Set8(9, index); }
    std::uint16_t GetPreDelay() const { return Get16(10); }
    void SetPreDelay(std::uint16_t ms) { Set16(10, ms); }
    std::uint16_t GetPostDelay() const { return Get16(12); }
    void SetPostDelay(std::uint16_t ms) { Set16(12, ms); }
    std::uint16_t GetFlashRechargeTime() const { return Get16(14); }
    void SetFlashRechargeTime(std::uint16_t value) { Set16(14, value); }
    std::uint16_t GetPiezoDelay() const { return Get16(16); }
    void SetPiezoDelay(std::uint16_t value) { Set16(16, value); }
    // Column start, row start, column end, row end.
    std::uint16_t GetCrop(int index) const { return index >= 0 && index < 4 ? Get16(18 + 2 * index) : 0; }
    // Column start 37, row start 28, column end 4117 and the given row end.
    void SetCrop(std::uint16_t rowEnd);
    std::uint16_t GetAdcOffset() const { return Get16(26); }
    void SetAdcOffset(std::uint16_t value) { Set16(26, value); }
    std::uint16_t GetAdcGain() const { return Get16(28); }
    void SetAdcGain(std::uint16_t value) { Set16(28, value); }
    std::uint8_t GetPreviewScale() const { return Get8(30); }
    void SetPreviewScale(std::uint8_t value) { Set8(30, value); }
    std::uint8_t GetPiezoControl() const { return Get8(31); }
    void SetPiezoControl(std::uint8_t value) { Set8(31, value); }
    std::uint16_t GetHPiezo() const { return Get16(32); }
    std::uint16_t GetVPiezo() const { return Get16(34); }
    void SetPiezo(std::uint16_t horizontal, std::uint16_t vertical);
    std::uint16_t GetFanCtrl() const { return Get16(36); }
    void SetFanCtrl(std::uint16_t value) { Set16(36, value); }
    std::uint32_t GetStatusLastTakePicture() const { return Get32(38); }
    // The capture error of the flags: the first set bit of 2, 1, 4, 8 gives -12, -11, -13,
    // -14; 0 when none is set.
    static int CaptureErrorFromFlags(std::uint32_t flags);
};

// Back type 7: 51 bytes below firmware 162, variable from 162. The fields from page offset 51
// on exist only when the back delivered them.
class CModePageCapture2 : public CModePage {
public:
    explicit CModePageCapture2(bool variable);
    std::uint8_t GetVersion() const { return Get8(3); }
    // The low 15 bits, and the whole word (0x8001 is a capture kind of its own).
    std::uint16_t GetCaptureKind() const { return Get16(4) & 0x7FFF; }
    std::uint16_t GetCaptureKindWord() const { return Get16(4); }
    void SetCaptureKind(std::uint16_t kind) { Set16(4, kind); }
    std::uint16_t GetPixelsPerLine() const { return Get16(6); }
    std::uint16_t GetLines() const { return Get16(8); }
    std::uint32_t GetPictureByteSize() const { return Get32(10); }
    std::uint8_t GetCaptureByte() const { return Get8(16); }
    std::uint16_t GetPreviewPixelsPerLine() const { return Get16(18); }
    std::uint16_t GetPreviewLines() const { return Get16(20); }
    std::uint32_t GetShotDelay() const { return Get32(22); }
    void SetShotDelay(std::uint32_t ms) { Set32(22, ms); }
    std::uint32_t GetCaptureValue() const { return Get32(26); }
    std::array<std::uint32_t, 4> GetCaptureValues() const;
    std::uint16_t GetISO() const { return Get16(46); }
    void SetISO(std::uint16_t iso) { Set16(46, iso); }
    // Without the field (fewer than 63 buffer bytes): 0x5FE for a non-zero capture kind, else 0.
    std::uint32_t GetCaptureFlags() const;
    void SetCaptureFlags(std::uint32_t flags) { Set32(51, flags); }
    // 0xFF when the back did not deliver it.
    std::uint8_t GetMultiShotMode() const { return Get8(55, 0xFF); }
    void SetMultiShotMode(std::uint8_t mode) { Set8(55, mode); }
    std::uint8_t GetShotIndex() const { return Get8(56); }
    void SetShotIndex(std::uint8_t index) { Set8(56, index); }
    std::uint8_t GetSequenceMode() const { return Get8(57); }
    void SetSequenceMode(std::uint8_t mode) { Set8(57, mode); }
    std::uint16_t GetSequenceValueA() const { return Get16(58); }
    void SetSequenceValueA(std::uint16_t value) { Set16(58, value); }
    std::uint16_t GetSequenceValueB() const { return Get16(60); }
    void SetSequenceValueB(std::uint16_t value) { Set16(60, value); }
    std::uint16_t GetCaptureModeWord() const { return Get16(62); }
    void SetCaptureModeWord(std::uint16_t value) { Set16(62, value); }
    std::uint16_t GetSequenceValueC() const { return Get16(64); }
    void SetSequenceValueC(std::uint16_t value) { Set16(64, value); }
    std::uint16_t GetSequenceValueD() const { return Get16(66); }
    void SetSequenceValueD(std::uint16_t value) { Set16(66, value); }
    // Whether the back delivered the orientation code (at least 78 buffer bytes).
    bool HasOrientation() const { return Holds(68, 2); }
    std::uint16_t GetOrientationCode() const { return Get16(68); }
    // Writes the code of the angle in degrees, only when the back delivered the field.
    void SetOrientation(int degrees) { Set16(68, OrientationCodeForAngle(degrees)); }
    static std::uint16_t OrientationCodeForAngle(int degrees);
    std::uint16_t GetFlagWord() const { return Get16(70); }
    void SetFlagWord(bool on) { Set16(70, on ? 1 : 0); }
    // Base ISO of the back, and the factor that gives its highest ISO.
    std::uint16_t GetDeliveredValueA() const { return Get16(72); }
    std::uint16_t GetDeliveredValueB() const { return Get16(74); }
};

// Back type 5, 53 bytes.
class CModePageLeicaCapture : public CModePage {
public:
    CModePageLeicaCapture();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetCaptureKind() const { return Get16(4) & 0x7FFF; }
    std::uint16_t GetCaptureKindWord() const { return Get16(4); }
    std::uint16_t GetPixelsPerLine() const { return Get16(6); }
    std::uint16_t GetLines() const { return Get16(8); }
    std::uint32_t GetPictureByteSize() const { return Get32(10); }
    std::uint8_t GetCaptureByte() const { return Get8(16); }
    std::uint16_t GetPreviewPixelsPerLine() const { return Get16(18); }
    std::uint16_t GetPreviewLines() const { return Get16(20); }
    std::uint32_t GetShotDelay() const { return Get32(22); }
    std::uint32_t GetCaptureValue() const { return Get32(26); }
    std::array<std::uint32_t, 4> GetCaptureValues() const;
    std::uint16_t GetISO() const { return Get16(46); }
    std::uint32_t GetExtendedCaptureWord() const { return Get32(48); }
    std::uint8_t GetExtendedCaptureByte() const { return Get8(52); }
    // Kind, delay and 0 for the capture value; the ISO for a kind above 0; 0xA001 and 0 in
    // the extended fields for a kind above 1 (0x8001 counts as 32769).
    void SetCapture(std::int32_t kind, std::uint32_t shotDelay, std::uint16_t iso);
    // Kind and delay, and the ISO when it is not 0.
    void SetCaptureBasic(std::int32_t kind, std::uint32_t shotDelay, std::uint16_t iso);
};
