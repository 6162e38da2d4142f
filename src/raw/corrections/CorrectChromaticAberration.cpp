#include "raw/corrections/CorrectChromaticAberration.h"

void CCorrectChromaticAberration::SelectCoefficients(int set) {
    for (std::int32_t& limit : m_limits)
        limit = 65535;
    if (set < 0 || set > 2)
        return;
    const double b = m_radius / 1000.0;
    double power = 1.0;
    for (int i = 0; i < 5; ++i) {
        m_working[i] = m_coefficients[set][i] * power / 1000.0;
        power *= b;
    }
    m_selectedSet = set;
}

CCorrectChromaticAberration::CCorrectChromaticAberration(int mode, int cameraType, const CLensInfo* lens,
                                                         std::uint32_t flags, int width, int height)
    : m_mode(mode), m_cameraType(cameraType), m_lens(lens), m_flags(flags), m_width(width), m_height(height) {}

void CCorrectChromaticAberration::CorrectMosaicRegion(std::uint16_t*, const CXRect&, const CXRect&) {}

void CCorrectChromaticAberration::CorrectRgbRegion(std::uint16_t*, int, const CXRect&, const CXRect&) {}

void CCorrectChromaticAberration::CorrectIlluminationRegion(std::uint16_t*, int, const CXRect&, const CXRect&) {}
