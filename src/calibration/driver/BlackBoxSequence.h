// The state machine of the black-box light calibration: dark shots first, then red, green,
// blue and white (or yellow) shots until each colour's level over the dark level reaches its
// target, with the light intensity factor of the colour corrected after every shot.
#pragma once

#include <array>
#include <cstdint>

struct BlackBoxSequence {
    enum Outcome { kShootAgain, kNextState, kDone, kFailed };
    int state = 0;  // 0 dark, 1 red, 2 green, 3 blue, 4 white or yellow
    int shots = 0;
    int retries = 0;
    int stable = 0;
    int plannedSteps = 10;
    int progress = 0;
    double ratio = 0.0;
    std::array<double, 4> dark{};
    // The target levels (dark, red, green, blue, white/yellow) of a box variant 0..2.
    static std::array<double, 5> Targets(int row, bool highIntensityLed);
    // One shot's four Bayer means (red, green 1, green 2, blue). `factor` is the state's light
    // intensity factor (multiplied by the ratio when the shot is not accepted); `highIntensity`
    // receives the four high-intensity factors when the white state is accepted.
    Outcome Judge(const std::uint16_t means[4], int row, bool highIntensityLed, float* factor,
                  std::array<float, 4>* highIntensity);
};
