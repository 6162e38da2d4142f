// The row correction of the canvas path: filling the canvas from a readout, the dark level
// from the dark rows, and per image row the dark row, the row black, the gain, hole repair and
// the five-tap filter.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "calibration/records/SensorCanvas.h"
#include "kernels/Median4.h"

namespace {

bool RectInside(const CXRect& r, int width, int height) {
    return r.m_left >= 0 && r.m_top >= 0 && r.m_right <= width && r.m_bottom <= height && r.m_left <= r.m_right &&
           r.m_top <= r.m_bottom;
}

bool Contains(const CXRect& r, int x, int y) {
    return x >= r.m_left && x < r.m_right && y >= r.m_top && y < r.m_bottom;
}

// Neighbours a hole's flag word names.
constexpr struct {
    int dx, dy;
    std::uint16_t bit;
} kHoleNeighbours[8] = {{0, -2, 0x002}, {0, 2, 0x400}, {-2, 0, 0x020}, {2, 0, 0x040},
                        {-2, -2, 0x001}, {2, -2, 0x004}, {-2, 2, 0x200}, {2, 2, 0x800}};

void RepairHoles(SensorCanvas* canvas, int y) {
    const CXRect& r = canvas->imageRect;
    if (!canvas->holeFlags || y < r.m_top || y >= r.m_bottom)
        return;
    const int w = canvas->width;
    std::uint16_t* row = canvas->image.data() + std::size_t(y) * w;
    const std::uint16_t* flags = canvas->holeFlags + std::size_t(y) * w;
    for (int x = r.m_left; x < r.m_right; ++x) {
        if (flags[x] >= 4096 || row[x] >= 4096)
            continue;
        std::int64_t sum = 0;
        int n = 0;
        for (const auto& d : kHoleNeighbours) {
            const int nx = x + d.dx, ny = y + d.dy;
            if ((flags[x] & d.bit) && nx >= 0 && nx < w && ny >= 0 && ny < canvas->height) {
                sum += canvas->image[std::size_t(ny) * w + nx];
                ++n;
            }
        }
        if (n > 0)
            row[x] = std::uint16_t(sum / n);
    }
}

void FilterRow(SensorCanvas* canvas, int y) {
    const CXRect& r = canvas->imageRect;
    if (y < r.m_top || y >= r.m_bottom)
        return;
    const int w = canvas->width;
    canvas->outputRing.resize(std::size_t(w) * 2);
    double taps[10];
    LoadRowFilter(taps, canvas, y);
    const std::uint16_t* row = canvas->image.data() + std::size_t(y) * w;
    const std::uint16_t* up = y > 0 ? row - w : row;
    const std::uint16_t* down = y + 1 < canvas->height ? row + w : row;
    std::uint16_t* out = canvas->outputRing.data() + std::size_t(y & 1) * w;
    for (int x = 0; x < w; ++x) {
        const double* t = taps + 5 * (x & 1);
        const int left = x > 0 ? row[x - 1] : row[x], right = x + 1 < w ? row[x + 1] : row[x];
        const double v = t[0] * up[x] + t[1] * left + t[2] * row[x] + t[3] * right + t[4] * down[x];
        out[x] = std::uint16_t(std::clamp(std::lround(v), 0L, 65535L));
    }
}

}  // namespace

void CopyCanvasRows(std::uint16_t* image, int stride, const CXRect& target, const std::uint16_t* source,
                    int sourceStride, const CXRect& sourceRect) {
    const int rows = std::min(target.m_bottom - target.m_top, sourceRect.m_bottom - sourceRect.m_top);
    const int span = std::min(target.m_right - target.m_left, sourceRect.m_right - sourceRect.m_left);
    for (int k = 0; k < rows && span > 0; ++k)
        std::copy_n(source + std::size_t(sourceRect.m_top + k) * sourceStride + sourceRect.m_left, span,
                    image + std::size_t(target.m_top + k) * stride + target.m_left);
}

