#include "raw/develop/DevelopRawImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/SystemHelpers.h"
#include "imagefiles/RawImageFile.h"
#include "kernels/GreenMismatchCorrector.h"
#include "noise/APFilter.h"
#include "noise/NoiseReductionSetup.h"
#include "noise/RGBNoiseReduction.h"
#include "noise/RawShotImage.h"
#include "pipeline/InterpolateMosaicTiles.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/corrections/BadColumnPixel.h"
#include "raw/corrections/ColorRepair.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "imagefiles/LensInfo.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/corrections/StitchCorrection.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/MultiShotDevelopment.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/TaskQueues.h"

namespace {

constexpr int kTestPatternValue = 8;
constexpr int kGradientPathValue = 36;
constexpr int kGreenMismatchValue = 40;
constexpr int kGreenMismatchSkip = 76;     // 'L'
constexpr int kRgbNoiseNarrow = 83;        // 'S'
constexpr int kForcedLineOption = 255;
constexpr int kStitchSeamType8 = 3271;
constexpr int kStitchSeamType9 = 3631;
constexpr int kConversionBands = 25;
constexpr int kLensBorder = 100;
constexpr std::uint32_t kEvenGreenScale = 33013;
constexpr std::uint32_t kOddGreenScale = 32284;

struct DevelopBufferFree {
    void operator()(void* p) const { std::free(p); }
};

bool IsLensCamera(int type) {
    return type == 4 || type == 6 || type == 8 || type == 9;
}

bool HasLensData(const CLensInfo* lens) {
    return lens && lens->selected;
}

int Width(const CXRect& r) {
    return r.m_right - r.m_left;
}
int Height(const CXRect& r) {
    return r.m_bottom - r.m_top;
}

CXRect Grown(const CXRect& r, int margin) {
    return CXRect(r.m_left - margin, r.m_top - margin, r.m_right + margin, r.m_bottom + margin);
}

std::uint16_t* SampleAt(const CRawDevelopRecord& record, int sensorRow, int sensorColumn) {
    return record.m_samples + static_cast<std::ptrdiff_t>(sensorRow - record.m_dataRect.m_top) * record.m_bufferWidth +
           (sensorColumn - record.m_dataRect.m_left);
}

// B1: every 101st column of the data rectangle, rebuilt as a bad column would be.
void RunColumnCorrectionTest(CRawDevelopRecord& record) {
    const CXRect& d = record.m_dataRect;
    const int height = Height(d), middle = (d.m_top + d.m_bottom) / 2;
    for (int column = d.m_left + 50; column < d.m_right; column += 101)
        for (int row = 10; row < height - 10; ++row)
            CorrectBadColumnPixel(column, d.m_left, d.m_top + row,
                                  record.m_samples + static_cast<std::ptrdiff_t>(row) * record.m_bufferWidth,
                                  record.m_bufferWidth, middle, 0);
}

// B2: a column pattern and its rebuild, twice.
void DrawColumnTestPattern(CRawDevelopRecord& record) {
    const CXRect& d = record.m_dataRect;
    const int height = Height(d), middle = (d.m_top + d.m_bottom) / 2;
    for (int k = 0; k < 2; ++k) {
        const int x = (d.m_left + d.m_right) / 2 - 10 + 19 * k;
        if (x - 2 <= d.m_left || x + 2 >= d.m_right - 1)
            continue;
        auto row = [&](int r) { return record.m_samples + static_cast<std::ptrdiff_t>(r) * record.m_bufferWidth; };
        for (int r = 10; r < std::min(40, height); ++r) {
            static constexpr std::uint16_t kPattern[5] = {32000, 0, 32000, 0, 32000};
            for (int i = 0; i < 5; ++i)
                row(r)[x - 2 + i - d.m_left] = kPattern[i];
        }
        for (int r = 40; r < height / 2; ++r)
            row(r)[x - d.m_left] = 0;
        for (int r = 40; r < height - 40; ++r)
            CorrectBadColumnPixel(x, d.m_left, d.m_top + r, row(r), record.m_bufferWidth, middle, k == 0 ? -10 : 10);
    }
}

// B5: the noise-reduction set-up over the record's mosaic.
void RunMosaicNoiseReduction(CRawDevelopRecord& record, std::uint16_t noiseLevel, CTaskQueues* progress,
                             double exposureGain, bool vector) {
    RawShotImage shot;
    shot.pixels = record.m_samples;
    shot.rowLength = record.m_bufferWidth;
    shot.bounds = CXRect(0, 0, Width(record.m_dataRect), Height(record.m_dataRect));
    shot.colorCorrection = record.m_colorCorrection;
    shot.gain = exposureGain;
    shot.exposure = record.m_sensitivity;
    // The record's tint is the shot's noise-reduction level: the RGB engine of a multi-shot
    // record takes it in the same place (step A1).
    shot.level = record.m_tint;
    shot.backType = record.m_cameraType;
    NoiseReductionSettings settings;
    struct Release {
        NoiseReductionSettings& s;
        ~Release() { ReleaseNoiseReduction(s); }
    } release{settings};
    SetUpNoiseReduction(shot, settings, noiseLevel, progress, vector);
}

// B7: the green-mismatch stage; throws 1 when its map cannot be had.
void RunGreenMismatchStage(CRawDevelopRecord& record, int mode) {
    if (mode == kGreenMismatchSkip)
        return;
    const CXRect& d = record.m_dataRect;
    GreenMismatchCorrector corrector(record.m_samples, d.m_left, d.m_top, d.m_right, d.m_bottom, record.m_bufferWidth);
    if (corrector.Run(mode) < 0)
        throw 1;
}

// A 16-byte aligned RGB16 buffer whose byte size is rounded up to a multiple of 16, zeroed;
// null when it cannot be had.
std::uint16_t* AllocateBandBuffer(long long pixels) {
    if (pixels <= 0 || pixels > (1LL << 40))
        return nullptr;
    const std::size_t bytes = (static_cast<std::size_t>(pixels) * 6 + 15) & ~std::size_t(15);
    auto* buffer = static_cast<std::uint16_t*>(std::aligned_alloc(16, bytes));
    // Cleared whole: where the grown rectangle reaches beyond the shot's data nothing is
    // demosaiced, and the lens corrections read those pixels too.
    if (buffer)
        std::memset(buffer, 0, bytes);
    return buffer;
}

// The margin buffer's pixel (0, 0) is the grown rectangle's corner, also where the shot's
// data ends before it: the output offsets follow the grown rectangle, not the crop.
void PlaceGrownRegion(DemosaicJob& job, const CXRect& g, int rotation) {
    const bool fromRight = rotation == 180 || rotation == 270;
    const bool fromBottom = rotation == 90 || rotation == 180;
    job.columnOffset = fromRight ? 1 - g.m_right : -g.m_left;
    job.rowOffset = fromBottom ? 1 - g.m_bottom : -g.m_top;
}

void RunAPFilterOn(std::uint16_t* image, int width, int height) {
    APFilterImage record;
    if (!InitAPFilterImage(width, height, &record, image) || !record.copy)
        return;
    std::memcpy(record.copy, image, static_cast<std::size_t>(width) * height * 6);
    ApplyAPFilter(record);
    std::free(record.copy);
}

// The mosaic branch, B1 to B12.
bool DevelopMosaic(const RawDevelopSettings& settings, std::uint16_t* output, CRawDevelopRecord& record,
                   const CLensInfo* lens, std::uint16_t noiseLevel, std::int32_t lineOption, std::int32_t margin,
                   CTaskQueues* progress, std::uint32_t aberrationFlags, std::int32_t fullWidth,
                   std::int32_t fullHeight, CRawImageFile* raw, std::int32_t illumination, double exposureGain) {
    const int type = record.m_cameraType;
    if (settings.columnCorrectionTest)
        RunColumnCorrectionTest(record);
    if (settings.testPatterns == 1)
        DrawColumnTestPattern(record);
    ScaleGreenPlanes(record);
    if (type == 8 || type == 9)
        ApplyStitchCorrectionToRawImage(raw, raw ? &raw->GetStitchState() : nullptr, record,
                                        type == 8 ? kStitchSeamType8 : kStitchSeamType9, noiseLevel, false);
    RunMosaicNoiseReduction(record, noiseLevel, progress, exposureGain, settings.vector);
    if (HasLensData(lens) && (aberrationFlags & 1) && IsLensCamera(type)) {
        CCorrectChromaticAberration mosaic(1, type, lens, 1, 0, 0);
        // The buffer's rectangle: its rows are m_bufferWidth samples long.
        const CXRect& d = record.m_dataRect;
        mosaic.CorrectMosaicRegion(record.m_samples, CXRect(d.m_left, d.m_top, d.m_left + record.m_bufferWidth, d.m_bottom),
                                   Grown(record.m_imageRect, margin));
    }
    RunGreenMismatchStage(record, settings.greenMismatchMode);

    // B8: a band of an image that the RGB lens corrections need whole gets a margin.
    const CXRect& o = record.m_outputRect;
    const bool lensWanted = HasLensData(lens) && (aberrationFlags & 6) && IsLensCamera(type);
    const bool banded = lensWanted && (Width(o) != fullWidth || Height(o) != fullHeight);
    std::unique_ptr<std::uint16_t, DevelopBufferFree> bandBuffer;
    std::uint16_t* target = output;
    int targetWidth = Width(o), targetHeight = Height(o);
    if (banded) {
        targetWidth += 2 * margin;
        targetHeight += 2 * margin;
        bandBuffer.reset(AllocateBandBuffer(static_cast<long long>(targetWidth) * targetHeight));
        if (!bandBuffer)
            return false;
        target = bandBuffer.get();
    }

    // B9: the demosaic.
    if (settings.gradientPath != 0) {
        const std::int16_t line = settings.gradientPath == kForcedLineOption ? -1 : static_cast<std::int16_t>(lineOption);
        InterpolateMosaicTiles(3, record.m_samples, target, static_cast<std::int16_t>(record.m_rotation),
                               record.m_whiteBalance, line, progress, record.m_dataRect, record.m_imageRect, o,
                               exposureGain, 1.0, record.m_bufferWidth);
        if (progress && progress->IsCancelled())
            return false;
    } else {
        DemosaicJob job;
        if (!InitDemosaicJobFromImage(job, record, target, targetWidth))
            return false;
        struct Free {
            DemosaicJob& j;
            ~Free() { FreeDemosaicJob(j); }
        } free{job};
        if (banded) {
            const CXRect g = Grown(record.m_imageRect, margin);
            SetDemosaicJobCrop(job, g.m_top, g.m_left, g.m_bottom, g.m_right);
            PlaceGrownRegion(job, g, record.m_rotation);
        }
        if (record.m_saturationMask) {
            job.maskBits = record.m_saturationMask;
            job.maskWordsPerRow = record.m_maskWordsPerRow;
            job.maskRows = Height(o);
            job.maskColumnOrigin = o.m_left & ~31;
        }
        const bool older = record.m_developFlags & eDevelopOlderSensor;
        const bool estimate = !older && !(record.m_developFlags & eDevelopNoCrosstalk) && type != 7;
        if (!RunDemosaicJobWithMethod(job, progress, older ? 2 : 1, estimate, settings.methodByte))
            return false;
    }

    if (settings.apFilter)
        RunAPFilterOn(target, targetWidth, targetHeight);

    // B11: the RGB lens corrections, then the band's rows out of the margin buffer.
    if (lensWanted) {
        CCorrectChromaticAberration rgb(4, type, lens, aberrationFlags & ~1u, fullWidth, fullHeight);
        // The target holds the output rectangle, grown by the margin in a band's buffer.
        const CXRect held = banded ? Grown(o, margin) : o;
        if (aberrationFlags & 2)
            rgb.CorrectRgbRegion(target, kLensBorder, held, o);
        if (aberrationFlags & 4)
            rgb.CorrectIlluminationRegion(target, illumination, held);
        if (banded)
            for (int row = 0; row < Height(o); ++row)
                std::memcpy(output + static_cast<std::size_t>(row) * Width(o) * 3,
                            target + (static_cast<std::size_t>(row + margin) * targetWidth + margin) * 3,
                            static_cast<std::size_t>(Width(o)) * 6);
    }
    return true;
}

// The multi-shot branch, A1 to A4.
bool DevelopMultiShotRecord(const RawDevelopSettings& settings, std::uint16_t* output, CRawDevelopRecord& record,
                            const CLensInfo* lens, std::uint16_t noiseLevel, std::int32_t margin,
                            CTaskQueues* progress, std::uint32_t aberrationFlags, std::int32_t fullWidth,
                            std::int32_t fullHeight, std::int32_t illumination, double exposureGain) {
    const CXRect& d = record.m_dataRect;
    const int type = record.m_cameraType;
    if (noiseLevel > 0 && !settings.noNoiseReduction &&
        (settings.greenMismatchMode == 0 || settings.greenMismatchMode == kRgbNoiseNarrow)) {
        const bool wide = settings.greenMismatchMode == 0;
        CRGBNoiseReduction reduction(progress, wide && settings.vector, record.m_samples,
                                     wide ? record.m_bufferWidth : Width(d), Height(d), noiseLevel, record.m_tint,
                                     record.m_sensitivity, exposureGain);
        reduction.Run();
    }
    if (HasLensData(lens) && aberrationFlags != 0 && (type == 4 || type == 6 || type == 9)) {
        CCorrectChromaticAberration rgb(record.m_captureMode, type, lens, aberrationFlags, fullWidth, fullHeight);
        const CXRect process = Grown(record.m_imageRect, margin);
        rgb.CorrectRgbRegion(record.m_samples, 0, d, process);
        if (aberrationFlags & 4)
            rgb.CorrectIlluminationRegion(record.m_samples, illumination, d);
    }
    if (settings.apFilter)
        RunAPFilterOn(record.m_samples, Width(d), Height(d));

    CMultiShotComposite composite(record.m_captureMode == 4 ? 1 : 2, record.m_developFlags & eDevelopCompositeFlagA,
                                  record.m_developFlags & eDevelopCompositeFlagB);
    composite.AttachImage(record.m_samples, Width(d), 3 * record.m_bufferWidth, Height(d));
    const CXRect& i = record.m_imageRect;
    composite.m_rect = CXRect(i.m_left - d.m_left, i.m_top - d.m_top, i.m_right - d.m_left, i.m_bottom - d.m_top);
    double gains[3];
    for (int c = 0; c < 3; ++c)
        gains[c] = exposureGain * record.m_whiteBalance[c];
    const double smallest = std::min({gains[0], gains[1], gains[2]});
    // A gain of 0 or below cannot be divided out: the branch refuses it.
    if (!(smallest > 0.0))
        return false;
    double finalFactor = 0.0;
    if (smallest < 1.0) {
        for (double& g : gains)
            g /= smallest;
        finalFactor = smallest;
    }
    if (!composite.PrepareDevelopment(gains, record.m_colorCorrection, nullptr))
        return false;
    if (!DevelopMultiShot(composite, output, progress, type >= 4))
        return false;
    if (finalFactor > 0.0) {
        const std::size_t count = static_cast<std::size_t>(Width(record.m_outputRect)) * Height(record.m_outputRect) * 3;
        for (std::size_t k = 0; k < count; ++k)
            output[k] = static_cast<std::uint16_t>(output[k] * finalFactor);
    }
    return true;
}

// T1: bands of one colour cleared and rebuilt by the colour repair, to show what it does.
void DrawOutputTestMarks(std::uint16_t* output, int width, int height, int shots) {
    const int t = shots == 4 ? 2 : 4;
    if (width < 120 || height < 120)
        return;
    const std::ptrdiff_t stride = 3 * static_cast<std::ptrdiff_t>(width);
    auto pixel = [&](int row, int column) { return output + row * stride + 3 * column; };
    for (int k = 0; k < 2; ++k) {
        const int x = width / 2 - 10 + 19 * k;
        const int y = height / 2 - 10 + 19 * k;
        const int channel = (x & 1) ? 2 : 0;
        for (int row = 40; row <= height / 2 + 9; ++row)
            for (int i = 0; i < t; ++i)
                pixel(row, x + i)[channel] = 0;
        for (int column = 40; column <= width - 31; ++column)
            for (int i = 0; i < t; ++i)
                pixel(y + i, column)[channel] = 0;
        const bool swap = (x & 1) == 0;
        for (int row = 40; row < height - 40; ++row)
            RepairBandSegment(pixel(row, x), swap, 3, static_cast<int>(stride), t);
        for (int column = 40; column < width - 40; ++column)
            RepairBandSegment(pixel(y, column), swap, static_cast<int>(stride), 3, t);
        std::memset(pixel(height / 2, k == 0 ? x - 10 : x + 10), 0, 3 * 3 * sizeof(std::uint16_t));
    }
}

// T2: the colour conversion in place, in 25 bands with a cancel test before each.
bool ConvertOutput(std::uint16_t* output, const CRawDevelopRecord& record, CTaskQueues* progress) {
    CRawColorCorrection* correction = record.m_colorCorrection;
    if (!correction)
        return true;
    // The bands of one shot share their colour correction, and this step writes into it: one
    // band at a time sets it up and converts with it.
    static std::mutex conversionLock;
    std::lock_guard guard(conversionLock);
    correction->m_colorParameter = record.m_colorParameter;
    correction->PrepareDesaturation();
    const int width = Width(record.m_outputRect), height = Height(record.m_outputRect);
    if (!progress) {
        correction->CorrectLine(output, output, width * height);
        return true;
    }
    const int band = (height + kConversionBands - 1) / kConversionBands;
    for (int row = 0; row < height; row += band) {
        if (progress->IsCancelled())
            return false;
        std::uint16_t* start = output + static_cast<std::size_t>(row) * width * 3;
        correction->CorrectLine(start, start, width * std::min(band, height - row));
    }
    return true;
}

} // namespace

