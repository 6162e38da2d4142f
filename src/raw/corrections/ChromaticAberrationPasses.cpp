// The resampling passes of CCorrectChromaticAberration: each output sample of a channel is
// interpolated, with a cubic through sixteen samples of its own colour, at the source
// position its displacement polynomial gives; the uncorrected rows come from a rolling line
// window that runs ahead of the writes, so the buffer is corrected in place.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "noise/RollBuffer2.h"
#include "pipeline/XRect.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "raw/corrections/LensInfo.h"
#include "settings/DebugManager.h"

namespace {

// The window replicates at least this many pixels beyond each side of an RGB row, so that
// the source grid of a column at the edge stays inside it.
constexpr int kMinimumRgbPad = 4;
// Debug value whose setting above 10 marks the neighbourhood of the optical centre.
constexpr int kCentreMarkDebugValue = 35;
constexpr std::uint16_t kCentreMark = 65500;
constexpr double kCentreMarkRadius = 100.0;

// One row of blocks: what the kernel reads and where it writes.
struct SBlockRow {
    std::uint16_t* out;
    std::uint16_t* const* window; // window[k]: buffer row (y - top) + k, first real sample
    int windowMin, windowMax;     // valid k
    int y, xStart, xEnd, rowEnd;
    int bufferLeft, bufferTop, rowLength;
    int columnMin, columnMax; // image columns the window holds (replicated ones included)
    int sampleOffset;
    double cx, cy;
    const double* k;
    const double* w; // cubic weights 1/6, 1/3, 1/2
    bool markCentre;
};

// The cubic through four equally spaced samples, P1 at t = 0 and P2 at t = 1.
struct SCubic {
    double a0, a1, a2, a3;
    double At(double t) const { return a0 + t * (a1 + t * (a2 + t * a3)); }
};

inline SCubic MakeCubic(double p0, double p1, double p2, double p3, const double* w) {
    return {p1, p2 - p3 * w[0] - p1 * w[2] - p0 * w[1], (p0 + p2) * w[2] - p1, (p3 - p0) * w[0] + (p1 - p2) * w[2]};
}

// Source grid column: five samples of one colour down the column and the vertical cubics
// of the two output rows of a block (rows 0-3 and 1-4).
struct SGridColumn {
    double p[5];
    SCubic rows[2];
};

// G: image columns and rows between samples of one colour (1 RGB, 2 mosaic); S: samples per
// image column in the buffer (3 RGB, 1 mosaic).
template <int G, int S>
void ResampleBlocks(const SBlockRow& b) {
    const double dy = b.y - b.cy;
    const double dy2 = dy * dy;
    const double* k = b.k;
    // Integer shifts that keep the source grid (shift - G .. shift + 3G) inside the window.
    const int shiftYMin = b.windowMin + G;
    const int shiftYMax = b.windowMax - 3 * G;
    if (shiftYMin > shiftYMax)
        return;
    SGridColumn grid[5];
    int lastShiftX = INT_MIN, lastShiftY = INT_MIN, lastX = INT_MIN;
    for (int x = b.xStart; x < b.xEnd; x += 2 * G) {
        const double dx = x - b.cx;
        const double rho = std::sqrt(dx * dx + dy2);
        const double s = -(k[0] + rho * (k[1] + rho * (k[2] + rho * (k[3] + rho * k[4]))));
        const double sx = s * dx, sy = s * dy;
        int shiftX = G * static_cast<int>(std::floor(sx / G));
        int shiftY = G * static_cast<int>(std::floor(sy / G));
        const double fx = (sx - shiftX) / G;
        const double fy = (sy - shiftY) / G;
        const int shiftXMin = b.columnMin + G - x;
        const int shiftXMax = b.columnMax - 3 * G - x;
        if (shiftX < shiftXMin)
            shiftX += G * ((shiftXMin - shiftX + G - 1) / G);
        if (shiftX > shiftXMax)
            shiftX -= G * ((shiftX - shiftXMax + G - 1) / G);
        if (shiftY < shiftYMin)
            shiftY += G * ((shiftYMin - shiftY + G - 1) / G);
        if (shiftY > shiftYMax)
            shiftY -= G * ((shiftY - shiftYMax + G - 1) / G);

        // Three source columns are shared with the previous block while the shift holds.
        int firstNew = 0;
        if (shiftX == lastShiftX && shiftY == lastShiftY && x == lastX + 2 * G) {
            grid[0] = grid[2];
            grid[1] = grid[3];
            grid[2] = grid[4];
            firstNew = 3;
        }
        for (int j = firstNew; j < 5; ++j) {
            const int column = (x + shiftX + (j - 1) * G - b.bufferLeft) * S + b.sampleOffset;
            SGridColumn& g = grid[j];
            for (int i = 0; i < 5; ++i)
                g.p[i] = b.window[shiftY + (i - 1) * G][column];
            g.rows[0] = MakeCubic(g.p[0], g.p[1], g.p[2], g.p[3], b.w);
            g.rows[1] = MakeCubic(g.p[1], g.p[2], g.p[3], g.p[4], b.w);
        }
        lastShiftX = shiftX;
        lastShiftY = shiftY;
        lastX = x;

        const bool mark = b.markCentre && rho < kCentreMarkRadius;
        for (int oy = 0; oy < 2; ++oy) {
            const int outRow = b.y + oy * G;
            if (outRow >= b.rowEnd)
                break;
            double v[5];
            for (int j = 0; j < 5; ++j)
                v[j] = grid[j].rows[oy].At(fy);
            std::uint16_t* row = b.out + (static_cast<std::ptrdiff_t>(outRow - b.bufferTop) * b.rowLength - b.bufferLeft) * S;
            for (int ox = 0; ox < 2; ++ox) {
                const int outColumn = x + ox * G;
                if (outColumn >= b.xEnd)
                    break;
                const double value = MakeCubic(v[ox], v[ox + 1], v[ox + 2], v[ox + 3], b.w).At(fx);
                // The 2 x 2 samples of the colour around the source point bound the result.
                const double* left = grid[ox + 1].p;
                const double* right = grid[ox + 2].p;
                const double lo = std::min({left[oy + 1], left[oy + 2], right[oy + 1], right[oy + 2]});
                const double hi = std::max({left[oy + 1], left[oy + 2], right[oy + 1], right[oy + 2]});
                std::uint16_t result = static_cast<std::uint16_t>(std::clamp(value, lo, hi) + 0.5);
                if (mark && oy == 1 && ox == 1)
                    result = kCentreMark;
                row[outColumn * S + b.sampleOffset] = result;
            }
        }
    }
}

bool LensCentreMarked() {
    return debugValue[kCentreMarkDebugValue].load() > 10;
}

} // namespace

