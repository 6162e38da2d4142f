// What the correction record's rendering asks of the colour manager: a line of pixels
// converted in place towards a target (the grey balance is judged on the monitor's), and the
// luminance of a line. The colour manager implements it.
#pragma once

#include <cstdint>

class ICorrectionColorLink {
public:
    // The monitor target of ConvertLine.
    static constexpr int kTargetMonitor = 0;

    virtual ~ICorrectionColorLink() = default;
    // In-place conversion of RGB pixels through the (target, space) transform.
    virtual void ConvertLine(int target, std::uint16_t* pixels, int count, int space) = 0;
    // (wR R + wG G + wB B) / 1000 per pixel; null weights take the manager's own.
    virtual void LineToLuminance(const float* weights, const std::uint16_t* source, std::uint16_t* destination,
                                 int count) = 0;
};
