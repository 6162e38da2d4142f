// The linearity series of a sensor read out in two halves: doubling light steps measured in a
// window on each side of the split column, turned into the two-channel linearity table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationShotTask.h"
#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/BayerChannelMeans.h"

namespace {

constexpr int kLmMaxShots = 24;

struct LmWindow {
    int top, left, bottom, right;
};

}  // namespace

std::array<std::array<int, 4>, 2> CCameraCalibration::LinearityWindows() const {
    const SensorGeometry& g = sensorGeometry;
    const int centre = (g.top + RowCount() - g.bottom) / 2;
    const int split = g.columnMarkA;
    auto clip = [this](int top, int left, int bottom, int right) {
        return std::array<int, 4>{std::max(0, top), std::max(0, left), std::min(RowCount(), bottom),
                                  std::min(RowLength(), right)};
    };
    return {clip(centre - 500, split - 250, centre + 500, split), clip(centre - 500, split, centre + 500, split + 250)};
}

bool CCameraCalibration::LogLightRamp(int progressStart, int progressSpan) {
    // The ramp is measured uncorrected and leaves the next shot's settings as it found them.
    const std::uint32_t savedIntegration = integrationTime;
    std::unique_ptr<std::uint16_t[]> heldLut = std::move(linearityLut);
    integrationTime = 100;
    shotFlags = 0x201;
    LightRecord& levels = lightRecords[kLightLevels];
    levels.fill(0.0f);
    const int perShot = progressSpan / 50;
    const auto windows = LinearityWindows();
    bool ok = true;
    char text[48];
    for (int i = 0; i < 50 && ok; ++i) {
        for (std::size_t c = 1; c <= 3; ++c) levels[c] = static_cast<float>(i);
        if (progressCallback != nullptr && progressCallback(progressContext, -2, nullptr)) {
            ok = false;
            break;
        }
        ok = Shoot(-7, progressStart + perShot / 2, perShot / 2, false, false, nullptr);
        progressStart += perShot;
        if (!ok) break;
        std::snprintf(text, sizeof text, "%d:", i);
        std::string line = text;
        for (const auto& w : windows) {
            std::uint16_t m[4] = {};
            MeasureBayerChannelMeans(m, w[0], w[1], w[2], w[3], nullptr, workFrame, RowLength());
            std::snprintf(text, sizeof text, " %.2f", (m[0] + m[1] + m[2] + m[3] - 4 * 2000.0) / 4.0);
            line += text;
        }
        LogText(line.c_str(), 1);
    }
    linearityLut = std::move(heldLut);
    integrationTime = savedIntegration;
    return ok;
}

