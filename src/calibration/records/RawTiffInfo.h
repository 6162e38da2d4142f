// RawTiffInfo: what the raw TIFF reader takes from the header of a camera raw or DNG file
// (capture data, sensor and buffer values, white scale and gains).
#pragma once

#include <cstdint>

struct RawTiffInfo {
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
    // Exposure time as numerator and denominator, f-number x 10.
    std::uint16_t exposureNumerator = 0;
    std::uint16_t exposureDenominator = 0;
    std::uint16_t fNumber10 = 0;
    // 16.16 rationals.
    std::uint32_t apertureRational = 0;
    std::uint32_t focalLengthRational = 0;
    std::uint8_t bodyCode = 0;
    std::uint32_t backSerial = 0;
    std::int16_t modelNumber = 0;
    std::uint32_t shotValue = 0;
    std::uint8_t ccdType = 0;
    std::int16_t rotation = 0;
    std::int16_t iso = 0;
    std::int32_t settingValue = 0;
    std::int32_t settingMask = 0;
    std::uint8_t modelCode = 0;
    bool hasBodyData = false;
    std::uint8_t bodyData[46] = {};
    std::uint16_t bufferWidth = 0;
    std::uint16_t bufferHeight = 0;
    double whiteScale = 0;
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
};
