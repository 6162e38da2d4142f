// The dark statistics of the streaming road (dark level, noise, black scale and the trailing
// dark regression) and the centre-band capture and comparison of two shots.
#include <algorithm>
#include <cmath>

#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotCorrectionHelpers.h"
#include "imagefiles/K40ImageCaptureData.h"

namespace {

constexpr int kNoDarkRegression = 999999;


} // namespace

int CRawShotCorrection::UpdateDarkStatistics(int rowsReceived) {
    const CK40_ImageCaptureData& shot = *m_shot;
    const int top = shot.m_cropTop;
    const int w = shot.m_width;
    if (!m_darkStatisticsSet && m_rowsCorrected < top && rowsReceived >= top) {
        m_darkStatisticsSet = true;
        double n = 0, sumG = 0, sumG2 = 0, sumK = 0, sumK2 = 0;
        for (int r = std::max(top - 3, 0); r <= top - 2; ++r) {
            const std::uint16_t* row = shot.m_imageBuffer + std::size_t(r) * w;
            const int calibrationRow = CalibrationRow(r);
            const std::uint16_t* gain =
                m_gainMap != nullptr ? m_gainMap + std::size_t(calibrationRow) * m_calibrationWidth : nullptr;
            const std::int16_t* black =
                m_blackRows != nullptr
                    ? m_blackRows + std::size_t(m_blackLeadingRows + calibrationRow) * m_calibrationWidth
                    : nullptr;
            for (int c = shot.m_cropLeft + 1; c <= shot.m_cropRight - 2; ++c) {
                if (gain != nullptr && (gain[c - 1] < shotcorrection::kGoodGain || gain[c] < shotcorrection::kGoodGain || gain[c + 1] < shotcorrection::kGoodGain))
                    continue;
                const double g = shotcorrection::Median3(row[c - 1], row[c], row[c + 1]);
                n += 1;
                sumG += g;
                sumG2 += g * g;
                if (black != nullptr) {
                    const double k = shotcorrection::Median3(black[c - 1], black[c], black[c + 1]);
                    sumK += k;
                    sumK2 += k * k;
                }
            }
        }
        m_noiseLevel = n > 100 ? static_cast<std::uint16_t>(std::clamp(
                                     (sumG2 - sumG * sumG / n) / (n - 1) * std::ldexp(1.0, m_gainShift), 0.0, 65535.0))
                               : 0;
        m_darkLevel = n > 0 ? std::floor(sumG / n) : 1000.0;
        m_darkSlope = 0;
        double ratio = 0;
        if (m_darkTime != 0 && m_darkParameterValue != 0) {
            ratio = double(m_darkTime) / double(m_darkParameterValue);
        } else if (m_blackRows != nullptr && n > 0) {
            const double s = std::sqrt(std::max(sumG2 / n - (sumG / n) * (sumG / n), 0.0));
            const double floor2 = m_noiseFloor * m_noiseFloor;
            const double sb2 = sumK2 / n - (sumK / n) * (sumK / n) - floor2;
            // No spread above the noise floor: no black scale.
            if (s > m_noiseFloor && sb2 > 0)
                ratio = std::sqrt(s * s - floor2) / std::sqrt(sb2);
        }
        m_blackScale = static_cast<std::uint32_t>(std::clamp(std::trunc(ratio * 4096 + 0.5), 0.0, 65535.0));
        m_regCount = m_regSumI = m_regSumLevel = m_regSumILevel = m_regSumI2 = m_regSumLevel2 = 0;
        m_firstDarkRow = top;
        if (shot.m_fRate >= 20000 || shot.m_fRate == 0) {
            m_lastDarkRow = kNoDarkRegression;
        } else {
            const double lines = m_lines;
            const double b = lines * 1000.0 / shot.m_fRate;
            const double m = shot.m_fTime < b ? std::floor(lines * shot.m_fTime / b) : lines;
            m_lastDarkRow = static_cast<int>(lines - m_linesDroppedAfterTop - m_leadingLinesDropped - m);
            if (m_lastDarkRow <= m_firstDarkRow)
                m_lastDarkRow = kNoDarkRegression;
        }
    }
    if (!m_darkStatisticsSet)
        return m_lastDarkRow;
    // The trailing dark columns regressed over the rows that have arrived.
    int end = m_lastDarkRow;
    if (m_lastDarkRow <= m_firstDarkRow || m_lastDarkRow >= shot.m_cropBottom - 1) {
        if (m_firstDarkRow == m_lastDarkRow)
            m_regCount = m_regSumI = m_regSumLevel = m_regSumILevel = m_regSumI2 = m_regSumLevel2 = 0;
        end = shot.m_cropBottom - 1;
    }
    end = std::min(end, rowsReceived - 1);
    const int firstColumn = shot.m_cropRight + 2;
    const int columns = w - firstColumn;
    int i = m_firstDarkRow;
    if (columns > 0) {
        for (; i < end; ++i) {
            const std::uint16_t* a = shot.m_imageBuffer + std::size_t(i) * w;
            const std::uint16_t* b = a + w;
            std::int64_t sum = 0;
            for (int c = firstColumn; c < w; ++c)
                sum += a[c] + b[c];
            const double mean = double(sum / (2 * columns));
            m_regCount += 1;
            m_regSumI += i;
            m_regSumLevel += mean;
            m_regSumILevel += i * mean;
            m_regSumI2 += double(i) * i;
            m_regSumLevel2 += mean * mean;
        }
    } else {
        i = std::max(i, end);
    }
    double slope = 0;
    const double denominator = m_regSumI2 - m_regSumI * m_regSumI / std::max(m_regCount, 1.0);
    if (m_regCount >= 2 && denominator != 0)
        slope = (m_regSumILevel - m_regSumI * m_regSumLevel / m_regCount) / denominator;
    if (m_firstDarkRow >= m_lastDarkRow && i < m_lastDarkRow + 100)
        slope = i < m_lastDarkRow + 50 ? 0 : slope * (i - m_lastDarkRow - 50) / 50.0;
    m_darkSlope = slope;
    m_firstDarkRow = std::max(m_firstDarkRow, i);
    return m_lastDarkRow;
}

