// Shots of the back with the 3884 x 2592 sensor, with a TIFF header or as a bare stream of
// little-endian 16-bit samples, turned into a raw capture file: the readout corrected with
// "Leica.ccd" where needed, the capture information, the raw samples in private entry 46275,
// a 6 x 6-block RGB preview, its thumbnail and 16-bit preview. Also the white balance and
// saturation of such shots and the byte-swap helpers.
#pragma once

#include <array>
#include <cstdint>

class CProgress;
class CRawImageFile;
class CStream;
struct RawCaptureValues;
struct SensorCalibration3884;

inline constexpr std::uint32_t kBareImageBytes = 3884u * 2592u * 2u; // 20,134,656
inline constexpr std::uint32_t kBareReadoutBytes = 21300000u;

bool ConvertSensorBackShot(CProgress* progress, CStream* stream, SensorCalibration3884** calibration,
                           CRawImageFile* file);
// Capture values of a bare stream: 4012 x 2654 for a full readout, 3884 x 2592 for a bare
// image; null for a stream shorter than a bare image.
RawCaptureValues* CreateRawCaptureValuesForStream(CStream* stream, bool* longForm);
std::array<double, 3> WhiteBalanceFromCode(const RawCaptureValues& values);
std::array<double, 9> SaturationMatrix(const RawCaptureValues& values);

// A shot of a back with 4192-word lines (at most 23,139,840 samples, little-endian, from the
// start of `shot`; fewer when the stream holds fewer) corrected with the calibration record
// read from `calibration` (the owner's record) by the full-frame road of the shot correction;
// the finished lines (record width samples each, 4096 for that back) go big-endian to
// "K71Corrected.raw" in the per-user Firmware folder. True; the file is skipped when it cannot
// be created.
bool CorrectK71Shot(CStream* calibration, CStream* shot);

// Gives the raw capture file a new source record of device kind 1 with empty capture
// information, opening the file for it when it is closed and closing it again then.
void EnsureSourceInfo(CRawImageFile* file);

void SwapSampleBytes(std::uint16_t* sample);
void SwapSampleArrayBytes(std::uint16_t* samples, int count);
// Swaps `count` samples of a readout: the samples the caller holds, not a fixed frame size.
void SwapReadoutBytes(std::uint16_t* samples, std::size_t count);

// The preview of a mosaic: floor((width - 8) / 6) x floor(height / 6) RGB pixels, each the
// means of one 6 x 6 block's red, green and blue sites.
void BuildMosaicPreview(const std::uint16_t* mosaic, int width, int height, std::uint16_t* preview);
