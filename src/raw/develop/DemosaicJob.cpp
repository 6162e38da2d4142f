#include "raw/develop/DemosaicJob.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "pipeline/MosaicPixel.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/develop/AdaptiveDemosaicMethods.h"
#include "raw/develop/BandDemosaic.h"
#include "raw/develop/BilinearDemosaic.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/GreenCrosstalk.h"
#include "raw/develop/PatternDemosaic.h"
#include "settings/CameraPreferences.h"
#include "settings/TaskQueues.h"

namespace {

// Bytes of the scratch area a job over a development record owns, per data column.
constexpr std::uint32_t kImageScratchBytesPerColumn = 140;
constexpr std::uint32_t kScratchRowBytesPerColumn = 6;
// A masked sample above this level is treated as clipped.
constexpr std::uint16_t kMaskClipLevel = 50000;
// The crosstalk fraction the correction needs before it runs.
constexpr double kMinimumCrosstalk = 0.0001;

int JobRotation(const DemosaicJob& job) {
    if (job.frame)
        return job.frame->GetRotation();
    return job.image ? job.image->m_rotation : 0;
}

// The whole source region: the frame less its margins, or the data rectangle.
void ResetRegion(DemosaicJob& job) {
    if (job.frame) {
        const CCaptureFrame& f = *job.frame;
        job.top = f.GetTopMargin();
        job.left = f.GetLeftMargin();
        job.bottom = f.GetHeight() - f.GetBottomMargin();
        job.right = f.GetWidth() - f.GetRightMargin();
    } else if (job.image) {
        const CXRect& d = job.image->m_dataRect;
        job.top = d.m_top;
        job.left = d.m_left;
        job.bottom = d.m_bottom;
        job.right = d.m_right;
    }
    job.topIsEdge = job.leftIsEdge = job.bottomIsEdge = job.rightIsEdge = 1;
}

// The offsets of the output addressing for the region's bounds.
void ComputeOffsets(DemosaicJob& job) {
    switch (JobRotation(job)) {
    case 90:
        job.columnOffset = -job.left;
        job.rowOffset = 1 - job.bottom;
        break;
    case 180:
        job.columnOffset = 1 - job.right;
        job.rowOffset = 1 - job.bottom;
        break;
    case 270:
        job.columnOffset = 1 - job.right;
        job.rowOffset = -job.top;
        break;
    default:
        job.columnOffset = -job.left;
        job.rowOffset = -job.top;
        break;
    }
}

// Steps and (when not given) output row samples for the rotation, then the offsets.
void ComputeAddressing(DemosaicJob& job, int outputRowPixels) {
    const int rotation = JobRotation(job);
    const bool turned = rotation == 90 || rotation == 270;
    const int s = outputRowPixels > 0 ? 3 * outputRowPixels
                                      : 3 * (turned ? job.bottom - job.top : job.right - job.left);
    job.outputRowSamples = s;
    switch (rotation) {
    case 90:
        job.pixelStep = s;
        job.rowStep = -3;
        break;
    case 180:
        job.pixelStep = -3;
        job.rowStep = -s;
        break;
    case 270:
        job.pixelStep = -s;
        job.rowStep = 3;
        break;
    default:
        job.pixelStep = 3;
        job.rowStep = s;
        break;
    }
    ComputeOffsets(job);
}

void SetScratchRows(DemosaicJob& job, std::uint8_t* scratch, std::uint32_t bytes, int width) {
    job.scratchBytes = scratch ? bytes : 0;
    for (int k = 0; k < kDemosaicScratchRows; ++k)
        job.scratchRows[k] =
            scratch ? scratch + static_cast<std::size_t>(kScratchRowBytesPerColumn) * width * k : nullptr;
}

void WritePixel(std::uint16_t* pixel, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
}

std::uint16_t Scaled(std::uint32_t value, double gain) {
    const double product = value * gain;
    if (!(product > 0.0))
        return 0;
    return product >= 65535.0 ? 65535 : static_cast<std::uint16_t>(product);
}

// Sum and count of the samples that exist inside the region.
struct Average {
    std::uint32_t sum = 0;
    std::uint32_t count = 0;
    void Add(const DemosaicJob& job, int row, int column) {
        if (row < job.top || row >= job.bottom || column < job.left || column >= job.right)
            return;
        sum += GetDemosaicSourceRow(job, row)[column];
        ++count;
    }
    std::uint32_t Value() const { return count ? sum / count : 0; }
};

} // namespace

