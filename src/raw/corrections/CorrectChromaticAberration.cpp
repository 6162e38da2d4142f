#include "raw/corrections/CorrectChromaticAberration.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "core/XRect.h"
#include "noise/RollBuffer2.h"
#include "imagefiles/LensInfo.h"

namespace {

struct SSensorGeometry {
    int type;
    double cx, cy, pitch;
};

constexpr SSensorGeometry kSensorGeometry[] = {
    {4, 2040, 2040, 9.0},
    {6, 2040, 2720, 9.0},
    {8, 3248, 2436, 6.8},
    {9, 3605, 2705, 6.8},
};

// D(r) = c0 + c1 r + ... + c4 r^4, the relative displacement in thousandths.
double LensRelative(const double* c, double r) {
    return c[0] + r * (c[1] + r * (c[2] + r * (c[3] + r * c[4])));
}

// F(r) = r D(r), the displacement in thousandths of a millimetre.
double LensDisplacement(const double* c, double r) {
    return r * LensRelative(c, r);
}

std::uint16_t ScaleLensSample(std::uint16_t sample, double gain) {
    const double value = std::clamp(sample * gain, 0.0, 65535.0);
    return static_cast<std::uint16_t>(value + 0.5);
}

} // namespace

CCorrectChromaticAberration::CCorrectChromaticAberration(int mode, int cameraType, const CLensInfo* lens,
                                                         std::uint32_t flags, int width, int height)
    : m_mode(static_cast<std::uint8_t>(mode)), m_flags(flags) {
    m_enabled = lens && lens->selected;
    if (!m_enabled || (flags & 7) == 0) {
        m_enabled = false;
        return;
    }
    const double* c = lens->coefficients;
    if (flags & 1) {
        std::copy(c, c + 5, m_channels[0]);
        std::copy(c + 5, c + 10, m_channels[2]);
    }
    m_enabled = SetSensorGeometry(cameraType);
    if (mode == 4 || mode == 16) {
        m_cx = width / 2;
        m_cy = height / 2;
    }
    if (flags & 2) {
        const double z = ComputeMagnificationShift(c, 2 * static_cast<int>(std::floor(m_cx)),
                                                   2 * static_cast<int>(std::floor(m_cy)), m_pitch / 1.0e6);
        for (double* channel : m_channels) {
            channel[0] += z + c[10];
            for (int n = 1; n < 5; ++n)
                channel[n] += c[10 + n];
        }
    }
    std::copy(c + 15, c + 20, m_illumination);
}

CCorrectChromaticAberration::~CCorrectChromaticAberration() = default;

bool CCorrectChromaticAberration::SetSensorGeometry(int cameraType) {
    const auto* found = std::find_if(std::begin(kSensorGeometry), std::end(kSensorGeometry),
                                     [cameraType](const SSensorGeometry& g) { return g.type == cameraType; });
    if (found == std::end(kSensorGeometry)) {
        m_cx = m_cy = m_pitch = 0.0;
        return false;
    }
    m_cx = found->cx;
    m_cy = found->cy;
    m_pitch = found->pitch;
    if (m_mode == 16) {
        m_pitch /= 2;
        m_cx *= 2;
        m_cy *= 2;
    }
    if (m_mode != 1)
        std::swap(m_cx, m_cy);
    return true;
}

void CCorrectChromaticAberration::SelectChannelCoefficients(int channel) {
    // The cached shifts are invalid whatever the channel.
    std::fill(std::begin(m_cachedShift), std::end(m_cachedShift), 65535);
    if (channel < 0 || channel > 2)
        return;
    m_channel = channel;
    const double p = m_pitch / 1000.0;
    double power = 1.0;
    for (int n = 0; n < 5; ++n) {
        m_k[n] = m_channels[channel][n] * power / 1000.0;
        power *= p;
    }
}

double CCorrectChromaticAberration::MaxDisplacement(const double* c, double limit) const {
    const double p = m_pitch / 1000.0;
    if (!(p > 0.0))
        return 0.0;
    const double l = limit * p;
    const double rMax = std::sqrt(m_cx * m_cx + m_cy * m_cy) * p + 1.0;
    // The component along one axis cannot exceed the distance to that edge.
    const auto along = [&](double r) {
        const double v = std::fabs(LensDisplacement(c, r));
        return r > l ? v * l / r : v;
    };
    double best = 0.0, rb = 0.0;
    for (double r = 1.0; r <= rMax; r += 1.0) {
        const double v = along(r);
        if (v > best) {
            best = v;
            rb = r;
        }
    }
    const double va = along(rb - 1.0);
    const double vb = (l < rb + 1.0 && rb + 1.0 <= rMax) ? l * std::fabs(LensDisplacement(c, rb + 1.0)) / (rb + 1.0) : best;
    return (2.0 * best - std::min(va, vb)) / m_pitch;
}

int CCorrectChromaticAberration::MaxChannelDisplacement() const {
    double largest = 0.0;
    for (const double* channel : m_channels)
        largest = std::max(largest, MaxDisplacement(channel, m_cy));
    return static_cast<int>(largest);
}

int CCorrectChromaticAberration::MarginForDisplacement(double j) {
    return j <= 0.00001 ? 0 : static_cast<int>(std::floor(j + 1.0));
}

