// The gain frame of a calibration: one gain per pixel from the white frame, optionally with the
// light box's corner-to-corner tilt kept in it, pixels out of the usable gain range marked bad.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/BayerChannelMeans.h"

namespace {

// Least-squares line of level against position, accumulated window by window.
struct TiltLine {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    void Add(double x, double y) { n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y; }
    double At(double x) const {
        const double d = n * sxx - sx * sx;
        if (n == 0) return 0.0;
        if (std::fabs(d) < 1e-15) return sy / n;
        const double slope = (n * sxy - sx * sy) / d;
        return (sy - slope * sx) / n + slope * x;
    }
};

}  // namespace

bool CCameraCalibration::CCDTilt(const std::uint16_t* white, double* bottomLeft, double* topRight, double* topLeft,
                                 double* bottomRight) {
    const SensorGeometry& g = sensorGeometry;
    const int W = RowLength(), H = RowCount();
    double base = 0.0;
    double slope[4] = {};
    for (int strip = 0; strip < 4; ++strip) {
        const bool horizontal = strip < 2;
        int start = 0;
        switch (strip) {
        case 0: start = g.top + 1; break;
        case 1: start = H - g.bottom - 21; break;
        case 2: start = g.left + 1; break;
        default: start = W - g.right - 21; break;
        }
        start &= ~1;
        const int from = ((horizontal ? g.left : g.top) + 1) & ~1;
        const int to = horizontal ? W - g.right : H - g.bottom;
        const int length = horizontal ? W : H;
        TiltLine lines[4];
        for (int p = from; p + 20 <= to; p += 20) {
            std::uint16_t m[4] = {};
            if (horizontal)
                MeasureBayerChannelMeans(m, start, p, start + 20, p + 20, nullptr, white, W);
            else
                MeasureBayerChannelMeans(m, p, start, p + 20, start + 20, nullptr, white, W);
            for (int k = 0; k < 4; ++k) lines[k].Add(p + 10, m[k]);
        }
        double a[4], e[4];
        for (int k = 0; k < 4; ++k) a[k] = lines[k].At(0), e[k] = lines[k].At(length);
        const double lvl0 = (a[0] + e[0]) / 2;
        for (int k = 1; k < 4; ++k) {
            const double mid = (a[k] + e[k]) / 2;
            if (mid != 0.0) a[k] *= lvl0 / mid, e[k] *= lvl0 / mid;
        }
        const double aMin = *std::min_element(a, a + 4), aMax = *std::max_element(a, a + 4);
        const double eMin = *std::min_element(e, e + 4), eMax = *std::max_element(e, e + 4);
        if (std::min(aMin, eMin) < 0.95 * lvl0 || std::max(aMax, eMax) > 1.05 * lvl0 || aMax - aMin > 0.1 * lvl0 ||
            eMax - eMin > 0.1 * lvl0) {
            Log("CCDTilt() Error lvl0=%.0f [%.0f %.0f] [%.0f %.0f]", lvl0, aMin, aMax, eMin, eMax);
            return false;
        }
        double s = 0.0, meanStart = 0.0;
        for (int k = 0; k < 4; ++k) s += e[k] - a[k], meanStart += a[k];
        slope[strip] = s / 4;
        if (strip == 0 || strip == 2) base += meanStart / 4;
    }
    double tl = base / 2;
    double tr = tl + slope[0];
    double bl = tl + slope[2];
    const double viaRight = tr + slope[3], viaBottom = bl + slope[1];
    bool ok = std::fabs(viaRight - viaBottom) <= 0.02 * tl;
    const double br = (viaRight + viaBottom) / 2;
    tr += (br - viaRight) * H / (W + H);
    bl += (br - viaBottom) * W / (W + H);
    const double mean = (tl + tr + bl + br) / 4;
    if (mean != 0.0) tl /= mean, tr /= mean, bl /= mean;
    const double brN = mean != 0.0 ? br / mean : br;
    Log("CCDTilt values [%.4f %.4f %.4f %.4f] %s", tl, tr, bl, brN, ok ? "OK" : "Not OK");
    *topLeft = tl, *topRight = tr, *bottomLeft = bl, *bottomRight = brN;
    return ok;
}

