// The film scanner's vendor mode pages. Each class names the fields of one page; offsets in
// the comments are wire offsets (the 8-byte mode parameter header counts), values are
// little-endian. Getters of fields a short page did not deliver answer 0; setters of them
// write nothing. Read them with CModePage::ReadCopy, write them with CModePage::Write.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "scanner/ModePage.h"

// 0x20: measurement and exposure state of the main board.
class CModePageMainboard : public CModePage {
public:
    CModePageMainboard() : CModePage(0x20, 25) {}
    std::uint16_t GetBpix() const { return Get16(3); }                    // 11
    std::uint16_t GetShutter(int colour) const;                           // 13 + 2c
    void SetShutter(int colour, std::uint16_t value);
    std::uint16_t GetOffset(int colour) const;                            // 19 + 2c; 2048 uncalibrated
    void SetOffset(int colour, std::uint16_t value);
    std::uint16_t GetGain() const { return Get16(17); }                   // 25
    void SetGain(std::uint16_t value) { Set16(17, value); }
    std::uint32_t GetIntegrationTime() const { return Get32(19); }        // 27
    void SetIntegrationTime(std::uint32_t value) { Set32(19, value); }
    std::uint16_t GetScannedLines() const { return Get16(23); }           // 31
};

// The sensor's pixel-fault list as the scanner object keeps it: count of red faults, then
// that many (position, code) pairs, the same for green and blue, then the status word.
struct SPixelFaults {
    std::vector<std::int16_t> list{0, 0, 0, 0};
    std::array<std::int16_t, 3> largest{};  // first colour value, per colour
    std::array<std::int16_t, 3> limit{};    // second colour value, per colour
};

// 0x21: the pixel-fault list of the sensor; 35 bytes plus 4 per fault.
class CModePageCCD : public CModePage {
public:
    CModePageCCD();
    void SetDefaults() override;
    std::uint16_t GetCCDCenter() const { return Get16(3); }               // 11
    void SetCCDCenter(std::uint16_t value) { Set16(3, value); }
    std::uint16_t GetSecondWord() const { return Get16(5); }              // 13
    void SetSecondWord(std::uint16_t value) { Set16(5, value); }
    std::uint16_t GetFaultCount(int colour) const;                        // 15 + 2c
    // Grows the page to the list and writes it; 1 (page unchanged) for a list whose counts
    // do not match its length or that no page can hold.
    std::int16_t PackFaults(const SPixelFaults& faults);
    // The list in the page; false, with an empty list, when the counts ask for more faults
    // than the page delivered.
    bool UnpackFaults(SPixelFaults& faults) const;
};

// 0x22: drum and transport positions, signed 32-bit motor counts.
enum class EDrumPosition : std::uint8_t {
    eHome = 11, eWhiteCalibration = 15, eBlackCalibration = 19, eFrameID = 23,
    eSlideHome = 27, eFeederHome = 31, eSlideBlackCalibration = 35, eSlideWhiteCalibration = 39,
    eFeederBoxHome = 43, eFeederBoxWhiteCalibration = 47, eFeederBoxBlackCalibration = 51,
    eFeederBoxNextHolder = 55, eSlideFeederLoad = 59, eSlideFeederOut = 63,
    eTransportA = 67, eFurther71 = 71, eFurther75 = 75, eFurther79 = 79,
    eTransportB = 83, eFurther87 = 87, eFurther91 = 91, eFurther95 = 95,
};

class CModePageDrum : public CModePage {
public:
    CModePageDrum();
    // Positions 11 to 31 become -1.
    void SetDefaults() override;
    std::int32_t GetPosition(EDrumPosition field) const;
    // The two transport positions (67 and 83) are the scanner's own: they are not written.
    void SetPosition(EDrumPosition field, std::int32_t value);
    // Model 13 keeps the four drum values (home, white and black calibration, frame id) once
    // per film format: format 7 at 67, 71, 75, 79, every other format at 83, 87, 91, 95. The
    // service position dialog reads and writes the set of the current format; any other
    // field gives 0 and is not written.
    std::int32_t GetFormatPosition(bool format7, EDrumPosition field) const;
    void SetFormatPosition(bool format7, EDrumPosition field, std::int32_t value);
};

