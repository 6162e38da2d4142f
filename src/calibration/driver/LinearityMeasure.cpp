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

#include "calibration/driver/BayerChannelMeans.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/CalibrationShotTask.h"
#include "camera/commands/CameraHW.h"

namespace {

constexpr int kLmMaxShots = 24;

struct LmWindow {
    int top, left, bottom, right;
};

}  // namespace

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

    const SensorGeometry& g = sensorGeometry;
    const int centre = (g.top + RowCount() - g.bottom) / 2;
    const int split = g.columnMarkA;
    auto clip = [this](LmWindow w) {
        return LmWindow{std::max(0, w.top), std::max(0, w.left), std::min(RowCount(), w.bottom),
                        std::min(RowLength(), w.right)};
    };
    const std::array<LmWindow, 2> windows{clip({centre - 500, split - 250, centre + 500, split}),
                                          clip({centre - 500, split, centre + 500, split + 250})};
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