RawDevelopSettings ReadRawDevelopSettings() {
    RawDevelopSettings s;
    s.methodByte = ReadDemosaicMethodByte();
    s.testPatterns = debugValue[kTestPatternValue].load();
    s.gradientPath = debugValue[kGradientPathValue].load();
    s.greenMismatchMode = debugValue[kGreenMismatchValue].load();
    s.noNoiseReduction = IsDebugKeySet("noNr");
    s.apFilter = IsDebugKeySet("APFilter");
    const CCameraPreferences* preferences = GetCameraPreferences();
    s.columnCorrectionTest = preferences && preferences->fColumnCorrectionTest != 0;
    s.vector = IsSse2Enabled();
    return s;
}

bool DevelopRawImage(std::uint16_t* output, CRawDevelopRecord& record, const CLensInfo* lens,
                     std::uint16_t noiseLevel, std::int32_t lineOption, std::int32_t margin, CTaskQueues* progress,
                     std::uint32_t aberrationFlags, std::int32_t fullWidth, std::int32_t fullHeight,
                     CRawImageFile* raw, std::int32_t illumination) {
    return DevelopRawImageWith(ReadRawDevelopSettings(), output, record, lens, noiseLevel, lineOption, margin,
                               progress, aberrationFlags, fullWidth, fullHeight, raw, illumination);
}