bool CRawShotCorrection::CaptureCentreBand(const std::uint16_t* data, int count) {
    if (!m_shotValid || data == nullptr || count <= 0)
        return false;
    const CK40_ImageCaptureData& shot = *m_shot;
    const int top = shot.m_cropTop, bottom = shot.m_cropBottom;
    const int first = 2 * (((top + bottom) / 2 - (bottom - top) / 6) / 2);
    const int rows = shot.m_height / 3;
    const int L = m_wordsPerLine;
    const bool swap = m_byteSwap != ((shot.m_corrections & kCorrSwapped) != 0);
    std::int64_t position = m_wordsReceived;
    int i = 0;
    while (i < count && m_rowsReceived < rows) {
        const int line = static_cast<int>(position / L);
        const int inLine = static_cast<int>(position % L);
        const int n = std::min(count - i, L - inLine);
        if (line >= first) {
            CopyLineWords(inLine, data + i, n, swap);
            if (inLine + n == L)
                ++m_rowsReceived;
        }
        i += n;
        position += n;
    }
    m_wordsReceived += count;
    return m_rowsReceived >= rows;
}

bool CRawShotCorrection::CompareCentreBands(const std::uint16_t* a, const std::uint16_t* b, int stride,
                                            int firstColumn, int rows, int endColumn, bool strict) {
    if (a == nullptr || b == nullptr || rows <= 0 || endColumn <= firstColumn + 1)
        return false;
    double sumA = 0, sumB = 0;
    const int width = endColumn - firstColumn;
    for (int r = 0; r < rows; ++r) {
        double rowA = 0, rowB = 0;
        for (int c = firstColumn; c < endColumn; ++c) {
            rowA += a[std::size_t(r) * stride + c];
            rowB += b[std::size_t(r) * stride + c];
        }
        sumA += rowA / width;
        sumB += rowB / width;
    }
    if (sumB <= 0)
        return false;
    const double q = sumA / sumB;
    double acc = 0;
    int counted = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = firstColumn + 1; c < endColumn; ++c) {
            const double va = a[std::size_t(r) * stride + c];
            if (va <= 100)
                continue;
            const double d = (va - q * b[std::size_t(r) * stride + c]) / va;
            acc += d * d;
            ++counted;
        }
    if (counted < 100)
        return false;
    return std::sqrt(acc / counted) < (strict ? 0.02 : 0.035);
}

bool CRawShotCorrection::CompareCentreBandsOfShot(const std::uint16_t* a, const std::uint16_t* b) const {
    if (m_shot == nullptr)
        return false;
    const CK40_ImageCaptureData& shot = *m_shot;
    const int third = (shot.m_cropRight - shot.m_cropLeft) / 3;
    const int centre = (shot.m_cropRight + shot.m_cropLeft) / 2;
    const int first = 2 * ((centre - third / 2) / 2);
    const int end = centre + third / 2;
    const int rows = (shot.m_cropBottom - shot.m_cropTop) / 3 - 2;
    return CompareCentreBands(a, b, shot.m_width, first, rows, end, true);
}
