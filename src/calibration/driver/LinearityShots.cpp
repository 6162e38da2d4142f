// The linearity shot series: shots in equal light steps, the level of one window (or one per
// readout half) measured in each, checked for smoothness, extended to saturation and turned into
// the linearity table that is applied and stored.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationShotTask.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/BayerChannelMeans.h"

namespace {

constexpr int kLinShotRows = 30;
constexpr std::int64_t kLinSaturation = 63001;
constexpr std::int64_t kLinCutLevel = 64000;

struct LinWindow {
    int top, left, bottom, right;
};

}  // namespace

bool CCameraCalibration::LinearityShots(int base, int span, bool bright) {
    Log("LinearityShots()");
    // The two-half sensor of a version-20 record measures both halves beside the split.
    if (IsTwoHalf()) {
        CalibrationHeader header;
        const CalibrationHeader* h = GetStoredHeader(&header, false);
        if (h != nullptr && h->version == 20) return MeasureLinearityShots(base, span, bright);
    }
    const std::uint32_t savedIntegration = integrationTime;
    if (progressCallback != nullptr && progressCallback(progressContext, base, "Measure linearity")) return false;

    const int type = BackType();
    shotFlags = 1;
    bool subtractDark = true;
    if (type == kBackLater) {
        shotFlags = 0x8201;
        subtractDark = false;
    }
    if (IsTwoHalf()) {
        shotFlags = 0x201;
        subtractDark = true;
    }
    LightRecord step{};
    step[1] = bright ? 380.0f : 190.0f;
    step[2] = bright ? 285.0f : 190.0f;
    step[3] = bright ? 170.0f : 115.0f;
    if (type == kBackLater && backHW != nullptr && backHW->GetBaseISO() > 0) {
        const float k = 50.0f / static_cast<float>(backHW->GetBaseISO());
        for (int c = 1; c <= 5; ++c) step[static_cast<std::size_t>(c)] *= k;
    }
    LightRecord& levels = lightRecords[kLightLevels];
    levels.fill(0.0f);
    LightRecord accumulated{};
    integrationTime =
        static_cast<std::uint32_t>(std::trunc(*std::max_element(step.begin() + 1, step.end()) * 2.2 + 100.0));

    // The windows whose levels are measured.
    int top = 0, left = 0, bottom = 0, right = 0;
    GetActiveArea(&top, &left, &bottom, &right);
    std::vector<LinWindow> windows;
    if (IsTwoHalf()) {
        const int split = sensorGeometry.columnMarkA;
        const int rowTop = ((top + bottom) / 2 - 500) & ~1;
        windows.push_back({rowTop, (split - 250) & ~1, rowTop + 1000, split & ~1});
        windows.push_back({rowTop, split & ~1, rowTop + 1000, (split + 250) & ~1});
    } else {
        const int rowTop = ((top + bottom) / 2 - 250) & ~1, colLeft = ((left + right) / 2 - 250) & ~1;
        windows.push_back({rowTop, colLeft, rowTop + 500, colLeft + 500});
    }
    const int count = static_cast<int>(windows.size());
    for (LinWindow& w : windows) {
        w.top = std::max(w.top, 0), w.left = std::max(w.left, 0);
        w.bottom = std::min(w.bottom, RowCount()), w.right = std::min(w.right, RowLength());
    }
    // Rows of measured (then extrapolated) levels; row 0 is no light.
    std::vector<std::array<std::int64_t, 2>> level(1, {0, 0});
    std::array<std::array<std::uint16_t, 4>, 2> dark{};

    // The shots are measured without linearisation.
    std::unique_ptr<std::uint16_t[]> heldLut = std::move(linearityLut);
    for (int c = 0; c < 6; ++c) accumulated[static_cast<std::size_t>(c)] += step[static_cast<std::size_t>(c)];
    ShotParameters request = MakeShotParameters(accumulated.data(), integrationTime, noBlackBox == 0);
    LightRecord nextLight{};

    bool shotOk = true;
    bool cancelled = false;
    if (subtractDark) {
        shotOk = Shoot(-7, base, span / 20, false, false, &request);
        if (shotOk)
            for (int w = 0; w < count; ++w) {
                const LinWindow& win = windows[static_cast<std::size_t>(w)];
                MeasureBayerChannelMeans(dark[static_cast<std::size_t>(w)].data(), win.top, win.left, win.bottom,
                                         win.right, nullptr, workFrame, RowLength());
            }
    }
    bool saturated = false;
    for (int k = 1; shotOk && k < kLinShotRows; ++k) {
        for (int c = 0; c < 6; ++c) levels[static_cast<std::size_t>(c)] += step[static_cast<std::size_t>(c)];
        nextLight = levels;
        for (int c = 0; c < 6; ++c) nextLight[static_cast<std::size_t>(c)] += step[static_cast<std::size_t>(c)];
        request = MakeShotParameters(nextLight.data(), integrationTime, noBlackBox == 0);
        const bool withRequest = k < 29 && !saturated;
        shotOk = Shoot(-7, base, span / 20, false, false, withRequest ? &request : nullptr);
        if (!shotOk) break;
        std::string line;
        char text[48];
        std::snprintf(text, sizeof text, "Linearity shot %d:", k);
        line = text;
        std::array<std::int64_t, 2> row{0, 0};
        for (int w = 0; w < count; ++w) {
            const LinWindow& win = windows[static_cast<std::size_t>(w)];
            std::uint16_t m[4] = {};
            MeasureBayerChannelMeans(m, win.top, win.left, win.bottom, win.right, nullptr, workFrame, RowLength());
            std::int64_t r = m[0];
            if (subtractDark) r = std::max<std::int64_t>(0, r - dark[static_cast<std::size_t>(w)][0]);
            row[static_cast<std::size_t>(w)] = r;
            std::snprintf(text, sizeof text, " %d", static_cast<int>(r));
            line += text;
        }
        level.push_back(row);
        bool stop = false;
        if (k >= 2) {
            stop = true;
            for (int w = 0; w < count && stop; ++w)
                stop = row[static_cast<std::size_t>(w)] * 2 <
                       level[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(w)] * 2 +
                           level[1][static_cast<std::size_t>(w)];
        }
        if (k >= 3 && 2 * row[0] - level[static_cast<std::size_t>(k - 1)][0] >= kLinSaturation) saturated = true;
        LogText(line.c_str(), 1);
        std::snprintf(text, sizeof text, "Measure linearity %d%%", static_cast<int>(row[0] / 656));
        if (progressCallback != nullptr && progressCallback(progressContext, -2, text)) {
            cancelled = true;
            break;
        }
        if (stop) break;
    }
    linearityLut = std::move(heldLut);
    if (cancelled || !shotOk) {
        integrationTime = savedIntegration;
        return false;
    }

    // Every inner row lies within a quarter step of what its neighbours expect.
    const int n = static_cast<int>(level.size());
    auto L = [&](int i, int w) { return level[static_cast<std::size_t>(i)][static_cast<std::size_t>(w)]; };
    for (int i = 1; i <= n - 2; ++i)
        for (int w = 0; w < count; ++w) {
            const bool low = L(i, w) < kLinSaturation && L(i + 1, w) < kLinSaturation;
            const double q = low || i < 2 ? (L(i - 1, w) + L(i + 1, w)) / 2.0 : 2.0 * L(i - 1, w) - L(i - 2, w);
            const double tolerance = (L(i, w) - L(i - 1, w)) / 4.0;
            if (L(i, w) < q - tolerance || L(i, w) > q + tolerance) {
                Log("Linearity shot %d: level %lld expected %.0f", i, static_cast<long long>(L(i, w)), q);
                integrationTime = savedIntegration;
                return false;
            }
        }

    // Cut before the first row that does not increase or reaches the top, then extend.
    int rows = 1;
    for (; rows < n; ++rows) {
        bool keep = true;
        for (int w = 0; w < count; ++w) keep = keep && L(rows, w) > L(rows - 1, w) && L(rows, w) < kLinCutLevel;
        if (!keep) break;
    }
    level.resize(static_cast<std::size_t>(rows));
    if (rows >= 3) {
        for (;;) {
            const int m = static_cast<int>(level.size());
            std::array<std::int64_t, 2> e{0, 0};
            bool below = false;
            for (int w = 0; w < count; ++w) {
                e[static_cast<std::size_t>(w)] = 2 * L(m - 1, w) - L(m - 2, w);
                below = below || e[static_cast<std::size_t>(w)] < 0xFFFF;
            }
            level.push_back(e);
            if (!below || level.size() > 1024) break;
        }
    }

    // The table: pairs (input level, output level) per window.
    const int total = static_cast<int>(level.size());
    std::vector<std::uint16_t> table(static_cast<std::size_t>(std::max(65, total + 1)) * count * 2, 0);
    int curves = 1;
    auto put = [&](int curve, int w, std::int64_t in, std::int64_t out) {
        const std::size_t at = (static_cast<std::size_t>(curve) * count + w) * 2;
        table[at] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(in, 0, 0xFFFF));
        table[at + 1] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(out, 0, 0xFFFF));
    };
    const std::int64_t S = total > 1 ? L(1, 0) : 0;
    bool allSaturated = false;
    for (int c = 1; c < total && S > 0; ++c) {
        if (c * S >= 0xFFFF) {
            for (int w = 0; w < count; ++w) {
                // The input that gives the output 65536, from the last difference (from the third
                // row on, that difference extrapolated from the two before it).
                double d = static_cast<double>(L(c, w) - L(c - 1, w));
                if (c >= 3) d = 2.0 * (L(c - 1, w) - L(c - 2, w)) - (L(c - 2, w) - L(c - 3, w));
                const double in = L(c - 1, w) + (65536.0 - static_cast<double>((c - 1) * S)) * d / S;
                put(c, w, static_cast<std::int64_t>(std::lround(in)), 0xFFFF);
            }
            ++curves;
            allSaturated = true;
            break;
        }
        for (int w = 0; w < count; ++w) put(c, w, L(c, w) >= 0xFFFF ? 0xFFFF : L(c, w), c * S);
        ++curves;
    }
    if (!allSaturated) {
        for (int w = 0; w < count; ++w) put(curves, w, 0xFFFF, 0xFFFF);
        ++curves;
    }
    SetLinearity(table.data(), &curves, count, count == 1 ? 0 : 2);
    WriteLinearitySection(table.data(), curves, count);
    integrationTime = savedIntegration;
    return true;
}
