// CCorrectChromaticAberration: the lateral chromatic aberration correction of a
// development run: three coefficient sets of a radial polynomial and the normalising
// radius, from which the working coefficients of one set are selected per channel.
#pragma once

#include <cstdint>

class CLensInfo;
class CXRect;

class CCorrectChromaticAberration {
public:
    CCorrectChromaticAberration() = default;
    // The corrector of a development run: mode 1 on the mosaic, 4 on the RGB result, 4 or 16
    // on a multi-shot image; `flags` are the aberration flags it corrects, width and height
    // the developed size of the whole image.
    CCorrectChromaticAberration(int mode, int cameraType, const CLensInfo* lens, std::uint32_t flags, int width,
                                int height);
    virtual ~CCorrectChromaticAberration() = default;

    // The resampling passes of the mosaic and of the RGB result. The lens model that drives
    // them is not part of this build yet: until it is, they leave the samples as they are.
    void CorrectMosaicRegion(std::uint16_t* samples, const CXRect& bufferRect, const CXRect& processRect);
    void CorrectRgbRegion(std::uint16_t* target, int border, const CXRect& imageRect, const CXRect& targetRect);
    void CorrectIlluminationRegion(std::uint16_t* target, int strength, const CXRect& imageRect,
                                   const CXRect& targetRect);

    // Sets the three limits to 65535; for set 0, 1 or 2 the working coefficients become
    // k_i x (R / 1000)^i / 1000 of that set and the set is selected. Any other number
    // changes nothing further.
    void SelectCoefficients(int set);

    double m_coefficients[3][5] = {};
    double m_radius = 1000.0;
    std::int32_t m_limits[3] = {0, 0, 0};
    std::int32_t m_selectedSet = 0;
    double m_working[5] = {};
    std::int32_t m_mode = 0;
    std::int32_t m_cameraType = 0;
    const CLensInfo* m_lens = nullptr;
    std::uint32_t m_flags = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

// The lens records filled by the lens calibration; they own nothing beyond themselves.
class CLcacLensData {
public:
    virtual ~CLcacLensData() = default;
};

class CLensInfo {
public:
    virtual ~CLensInfo() = default;
    // Set when the record holds lens data; no correction runs without it.
    std::uint8_t m_dataFlag = 0;
};
