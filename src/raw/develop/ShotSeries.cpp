#include "raw/develop/ShotSeries.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "raw/develop/ShotImageFinishing.h"
#include "raw/develop/ShotPlacement.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace {

constexpr int kBandRows = 32;
constexpr int kReferenceSamples = 20;

std::int32_t* NoiseAccumulators(CRawShotImage& image) {
    return reinterpret_cast<std::int32_t*>(image.GetOutput());
}

// Levels, light check and the last shot's placement of a development series.
bool FinishDevelopmentShot(CRawShotImage& image) {
    const int k = image.GetShotIndex();
    // The end of the shot's preview.
    if (k == 0 && image.GetPreviewCallback() != nullptr)
        image.GetPreviewCallback()(image.GetPreviewSink().rowsDelivered, 0, 0, nullptr);
    std::int32_t* levels = image.GetShotSums(k);
    if (levels == nullptr)
        return true;
    const int half = image.GetActiveHeight() / 2;
    const int full = image.GetActiveHeight();
    levels[0] = half > 0 ? levels[0] / half : 0;
    levels[1] = full > 0 ? levels[1] / full : 0;
    levels[2] = half > 0 ? levels[2] / half : 0;
    const int mode = image.GetShotMode();
    if (mode != 4 && mode != 16)
        return true;
    const CCameraPreferences* p = GetCameraPreferences();
    bool accepted = true;
    if (!(p != nullptr && p->fSkipRawCorrections)) {
        const std::int32_t* first = image.GetShotSums(0);
        for (int c = 0; c < 3; ++c)
            accepted = accepted && (k == 0 ? levels[c] > 50 : levels[c] > first[c] / 4);
    }
    if (k == mode - 1) {
        if (CMultiShotComposite* composite = image.GetMultiShotComposite())
            PlaceShot(*composite, image, levels, nullptr, 1, nullptr);
        else
            AssembleShot(image, k, true);
        if (p == nullptr || p->fBadColumnMethod != 0)
            RepairMultiShotDefects(image);
    }
    return accepted;
}

// Noise series: odd shots measured and added, normalised to the noise of the first pair.
void AccumulateNoisePair(CRawShotImage& image) {
    const int k = image.GetShotIndex();
    std::int32_t* accumulators = NoiseAccumulators(image);
    if ((k & 1) == 0 || accumulators == nullptr || image.GetBuffer(CRawShotImage::eDarkFrame, 0) == nullptr)
        return;
    const double n = static_cast<double>(image.GetActiveWidth()) * image.GetActiveHeight();
    if (n < 2)
        return;
    const double* sums = image.GetNoiseSums();
    const double mean = sums[1] / n;
    const double sd = std::sqrt(std::max(0.0, (sums[0] - n * mean * mean) / (n - 1)));
    const std::int32_t deviation = static_cast<std::int32_t>(std::lround(sd));
    int left, top, right, bottom;
    image.GetActiveBounds(left, top, right, bottom);
    std::size_t index = 0;
    if (k == 1)
        image.SetNoiseStatistics(static_cast<std::int16_t>(std::lround(mean)), static_cast<std::uint16_t>(deviation));
    const std::int32_t level = image.GetNoiseLevel();
    for (int r = top; r < bottom; ++r) {
        const std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, r);
        for (int c = left; c < right; ++c, ++index) {
            const std::int32_t difference = static_cast<std::int16_t>(dark[c]);
            if (k == 1)
                accumulators[index] = difference;
            else
                accumulators[index] += deviation != 0 ? difference * level / deviation : difference;
        }
    }
}

// Sample standard deviation of the kept samples, truncated.
std::uint16_t DeviationOf(double sum, double squares, double n) {
    if (n < 2)
        return 0;
    const double mean = sum / n;
    return static_cast<std::uint16_t>(std::min(65535.0, std::sqrt(std::max(0.0, (squares - n * mean * mean) / (n - 1)))));
}

} // namespace

bool ProcessReceivedShot(CRawShotImage& image) {
    if (image.GetExternalShotHandler() != nullptr)
        return true;
    CorrectShotFrame(static_cast<std::uint32_t>(image.GetWidth()) * static_cast<std::uint32_t>(image.GetHeight()) * 2u,
                     image, true);
    bool result = true;
    switch (image.GetSeriesPurpose()) {
    case 0:
    case 1:
        result = FinishDevelopmentShot(image);
        break;
    case 2:
    case 3:
        MeasureDarkNoise(image, false);
        result = TestShotBrightness(image, image.GetSeriesPurpose() == 2);
        break;
    case 4:
        AccumulateNoisePair(image);
        break;
    default:
        break;
    }
    image.SetBytesCorrected(0);
    return result;
}

