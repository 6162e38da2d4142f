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

// A line of the column repair's 13 x 13 window: (row, column) offsets from the pixel.
struct SWindowLine {
    std::array<std::array<std::int8_t, 2>, 11> points{};
    int count = 0;
};

// The four families of sample lines of the column repair, each leaving out the pixel's own
// column: the horizontal reference (11 rows of 10 points), the up-right diagonal (1 - W) and
// the down-right diagonal (W + 1) (4 lines of 6 points each, crossing the column three and
// one rows above and below the pixel) and the vertical lines (9 columns of 11 points).
struct SLineFamilies {
    std::array<SWindowLine, 11> horizontal;
    std::array<SWindowLine, 4> upRight;
    std::array<SWindowLine, 4> downRight;
    std::array<SWindowLine, 9> vertical;
};

const SLineFamilies& LineFamilies() {
    static const SLineFamilies families = [] {
        SLineFamilies f;
        const auto add = [](SWindowLine& line, int dr, int dc) {
            line.points[std::size_t(line.count++)] = {static_cast<std::int8_t>(dr), static_cast<std::int8_t>(dc)};
        };
        for (int i = 0; i < 11; ++i)
            for (int dc = -5; dc <= 5; ++dc)
                if (dc != 0)
                    add(f.horizontal[std::size_t(i)], i - 5, dc);
        constexpr std::array<int, 4> kCrossings{-3, -1, 1, 3};
        for (std::size_t i = 0; i < kCrossings.size(); ++i)
            for (int k = -3; k <= 3; ++k)
                if (k != 0) {
                    add(f.upRight[i], kCrossings[i] - k, k);
                    add(f.downRight[i], kCrossings[i] + k, k);
                }
        constexpr std::array<int, 9> kColumns{-4, -3, -2, -1, 1, 2, 3, 4, 5};
        for (std::size_t i = 0; i < kColumns.size(); ++i)
            for (int dr = -5; dr <= 5; ++dr)
                add(f.vertical[i], dr, kColumns[i]);
        return f;
    }();
    return families;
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
            // The refinement's direction: the same-colour pair of the smallest spread. The
            // pixel keeps its left-right mean unless the refinement re-estimates it.
            const std::array<std::ptrdiff_t, 3> pairs{1, s + 1, s - 1};
            double spread = std::abs(at(-2) - at(2));
            for (std::ptrdiff_t pair : pairs)
                if (std::abs(at(-2 * pair) - at(2 * pair)) < spread) {
                    spread = std::abs(at(-2 * pair) - at(2 * pair));
                    d = pair;
                }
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
            RepairColumnPixelNew(r, c);
        }
    }
}

void CRawShotCorrection::RepairColumnPixelNew(int r, int c) {
    CK40_ImageCaptureData& shot = *m_shot;
    const std::ptrdiff_t s = shot.m_width;
    std::uint16_t* p = shot.m_imageBuffer + std::size_t(r) * s + c;
    const auto at = [&](std::ptrdiff_t offset) { return double(p[offset]); };
    const auto good = [&](int dr, int dc) {
        return m_gainMap[std::size_t(CalibrationRow(r + dr)) * m_calibrationWidth + c + dc] >= shotcorrection::kGoodGain;
    };
    // The Bayer position of a pixel of the window: red at the sensor's even rows and columns.
    const auto position = [&](int dr, int dc) { return std::size_t(((r + dr) & 1) * 2 + ((c + dc) & 1)); };
    // The good pixels of the disk (radius squared (6 + 6 / 3)^2) by Bayer position.
    constexpr int kHalf = 6, kDisk = (kHalf + kHalf / 3) * (kHalf + kHalf / 3);
    std::array<double, 4> means{};
    std::array<int, 4> counts{};
    for (int dr = -kHalf; dr <= kHalf; ++dr)
        for (int dc = -kHalf; dc <= kHalf; ++dc)
            if (dr * dr + dc * dc <= kDisk && good(dr, dc)) {
                means[position(dr, dc)] += at(dr * s + dc);
                ++counts[position(dr, dc)];
            }
    bool usable = true;
    for (std::size_t k = 0; k < 4; ++k) {
        usable = usable && counts[k] >= 3;
        means[k] = counts[k] > 0 ? means[k] / counts[k] : 0.0;
    }
    const double lowest = *std::min_element(means.begin(), means.end());
    const double highest = *std::max_element(means.begin(), means.end());
    usable = usable && lowest >= 100 && highest <= 65519 && highest <= 10 * lowest;
    std::ptrdiff_t d = 1;
    if (usable) {
        // The window normalised to the green level, scored by its four line families.
        const double green = (means[1] + means[2]) / 2;
        std::array<double, 4> scale{};
        for (std::size_t k = 0; k < 4; ++k)
            scale[k] = green / means[k];
        double lowMean = 1e300, highMean = -1e300;
        const auto score = [&](const auto& lines, bool keepMeans) {
            double total = 0;
            for (const SWindowLine& line : lines) {
                double lo = 1e300, hi = -1e300, sum = 0;
                for (int i = 0; i < line.count; ++i) {
                    const auto& q = line.points[std::size_t(i)];
                    const double v = at(q[0] * s + q[1]) * scale[position(q[0], q[1])];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                    sum += v;
                }
                total += hi - lo;
                if (keepMeans) {
                    lowMean = std::min(lowMean, sum / line.count);
                    highMean = std::max(highMean, sum / line.count);
                }
            }
            return total;
        };
        const SLineFamilies& families = LineFamilies();
        const double horizontal = score(families.horizontal, false);
        const double upRight = score(families.upRight, false);
        const double downRight = score(families.downRight, false);
        const double vertical = score(families.vertical, true);
        if (vertical < horizontal && vertical < upRight && vertical < downRight && 4 * lowMean + 800 < 3 * highMean) {
            // Along a vertical structure the pixel follows its right neighbour, brought into its
            // own channel by the ratio of the two positions' means; the offset is the mean of its
            // row's same-colour neighbours, which the formula takes off again.
            const double ratio = means[position(0, 0)] / means[position(0, 1)];
            const double offset = (at(-2) + at(2)) / 2;
            const double v = ((ratio * at(1) + offset) * 2 - at(-2) - at(2)) / 2;
            *p = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65534.0));
            return;
        }
        if (upRight < 0.9 * horizontal && upRight < downRight)
            d = 1 - s;
        else if (downRight < 0.9 * horizontal && downRight < upRight)
            d = s + 1;
    }
    double v = std::clamp((at(2 * d) + at(-2 * d) + at(d) + at(-d) - at(3 * d) - at(-3 * d)) / 2, 0.0, 65534.0);
    const double a = at(-2 * d), b = at(2 * d);
    const double lo = std::min(a, b), hi = std::max(a, b);
    if (hi - lo > 128 && lo < hi * 2 / 3) {
        // Refined along the cubic of the six pixels: the other colour's midpoint through -3d,
        // -d, +d and +3d, scaled to the level of the same-colour pair and kept within it.
        const double others = (at(-d) + at(d)) / 2;
        if (others > 0) {
            const double cubic = 0.5625 * (at(-d) + at(d)) - 0.0625 * (at(-3 * d) + at(3 * d));
            v = cubic * ((a + b) / 2) / others;
        }
        v = std::clamp(v, lo, hi);
    }
    *p = static_cast<std::uint16_t>(v);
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