bool CCameraCalibration::MeasureLowLinearity(int progressStart, int progressSpan) {
    const std::uint32_t savedIntegration = integrationTime;
    std::unique_ptr<std::uint16_t[]> heldLut = std::move(linearityLut);
    auto finish = [&](bool result) {
        if (!linearityLut) linearityLut = std::move(heldLut);
        integrationTime = savedIntegration;
        return result;
    };
    if (progressCallback != nullptr && progressCallback(progressContext, -2, "Measure linearity")) return finish(false);
    integrationTime = 100;
    shotFlags = 0x201;
    LightRecord& lights = lightRecords[kLightLevels];
    lights.fill(0.0f);
    const int perShot = progressSpan / 8;
    const auto windows = LinearityWindows();
    // The second window of each half: its columns over the dark rows in front of the image
    // (sensor area 0), else the pedestal of 2000 (ours: the Part names no place for it).
    std::array<std::array<int, 4>, 2> dark = windows;
    const bool haveDark = (sensorGeometry.areaFlags & 1u) != 0;
    if (haveDark) {
        int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
        GetSensorAreaRect(sensorGeometry, 0, &r0, &c0, &r1, &c1, true);
        for (auto& w : dark) w[0] = r0, w[2] = r1;
    }
    double gains[3] = {15, 12, 10}, offsets[3] = {0, 0, 0};
    double levels[2][5] = {};
    bool ratioDone = false, offsetsDone = false;
    int levelAdjustments = 0;
    char text[64];
    for (int n = 0; n < 5; ++n) {
        for (int k = 0; k < 3; ++k) lights[std::size_t(k + 1)] = static_cast<float>((n + 1) * gains[k] + offsets[k]);
        if (!Shoot(-7, progressStart + n * perShot, perShot, false, false, nullptr)) return finish(false);
        std::snprintf(text, sizeof text, "%d:", n);
        std::string line = text;
        double rgb[3] = {};
        for (int h = 0; h < 2; ++h) {
            const auto& w = windows[std::size_t(h)];
            const auto& d = dark[std::size_t(h)];
            std::uint16_t m[4] = {}, z[4] = {};
            MeasureBayerChannelMeans(m, w[0], w[1], w[2], w[3], nullptr, workFrame, RowLength());
            double zero = 2000.0;
            if (haveDark && d[2] > d[0]) {
                MeasureBayerChannelMeans(z, d[0], d[1], d[2], d[3], nullptr, workFrame, RowLength());
                zero = (z[0] + z[1] + z[2] + z[3]) / 4.0;
            }
            const double mean = (m[0] + m[1] + m[2] + m[3]) / 4.0;
            std::snprintf(text, sizeof text, " %.2f(%.2f)", mean, zero);
            line += text;
            levels[h][n] = mean - 2000.0;
            if (h == 0) rgb[0] = m[0] - zero, rgb[1] = (m[1] + m[2]) / 2.0 - zero, rgb[2] = m[3] - zero;
        }
        LogText(line.c_str(), 1);
        if (n != 0) continue;
        const double blue = rgb[2];
        if (blue <= 0.0) return finish(false);
        // Balance: the first of red and green outside 0.8..1 of blue is brought to 0.9 of it.
        bool adjusted = false;
        for (int k = 0; k < 2 && !ratioDone; ++k) {
            if (rgb[k] > 0.0 && (rgb[k] < 0.8 * blue || rgb[k] > blue)) {
                gains[k] *= 0.9 * blue / rgb[k];
                ratioDone = adjusted = true;
                break;
            }
        }
        if (!adjusted && levelAdjustments < 2 && (blue < 243.2 || blue > 268.8)) {
            for (double& g : gains) g *= 256.0 / blue;
            ++levelAdjustments;
            adjusted = true;
        }
        if (!adjusted && !offsetsDone) {
            // The first step lands on 256 in every light; in light units through each gain.
            for (int k = 0; k < 3; ++k) {
                gains[k] = std::floor(gains[k] + 0.5);
                offsets[k] = rgb[k] > 0.0 ? gains[k] * (256.0 - rgb[k]) / rgb[k] : 0.0;
            }
            offsetsDone = true;
            adjusted = true;
        }
        if (adjusted) n = -1;  // the series starts again
    }
    // Four curves below output 1024 in front of the stored ones: for each output the level the
    // half reads where its straight line through the top step and zero would give that output
    // at the stored table's low-end ratio (ours: the Part leaves the interpolation open).
    std::vector<std::uint16_t> stored(300, 0);
    int pairs = 150;
    if (!ReadLinearitySection(stored.data(), 0, 2, &pairs) || pairs < 4) {
        LogText("MeasureLowLinearity: no stored linearity to extend", 1);
        return finish(false);
    }
    const int storedCurves = pairs / 2;
    auto pairAt = [&stored](int curve, int h) { return stored.data() + 2 * (curve * 2 + h); };
    double ratio[2] = {1.0, 1.0};
    for (int h = 0; h < 2; ++h)
        for (int c = 1; c < storedCurves; ++c)
            if (pairAt(c, h)[0] > 0) {
                ratio[h] = static_cast<double>(pairAt(c, h)[1]) / pairAt(c, h)[0];
                break;
            }
    std::vector<std::uint16_t> table(stored.begin(), stored.begin() + 4);  // curve 0
    for (int output = 255; output <= 1023; output += 256) {
        for (int h = 0; h < 2; ++h) {
            const double target = ratio[h] > 0.0 ? output / ratio[h] : output;
            const double top = levels[h][4];
            double input = target;
            if (top > 0.0) {
                // Ideal level of step n: (n + 1) x top / 5; the measured levels at those points.
                double x0 = 0.0, y0 = 0.0;
                for (int n = 0; n < 5; ++n) {
                    const double x1 = (n + 1) * top / 5.0, y1 = levels[h][n];
                    if (target <= x1 || n == 4) {
                        input = x1 > x0 ? y0 + (y1 - y0) * (target - x0) / (x1 - x0) : y1;
                        break;
                    }
                    x0 = x1, y0 = y1;
                }
            }
            table.push_back(static_cast<std::uint16_t>(std::clamp(std::floor(input + 0.5), 1.0, 65534.0)));
            table.push_back(static_cast<std::uint16_t>(output));
        }
    }
    for (int c = 1; c < storedCurves; ++c)
        if (pairAt(c, 0)[1] > 1023 && pairAt(c, 1)[1] > 1023)
            table.insert(table.end(), pairAt(c, 0), pairAt(c, 0) + 4);
    int curves = static_cast<int>(table.size() / 4);
    if (curves * 2 > 150) return finish(false);
    WriteLinearitySection(table.data(), curves, 2);
    SetLinearity(table.data(), &curves, 2, 0);
    integrationTime = savedIntegration;  // the new look-up tables stay
    return true;
}

