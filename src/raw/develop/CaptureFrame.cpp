#include "raw/develop/CaptureFrame.h"

#include <algorithm>

#include "pipeline/RawColorCorrection.h"

CCaptureFrame::CCaptureFrame(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {}

CCaptureFrame::CCaptureFrame(std::int32_t width, std::int32_t height, const std::array<std::uint8_t*, 3>& shotBuffers)
    : m_width(width), m_height(height), m_shotBuffers(shotBuffers) {}

CCaptureFrame::~CCaptureFrame() = default;

void CCaptureFrame::SetRawColorCorrection(std::unique_ptr<CRawColorCorrection> correction) {
    m_rawColorCorrection = std::move(correction);
}

bool CCaptureFrame::ComputeNeutralAt(int x, int y, std::array<double, 3>& gains) const {
    constexpr int kBlock = 6;
    if (m_rawPlane == nullptr || m_width < kBlock || m_height < kBlock)
        return false;
    // Even corner, so that the block starts on a red sample; kept inside the frame.
    const int left = std::clamp((x - 3) & ~1, 0, (m_width - kBlock) & ~1);
    const int top = std::clamp((y - 3) & ~1, 0, (m_height - kBlock) & ~1);
    std::array<double, 3> sums{};
    std::array<int, 3> counts{};
    for (int row = top; row < top + kBlock; ++row) {
        const std::uint16_t* line =
            m_rawPlane + static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width);
        for (int column = left; column < left + kBlock; ++column) {
            // Red on even rows and columns, blue on odd ones, green elsewhere.
            const int colour = (row & 1) == 0 ? ((column & 1) == 0 ? 0 : 1) : ((column & 1) == 0 ? 1 : 2);
            sums[colour] += line[column];
            ++counts[colour];
        }
    }
    std::array<double, 3> means{};
    for (int c = 0; c < 3; ++c) {
        means[c] = sums[c] / counts[c];
        if (means[c] <= 0.0)
            return false;
    }
    const double brightest = std::max({means[0], means[1], means[2]});
    for (int c = 0; c < 3; ++c)
        gains[c] = brightest / means[c];
    return true;
}

void CCaptureFrame::MapPreviewPoint(double fx, double fy, int& column, int& row) const {
    const double a = GetActiveWidth();
    const double b = GetActiveHeight();
    const double right = m_width - m_right;
    const double bottom = m_height - m_bottom;
    double x = m_left + fx * a;
    double y = m_top + fy * b;
    switch (m_rotation) {
    case 90:
        y = bottom - fx * b;
        x = m_left + fy * a;
        break;
    case 180:
        x = right - fx * a;
        y = bottom - fy * b;
        break;
    case 270:
        y = m_top + fx * b;
        x = right - fy * a;
        break;
    default:
        break;
    }
    column = static_cast<int>(x);
    row = static_cast<int>(y);
}

bool CCaptureFrame::MeasureNeutral(double fx, double fy, std::array<double, 3>& gains) const {
    int column = 0, row = 0;
    MapPreviewPoint(fx, fy, column, row);
    return ComputeNeutralAt(column, row, gains);
}

double CCaptureFrame::GetToneValue(double value) const {
    return m_rawColorCorrection ? m_rawColorCorrection->ApplyToneCurve(value) : value;
}

double CCaptureFrame::GetLinearValue(double value) const {
    if (!m_rawColorCorrection)
        return value;
    if (value <= 0.0)
        return 0.0;
    if (value >= 1.0)
        return 1.0;
    return m_rawColorCorrection->InvertToneCurve(static_cast<std::uint16_t>(value * 65535.0));
}
