// The white calibration passes: the white shot of each pass checked against the light of the
// first pass, the dirty blocks of the light field and the per-block statistics of the block map.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

// Where the blocks of the block map lie: centred in the area, clipped to it.
struct WpBlockLayout {
    int top = 0, left = 0, bottom = 0, right = 0;
    int originX = 0, originY = 0, size = 16, across = 0, down = 0;
};

WpBlockLayout WpLayout(const CCameraCalibration& cal) {
    WpBlockLayout l;
    cal.GetActiveArea(&l.top, &l.left, &l.bottom, &l.right);
    l.size = std::max(2, cal.blockSize);
    l.across = std::max(0, cal.blockMap.across);
    l.down = std::max(0, cal.blockMap.down);
    l.originX = l.left + ((l.right - l.left) - l.across * l.size) / 2;
    l.originY = l.top + ((l.bottom - l.top) - l.down * l.size) / 2;
    return l;
}

// Per block and Bayer channel: the sum, the sum of squares and the count of the block's samples
// inside the area (bad pixels left out when `skipBad`).
struct WpBlockSums {
    std::vector<double> sum, squares;
    std::vector<std::uint32_t> count;
};

WpBlockSums WpSumBlocks(const CCameraCalibration& cal, const WpBlockLayout& l, const std::uint16_t* frame,
                        bool skipBad) {
    WpBlockSums s;
    const std::size_t n = static_cast<std::size_t>(l.across) * l.down * 4;
    s.sum.assign(n, 0.0);
    s.squares.assign(n, 0.0);
    s.count.assign(n, 0);
    const int W = cal.RowLength();
    for (int by = 0; by < l.down; ++by) {
        const int y0 = std::max(l.top, l.originY + by * l.size), y1 = std::min(l.bottom, l.originY + (by + 1) * l.size);
        for (int bx = 0; bx < l.across; ++bx) {
            const int x0 = std::max(l.left, l.originX + bx * l.size);
            const int x1 = std::min(l.right, l.originX + (bx + 1) * l.size);
            const std::size_t at = (static_cast<std::size_t>(by) * l.across + bx) * 4;
            for (int y = y0; y < y1; ++y) {
                const std::uint16_t* row = frame + static_cast<std::size_t>(y) * W;
                for (int x = x0; x < x1; ++x) {
                    if (skipBad && cal.IsBadPixel(x, y)) continue;
                    const std::size_t k = at + static_cast<std::size_t>(CCameraCalibration::BayerChannelIndex(x, y));
                    const double v = row[x];
                    s.sum[k] += v;
                    s.squares[k] += v * v;
                    ++s.count[k];
                }
            }
        }
    }
    return s;
}

double WpMean(const WpBlockSums& s, std::size_t k) { return s.count[k] > 0 ? s.sum[k] / s.count[k] : 0.0; }

// The mean of the four channel means of a rectangle.
double WpRectLevel(const std::uint16_t* frame, int W, int x0, int y0, int x1, int y1) {
    std::array<double, 4> sum{};
    std::array<std::uint32_t, 4> n{};
    for (int y = y0; y < y1; ++y) {
        const std::uint16_t* row = frame + static_cast<std::size_t>(y) * W;
        for (int x = x0; x < x1; ++x) {
            const int k = CCameraCalibration::BayerChannelIndex(x, y);
            sum[static_cast<std::size_t>(k)] += row[x];
            ++n[static_cast<std::size_t>(k)];
        }
    }
    double level = 0.0;
    int channels = 0;
    for (int k = 0; k < 4; ++k)
        if (n[static_cast<std::size_t>(k)] > 0) level += sum[static_cast<std::size_t>(k)] / n[static_cast<std::size_t>(k)], ++channels;
    return channels > 0 ? level / channels : 0.0;
}

bool WpIsDirty(const std::vector<std::uint32_t>& bits, std::size_t i) {
    return i / 32 < bits.size() && ((bits[i / 32] >> (31 - i % 32)) & 1u) != 0;
}

}  // namespace

