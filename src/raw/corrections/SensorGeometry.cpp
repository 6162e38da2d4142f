#include "raw/corrections/SensorGeometry.h"

#include <algorithm>
#include <cstring>

#include "settings/SetupListHandler.h"

namespace {

// One area of a fixed table: rows [r0, r1), columns [c0, c1).
struct AreaRange {
    int area, r0, r1, c0, c1;
};

void SetArea(SensorGeometry* g, const AreaRange& a) { SetSensorArea(g, a.area, a.c1, a.r0, a.c0, a.r1); }

void SetLayout(SensorGeometry* g, int w, int h, int top, int left, int bottom, int right) {
    g->width = w;
    g->height = h;
    g->top = top;
    g->left = left;
    g->bottom = bottom;
    g->right = right;
}

void SetBands(SensorGeometry* g, std::array<std::int32_t, 6> rows, std::array<std::int32_t, 6> columns) {
    g->rowBands = rows;
    g->columnBands = columns;
    g->compactHeight = rows[1] - rows[0] + rows[3] - rows[2] + rows[5] - rows[4];
    g->compactWidth = columns[1] - columns[0] + columns[3] - columns[2] + columns[5] - columns[4];
}

void SetReference(SensorGeometry* g) {
    g->refWidth = g->width;
    g->refHeight = g->height;
    g->refTop = g->top;
    g->refLeft = g->left;
    g->refBottom = g->bottom;
    g->refRight = g->right;
}

// Types 4 and 6 on the later body; `h` is the readout height.
double BuildLaterBody(SensorGeometry* g, int h) {
    SetLayout(g, 4192, h, 21, 34, 41, 60);
    g->areaFlags = 0x73EF;
    SetBands(g, {16, 19, 21, h - 41, h - 39, h - 38}, {30, 32, 34, 4132, 4190, 4192});
    const int last = h - 41;  // end of the image rows
    const AreaRange areas[] = {
        {0, 2, 20, 34, 4132},           {1, 21, last, 15, 33},          {2, 21, last, 4133, 4140},
        {3, last + 1, last + 8, 34, 4132}, {5, h == 4160 ? 1865 : 2467, h == 4160 ? 2275 : 3010, 10, 11},
        {6, 30, last - 9, 4141, 4142},  {7, last + 9, last + 10, 43, 4123}, {8, 30, 80, 34, 4132},
        {9, last - 59, last - 9, 34, 4132}, {12, 21, last, 4133, 4140},  {13, 30, last - 9, 43, 4123},
        {14, 0, h, 4144, 4192},
    };
    for (const AreaRange& a : areas)
        SetArea(g, a);
    return 0.009;
}

// Type 4 on another body: `w`, `h` and the first image column `R` follow the reported width.
double BuildOtherBody4(SensorGeometry* g, int imageWidth) {
    const bool wide = imageWidth > 4137;
    const int w = wide ? imageWidth : 4131;
    const int h = wide ? 4130 : 4125;
    const int R = wide ? 37 : 35;
    SetLayout(g, w, h, 28, R, h - 4108, w - (R + 4080));
    g->areaFlags = 0x1FEF;
    g->orientationCode = 180;
    SetBands(g, {10, 16, 28, 4108, 4118, 4122}, {R - 13, R - 10, R, R + 4080, R + 4089, R + 4096});
    const AreaRange areas[] = {
        {0, 9, 18, R, R + 4080},           {1, 28, 4108, R - 29, R - 10},   {2, 28, 4108, R + 4090, R + 4097},
        {3, 4118, 4125, R, R + 4080},      {5, 1863, 2273, R - 33, R - 32}, {6, 28, 4108, R + 4098, R + 4099},
        {7, 4126, 4127, R, R + 4080},      {8, 28, 78, R, R + 4080},        {9, 4058, 4108, R, R + 4080},
        {10, 4141, 4166, R, R + 4080},     {11, 28, 4108, R + 4106, R + 4146}, {12, 28, 4108, R + 4092, R + 4096},
    };
    for (const AreaRange& a : areas)
        SetArea(g, a);
    return 0.009;
}

double BuildOtherBody6(SensorGeometry* g) {
    SetLayout(g, 4138, 5489, 28, 37, 21, 21);
    g->areaFlags = 0x1FEF;
    g->orientationCode = 270;
    SetBands(g, {10, 16, 28, 5468, 5478, 5482}, {24, 27, 37, 4117, 4126, 4133});
    const AreaRange areas[] = {
        {0, 9, 18, 37, 4117},       {1, 28, 5468, 8, 27},       {2, 28, 5468, 4127, 4134},
        {3, 5478, 5485, 37, 4117},  {5, 2465, 3007, 4, 5},      {6, 28, 5468, 4135, 4136},
        {7, 5486, 5487, 37, 4117},  {8, 28, 78, 37, 4117},      {9, 5418, 5468, 37, 4117},
        {10, 5501, 5526, 37, 4117}, {11, 28, 5468, 4143, 4183}, {12, 28, 5468, 4129, 4133},
    };
    for (const AreaRange& a : areas)
        SetArea(g, a);
    return 0.009;
}

double BuildType7(SensorGeometry* g) {
    SetLayout(g, 4012, 2684, 44, 60, 48, 68);
    g->areaFlags = 0x5FFF;
    SetBands(g, {0, 0, 44, 2636, 2636, 2636}, {0, 0, 60, 3944, 3944, 3944});
    const AreaRange areas[] = {
        {0, 2, 27, 64, 3940},       {1, 48, 2632, 20, 42},      {2, 48, 2632, 3960, 3982},
        {3, 2653, 2678, 64, 3940},  {4, 1290, 1390, 1952, 2052}, {5, 1210, 1468, 13, 14},
        {6, 48, 2632, 3988, 3989},  {7, 2679, 2680, 64, 3940},  {8, 48, 98, 64, 3940},
        {9, 2582, 2632, 64, 3940},  {10, 2681, 2684, 64, 3940}, {11, 48, 2632, 3992, 4012},
        {12, 48, 2632, 3960, 3982}, {14, 0, 2684, 3992, 4011},
    };
    for (const AreaRange& a : areas)
        SetArea(g, a);
    return 0.0068;
}

// Types 8 and 9: the two-half sensors; `w` and `h` the readout size.
double BuildTwoHalf(SensorGeometry* g, int w, int h) {
    SetLayout(g, w, h, 22, 49, 38, 383);
    g->areaFlags = 0x638F;
    const int rowEnd = h - 38;
    const int columnEnd = w - 383;
    SetBands(g, {0, 22, 22, rowEnd, rowEnd, rowEnd + 28}, {0, 49, 49, columnEnd, columnEnd, columnEnd + 49});
    const AreaRange areas[] = {
        {0, 5, 21, 49, columnEnd},           {1, 22, rowEnd, 26, 48},
        {2, 22, rowEnd, columnEnd + 1, columnEnd + 23}, {3, rowEnd + 5, rowEnd + 26, 49, columnEnd},
        {7, rowEnd + 27, rowEnd + 28, 49, columnEnd},   {8, 38, 88, 49, columnEnd},
        {9, rowEnd - 66, rowEnd - 16, 49, columnEnd},   {13, 38, rowEnd - 16, 65, columnEnd - 16},
        {14, 0, h, columnEnd + 49, w},
    };
    for (const AreaRange& a : areas)
        SetArea(g, a);
    g->columnMarkA = w == 6960 ? 3313 : 3673;
    g->columnMarkB = w == 6960 ? 3272 : 3632;
    return 0.0068;
}

// Types without a table take the frame's image rectangle.
double BuildFromFrame(SensorGeometry* g, int ccdType, const SensorFrameLayout& f) {
    SetLayout(g, f.width, f.height, f.top, f.left, f.bottom, f.right);
    const int rowEnd = f.height - f.bottom;
    const int columnEnd = f.width - f.right;
    SetBands(g, {0, f.top, f.top, rowEnd, rowEnd, f.height}, {0, f.left, f.left, columnEnd, columnEnd, f.width});
    g->columnMarkB = columnEnd - f.left;
    if (ccdType == 3) {
        g->areaFlags = 0x1F0F;
        const AreaRange areas[] = {
            {0, 0, f.top, f.left, columnEnd},        {3, rowEnd, f.height, f.left, columnEnd},
            {1, f.top, rowEnd, 0, f.left},           {2, f.top, rowEnd, columnEnd, f.width},
            {12, f.top, rowEnd, columnEnd, f.width}, {8, f.top, f.top + 50, f.left, columnEnd},
            {9, rowEnd - 50, rowEnd, f.left, columnEnd}, {10, 4140, 4166, 44, 4124},
            {11, 0, f.height - f.top - f.bottom, 0, 40},
        };
        for (const AreaRange& a : areas)
            SetArea(g, a);
        return 0.009;
    }
    g->areaFlags = 0x131F;
    const int L = f.left + 5;
    const int centreRow = f.top + (rowEnd - f.top) / 2;
    const int centreColumn = f.left + (columnEnd - f.left) / 2;
    const AreaRange areas[] = {
        {0, 0, f.top - 1, L, columnEnd - 5},          {3, rowEnd + 1, f.height, L, columnEnd - 5},
        {1, f.top + 1, rowEnd - 1, 0, columnEnd - 5}, {2, f.top + 1, rowEnd - 1, L, f.width},
        {12, f.top + 1, rowEnd - 1, L, f.width},
        {4, centreRow - 50, centreRow + 50, centreColumn - 50, centreColumn + 50},
        {8, f.top, f.top + 50, f.left, columnEnd},    {9, rowEnd - 50, rowEnd, f.left, columnEnd},
    };
    for (const AreaRange& a : areas)
        SetArea(g, a);
    return 0.012;
}

bool AreaDefined(const SensorGeometry& g, int area) {
    return area >= 0 && area < kSensorAreaCount && (g.areaFlags & (1u << area)) != 0;
}

// Position of a readout row or column in the compact layout, or -1 outside the bands.
int CompactPosition(const std::array<std::int32_t, 6>& bands, int position) {
    int offset = 0;
    for (int b = 0; b < 3; ++b) {
        const int start = bands[2 * b];
        const int end = bands[2 * b + 1];
        if (position >= start && position < end)
            return offset + position - start;
        offset += end - start;
    }
    return -1;
}

// The number of compact values that come from readout indices below `index`.
std::size_t CompactCountBefore(const SensorGeometry& g, std::size_t index) {
    const std::size_t width = static_cast<std::size_t>(g.refWidth);
    const int row = static_cast<int>(index / width);
    const int column = static_cast<int>(index % width);
    std::size_t rows = 0;
    bool inside = false;
    for (int b = 0; b < 3; ++b) {
        const int start = g.rowBands[2 * b];
        const int end = g.rowBands[2 * b + 1];
        if (row >= end)
            rows += static_cast<std::size_t>(end - start);
        else if (row >= start) {
            rows += static_cast<std::size_t>(row - start);
            inside = true;
        }
    }
    std::size_t count = rows * static_cast<std::size_t>(g.compactWidth);
    if (inside)
        for (int c = 0; c < 3; ++c) {
            const int start = g.columnBands[2 * c];
            const int end = g.columnBands[2 * c + 1];
            if (column > start)
                count += static_cast<std::size_t>(std::min(column, end) - start);
        }
    return count;
}

inline bool GetBit(const std::uint32_t* bits, std::size_t position) {
    return (bits[position >> 5] >> (31 - (position & 31))) & 1u;
}
inline void PutBit(std::uint32_t* bits, std::size_t position, bool value) {
    const std::uint32_t mask = 1u << (31 - (position & 31));
    bits[position >> 5] = value ? (bits[position >> 5] | mask) : (bits[position >> 5] & ~mask);
}

}  // namespace

