// Raw shot dumps of a calibration run: plain 16-bit samples, the same behind a grey TIFF
// header (names ending in ".tif"), or a DNG with a small colour preview, written through the
// calibration object's report output or as a "D_" file of the firmware folder.
#pragma once

#include <cstddef>
#include <cstdint>

class CCameraCalibration;

void PutInt32(std::uint8_t* p, std::uint32_t value, bool littleEndian);
void PutInt16(std::uint8_t* p, std::uint16_t value, bool littleEndian);
// One 12-byte directory entry; a single BYTE/ASCII or SHORT value sits left-justified in the
// value field, anything else is a 32-bit value or offset.
void WriteIfdEntry(std::uint8_t* p, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value,
                   bool littleEndian);

// The 11-entry grey TIFF header of width x height 16-bit samples; `length` in: buffer size,
// out: header length (512 when the buffer holds 512 bytes or more). The strip starts at the
// header length + `extraOffset`. False when it does not fit or the sizes cannot be described.
bool BuildGrayTiffHeader(std::uint8_t* buffer, std::uint32_t& length, bool littleEndian, std::uint32_t width,
                         std::uint32_t height, std::uint32_t extraOffset);
// The DNG header with its (width / 16) x (height / 16) RGB preview taken from `samples`;
// `length` in: buffer size, out: header length. False when it does not fit.
bool BuildDngHeader(std::uint8_t* buffer, CCameraCalibration& calibration, std::uint32_t& length,
                    const std::uint16_t* samples);
// Whether the name ends in ".tif" in any mix of letter cases.
bool IsTifName(const char* name);
// Writes one dump (header given, or the grey TIFF header for ".tif" names); true when it went
// through the calibration object's report output, false for the "D_" file or a failure.
bool WriteRawDump(const char* name, CCameraCalibration& calibration, const std::uint16_t* samples,
                  const void* header, std::uint32_t headerLength);
// For a report the calibration object has open: header, width x height x 2 sample bytes, close.
bool WriteOpenRawDump(CCameraCalibration& calibration, const void* header, std::uint32_t headerLength,
                      const std::uint16_t* samples);
