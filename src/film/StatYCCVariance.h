// Activity of a line of RGB pixels for the film detector: how often each channel jumps
// away from its last level, weighted by the luminance weights and the channel's spread.
#pragma once

#include <array>
#include <cstdint>

class CStatYCCVariance {
public:
    CStatYCCVariance() = default;
    virtual ~CStatYCCVariance() = default;

    // `noise` holds the three noise constants that set the jump thresholds. 0 for no
    // pixels; a channel whose mean squared is 1 adds nothing.
    double Measure(const std::uint16_t* rgb, std::uint32_t count, const std::uint16_t noise[3]);

    // After Measure: per channel the mean and the mean square.
    double Mean(int channel) const { return m_sum[channel]; }
    double MeanSquare(int channel) const { return m_sumSquares[channel]; }

private:
    std::array<double, 3> m_sum{};
    std::array<double, 3> m_sumSquares{};
};