bool CCameraCalibration::BuildGainFrame(const std::uint16_t* white, int base, bool plainGainForm) {
    if (white == nullptr || gainFrame == nullptr) return false;
    const SensorGeometry& g = sensorGeometry;
    const int W = RowLength(), H = RowCount();
    std::uint16_t c[4] = {};
    const double level = MeasureChannelMeans(g, white, c);
    double r[4], m = 0.0;
    for (int k = 0; k < 4; ++k) r[k] = level > 0 ? c[k] / level : 1.0, m += r[k] / 4;
    double tl = 1.0, tr = 1.0, bl = 1.0, br = 1.0;
    const bool tilted = BackType() == kBackCalvex && CCDTilt(white, &bl, &tr, &tl, &br);
    double numerator[4];
    for (int k = 0; k < 4; ++k)
        numerator[k] = m > 0 ? std::round((plainGainForm ? r[k] * level * 32768.0 / m
                                                         : r[k] * level * 2147450880.0 / (m * 64535.0)) + 0.5)
                             : 0.0;
    for (int y = 0; y < H; ++y) {
        if (y % 100 == 0 && progressCallback != nullptr && progressCallback(progressContext, base + y * 1000 / H, nullptr))
            return false;
        std::uint16_t* out = gainFrame + static_cast<std::size_t>(y) * W;
        if (y < g.top || y >= H - g.bottom) {
            std::fill(out, out + W, std::uint16_t{0x8000});
            continue;
        }
        const std::uint16_t* in = white + static_cast<std::size_t>(y) * W;
        const double fy = H > 1 ? static_cast<double>(y) / (H - 1) : 0.0;
        for (int x = 0; x < W; ++x) {
            if (x < g.left || x >= W - g.right) {
                out[x] = 0x8000;
                continue;
            }
            double gain = 0.0;
            // A white sample of 0 has no gain: it is out of range and marked like one.
            if (in[x] != 0) {
                const double n = numerator[BayerChannelIndex(x, y)];
                if (tilted) {
                    const double fx = W > 1 ? static_cast<double>(x) / (W - 1) : 0.0;
                    const double t = (tl * (1 - fx) + tr * fx) * (1 - fy) + (bl * (1 - fx) + br * fx) * fy;
                    gain = std::round(n * t / in[x]);
                } else {
                    gain = std::floor(n / in[x]);
                }
            }
            if (gain > 0xFFFF || gain < 0x4000) {
                out[x] = 0;
                SetBad(x, y, false);  // counts the column once: nothing happens to a marked pixel
            } else {
                out[x] = static_cast<std::uint16_t>(gain);
            }
        }
    }
    return true;
}

void CCameraCalibration::SumTileWindow(const std::uint16_t* frame, int centreX, int centreY, int width, int height,
                                       std::uint64_t sums[4], std::uint32_t counts[4]) const {
    const SensorGeometry& g = sensorGeometry;
    const int W = RowLength(), H = RowCount();
    for (int k = 0; k < 4; ++k) sums[k] = 0, counts[k] = 0;
    // Even-aligned so that every channel is sampled alike.
    const int sx = (centreX - width / 2) & ~1, sy = (centreY - height / 2) & ~1;
    const int x0 = std::max(g.left, sx), x1 = std::min(W - g.right, sx + (width & ~1));
    const int y0 = std::max(g.top, sy), y1 = std::min(H - g.bottom, sy + (height & ~1));
    for (int y = y0; y < y1; ++y) {
        const std::uint16_t* row = frame + static_cast<std::size_t>(y) * W;
        const int c = 2 * (y & 1);
        for (int x = x0; x < x1; ++x) {
            // A zero sample is a dead pixel, not a level.
            if (row[x] == 0) continue;
            sums[c + (x & 1)] += row[x];
            ++counts[c + (x & 1)];
        }
    }
}

