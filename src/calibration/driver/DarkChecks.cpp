// Quality checks of dark shots and of the stored dark calibration: uniformity of a dark shot,
// smoothness of the stored horizontal profile, extra peaks in a dark frame's histogram, the
// extra bright-pixel search over five more dark shots, and the column period profile of dark
// frames.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/RawShot3884.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/BayerChannelMeans.h"

namespace {

constexpr int kDarkHistogramBins = 4096;

struct DarkMeans {
    std::uint16_t v[4] = {};
    int Min() const { return *std::min_element(v, v + 4); }
    int Max() const { return *std::max_element(v, v + 4); }
};

}  // namespace

bool CCameraCalibration::CheckDarkShot() {
    const std::uint16_t* frame = workFrame;
    if (frame == nullptr) return false;
    const int W = RowLength(), H = RowCount();
    const bool type7 = BackType() == kBackLater;
    const int dMax = type7 ? 130 : 50;
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const auto means = [&](int r0, int c0, int r1, int c1) {
        DarkMeans m;
        MeasureBayerChannelMeans(m.v, r0, c0, r1, c1, nullptr, frame, W);
        return m;
    };
    const DarkMeans overall = means(top, left, bottom, right);
    if (!type7 && (overall.Min() <= 499 || overall.Max() > 2000 || overall.Max() - overall.Min() > 2 * dMax)) {
        Log("CheckDarkShot() overall [%d %d %d %d]", overall.v[0], overall.v[1], overall.v[2], overall.v[3]);
        return false;
    }
    const int bw = (W / 10) & ~1, bh = (H / 10) & ~1;
    for (int by = 0; by < 10 && bh > 0; ++by) {
        for (int bx = 0; bx < 10 && bw > 0; ++bx) {
            const int r0 = top + by * bh, c0 = left + bx * bw;
            const int r1 = std::min(r0 + bh, bottom), c1 = std::min(c0 + bw, right);
            // Blocks reaching past the active area are measured on their part inside it.
            if (r1 - r0 < 2 || c1 - c0 < 8) continue;
            const DarkMeans b = means(r0, c0, r1, c1);
            if (b.Max() - b.Min() > dMax) {
                Log("CheckDarkShot() position %d %d [%d %d %d %d]", c0, r0, b.v[0], b.v[1], b.v[2], b.v[3]);
                return false;
            }
            for (int k = 0; k < 4; ++k) {
                if (std::abs(b.v[k] - overall.v[k]) > 4 * dMax) {
                    Log("CheckDarkShot() position %d %d [%d %d %d %d] [%d %d %d %d]", c0, r0, b.v[0], b.v[1], b.v[2],
                        b.v[3], overall.v[0], overall.v[1], overall.v[2], overall.v[3]);
                    return false;
                }
            }
        }
    }
    const SensorGeometry& g = sensorGeometry;
    if ((g.areaFlags & 0x6) != 0x6 || bh <= 0) return true;
    for (int side = 0; side < 2; ++side) {
        int ar0 = 0, ac0 = 0, ar1 = 0, ac1 = 0;
        GetSensorAreaRect(g, 1 + side, &ar0, &ac0, &ar1, &ac1, true);
        const int darkWidth = ac1 - ac0;
        if (darkWidth <= 0) continue;
        const int activeLeft = side == 0 ? left : right - darkWidth;
        for (int band = side == 0 || IsTwoHalf() ? 2 : 0; band <= 9; ++band) {
            const int r0 = top + band * bh, r1 = std::min(r0 + bh, bottom);
            if (r1 - r0 < 2) break;
            const DarkMeans dark = means(r0, ac0, r1, ac1);
            const DarkMeans active = means(r0, activeLeft, r1, activeLeft + darkWidth);
            for (int k = 0; k < 4; ++k) {
                if (std::abs(dark.v[k] - active.v[k]) > dMax) {
                    Log("CheckDarkShot() border %d %d %s=[%d %d %d %d] active=[%d %d %d %d] dMax=%d", ac0, r0,
                        side == 0 ? "darkLeft" : "darkRight", dark.v[0], dark.v[1], dark.v[2], dark.v[3],
                        active.v[0], active.v[1], active.v[2], active.v[3], dMax);
                    return false;
                }
            }
        }
    }
    return true;
}