void InitDemosaicJobFromFrame(DemosaicJob& job, const CCaptureFrame& frame, std::uint16_t* output,
                              std::uint8_t* scratch, std::uint32_t scratchBytes) {
    job = DemosaicJob{};
    job.frame = &frame;
    job.output = output;
    job.sourceWidth = frame.GetWidth();
    job.sourceHeight = frame.GetHeight();
    ResetRegion(job);
    job.originTop = job.top;
    job.originLeft = job.left;
    ComputeAddressing(job, 0);
    SetScratchRows(job, scratch, scratchBytes, frame.GetWidth());
}

bool InitDemosaicJobFromImage(DemosaicJob& job, const CRawDevelopRecord& image, std::uint16_t* output,
                              int outputRowPixels) {
    job = DemosaicJob{};
    const CXRect& d = image.m_dataRect;
    const int width = d.m_right - d.m_left;
    const std::uint32_t bytes = kImageScratchBytesPerColumn * static_cast<std::uint32_t>(std::max(width, 1));
    auto* scratch = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (!scratch)
        return false;
    job.image = &image;
    job.output = output;
    job.sourceWidth = width;
    job.sourceHeight = d.m_bottom - d.m_top;
    ResetRegion(job);
    job.originTop = job.top;
    job.originLeft = job.left;
    ComputeAddressing(job, outputRowPixels);
    SetScratchRows(job, scratch, bytes, width);
    const CXRect& i = image.m_imageRect;
    SetDemosaicJobCrop(job, i.m_top, i.m_left, i.m_bottom, i.m_right);
    const double t = DevelopExposureGain(image);
    job.redGain = t * image.m_whiteBalance[0];
    job.greenGain = t * image.m_whiteBalance[1];
    job.blueGain = t * image.m_whiteBalance[2];
    job.auxiliary = nullptr;
    return true;
}

void SetDemosaicJobCrop(DemosaicJob& job, int top, int left, int bottom, int right) {
    if (top > bottom)
        std::swap(top, bottom);
    if (left > right)
        std::swap(left, right);
    ResetRegion(job);
    if (top > job.top && top < job.bottom) {
        job.top = top;
        job.topIsEdge = 0;
    }
    if (left > job.left && left < job.right) {
        job.left = left;
        job.leftIsEdge = 0;
    }
    if (bottom < job.bottom && bottom > job.top) {
        job.bottom = bottom;
        job.bottomIsEdge = 0;
    }
    if (right < job.right && right > job.left) {
        job.right = right;
        job.rightIsEdge = 0;
    }
    ComputeOffsets(job);
    job.cropped = 1;
}

std::uint16_t* GetDemosaicSourceRow(const DemosaicJob& job, int row) {
    if (job.frame) {
        const std::uint16_t* plane = job.frame->GetRawPlane();
        // The methods change the frame's samples in place (mask, crosstalk, margins).
        return plane ? const_cast<std::uint16_t*>(plane) + static_cast<std::ptrdiff_t>(row) * job.sourceWidth
                     : nullptr;
    }
    const CRawDevelopRecord& r = *job.image;
    return r.m_samples + static_cast<std::ptrdiff_t>(row - r.m_dataRect.m_top) * r.m_bufferWidth -
           r.m_dataRect.m_left;
}

void FreeDemosaicJob(DemosaicJob& job) {
    if (job.image && job.scratchBytes)
        std::free(job.scratchRows[0]);
    for (auto& row : job.scratchRows)
        row = nullptr;
    job.scratchBytes = 0;
}

std::uint8_t ReadDemosaicMethodByte() {
    const CCameraPreferences* preferences = GetCameraPreferences();
    return preferences ? preferences->fDemosaicThreshold : kDefaultDemosaicMethod;
}

bool RunDemosaicJob(DemosaicJob& job, CTaskQueues* progress, int mode, bool estimateCrosstalk) {
    return RunDemosaicJobWithMethod(job, progress, mode, estimateCrosstalk, ReadDemosaicMethodByte());
}