void CCameraCalibration::MarkDirtyBlocks(std::uint16_t levels[4]) {
    const WpBlockLayout l = WpLayout(*this);
    const std::size_t blocks = static_cast<std::size_t>(l.across) * l.down;
    blockMap.dirty.assign((blocks + 31) / 32, 0u);
    std::array<double, 4> cleanSum{};
    std::size_t clean = 0;
    const int W = RowLength();
    const int areaW = l.right - l.left, areaH = l.bottom - l.top;
    if (workFrame != nullptr && blocks > 0 && areaW >= 17 && areaH >= 17) {
        // The smooth light field: 17 x 17 cells over the area, centred.
        const int cellW = areaW / 17, cellH = areaH / 17;
        const int gx = l.left + (areaW - 17 * cellW) / 2, gy = l.top + (areaH - 17 * cellH) / 2;
        std::array<std::uint16_t, 17 * 17> field{};
        for (int i = 0; i < 17; ++i)
            for (int k = 0; k < 17; ++k)
                field[static_cast<std::size_t>(i) * 17 + k] = static_cast<std::uint16_t>(std::clamp(
                    std::lround(WpRectLevel(workFrame, W, gx + k * cellW, gy + i * cellH, gx + (k + 1) * cellW,
                                            gy + (i + 1) * cellH)),
                    0L, 65535L));
        const WpBlockSums s = WpSumBlocks(*this, l, workFrame, false);
        const int pass = calibrationPass;
        for (int by = 0; by < l.down; ++by)
            for (int bx = 0; bx < l.across; ++bx) {
                const std::size_t b = static_cast<std::size_t>(by) * l.across + bx;
                double m = 0.0;
                for (std::size_t k = 0; k < 4; ++k) m += WpMean(s, b * 4 + k);
                m /= 4.0;
                std::uint8_t& state = blockMap.states[b];
                double t = 0.995;
                if (pass >= 1 && (state & 0x80) == 0) {
                    const int lastClean = state & 0x7F;  // pass + 1, 0: never clean
                    t -= 0.0005 * (lastClean == 0 ? pass : pass + 1 - lastClean);
                }
                const int edge = std::min({bx, by, l.across - 1 - bx, l.down - 1 - by});
                if (edge < 4)
                    t = std::max(0.98, t - (4 - edge) * 0.004);
                else
                    t = std::max(0.99, t);
                const double cx = l.originX + bx * l.size + l.size / 2.0;
                const double cy = l.originY + by * l.size + l.size / 2.0;
                const double expected =
                    std::round(TableLookup17(field.data(), (cx - gx) / cellW - 0.5, (cy - gy) / cellH - 0.5) * t);
                if (m < expected) {
                    blockMap.dirty[b / 32] |= 1u << (31 - b % 32);
                    continue;
                }
                state = static_cast<std::uint8_t>((state & 0x80) | ((pass + 1) & 0x7F));
                for (std::size_t k = 0; k < 4; ++k) cleanSum[k] += WpMean(s, b * 4 + k);
                ++clean;
            }
    }
    if (levels != nullptr)
        for (std::size_t k = 0; k < 4; ++k)
            levels[k] = clean > 0 ? static_cast<std::uint16_t>(std::clamp(std::lround(cleanSum[k] / clean), 0L, 65535L))
                                  : 0;
}

int CCameraCalibration::CountDirtyBlocks(int* neverClean) const {
    const std::size_t blocks = static_cast<std::size_t>(std::max(0, blockMap.across)) * std::max(0, blockMap.down);
    int dirty = 0, never = 0;
    for (std::size_t b = 0; b < blocks; ++b)
        if (WpIsDirty(blockMap.dirty, b)) {
            ++dirty;
            if ((blockMap.states[b] & 0x7F) == 0) ++never;
        }
    if (neverClean != nullptr) *neverClean = never;
    return dirty;
}

void CCameraCalibration::UpdateBlockStatistics(int highlight, bool noise) {
    const WpBlockLayout l = WpLayout(*this);
    const std::size_t blocks = static_cast<std::size_t>(l.across) * l.down;
    blockMap.levels.assign(blocks * 4, 0);
    blockMap.image.assign(blocks * 3, 0);
    if (workFrame == nullptr || blocks == 0) return;
    const WpBlockSums s = WpSumBlocks(*this, l, workFrame, noise);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::array<int, 4> v{};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t i = b * 4 + k;
            double value = WpMean(s, i);
            if (noise) {
                const double n = s.count[i];
                value = n >= 2 ? std::sqrt(std::max(0.0, (s.squares[i] - s.sum[i] * s.sum[i] / n) / (n - 1))) : 0.0;
            }
            v[k] = static_cast<int>(std::clamp(std::lround(value), 0L, 65535L));
            blockMap.levels[i] = static_cast<std::uint16_t>(v[k]);
        }
        std::array<int, 3> rgb{v[0], (v[1] + v[2]) / 2, v[3]};
        if (WpIsDirty(blockMap.dirty, b)) {
            for (int c = 0; c < 3; ++c)
                rgb[static_cast<std::size_t>(c)] = highlight == 0xFFFF || highlight == c + 1 ? 0xC0 : 0x80;
        }
        for (std::size_t c = 0; c < 3; ++c) blockMap.image[b * 3 + c] = static_cast<std::uint8_t>(std::clamp(rgb[c], 0, 255));
    }
    blockMap.statistics = true;
    blockMap.noiseShown = noise;
}

void CCameraCalibration::DrawBlockMapImage() {
    const std::size_t blocks = static_cast<std::size_t>(std::max(0, blockMap.across)) * std::max(0, blockMap.down);
    blockMap.image.assign(blocks * 3, 128);
    if (darkFrame == nullptr || blockMap.levels.size() < blocks * 4) return;
    const int reference = MeasureChannelMeans(sensorGeometry, darkFrame, nullptr);
    if (reference <= 0) return;
    for (std::size_t b = 0; b < blocks; ++b) {
        int level = 0;
        for (std::size_t k = 0; k < 4; ++k) level += blockMap.levels[b * 4 + k];
        level /= 4;
        const auto grey = static_cast<std::uint8_t>(std::clamp((level - reference) * 128 / reference + 128, 0, 255));
        for (std::size_t c = 0; c < 3; ++c) blockMap.image[b * 3 + c] = grey;
    }
}