bool CCameraCalibration::BuildTileGainGrid(const std::uint16_t* frame, int windowWidth, int windowHeight, int base,
                                           int span) {
    if (frame == nullptr || gainFrame == nullptr) return false;
    const SensorGeometry& g = sensorGeometry;
    const int W = RowLength(), H = RowCount();
    const int left = g.left, top = g.top, right = W - g.right, bottom = H - g.bottom;
    if (frame != gainFrame) std::copy_n(frame, FrameSamples(), gainFrame);
    if (right - left < 2 || bottom - top < 2) return true;
    const int tile = std::max(2, (std::min(right - left, bottom - top) / 3) & ~1);
    const int across = (right - left + tile - 1) / tile, down = (bottom - top + tile - 1) / tile;
    // The window is at least one Bayer cell.
    const int ww = std::max(2, windowWidth), wh = std::max(2, windowHeight);
    std::vector<double> tileMeans(static_cast<std::size_t>(across) * down * 4, 0.0);
    double channelSum[4] = {};
    int channelTiles[4] = {};
    for (int ty = 0; ty < down; ++ty)
        for (int tx = 0; tx < across; ++tx) {
            std::uint64_t sums[4];
            std::uint32_t counts[4];
            SumTileWindow(frame, left + tx * tile + tile / 2, top + ty * tile + tile / 2, ww, wh, sums, counts);
            for (int k = 0; k < 4; ++k) {
                if (counts[k] == 0) continue;
                const double m = static_cast<double>(sums[k]) / counts[k];
                tileMeans[(static_cast<std::size_t>(ty) * across + tx) * 4 + k] = m;
                channelSum[k] += m, ++channelTiles[k];
            }
        }
    double channelMean[4];
    for (int k = 0; k < 4; ++k) channelMean[k] = channelTiles[k] > 0 ? channelSum[k] / channelTiles[k] : 0.0;
    // A tile without samples takes its channel's mean, so it scales by 1.
    for (std::size_t i = 0; i < tileMeans.size(); ++i)
        if (tileMeans[i] == 0.0) tileMeans[i] = channelMean[i % 4];

    std::vector<double> rowTiles(static_cast<std::size_t>(across) * 4);
    for (int y = top; y < bottom; ++y) {
        if ((y - top) % 100 == 0 && progressCallback != nullptr &&
            progressCallback(progressContext, base + (y - top) * span / (bottom - top), nullptr))
            return false;
        // The tile values of this row, interpolated between the tile rows' centres.
        const double fy = std::clamp((y - top - tile / 2 + 0.5) / tile, 0.0, down - 1.0);
        const int ty = std::min(static_cast<int>(fy), down - 1), ty1 = std::min(ty + 1, down - 1);
        const double wy = fy - ty;
        for (int i = 0; i < across * 4; ++i)
            rowTiles[i] = tileMeans[static_cast<std::size_t>(ty) * across * 4 + i] * (1 - wy) +
                          tileMeans[static_cast<std::size_t>(ty1) * across * 4 + i] * wy;
        const std::uint16_t* in = frame + static_cast<std::size_t>(y) * W;
        std::uint16_t* out = gainFrame + static_cast<std::size_t>(y) * W;
        const int c = 2 * (y & 1);
        for (int x = left; x < right; ++x) {
            const double fx = std::clamp((x - left - tile / 2 + 0.5) / tile, 0.0, across - 1.0);
            const int tx = std::min(static_cast<int>(fx), across - 1), tx1 = std::min(tx + 1, across - 1);
            const double wx = fx - tx;
            const int k = c + (x & 1);
            const double t = rowTiles[tx * 4 + k] * (1 - wx) + rowTiles[tx1 * 4 + k] * wx;
            if (t <= 0.0) continue;
            out[x] = static_cast<std::uint16_t>(std::min(65535.0, std::round(in[x] * channelMean[k] / t)));
        }
    }
    return true;
}