void CCorrectChromaticAberration::ResampleBlockRow(std::uint16_t* samples, int row) {
    const bool mosaic = m_gridStep == 2;
    SBlockRow b;
    b.out = samples;
    b.window = m_window;
    b.windowMin = -m_windowCenter;
    b.windowMax = m_windowCenter + 1;
    b.y = row;
    b.xStart = m_firstColumn + (mosaic ? m_channelOffset : 0);
    b.xEnd = m_endColumn;
    b.rowEnd = m_bufferTop + m_bufferRows;
    b.bufferLeft = m_bufferLeft;
    b.bufferTop = m_bufferTop;
    b.rowLength = m_rowLength;
    b.columnMin = m_bufferLeft - m_pad;
    b.columnMax = m_bufferLeft + m_rowLength - 1 + m_pad;
    b.sampleOffset = mosaic ? 0 : m_channelOffset;
    b.cx = m_cx;
    b.cy = m_cy;
    b.k = m_k;
    b.w = m_weights;
    b.markCentre = LensCentreMarked();
    if (mosaic)
        ResampleBlocks<2, 1>(b);
    else
        ResampleBlocks<1, 3>(b);
}

void CCorrectChromaticAberration::RunRgbPass(std::uint16_t* samples, int firstColumn, int endColumn, int firstRow,
                                             int endRow) {
    m_firstColumn = firstColumn;
    m_endColumn = endColumn;
    m_gridStep = 1;
    m_sampleStep = 3;
    for (int y = firstRow; y < endRow - 1; y += 2) {
        m_window = m_rollRgb->window;
        for (int channel = 0; channel < 3; ++channel) {
            if (channel == 1 && !(m_flags & 2))
                continue;
            SelectChannelCoefficients(channel);
            m_channelOffset = channel;
            ResampleBlockRow(samples, y);
        }
        m_rollRgb->Advance();
        m_rollRgb->Advance();
    }
}

