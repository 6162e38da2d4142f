#include "raw/develop/ShotImageDevelopment.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/XRect.h"
#include "pipeline/LabConverter.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/BilinearDemosaic.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/MultiShotDevelopment.h"
#include "raw/develop/RatioDemosaic.h"
#include "raw/develop/ShotImageFinishing.h"
#include "raw/develop/ShotWhiteBalance.h"
#include "settings/CameraPreferences.h"
#include "settings/TaskQueues.h"

namespace {

// The method byte the one-shot development assumes without preferences.
constexpr int kShotMethodWithoutPreferences = 7;
// Where the finishing stage starts on the progress bar, and the ends of the roads' ranges.
constexpr int kShotStageBase = 1000;
constexpr int kQuickOneShotTotal = 1300;
constexpr int kOneShotTotal = 2500;
constexpr int kMultiShotTotal = 1500;
constexpr int kCompositeTotal = 2000;
constexpr int kStagePreamble = 50;
constexpr int kShotReportRows = 100;

// Reports the absolute position through a sink that counts from `offset`.
void ReportShotPosition(CTaskQueues* progress, int offset, int position) {
    if (progress)
        progress->AddProgress(static_cast<std::uint16_t>(std::clamp(position - offset, 0, 65535)));
}

// The progress base of a one-shot method (0 for the methods that demosaic nothing), and the
// step of the colour conversion of methods 20 and 21.
int ShotMethodBase(int method) {
    switch (method) {
    case 12:
        return 500;
    case 15:
    case 16:
    case 20:
        return 900;
    case 21:
        return 800;
    default:
        return 0;
    }
}

// Converts every developed row in place; false when cancelled.
bool ConvertDevelopedRows(CRawColorCorrection* correction, std::uint16_t* developed, int width, int height,
                          CTaskQueues* progress, int offset, int base, int step) {
    if (!correction)
        return true;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
    for (int row = 0; row < height; ++row) {
        if (row % kShotReportRows == 50) {
            ReportShotPosition(progress, offset, offset + base + row * step / height);
            if (IsDemosaicCancelled(progress))
                return false;
        }
        std::uint16_t* line = developed + row * stride;
        correction->CorrectLine(line, line, width);
    }
    return true;
}

// The rows of the active area copied from their frame position to their developed position.
void CompactShotFrame(const CRawShotImage& image, std::uint16_t* developed, CTaskQueues* progress, int offset,
                      int base) {
    const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
    const std::size_t bytes = static_cast<std::size_t>(w) * 3 * sizeof(std::uint16_t);
    for (int row = 0; row < h; ++row) {
        const std::uint16_t* from =
            developed + (static_cast<std::ptrdiff_t>(image.GetTopMargin() + row) * image.GetWidth() +
                         image.GetLeftMargin()) *
                            3;
        std::memmove(developed + static_cast<std::ptrdiff_t>(row) * w * 3, from, bytes);
        if (row % kShotReportRows == 0)
            ReportShotPosition(progress, offset, base + (kShotStageBase - base) * row / h);
    }
}

// Method 15's spike passes over the whole frame in (luminance, differences), then each active
// row back to RGB at its developed position.
void RemoveChromaSpikes(const CRawShotImage& image, std::uint16_t* developed, std::uint16_t* line,
                        CTaskQueues* progress, int offset, int base) {
    const CLabConverter* matrix = image.GetColorMatrixRecord();
    const int width = image.GetWidth(), height = image.GetHeight();
    const int w = image.GetActiveWidth(), h = image.GetActiveHeight();
    const int third = (kShotStageBase - base) / 3;
    for (int row = 0; row < height; ++row) {
        std::uint16_t* p = developed + static_cast<std::ptrdiff_t>(row) * width * 3;
        ConvertRowToLab(matrix, p, p, width);
        if (row % kShotReportRows == 0)
            ReportShotPosition(progress, offset, base + third * row / height);
    }
    RunChromaSpikePasses(developed, width, height);
    ReportShotPosition(progress, offset, base + 2 * third);
    for (int row = 0; row < h; ++row) {
        const std::uint16_t* from =
            developed + (static_cast<std::ptrdiff_t>(image.GetTopMargin() + row) * width + image.GetLeftMargin()) * 3;
        ConvertRowFromLab(matrix, from, line, w);
        std::memcpy(developed + static_cast<std::ptrdiff_t>(row) * w * 3, line,
                    static_cast<std::size_t>(w) * 3 * sizeof(std::uint16_t));
        if (row % kShotReportRows == 0)
            ReportShotPosition(progress, offset, base + 2 * third + third * row / h);
    }
}

// The composite road of a multi-shot: false in `taken` when the composite cannot be prepared.
bool DevelopShotByComposite(CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work,
                            CTaskQueues* progress, bool& taken) {
    CMultiShotComposite composite(image.GetShotMode() == 4 ? 1 : 2, true, true);
    const int w = image.GetDevelopedWidth(0, true), h = image.GetDevelopedHeight(0, true);
    composite.AttachImage(developed, w, 3 * w, h);
    std::array<double, 3> gains = image.GetISOGains();
    taken = composite.PrepareDevelopment(gains.data(), image.GetRawColorCorrection(),
                                         reinterpret_cast<std::uint16_t*>(work));
    if (!taken)
        return true;
    if (progress)
        progress->SetRange(kCompositeTotal);
    if (!DevelopMultiShot(composite, developed, progress, true))
        return !IsDemosaicCancelled(progress);
    return ConvertDevelopedRows(image.GetRawColorCorrection(), developed, w, h, progress, 0, kShotStageBase,
                                kShotStageBase);
}

} // namespace

