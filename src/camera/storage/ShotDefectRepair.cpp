// Defect repair of the streaming road: classification of the gain map's defect codes, the
// per-pixel and per-row repair of defective pixels and columns, and the hot-pixel pass of
// long exposures.
#include <algorithm>
#include <array>
#include <cmath>

#include "camera/storage/RawShotCorrection.h"
#include "camera/storage/ShotCorrectionHelpers.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "raw/corrections/BadColumnPixel.h"

namespace {

constexpr int kMarkedColumnStart = 50;
constexpr int kMarkedColumnStep = 101;

enum : std::uint16_t {
    kUpLeft = 1,
    kUp = 2,
    kUpRight = 4,
    kLeft = 8,
    kRight = 16,
    kDownLeft = 32,
    kDown = 64,
    kDownRight = 128,
    kColumnDefect = 256,
    kColumnSegment = kLeft | kRight,
};

// The same-colour neighbour of each code bit: (row step, column step) in units of 2 pixels.
constexpr std::array<std::array<int, 2>, 8> kNeighbours{{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

std::uint16_t MeanOfNeighbours(const std::uint16_t* pixel, std::ptrdiff_t stride, std::uint16_t code) {
    std::uint32_t sum = 0, n = 0;
    for (int b = 0; b < 8; ++b)
        if (code & (1u << b)) {
            sum += pixel[2 * kNeighbours[b][0] * stride + 2 * kNeighbours[b][1]];
            ++n;
        }
    return n != 0 ? static_cast<std::uint16_t>(sum / n) : *pixel;
}

double Ratio(double a, double b) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    return lo > 0 ? hi / lo : 1e30;
}

} // namespace

int CRawShotCorrection::HotPixelThreshold(std::int32_t darkTime) {
    if (darkTime >= 15001)
        return 500;
    const int q = (1000 - 2 * darkTime) / 3;
    return q < -1300 ? 1200 : q + 2500;
}

void CRawShotCorrection::ClassifyDefects() {
    if (m_gainMap == nullptr || m_shot == nullptr || m_defectsClassified)
        return;
    const CK40_ImageCaptureData& shot = *m_shot;
    const int w = std::min<int>(shot.m_width, m_calibrationWidth);
    const int h = shot.m_height;
    const int top = shot.m_cropTop, left = shot.m_cropLeft, right = shot.m_cropRight, bottom = shot.m_cropBottom;
    const auto entry = [&](int r, int c) -> std::uint16_t& {
        return m_gainMap[std::size_t(CalibrationRow(r)) * m_calibrationWidth + c];
    };
    const auto good = [&](int r, int c) { return r >= 0 && r < h && c >= 0 && c < w && entry(r, c) >= shotcorrection::kGoodGain; };
    if (m_settings.markBadColumns)
        for (int c = kMarkedColumnStart; c < w; c += kMarkedColumnStep)
            for (int r = 0; r < h; ++r)
                entry(r, c) = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            if (entry(r, c) >= shotcorrection::kGoodGain)
                continue;
            std::uint16_t code = 0;
            if (r >= top && r < bottom && c >= left && c < right) {
                const bool up = r > top + 1, down = r < bottom - 2, l = c > left + 1, rt = c < right - 2;
                if (up && good(r - 2, c))
                    code |= kUp;
                if (l && good(r, c - 2))
                    code |= kLeft;
                if (rt && good(r, c + 2))
                    code |= kRight;
                if (down && good(r + 2, c))
                    code |= kDown;
                if (code == 0) {
                    if (up && l && good(r - 2, c - 2))
                        code |= kUpLeft;
                    if (up && rt && good(r - 2, c + 2))
                        code |= kUpRight;
                    if (down && l && good(r + 2, c - 2))
                        code |= kDownLeft;
                    if (down && rt && good(r + 2, c + 2))
                        code |= kDownRight;
                }
            }
            entry(r, c) = code;
        }
    for (int r = top + 3; r + 3 < bottom; ++r)
        for (int c = left + 3; c + 3 < right && c < w; ++c) {
            bool column = true;
            for (int k = -3; k <= 3 && column; ++k)
                column = entry(r + k, c) < shotcorrection::kGoodGain;
            if (column)
                entry(r, c) |= kColumnDefect;
        }
    m_defectsClassified = true;
}

void CRawShotCorrection::RepairRowNew(std::uint16_t* row, const std::uint16_t* codes, int count, int stride) {
    const std::ptrdiff_t s = stride;
    for (int i = 0; i < count; ++i) {
        const std::uint16_t code = codes[i];
        if (code >= shotcorrection::kGoodGain)
            continue;
        std::uint16_t* p = row + i;
        if (code & 0xFF) {
            *p = MeanOfNeighbours(p, s, code);
            continue;
        }
        std::uint32_t sum = p[-2 * s];
        std::uint32_t n = 1;
        if (i > 1) {
            sum += p[-2 * s - 2] + p[-2];
            n += 2;
        }
        if (i + 2 < count) {
            sum += p[-2 * s + 2];
            ++n;
        }
        *p = static_cast<std::uint16_t>(sum / n);
    }
}