void CCorrectChromaticAberration::RunMosaicPass(std::uint16_t* samples, int firstColumn, int endColumn,
                                                int firstRow, int endRow) {
    m_firstColumn = firstColumn;
    m_endColumn = endColumn;
    m_gridStep = 2;
    m_sampleStep = 2;
    // Groups of four rows: the kernel of rows y and y + 1 writes those and the rows two below.
    for (int y = firstRow; y + 3 < endRow; y += 4) {
        for (int r = 0; r < 2; ++r) {
            const int row = y + r;
            m_window = m_rollBayer->window;
            const int phase = 2 * (firstColumn & 1) + (row & 1);
            const int channel = (phase & 1) ? 2 : 0;
            const int offset = (phase == 1 || phase == 2) ? 1 : 0;
            SelectChannelCoefficients(channel);
            m_channelOffset = offset;
            ResampleBlockRow(samples, row);
            if (m_flags & 2) {
                SelectChannelCoefficients(1);
                m_channelOffset = 1 - offset;
                ResampleBlockRow(samples, row);
            }
            m_rollBayer->Advance();
        }
        m_rollBayer->Advance();
        m_rollBayer->Advance();
    }
}

namespace {

// The process rectangle inside the buffer rectangle; false when nothing is left.
bool ClipLensRegion(const CXRect& buffer, const CXRect& process, CXRect& clipped) {
    clipped = CXRect(std::max(buffer.m_left, process.m_left), std::max(buffer.m_top, process.m_top),
                     std::min(buffer.m_right, process.m_right), std::min(buffer.m_bottom, process.m_bottom));
    return !clipped.IsEmpty();
}

} // namespace

void CCorrectChromaticAberration::CorrectMosaicRegion(std::uint16_t* samples, const CXRect& bufferRect,
                                                      const CXRect& processRect) {
    CXRect process;
    if (!m_enabled || !samples || !ClipLensRegion(bufferRect, processRect, process))
        return;
    m_bufferLeft = bufferRect.m_left;
    m_bufferTop = bufferRect.m_top;
    m_rowLength = bufferRect.m_right - bufferRect.m_left;
    m_bufferRows = bufferRect.m_bottom - bufferRect.m_top;
    const int m = MaxChannelDisplacement();
    try {
        m_rollBayer = std::make_unique<CRollBufferBeyer>(samples, m_rowLength, m_bufferRows, 2 * m + 12);
    } catch (const std::exception&) {
        return; // too small for a window, or no memory: the samples stay as they are
    }
    m_pad = m_rollBayer->pad;
    m_windowCenter = m_rollBayer->center;
    for (int r = 0; r < process.m_top - bufferRect.m_top; ++r)
        m_rollBayer->Advance();
    RunMosaicPass(samples, process.m_left, process.m_right, process.m_top, process.m_bottom);
    m_rollBayer.reset();
}

void CCorrectChromaticAberration::CorrectRgbRegion(std::uint16_t* samples, int border, const CXRect& bufferRect,
                                                   const CXRect& processRect) {
    CXRect process;
    if (!m_enabled || !samples || !ClipLensRegion(bufferRect, processRect, process))
        return;
    m_bufferLeft = bufferRect.m_left;
    m_bufferTop = bufferRect.m_top;
    m_rowLength = bufferRect.m_right - bufferRect.m_left;
    m_bufferRows = bufferRect.m_bottom - bufferRect.m_top;
    const int m = MaxChannelDisplacement();
    try {
        m_rollRgb = std::make_unique<CRollBufferRGB>(samples, m_rowLength, m_bufferRows,
                                                     std::max(border, kMinimumRgbPad), 2 * m + 8);
    } catch (const std::exception&) {
        return;
    }
    m_pad = m_rollRgb->padPixels;
    m_windowCenter = m_rollRgb->center;
    for (int r = 0; r < process.m_top - bufferRect.m_top; ++r)
        m_rollRgb->Advance();
    RunRgbPass(samples, process.m_left, process.m_right, process.m_top, process.m_bottom);
    m_rollRgb.reset();
}

