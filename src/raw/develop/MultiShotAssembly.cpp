#include "raw/develop/MultiShotAssembly.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "kernels/BitMap32Buffer.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotPlacement.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr int kChunkRows = 512;
constexpr int kColumnDefectRows = 11;
constexpr int kRepairRings = 3;

// 0 red, 1 green, 2 blue of a sensor sample.
int ColourAt(int row, int column) {
    if ((row + column) & 1)
        return 1;
    return (row & 1) ? 2 : 0;
}

bool Bypass() {
    const CCameraPreferences* p = GetCameraPreferences();
    return p != nullptr && p->fSkipRawCorrections;
}

bool IsMoved(std::int32_t o, std::int32_t n, std::int32_t threshold) {
    const std::int64_t difference = std::abs(n - o);
    return (o > 1000 && n > 1000 && static_cast<std::int64_t>(o) * threshold < difference * 100) ||
           (o > 400 && n > 400 && static_cast<std::int64_t>(o) * threshold < difference * 50);
}

// Every raw sample scaled by level 0 / level k of its colour; a level of 0 leaves its colour.
void ScaleToFirstShot(CRawShotImage& image, int k) {
    const std::int32_t* first = image.GetShotSums(0);
    const std::int32_t* sums = image.GetShotSums(k);
    std::uint16_t* frame = image.GetBuffer(CRawShotImage::eRawFrame, 0);
    if (first == nullptr || sums == nullptr || frame == nullptr)
        return;
    double factor[3];
    for (int c = 0; c < 3; ++c)
        factor[c] = sums[c] > 0 ? static_cast<double>(first[c]) / sums[c] : 1.0;
    const int width = image.GetWidth();
    for (int r = 0; r < image.GetHeight(); ++r) {
        std::uint16_t* row = frame + static_cast<std::size_t>(r) * width;
        for (int j = 0; j < width; ++j)
            row[j] = static_cast<std::uint16_t>(std::min(row[j] * factor[ColourAt(r, j)], 65535.0));
    }
}

// Rows [start, end) of shot k through the stored offset table.
void PlaceThroughTable(CRawShotImage& image, int k, int start, int end) {
    const bool sixteen = image.GetShotMode() == 16;
    const int developedWidth = image.GetDevelopedWidth();
    const std::int64_t pixels = static_cast<std::int64_t>(developedWidth) * image.GetDevelopedHeight();
    const int step = sixteen ? 2 : 1;
    const std::int64_t stride = static_cast<std::int64_t>(developedWidth) * step;
    std::uint16_t* developed = image.GetBuffer(CRawShotImage::eDeveloped, 0);
    const std::uint16_t* frame = image.GetBuffer(CRawShotImage::eRawFrame, 0);
    const int left = image.GetLeftMargin();
    const int endColumn = image.GetWidth() - image.GetRightMargin();
    for (int i = start; i < end; ++i) {
        const std::int64_t base = image.GetShotOrigin(k) + (i - image.GetTopMargin()) * stride;
        const std::uint16_t* row = frame + static_cast<std::size_t>(i) * image.GetWidth();
        for (int j = left; j < endColumn; ++j) {
            const std::int64_t pixel = base + static_cast<std::int64_t>(j - left) * step;
            if (pixel < 0)
                continue;
            if (pixel >= pixels)
                break;
            developed[3 * pixel + ColourAt(i, j)] = row[j];
        }
    }
    if (k != image.GetShotMode() - 1)
        return;
    // The last shot: the outer pixels of every developed row from their inner neighbours.
    const int ends = sixteen ? 2 : 1;
    for (int r = 0; r < image.GetDevelopedHeight() && developedWidth > 2 * ends; ++r) {
        std::uint16_t* row = developed + 3 * static_cast<std::size_t>(r) * developedWidth;
        for (int e = ends - 1; e >= 0; --e) {
            std::copy_n(row + 3 * (e + 1), 3, row + 3 * e);
            std::copy_n(row + 3 * (developedWidth - e - 2), 3, row + 3 * (developedWidth - e - 1));
        }
    }
}