void CRawShotCorrection::RepairPixel(int r, int c, std::uint16_t code, int method, bool better) {
    CK40_ImageCaptureData& shot = *m_shot;
    const std::ptrdiff_t s = shot.m_width;
    std::uint16_t* p = shot.m_imageBuffer + r * s + c;
    const int left = shot.m_cropLeft, right = shot.m_cropRight;
    const std::uint16_t* gains = m_gainMap + std::size_t(CalibrationRow(r)) * m_calibrationWidth;
    const auto at = [&](std::ptrdiff_t offset) { return double(p[offset]); };
    if ((code & 0x1FF) == kColumnSegment && c - 3 >= left && c + 3 < right && gains[c - 3] >= shotcorrection::kGoodGain &&
        gains[c - 1] >= shotcorrection::kGoodGain && gains[c + 1] >= shotcorrection::kGoodGain && gains[c + 3] >= shotcorrection::kGoodGain) {
        double value = (at(-2) + at(2)) / 2;
        std::ptrdiff_t d = 1;
        // The better estimate needs good pixels around it: columns -3 to +3 of the three rows
        // above and below, the pixel's own column aside.
        const auto surroundingGood = [&] {
            for (int dr = -3; dr <= 3; ++dr) {
                if (dr == 0)
                    continue;
                const std::uint16_t* band = m_gainMap + std::size_t(CalibrationRow(r + dr)) * m_calibrationWidth;
                for (int dc = -3; dc <= 3; ++dc)
                    if (dc != 0 && band[c + dc] < shotcorrection::kGoodGain)
                        return false;
            }
            return true;
        };
        if (better && method == 2 && surroundingGood()) {
            const double others = Ratio(std::max({at(-3), at(-1), at(1), at(3)}), std::min({at(-3), at(-1), at(1), at(3)}));
            if (others > 2.5) {
                const std::array<std::ptrdiff_t, 6> directions{1, -1, 1 - s, -1 - s, s - 1, s + 1};
                double bestRatio = 1.3;
                std::ptrdiff_t chosen = 0;
                for (std::ptrdiff_t dir : directions) {
                    const double hi = std::max({at(-dir), at(dir), at(3 * dir)});
                    const double lo = std::min({at(-dir), at(dir), at(3 * dir)});
                    const double ratio = Ratio(hi, lo);
                    if (ratio < bestRatio) {
                        bestRatio = ratio;
                        chosen = dir;
                    }
                }
                if (chosen != 0) {
                    const double l = (at(-chosen) + at(3 * chosen) - 2 * at(chosen)) / 8;
                    const double g = (at(3 * chosen) - at(-chosen)) / 4;
                    const double denominator = at(chosen) + (l + g);
                    const double v = denominator > 0 ? at(2 * chosen) * (at(chosen) + (l - g)) / denominator : 0;
                    *p = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
                    return;
                }
            }
            // The same-colour pair of the smallest spread.
            const std::array<std::ptrdiff_t, 3> pairs{1, s + 1, s - 1};
            double spread = std::abs(at(-2) - at(2));
            for (std::ptrdiff_t pair : pairs)
                if (std::abs(at(-2 * pair) - at(2 * pair)) < spread) {
                    spread = std::abs(at(-2 * pair) - at(2 * pair));
                    d = pair;
                }
            value = (at(-2 * d) + at(2 * d)) / 2;
        }
        // Refinement along d by the cubic through the other-colour pixels.
        const double q0 = at(-3 * d), q1 = at(-d), q2 = at(d), q3 = at(3 * d);
        const double hi = std::max({q0, q1, q2, q3}), lo = std::min({q0, q1, q2, q3});
        if (hi - lo > 128 && Ratio(hi, lo) > 1.3) {
            const double cubic = 0.5625 * (q1 + q2) - 0.0625 * (q0 + q3);
            const double others = (q1 + q2) / 2;
            const double a = at(-2 * d), b = at(2 * d);
            if (others > 0) {
                const double estimate = cubic * ((a + b) / 2) / others;
                value = std::clamp(estimate, std::min(a, b), std::max(a, b));
            }
        }
        *p = static_cast<std::uint16_t>(std::clamp(value, 0.0, 65535.0));
        return;
    }
    if (code & 0xFF) {
        *p = MeanOfNeighbours(p, s, code);
        return;
    }
    if (c - 4 >= left && c + 4 < right) {
        const bool a = gains[c - 4] >= shotcorrection::kGoodGain, b = gains[c + 4] >= shotcorrection::kGoodGain;
        if (a && b)
            *p = static_cast<std::uint16_t>((std::uint32_t(p[-4]) + p[4]) / 2);
        else if (a)
            *p = p[-4];
        else if (b)
            *p = p[4];
    }
}

