// The camera's shot parameter record and the values of a connected back, as the capture
// records take them over (and give the shot record back).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct CShotParameters {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t leftMargin = 0;
    std::int32_t rightMargin = 0;
    std::int32_t topMargin = 0;
    std::int32_t bottomMargin = 0;
    std::int16_t sampleLayout = 0;
    std::int16_t presetIndex = 0;
    // Preset triples by preset index.
    std::vector<std::array<std::int32_t, 3>> presets;
    std::array<double, 3> whiteScale{};
    std::array<double, 3> channelGains{};
    // The two 16-bit auxiliary values, in the record's order.
    std::array<std::int16_t, 2> auxValues{};
    // Signed microstep offsets, four to an output byte; absent in shots without them.
    bool hasMicrostepOffsets = false;
    std::array<std::int8_t, 32> microstepOffsets{};
    std::int32_t shotValue = 0;
    std::int16_t rotation = 0;
};

// The back's calibration record as far as the capture record reads it: a gain record is
// tagged 'GAIN' (the 32-bit value 0x4E494147).
struct SCalibrationGainRecord {
    static constexpr std::uint32_t kGainTag = 0x4E494147;
    std::uint32_t tag = 0;
    std::int32_t version = 0;
    std::uint16_t gainValue = 0;
    std::int32_t shift = 0;
};

// What the capture record takes from the connected back.
struct SCaptureBackValues {
    bool connected = false;
    std::int32_t identityValue = 0;
    std::int16_t identityA = 0;
    std::int16_t identityB = 0;
    // Bits 20-31 are kept.
    std::uint32_t identityWord = 0;
    // The back's cached information.
    std::int16_t infoValue = 0;
    std::int16_t modelNumber = 0;
    std::int32_t serial = 0;
    std::uint8_t ccdType = 0;
    double iso = 0;
    std::uint8_t modelCode = 0;
    std::int16_t revision = 0;
    // None when the back holds no calibration record.
    const SCalibrationGainRecord* calibration = nullptr;
};