int SelectShotDevelopmentMethod(const CCameraPreferences* preferences, bool quick) {
    int method = preferences ? preferences->fDemosaicThreshold : kShotMethodWithoutPreferences;
    if (method == kShotMethodWithoutPreferences || method >= 32)
        method = 20;
    if (method == 20 && !quick)
        method = 21;
    return method;
}

bool DevelopOneShotFrame(CRawShotImage& image, std::uint16_t* developed, CTaskQueues* progress, bool quick,
                         std::uint32_t captureFlags, bool composite, std::uint8_t* work, std::size_t workBytes,
                         bool& done) {
    done = false;
    DemosaicJob job;
    InitDemosaicJobFromFrame(job, image, developed, work,
                             static_cast<std::uint32_t>(std::min<std::size_t>(workBytes, 0xFFFFFFFFu)));
    const int method = SelectShotDevelopmentMethod(GetCameraPreferences(), quick);
    const int base = ShotMethodBase(method);
    int offset = 0;
    if (base != 0 && progress) {
        progress->BeginAfterPreamble(static_cast<std::uint16_t>(base));
        offset = kStagePreamble;
    }
    bool finished = true;
    switch (method) {
    case 12:
        finished = DemosaicBilinearFrame(job, progress);
        break;
    case 15:
    case 16:
        finished = DemosaicFrameByRatios(progress, InitRatioDemosaic(job));
        break;
    case 20:
    case 21: {
        const std::array<double, 3>& gains = image.GetISOGains();
        job.redGain = gains[0];
        job.greenGain = gains[1];
        job.blueGain = gains[2];
        const int mode = method == 20 && (composite || quick) ? 1 : 0;
        const bool crosstalk = composite && !(captureFlags & kCaptureNoCrosstalkEstimate);
        finished = RunDemosaicJob(job, progress, mode, crosstalk) && !IsDemosaicCancelled(progress);
        // Done only once the colours are converted: without a raw colour correction the finish
        // still normalises the clipped pixels and repairs their halos.
        if (finished && image.GetRawColorCorrection()) {
            finished = ConvertDevelopedRows(image.GetRawColorCorrection(), developed,
                                            image.GetDevelopedWidth(0, true), image.GetDevelopedHeight(0, true),
                                            progress, offset, base, method == 20 ? 400 : 1700);
            done = finished;
        }
        break;
    }
    default:
        break;
    }
    FreeDemosaicJob(job);
    if (!finished)
        return false;
    if (done)
        return true;
    // The band engine writes the developed layout itself: nothing to compact.
    if (method == 20 || method == 21)
        return true;
    if (method == 15 && image.GetColorMatrixRecord() &&
        workBytes >= static_cast<std::size_t>(image.GetActiveWidth()) * 3 * sizeof(std::uint16_t))
        RemoveChromaSpikes(image, developed, reinterpret_cast<std::uint16_t*>(work), progress, offset, base);
    else
        CompactShotFrame(image, developed, progress, offset, base);
    return true;
}

bool DevelopShotImage(CRawShotImage& image, std::uint8_t* work, std::size_t workBytes, std::uint16_t* developed,
                      CTaskQueues* progress, bool quick, std::uint32_t captureFlags, bool composite) {
    image.AttachDevelopedImage(developed);
    const int mode = image.GetShotMode();
    if (composite && mode > 1) {
        bool taken = false;
        const bool finished = DevelopShotByComposite(image, developed, work, progress, taken);
        if (taken)
            return finished;
    }
    const CCameraPreferences* preferences = GetCameraPreferences();
    int offset = 0;
    int end = kMultiShotTotal;
    if (mode == 1) {
        end = quick ? kQuickOneShotTotal : kOneShotTotal;
        if (progress)
            progress->SetRange(static_cast<std::uint16_t>(end));
        bool done = false;
        if (!DevelopOneShotFrame(image, developed, progress, quick, captureFlags, composite, work, workBytes, done))
            return false;
        if (done)
            return true;
        if (progress && ShotMethodBase(SelectShotDevelopmentMethod(preferences, quick)) != 0)
            offset = kStagePreamble;
    } else {
        if (std::uint16_t* raw = image.GetBuffer(CRawShotImage::eRawFrame, 0))
            ApplyWhiteBalanceGains(raw, image.GetWidth(), image.GetActiveRect(), image.GetISOGains(), developed,
                                   image.GetDevelopedWidth() * image.GetDevelopedHeight());
        bool finished = true;
        if (mode == 4 || mode == 16) {
            if (progress)
                progress->SetRange(kMultiShotTotal);
            const int method = preferences ? preferences->fSixteenShotFinishing : 0;
            const bool smooth =
                mode == 16 && (method == 1 || (method == 2 && (captureFlags & kCaptureSixteenShotSmooth)));
            // The smooth finish also answers false when its rings do not fit the work buffer:
            // only the cancel query below says whether the user stopped it.
            if (smooth)
                FinishShotImageSmooth(image, developed, work, workBytes, progress);
            else
                finished = FinishShotImage(image, developed, work, workBytes, progress);
        }
        if (!finished || IsDemosaicCancelled(progress))
            return false;
    }
    const int radius = preferences && (quick || mode > 1) ? preferences->fHaloRadius : 0;
    return FinishShotDevelopment(image, developed, work, workBytes, radius, progress, offset, kShotStageBase, end);
}