void CRawShotCorrection::RepairRows(int first, int end, int method) {
    CK40_ImageCaptureData& shot = *m_shot;
    const int w = shot.m_width;
    const int top = shot.m_cropTop, bottom = shot.m_cropBottom, left = shot.m_cropLeft, right = shot.m_cropRight;
    const bool newMethods = method >= 3 && method <= 5 && !m_cropped;
    for (int r = std::max(first, top); r < std::min(end, bottom); ++r) {
        const std::uint16_t* codes = m_gainMap + std::size_t(CalibrationRow(r)) * m_calibrationWidth;
        if (newMethods && r - 3 >= top && r + 1 < end && r >= 2) {
            RepairRowNew(shot.m_imageBuffer + std::size_t(r) * w + left, codes + left, right - left, w);
            continue;
        }
        // More than one row inside the repair range, with the three rows either side read.
        const bool better = r - 3 >= 0 && r + 3 < m_rowsCorrected && r > first + 1 && r + 2 < end;
        for (int c = left; c < right; ++c)
            if (codes[c] < shotcorrection::kGoodGain && r >= 2 && r + 2 < shot.m_height)
                RepairPixel(r, c, codes[c], method, better);
    }
}

void CRawShotCorrection::RepairColumnPixels(int first, int end, int method) {
    CK40_ImageCaptureData& shot = *m_shot;
    const int w = shot.m_width;
    const int half = method == 5 ? 10 : 6;
    const int left = shot.m_cropLeft, right = shot.m_cropRight;
    const std::ptrdiff_t s = w;
    for (int r = std::max(first, 8); r < end && r + 8 < m_rowsCorrected; ++r) {
        const std::uint16_t* codes = m_gainMap + std::size_t(CalibrationRow(r)) * m_calibrationWidth;
        std::uint16_t* row = shot.m_imageBuffer + std::size_t(r) * w;
        for (int c = left + half; c < right - half; ++c) {
            if (codes[c] >= shotcorrection::kGoodGain || (codes[c] & kColumnDefect) == 0)
                continue;
            if (method == 5) {
                if ((r & 1) == 0)
                    CorrectBadColumnPixel(c, 0, r, row, w, 0, 0);
                continue;
            }
            // Interpolation along the same-colour direction of the smallest spread.
            std::uint16_t* p = row + c;
            std::ptrdiff_t d = 1;
            double spread = std::abs(double(p[-2]) - p[2]);
            for (std::ptrdiff_t pair : {1 - s, s + 1}) {
                const double sp = std::abs(double(p[-2 * pair]) - p[2 * pair]);
                if (sp < 0.9 * spread) {
                    spread = sp;
                    d = pair;
                }
            }
            const double v =
                (double(p[2 * d]) + p[-2 * d] + p[d] + p[-d] - double(p[3 * d]) - double(p[-3 * d])) / 2;
            *p = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65534.0));
        }
    }
}

void CRawShotCorrection::HotPixelPass(int first, int end) {
    CK40_ImageCaptureData& shot = *m_shot;
    const int w = shot.m_width;
    const int threshold = HotPixelThreshold(m_darkTime);
    const auto blackAt = [&](int r, int c) {
        return int(m_blackRows[std::size_t(m_blackLeadingRows + CalibrationRow(r)) * m_calibrationWidth + c]);
    };
    const auto quiet = [&](int r, int c) {
        const int b = blackAt(r, c);
        return b > -threshold && b < threshold;
    };
    for (int r = std::max({first, int(shot.m_cropTop), 2}); r < std::min<int>(end, shot.m_height - 2); ++r) {
        if (r >= shot.m_cropBottom)
            break;
        const std::uint16_t* gains = m_gainMap + std::size_t(CalibrationRow(r)) * m_calibrationWidth;
        std::uint16_t* row = shot.m_imageBuffer + std::size_t(r) * w;
        for (int c = shot.m_cropLeft + 2; c <= shot.m_cropRight - 3; ++c) {
            const int b = blackAt(r, c);
            if ((b <= threshold && b >= -threshold) || gains[c] < shotcorrection::kGoodGain)
                continue;
            std::array<std::uint16_t, 4> values{};
            int n = 0;
            if (quiet(r - 2, c))
                values[n++] = row[c - 2 * w];
            if (quiet(r + 2, c))
                values[n++] = row[c + 2 * w];
            if (quiet(r, c - 2))
                values[n++] = row[c - 2];
            if (quiet(r, c + 2))
                values[n++] = row[c + 2];
            if (n == 4) {
                std::sort(values.begin(), values.end());
                row[c] = static_cast<std::uint16_t>((values[1] + values[2] + 1) / 2);
            } else if (n >= 2) {
                std::uint32_t sum = 0;
                for (int i = 0; i < n; ++i)
                    sum += values[i];
                row[c] = static_cast<std::uint16_t>(sum / n);
            }
        }
    }
}