void InitSensorGeometry(SensorGeometry* geometry) { ResetSensorGeometry(geometry); }

void ResetSensorGeometry(SensorGeometry* geometry) { *geometry = SensorGeometry{}; }

void FreeSensorAreas(SensorGeometry* geometry) {
    geometry->areas = {};
    geometry->areaFlags = 0;
}

void BuildSensorGeometryForType(SensorGeometry* g, int ccdType, bool laterBody, int imageWidth,
                                const SensorFrameLayout& frame) {
    ResetSensorGeometry(g);
    // Areas are stored against the size being built; the reference follows at the end.
    double pitch = 0;
    switch (ccdType) {
    case 4:
        pitch = laterBody ? BuildLaterBody(g, 4160) : BuildOtherBody4(g, imageWidth);
        break;
    case 6:
        pitch = laterBody ? BuildLaterBody(g, 5520) : BuildOtherBody6(g);
        break;
    case 7:
        pitch = BuildType7(g);
        break;
    case 8:
        pitch = BuildTwoHalf(g, 6960, 4964);
        break;
    case 9:
        pitch = BuildTwoHalf(g, 7680, 5504);
        break;
    default:
        pitch = BuildFromFrame(g, ccdType, frame);
        break;
    }
    SetReference(g);
    g->sizeMm[0] = (g->width - g->left - g->right) * pitch;
    g->sizeMm[1] = (g->height - g->top - g->bottom) * pitch;
    g->isType7or8 = IsType7or8(ccdType);
    g->isType8or9 = IsType8or9(ccdType);
}