double CCorrectChromaticAberration::IlluminationGain(double r, int strength) const {
    const double* i = m_illumination;
    return 1.0 + (strength / 100.0) * r * (i[0] + r * (i[1] + r * (i[2] + r * (i[3] + r * i[4]))));
}

void CCorrectChromaticAberration::CorrectIlluminationRegion(std::uint16_t* samples, int strength, const CXRect& rect) {
    if (!m_enabled)
        return;
    const double mmPerPixel = m_pitch / 1000.0;
    for (int y = rect.m_top; y < rect.m_bottom; ++y) {
        const double dy = y - m_cy;
        for (int x = rect.m_left; x < rect.m_right; ++x, samples += 3) {
            const double dx = x - m_cx;
            const double gain = IlluminationGain(std::sqrt(dx * dx + dy * dy) * mmPerPixel, strength);
            for (int c = 0; c < 3; ++c)
                samples[c] = ScaleLensSample(samples[c], gain);
        }
    }
}

void CCorrectChromaticAberration::CorrectIlluminationRow(std::uint16_t* samples, int imageWidth, int imageHeight,
                                                         int firstColumn, int row, int count, int strength) {
    if (!m_enabled || imageWidth <= 0 || imageHeight <= 0)
        return;
    const double mmPerPixel = 2.0 * std::max(m_cx, m_cy) * m_pitch / 1000.0 / std::max(imageWidth, imageHeight);
    const double dy = row - imageHeight / 2.0;
    for (int k = 0; k < count; ++k, samples += 3) {
        const double dx = firstColumn + k - imageWidth / 2.0;
        const double gain = IlluminationGain(std::sqrt(dx * dx + dy * dy) * mmPerPixel, strength);
        for (int c = 0; c < 3; ++c)
            samples[c] = ScaleLensSample(samples[c], gain);
    }
}

void CCorrectChromaticAberration::CorrectIlluminationPixel(int imageHeight, int imageWidth, std::uint16_t* rgb,
                                                           int column, int row, int strength) {
    if (!m_enabled || imageWidth <= 0 || imageHeight <= 0)
        return;
    const double mmPerPixel = 2.0 * std::max(m_cx, m_cy) * m_pitch / 1000.0 / std::max(imageWidth, imageHeight);
    const double dx = column - imageWidth / 2;
    const double dy = row - imageHeight / 2;
    const double gain = IlluminationGain(std::sqrt(dx * dx + dy * dy) * mmPerPixel, strength);
    for (int c = 0; c < 3; ++c)
        rgb[c] = ScaleLensSample(rgb[c], gain);
}

int EdgeDisplacement(bool positive, const double* c, double pixelMm, double t, double u, double v) {
    const double tMm = t * pixelMm;
    const double w = (v - u) * pixelMm / 4.0;
    const auto value = [&](int i) {
        const double a = u * pixelMm + i * w;
        const double rho = std::sqrt(a * a + tMm * tMm);
        return LensRelative(c, rho) * tMm;
    };
    double values[5];
    for (int i = 0; i < 5; ++i)
        values[i] = value(i);
    double best = 0.0;
    int k = 0;
    for (int i = 0; i < 5; ++i)
        if (positive ? values[i] > best : values[i] < best) {
            best = values[i];
            k = i;
        }
    double n;
    if (k == 0)
        n = values[1];
    else if (k == 4)
        n = values[3];
    else
        n = positive ? std::max(values[k - 1], values[k + 1]) : std::min(values[k - 1], values[k + 1]);
    if (positive ? n < 0.0 : n > 0.0)
        n = 0.0;
    const double j = std::fabs(2.0 * best - n) / (pixelMm * 1000.0);
    return CCorrectChromaticAberration::MarginForDisplacement(j);
}

namespace {

void LensEdgeMargins(const double* const* polynomials, int count, double pixelMm, double cx, int left, int top, int right,
                 int bottom, CXRect& margins, double cy) {
    const double dl = cx - left, dt = cy - top, dr = cx - right, db = cy - bottom;
    margins = CXRect(0, 0, 0, 0);
    for (int i = 0; i < count; ++i) {
        const double* c = polynomials[i];
        margins.m_left = std::max(margins.m_left, EdgeDisplacement(false, c, pixelMm, dl, dt, db));
        margins.m_top = std::max(margins.m_top, EdgeDisplacement(false, c, pixelMm, dt, dl, dr));
        margins.m_right = std::max(margins.m_right, EdgeDisplacement(true, c, pixelMm, dr, dt, db));
        margins.m_bottom = std::max(margins.m_bottom, EdgeDisplacement(true, c, pixelMm, db, dl, dr));
    }
}

} // namespace

void ComputeEdgeMargins(bool withDistortion, double pixelMm, double cx, int left, int top, int right, int bottom,
                        CXRect& margins, double cy, const double* coefficients) {
    const double* polynomials[3] = {coefficients, coefficients + 5, coefficients + 10};
    LensEdgeMargins(polynomials, withDistortion ? 3 : 2, pixelMm, cx, left, top, right, bottom, margins, cy);
}

void ComputeEdgeMarginsSingle(const double* c, double pixelMm, double cx, int left, int top, int right, int bottom,
                              CXRect& margins, double cy) {
    const double* polynomials[1] = {c};
    LensEdgeMargins(polynomials, 1, pixelMm, cx, left, top, right, bottom, margins, cy);
}
