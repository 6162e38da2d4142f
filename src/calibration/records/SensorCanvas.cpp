#include "calibration/records/SensorCanvas.h"
#include "kernels/Median4.h"

#include <algorithm>

namespace {

int MirrorCoordinate(int c, int start, int end) {
    if (c < start)
        return start + ((c ^ start) & 1);
    if (c >= end)
        return end + ((c ^ end) & 1) - 2;
    return c;
}

} // namespace

void InitCanvasLayout(SensorCanvas* canvas) {
    *canvas = SensorCanvas{};
    canvas->width = 3888;
    canvas->height = 2596;
    canvas->imageRect = CXRect(8, 8, 3884, 2592);
    canvas->validRect = CXRect(4, 4, 3888, 2596);
    canvas->areas[0].rect = CXRect(8, 0, 3884, 4);
    canvas->areas[1].rect = CXRect(0, 8, 4, 2592);
    canvas->areaCount = 2;
    canvas->image.assign(std::size_t(canvas->width) * canvas->height, 0);
}

void FreeCanvas(SensorCanvas* canvas) { *canvas = SensorCanvas{}; }

std::uint16_t MirroredPixel(int column, int row, const SensorCanvas* canvas) {
    const CXRect& r = canvas->imageRect;
    const int x = MirrorCoordinate(column, r.m_left, r.m_right);
    const int y = MirrorCoordinate(row, r.m_top, r.m_bottom);
    return canvas->image[std::size_t(y) * canvas->width + x];
}

bool IsSoundPixel(int row, int column, const SensorCanvas* canvas) {
    const CXRect& v = canvas->validRect;
    return column >= v.m_left && column < v.m_right && row >= v.m_top && row < v.m_bottom &&
           column >= 0 && column < canvas->width && row >= 0 && row < canvas->height &&
           canvas->image[std::size_t(row) * canvas->width + column] >= 4096;
}

bool MarkHoles(std::uint16_t* image, const SensorCanvas* canvas, bool enable) {
    if (!enable)
        return true;
    const CXRect& r = canvas->imageRect;
    const int w = canvas->width;
    // Soundness is judged on the values before any hole is replaced by its flags: a canvas of
    // the same layout that holds a copy of them.
    SensorCanvas judged;
    judged.width = w;
    judged.height = canvas->height;
    judged.validRect = canvas->validRect;
    judged.image.assign(image, image + std::size_t(w) * canvas->height);
    const std::vector<std::uint16_t>& before = judged.image;
    const auto sound = [&judged](int x, int y) { return IsSoundPixel(y, x, &judged); };
    bool ok = true;
    for (int y = r.m_top; y < r.m_bottom; ++y)
        for (int x = r.m_left; x < r.m_right; ++x) {
            if (before[std::size_t(y) * w + x] >= 4096)
                continue;
            std::uint16_t flags = 0;
            int straight = 0;
            const struct {
                int dx, dy;
                std::uint16_t bit;
            } direct[4] = {{0, -2, 0x002}, {0, 2, 0x400}, {-2, 0, 0x020}, {2, 0, 0x040}},
              diagonal[4] = {{-2, -2, 0x001}, {2, -2, 0x004}, {-2, 2, 0x200}, {2, 2, 0x800}};
            for (const auto& d : direct)
                if (sound(x + d.dx, y + d.dy)) {
                    flags |= d.bit;
                    ++straight;
                }
            if (straight < 2)
                for (const auto& d : diagonal)
                    if (sound(x + d.dx, y + d.dy))
                        flags |= d.bit;
            if (flags == 0)
                ok = false;
            image[std::size_t(y) * w + x] = flags;
        }
    return ok;
}

void PrepareCanvasCorrection(SensorCanvas* canvas) {
    const CXRect& image = canvas->imageRect;
    for (int i = 0; i < canvas->areaCount; ++i) {
        const CXRect& a = canvas->areas[i].rect;
        const bool horizontal = a.m_right - a.m_left > a.m_bottom - a.m_top;
        if (horizontal && a.m_bottom <= image.m_top) {
            canvas->darkFirstRow = a.m_top;
            canvas->darkLastRow = a.m_bottom - 1;
        } else if (!horizontal && (a.m_right <= image.m_left || a.m_left >= image.m_right)) {
            canvas->overscanFirst = a.m_left;
            canvas->overscanLast = a.m_right - 1;
        }
    }
    canvas->darkSum = 0;
    canvas->darkCount = 0;
    canvas->constant34 = 34;
    canvas->prepared = true;
}

std::uint16_t RowBlackByRegression(SensorCanvas* canvas, const std::uint16_t* rowSamples, int row) {
    const int top = canvas->imageRect.m_top;
    double weight = 0;
    double slope = 0;
    if (row < top) {
        canvas->sumCount = 0;
        canvas->sumRow = canvas->sumLevel = canvas->sumRowLevel = canvas->sumRow2 = canvas->sumLevel2 = 0;
    } else {
        double level = 0;
        int n = 0;
        for (int c = canvas->overscanFirst + 1; c < canvas->overscanLast; ++c, ++n)
            level += MedianOfThree(rowSamples[c - 1], rowSamples[c], rowSamples[c + 1]);
        level = n > 0 ? level / n : 0;
        ++canvas->sumCount;
        canvas->sumRow += row;
        canvas->sumLevel += level;
        canvas->sumRowLevel += double(row) * level;
        canvas->sumRow2 += double(row) * row;
        canvas->sumLevel2 += level * level;
        const int rows = row - top;
        weight = rows <= 100 ? 0.0 : rows > 300 ? 1.0 : (rows - 100) / 200.0;
        const double n2 = canvas->sumCount;
        const double denominator = canvas->sumRow2 - canvas->sumRow * canvas->sumRow / n2;
        if (canvas->sumCount > 1 && denominator != 0)
            slope = (canvas->sumRowLevel - canvas->sumRow * canvas->sumLevel / n2) / denominator;
    }
    canvas->lastRow = row;
    const double dark = canvas->darkCount > 0 ? canvas->darkSum / canvas->darkCount : 0.0;
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(dark + slope * row * weight));
}

int BayerIndexA(int k) { return k == 1 ? 0 : k == 2 ? 3 : k == 3 ? 2 : 1; }
int BayerIndexB(int k) { return k == 1 ? 3 : k == 2 ? 0 : k == 3 ? 1 : 2; }