void CopySensorGeometry(SensorGeometry* target, const SensorGeometry& source) {
    *target = source;
    for (int n = 0; n < kSensorAreaCount; ++n)
        if (!AreaDefined(source, n))
            target->areas[static_cast<std::size_t>(n)] = {};
}

void SetSensorArea(SensorGeometry* g, int area, int columnEnd, int rowStart, int columnStart, int rowEnd) {
    if (area == -1) {
        g->top = rowStart;
        g->left = columnStart;
        g->bottom = g->height - rowEnd;
        g->right = g->width - columnEnd;
        return;
    }
    if (!AreaDefined(*g, area))
        return;
    g->areas[static_cast<std::size_t>(area)] = {rowStart, columnStart, g->height - rowEnd, g->width - columnEnd};
}

void GetSensorAreaRect(const SensorGeometry& g, int area, int* rowStart, int* columnStart, int* rowEnd,
                       int* columnEnd, bool absolute) {
    if (area == 12 && !(g.areaFlags & 0x1000)) {
        for (int n = 0; n < 4; ++n)
            if (AreaDefined(g, n)) {
                area = n;
                break;
            }
    }
    if (!AreaDefined(g, area)) {
        *rowStart = g.top;
        *columnStart = g.left;
        *rowEnd = g.height - g.bottom;
        *columnEnd = g.width - g.right;
        return;
    }
    const SensorAreaMargins& a = g.areas[static_cast<std::size_t>(area)];
    *rowStart = a.top + g.top - g.refTop;
    *columnStart = a.left + g.left - g.refLeft;
    *rowEnd = g.refHeight - a.bottom + g.top - g.refTop;
    *columnEnd = g.refWidth - a.right + g.left - g.refLeft;
    if ((area == 10 || area == 11) && !absolute) {
        *rowEnd -= *rowStart;
        *columnEnd -= *columnStart;
        *rowStart = 0;
        *columnStart = 0;
    }
}