// Rows [start, end) of shot k by the fixed rules of its position in the quadrant.
void PlaceByRule(CRawShotImage& image, int k, int start, int end) {
    const bool sixteen = image.GetShotMode() == 16;
    const int quadrant = k / 4;
    const int rowOffset = sixteen && (quadrant == 0 || quadrant == 2) ? 1 : 0;
    const int columnOffset = sixteen && (quadrant == 2 || quadrant == 3) ? 1 : 0;
    const int scale = sixteen ? 2 : 1;
    const int developedWidth = image.GetDevelopedWidth();
    const int developedHeight = image.GetDevelopedHeight();
    const int top = image.GetTopMargin();
    const int left = image.GetLeftMargin();
    const int endRow = image.GetHeight() - image.GetBottomMargin();
    const int endColumn = image.GetWidth() - image.GetRightMargin();
    const int rule = k % 4;
    const std::int32_t threshold = image.GetMovementThreshold();
    std::int32_t moved = 0;
    for (int i = start; i < end; ++i) {
        const int developedRow = scale * (i - top) + rowOffset;
        if (developedRow < 0 || developedRow >= developedHeight)
            continue;
        std::uint16_t* out = image.GetBuffer(CRawShotImage::eDeveloped, developedRow);
        const int sourceRow = rule == 1 || rule == 3 ? i + 1 : i;
        // Rule 1 reads the row below even when it is a margin row; rule 3 past the active
        // rows (and a row below the frame) takes the developed row above instead.
        if ((rule == 3 && sourceRow >= endRow) || sourceRow >= image.GetHeight()) {
            const int above = developedRow - scale;
            if (above >= 0)
                std::copy_n(image.GetBuffer(CRawShotImage::eDeveloped, above), 3 * developedWidth, out);
            continue;
        }
        const std::uint16_t* row = image.GetBuffer(CRawShotImage::eRawFrame, sourceRow);
        for (int j = left; j < endColumn; ++j) {
            const int sourceColumn = rule >= 2 ? j - 1 : j;
            const int x = scale * (j - left) + columnOffset;
            if (sourceColumn < 0 || x >= developedWidth)
                continue;
            const int colour = ColourAt(sourceRow, sourceColumn);
            const std::uint16_t v = row[sourceColumn];
            std::uint16_t& slot = out[3 * x + colour];
            if (rule >= 2 && colour == 1) {
                if (IsMoved(slot, v, threshold))
                    ++moved;
                slot = static_cast<std::uint16_t>((v + slot + 1) / 2);
            } else {
                slot = v;
            }
        }
        if (rule == 3) {
            const int x = columnOffset;
            if (x + scale < developedWidth)
                std::copy_n(out + 3 * (x + scale), 3, out + 3 * x);
        }
    }
    image.SetMovementCount(image.GetMovementCount() + moved);
}

} // namespace

bool IsColumnDeadInGainMap(const CRawShotImage& image, int column) {
    const int width = image.GetWidth();
    if (width <= 0 || image.GetBuffer(CRawShotImage::eGainMap, 0) == nullptr)
        return false;
    column = std::clamp(column, 0, width - 1);
    for (int r = 0; r < std::min(4, image.GetHeight()); ++r)
        if (image.GetBuffer(CRawShotImage::eGainMap, r)[column] != 0)
            return false;
    return true;
}

bool IsSampleUnreliable(int level, const CRawShotImage& image, int column, int row) {
    if (column < 0 || row < 0 || column >= image.GetWidth() || row >= image.GetHeight())
        return false;
    if (const std::uint16_t* gain = image.GetBuffer(CRawShotImage::eGainMap, row); gain && gain[column] <= 4095)
        return true;
    const std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, row);
    if (dark == nullptr)
        return false;
    int limit = std::max((1000 - 2 * level) / 3 + 2500, 1200);
    if (level > 15000)
        limit = 500;
    const int value = static_cast<std::int16_t>(dark[column]);
    return value < -limit || value > limit;
}

bool NextDefect(const CRawShotImage& image, int& column, int& row) {
    const int width = image.GetWidth();
    int r = row;
    int c = column + 1;
    if (r < 0) {
        r = 0;
        c = 0;
    }
    while (r < image.GetHeight()) {
        const std::uint16_t* bits = image.GetBuffer(CRawShotImage::eDefectMap, r);
        while (c < width) {
            const std::uint16_t word = bits[c / 16];
            if (word == 0 || (word & (0xFFFFu >> (c % 16))) == 0) {
                c = (c / 16 + 1) * 16;
                continue;
            }
            if (word & (0x8000u >> (c % 16))) {
                column = c;
                row = r;
                return true;
            }
            ++c;
        }
        ++r;
        c = 0;
    }
    return false;
}

void GetDefectBox(const CRawShotImage& image, int column, int row, int& firstColumn, int& endColumn, int& firstRow,
                  int& endRow) {
    const int dx = column - image.GetLeftMargin();
    const int dy = row - image.GetTopMargin();
    if (image.GetShotMode() == 16) {
        firstColumn = 2 * dx;
        endColumn = 2 * dx + 4;
        firstRow = 2 * dy - 2;
        endRow = 2 * dy + 2;
    } else {
        firstColumn = dx;
        endColumn = dx + 2;
        firstRow = dy - 1;
        endRow = dy + 1;
    }
}