bool CCameraCalibration::HorizontalProfileCheck() {
    if (calibrationRecord == nullptr) return true;
    const CalibrationRecord& record = *calibrationRecord;
    const bool gain = record.header.tag == kCalibrationTag && record.header.version >= 6;
    const std::int16_t* profile = record.darkRow.empty() ? nullptr : record.darkRow.data();
    if (profile == nullptr || !gain) {
        Log("HorizontalProfileCheck() 0x%x 0x%x", profile != nullptr ? 1u : 0u, gain ? 1u : 0u);
        return false;
    }
    const int n = std::min<int>(record.header.width, static_cast<int>(record.darkRow.size()));
    const int left = record.header.frameLeft, right = record.header.frameRight;
    for (int i = 1; i < n; ++i) {
        const int step = std::abs(profile[i] - profile[i - 1]);
        if (i == n / 2 && IsTwoHalf()) {
            if (step > 5) {
                Log("HorizontalProfileCheck() stitch [%d]=%d [%d]=%d", i - 1, profile[i - 1], i, profile[i]);
                return false;
            }
            continue;
        }
        const int allowed = i >= left && i - 1 < right ? 1 : 2;
        if (step > allowed) {
            Log("HorizontalProfileCheck() [%d]=%d [%d]=%d (left=%d right=%d dMax=%d)", i - 1, profile[i - 1], i,
                profile[i], left, right, allowed);
            return false;
        }
    }
    return true;
}

bool CCameraCalibration::DarkCalibrationHistogramCheck(const std::uint16_t* frame, bool strict) {
    LogText("DarkCalibrationHistogramCheck()", 1);
    if (frame == nullptr) return false;
    const int W = RowLength(), H = RowCount();
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    std::vector<std::uint32_t> h(kDarkHistogramBins + 1, 0);
    for (int y = top; y < bottom; ++y)
        for (int c = left; c < right; ++c)
            if (!IsBadPixel(c, y)) ++h[frame[static_cast<std::size_t>(y) * W + c] / 16];
    const std::uint64_t t = static_cast<std::uint64_t>(W) * H / 81920;
    const auto S = [&](int j) -> std::uint64_t {
        return std::uint64_t{h[j - 1]} + h[j] + (j + 1 <= kDarkHistogramBins ? h[j + 1] : 0);
    };
    std::vector<std::uint8_t> mark(kDarkHistogramBins + 1, 0);
    for (int k = 4; k <= 4091; ++k) {
        const std::uint64_t below = std::uint64_t{h[k - 4]} + h[k - 3] + h[k - 2];
        const std::uint64_t above = std::uint64_t{h[k + 2]} + h[k + 3] + h[k + 4];
        if (S(k) <= std::min(below, above) + t || mark[k]) continue;
        mark[k] = 1;
        for (int j = k - 1; j >= 1 && !mark[j] && S(j) >= S(j + 1); --j) mark[j] = 1;
        for (int j = k + 1; j < 4094 && !mark[j] && S(j) >= S(j - 1); ++j) mark[j] = 1;
    }
    bool pass = true;
    std::uint64_t mainSum = 0;
    bool haveMain = false;
    const std::uint64_t pixels = static_cast<std::uint64_t>(W) * H;
    for (int k = 0; k <= kDarkHistogramBins; ++k) {
        if (!mark[k]) continue;
        int last = k;
        std::uint64_t sum = 0;
        while (last <= kDarkHistogramBins && mark[last]) sum += h[last++];
        --last;
        char text[96];
        std::snprintf(text, sizeof text, "Peak[%d .. %d] %llu", k * 16, last * 16, static_cast<unsigned long long>(sum));
        std::string line = text;
        if (!haveMain) {
            if (sum > pixels / 10 || last * 16 > 2200) {
                haveMain = true;
                mainSum = sum;
            }
        } else if (sum > mainSum / (strict ? 100 : 25)) {
            line += "!";
            pass = false;
        }
        LogText(line.c_str(), 1);
        k = last;
    }
    return pass;
}