bool CCameraCalibration::ShootAndCount(double* excess) {
    if (!Shoot(-7, progressBase, progressSpan, false, false, nullptr)) return false;
    if (excess != nullptr) *excess = MeanExcessOverProfile(workFrame);
    return true;
}

bool CCameraCalibration::CalibrationShot(int start, int span) {
    char text[96];
    const int number = calibrationPass + 1;
    std::snprintf(text, sizeof text, "Calibration # %d", number);
    LogText(text, 1);
    auto cancelled = [this](int progress, const char* what) {
        return progressCallback != nullptr && progressCallback(progressContext, progress, what);
    };
    if (cancelled(start, text)) return false;
    const int shotBase = start + span / 4, shotSpan = span * 3 / 4;
    exposureFactor = 32.0;
    std::array<double, 4> rggbScale{1.0, 1.0, 1.0, 1.0};
    bool ok = true;

    // Of the pass's four slots (white, red, green, blue) only the white one is shot.
    if (variantFlag != 0)
        integrationTime = static_cast<std::uint32_t>(std::trunc(0.12 * lightRecords[kLightWhiteVariant][4] + 100.0));
    char shootText[48], saveText[48];
    std::snprintf(shootText, sizeof shootText, "Shoot White # %d", number);
    std::snprintf(saveText, sizeof saveText, "Save White # %d", number);
    std::array<std::uint16_t, 4> rggb{};
    for (;;) {
        if (cancelled(shotBase, shootText) || !Shoot(0, shotBase, shotSpan * 7 / 10, false, false, nullptr)) {
            ok = false;
            break;
        }
        MarkExtraBlemishNeighbours(workFrame);
        std::uint16_t m[4] = {};
        MeasureActiveAreaMeans(nullptr, m, false);
        exposureLevel = {m[0] / 65535.0, (m[1] + m[2]) / 131070.0, m[3] / 65535.0};
        // The levels of the last shot, as the exposure check reads them.
        for (std::size_t k = 0; k < 4; ++k) shotLevels[k] = m[k];
        exposureRatios[0] = exposureLevel;
        if (calibrationPass == 0) {
            referenceLevel = exposureLevel;
            break;
        }
        bool drift = false;
        for (std::size_t c = 0; c < 3; ++c) drift = drift || std::fabs(exposureLevel[c] - referenceLevel[c]) > 0.004;
        if (!drift) break;
        Log("Redo shot %d level = %.1f/%.1f/%.1f W", 0, exposureLevel[0] * 100.0, exposureLevel[1] * 100.0,
            exposureLevel[2] * 100.0);
    }
    if (ok) {
        MarkDirtyBlocks(rggb.data());
        const double sum = exposureLevel[0] + 2.0 * exposureLevel[1];
        exposureFactor = sum > 0.0 ? 32.0 / sum : 32.0;
        UpdateBlockStatistics(0, false);
        cancelled(start + span * 80 / 100, text);
        if (cancelled(start + span * 81 / 100, saveText)) ok = false;
    }
    if (ok) {
        cancelled(start + span * 82 / 100 + 1000, saveText);
        if (calibrationPass == 0) {
            referenceRggb = rggb;
        } else {
            for (std::size_t k = 0; k < 4; ++k)
                rggbScale[k] = rggb[k] > 0 ? static_cast<double>(referenceRggb[k]) / rggb[k] : 1.0;
            Log("RGGB Scale = %.4f/%.4f/%.4f/%.4f", rggbScale[0], rggbScale[1], rggbScale[2], rggbScale[3]);
            exposureLevel[0] *= rggbScale[0];
            exposureLevel[1] *= (rggbScale[1] + rggbScale[2]) / 2.0;
            exposureLevel[2] *= rggbScale[3];
        }
        OnCalibrationShot(0, calibrationPass);
    }
    if (ok) {
        std::uint8_t flag = 1;
        ok = IsExposureLevelOk(&flag);
        if (ok) {
            int never = 0;
            const int dirty = CountDirtyBlocks(&never);
            if (calibrationPass >= 1)
                Log("Dirty Spots      = %ld (%ld spots was never clean)", static_cast<long>(dirty),
                    static_cast<long>(never));
            else
                Log("Dirty Spots      = %ld", static_cast<long>(dirty));
        }
    }
    Log("Exposure Level   = %.3f/%.3f/%.3f W", exposureLevel[0] * 100.0, exposureLevel[1] * 100.0,
        exposureLevel[2] * 100.0);
    if (!ok) LogText("CalShot failed", 1);
    return ok;
}