bool RunDemosaicJobWithMethod(DemosaicJob& job, CTaskQueues* progress, int mode, bool estimateCrosstalk,
                              std::uint8_t methodByte) {
    bool finished = true;
    if (mode == 0) {
        finished = DemosaicBilinearBalanced(job, progress);
    } else {
        if (methodByte < 32) {
            finished = RunPatternDemosaic(job, progress, mode, estimateCrosstalk);
        } else {
            if (estimateCrosstalk) {
                const double fraction = EstimateGreenCrosstalk(job);
                if (fraction > kMinimumCrosstalk)
                    CorrectGreenCrosstalk(job, fraction);
            }
            finished = methodByte & 8 ? RunBandDemosaic(job, progress, methodByte)
                                      : RunAdaptiveDemosaic(job, progress, methodByte);
        }
    }
    if (!finished)
        return false;
    DrawDemosaicOriginMarker(job);
    if (progress)
        ReportDemosaicPosition(progress, DemosaicProgressSpan(progress));
    return true;
}

void ApplySaturationMask(const DemosaicJob& job) {
    if (!job.maskBits || job.maskWordsPerRow == 0 || !job.image)
        return;
    const CRawDevelopRecord& r = *job.image;
    const CXRect& o = r.m_outputRect;
    const int dx = r.m_imageRect.m_left - r.m_dataRect.m_left;
    const int dy = r.m_imageRect.m_top - r.m_dataRect.m_top;
    const int dataWidth = r.m_dataRect.m_right - r.m_dataRect.m_left;
    const int dataHeight = r.m_dataRect.m_bottom - r.m_dataRect.m_top;
    for (int i = 0; i < job.maskRows; ++i) {
        const std::uint32_t* words = job.maskBits + static_cast<std::ptrdiff_t>(i) * job.maskWordsPerRow;
        const int row = o.m_top + i;
        for (int w = 0; w < job.maskWordsPerRow; ++w) {
            const std::uint32_t word = words[w];
            if (word == 0)
                continue;
            for (int bit = 0; bit < 32; ++bit) {
                if (!(word & (0x80000000u >> bit)))
                    continue;
                const int column = job.maskColumnOrigin + 32 * w + bit;
                // The position in the unturned image. The output rectangle's right and bottom
                // are exclusive, so a turned position counts from its last column or row
                // (right - 1, bottom - 1): each bit then names the sample under its own output
                // pixel, where counting from right or bottom would name the next one.
                int rowU = 0, columnU = 0;
                switch (r.m_rotation) {
                case 90:
                    rowU = o.m_right - 1 - column;
                    columnU = row - o.m_top;
                    break;
                case 180:
                    rowU = o.m_bottom - 1 - row;
                    columnU = o.m_right - 1 - column;
                    break;
                case 270:
                    rowU = column - o.m_left;
                    columnU = o.m_bottom - 1 - row;
                    break;
                default:
                    rowU = row - o.m_top;
                    columnU = column - o.m_left;
                    break;
                }
                const int x = columnU + dx;
                const int y = rowU + dy;
                if (x < 0 || x >= dataWidth || y < 0 || y >= dataHeight)
                    continue;
                std::uint16_t& sample = r.m_samples[static_cast<std::ptrdiff_t>(y) * r.m_bufferWidth + x];
                if (sample > kMaskClipLevel)
                    sample = 65535;
            }
        }
    }
}

void DemosaicBorderPixel(const DemosaicJob& job, int row, int column) {
    const std::uint32_t own = GetDemosaicSourceRow(job, row)[column];
    Average along, across, edges, diagonals;
    along.Add(job, row, column - 1);
    along.Add(job, row, column + 1);
    across.Add(job, row - 1, column);
    across.Add(job, row + 1, column);
    std::uint32_t red = 0, green = 0, blue = 0;
    const bool oddRow = row & 1, oddColumn = column & 1;
    if (oddRow != oddColumn) {
        green = own;
        // On a red row red lies along the row and blue across it; on a blue row the reverse.
        red = oddRow ? across.Value() : along.Value();
        blue = oddRow ? along.Value() : across.Value();
    } else {
        edges.sum = along.sum + across.sum;
        edges.count = along.count + across.count;
        for (int dy = -1; dy <= 1; dy += 2)
            for (int dx = -1; dx <= 1; dx += 2)
                diagonals.Add(job, row + dy, column + dx);
        green = edges.Value();
        red = oddRow ? diagonals.Value() : own;
        blue = oddRow ? own : diagonals.Value();
    }
    WritePixel(job.OutputPixel(row, column), Scaled(red, job.redGain), Scaled(green, job.greenGain),
               Scaled(blue, job.blueGain));
}

