// DemosaicJob: the description of one demosaic run (source, region, output orientation,
// gains, saturation mask, scratch), built over a capture frame or a development record, and
// RunDemosaicJob, which picks the demosaic method by the camera preferences' method byte and
// runs it with progress and cancellation. Also the rules that several methods share: the
// saturation mask, the one-pixel border strips, the origin marker, the highlight smoothing of
// green and the ratio-spike limit.
#pragma once

#include <cstdint>

class CRawShotImage;
using CCaptureFrame = CRawShotImage;
class CTaskQueues;
struct CRawDevelopRecord;

constexpr int kDemosaicScratchRows = 23;
// The method byte the preferences start with: crosstalk correction and band engine.
constexpr std::uint8_t kDefaultDemosaicMethod = 40;

struct DemosaicJob {
    const CCaptureFrame* frame = nullptr;
    const CRawDevelopRecord* image = nullptr;
    std::uint16_t* output = nullptr;
    std::uint32_t* maskBits = nullptr;
    std::int32_t maskWordsPerRow = 0;
    std::int32_t maskRows = 0;
    std::int32_t maskColumnOrigin = 0;
    std::int32_t sourceWidth = 0, sourceHeight = 0;
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::uint8_t topIsEdge = 1, leftIsEdge = 1, bottomIsEdge = 1, rightIsEdge = 1;
    std::uint8_t cropped = 0;
    std::int32_t originTop = 0, originLeft = 0;
    std::int32_t outputRowSamples = 0;
    std::int32_t columnOffset = 0, rowOffset = 0;
    std::int32_t pixelStep = 3, rowStep = 0;
    void* auxiliary = nullptr;
    double redGain = 1.0, greenGain = 1.0, blueGain = 1.0;
    std::uint16_t highlightLow = 6553, highlightHigh = 22000;
    std::uint8_t* scratchRows[kDemosaicScratchRows] = {};
    std::uint32_t scratchBytes = 0;

    // The RGB triple of source pixel (row, column).
    std::uint16_t* OutputPixel(int row, int column) const {
        return output + static_cast<std::ptrdiff_t>(row + rowOffset) * rowStep +
               static_cast<std::ptrdiff_t>(column + columnOffset) * pixelStep;
    }
};

// Over a capture frame: the region is the frame less its margins; the scratch rows point
// into `scratch` (6 x width bytes apart) when given. Gains are left to the caller.
void InitDemosaicJobFromFrame(DemosaicJob& job, const CCaptureFrame& frame, std::uint16_t* output,
                              std::uint8_t* scratch, std::uint32_t scratchBytes);
// Over a development record: region = image rectangle (a crop of the data rectangle), a
// scratch area of 140 x data width bytes that the job owns, gains from the exposure and
// white balance. `outputRowPixels` > 0 fixes the output row width. False (job empty, nothing
// allocated) when the scratch cannot be allocated.
bool InitDemosaicJobFromImage(DemosaicJob& job, const CRawDevelopRecord& image, std::uint16_t* output,
                              int outputRowPixels);
void SetDemosaicJobCrop(DemosaicJob& job, int top, int left, int bottom, int right);
// Column 0 of the source row in source coordinates; null for a frame without samples.
std::uint16_t* GetDemosaicSourceRow(const DemosaicJob& job, int row);
void FreeDemosaicJob(DemosaicJob& job);

// Runs the method that the preferences' method byte selects (read now); mode 0 the balanced
// bilinear, 1 or 2 the others. False when the run was cancelled (or its work memory could
// not be had): the output is then partly written.
bool RunDemosaicJob(DemosaicJob& job, CTaskQueues* progress, int mode, bool estimateCrosstalk);
// The same with a method byte the caller read.
bool RunDemosaicJobWithMethod(DemosaicJob& job, CTaskQueues* progress, int mode, bool estimateCrosstalk,
                              std::uint8_t methodByte);
// The preferences' method byte (the default without preferences).
std::uint8_t ReadDemosaicMethodByte();

// Clips the samples under set mask bits that exceed 50000 to 65535, in the source buffer.
void ApplySaturationMask(const DemosaicJob& job);
// Demosaics the at most one pixel wide strips between the region and its even inner bounds.
void DemosaicBorderStrips(const DemosaicJob& job, int innerTop, int innerLeft, int innerBottom, int innerRight);
void DemosaicBorderPixel(const DemosaicJob& job, int row, int column);
// The blue square with red corners around source position (-1, -1), when the region holds it.
void DrawDemosaicOriginMarker(const DemosaicJob& job);

// Highlight smoothing of green sample g with D the sum of its four diagonal greens.
std::uint32_t SmoothBrightGreen(const DemosaicJob& job, std::uint32_t g, std::uint32_t d);
// The green of a red or blue site (c, g) limited against the ratio of its neighbours
// (cp, gp) and (cn, gn) two pixels away; d the mean of the four diagonal opposite colours.
std::uint32_t LimitRatioSpike(std::uint32_t c, std::uint32_t g, std::uint32_t cp, std::uint32_t gp,
                              std::uint32_t cn, std::uint32_t gn, std::uint32_t d);

// Progress of a demosaic run: offset + n of the sink's sub-range.
void ReportDemosaicPosition(CTaskQueues* progress, int n);
// The sink's span (0 without one), and its cancel query (false without one).
int DemosaicProgressSpan(const CTaskQueues* progress);
bool IsDemosaicCancelled(CTaskQueues* progress);