bool FillCanvas(SensorCanvas* canvas, const SensorCanvas& layout, const std::uint16_t* readout) {
    const int w = canvas->width, h = canvas->height;
    if (!readout || canvas->image.size() < CanvasPixelCount(*canvas) || layout.width <= 0 ||
        !RectInside(canvas->imageRect, w, h) || !RectInside(layout.imageRect, layout.width, layout.height))
        return false;
    const int areas = std::min(canvas->areaCount, layout.areaCount);
    for (int k = 0; k < areas; ++k)
        if (!RectInside(canvas->areas[k].rect, w, h) ||
            !RectInside(layout.areas[k].rect, layout.width, layout.height))
            return false;
    std::fill(canvas->image.begin(), canvas->image.end(), 0);
    for (int k = 0; k < areas; ++k)
        CopyCanvasRows(canvas->image.data(), w, canvas->areas[k].rect, readout, layout.width, layout.areas[k].rect);
    CopyCanvasRows(canvas->image.data(), w, canvas->imageRect, readout, layout.width, layout.imageRect);
    const auto copied = [&](int x, int y) {
        if (Contains(canvas->imageRect, x, y))
            return true;
        for (int k = 0; k < areas; ++k)
            if (Contains(canvas->areas[k].rect, x, y))
                return true;
        return false;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!copied(x, y))
                canvas->image[std::size_t(y) * w + x] = MirroredPixel(x, y, canvas);
    return true;
}

void SetCanvasFilter(SensorCanvas* canvas, const double a[4], const double b[4], double offset) {
    static constexpr int m0[4] = {2, 3, 0, 1}, m1[4] = {1, 0, 3, 2};
    for (int k = 0; k < 4; ++k) {
        double* t = canvas->taps[k];
        t[0] = t[4] = -a[m0[k]];
        t[1] = -b[m1[k]] - offset;
        t[3] = -b[m1[k]];
        t[2] = 1.0 - (t[0] + t[1] + t[3] + t[4]);
    }
}

void LoadRowFilter(double taps[10], const SensorCanvas* canvas, int row) {
    const int first = (row & 1) * 2;
    std::copy_n(canvas->taps[first], 5, taps);
    std::copy_n(canvas->taps[first + 1], 5, taps + 5);
}

void CorrectCanvasRow(int row, SensorCanvas* canvas, const std::uint16_t* rowSamples) {
    const CXRect& r = canvas->imageRect;
    const int w = canvas->width;
    if (!rowSamples || row < 0 || row >= canvas->height || canvas->image.size() < CanvasPixelCount(*canvas))
        return;
    if (canvas->lastRow < 0 && !canvas->prepared && canvas->darkCount == 0)
        PrepareCanvasCorrection(canvas);  // the first call
    if (row <= canvas->darkLastRow) {
        canvas->lastRow = row;
        if (row >= canvas->darkFirstRow)
            for (int x = r.m_left + 1; x <= r.m_right - 2; ++x) {
                canvas->darkSum += MedianOfThree(rowSamples[x - 1], rowSamples[x], rowSamples[x + 1]);
                ++canvas->darkCount;
            }
        if (row == canvas->darkLastRow)
            canvas->prepared = false;
        return;
    }
    if (row >= r.m_bottom)
        return;
    const int black = RowBlackByRegression(canvas, rowSamples, row);
    if (row >= r.m_top) {
        const bool dark = canvas->darkRow.size() >= std::size_t(w);
        const bool gain = canvas->gainFrame.size() >= CanvasPixelCount(*canvas);
        std::uint16_t* out = canvas->image.data() + std::size_t(row) * w;
        for (int x = r.m_left; x < r.m_right; ++x) {
            std::int64_t v = std::int64_t(rowSamples[x]) - black;
            if (dark)
                v -= (std::int64_t(canvas->darkRow[x]) * canvas->darkRowFactor) >> 12;
            if (v > 0 && gain)
                v = (v * canvas->gainFrame[std::size_t(row) * w + x]) >> 15;
            out[x] = std::uint16_t(std::clamp<std::int64_t>(v, 0, 65535));
        }
        // The first two image rows also stand for the border rows above them.
        if (row < r.m_top + 2)
            for (const int above : {row - 2, row - 4})
                if (above >= 0)
                    std::copy(out + r.m_left, out + r.m_right, canvas->image.data() + std::size_t(above) * w + r.m_left);
    }
    RepairHoles(canvas, row - 2);
    FilterRow(canvas, row - 3);
    canvas->lastRow = row;
}

const std::uint16_t* CanvasOutputRow(const SensorCanvas* canvas, int row) {
    const int w = canvas->width;
    if (canvas->outputRing.size() < std::size_t(w) * 2 || row < 0 || row < canvas->lastRow - 4 || row > canvas->lastRow - 3)
        return nullptr;
    return canvas->outputRing.data() + std::size_t(row & 1) * w;
}