std::int64_t GetAreaPixelCount(const SensorGeometry& g, int area) {
    if (!AreaDefined(g, area))
        return static_cast<std::int64_t>(g.width) * g.height;
    const SensorAreaMargins& a = g.areas[static_cast<std::size_t>(area)];
    return static_cast<std::int64_t>(g.width - a.right - a.left) * (g.height - a.bottom - a.top);
}

int GetActiveWidth(const SensorGeometry& g) { return g.width - g.right - g.left; }
int GetActiveHeight(const SensorGeometry& g) { return g.height - g.bottom - g.top; }
std::int64_t GetCompactPixelCount(const SensorGeometry& g) {
    return static_cast<std::int64_t>(g.compactWidth) * g.compactHeight;
}
double GetMmPerColumn(const SensorGeometry& g) { return g.sizeMm[0] / g.width; }
double GetMmPerRow(const SensorGeometry& g) { return g.sizeMm[1] / g.height; }

bool IsInActiveArea(std::int64_t pixelIndex, const SensorGeometry& g) {
    if (g.width <= 0 || pixelIndex < 0)
        return false;
    const std::int64_t column = pixelIndex % g.width;
    const std::int64_t row = pixelIndex / g.width;
    return column >= g.left && column < g.width - g.right && row >= g.top && row < g.height - g.bottom;
}

bool IsInBorderBand(int row, const SensorGeometry& g, int column) {
    if (!(g.areaFlags & 0x2000))
        return false;
    const SensorAreaMargins& inner = g.areas[13];
    return (column >= g.left && column < inner.left) ||
           (column >= g.width - inner.right && column < g.width - g.right) ||
           (row >= g.top && row < inner.top) || (row >= g.height - inner.bottom && row < g.height - g.bottom);
}

void UseCompactLayout(SensorGeometry* g) {
    g->width = g->compactWidth;
    g->height = g->compactHeight;
    g->top = g->rowBands[1] - g->rowBands[0];
    g->left = g->columnBands[1] - g->columnBands[0];
    g->bottom = g->rowBands[5] - g->rowBands[4];
    g->right = g->columnBands[5] - g->columnBands[4];
}

