// RawTiffInfo: what the raw TIFF reader takes from the shot header of a camera raw or DNG
// file: the shot values (RawCaptureValues), where the raw data and the previews lie, the
// maker-note blocks, the owned strings and previews; and the summary the capture records of
// image files were built from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CStream;

// The shot values of a header; InitRawCaptureValues sets the defaults written here.
struct RawCaptureValues {
    std::int32_t sharpness = 2;   // 1 high, 2 normal, 3 low
    std::int32_t saturation = 2;
    std::int32_t contrast = 2;
    std::int32_t auxSetting = 2;
    // Raw data form: 1 a raw block (SeekRawTiffData), 0 a plain sensor readout (SeekRawSensorData).
    std::uint8_t makerTag1 = 1;
    std::uint8_t makerTag2 = 0;
    std::uint16_t iso = 100;
    bool makerFlag3 = false;
    // Bit 15 clear: a colour temperature in kelvin; 0xA000 + n: white-balance preset n.
    std::uint16_t whiteBalanceCode = 0xA003;
    std::uint16_t makerTag6 = 5700;
    std::uint16_t exposureNumerator = 1, exposureDenominator = 8;
    std::uint16_t apertureTimes10 = 56;
    std::uint32_t focalLength = 200 * 65536 + 1;  // numerator x 65536 + denominator
    std::int16_t makerTag7 = 0;
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint8_t meteringMode = 0;
    // EXIF Flash (37385); bit 0 set when the flash fired.
    std::uint16_t flash = 0;
    std::uint8_t makerTag8 = 0, makerTag10 = 0;
    std::uint16_t rawWidth = 0, rawHeight = 0;
    std::uint8_t makerTag30 = 3;
    std::uint8_t auxByte = 12;
    std::uint16_t previewWidth = 0, previewHeight = 0;
    std::uint16_t orientationDegrees = 0;  // 0, 90, 180 or 270
    // Default crop of the raw image; right and bottom are exclusive.
    std::uint16_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    std::int32_t bodyCode = 132;
    // Hexadecimal characters 16-23 and 24-31 of the ImageUniqueID.
    std::uint32_t uniqueIdHigh = 0, uniqueIdLow = 0;
    std::int32_t makerTag15Word6 = 0, makerTag15Word0 = 0;
    std::array<double, 3> whiteBalance{1, 1, 1};
    std::array<double, 9> colorMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double whiteScale = 1;  // 65536 / WhiteLevel
    std::int32_t auxWord = 0;
    std::int32_t makerTag17 = 7;  // selects the camera matrices of the colour temperature conversion
    std::int32_t makerTag18 = 13;
    std::int32_t makerTag19 = -1;
    std::uint32_t fNumber = 0;  // numerator x 65536 + denominator
    std::array<std::uint8_t, 40> lensDataBytes{};
    std::uint32_t rawByteCount = 0;
    std::uint16_t makerTag27High = 0, makerTag27Low = 0;
    std::uint16_t rgbBlockDim1 = 0, rgbBlockDim2 = 0;
    std::uint8_t hasLensData = 0;
    std::uint8_t rawCompressed = 0;
    std::uint8_t makerTag20 = 255;
    std::int32_t makerTag22 = 3;
};

struct RawTiffInfo {
    CStream* stream = nullptr;  // not owned
    RawCaptureValues capture;
    std::uint32_t rawBitsPerSample = 0;
    std::uint32_t rawDataOffset = 0;
    std::uint32_t previewDataOffset = 0;
    std::uint32_t makerTag25Value = 0, makerTag25Count = 0;
    // A data block lying directly in front of the raw data.
    std::uint32_t makerTag26Offset = 0, makerTag26Length = 0;
    // A block of 16-bit RGB samples.
    std::uint32_t rgbBlockOffset = 0, rgbBlockLength = 0;
    // IFD0 tags 270, 271, 272, 305; absent when the file has none that reads.
    std::optional<std::string> description, make, model, software;
    std::uint16_t orientation = 0;
    // 0 after InitRawTiffInfo, 1 once the raw and preview directories were identified.
    std::int32_t parseState = 0;
    std::uint8_t auxFlag = 0;
    std::uint8_t isMosaic = 0;
    std::vector<std::uint16_t> preview16;  // 16-bit RGB preview (file byte order)
    std::vector<std::uint16_t> rgbBlock;    // the maker-note RGB block (file byte order)

    // The summary of a raw image found anywhere in the file (with or without a preview),
    // filled by ParseRawTiffInfo(info, stream) for the capture records of image files.
    bool valid = false;
    // Capture date and time.
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t rating = 0;
    // The exposure, f-number, focal length, ISO and white scale are those of `capture`.
    std::uint8_t bodyCode = 0;
    std::uint32_t backSerial = 0;
    std::int16_t modelNumber = 0;
    std::uint32_t shotValue = 0;
    std::uint8_t ccdType = 0;
    std::int16_t rotation = 0;
    std::int32_t settingValue = 0;
    std::int32_t settingMask = 0;
    std::uint8_t modelCode = 0;
    bool hasBodyData = false;
    std::uint8_t bodyData[46] = {};
    std::uint16_t bufferWidth = 0;
    std::uint16_t bufferHeight = 0;
    double gains[3] = {0, 0, 0};
    // Where the raw samples lie in the file (0 when unknown) and whether they are compressed.
    std::uint32_t dataOffset = 0;
    std::uint32_t dataLength = 0;
    bool compressed = false;
    // The shot's image number (ImageUniqueID), the size of the reduced-resolution first image,
    // and the calibration block embedded after the header (maker note entry 25).
    std::uint32_t imageNumber = 0;
    std::uint32_t previewWidth = 0;
    std::uint32_t previewHeight = 0;
    std::uint32_t calibrationOffset = 0;
    std::uint32_t calibrationLength = 0;
    // The file's kind (2 a camera raw file, 13 a DNG file), the preview's scale, the white
    // balance word (bit 15: a colour temperature setting, top bits 101: a preset in the low
    // 4 bits), the colour matrix row by row, whether the width and height are the file's
    // own (not the sensor's), the crop of sensor types above 7 and the reference area of an
    // embedded calibration block.
    std::uint8_t fileKind = 0;
    std::uint8_t previewScale = 0;
    std::uint16_t whiteBalanceWord = 0;
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool ownSize = false;
    std::uint16_t cropLeft = 0;
    std::uint16_t cropTop = 0;
    std::uint16_t cropRight = 0;
    std::uint16_t cropBottom = 0;
    std::uint16_t referenceWidth = 0;
    std::uint16_t referenceHeight = 0;
    // Where the 8-bit samples of the reduced RGB first image (the thumbnail, previewWidth x
    // previewHeight) start; 0 without one.
    std::uint32_t thumbnailOffset = 0;
    // A 16-bit RGB image directory of the file (a developed full image), also when the file
    // holds no raw image: where its samples start (0: none) and its size.
    std::uint32_t fullImageOffset = 0;
    std::uint32_t fullImageWidth = 0;
    std::uint32_t fullImageHeight = 0;
};
