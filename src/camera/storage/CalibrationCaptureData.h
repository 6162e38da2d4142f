// The capture-data record a calibration writes for a back whose calibration has no camera
// calibration record: a 64-byte header with the readout size, the light box, the date, the
// channel levels and the back's serial number, then the white image's samples. The back's byte
// layout keeps 32-bit values as two 16-bit halves, the high half first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagefiles/K40Date.h"

struct SCalibrationCaptureData {
    static constexpr std::uint32_t kMarker = 0xFFFF0001u;
    static constexpr std::uint32_t kHeaderBytes = 64;
    std::uint32_t size = 0;  // readout width x readout height x 2 + the header
    std::uint32_t marker = kMarker;
    std::uint16_t version = 2;
    std::uint16_t lightBoxId = 0;
    CK40_Date date;
    std::uint32_t reserved = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t serialNumber = 0;
    const std::uint16_t* image = nullptr;  // width x height samples; not owned
    std::uint8_t captureByte = 0;
};

// Writes the record into `destination` (at least `size` bytes): the header, then the samples
// as 16-bit words, the high byte first. Returns the bytes written, 0 when the record's size is
// not its header plus its image.
std::size_t EncodeImageCaptureData(const SCalibrationCaptureData& record, std::uint8_t* destination);
