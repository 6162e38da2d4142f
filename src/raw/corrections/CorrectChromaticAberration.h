// CCorrectChromaticAberration: the lateral chromatic aberration correction of a
// development run: three coefficient sets of a radial polynomial and the normalising
// radius, from which the working coefficients of one set are selected per channel.
#pragma once

#include <cstdint>

class CCorrectChromaticAberration {
public:
    CCorrectChromaticAberration() = default;
    virtual ~CCorrectChromaticAberration() = default;

    // Sets the three limits to 65535; for set 0, 1 or 2 the working coefficients become
    // k_i x (R / 1000)^i / 1000 of that set and the set is selected. Any other number
    // changes nothing further.
    void SelectCoefficients(int set);

    double m_coefficients[3][5] = {};
    double m_radius = 1000.0;
    std::int32_t m_limits[3] = {0, 0, 0};
    std::int32_t m_selectedSet = 0;
    double m_working[5] = {};
};

// The lens records filled by the lens calibration; they own nothing beyond themselves.
class CLcacLensData {
public:
    virtual ~CLcacLensData() = default;
};

class CLensInfo {
public:
    virtual ~CLensInfo() = default;
};
