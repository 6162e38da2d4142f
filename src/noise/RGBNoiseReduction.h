// CRGBNoiseReduction: the thresholded neighbourhood mean over an interleaved 16-bit RGB
// image. Every pixel away from the edges becomes the mean of the window's pixels whose
// channel sum and channels lie close to its own, so flat areas are smoothed and edges kept.
#pragma once

#include <cstdint>

#include "noise/NoiseReduction.h"

class CRGBNoiseReduction : public CNoiseReduction {
public:
    CRGBNoiseReduction(CTaskQueues* progress, bool useSimd, std::uint16_t* pixels, std::int32_t rowLength,
                       std::int32_t height, std::int32_t strength, std::int16_t level, double exposure,
                       double gain);

    // False only without a work copy; true also after a cancel.
    bool Run() override;

    // The window's sampling step for radius R: 1 up to 8, else the largest divisor of R not
    // above R / 8.
    static std::int32_t WindowStep(std::int32_t radius);

private:
    void ReduceScalar();
    // The vector pass over the prepared-line ring, or false (nothing done) when the image
    // is too small for it or the ring cannot be allocated.
    bool ReduceVector();
    // The band filter (window -8..7 both ways) over row y, columns x .. last.
    void FilterBand(std::int32_t y, std::int32_t x, std::int32_t last);
};
