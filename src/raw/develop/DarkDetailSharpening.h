// Dark detail sharpening: after a demosaic, pixels whose luminance lies below the Gaussian
// mean of their 5 x 5 neighbourhood are lowered further, in a luminance / colour-difference
// space given by a 3 x 3 matrix, and converted back to RGB.
#pragma once

#include <cstdint>

class CTaskQueues;

// The fixed-point set-up of the filter, exposed for its checks.
struct DarkDetailSetup {
    std::int32_t weights[25] = {}; // 5 x 5, Q10 of the normalised Gaussian
    std::int32_t strengthQ10 = 0;
    std::int32_t forward[9] = {};  // Q10, rows normalised to an absolute sum of 1
    std::int32_t inverse[9] = {};  // Q10
};

void PrepareDarkDetail(double sigma, double strength, const double* matrix, DarkDetailSetup& setup);
// The new luminance of c against the weighted mean b (both already in luminance units).
std::int32_t SharpenDarkLuminance(std::int32_t c, std::int32_t b, std::int32_t strengthQ10);

// Filters the RGB16 area in memory order: `image` its first pixel, `rowPixels` pixels per row
// (also the row distance), `rows` rows. Rows 0, 1, rows - 2, rows - 1 and the two outermost
// pixels of every row keep their values. 1, or 0 when the work ring cannot be allocated
// (nothing changed). A cancel seen by the sink ends the filter early (returns 1).
int SharpenDarkDetail(CTaskQueues* sink, std::uint16_t* image, int rowPixels, int rows, double sigma,
                      double strength, const double* matrix);