void CCorrectChromaticAberration::CorrectRgbImage(std::uint16_t* samples, int width, int height) {
    if (!m_enabled || !samples || width <= 0 || height <= 0)
        return;
    m_pitch = 2.0 * std::max(m_cx, m_cy) * m_pitch / std::max(width, height);
    m_cx = width / 2;
    m_cy = height / 2;
    const int evenWidth = width + (width & 1);
    const int evenHeight = height + (height & 1);
    std::vector<std::uint16_t> copy;
    std::uint16_t* image = samples;
    if (evenWidth != width || evenHeight != height) {
        try {
            copy.resize(static_cast<std::size_t>(evenWidth) * evenHeight * 3);
        } catch (const std::bad_alloc&) {
            return;
        }
        for (int y = 0; y < evenHeight; ++y) {
            const std::uint16_t* from = samples + static_cast<std::size_t>(std::min(y, height - 1)) * width * 3;
            std::uint16_t* to = copy.data() + static_cast<std::size_t>(y) * evenWidth * 3;
            std::memcpy(to, from, static_cast<std::size_t>(width) * 6);
            if (evenWidth != width)
                std::memcpy(to + width * 3, from + (width - 1) * 3, 6);
        }
        image = copy.data();
    }
    const CXRect whole(0, 0, evenWidth, evenHeight);
    m_bufferLeft = m_bufferTop = 0;
    m_rowLength = evenWidth;
    m_bufferRows = evenHeight;
    const int m = MaxChannelDisplacement();
    try {
        m_rollRgb = std::make_unique<CRollBufferRGB>(image, evenWidth, evenHeight, 10, 2 * m + 8);
    } catch (const std::exception&) {
        return;
    }
    m_pad = m_rollRgb->padPixels;
    m_windowCenter = m_rollRgb->center;
    RunRgbPass(image, 0, evenWidth, 0, evenHeight);
    m_rollRgb.reset();
    if (image != samples)
        for (int y = 0; y < height; ++y)
            std::memcpy(samples + static_cast<std::size_t>(y) * width * 3,
                        image + static_cast<std::size_t>(y) * evenWidth * 3, static_cast<std::size_t>(width) * 6);
}

bool CorrectRgbImageDistortion(const CLensInfo* lens, std::uint16_t* samples, int width, int height, int cameraType) {
    if (!lens || !lens->selected)
        return false;
    CCorrectChromaticAberration corrector(0, cameraType, lens, 2, width, height);
    corrector.CorrectRgbImage(samples, width, height);
    return true;
}

bool CorrectCaptureRgbImage(std::uint16_t* samples, int width, int height, CRawImageFile* file) {
    CLensInfo lens;
    if (file)
        file->GetLensInfo(&lens, 5000);
    if (!lens.selected)
        return false;
    return CorrectRgbImageDistortion(&lens, samples, width, height, file->GetCaptureInfoRevision());
}

namespace {

// The illumination corrector of a source's lens, or null.
std::unique_ptr<CCorrectChromaticAberration> IlluminationCorrector(const CSourceInfo* source, int kelvin) {
    const CRawCaptureInfo* capture = source ? source->GetCaptureInfo() : nullptr;
    if (!capture)
        return nullptr;
    const CLensInfo lens(source, kelvin);
    if (!lens.selected)
        return nullptr;
    return std::make_unique<CCorrectChromaticAberration>(0, capture->m_ccdType, &lens, 4, 0, 0);
}

} // namespace

bool ApplyIlluminationToPixel(const CSourceInfo* source, std::uint16_t* rgb, int imageWidth, int imageHeight,
                              int column, int row, int kelvin, int strength) {
    const auto corrector = IlluminationCorrector(source, kelvin);
    if (!corrector)
        return false;
    corrector->CorrectIlluminationPixel(imageHeight, imageWidth, rgb, column, row, strength);
    return true;
}

bool ApplyIlluminationToRow(const CSourceInfo* source, std::uint16_t* samples, int imageWidth, int imageHeight,
                            int firstColumn, int row, int count, int kelvin, int strength) {
    const auto corrector = IlluminationCorrector(source, kelvin);
    if (!corrector)
        return false;
    corrector->CorrectIlluminationRow(samples, imageWidth, imageHeight, firstColumn, row, count, strength);
    return true;
}