bool CCameraCalibration::MeasureLinearityShots(int start, int span, bool strong) {
    const std::uint32_t savedIntegration = integrationTime;
    std::unique_ptr<std::uint16_t[]> heldLut = std::move(linearityLut);
    auto finish = [&](bool result) {
        linearityLut = std::move(heldLut);
        integrationTime = savedIntegration;
        return result;
    };
    auto cancelled = [this] {
        return progressCallback != nullptr && progressCallback(progressContext, -2, "Measure linearity");
    };
    if (cancelled()) return finish(false);
    const int perShot = span / 12;

    double iso = backHW != nullptr ? backHW->GetBaseISO() : 50;
    if (iso <= 0) iso = 50;
    std::array<double, 6> L{0, (strong ? 60 : 22) * 50 / iso, (strong ? 30 : 21) * 50 / iso,
                            (strong ? 20 : 10) * 50 / iso, 0, 0};
    auto largest = [&L] { return *std::max_element(L.begin() + 1, L.end()); };
    double T = largest();

    const auto bounds = LinearityWindows();
    const std::array<LmWindow, 2> windows{LmWindow{bounds[0][0], bounds[0][1], bounds[0][2], bounds[0][3]},
                                          LmWindow{bounds[1][0], bounds[1][1], bounds[1][2], bounds[1][3]}};
    LightRecord& levels = lightRecords[kLightLevels];
    auto measure = [this](const LmWindow& w, std::uint16_t m[4]) {
        return MeasureBayerChannelMeans(m, w.top, w.left, w.bottom, w.right, nullptr, workFrame, RowLength()) != 0;
    };
    char text[96];

    // The light adjustment shot.
    integrationTime = static_cast<std::uint32_t>(std::trunc(T * 14.08 + 100.0));
    for (std::size_t c = 0; c < 6; ++c) levels[c] = static_cast<float>(L[c] * 32.0);
    shotFlags = 0x8201;
    if (cancelled() || !Shoot(-7, start, perShot, false, true, nullptr)) return finish(false);
    {
        std::uint16_t m[4] = {};
        measure(windows[0], m);
        std::snprintf(text, sizeof text, "Adjust light (%d/%d/%d/%d)", m[0], m[1], m[2], m[3]);
        std::string line = text;
        if (m[3] > 50000) {
            const double f = 17600.0 / (m[3] - 2000.0);
            std::snprintf(text, sizeof text, " %.2f", f);
            line += text;
            for (std::size_t c = 1; c <= 3; ++c) L[c] = std::floor(L[c] * f + 0.5);
        }
        LogText(line.c_str(), 1);
        T = largest();
    }

    // The series: two dark shots, then the light doubled every shot.
    std::vector<std::array<std::int64_t, 2>> level;
    std::vector<double> E;
    double darkEquivalent = 0.0;
    bool clamped = false, ratioChecked = false, levelChecked = false, ratioAdjusted = false;
    bool lastHigh = false;
    for (int s = 0; s < kLmMaxShots && !clamped;) {
        if (cancelled()) return finish(false);
        const std::uint32_t integration = static_cast<std::uint32_t>(std::trunc(T * 14.08 + 100.0));
        integrationTime = s == 0 ? 0 : integration;
        levels.fill(0.0f);
        shotFlags = 0x201;
        if (s >= 2) {
            shotFlags = 0x8201;
            for (std::size_t c = 1; c <= 3; ++c) {
                double v = L[c] * std::ldexp(1.0, s - 2);
                if (v > 65534.0) v = 65534.0, clamped = true;
                levels[c] = static_cast<float>(v);
            }
        }
        LightRecord next{};
        for (std::size_t c = 1; c <= 3 && s >= 1; ++c)
            next[c] = static_cast<float>(std::min(65534.0, L[c] * std::ldexp(1.0, s - 1)));
        const ShotParameters request = MakeShotParameters(next.data(), integration, noBlackBox == 0);
        const bool withRequest = s != 2 && !lastHigh;
        if (!Shoot(-7, start, perShot, false, true, withRequest ? &request : nullptr)) return finish(false);

        std::snprintf(text, sizeof text, "Linearity shot %d:", s);
        std::string line = text;
        std::array<std::int64_t, 2> row{};
        std::array<int, 4> maxima{};
        bool saturated = false;
        lastHigh = false;
        for (std::size_t w = 0; w < 2; ++w) {
            std::uint16_t m[4] = {};
            saturated = !measure(windows[w], m) || saturated;
            row[w] = m[3] - (s < 2 ? 2000 : 0);
            if (w == 0) {
                std::snprintf(text, sizeof text, " (%d/%d/%d/%d)", m[0], m[1], m[2], m[3]);
                line += text;
            }
            std::snprintf(text, sizeof text, " %lld", static_cast<long long>(row[w]));
            line += text;
            for (std::size_t k = 0; k < 4; ++k) maxima[k] = std::max(maxima[k], static_cast<int>(m[k]));
            lastHigh = lastHigh || row[w] > 34000;
        }
        if (saturated || maxima[3] > 63000) {
            line += " Burned out";
            LogText(line.c_str(), 1);
            break;
        }
        LogText(line.c_str(), 1);

        if (s == 2) {
            bool retake = false;
            if (!ratioChecked) {
                ratioChecked = true;
                for (std::size_t k = 0; k < 4 && !retake; ++k)
                    if (maxima[k] > maxima[3] || maxima[k] < 4 * (maxima[3] / 5)) {
                        L[3] *= 0.95 * maxima[k] / maxima[3];
                        ratioAdjusted = retake = true;
                    }
            }
            if (!retake && !levelChecked && !ratioAdjusted) {
                levelChecked = true;
                for (std::size_t w = 0; w < 2 && !retake; ++w) {
                    const auto d = static_cast<std::uint32_t>(row[w] - level[1][w]);
                    if (d < 545 || d > 555) {
                        for (std::size_t c = 1; c <= 3; ++c) L[c] *= 550.0 / d;
                        retake = true;
                    }
                }
            }
            if (ratioChecked || levelChecked)
                for (std::size_t c = 0; c <= 3; ++c) L[c] = std::floor(L[c] + 0.5);
            if (retake) {
                clamped = false;
                T = largest();
                continue;
            }
        }
        level.push_back(row);
        if (s >= 2) {
            const double used = static_cast<double>(levels[1]) + levels[2] + levels[3];
            if (s == 2) {
                double sum = 0.0;
                for (std::size_t w = 0; w < 2; ++w) {
                    const double rise = static_cast<double>(level[2][w] - level[1][w]);
                    if (rise != 0.0) sum += level[1][w] * used / rise;
                }
                darkEquivalent = sum / 2.0;
                E = {0.0, darkEquivalent};
            }
            E.push_back(used + darkEquivalent);
        }
        start += perShot;
        ++s;
    }
    linearityLut = std::move(heldLut);
    integrationTime = savedIntegration;

    // The table: curve 0 lifts the lower half by half the difference extrapolated to no light;
    // curve c is shot c + 1 against its exposure.
    const int n = static_cast<int>(level.size());
    if (n < 3 || E.size() < static_cast<std::size_t>(n) || E[static_cast<std::size_t>(n - 1)] <= 0.0) {
        Log("MeasureLinearityShots: %d shots are too few", n);
        return false;
    }
    std::vector<std::uint16_t> table(65 * 2 * 2, 0);
    auto lv = [&level](int s, int w) { return level[static_cast<std::size_t>(s)][static_cast<std::size_t>(w)]; };
    for (int w = 0; w < 2; ++w) {
        const int other = 1 - w;
        const std::int64_t e0 = lv(0, w) - lv(0, other);
        const std::int64_t m0 = (lv(0, w) + lv(0, other)) / 2;
        const std::int64_t m2 = (lv(2, w) + lv(2, other)) / 2 - m0;
        const std::int64_t e = m2 != 0 ? e0 - ((lv(2, w) - lv(2, other) - e0) * m0) / m2 : e0;
        table[static_cast<std::size_t>(w) * 2] = 0;
        table[static_cast<std::size_t>(w) * 2 + 1] = static_cast<std::uint16_t>(e < 0 ? std::min<std::int64_t>(-e / 2, 0xFFFF) : 0);
        for (int c = 1; c <= n - 2; ++c) {
            const std::size_t at = (static_cast<std::size_t>(c) * 2 + w) * 2;
            table[at] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(lv(c + 1, w), 0, 0xFFFF));
            const double out = std::trunc(E[static_cast<std::size_t>(c + 1)] * 65535.5 / E[static_cast<std::size_t>(n - 1)]);
            table[at + 1] = static_cast<std::uint16_t>(std::clamp(out, 0.0, 65535.0));
        }
    }
    int curves = n - 1;
    if (!SetLinearity(table.data(), &curves, 2, 3)) return false;
    WriteLinearitySection(table.data(), 65, 2);
    return true;
}

