#include "noise/RGBNoiseReduction.h"

#include <cmath>
#include <cstdlib>


namespace {

struct PixelThresholds {
    int sum;     // on the difference of the channel sums
    int channel; // on each channel's difference
};

// The pixel test over the grid dy, dx = -r, -r + step, ..., r - step around (x, y) of the
// copy: the floor of the accepted pixels' mean, or the centre when only it is accepted.
void FilterPixel(const std::uint16_t* copy, std::ptrdiff_t rowSamples, int x, int y, int r, int step,
                 const PixelThresholds& t, std::uint16_t* out) {
    const std::uint16_t* c = copy + y * rowSamples + 3 * x;
    const int c0 = c[0], c1 = c[1], c2 = c[2];
    const int cSum = c0 + c1 + c2;
    int s0 = 0, s1 = 0, s2 = 0, count = 0;
    for (int dy = -r; dy < r; dy += step) {
        const std::uint16_t* row = c + dy * rowSamples;
        for (int dx = -r; dx < r; dx += step) {
            const std::uint16_t* q = row + 3 * dx;
            const int q0 = q[0], q1 = q[1], q2 = q[2];
            if (std::abs(q0 + q1 + q2 - cSum) < t.sum && std::abs(q0 - c0) < t.channel &&
                std::abs(q1 - c1) < t.channel && std::abs(q2 - c2) < t.channel) {
                s0 += q0;
                s1 += q1;
                s2 += q2;
                ++count;
            }
        }
    }
    if (count < 2) {
        out[0] = std::uint16_t(c0);
        out[1] = std::uint16_t(c1);
        out[2] = std::uint16_t(c2);
        return;
    }
    out[0] = std::uint16_t(s0 / count);
    out[1] = std::uint16_t(s1 / count);
    out[2] = std::uint16_t(s2 / count);
}

} // namespace

CRGBNoiseReduction::CRGBNoiseReduction(CTaskQueues* progress_, bool useSimd_, std::uint16_t* pixels_,
                                       std::int32_t rowLength_, std::int32_t height_, std::int32_t strength,
                                       std::int16_t level_, double exposure, double gain)
    : CNoiseReduction(pixels_, rowLength_, height_, 3, strength, level_, progress_, useSimd_, 8, 0, 2, exposure, 2.0,
                      gain, 2.0) {
    stepX = stepY = WindowStep(radiusX);
    channelThreshold = std::int32_t(std::trunc(noiseThreshold * 4.0 * channelScale));
    sumThreshold = std::int32_t(std::trunc(sumScale * noiseThreshold));
}

std::int32_t CRGBNoiseReduction::WindowStep(std::int32_t radius) {
    if (radius <= 8)
        return 1;
    std::int32_t step = radius / 8;
    while (radius % step != 0)
        --step;
    return step;
}

bool CRGBNoiseReduction::Run() {
    // The vector pass with its ring of prepared lines is not part of this build: every radius
    // takes the plain pass, which gives the reference result of the pixel test.
    if (!CopyToWorkCopy(false))
        return false;
    ReduceScalar();
    HandOverProgress();
    return true;
}

void CRGBNoiseReduction::ReduceScalar() {
    const int r = radiusX;
    const PixelThresholds t{sumThreshold, channelThreshold};
    const std::ptrdiff_t rowSamples = std::ptrdiff_t(rowLength) * 3;
    for (int y = r; y <= height - r - 1; ++y) {
        std::uint16_t* out = pixels + y * rowSamples;
        for (int x = r; x <= rowLength - r - 1; ++x)
            FilterPixel(workBuffer, rowSamples, x, y, r, stepX, t, out + 3 * x);
        if (RowDone(y))
            return;
    }
}