bool IsMultiShotPixelDefective(int channel, const CRawShotImage& image, int a, int b) {
    const int l = image.GetLeftMargin();
    const int t = image.GetTopMargin();
    const int mode = image.GetShotMode();
    auto bit = [&](int row, int column) { return column >= 0 && image.IsDefective(row, column); };
    if (mode != 4 && mode != 16)
        return bit(b + t, a + l);
    if (((l | t) & 1) == 0) {
        const int n = mode == 16 ? 4 : 2;
        const int h = n / 2;
        switch (channel) {
        case 0:
            return bit(t + 2 * ((b + h) / n), l + 2 * (a / n));
        case 2:
            return bit(t + 2 * (b / n) + 1, l + 2 * ((a - h) / n) + 1);
        default:
            return bit(t + 2 * ((b + h) / n), l + 2 * ((a - h) / n) + 1) || bit(t + 2 * (b / n) + 1, l + 2 * (a / n));
        }
    }
    const int d = mode == 16 ? b / 2 + t + 1 : b + t + 1;
    const int e = mode == 16 ? l + a / 2 : l + a;
    const int evenD = (d + 1) & ~1;
    switch (channel) {
    case 0:
        return bit(evenD, e & ~1);
    case 2:
        return bit(d | 1, ((e + 1) & ~1) - 1);
    default:
        return bit(evenD, ((e + 1) & ~1) - 1) || bit(d | 1, e & ~1);
    }
}

void AssembleShot(CRawShotImage& image, int index, bool allRows) {
    if (image.GetBuffer(CRawShotImage::eDeveloped, 0) == nullptr ||
        image.GetBuffer(CRawShotImage::eRawFrame, 0) == nullptr)
        return;
    const int top = image.GetTopMargin();
    const int endRow = image.GetHeight() - image.GetBottomMargin();
    int start = image.GetRowsAssembled();
    if (allRows || start == 0) {
        if (index > 0 && !Bypass())
            ScaleToFirstShot(image, index);
        const CCameraPreferences* p = GetCameraPreferences();
        if (p != nullptr && p->fStampShotIndex)
            for (int r = top; r < std::min(top + 4, image.GetHeight()); ++r)
                for (int c = image.GetLeftMargin(); c < std::min(image.GetLeftMargin() + 4, image.GetWidth()); ++c)
                    image.GetBuffer(CRawShotImage::eRawFrame, r)[c] = static_cast<std::uint16_t>(index * 257);
        start = top;
    }
    const int end = allRows ? endRow : std::min(endRow, start + kChunkRows);
    if (image.HasShotOffsetTable(image.GetShotMode()))
        PlaceThroughTable(image, index, start, end);
    else
        PlaceByRule(image, index, start, end);
    image.SetRowsAssembled(end);
}

bool PrepareShotAssembly(CRawShotImage& image) {
    if (CRawShotImage::ShotHandler handler = image.GetExternalShotHandler()) {
        handler(0, image.GetExternalShotHandlerValue());
        return true;
    }
    const int k = image.GetShotIndex();
    const int mode = image.GetShotMode();
    if (k == 0) {
        if (CBitMap32Buffer* mask = image.GetClippingMask()) {
            mask->Resize(image.GetDevelopedWidth(), image.GetDevelopedHeight(), true);
            mask->Clear();
        }
        if (mode != 4 && mode != 16)
            return true;
        image.SetMultiShotComposite(nullptr);
        auto composite = std::make_unique<CMultiShotComposite>(mode == 4 ? 1 : 2, true, false);
        const int width = image.GetDevelopedWidth(0, true);
        composite->AttachImage(image.GetBuffer(CRawShotImage::eDeveloped, 0), width, 3 * width,
                               image.GetDevelopedHeight(0, true));
        image.SetMultiShotComposite(std::move(composite));
        return true;
    }
    if (mode != 4 && mode != 16)
        return true;
    if (CMultiShotComposite* composite = image.GetMultiShotComposite()) {
        PlaceShot(*composite, image, image.GetShotSums(k - 1), nullptr, 1, nullptr);
        return true;
    }
    AssembleShot(image, k - 1, false);
    return image.GetRowsAssembled() >= image.GetHeight() - image.GetBottomMargin();
}

