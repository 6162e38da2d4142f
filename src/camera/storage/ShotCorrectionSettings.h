// The camera-preference switches that the shot correction reads, taken from the process-wide
// camera preferences in one place, and the switches of one correction pass derived from them.
#pragma once

#include <cstdint>

struct SShotCorrectionSettings {
    bool subtractBlack = true;
    bool applyGain = true;
    // 0 "Don't fix", 1 "Normal", 2 "Better", 3 "New", 4 "New Multi", 5 "VNG".
    std::int32_t fixMethod = 1;
    bool multiShotColumns = false;
    bool multiShotPixels = false;
    bool zeroBlackPattern = false;
    bool saveRawImage = false;
    bool integratedExposureScaling = false;
    bool correctionsDisabled = false;
    bool chargeTransfer = true;
    std::uint8_t specialMask = 0;
    bool markBadColumns = false;
    std::int16_t noiseFactor = 0;
    bool dumpCalibrationRows = false;
    std::int32_t noiseMultiplier = 0;
    std::uint32_t newerRoadMask = 0xFFFFFFFFu;
};

// The settings of the process-wide camera preferences; the defaults above without them.
SShotCorrectionSettings ReadShotCorrectionSettings();

// What one row-correction call applies.
struct SShotCorrectionSwitches {
    bool dark = false;
    bool black = false;
    bool gain = false;
    bool chargeTransfer = false;
    bool repair = false;
    int specialMask = 0;
};