int CCameraCalibration::MarkExtraBrightPixels(const std::uint16_t* frame) {
    const int W = RowLength();
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    if (bottom - top < 9 || right - left < 9) return 0;
    // Sums of 9 rows per column, moved down one row at a time.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(W), 0);
    for (int y = top; y < top + 9; ++y)
        for (int c = left; c < right; ++c) sums[c] += frame[static_cast<std::size_t>(y) * W + c];
    int found = 0;
    for (int y = top + 4; y <= bottom - 5; ++y) {
        if (y > top + 4)
            for (int c = left; c < right; ++c)
                sums[c] += frame[static_cast<std::size_t>(y + 4) * W + c] - frame[static_cast<std::size_t>(y - 5) * W + c];
        std::uint64_t block = 0;
        for (int c = left; c < left + 9; ++c) block += sums[c];
        const std::uint16_t* row = frame + static_cast<std::size_t>(y) * W;
        for (int c = left + 4; c <= right - 5; ++c) {
            if (c > left + 4) block += std::uint64_t{sums[c + 4]} - sums[c - 5];
            if (81ull * row[c] > block + 81000 && !IsBadPixel(c, y)) {
                SetBad(c, y, false);
                ++found;
            }
        }
    }
    return found;
}

bool CCameraCalibration::ExtraBlemishShots() {
    integrationTime = 500;
    lightRecords[kLightLevels].fill(0.0f);
    shotFlags = 1;
    int found = 0;
    bool ok = false;
    for (int i = 0; i < 5; ++i) {
        ok = Shoot(-7, i * 200, 200, false, false, nullptr);
        if (!ok) break;
        if (backRecord528 != nullptr) SubtractScaledBlack(backRecord528, workFrame, RowLength());
        MarkExtraBlemishNeighbours(workFrame);
        found += MarkExtraBrightPixels(workFrame);
    }
    Log("ExtraBlemishShots() %d bad pixels", found);
    return ok && found < 100;
}

int CCameraCalibration::ColumnPeriodProfile(std::uint16_t* profile, int period, const std::uint16_t* frame) const {
    period = std::clamp(period, 1, 20);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (sensorGeometry.areaFlags & 1u)
        GetSensorAreaRect(sensorGeometry, 0, &top, &left, &bottom, &right, true);
    else
        GetActiveArea(&top, &left, &bottom, &right);
    const int W = RowLength();
    const int end = left + (right - left) / period * period;
    std::uint64_t sum[20] = {};
    std::uint64_t count[20] = {};
    for (int y = top; y < bottom; ++y)
        for (int c = left; c < end; ++c)
            if (!IsBadPixel(c, y)) sum[c % period] += frame[static_cast<std::size_t>(y) * W + c], ++count[c % period];
    int smallest = 65535;
    for (int p = 0; p < period; ++p) {
        profile[p] = count[p] > 0 ? static_cast<std::uint16_t>((sum[p] + count[p] / 2) / count[p]) : 0;
        smallest = std::min<int>(smallest, profile[p]);
    }
    for (int p = 0; p < period; ++p) profile[p] = static_cast<std::uint16_t>(profile[p] - smallest);
    return period;
}

double CCameraCalibration::MeanExcessOverProfile(const std::uint16_t* frame) const {
    std::uint16_t profile[20] = {};
    const int period = ColumnPeriodProfile(profile, 20, frame);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (sensorGeometry.areaFlags & 1u)
        GetSensorAreaRect(sensorGeometry, 0, &top, &left, &bottom, &right, true);
    else
        GetActiveArea(&top, &left, &bottom, &right);
    const int W = RowLength();
    const int end = left + (right - left) / period * period;
    std::uint64_t sum = 0, count = 0;
    for (int y = top; y < bottom; ++y)
        for (int c = left; c < end; ++c) {
            if (IsBadPixel(c, y)) continue;
            const int v = frame[static_cast<std::size_t>(y) * W + c] - profile[c % period];
            sum += static_cast<std::uint64_t>(std::max(v, 0));
            ++count;
        }
    return count > 0 ? static_cast<double>(sum) / count : 0.0;
}