void RepairMultiShotDefects(CRawShotImage& image) {
    const int mode = image.GetShotMode();
    std::uint16_t* developed = image.GetBuffer(CRawShotImage::eDeveloped, 0);
    if ((mode != 4 && mode != 16) || developed == nullptr)
        return;
    const int width = image.GetDevelopedWidth();
    const int height = image.GetDevelopedHeight();
    const int top = image.GetTopMargin();
    const int left = image.GetLeftMargin();
    const int endRow = image.GetHeight() - image.GetBottomMargin();
    const int endColumn = image.GetWidth() - image.GetRightMargin();
    auto pixelAt = [&](int x, int y) { return developed + 3 * (static_cast<std::size_t>(y) * width + x); };
    auto clean = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && !IsMultiShotPixelDefective(0, image, x, y) &&
               !IsMultiShotPixelDefective(1, image, x, y) && !IsMultiShotPixelDefective(2, image, x, y);
    };
    int column = -1, row = -1;
    while (NextDefect(image, column, row)) {
        if (row < top || row >= endRow || column < left || column >= endColumn)
            continue;
        int x0, x1, y0, y1;
        GetDefectBox(image, column, row, x0, x1, y0, y1);
        bool columnDefect = true;
        for (int r = row + 1; r <= row + kColumnDefectRows && r < endRow && columnDefect; ++r)
            columnDefect = image.IsDefective(r, column);
        double all[3] = {}, sideSum[2][3] = {};
        int count = 0, sideCount[2] = {};
        for (int n = 1; n <= kRepairRings && count == 0; ++n) {
            for (int y = y0 - n; y < y1 + n; ++y)
                for (int x = x0 - n; x < x1 + n; ++x) {
                    const bool ring = y == y0 - n || y == y1 + n - 1 || x == x0 - n || x == x1 + n - 1;
                    if (!ring || !clean(x, y))
                        continue;
                    const std::uint16_t* p = pixelAt(x, y);
                    for (int c = 0; c < 3; ++c)
                        all[c] += p[c];
                    ++count;
                    const int side = x == x0 - n ? 0 : x == x1 + n - 1 ? 1 : -1;
                    if (columnDefect && side >= 0) {
                        for (int c = 0; c < 3; ++c)
                            sideSum[side][c] += p[c];
                        ++sideCount[side];
                    }
                }
        }
        if (count == 0 || all[0] == 0 || all[1] == 0 || all[2] == 0)
            continue;
        double mean[3], sideMean[2][3];
        for (int c = 0; c < 3; ++c) {
            mean[c] = all[c] / count;
            for (int s = 0; s < 2; ++s)
                sideMean[s][c] = sideCount[s] ? sideSum[s][c] / sideCount[s] : 0.0;
        }
        if (columnDefect)
            for (int s = 0; s < 2; ++s)
                if (sideCount[s] == 0 || sideMean[s][0] == 0 || sideMean[s][1] == 0 || sideMean[s][2] == 0)
                    columnDefect = false;
        const int c = ColourAt(row, column);
        const int o1 = c == 1 ? 0 : 1;
        const int o2 = c == 2 ? 0 : 2;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
                std::uint16_t* p = pixelAt(x, y);
                const int reference = !IsMultiShotPixelDefective(o1, image, x, y)   ? o1
                                      : !IsMultiShotPixelDefective(o2, image, x, y) ? o2
                                                                                    : -1;
                if (reference < 0)
                    continue;
                const double* m = mean;
                if (columnDefect)
                    m = std::abs(sideMean[0][reference] - p[reference]) <= std::abs(sideMean[1][reference] - p[reference])
                            ? sideMean[0]
                            : sideMean[1];
                p[c] = static_cast<std::uint16_t>(std::min(p[reference] * m[c] / m[reference], 65535.0));
            }
    }
}

void DevelopedToMosaic(CRawShotImage& image) {
    std::uint16_t* frame = image.GetBuffer(CRawShotImage::eRawFrame, 0);
    if (frame == nullptr || image.GetBuffer(CRawShotImage::eDeveloped, 0) == nullptr)
        return;
    const bool sixteen = image.GetShotMode() == 16;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const int top = image.GetTopMargin();
    const int left = image.GetLeftMargin();
    const int endRow = height - image.GetBottomMargin();
    const int endColumn = width - image.GetRightMargin();
    auto at = [&](int r, int c) -> std::uint16_t& { return frame[static_cast<std::size_t>(r) * width + c]; };
    for (int i = top; i < endRow; ++i) {
        const std::uint16_t* developed =
            image.GetBuffer(CRawShotImage::eDeveloped, sixteen ? 2 * (i - top) + 1 : i - top);
        for (int j = left; j < endColumn; ++j) {
            const int x = sixteen ? 2 * (j - left) : j - left;
            at(i, j) = developed[3 * x + ColourAt(i, j)];
        }
    }
    for (int i = top; i < endRow; ++i) {
        for (int j = endColumn; j < width; ++j)
            if (j - 2 >= 0)
                at(i, j) = at(i, j - 2);
        for (int j = left - 1; j >= 0; --j)
            if (j + 2 < width)
                at(i, j) = at(i, j + 2);
    }
    for (int i = endRow; i < height; ++i)
        if (i - 2 >= 0)
            std::copy_n(&at(i - 2, 0), width, &at(i, 0));
    for (int i = top - 1; i >= 0; --i)
        if (i + 2 < height)
            std::copy_n(&at(i + 2, 0), width, &at(i, 0));
}