bool DevelopRawImageWith(const RawDevelopSettings& settings, std::uint16_t* output, CRawDevelopRecord& record,
                         const CLensInfo* lens, std::uint16_t noiseLevel, std::int32_t lineOption,
                         std::int32_t margin, CTaskQueues* progress, std::uint32_t aberrationFlags,
                         std::int32_t fullWidth, std::int32_t fullHeight, CRawImageFile* raw,
                         std::int32_t illumination) {
    if (!output || !IsDevelopRecordConsistent(record) || margin < 0)
        return false;
    const double exposureGain = DevelopExposureGain(record);
    const bool developed =
        record.m_captureMode == 1
            ? DevelopMosaic(settings, output, record, lens, noiseLevel, lineOption, margin, progress,
                            aberrationFlags, fullWidth, fullHeight, raw, illumination, exposureGain)
            : DevelopMultiShotRecord(settings, output, record, lens, noiseLevel, margin, progress, aberrationFlags,
                                     fullWidth, fullHeight, illumination, exposureGain);
    if (!developed)
        return false;
    if (settings.testPatterns == 4 || settings.testPatterns == 16)
        DrawOutputTestMarks(output, Width(record.m_outputRect), Height(record.m_outputRect), settings.testPatterns);
    return ConvertOutput(output, record, progress);
}