namespace {

// Writes a formatted line with every decimal point as a comma.
void LmPutCommaLine(std::FILE* file, const char* format, int row, int left, int right, double a, double b) {
    char line[96];
    std::snprintf(line, sizeof line, format, row, left, right, a, b);
    for (char* p = line; *p != 0; ++p)
        if (*p == '.') *p = ',';
    std::fputs(line, file);
}

// Least-squares line through (x, y) pairs: y = a + b x.
void LmFitLine(const std::vector<double>& xs, const std::vector<double>& ys, double* a, double* b) {
    const double n = static_cast<double>(xs.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) sx += xs[i], sy += ys[i], sxx += xs[i] * xs[i], sxy += xs[i] * ys[i];
    const double d = n * sxx - sx * sx;
    *b = d != 0.0 ? (n * sxy - sx * sy) / d : 0.0;
    *a = n > 0 ? (sy - *b * sx) / n : 0.0;
}

}  // namespace

bool CCameraCalibration::MeasureGradientLinearity(int start, int span) {
    const std::uint32_t savedIntegration = integrationTime;
    std::unique_ptr<std::uint16_t[]> heldLut = std::move(linearityLut);
    auto finish = [&](bool result) {
        linearityLut = std::move(heldLut);
        integrationTime = savedIntegration;
        return result;
    };
    auto cancelled = [this] { return progressCallback != nullptr && progressCallback(progressContext, -2, nullptr); };
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    const int channels = sensorGeometry.columnMarkA > 0 ? 2 : 1;
    const int split = channels == 2 ? sensorGeometry.columnMarkA : ((left + right) / 2) & ~1;
    LightRecord& levels = lightRecords[kLightLevels];
    LightRecord gradient = lightRecords[kLightWhite];
    ScaleLightRecord(gradient.data(), 0.0);

    levels.fill(0.0f);
    integrationTime = 250;
    shotFlags = 0x201;
    if (cancelled() || !Shoot(-7, start, span / 8, false, true, nullptr)) return finish(false);
    if (darkFrame == nullptr) return finish(false);
    std::copy(workFrame, workFrame + FrameSamples(), darkFrame);
    levels = gradient;
    if (cancelled() || !Shoot(-7, start + span / 8, span / 8, false, true, nullptr)) return finish(false);

    // Bands of 10 rows, 2 rows apart: light minus dark summed over the channels, per half.
    std::vector<double> rows, profile[2];
    int saturatedBands = 0, band = 0;
    for (int y = top; y + 10 <= bottom; y += 2, ++band) {
        if (band % 10 == 0 && cancelled()) return finish(false);
        double half[2] = {};
        for (int h = 0; h < 2; ++h) {
            std::uint16_t m[4] = {};
            MeasureBayerChannelMeans(m, y, h == 0 ? left : split, y + 10, h == 0 ? split : right, darkFrame,
                                     workFrame, RowLength());
            half[h] = static_cast<double>(m[0]) + m[1] + m[2] + m[3];
        }
        if (std::max(half[0], half[1]) / 4.0 > 65000.0) {
            if (++saturatedBands > 10) break;
            continue;
        }
        rows.push_back(y);
        profile[0].push_back(half[0]);
        profile[1].push_back(half[1]);
    }
    const int usable = static_cast<int>(rows.size()) * 2;
    if (usable < 100) {
        Log("MeasureGradientLinearity: %d rows are too few", usable);
        return finish(false);
    }
    // The linear range: from the start until the slope over ten bands drops below 0.95 of the
    // slope before it; a line through it per half is the reference.
    const std::size_t n = rows.size();
    std::size_t end = n - 1;
    for (std::size_t i = 20; i < n; ++i) {
        const double slope = profile[0][i] - profile[0][i - 10];
        const double before = profile[0][i - 10] - profile[0][i - 20];
        if (before > 0.0 && slope < 0.95 * before) {
            end = i - 10;
            break;
        }
    }
    double a[2] = {}, b[2] = {};
    for (int h = 0; h < 2; ++h) {
        const std::vector<double> xs(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(end + 1));
        const std::vector<double> ys(profile[h].begin(), profile[h].begin() + static_cast<std::ptrdiff_t>(end + 1));
        LmFitLine(xs, ys, &a[h], &b[h]);
    }
    const double refLevel = a[0] + b[0] * rows[end];
    // The check is ours where the text is short: at the end of the linear range the measured
    // level of the left half (a channel mean) must lie within 5 of where its line puts it.
    if (std::fabs(refLevel - profile[0][end]) / 4.0 > 5.0) {
        Log("MeasureGradientLinearity: level %.0f at row %d is not within 5 of the line's %.0f",
            profile[0][end] / 4.0, static_cast<int>(rows[end]), refLevel / 4.0);
        return finish(false);
    }

    std::FILE* file = OpenFirmwareFile("w", "linearity2.txt");
    if (file != nullptr) {
        std::fprintf(file, "Gain\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", adcGainCode, adcOffsetCode,
                     static_cast<int>(integrationTime), static_cast<int>(gradient[1]), static_cast<int>(gradient[2]),
                     static_cast<int>(gradient[3]), static_cast<int>(gradient[4]), static_cast<int>(gradient[5]));
        for (std::size_t i = 0; i < n; ++i)
            LmPutCommaLine(file, "%d\t%d\t%d\t%.2f\t%.2f\n", static_cast<int>(rows[i]), static_cast<int>(profile[0][i]),
                           static_cast<int>(profile[1][i]), a[0] + b[0] * rows[i], a[1] + b[1] * rows[i]);
        std::fprintf(file, "Ref level\t%.0f\tEnd\t%d\tLow\t%d\n0\t0\t0\n", refLevel, static_cast<int>(rows[end]),
                     static_cast<int>(rows[0]));
    }
    // The table: per channel, the input level measured where the line reaches each 1/64 step
    // of 65536 (levels as channel means), outputs the steps.
    std::vector<std::uint16_t> table(static_cast<std::size_t>(65) * channels * 2, 0);
    for (int step = 1; step <= 64; ++step) {
        const double target = step * 1024.0 * 4.0;  // the line's level, summed over channels
        double measured[2] = {};
        for (int c = 0; c < 2; ++c) {
            if (b[c] <= 0.0) continue;
            const std::vector<double>& p = profile[c];
            const double row = (target - a[c]) / b[c];
            // The profile at that row, interpolated; beyond its ends the nearest rise continues.
            std::size_t i = 1;
            while (i + 1 < n && rows[i] < row) ++i;
            const double t = (row - rows[i - 1]) / (rows[i] - rows[i - 1]);
            measured[c] = std::clamp((p[i - 1] + (p[i] - p[i - 1]) * t) / 4.0, 0.0, 65535.0);
        }
        for (int c = 0; c < channels; ++c) {
            const std::size_t at = (static_cast<std::size_t>(step) * channels + c) * 2;
            table[at] = static_cast<std::uint16_t>(measured[c]);
            table[at + 1] = static_cast<std::uint16_t>(std::min(65535, step * 1024));
        }
        if (file != nullptr) std::fprintf(file, "%d\t%.0f\t%.0f\n", step * 1024, measured[0], measured[1]);
    }
    if (file != nullptr) std::fclose(file);
    int curves = 65;
    if (!SetLinearity(table.data(), &curves, channels, 1)) return finish(false);
    WriteLinearitySection(table.data(), 65, channels);
    integrationTime = savedIntegration;  // the new look-up tables stay
    return true;
}