void DemosaicBorderStrips(const DemosaicJob& job, int innerTop, int innerLeft, int innerBottom, int innerRight) {
    auto fullRows = [&](int from, int to) {
        for (int r = from; r < to; ++r)
            for (int c = job.left; c < job.right; ++c)
                DemosaicBorderPixel(job, r, c);
    };
    fullRows(job.top, std::min(innerTop, job.bottom));
    fullRows(std::max(innerBottom, innerTop), job.bottom);
    for (int r = innerTop; r < innerBottom; ++r) {
        for (int c = job.left; c < std::min(innerLeft, job.right); ++c)
            DemosaicBorderPixel(job, r, c);
        for (int c = std::max(innerRight, innerLeft); c < job.right; ++c)
            DemosaicBorderPixel(job, r, c);
    }
}

void DrawDemosaicOriginMarker(const DemosaicJob& job) {
    if (!(job.top <= -1 && -1 < job.bottom && job.left <= -1 && -1 < job.right))
        return;
    for (int r = -3; r <= 1; ++r) {
        if (r < job.top || r >= job.bottom)
            continue;
        const bool edgeRow = r == -3 || r == 1;
        for (int c = -3; c <= 1; ++c) {
            if (c < job.left || c >= job.right)
                continue;
            const bool edgeColumn = c == -3 || c == 1;
            std::uint16_t* pixel = job.OutputPixel(r, c);
            if (edgeRow && edgeColumn)
                WritePixel(pixel, 65535, 0, 0);
            else if (edgeRow || edgeColumn)
                WritePixel(pixel, 0, 0, 65535);
        }
    }
}

std::uint32_t SmoothBrightGreen(const DemosaicJob& job, std::uint32_t g, std::uint32_t d) {
    const std::uint32_t low = job.highlightLow, high = job.highlightHigh;
    if (g < low)
        return g;
    if (g >= high)
        return (d + 4 * g) >> 3;
    const double x = static_cast<double>(g - low) / static_cast<double>(high - low) / 8.0;
    return static_cast<std::uint32_t>(x * d + (1.0 - 4.0 * x) * g);
}

std::uint32_t LimitRatioSpike(std::uint32_t c, std::uint32_t g, std::uint32_t cp, std::uint32_t gp,
                              std::uint32_t cn, std::uint32_t gn, std::uint32_t d) {
    auto estimateFrom = [c](std::uint32_t cx, std::uint32_t gx) -> std::uint32_t {
        return ScaleByRatio(static_cast<std::uint16_t>(gx), static_cast<std::uint16_t>(cx),
                            static_cast<std::uint16_t>(c));
    };
    std::uint32_t estimate = 0;
    if (g > c && c * gp < cp * g && c * gn < cn * g) {
        // The site's colour-to-green ratio is a local minimum: the lower neighbour leads.
        estimate = gn * cp > cn * gp ? estimateFrom(cn, gn) : estimateFrom(cp, gp);
        estimate = std::max(estimate, c);
    } else if (g < c && c * gp > cp * g && c * gn > cn * g) {
        estimate = cn * gp > cp * gn ? estimateFrom(cn, gn) : estimateFrom(cp, gp);
        estimate = std::min(estimate, c);
    } else {
        return g;
    }
    const std::uint32_t hi = std::max(c, d), lo = std::min(c, d);
    const double w = hi == 0 ? 1.0 : lo == 0 ? -1.0 : 2.0 - static_cast<double>(hi) / lo;
    if (w <= 0.0)
        return g;
    if (w >= 1.0)
        return estimate;
    const double v = (1.0 - w) * g + w * estimate;
    return v <= 0.0 ? 0 : v >= 65535.0 ? 65535 : static_cast<std::uint32_t>(v);
}

void ReportDemosaicPosition(CTaskQueues* progress, int n) {
    if (progress)
        progress->AddProgress(static_cast<std::uint16_t>(std::clamp(n, 0, 65535)));
}

int DemosaicProgressSpan(const CTaskQueues* progress) {
    return progress ? progress->GetBudget() : 0;
}

bool IsDemosaicCancelled(CTaskQueues* progress) {
    return progress && progress->IsCancelled();
}
