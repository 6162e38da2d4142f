#include "raw/develop/ShotImageFinishing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotFinishing.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr std::size_t kMinimumWork = 685500;

// The common set-up of the shot image's finishing.
MultiShotFinishSetup ShotImageSetup(const CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work,
                                    CTaskQueues* progress) {
    const CCameraPreferences* p = GetCameraPreferences();
    MultiShotFinishSetup s;
    s.image = developed;
    s.width = image.GetDevelopedWidth();
    s.height = image.GetDevelopedHeight();
    s.sixteen = image.GetShotMode() == 16;
    s.sharpen = p == nullptr || p->fMultiShotSharpening;
    s.phaseKernels = p == nullptr || p->fMultiShotPhaseKernels;
    // The capture-frame development's composite asks for the second sixteen-shot sharpening.
    s.sharpeningVariant = true;
    s.scratch = reinterpret_cast<std::uint16_t*>(work);
    s.progress = progress;
    return s;
}

bool LabSwitch() {
    const CCameraPreferences* p = GetCameraPreferences();
    return p == nullptr || p->fMultiShotLab;
}

} // namespace

bool GetDarkChromaThresholds(const CRawShotImage& image, std::uint16_t& low, std::uint16_t& high) {
    const CCameraPreferences* p = GetCameraPreferences();
    const int n = image.GetNoiseLevel();
    if (n == 0 || p == nullptr || !p->fMultiShotDarkChroma)
        return false;
    const int t = static_cast<int>(3 * std::sqrt(static_cast<double>(std::min(n, 100))) + 20);
    low = static_cast<std::uint16_t>(t);
    high = static_cast<std::uint16_t>(4 * t);
    return true;
}

void MeasureDarkNoise(CRawShotImage& image, bool wholeArea) {
    int left, top, right, bottom;
    image.GetActiveBounds(left, top, right, bottom);
    if (image.GetBuffer(CRawShotImage::eDarkFrame, 0) == nullptr || right <= left || bottom <= top)
        return;
    const double rows = bottom - top;
    if (wholeArea) {
        double sum = 0, squares = 0;
        for (int r = top; r < bottom; ++r) {
            const std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, r);
            for (int c = left; c < right; ++c) {
                sum += dark[c];
                squares += static_cast<double>(dark[c]) * dark[c];
            }
        }
        const double n = rows * (right - left);
        const double mean = sum / n;
        const double sd = n > 1 ? std::sqrt(std::max(0.0, (squares - n * mean * mean) / (n - 1))) : 0.0;
        image.SetNoiseStatistics(static_cast<std::int16_t>(mean), static_cast<std::uint16_t>(std::min(sd, 65535.0)));
        return;
    }
    std::vector<double> sums(static_cast<std::size_t>(right - left)), squares(sums.size());
    for (int r = top; r < bottom; ++r) {
        const std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, r) + left;
        for (std::size_t c = 0; c < sums.size(); ++c) {
            sums[c] += dark[c];
            squares[c] += static_cast<double>(dark[c]) * dark[c];
        }
    }
    double meanOfMeans = 0, meanOfDeviations = 0;
    for (std::size_t c = 0; c < sums.size(); ++c) {
        const double mean = sums[c] / rows;
        meanOfMeans += mean;
        if (rows > 1)
            meanOfDeviations += std::sqrt(std::max(0.0, (squares[c] - rows * mean * mean) / (rows - 1)));
    }
    const double columns = static_cast<double>(sums.size());
    image.SetNoiseStatistics(static_cast<std::int16_t>(meanOfMeans / columns),
                             static_cast<std::uint16_t>(std::min(meanOfDeviations / columns, 65535.0)));
}

bool FinishShotImage(CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work, std::size_t workBytes,
                     CTaskQueues* progress) {
    MultiShotFinishSetup s = ShotImageSetup(image, developed, work, progress);
    const bool lab = LabSwitch();
    if (!s.sharpen && !lab)
        return true;
    if (developed == nullptr || work == nullptr || workBytes < 10 * 2 * static_cast<std::size_t>(std::max(s.width, 0)))
        return true;
    s.conversion = image.GetColorMatrixRecord();
    s.smoothChroma = lab && s.conversion != nullptr;
    std::uint16_t low = 0, high = 0;
    s.darkChroma = GetDarkChromaThresholds(image, low, high);
    s.darkLow = low;
    s.darkHigh = high;
    return RunFinishMultiShot(s);
}

bool FinishShotImageSmooth(CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work, std::size_t workBytes,
                           CTaskQueues* progress) {
    MultiShotFinishSetup s = ShotImageSetup(image, developed, work, progress);
    if (developed == nullptr || work == nullptr ||
        workBytes < 2 * (5 * 3 * static_cast<std::size_t>(std::max(s.width, 0)) + 9))
        return false;
    s.conversion = LabSwitch() ? image.GetColorMatrixRecord() : nullptr;
    return RunFinishSixteenShotSmooth(s);
}

// The work buffer the capture-frame development allocates for these.
std::size_t ShotImageFinishingWorkBytes(const CRawShotImage& image) {
    return std::max(138 * static_cast<std::size_t>(std::max(image.GetWidth(), 0)), kMinimumWork);
}