void UseReadoutLayout(SensorGeometry* g) {
    g->width = g->refWidth;
    g->height = g->refHeight;
    g->top = g->refTop;
    g->left = g->refLeft;
    g->bottom = g->refBottom;
    g->right = g->refRight;
}

void CompactBitmap(const SensorGeometry& g, std::uint32_t* bits, int wordsPerRow) {
    const std::size_t stride = static_cast<std::size_t>(wordsPerRow) * 32;
    // Every compact position lies at or before its source, so a forward pass never reads a
    // bit it has already overwritten.
    std::size_t compactRow = 0;
    for (int b = 0; b < 3; ++b)
        for (int row = g.rowBands[2 * b]; row < g.rowBands[2 * b + 1]; ++row, ++compactRow) {
            std::size_t out = compactRow * stride;
            for (int c = 0; c < 3; ++c)
                for (int column = g.columnBands[2 * c]; column < g.columnBands[2 * c + 1]; ++column)
                    PutBit(bits, out++, GetBit(bits, static_cast<std::size_t>(row) * stride + column));
            for (; out < (compactRow + 1) * stride; ++out)
                PutBit(bits, out, false);
        }
    const std::size_t used = compactRow * static_cast<std::size_t>(wordsPerRow);
    const std::size_t total = static_cast<std::size_t>(g.refHeight) * wordsPerRow;
    if (total > used)
        std::memset(bits + used, 0, (total - used) * sizeof(std::uint32_t));
}

void ExpandBitmap(const SensorGeometry& g, std::uint32_t* bits, int wordsPerRow) {
    const std::size_t stride = static_cast<std::size_t>(wordsPerRow) * 32;
    // Backwards: every source lies at or before its readout position.
    for (int row = g.refHeight - 1; row >= 0; --row) {
        const int compactRow = CompactPosition(g.rowBands, row);
        for (int column = static_cast<int>(stride) - 1; column >= 0; --column) {
            const std::size_t at = static_cast<std::size_t>(row) * stride + column;
            const int compactColumn = column < g.refWidth ? CompactPosition(g.columnBands, column) : -1;
            const bool value = compactRow >= 0 && compactColumn >= 0 &&
                               GetBit(bits, static_cast<std::size_t>(compactRow) * stride + compactColumn);
            PutBit(bits, at, value);
        }
    }
}

std::size_t CompactPixels(SensorGeometry* g, std::uint16_t* values, std::size_t firstIndex, std::size_t endIndex) {
    const std::size_t width = static_cast<std::size_t>(g->refWidth);
    if (width == 0)
        return 0;
    for (std::size_t index = firstIndex; index < endIndex;) {
        const std::size_t row = index / width;
        const std::size_t column = index % width;
        const std::size_t rowEnd = std::min(endIndex, (row + 1) * width);
        const int compactRow = CompactPosition(g->rowBands, static_cast<int>(row));
        if (compactRow >= 0) {
            std::size_t out = static_cast<std::size_t>(compactRow) * g->compactWidth;
            for (int c = 0; c < 3; ++c) {
                const std::size_t start = static_cast<std::size_t>(g->columnBands[2 * c]);
                const std::size_t end = static_cast<std::size_t>(g->columnBands[2 * c + 1]);
                const std::size_t from = std::max(start, column);
                const std::size_t to = std::min(end, rowEnd - row * width);
                if (from < to) {
                    std::memmove(values + out + (from - start), values + row * width + from,
                                 (to - from) * sizeof(std::uint16_t));
                }
                out += end - start;
            }
        }
        index = rowEnd;
    }
    if (endIndex >= static_cast<std::size_t>(g->rowBands[5]) * width && g->width == g->refWidth &&
        g->height == g->refHeight)
        UseCompactLayout(g);
    return CompactCountBefore(*g, endIndex);
}

int GetStitchColumn(int ccdType) { return ccdType == 8 ? 3271 : ccdType == 9 ? 3631 : -1; }
int GetInnerRowStart(int ccdType) {
    return (ccdType == 4 || ccdType == 6) ? 30 : IsType8or9(ccdType) ? 38 : -1;
}
int GetInnerColumnStart(int ccdType) {
    return (ccdType == 4 || ccdType == 6) ? 44 : IsType8or9(ccdType) ? 66 : -1;
}

std::uint16_t CountSetupMenuLines(CSetupListHandler* handler, bool listedOnly, std::int16_t sortGroup) {
    return handler != nullptr ? static_cast<std::uint16_t>(handler->CountMenuItems(listedOnly, sortGroup)) : 0;
}
