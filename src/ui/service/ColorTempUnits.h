// The units of the colour temperature and exposure panel: exposure correction in hundredths
// of an EV against the record's linear factor and the 157-position exposure slider, and the
// monitor feedback table of a drag built from a raw colour correction's tone curve.
#pragma once

#include <cstdint>

class CRawColorCorrection;

inline constexpr int kExposureSliderMax = 156;
inline constexpr int kExposureMin100 = -200;
inline constexpr int kExposureMax100 = 200;

// ev100 of a stored factor (0 or less reads as 1.0): log2 × 100 in single precision,
// rounded half away from zero.
int Ev100FromFactor(double factor);
// The factor 2^(ev100 / 100).
double FactorFromEv100(int ev100);
// Slider position to ev100: position × 400 / 156 − 200, the quotient truncated.
int ExposureSliderToEv100(int position);
// ev100 to the slider position: (ev100 + 200) × 156 / 400 in single precision, rounded half
// away from zero.
int Ev100ToExposureSlider(int ev100);

// One 256-entry feedback table: entry i is the tone curve applied to (the curve position of
// i × 256) × ratio, times 255, at most 255, its integer part. Without a curve the position
// passes unchanged.
void BuildFeedbackTable(const CRawColorCorrection& correction, double ratio, std::uint8_t table[256]);