bool TestShotBrightness(CRawShotImage& image, bool loose) {
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const int bands = image.GetActiveHeight() / kBandRows;
    const int start = (height - kBandRows * bands) / 2;
    const int u = (image.GetLeftMargin() + 19) / 20 * 20;
    const int e = std::max(0, (width - image.GetRightMargin() - u) / 20 * 20);
    if (width < kReferenceSamples || image.GetBuffer(CRawShotImage::eRawFrame, 0) == nullptr)
        return false;
    std::vector<double> centres, levels;
    for (int band = 0; band < bands; ++band) {
        double leftSum = 0, rightSum = 0, levelSum = 0;
        for (int r = start + kBandRows * band; r < start + kBandRows * (band + 1); ++r) {
            const std::uint16_t* row = image.GetBuffer(CRawShotImage::eRawFrame, r);
            double l = 0, rr = 0, v = 0;
            for (int c = 0; c < kReferenceSamples; ++c) {
                l += row[c];
                rr += row[width - kReferenceSamples + c];
            }
            for (int c = u; c < u + e; ++c)
                v += row[c];
            leftSum += l / kReferenceSamples;
            rightSum += rr / kReferenceSamples;
            levelSum += e > 0 ? v / e : 0.0;
        }
        const double level = levelSum / kBandRows;
        if (level > 2 * (leftSum / kBandRows) || level > 2 * (rightSum / kBandRows))
            return false;
        centres.push_back(start + kBandRows * band + 16);
        levels.push_back(level);
    }
    const double n = static_cast<double>(levels.size());
    if (n == 0)
        return false;
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        mx += centres[i] / n;
        my += levels[i] / n;
    }
    double sxx = 0, sxy = 0, syy = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        sxx += (centres[i] - mx) * (centres[i] - mx);
        sxy += (centres[i] - mx) * (levels[i] - my);
        syy += (levels[i] - my) * (levels[i] - my);
    }
    const double slope = levels.size() >= 2 && sxx > 0 ? sxy / sxx : 0.0;
    const double intercept = my - slope * mx;
    if (loose)
        return intercept >= 50 && intercept <= 20000;
    if (slope < 0)
        return false;
    const double ratio = syy > 0 ? sxy / syy : 0.0;
    return ratio >= 0.7 && intercept >= 50 && intercept <= 10000;
}

bool FinishNoiseFrames(CRawShotImage& image, int kind, const NoiseFrameProgress* progress) {
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (image.GetBuffer(CRawShotImage::eDarkFrame, 0) == nullptr)
        return false;
    if (kind == 4) {
        if (image.GetBuffer(CRawShotImage::eRawFrame, 0) == nullptr)
            return false;
        const double corner = height / 10.0;
        double n = 0, sum = 0, squares = 0;
        for (int r = 0; r < height; ++r) {
            if (progress != nullptr && progress->progress != nullptr && r % 100 == 0)
                progress->progress->SetPosition(static_cast<std::uint32_t>(
                    progress->base + progress->lower +
                    static_cast<std::int64_t>(progress->upper - progress->lower) * r / std::max(height, 1)));
            const std::uint16_t* raw = image.GetBuffer(CRawShotImage::eRawFrame, r);
            std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, r);
            std::copy_n(raw, width, dark);
            const double edge = r < corner ? std::sqrt(corner * corner - static_cast<double>(r) * r) : -1.0;
            for (int c = 0; c < width; ++c) {
                if (r < corner && c < edge)
                    continue;
                const int v = static_cast<std::int16_t>(dark[c]);
                if (v < -19999 || v > 19999 || image.IsDefective(r, c))
                    continue;
                n += 1;
                sum += v;
                squares += static_cast<double>(v) * v;
            }
        }
        image.SetNoiseStatistics(0, DeviationOf(sum, squares, n));
        std::int32_t words = 0;
        RawCorrectionContext& context = image.GetSensorCorrection();
        SetCorrectionDefectMask(&context, image.GetBufferInfo(CRawShotImage::eDefectMap, words), words);
        SetCorrectionGainFrame(&context, image.GetBuffer(CRawShotImage::eGainMap, 0));
        SetCorrectionDarkFrame(&context, image.GetBuffer(CRawShotImage::eDarkFrame, 0), 0, 0, 0);
        return true;
    }
    const int s = image.GetShotIndex() + 1;
    const std::int32_t* accumulators = NoiseAccumulators(image);
    // Shot 0 alone leaves no pair to divide by.
    if (s / 2 == 0 || accumulators == nullptr)
        return false;
    int left, top, right, bottom;
    image.GetActiveBounds(left, top, right, bottom);
    std::size_t index = 0;
    for (int r = top; r < bottom; ++r) {
        std::uint16_t* dark = image.GetBuffer(CRawShotImage::eDarkFrame, r);
        for (int c = left; c < right; ++c, ++index)
            dark[c] = static_cast<std::uint16_t>(std::clamp((accumulators[index] + s / 4) / (s / 2), 0, 65535));
    }
    MeasureDarkNoise(image, false);
    return true;
}