void ScaleGreenPlanes(CRawDevelopRecord& record) {
    if (!(record.m_developFlags & eDevelopGreenPlaneBalance) || record.m_cameraType != 6 ||
        record.m_captureMode != 1 || record.m_samplesPerPixel != 1)
        return;
    const CXRect& d = record.m_dataRect;
    for (int y = d.m_top; y < d.m_bottom; ++y) {
        std::uint16_t* row = SampleAt(record, y, 0);
        const std::uint32_t scale = (y & 1) ? kOddGreenScale : kEvenGreenScale;
        for (int x = d.m_left + ((d.m_left + y + 1) & 1); x < d.m_right; x += 2) {
            const std::uint16_t g = row[x];
            if (g == 65535)
                continue;
            const std::uint32_t scaled = (static_cast<std::uint32_t>(g) * scale) >> 15;
            row[x] = static_cast<std::uint16_t>(scaled >= 65535 ? 65534 : scaled);
        }
    }
}

void BinDevelopRecord(std::uint16_t* output, int n, const CRawDevelopRecord& record) {
    if (n <= 0)
        return;
    const CXRect& im = record.m_imageRect;
    const int blocksX = Width(im) / n, blocksY = Height(im) / n;
    const double k = record.m_colorCorrection ? record.m_colorCorrection->m_levelScale : 1.0;
    const bool mosaic = record.m_samplesPerPixel == 1;
    const double area = static_cast<double>(n) * n;
    const double scale[3] = {mosaic ? k / (area / 4) : k / area, mosaic ? k / (area / 2) : k / area,
                             mosaic ? k / (area / 4) : k / area};
    const int rotation = mosaic ? record.m_rotation : 0;
    const bool turned = rotation == 90 || rotation == 270;
    const int outWidth = turned ? blocksY : blocksX;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx) {
            double sums[3] = {0, 0, 0};
            for (int j = 0; j < n; ++j) {
                const int y = im.m_top + by * n + j;
                for (int i = 0; i < n; ++i) {
                    const int x = im.m_left + bx * n + i;
                    if (mosaic) {
                        const int colour = (y & 1) + (x & 1); // 0 red, 1 green, 2 blue
                        sums[colour] += *(record.m_samples +
                                          static_cast<std::ptrdiff_t>(y - record.m_dataRect.m_top) * record.m_bufferWidth +
                                          (x - record.m_dataRect.m_left));
                    } else {
                        const std::uint16_t* p = record.m_samples +
                                                 (static_cast<std::ptrdiff_t>(y - record.m_dataRect.m_top) * record.m_bufferWidth +
                                                  (x - record.m_dataRect.m_left)) * 3;
                        for (int c = 0; c < 3; ++c)
                            sums[c] += p[c];
                    }
                }
            }
            int row = by, column = bx;
            switch (rotation) {
            case 90:
                row = bx;
                column = blocksY - 1 - by;
                break;
            case 180:
                row = blocksY - 1 - by;
                column = blocksX - 1 - bx;
                break;
            case 270:
                row = blocksX - 1 - bx;
                column = by;
                break;
            default:
                break;
            }
            std::uint16_t* out = output + (static_cast<std::size_t>(row) * outWidth + column) * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint16_t>(std::min(sums[c] * scale[c], 65535.0));
        }
}
