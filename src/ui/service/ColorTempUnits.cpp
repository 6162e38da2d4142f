#include "ui/service/ColorTempUnits.h"

#include <algorithm>
#include <cmath>

#include "pipeline/RawColorCorrection.h"

namespace {

int RoundAwayFromZero(float value) {
    return static_cast<int>(value < 0 ? value - 0.5f : value + 0.5f);
}

} // namespace

int Ev100FromFactor(double factor) {
    if (!(factor > 0))
        factor = 1.0;
    return RoundAwayFromZero(static_cast<float>(std::log(factor) / std::log(2.0) * 100.0));
}

double FactorFromEv100(int ev100) {
    return std::pow(2.0, ev100 / 100.0);
}

int ExposureSliderToEv100(int position) {
    return position * 400 / kExposureSliderMax - 200;
}

int Ev100ToExposureSlider(int ev100) {
    return RoundAwayFromZero(static_cast<float>((ev100 + 200) * kExposureSliderMax) / 400.0f);
}

void BuildFeedbackTable(const CRawColorCorrection& correction, double ratio, std::uint8_t table[256]) {
    // The positions of 0, 256, ... on the curve, found in one walk along it: the first entry
    // above a value never lies before the first entry above a smaller value, so this is the
    // curve's own inversion (InvertToneCurve) for all 256 values at the cost of one.
    const std::uint16_t* curve = correction.GetToneCurve();
    const std::size_t size = correction.GetToneCurveSize();
    std::size_t entry = 1;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint16_t>(i * 256);
        double x;
        if (size == 0) {
            x = v / 65535.0;
        } else if (v < curve[0]) {
            x = 0.0;
        } else {
            while (entry < size && v >= curve[entry])
                ++entry;
            if (entry >= size) {
                x = 1.0;
            } else {
                const double below = curve[entry - 1];
                x = ((v - below) / (curve[entry] - below) + static_cast<double>(entry) - 1) / 65535.0;
            }
        }
        const double value = std::min(255.0, correction.ApplyToneCurve(x * ratio) * 255.0);
        table[i] = static_cast<std::uint8_t>(std::max(0.0, value));
    }
}