// 0x23: stored value triples for focusing; 12 bytes plus 12 per entry.
class CModePageFocus : public CModePage {
public:
    CModePageFocus();
    void SetDefaults() override;
    // The count byte (11) as the scanner sent it.
    std::uint8_t GetEntryCount() const { return Get8(3); }
    // Entries whose twelve bytes the page actually holds.
    int GetUsableEntryCount() const;
    // Resizes the page to `count` entries (new ones zero) and stores the count.
    std::int16_t SetEntryCount(std::uint8_t count);
    // Value 0..2 of entry k at 12 + 12k + 4 * value; 0 for an entry the page does not hold.
    std::int32_t GetEntryValue(int entry, int value) const;
    void SetEntryValue(int entry, int value, std::int32_t number);
};

// 0x24: motor conversion factors, ten words at 11, 13, ..., 29 (read only).
class CModePageMotorConv : public CModePage {
public:
    CModePageMotorConv() : CModePage(0x24, 23) {}
    std::uint16_t GetWord(int index) const;
};

// 0x25: board identity and health (read only).
class CModePageExtConf : public CModePage {
public:
    CModePageExtConf() : CModePage(0x25, 15) {}
    std::uint16_t GetRsiz() const { return Get16(3); }                    // 11
    std::uint8_t GetMainBoardID() const { return Get8(5); }               // 13
    std::uint8_t GetCCDBoardID() const { return Get8(6); }                // 14
    std::uint8_t GetMainFirmwareVersion() const { return Get8(7); }       // 15
    std::uint8_t GetCCDFirmwareVersion() const { return Get8(8); }        // 16
    std::uint8_t GetMainHardware() const { return Get8(9); }              // 17
    std::uint8_t GetCsid() const { return Get8(10); }                     // 18
    std::uint8_t GetLgap() const { return Get8(11); }                     // 19
    std::uint8_t GetCCDTemperature() const { return Get8(12); }           // 20
    std::uint8_t GetMainTemperature() const { return Get8(13); }          // 21
    std::uint8_t GetScid() const { return Get8(14); }                     // 22
};

// 0x26: identity strings, four NUL-padded fields of 11 bytes.
enum class EConfText : std::uint8_t { eIdentity = 11, eScannerSerial = 22, eMainBoardSerial = 33, eCCDSerial = 44 };

class CModePageConf : public CModePage {
public:
    CModePageConf();
    void SetDefaults() override;
    // Up to the first NUL, at most 11 characters.
    std::string GetText(EConfText field) const;
    // At most 11 characters are kept; the rest of the field is NUL.
    void SetText(EConfText field, const std::string& text);
    // The scanner's registry byte: byte 11, the first of the identity field. On motor-command
    // models its bit 2 carries the model option of the Sindral 550 (bits 3 to 7 kept clear).
    std::uint8_t GetRegistryByte() const { return Get8(3); }
    void SetRegistryByte(std::uint8_t value) { Set8(3, value); }
};

// 0x27: status flags (read only).
class CModePageScannerStatus : public CModePage {
public:
    CModePageScannerStatus() : CModePage(0x27, 12) {}
    bool IsLightTable() const { return Get8(3) == 1; }                    // 11 "ltab"
    bool IsSlipSet() const { return Get8(4) == 1; }                       // 12 "slip"
    std::uint8_t GetFeederKind() const { return Get8(5); }                // 13; 2 slide feeder
    std::uint8_t GetByte14() const { return Get8(6); }
    std::uint8_t GetByte15() const { return Get8(7); }
    bool IsFilmStripLoaded() const { return Get8(8) == 1; }               // 16
    bool IsPreparationReady() const { return Get8(9) == 1; }              // 17
    bool GetFlag18() const { return Get8(10) != 0; }
    std::uint8_t GetByte19() const { return Get8(11); }
};

// 0x28: two timing settings.
class CModePageTiming : public CModePage {
public:
    CModePageTiming() : CModePage(0x28, 21) {}
    // The page keeps seconds; the program keeps minutes.
    std::uint16_t GetTimeMinutes() const { return static_cast<std::uint16_t>(Get16(3) / 60); }
    void SetTimeMinutes(std::uint16_t minutes) { Set16(3, static_cast<std::uint16_t>(minutes * 60)); }
    std::uint16_t GetSecondSetting() const { return Get16(5); }           // 13
    void SetSecondSetting(std::uint16_t value) { Set16(5, value); }
};

// 0x2C: the selected motor table, 1-based (0 selects the first).
class CModePageMotorTable : public CModePage {
public:
    CModePageMotorTable() : CModePage(0x2C, 4) {}
    std::uint8_t GetSelector() const { return Get8(3); }                  // 11
    void SetSelector(std::uint8_t value) { Set8(3, value); }
};
