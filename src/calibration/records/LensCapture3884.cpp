#include "calibration/records/LensCapture3884.h"

int ApertureCodeToTenths(int code) {
    static constexpr int kBounds[25] = {13, 18, 23, 28, 33, 38, 43, 48, 53, 58, 63, 68, 73,
                                        78, 83, 88, 93, 98, 103, 108, 113, 118, 123, 128, 133};
    static constexpr int kTenths[25] = {14,  17,  20,  24,  28,  34,  40,  48,  56,  68,  80,  95, 110,
                                        135, 160, 190, 220, 270, 320, 380, 450, 540, 640, 770, 900};
    if (code < 8)
        return 12;
    for (int i = 0; i < 25; ++i)
        if (code < kBounds[i])
            return kTenths[i];
    return 1070;
}
